// Files written by DataForge in every format version and byte order read back object by object.

#include "Runtime/BaseClasses/NewObject.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Testing/LogCapture.h"
#include "Testing/Serialize/MemoryFile.h"
#include "Testing/Serialize/SerializeObjectTest.h"
#include "Testing/StandInClasses.h"
#include "Testing/TemporaryFolder.h"
#include "Tools/DataForge/DataForge.h"
#include "Tools/DataForge/ForgeFixtures.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

using namespace serializetest;

namespace
{
// Stored pointers become recognisable instance IDs: 2 * (file ID * 100000 + path ID).
void StoredPointerToInstanceID(const SerializedPPtr& pointer, SInt32& instanceID)
{
    // A stored path ID of 0 is the null pointer and becomes instance ID 0. Path 11 of the same
    // file gives 2 * 11 = 22, and path 99 of file 1 gives 2 * 100099 = 200198, so both halves of
    // the pointer can be checked from one number.
    instanceID = pointer.m_PathID == 0 ? 0 : 2 * (pointer.m_FileID * 100000 + pointer.m_PathID);
}
// Only the hook that turns stored pointers into instance IDs is set, which is all the read-back
// check relies on.
const PersistentManagerHooks kReadHooks = {nullptr, nullptr, nullptr, nullptr, &StoredPointerToInstanceID, nullptr};

struct ForgeCase
{
    UInt32 version;
    bool bigEndian;
    bool typeTrees;
    bool longPathIDs;
};

// Names the case in failure traces; for example version 9 with big-endian, trees and long IDs
// gives "format 9 big-endian long IDs". Trees are the normal case, so only their absence is
// mentioned.
std::string Describe(const ForgeCase& c)
{
    return "format " + std::to_string(c.version) + (c.bigEndian ? " big-endian" : " little-endian") +
           (c.typeTrees ? "" : " without trees") + (c.longPathIDs ? " long IDs" : "");
}

// Formats 2, 4, 5 and 6 give two cases each, one per byte order. Formats 7 to 9 give six each,
// because the variants without trees and with long path IDs join in, which makes 26 cases in all.
std::vector<ForgeCase> AllCases()
{
    std::vector<ForgeCase> cases;
    for (UInt32 version = 2; version <= 9; ++version)
    {
        // Format 3 cannot hold the padded classes (below).
        if (version == 3)
            continue;
        for (bool bigEndian : {false, true})
        {
            cases.push_back({version, bigEndian, true, false});
            // Files without trees need the version string, stored from format 7 on; so do long path IDs.
            if (version >= 7)
            {
                cases.push_back({version, bigEndian, false, false});
                cases.push_back({version, bigEndian, true, true});
            }
        }
    }
    return cases;
}

// A class that stores nothing of its own (as managers without settings do): its tree is a root without fields.
using ForgeFieldlessItem = StoredStandIn<Object, 1011, "ForgeFieldlessItem">;

// Builds one set of three linked objects and hands it to a forge. The tests write that set with
// different options and compare what the reader returns with the values set here.
class SerializedFileForgeTest : public SerializeObjectTest
{
protected:
    void RegisterClasses() override
    {
        RegisterClass_ForgeItem();
        RegisterClass_ForgeSmallItem();
        ForgeFieldlessItem::Register();
    }
    void SetUp() override
    {
        // The base set-up comes first, because BuildObjects creates objects of the classes that
        // RegisterClasses registers.
        SerializeObjectTest::SetUp();
        BuildObjects();
    }

    void BuildObjects()
    {
        m_Example = NewExample();
        m_Example->m_Enabled = true;
        m_Example->m_Layer = 7;
        // Negative and wider than one byte, so a lost sign or a truncated value shows.
        m_Example->m_Priority = -300;
        m_Example->m_Mask = 0xDEADBEEF;
        // All eight bytes differ, so any wrong byte order changes the value.
        m_Example->m_Stamp = 0x0102030405060708ull;
        m_Example->m_Weight = 2.5f;
        // One third has no exact float form, so a detour through single precision would change it.
        m_Example->m_Precise = -1.0 / 3.0;
        m_Example->m_Title = "forged";
        m_Example->m_Range = {1.0f, 2.0f};
        m_Example->m_Ranges = {{3.0f, 4.0f}, {5.0f, 6.0f}};
        m_Example->m_Samples.push_back(0.25f);
        m_Example->m_Samples.push_back(-8.0f);
        // Strings of one, three and zero characters, so that an empty element also has to survive
        // between the other fields.
        m_Example->m_Tags = {"a", "bcd", ""};
        m_Example->m_Lookup = {{"one", 1}, {"minus", -1}};
        m_Example->m_Ids = {5, -9, 70000};
        for (UInt8 i = 0; i < 5; ++i)
            m_Example->m_Bytes.push_back(UInt8(0xF0 + i));

        m_Item = NewObject<ForgeItem>();
        m_Item->m_Value = -123456;
        m_Item->m_Flag = 0xAB;
        m_Item->m_Short = -2;
        m_Item->m_Scale = 0.75f;
        m_Item->m_Stamp = 0x1122334455667788ull;
        m_Item->m_Name = "three";
        for (SInt32 n : {1, -2, 0x7F000000})
            m_Item->m_Numbers.push_back(n);

        m_Small = NewObject<ForgeSmallItem>();
        m_Small->m_Index = 77;
        m_Small->m_Weight = 9.5f;
        // The low byte is 0xFA and the others are 0xFF, which lets the byte order test find the
        // low byte in the raw data.
        m_Small->m_Key = ~0ull - 5;

        // Pointers: the example to the item (same file), the item to an object of the external file.
        m_Example->m_Target.SetInstanceID(m_Item->GetInstanceID());
        m_Example->m_Links.push_back(PPtr<Object>());
        m_Example->m_Links.back().SetInstanceID(m_Small->GetInstanceID());
        m_Item->m_Link.SetInstanceID(-4242);

        // The path IDs are added out of order and with gaps. Readers of the object table see them
        // in ascending order, 2, 11, 30, which the byte order test uses when it takes entry 2 as
        // the small item.
        m_Forge.AddObject(30, *m_Small);
        m_Forge.AddObject(2, *m_Example);
        m_Forge.AddObject(11, *m_Item);
        // No object with instance ID -4242 is created, so the forge needs this mapping to store
        // the pointer. File ID 0 means the file itself, and 1 the first external added below.
        m_Forge.MapExternalObject(-4242, 1, 99);
        ExternalFileReference external;
        external.m_PathName = "sharedassets0.assets";
        external.m_SecondName = "shared";
        external.m_Type = 2;
        external.m_Guid[1] = 0xCAFE;
        m_Forge.AddExternal(external);
    }

    // The object starts as null and is returned as the reader leaves it, so a failed read comes
    // back as null. Callers that care about layout conversion pass a flag to receive it.
    static Object* Read(SerializedFile& file, SInt32 pathID, bool* converted = nullptr)
    {
        Object* object = nullptr;
        file.ReadObject(pathID, 0, kCreateObjectDefault, true, nullptr, converted, object);
        return object;
    }

    // Checks the tables first and then the three objects. A failed ASSERT here leaves only this
    // helper, so a caller's loop still goes on to its next case.
    void CheckReadBack(SerializedFile& file, const ForgeCase& forgeCase)
    {
        // Swapping is needed exactly for big-endian files because the tests run on a little-endian
        // host.
        EXPECT_EQ(file.ShouldSwapEndian(), forgeCase.bigEndian);
        ASSERT_EQ(file.GetObjects().size(), 3u);
        EXPECT_EQ(file.GetHighestPathID(), 30);
        EXPECT_EQ(file.GetStoredTypeTree(ForgeItem::kClassID) != nullptr, forgeCase.typeTrees);
        ASSERT_EQ(file.GetExternalReferences().size(), 1u);
        EXPECT_EQ(file.GetExternalReferences()[0].m_PathName, "sharedassets0.assets");
        // The second name is expected from format 6 on and the GUID from format 5 on; for older
        // formats these fields are not compared.
        if (forgeCase.version >= 6)
        {
            EXPECT_EQ(file.GetExternalReferences()[0].m_SecondName, "shared");
        }
        if (forgeCase.version >= 5)
        {
            EXPECT_EQ(file.GetExternalReferences()[0].m_Guid[1], 0xCAFEu);
        }

        // Installed for the reads alone and removed at the end, so the next case is written
        // without these hooks.
        SetPersistentManagerHooks(&kReadHooks);
        // Starts as true, so the false expected below shows that the reader really set it.
        bool converted = true;
        auto* example = static_cast<TransferExample*>(Read(file, 2, &converted));
        ASSERT_NE(example, nullptr);
        EXPECT_FALSE(converted);
        EXPECT_EQ(example->m_Enabled, true);
        EXPECT_EQ(example->m_Layer, 7);
        EXPECT_EQ(example->m_Priority, -300);
        EXPECT_EQ(example->m_Mask, 0xDEADBEEFu);
        EXPECT_EQ(example->m_Stamp, 0x0102030405060708ull);
        EXPECT_EQ(example->m_Weight, 2.5f);
        EXPECT_EQ(example->m_Precise, -1.0 / 3.0);
        EXPECT_EQ(example->m_Title, "forged");
        EXPECT_EQ(example->m_Range, m_Example->m_Range);
        EXPECT_EQ(example->m_Ranges, m_Example->m_Ranges);
        ASSERT_EQ(example->m_Samples.size(), 2u);
        EXPECT_EQ(example->m_Samples[1], -8.0f);
        EXPECT_EQ(example->m_Tags, m_Example->m_Tags);
        EXPECT_EQ(example->m_Lookup, m_Example->m_Lookup);
        EXPECT_EQ(example->m_Ids, m_Example->m_Ids);
        // The target was stored as path 11 of this file, so the hook makes it 22 whatever instance
        // ID the item had when it was written.
        EXPECT_EQ(example->m_Target.GetInstanceID(), 2 * 11);
        ASSERT_EQ(example->m_Links.size(), 1u);
        EXPECT_EQ(example->m_Links[0].GetInstanceID(), 2 * 30);
        ASSERT_EQ(example->m_Bytes.size(), 5u);
        EXPECT_EQ(example->m_Bytes[4], 0xF4);

        auto* item = static_cast<ForgeItem*>(Read(file, 11));
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->m_Value, -123456);
        EXPECT_EQ(item->m_Flag, 0xAB);
        EXPECT_EQ(item->m_Short, -2);
        EXPECT_EQ(item->m_Scale, 0.75f);
        EXPECT_EQ(item->m_Stamp, 0x1122334455667788ull);
        EXPECT_EQ(item->m_Name, "three");
        ASSERT_EQ(item->m_Numbers.size(), 3u);
        EXPECT_EQ(item->m_Numbers[2], 0x7F000000);
        // Path 99 of external file 1, which shows that the mapping given for -4242 reached the
        // file.
        EXPECT_EQ(item->m_Link.GetInstanceID(), 2 * (100000 + 99));

        auto* small = static_cast<ForgeSmallItem*>(Read(file, 30));
        ASSERT_NE(small, nullptr);
        EXPECT_EQ(small->m_Index, 77);
        EXPECT_EQ(small->m_Weight, 9.5f);
        EXPECT_EQ(small->m_Key, ~0ull - 5);
        SetPersistentManagerHooks(nullptr);
    }

    TransferExample* m_Example = nullptr;
    ForgeItem* m_Item = nullptr;
    ForgeSmallItem* m_Small = nullptr;
    DataForge m_Forge;
};

TEST_F(SerializedFileForgeTest, EveryFormatAndByteOrderReadsBackObjectByObject)
{
    for (const ForgeCase& forgeCase : AllCases())
    {
        SCOPED_TRACE(Describe(forgeCase));
        DataForgeOptions options;
        options.formatVersion = forgeCase.version;
        options.bigEndian = forgeCase.bigEndian;
        options.storeTypeTrees = forgeCase.typeTrees;
        options.longPathIDs = forgeCase.longPathIDs;
        dynamic_array<UInt8> bytes;
        ASSERT_TRUE(m_Forge.WriteToMemory(options, bytes));
        // Capturing starts after the write, so the check at the end covers opening and reading
        // alone.
        LogCapture log;
        MemoryFile memory(Bytes(bytes.begin(), bytes.end()));
        ASSERT_TRUE(memory.opened);
        CheckReadBack(memory.file, forgeCase);
        EXPECT_EQ(log.Entries(), 0u) << log.Text();
    }
}

TEST_F(SerializedFileForgeTest, Format3HoldsOnlyClassesWithoutPadding)
{
    dynamic_array<UInt8> bytes;
    DataForgeOptions options;
    options.formatVersion = 3;
    // The shared forge holds padded classes, and a single one is enough for the whole write to be
    // refused.
    EXPECT_FALSE(m_Forge.WriteToMemory(options, bytes));

    DataForge unpadded;
    // The small item has four, four and eight bytes in a row and therefore needs no padding.
    unpadded.AddObject(4, *m_Small);
    for (bool bigEndian : {false, true})
    {
        options.bigEndian = bigEndian;
        ASSERT_TRUE(unpadded.WriteToMemory(options, bytes));
        MemoryFile memory(Bytes(bytes.begin(), bytes.end()));
        ASSERT_TRUE(memory.opened);
        const TypeTree* stored = memory.file.GetStoredTypeTree(ForgeSmallItem::kClassID);
        ASSERT_NE(stored, nullptr);
        EXPECT_EQ(stored->m_Children.front().m_Index, -1); // format 3 stores no indices
        // Despite the missing indices the stored layout counts as equal to the running one, so no
        // conversion may be reported.
        bool converted = true;
        auto* small = static_cast<ForgeSmallItem*>(Read(memory.file, 4, &converted));
        ASSERT_NE(small, nullptr);
        EXPECT_FALSE(converted);
        EXPECT_EQ(small->m_Key, ~0ull - 5);
    }
}

// The class flag forces the read through the stored layout by field name although both layouts
// agree. The fields must still arrive, and converted must stay false since nothing differs.
TEST_F(SerializedFileForgeTest, ClassesWithPerObjectLayoutsAreAlwaysReadByName)
{
    dynamic_array<UInt8> bytes;
    ASSERT_TRUE(m_Forge.WriteToMemory(DataForgeOptions(), bytes));
    MemoryFile memory(Bytes(bytes.begin(), bytes.end()));
    ASSERT_TRUE(memory.opened);
    ForgeItem::s_PerInstanceLayout = true;
    bool converted = true;
    auto* item = static_cast<ForgeItem*>(Read(memory.file, 11, &converted));
    // The flag is static and would affect later tests, so it is cleared before an ASSERT can leave
    // the test.
    ForgeItem::s_PerInstanceLayout = false;
    ASSERT_NE(item, nullptr);
    EXPECT_FALSE(converted);
    EXPECT_EQ(item->m_Name, "three");
    EXPECT_EQ(item->m_Stamp, 0x1122334455667788ull);
}

// A stored layout read by name must span its object's bytes: one that does not was damaged after writing, and the
// fields it misplaces are read wrongly or not at all.
TEST_F(SerializedFileForgeTest, ALayoutThatDoesNotSpanItsObjectIsReportedAsDamage)
{
    dynamic_array<UInt8> written;
    ASSERT_TRUE(m_Forge.WriteToMemory(DataForgeOptions(), written));
    struct Case
    {
        const char* what;
        std::string node; // a node of ForgeItem's stored tree: its type and name, then its stored size
        SInt32 storedSize;
        const char* message;
    };
    // The explicit lengths keep the zeros inside the strings: SInt32 and m_Value with their
    // terminators are 7 + 8 = 15 bytes, PPtr<Object> and m_Link are 13 + 7 = 20. In the second
    // case the pointer's 8 bytes become 4, so the layout spans 56 bytes of the object's 60.
    const Case cases[] = {
        {"intact", std::string("SInt32\0m_Value\0", 15), 4, nullptr},
        // The last field's record shrinks: every field is still found, but the bytes after it are not accounted for.
        {"a structure stored smaller", std::string("PPtr<Object>\0m_Link\0", 20), 4,
         "The object with path ID 11 (ForgeItem) of the file 'none' does not match the layout the file stores for it "
         "(the layout spans 56 bytes, the object has 60): the file is damaged"},
        // The fields after it are looked for past their place and the read overruns the object.
        {"a field stored larger", std::string("SInt32\0m_Value\0", 15), 8,
         "Mismatched serialization in the builtin class 'ForgeItem'"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A node stores its type and name followed directly by its size, so the end of the match
        // is where the size starts. The raw copy of four bytes works because this file and the
        // host are both little-endian.
        const auto at = std::search(written.begin(), written.end(), c.node.begin(), c.node.end());
        ASSERT_NE(at, written.end());
        // Each case damages a fresh copy, so the damage does not add up.
        Bytes bytes(written.begin(), written.end());
        std::memcpy(&bytes[std::size_t(at - written.begin()) + c.node.size()], &c.storedSize, 4);
        MemoryFile memory(bytes);
        ASSERT_TRUE(memory.opened);
        LogCapture log;
        // Read by name, as objects are whose stored layout differs from the class's.
        ForgeItem::s_PerInstanceLayout = true;
        auto* item = static_cast<ForgeItem*>(Read(memory.file, 11));
        ForgeItem::s_PerInstanceLayout = false;
        // Damage is logged, but the object is still returned.
        ASSERT_NE(item, nullptr);
        if (c.message == nullptr)
        {
            EXPECT_EQ(log.Entries(), 0u) << log.Text();
            EXPECT_EQ(item->m_Name, "three");
        }
        else
        {
            EXPECT_NE(log.Text().find(c.message), std::string::npos) << log.Text();
        }
    }
}

TEST_F(SerializedFileForgeTest, BigEndianFilesHoldSwappedNumbers)
{
    DataForgeOptions options;
    options.formatVersion = 9;
    dynamic_array<UInt8> little;
    ASSERT_TRUE(m_Forge.WriteToMemory(options, little));
    options.bigEndian = true;
    dynamic_array<UInt8> big;
    ASSERT_TRUE(m_Forge.WriteToMemory(options, big));
    ASSERT_EQ(little.size(), big.size());
    MemoryFile memory(Bytes(big.begin(), big.end()));
    ASSERT_TRUE(memory.opened);
    // The small item's data: SInt32 77 and the float, then the UInt64, each reversed.
    const SerializedObjectEntry& entry = memory.file.GetObjects()[2];
    ASSERT_EQ(entry.m_ByteSize, 16);
    const UInt8* data = big.data() + entry.m_ByteStart;
    // As big-endian SInt32, 77 is stored as 0, 0, 0, 77. The key's low byte, 0xFF - 5 = 0xFA, ends
    // the 16 bytes at index 15.
    EXPECT_EQ(data[3], 77);
    EXPECT_EQ(data[0], 0);
    EXPECT_EQ(data[15], 0xFF - 5);
    EXPECT_EQ(little.data()[entry.m_ByteStart], 77);
}

TEST_F(SerializedFileForgeTest, ObjectsWithoutFieldsAreWrittenInBothByteOrders)
{
    DataForge forge;
    forge.AddObject(1, *NewObject<ForgeFieldlessItem>());
    for (bool bigEndian : {false, true})
    {
        DataForgeOptions options;
        options.bigEndian = bigEndian;
        dynamic_array<UInt8> bytes;
        ASSERT_TRUE(forge.WriteToMemory(options, bytes)) << bigEndian;
        MemoryFile memory(Bytes(bytes.begin(), bytes.end()));
        ASSERT_TRUE(memory.opened);
        // The cast checks the class that was made, since there are no field values to compare.
        EXPECT_NE(dynamic_cast<ForgeFieldlessItem*>(Read(memory.file, 1)), nullptr);
    }
}

TEST_F(SerializedFileForgeTest, WritesToDiskAndRefusesFormatsItCannotWrite)
{
    const TemporaryFolder folder;
    const std::filesystem::path path = folder.Root() / "forge";
    DataForgeOptions options;
    options.bigEndian = true;
    options.formatVersion = 8;
    ASSERT_TRUE(m_Forge.WriteToFile(path.string().c_str(), options));
    {
        SerializedFile file;
        ASSERT_TRUE(file.InitializeRead(path.string().c_str(), nullptr, 7168, 2, 0, 0));
        CheckReadBack(file, {8, true, true, false});
    }
    std::filesystem::remove(path);

    dynamic_array<UInt8> bytes;
    // The neighbours of the writable range on both sides: formats 2 to 9 exist here, with 3
    // limited to classes without padding.
    for (UInt32 version : {0u, 1u, 10u})
    {
        options.formatVersion = version;
        EXPECT_FALSE(m_Forge.WriteToMemory(options, bytes));
    }
    EXPECT_FALSE(m_Forge.AddObject(2, *m_Small)); // path ID in use
}

TEST_F(SerializedFileForgeTest, ObjectsStartOnMultiplesOfEight)
{
    // Format 6 places objects ahead of the metadata and format 9 behind it, so both arrangements
    // are covered. The header is 20 bytes, which is no multiple of 8, so format 6 needs a gap
    // before its first object.
    for (UInt32 version : {6u, 9u})
    {
        DataForgeOptions options;
        options.formatVersion = version;
        dynamic_array<UInt8> bytes;
        ASSERT_TRUE(m_Forge.WriteToMemory(options, bytes));
        MemoryFile memory(Bytes(bytes.begin(), bytes.end()));
        ASSERT_TRUE(memory.opened);
        for (const SerializedObjectEntry& entry : memory.file.GetObjects())
            EXPECT_EQ(entry.m_ByteStart % 8, 0) << version;
    }
}
} // namespace
