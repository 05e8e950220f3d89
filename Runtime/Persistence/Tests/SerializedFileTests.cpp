// Serialized files assembled byte by byte from the stored layout, so that the reader is checked against the layout
// itself and not only against our own writer; and the table of damaged files that must be refused.

#include "Testing/Serialize/ByteAssembler.h"
#include "Testing/Serialize/MemoryFile.h"
#include "Testing/Serialize/SerializeObjectTest.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Testing/LogCapture.h"
#include "Testing/StandInClasses.h"
#include "Testing/TemporaryFolder.h"
#include "Tools/DataForge/DataForge.h"
#include "Tools/DataForge/ForgeFixtures.h"

#include <filesystem>
#include <fstream>

using namespace serializetest;

namespace
{
// The class of the hand-made fixtures: 12 stored bytes, {SInt32, UInt8 + 3 bytes of padding, float}.
class HandItem : public StoredStandIn<Object, 1010, "HandItem", kConcreteClass, HandItem>
{
public:
    using StoredStandIn::StoredStandIn;
    // The order of the calls is the stored order. The flag takes one byte and Align skips three
    // more, so the scale starts at byte 8 and the whole item takes 12.
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        Super::Transfer(transfer);
        TRANSFER(m_Value);
        TRANSFER(m_Flag);
        transfer.Align();
        TRANSFER(m_Scale);
    }
    // These values differ from those in the fixtures, so a field the reader skipped would not pass
    // for one it had read.
    void Reset() override
    {
        m_Value = -7;
        m_Flag = 9;
        m_Scale = -1.0f;
    }
    SInt32 m_Value = 0;
    UInt8 m_Flag = 0;
    float m_Scale = 0.0f;
};

// Must equal the ID in HandItem's template arguments, because the fixtures store this constant as
// type ID and class ID.
constexpr SInt32 kHandItemClassID = 1010;

// One stored node in the layout of format 4 and later: names, byte size, index, is-array, version, meta flags,
// child count.
void StoredNode(ByteAssembler& out, const char* type, const char* name, SInt32 size, SInt32 index, UInt32 flags,
                SInt32 children)
{
    // The fixed numbers are is-array 0 and version 1. Children are not nested in the record: a
    // node's children follow it as further records, and the count tells the reader how many belong
    // to it.
    out.Str(type).Str(name).S32(size).S32(index).S32(0).S32(1).U32(flags).S32(children);
}

// The root's size is 9 = 4 + 1 + 4, without the padding. The three padding bytes are expressed by
// the flags instead: kAlignAfter on m_Flag, and kChildAligns on the root to announce it.
void HandItemTree(ByteAssembler& out)
{
    StoredNode(out, "HandItem", "Base", 9, 0, kChildAligns, 3);
    StoredNode(out, "SInt32", "m_Value", 4, 1, 0, 0);
    StoredNode(out, "UInt8", "m_Flag", 1, 2, kAlignAfter, 0);
    StoredNode(out, "float", "m_Scale", 4, 3, 0, 0);
}

// Writes the padding as three explicit zero bytes, which gives the 12 bytes the object entries
// declare.
void HandItemData(ByteAssembler& out, SInt32 value, UInt8 flag, float scale)
{
    out.S32(value).U8(flag).U8(0).U8(0).U8(0).F32(scale);
}

// Where the fixtures put things, so damage can be aimed at them.
struct HandFixture
{
    Bytes bytes;
    std::size_t objectCountAt = 0;   // absolute position of the object count
    std::size_t firstEntryAt = 0;    // absolute position of the first object entry
    std::size_t typeCountAt = 0;     // absolute position of the type count
    std::size_t platformAt = 0;      // absolute position of the target platform (format 8+)
    std::size_t externalCountAt = 0; // absolute position of the external count
};

// Format 9, little-endian: header, metadata right after it, objects from data offset 64. Objects: path 1 at 0,
// path 7 at 16, each 12 bytes; one external.
HandFixture Format9LittleEndian(SInt32 typeCount = 1, bool withTree = true)
{
    HandFixture fixture;
    // The positions recorded below are taken just before the value is appended. Adding the 20
    // header bytes turns them into positions in the file: the version string takes 8 bytes, so the
    // platform is at 28 and the type count at 32.
    ByteAssembler meta(false);
    meta.Str("3.5.0f5");
    fixture.platformAt = 20 + meta.Size();
    meta.S32(5);
    fixture.typeCountAt = 20 + meta.Size();
    meta.S32(typeCount);
    // The type count is written as the caller gave it, so it has to agree with whether a tree
    // follows.
    if (withTree)
    {
        meta.S32(kHandItemClassID);
        HandItemTree(meta);
    }
    meta.S32(0); // short path IDs
    fixture.objectCountAt = 20 + meta.Size();
    meta.S32(2);
    fixture.firstEntryAt = 20 + meta.Size();
    // An entry is 20 bytes: path ID, start, size and type ID with four bytes each, then the class
    // ID and one more number with two bytes each. The tests reach the second entry with
    // firstEntryAt + 20, and starts count from the data offset.
    meta.S32(1).S32(0).S32(12).S32(kHandItemClassID).U16(kHandItemClassID).U16(0);
    meta.S32(7).S32(16).S32(12).S32(kHandItemClassID).U16(kHandItemClassID).U16(0);
    fixture.externalCountAt = 20 + meta.Size();
    // An external is stored as second name, four GUID words, type and path name, in that order.
    meta.S32(1).Str("second").U32(0x11111111).U32(0x22222222).U32(0x33333333).U32(0x44444444).S32(3);
    meta.Str("library/shared.assets");
    meta.Str("user information");

    // With the default arguments the metadata takes 290 bytes and ends at 310, so the objects
    // start at 448 and the gap is filled with zeros.
    const UInt32 dataOffset = 20 + UInt32(meta.Size()) <= 448 ? 448 : 0;
    ByteAssembler file(false);
    // The header holds metadata size, file size, version and data offset, big-endian even in a
    // little-endian file. The file size adds 28 for the objects: 12 bytes, a gap of 4 and 12 bytes
    // again, 476 in all.
    file.BigEndianU32(UInt32(meta.Size())).BigEndianU32(dataOffset + 28).BigEndianU32(9).BigEndianU32(dataOffset);
    // The endianness byte, 0 for little-endian, and three bytes that fill the header up to 20.
    file.U8(0).U8(0).U8(0).U8(0);
    file.Append(meta.Get()).PadTo(dataOffset);
    HandItemData(file, 0x12345678, 1, 1.5f);
    // Fills bytes 12 to 15 so that the second object starts at 16, as its entry says.
    file.U32(0);
    HandItemData(file, -3, 255, -2.25f);
    fixture.bytes = file.Get();
    return fixture;
}

// Format 6, big-endian: header, objects from 20 (path 2 at 20, path 5 at 32), then the metadata block led by the
// endianness byte. Format 6 has no version string, no platform and no long-path-ID flag.
HandFixture Format6BigEndian()
{
    HandFixture fixture;
    ByteAssembler data(true);
    HandItemData(data, 0x0A0B0C0D, 2, 3.0f);
    HandItemData(data, -100, 0x80, 0.125f);
    // The two objects take 24 bytes without a gap, so the metadata begins at 44.
    const std::size_t metadataAt = 20 + data.Size();

    ByteAssembler meta(true);
    meta.U8(1); // endianness
    fixture.typeCountAt = metadataAt + meta.Size();
    meta.S32(1).S32(kHandItemClassID);
    HandItemTree(meta);
    fixture.objectCountAt = metadataAt + meta.Size();
    meta.S32(2);
    fixture.firstEntryAt = metadataAt + meta.Size();
    // Starts count from the beginning of the file here, because this format has no separate data
    // offset: 20 is right after the header and 32 is 12 bytes later.
    meta.S32(2).S32(20).S32(12).S32(kHandItemClassID).U16(kHandItemClassID).U16(0);
    meta.S32(5).S32(32).S32(12).S32(kHandItemClassID).U16(kHandItemClassID).U16(0);
    fixture.externalCountAt = metadataAt + meta.Size();
    meta.S32(1).Str("").U32(1).U32(2).U32(3).U32(4).S32(0).Str("level0");
    meta.Str("");

    ByteAssembler file(true);
    const UInt32 fileSize = UInt32(metadataAt + meta.Size());
    // The position of the metadata is not stored. It follows as file size minus metadata size, so
    // the size has to include the leading endianness byte.
    file.BigEndianU32(UInt32(meta.Size())).BigEndianU32(fileSize).BigEndianU32(6).BigEndianU32(0);
    // These bytes stay 0 although the file is big-endian, since format 6 takes its byte order from
    // the start of the metadata.
    file.U8(0).U8(0).U8(0).U8(0);
    file.Append(data.Get()).Append(meta.Get());
    fixture.bytes = file.Get();
    return fixture;
}

// For the metadata of the format 9 fixture; header words are big-endian and need PatchBigEndianU32
// instead.
void PatchLittleEndianU32(Bytes& bytes, std::size_t at, UInt32 value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = UInt8(value >> (8 * i));
}

class SerializedFileTest : public SerializeObjectTest
{
protected:
    void RegisterClasses() override
    {
        HandItem::Register();
        RegisterClass_ForgeSmallItem();
    }

    // The cast is unchecked, so callers may ask only for path IDs that hold a HandItem. An object
    // that could not be made comes back as null.
    static HandItem* Read(SerializedFile& file, SInt32 pathID, bool* converted = nullptr,
                          const TypeTree** storedTree = nullptr)
    {
        Object* object = nullptr;
        file.ReadObject(pathID, 0, kCreateObjectDefault, true, storedTree, converted, object);
        return static_cast<HandItem*>(object);
    }
};

TEST_F(SerializedFileTest, Format9LittleEndianHandFixtureReadsEveryPart)
{
    MemoryFile memory(Format9LittleEndian().bytes);
    ASSERT_TRUE(memory.opened);
    SerializedFile& file = memory.file;
    EXPECT_FALSE(file.ShouldSwapEndian());
    EXPECT_EQ(file.GetTargetPlatform(), 5);
    EXPECT_EQ(file.GetVersionString(), "3.5.0f5");
    EXPECT_EQ(file.GetTransferFlags(), UInt32(kLoadedFromSerializedFile));
    ASSERT_EQ(file.GetObjects().size(), 2u);
    // Stored starts count from the data offset; in memory they count from the file's start.
    EXPECT_EQ(file.GetObjects()[0].m_ByteStart, 448);
    EXPECT_EQ(file.GetObjects()[1].m_ByteStart, 464);
    EXPECT_EQ(file.GetHighestPathID(), 7);
    ASSERT_EQ(file.GetExternalReferences().size(), 1u);
    const ExternalFileReference& external = file.GetExternalReferences()[0];
    EXPECT_EQ(external.m_PathName, "library/shared.assets");
    EXPECT_EQ(external.m_SecondName, "second");
    EXPECT_EQ(external.m_Type, 3);
    EXPECT_EQ(external.m_Guid[3], 0x44444444u);

    // Both outputs start with the opposite of what is expected, so the checks show that the reader
    // filled them in.
    bool converted = true;
    const TypeTree* stored = nullptr;
    HandItem* first = Read(file, 1, &converted, &stored);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->m_Value, 0x12345678);
    EXPECT_EQ(first->m_Flag, 1);
    EXPECT_EQ(first->m_Scale, 1.5f);
    EXPECT_FALSE(converted);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->m_Type, "HandItem");
    // An object read from a file has to be marked as belonging to one.
    EXPECT_TRUE(first->IsPersistent());

    HandItem* second = Read(file, 7);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->m_Value, -3);
    EXPECT_EQ(second->m_Flag, 255);
    EXPECT_EQ(second->m_Scale, -2.25f);
}

TEST_F(SerializedFileTest, Format6BigEndianHandFixtureReadsSwapped)
{
    MemoryFile memory(Format6BigEndian().bytes);
    ASSERT_TRUE(memory.opened);
    SerializedFile& file = memory.file;
    EXPECT_TRUE(file.ShouldSwapEndian());
    // The format stores no platform, so the reader's own default is seen here; the version string
    // stays empty for the same reason.
    EXPECT_EQ(file.GetTargetPlatform(), -2);
    EXPECT_EQ(file.GetVersionString(), "");
    ASSERT_EQ(file.GetExternalReferences().size(), 1u);
    EXPECT_EQ(file.GetExternalReferences()[0].m_PathName, "level0");
    EXPECT_EQ(file.GetExternalReferences()[0].m_Guid[0], 1u);

    bool converted = true;
    HandItem* first = Read(file, 2, &converted);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->m_Value, 0x0A0B0C0D);
    EXPECT_EQ(first->m_Flag, 2);
    EXPECT_EQ(first->m_Scale, 3.0f);
    EXPECT_FALSE(converted);
    HandItem* second = Read(file, 5);
    ASSERT_NE(second, nullptr);
    // A negative number and a flag with its top bit set, so swapping has to keep the sign and
    // leave single bytes alone.
    EXPECT_EQ(second->m_Value, -100);
    EXPECT_EQ(second->m_Flag, 0x80);
    EXPECT_EQ(second->m_Scale, 0.125f);
}

TEST_F(SerializedFileTest, OpensFromDiskAtAnOffsetInsideALargerStream)
{
    const Bytes fixture = Format9LittleEndian().bytes;
    // The file sits between 64 and 100 foreign bytes. The filler 0xEE is no valid header, so a
    // reader that ignored the offset would fail, and bytes behind the declared file size have to
    // be tolerated.
    Bytes stream(64, 0xEE);
    stream.insert(stream.end(), fixture.begin(), fixture.end());
    stream.resize(stream.size() + 100, 0xEE);
    const TemporaryFolder folder;
    const std::filesystem::path path = folder.Root() / "serializedfile";
    // The stream is a temporary that closes at the end of this statement, so the data is on disk
    // before the reader opens the file.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(stream.data()), stream.size());

    {
        SerializedFile file;
        ASSERT_TRUE(file.InitializeRead(path.string().c_str(), nullptr, 7168, 2, 0, 64));
        EXPECT_EQ(file.GetReadOffset(), 64u);
        HandItem* item = Read(file, 7);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->m_Value, -3);
    }
    {
        // The same stream from memory at the same offset.
        MemoryFile memory(stream, 0, 64);
        ASSERT_TRUE(memory.opened);
        EXPECT_EQ(Read(memory.file, 1)->m_Value, 0x12345678);
    }
    std::filesystem::remove(path);
}

TEST_F(SerializedFileTest, ObjectTableOperations)
{
    MemoryFile memory(Format9LittleEndian().bytes);
    ASSERT_TRUE(memory.opened);
    SerializedFile& file = memory.file;
    EXPECT_TRUE(file.HasObject(1));
    EXPECT_FALSE(file.HasObject(2));
    EXPECT_EQ(file.GetClassID(7), kHandItemClassID);

    // An unknown path ID leaves every output untouched.
    Object* object = nullptr;
    bool converted = true;
    // An address that is only compared and not dereferenced; it makes an unwanted write to the
    // output visible.
    const TypeTree* stored = reinterpret_cast<const TypeTree*>(0x10);
    file.ReadObject(3, 0, kCreateObjectDefault, true, &stored, &converted, object);
    EXPECT_EQ(object, nullptr);
    EXPECT_TRUE(converted);
    EXPECT_EQ(stored, reinterpret_cast<const TypeTree*>(0x10));

    // Returns true because the file held the object. The entry stays in the table and is marked as
    // destroyed, which is why three entries are counted further down.
    EXPECT_TRUE(file.DestroyObject(7));
    EXPECT_FALSE(file.HasObject(7));
    file.ReadObject(7, 0, kCreateObjectDefault, true, &stored, &converted, object);
    EXPECT_EQ(object, nullptr);
    // A path ID the file does not hold gets a destroyed entry in sorted place.
    EXPECT_FALSE(file.DestroyObject(4));
    EXPECT_TRUE(file.IsModified());
    ASSERT_EQ(file.GetObjects().size(), 3u);
    // The new entry lies between paths 1 and 7, which keeps the table in the ascending order that
    // lookups need.
    EXPECT_EQ(file.GetObjects()[1].m_PathID, 4);
    EXPECT_FALSE(file.HasObject(4));

    dynamic_array<SInt32> ids;
    file.GetAllObjectIDs(ids);
    // Paths 4 and 7 are in the table as destroyed entries, and the list of IDs leaves them out.
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_EQ(ids[0], 1);
}

TEST_F(SerializedFileTest, ObjectsOfUnknownClassesAreListedNeitherNorMade)
{
    HandFixture fixture = Format9LittleEndian();
    // The second entry's class ID (after path ID, start, size, type ID) names a class nobody registered.
    fixture.bytes[fixture.firstEntryAt + 20 + 16] = 0x77;
    fixture.bytes[fixture.firstEntryAt + 20 + 17] = 0x00;
    MemoryFile memory(fixture.bytes);
    ASSERT_TRUE(memory.opened);
    dynamic_array<SInt32> ids;
    memory.file.GetAllObjectIDs(ids);
    ASSERT_EQ(ids.size(), 1u);

    LogCapture log;
    EXPECT_EQ(Read(memory.file, 7), nullptr);
    EXPECT_TRUE(log.Holds("Could not produce class with ID 119", "Runtime/Persistence/SerializedFile"));
    // An unknown class affects its own objects alone; the file opens and its other object can be
    // read.
    EXPECT_NE(Read(memory.file, 1), nullptr);
}

TEST_F(SerializedFileTest, ObjectWithoutStoredTreeIsRefusedAndOthersStayReadable)
{
    HandFixture fixture = Format9LittleEndian();
    // The first entry's type ID names no stored tree.
    PatchLittleEndianU32(fixture.bytes, fixture.firstEntryAt + 12, 4242);
    MemoryFile memory(fixture.bytes);
    ASSERT_TRUE(memory.opened);
    LogCapture log;
    EXPECT_EQ(Read(memory.file, 1), nullptr);
    EXPECT_NE(log.Text().find("has no stored type tree"), std::string::npos);
    ASSERT_NE(Read(memory.file, 7), nullptr);
}

TEST_F(SerializedFileTest, SizeMismatchIsReportedAndTheObjectKept)
{
    HandFixture fixture = Format9LittleEndian();
    // The size is 8 bytes into the entry. The larger size still lies within the file, ending at
    // 464 where the next object starts, so the file opens and the mismatch appears only when the
    // object is read.
    PatchLittleEndianU32(fixture.bytes, fixture.firstEntryAt + 8, 16); // 16 stored bytes, 12 read
    MemoryFile memory(fixture.bytes);
    ASSERT_TRUE(memory.opened);
    LogCapture log;
    HandItem* item = Read(memory.file, 1);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->m_Value, 0x12345678);
    EXPECT_TRUE(log.Holds("Mismatched serialization in the builtin class 'HandItem'. (Read 12 bytes but expected 16 "
                          "bytes)",
                          "Runtime/Persistence/SerializedFile"));
}

// The same class ID registered with one field more than the fixtures store.
class GrownHandItem : public StoredStandIn<Object, 1010, "GrownHandItem", kConcreteClass, GrownHandItem>
{
public:
    using StoredStandIn::StoredStandIn;
    // The extra field sits in the middle, between value and flag. Reading by position would
    // therefore take the flag's bytes for m_Extra and shift the rest, so only matching by name
    // gives the right values.
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        Super::Transfer(transfer);
        TRANSFER(m_Value);
        TRANSFER(m_Extra);
        TRANSFER(m_Flag);
        transfer.Align();
        TRANSFER(m_Scale);
    }
    // Sets the extra field alone. The value 55 differs from the member's initial 0, which shows
    // that Reset ran and that the read then left the field as it was.
    void Reset() override { m_Extra = 55; }
    SInt32 m_Value = 0;
    UInt8 m_Flag = 0;
    float m_Scale = 0.0f;
    SInt32 m_Extra = 0;
};

// GrownHandItem uses the same class ID as HandItem, so it needs a fixture that registers it in
// HandItem's place.
class SerializedFileGrownClassTest : public SerializeObjectTest
{
protected:
    void RegisterClasses() override { GrownHandItem::Register(); }
};

TEST_F(SerializedFileGrownClassTest, ChangedLayoutIsReadByNameInBothByteOrders)
{
    for (const HandFixture& fixture : {Format9LittleEndian(), Format6BigEndian()})
    {
        MemoryFile memory(fixture.bytes);
        ASSERT_TRUE(memory.opened);
        // The first path ID is 1 in one fixture and 2 in the other, so it is taken from the table.
        const SerializedObjectEntry& entry = memory.file.GetObjects()[0];
        Object* object = nullptr;
        // Starts as false, the opposite of the result expected for a layout that differs.
        bool converted = false;
        LogCapture log;
        memory.file.ReadObject(entry.m_PathID, 0, kCreateObjectDefault, true, nullptr, &converted, object);
        auto* item = static_cast<GrownHandItem*>(object);
        ASSERT_NE(item, nullptr);
        EXPECT_TRUE(converted);
        EXPECT_EQ(item->m_Value, memory.file.ShouldSwapEndian() ? 0x0A0B0C0D : 0x12345678);
        EXPECT_EQ(item->m_Flag, memory.file.ShouldSwapEndian() ? 2 : 1);
        EXPECT_EQ(item->m_Scale, memory.file.ShouldSwapEndian() ? 3.0f : 1.5f);
        EXPECT_EQ(item->m_Extra, 55); // absent from the file: the value Reset gave it
        EXPECT_EQ(log.Entries(), 0u) << log.Text();
    }
}

TEST_F(SerializedFileTest, BuiltinResourcesObjectsAreHidden)
{
    MemoryFile memory(Format9LittleEndian().bytes, kLoadedFromBuiltinResources);
    ASSERT_TRUE(memory.opened);
    HandItem* item = Read(memory.file, 1);
    ASSERT_NE(item, nullptr);
    // The flags given when the file was opened reach its objects: without any change to the stored
    // data, the object comes back with these hide flags set.
    EXPECT_EQ(item->GetHideFlags(), 15);
}

// --- Damaged and foreign files ---

enum class Outcome
{
    kOpens,
    kRefused,
};

struct DamageCase
{
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything and find their
    // target through the positions in the fixture.
    void (*damage)(HandFixture& fixture);
    Outcome outcome;
};

// The header words are at 0 for metadata size, 4 for file size, 8 for version and 12 for data
// offset, with the endianness byte at 16. Limits are tested from both sides where possible: the
// second object starts at 464, so size 12 ends exactly at the file size of 476 and size 13 does
// not fit. A metadata size of 440 would end at 460, behind the start of the data at 448.
const DamageCase kDamageCases[] = {
    {"intact", [](HandFixture&) {}, Outcome::kOpens},
    {"header cut to 19 bytes", [](HandFixture& f) { f.bytes.resize(19); }, Outcome::kRefused},
    {"whole file cut short", [](HandFixture& f) { f.bytes.pop_back(); }, Outcome::kRefused},
    {"metadata size 0xFFFFFFFF", [](HandFixture& f) { PatchBigEndianU32(f.bytes, 0, 0xFFFFFFFFu); }, Outcome::kRefused},
    {"metadata size beyond the file", [](HandFixture& f) { PatchBigEndianU32(f.bytes, 0, 100000); }, Outcome::kRefused},
    {"metadata reaching into the data", [](HandFixture& f) { PatchBigEndianU32(f.bytes, 0, 440); }, Outcome::kRefused},
    {"file size beyond the stream", [](HandFixture& f) { PatchBigEndianU32(f.bytes, 4, 0x7FFFFFF0u); },
     Outcome::kRefused},
    {"data offset beyond the file", [](HandFixture& f) { PatchBigEndianU32(f.bytes, 12, 0xFFFFFF00u); },
     Outcome::kRefused},
    {"version 0", [](HandFixture& f) { PatchBigEndianU32(f.bytes, 8, 0); }, Outcome::kRefused},
    {"version 1", [](HandFixture& f) { PatchBigEndianU32(f.bytes, 8, 1); }, Outcome::kRefused},
    {"version 10", [](HandFixture& f) { PatchBigEndianU32(f.bytes, 8, 10); }, Outcome::kRefused},
    {"endianness 2", [](HandFixture& f) { f.bytes[16] = 2; }, Outcome::kRefused},
    {"object ending at the file's end",
     [](HandFixture& f) { PatchLittleEndianU32(f.bytes, f.firstEntryAt + 20 + 8, 12); }, Outcome::kOpens},
    {"object one byte past the file's end",
     [](HandFixture& f) { PatchLittleEndianU32(f.bytes, f.firstEntryAt + 20 + 8, 13); }, Outcome::kRefused},
    {"object start past the end",
     [](HandFixture& f) { PatchLittleEndianU32(f.bytes, f.firstEntryAt + 4, 0x7FFFFFF0u); }, Outcome::kRefused},
    {"negative object start", [](HandFixture& f) { PatchLittleEndianU32(f.bytes, f.firstEntryAt + 4, 0xFFFFFFFCu); },
     Outcome::kRefused},
    {"negative object size", [](HandFixture& f) { PatchLittleEndianU32(f.bytes, f.firstEntryAt + 8, 0xFFFFFFFFu); },
     Outcome::kRefused},
    {"huge object count", [](HandFixture& f) { PatchLittleEndianU32(f.bytes, f.objectCountAt, 0x7FFFFFFFu); },
     Outcome::kRefused},
    {"negative object count", [](HandFixture& f) { PatchLittleEndianU32(f.bytes, f.objectCountAt, 0x80000000u); },
     Outcome::kRefused},
    {"huge type count", [](HandFixture& f) { PatchLittleEndianU32(f.bytes, f.typeCountAt, 0x10000000u); },
     Outcome::kRefused},
    {"huge external count", [](HandFixture& f) { PatchLittleEndianU32(f.bytes, f.externalCountAt, 0x0FFFFFFFu); },
     Outcome::kRefused},
    {"one path ID twice", [](HandFixture& f) { PatchLittleEndianU32(f.bytes, f.firstEntryAt + 20, 1); },
     Outcome::kRefused},
};

TEST_F(SerializedFileTest, DamagedFilesAreRefusedWithoutReadingOutsideThem)
{
    for (const DamageCase& damageCase : kDamageCases)
    {
        SCOPED_TRACE(damageCase.name);
        // Every case gets a new fixture, so one damage cannot hide another, and the intact case
        // shows that the fixture opens when left alone.
        HandFixture fixture = Format9LittleEndian();
        damageCase.damage(fixture);
        MemoryFile memory(fixture.bytes);
        EXPECT_EQ(memory.opened, damageCase.outcome == Outcome::kOpens);
    }
}

TEST_F(SerializedFileTest, ObjectTableOutOfOrderIsSortedForLookups)
{
    HandFixture fixture = Format9LittleEndian();
    // Renaming path 1 to 9 puts the table in the order 9, 7, which a binary search could not use
    // unsorted. The entry keeps its start, so path 9 must deliver the first object's value.
    PatchLittleEndianU32(fixture.bytes, fixture.firstEntryAt, 9); // paths 9, 7
    MemoryFile memory(fixture.bytes);
    ASSERT_TRUE(memory.opened);
    EXPECT_TRUE(memory.file.HasObject(7));
    EXPECT_TRUE(memory.file.HasObject(9));
    HandItem* item = Read(memory.file, 9);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->m_Value, 0x12345678);
}

TEST_F(SerializedFileTest, OldFormatRangesAreCheckedAgainstTheMetadataBlock)
{
    // Before format 9 objects end where the metadata begins.
    HandFixture fixture = Format6BigEndian();
    Bytes cut = fixture.bytes;
    // With size 0 the block would begin at the end of the file, leaving not even the endianness
    // byte to read.
    PatchBigEndianU32(cut, 0, 0); // metadata size 0
    EXPECT_FALSE(MemoryFile(cut).opened);
    Bytes intoHeader = fixture.bytes;
    // The block's start is file size minus metadata size, here 10, which is inside the 20-byte
    // header.
    PatchBigEndianU32(intoHeader, 0, UInt32(intoHeader.size()) - 10); // the block would start inside the header
    EXPECT_FALSE(MemoryFile(intoHeader).opened);
    Bytes overlap = fixture.bytes;
    // The size is 8 bytes into the second entry, and its low byte is the last of four in a
    // big-endian file, hence 11. The object starts at 32 and would end at 45, while the metadata
    // begins at 44.
    overlap[fixture.firstEntryAt + 20 + 11] = 13; // second object 13 bytes: one byte into the metadata block
    EXPECT_FALSE(MemoryFile(overlap).opened);
    // Every shorter stream of the same file is refused.
    for (std::size_t size = 0; size < fixture.bytes.size(); ++size)
        EXPECT_FALSE(MemoryFile(Bytes(fixture.bytes.begin(), fixture.bytes.begin() + size)).opened) << size;
}

TEST_F(SerializedFileTest, TruncatedMetadataIsRefusedAtEveryLength)
{
    // Shrinking the declared metadata size cuts the block at every possible point; no cut may open.
    const HandFixture fixture = Format9LittleEndian();
    // The external count is at 240, so the declared sizes run from 0 to 219 and each cut falls
    // ahead of the external table.
    const UInt32 metadataSize = UInt32(fixture.externalCountAt - 20);
    for (UInt32 size = 0; size < metadataSize; ++size)
    {
        Bytes bytes = fixture.bytes;
        PatchBigEndianU32(bytes, 0, size);
        LogCapture log; // invalid trees log their own error
        EXPECT_FALSE(MemoryFile(bytes).opened) << size;
    }
}

TEST_F(SerializedFileTest, IncompatibleBuildTargetIsRefusedWithItsMessage)
{
    HandFixture fixture = Format9LittleEndian();
    // The fixture stores platform 5, which opens; the 8 written here has to appear in the message.
    PatchLittleEndianU32(fixture.bytes, fixture.platformAt, 8);
    LogCapture log;
    EXPECT_FALSE(MemoryFile(fixture.bytes).opened);
    EXPECT_TRUE(log.Holds("The file can not be loaded because it was created for another build target that is not "
                          "compatible with this platform.\nPlease make sure to build asset bundles using the build "
                          "target platform that it is used by.\nFile's Build target is: 8\n",
                          "Runtime/Persistence/SerializedFile_Metadata"));
}

TEST_F(SerializedFileTest, InvalidStoredTreeIsRefused)
{
    HandFixture fixture = Format9LittleEndian();
    // The root's child count (after type, name and five numbers) becomes 5001.
    const std::size_t childCountAt = fixture.typeCountAt + 8 + std::strlen("HandItem") + 1 + 5 + 20;
    PatchLittleEndianU32(fixture.bytes, childCountAt, 5001);
    LogCapture log;
    EXPECT_FALSE(MemoryFile(fixture.bytes).opened);
    EXPECT_TRUE(log.Holds("Fatal error while reading file. Header is invalid!", "Runtime/Serialize/TypeTree"));
}

// Files without type trees are read in the running layout, so only this engine's version string is accepted.
TEST_F(SerializedFileTest, FilesWithoutTypeTreesMustCarryThisEngineVersion)
{
    struct VersionCase
    {
        const char* version;
        UInt32 flags;
        bool opens;
    };
    // Besides the engine's own string, 4.0.0 passes when a line break and exactly 1 follow it;
    // another number or a further character is refused. Built-in resources are exempt, so their
    // file opens with a different version.
    const VersionCase cases[] = {
        {"3.5.0f5", 0, true},
        {"3.5.0f4", 0, false},
        {"", 0, false},
        {"4.0.0\n1", 0, true},
        {"4.0.0\n2", 0, false},
        {"4.0.0\n1x", 0, false},
        {"2.6.1", kLoadedFromBuiltinResources, true},
    };
    ForgeSmallItem* item = static_cast<ForgeSmallItem*>(
        Object::CreateObjectOfClass(ForgeSmallItem::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    item->m_Index = 42;
    // One forge serves all cases, since the version string is an option of the write and not part
    // of the forge.
    DataForge forge;
    forge.AddObject(1, *item);
    for (const VersionCase& versionCase : cases)
    {
        SCOPED_TRACE(versionCase.version);
        DataForgeOptions options;
        options.storeTypeTrees = false;
        options.versionString = versionCase.version;
        dynamic_array<UInt8> bytes;
        ASSERT_TRUE(forge.WriteToMemory(options, bytes));
        LogCapture log;
        MemoryFile memory(Bytes(bytes.begin(), bytes.end()), versionCase.flags);
        EXPECT_EQ(memory.opened, versionCase.opens);
        const std::string message = std::string("Invalid serialized file version. File: \"none\". Expected version: "
                                                "3.5.0f5. Actual version: ") +
                                    versionCase.version + ".";
        // The message must appear exactly when the file is refused, so a case that opens must not
        // log it either.
        EXPECT_EQ(log.Holds(message, "Runtime/Persistence/SerializedFile_Metadata"), !versionCase.opens);
        if (memory.opened)
        {
            Object* object = nullptr;
            bool converted = true;
            // In contrast to a read of an unknown path ID, this one succeeds and has to replace
            // the placeholder with null, because the file has no tree to return.
            const TypeTree* stored = reinterpret_cast<const TypeTree*>(0x10);
            memory.file.ReadObject(1, 0, kCreateObjectDefault, false, &stored, &converted, object);
            ASSERT_NE(object, nullptr);
            EXPECT_EQ(static_cast<ForgeSmallItem*>(object)->m_Index, 42);
            // Without a stored layout there is nothing to compare with, so the bytes are read in
            // the running layout and count as unconverted.
            EXPECT_FALSE(converted);
            EXPECT_EQ(stored, nullptr);
        }
    }
    // Format 6 has no version string at all.
    DataForgeOptions old;
    // The same object without trees in a format that cannot name its engine version; with nothing
    // to prove that the layouts agree, the file is refused.
    old.formatVersion = 6;
    old.storeTypeTrees = false;
    dynamic_array<UInt8> bytes;
    ASSERT_TRUE(forge.WriteToMemory(old, bytes));
    LogCapture log;
    EXPECT_FALSE(MemoryFile(Bytes(bytes.begin(), bytes.end())).opened);
}
} // namespace
