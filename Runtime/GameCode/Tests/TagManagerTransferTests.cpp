/*
 * Checks the stored form of TagManager both ways: the type tree and bytes it writes, and what the
 * tag and layer tables hold once a reader has taken bytes back. The tables are reached through
 * static calls and free lookup functions, so a test fills them with SetTables, transfers through
 * m_Manager and then asks the lookups. Expected bytes are built by hand with the Put helpers,
 * independently of the writer. Because the tables outlive a test, the fixture puts the built-ins
 * back before and after it.
 */
#include "Runtime/BaseClasses/ObjectRegistry.h"
#include "Runtime/GameCode/Tags.h"
#include "Runtime/Serialize/TransferUtility.h"
#include "Testing/LogCapture.h"
#include "Testing/ObjectsOfClassCleanup.h"
#include "Testing/Serialize/StoredLayout.h"
#include "Testing/Serialize/TransferRoundTrip.h"
#include "Testing/TestClassRegistry.h"

#include <gtest/gtest.h>

#include <functional>

using namespace transfertest;

namespace
{
class TagManagerTransferTest : public testing::Test
{
protected:
    void SetUp() override
    {
        StartTestClassRegistry(
            {&RegisterClass_GameManager, &RegisterClass_GlobalGameManager, &RegisterClass_TagManager});
        TagManager::AddBuiltinTagsAndLayers();
        m_Manager = static_cast<TagManager*>(
            Object::CreateObjectOfClass(TagManager::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    }
    void TearDown() override
    {
        // Objects go before the registry that their classes live in. The tables belong to no
        // object, so they need their own reset.
        DestroyObjectsOfClassForTests(Object::kClassID);
        ResetClassRegistry();
        TagManager::AddBuiltinTagsAndLayers();
    }
    // Puts the game's own tags and user layer names into the tables, as a read does.
    static void SetTables(const EngineVector<EngineString>& tags,
                          const std::vector<std::pair<int, const char*>>& layers)
    {
        // Slots without a given name stay empty. A name for a built-in slot has no effect: {2,
        // "Ignored"} leaves layer 2 as "Ignore Raycast".
        EngineString names[kLayerCount];
        for (const auto& [layer, name] : layers)
            names[layer] = name;
        TagManager::ApplyReadTagsAndLayers(tags, names);
    }
    // The 32 stored layer fields for the names given (the rest empty), each padded.
    static void PutLayers(Bytes& out, const std::vector<std::pair<int, const char*>>& layers)
    {
        for (int layer = 0; layer < kLayerCount; ++layer)
        {
            // Stays empty unless an entry carries this layer's number; entries may come in any
            // order.
            std::string name;
            for (const auto& [number, text] : layers)
                name = number == layer ? text : name;
            // Padding counts from the start of the stream, not of the string. After the tags
            // "Enemy", "Pickup" and "" the stream is 4 + 9 + 10 + 4 = 27 bytes long; "Default"
            // takes it to 38 and two zeros to 40.
            PutString(out, name, true);
        }
    }
    static const inline std::vector<std::pair<int, const char*>> kBuiltinLayers = {
        {0, "Default"}, {1, "TransparentFX"}, {2, "Ignore Raycast"}, {4, "Water"}};

    TagManager* m_Manager = nullptr;
};
} // namespace

TEST_F(TagManagerTransferTest, TypeTreeIsTheTagListAndThe32LayerNames)
{
    const TypeTree tree = TreeOf(*m_Manager);
    EXPECT_EQ(tree.m_Type, "TagManager");
    EXPECT_EQ(tree.m_Name, "Base");
    // One tag list plus 32 layer fields.
    ASSERT_EQ(tree.m_Children.size(), 33u);
    auto field = tree.m_Children.begin();
    const TypeTree& tags = *field++;
    EXPECT_EQ(tags.m_Name, "tags");
    EXPECT_EQ(tags.m_Type, "vector");
    // kChildAligns is masked out, so that the comparison covers just the remaining flags of the
    // field.
    EXPECT_EQ(tags.m_MetaFlags & ~UInt32(kChildAligns), 0x800u);
    const TypeTree* element = FindTypeTreeNodeByPath(tree, "tags.Array.data");
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->m_Type, "string");
    for (int layer = 0; layer < kLayerCount; ++layer, ++field)
    {
        // Layers 0 to 7 have their own name prefix and one more flag, even those that have no
        // name, such as 3.
        const bool builtin = layer < 8;
        EXPECT_EQ(std::string(field->m_Name.c_str()),
                  (builtin ? "Builtin Layer " : "User Layer ") + std::to_string(layer));
        EXPECT_EQ(field->m_Type, "string");
        EXPECT_EQ(field->m_MetaFlags & ~UInt32(kChildAligns), (builtin ? 0x10u : 0u) | kAlignAfter);
    }

    // The manager holds no references.
    EngineSet<SInt32> dependencies;
    CollectDependencies(*m_Manager, dependencies);
    // The set holds the manager's own ID, so a single entry means that nothing else was reached.
    EXPECT_EQ(dependencies, EngineSet<SInt32>{m_Manager->GetInstanceID()});
}

TEST_F(TagManagerTransferTest, WritesTheUserTagsClosedByOneEmptyNameAndEveryLayerName)
{
    SetTables({"Enemy", "Pickup"}, {{2, "Ignored"}, {8, "Enemies"}, {31, "Last"}});
    Bytes expected;
    // Two user tags and the closing empty name; built-in tags are not stored.
    PutSInt32(expected, 3);
    for (const char* tag : {"Enemy", "Pickup", ""})
        PutString(expected, tag, false); // no padding inside the list, nor after it
    auto layers = kBuiltinLayers;
    layers.insert(layers.end(), {{8, "Enemies"}, {31, "Last"}});
    PutLayers(expected, layers);
    EXPECT_EQ(Written(*m_Manager), expected);

    // Only built-ins: one empty tag.
    TagManager::AddBuiltinTagsAndLayers();
    expected.clear();
    PutSInt32(expected, 1);
    PutString(expected, "", false);
    PutLayers(expected, kBuiltinLayers);
    EXPECT_EQ(Written(*m_Manager), expected);
}

TEST_F(TagManagerTransferTest, EveryReaderReplacesTheTablesWithTheStoredTagsAndLayers)
{
    // The closing empty name is already given here, and the writer does not add a second one.
    SetTables({"Enemy", "Pickup", ""}, {{8, "Enemies"}, {31, "Last"}});
    const Bytes bytes = Written(*m_Manager);
    const TypeTree tree = TreeOf(*m_Manager);

    const struct
    {
        const char* reader;
        std::function<bool()> read;
    } readers[] = {
        {"plain",
         [&]
         {
             Read(*m_Manager, bytes);
             return true;
         }},
        {"byte-swapped", [&] { return ReadSwapped(*m_Manager, tree, bytes); }},
        {"by name", [&] { return SafeRead(*m_Manager, tree, bytes); }},
    };
    for (const auto& reader : readers)
    {
        SCOPED_TRACE(reader.reader);
        // Fills the tables with other values, so that a reader that merely adds to them is caught:
        // "Stale" must vanish, and layer 9 must be cleared by its empty stored name.
        SetTables({"Stale"}, {{8, "Stale"}, {9, "Stale too"}});
        LogCapture log;
        ASSERT_TRUE(reader.read());
        EXPECT_EQ(log.Entries(), 0u);
        EXPECT_EQ(FindTagByName("Enemy"), 20000);
        EXPECT_EQ(FindTagByName("Pickup"), 20001);
        EXPECT_EQ(GetTagName(20002), "");
        EXPECT_EQ(FindTagByName("Stale"), -1);
        EXPECT_EQ(FindTagByName("MainCamera"), 5);
        EXPECT_EQ(GetLayerName(8), "Enemies");
        EXPECT_EQ(GetLayerName(9), "");
        EXPECT_EQ(GetLayerName(31), "Last");
        EXPECT_EQ(GetLayerName(2), "Ignore Raycast");
        EXPECT_EQ(FindLayerByName("Last"), 31);
        EXPECT_EQ(FindLayerByName(""), 9); // the first unnamed user layer
        // Writing again compares all 32 layers and the whole tag list, including what the lookups
        // above leave out.
        EXPECT_EQ(Written(*m_Manager), bytes);
    }
}

namespace
{
// A stored TagManager of an older layout: one user layer, no tag list.
struct OlderTagManagerLayout
{
    static const char* GetTypeString() { return "TagManager"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        // The name has to match the manager's own field name, since the by-name reader pairs
        // fields through it.
        transfer.Transfer(m_Layer8, "User Layer 8");
        transfer.Align();
    }
    EngineString m_Layer8 = "Stored";
};
} // namespace

TEST_F(TagManagerTransferTest, ReadingByNameKeepsTheCurrentTagsAndLayersTheFileLacks)
{
    // Layer 8 is in the older layout and gets replaced. The tag and layer 10 are not, so they
    // survive only if the transfer starts from the current tables.
    SetTables({"Kept"}, {{8, "Replaced"}, {10, "Kept layer"}});
    OlderTagManagerLayout older;
    const serializetest::StoredLayout stored = serializetest::StoreLayout(older);
    EXPECT_TRUE(SafeRead(*m_Manager, stored.tree, stored.bytes));
    EXPECT_EQ(FindTagByName("Kept"), 20000);
    EXPECT_EQ(GetTagName(20001), "");
    EXPECT_EQ(GetLayerName(8), "Stored");
    EXPECT_EQ(GetLayerName(10), "Kept layer");
    EXPECT_EQ(FindLayerByName("Replaced"), -1);
}

TEST_F(TagManagerTransferTest, StoredTagListsBeyondTheUserTagNumbersAreBoundedAndHostileCountsRefused)
{
    // One name more than 20000..30000 can number, and a few beyond.
    const int stored = kMaxUserTagCount + 5;
    Bytes bytes;
    PutSInt32(bytes, stored);
    for (int i = 0; i < stored; ++i)
        PutString(bytes, "T" + std::to_string(i), false);
    PutLayers(bytes, {{8, "Read"}});
    {
        LogCapture log;
        Read(*m_Manager, bytes);
        EXPECT_NE(log.Text().find("Too many tags: 10006 are stored, only the first 10001 are kept"), std::string::npos);
        EXPECT_EQ(log.Entries(), 1u);
    }
    // Tag Ti gets number 20000 + i, so T10000 takes the last one, 30000, and T10001 is the first
    // to be dropped.
    EXPECT_EQ(FindTagByName("T0"), 20000);
    EXPECT_EQ(FindTagByName("T10000"), 30000);
    EXPECT_EQ(FindTagByName("T10001"), -1);
    EXPECT_EQ(GetTagName(30001), "");
    // The layers follow the tag list, so this name comes out right only if the dropped tags were
    // still consumed from the stream.
    EXPECT_EQ(GetLayerName(8), "Read");
    // The 10001 kept tags plus the closing empty name.
    EXPECT_EQ(TagManager::CollectUserTagsForWriting().size(), std::size_t(kMaxUserTagCount) + 1);

    // Counts that the bytes cannot hold are refused by both readers before anything is sized from them.
    const TypeTree tree = TreeOf(*m_Manager);
    // The largest count, a negative one and a merely oversized one. The buffer is 4 + 32 * 4 = 132
    // bytes, while 1 << 20 strings need 4 MB for their lengths alone.
    for (SInt32 count : {0x7FFFFFFF, -1, 1 << 20})
    {
        SCOPED_TRACE(count);
        Bytes hostile;
        PutSInt32(hostile, count);
        PutLayers(hostile, {});
        {
            LogCapture log;
            Read(*m_Manager, hostile);
            EXPECT_GT(log.Entries(), 0u);
        }
        // The failed read still clears the earlier user tags, but the built-ins stay.
        EXPECT_EQ(FindTagByName("T0"), -1);
        EXPECT_EQ(FindTagByName("Player"), 6);
        LogCapture log;
        // The by-name reader may report failure through its result or through the log; just a
        // silent success fails the test. SafeRead stands first so that the entries are counted
        // after it ran.
        EXPECT_FALSE(SafeRead(*m_Manager, tree, hostile) && log.Entries() == 0u);
        EXPECT_EQ(FindTagByName("Player"), 6);
    }
}
