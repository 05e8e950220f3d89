/*
 * Checks the tag and layer tables directly, without a TagManager object or stored bytes: lookups
 * both ways, user tag numbers from 20000, and what is logged when a name or number is already
 * taken. The tables are static, so SetUp refills them before a test. Read then passes tags and
 * layers in as a transfer would, and the lookups and CollectUserTagsForWriting show the result.
 * Where a test counts the entries of its LogCapture, an extra message fails it as well as a
 * lacking one.
 */
#include "Runtime/GameCode/Tags.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Testing/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
class TagsTest : public testing::Test
{
protected:
    // Refilling also drops the user tags and layers that an earlier test left behind.
    void SetUp() override { TagManager::AddBuiltinTagsAndLayers(); }

    // Reads a stored TagManager's fields into the tables.
    static void Read(const EngineVector<EngineString>& tags,
                     const std::vector<std::pair<int, const char*>>& layers = {})
    {
        EngineString layerNames[kLayerCount];
        for (const auto& [layer, name] : layers)
            layerNames[layer] = name;
        TagManager::ApplyReadTagsAndLayers(tags, layerNames);
    }
    static constexpr const char* kSource = "Runtime/GameCode/Tags";
};
} // namespace

TEST_F(TagsTest, BuiltInTagsAndLayersAfterStartUp)
{
    // Number 4 has no built-in tag, which is checked further down.
    const std::pair<const char*, int> tags[] = {{"Untagged", 0},      {"Respawn", 1},    {"Finish", 2},
                                                {"EditorOnly", 3},    {"MainCamera", 5}, {"Player", 6},
                                                {"GameController", 7}};
    for (const auto& [name, number] : tags)
    {
        EXPECT_EQ(FindTagByName(name), number) << name;
        EXPECT_EQ(GetTagName(number), name);
    }
    const std::pair<const char*, int> layers[] = {
        {"Default", 0}, {"TransparentFX", 1}, {"Ignore Raycast", 2}, {"Water", 4}};
    for (const auto& [name, number] : layers)
    {
        EXPECT_EQ(FindLayerByName(name), number) << name;
        EXPECT_EQ(GetLayerName(number), name);
    }
    // Numbers and names without an entry.
    EXPECT_EQ(GetTagName(4), "");
    EXPECT_EQ(GetTagName(-1), "");
    EXPECT_EQ(GetTagName(20000), "");
    EXPECT_EQ(FindTagByName("player"), -1); // exact names only
    EXPECT_EQ(GetLayerName(3), "");
    EXPECT_EQ(GetLayerName(31), "");
    // Layers such as 3 and 31 are unnamed here, yet the empty name is not found: it gets a number
    // when a read fills the user layers.
    EXPECT_EQ(FindLayerByName(""), -1);
    EXPECT_EQ(FindLayerByName("water"), -1);
}

TEST_F(TagsTest, LayerOutOfRangeLogsOncePerCallAndGivesTheEmptyName)
{
    // 32 is the first index past the table, and 0xFFFFFFFF is what -1 becomes as an unsigned
    // index.
    for (unsigned int layer : {32u, 1000u, 0xFFFFFFFFu})
    {
        LogCapture log;
        EXPECT_EQ(GetLayerName(layer), "");
        EXPECT_TRUE(log.Holds("Layer index out of bounds", kSource));
        EXPECT_EQ(log.Entries(), 1u);
    }
}

TEST_F(TagsTest, UserTagsAreNumberedFrom20000AndWrittenBackUnchanged)
{
    LogCapture log;
    Read({"A", "B", ""});
    EXPECT_EQ(log.Entries(), 0u);
    EXPECT_EQ(FindTagByName("A"), 20000);
    EXPECT_EQ(FindTagByName("B"), 20001);
    EXPECT_EQ(GetTagName(20002), "");
    EXPECT_EQ(TagManager::CollectUserTagsForWriting(), (EngineVector<EngineString>{"A", "B", ""}));

    // Without a trailing empty name the writer adds one.
    Read({"A"});
    EXPECT_EQ(TagManager::CollectUserTagsForWriting(), (EngineVector<EngineString>{"A", ""}));
    // A read replaces the earlier user tags.
    EXPECT_EQ(FindTagByName("B"), -1);

    TagManager::AddBuiltinTagsAndLayers();
    EXPECT_EQ(TagManager::CollectUserTagsForWriting(), (EngineVector<EngineString>{""}));
}

TEST_F(TagsTest, UserTagWithABuiltInNameIsLoggedAndTheBuiltInWins)
{
    // The callback captures nothing, so the vector it fills has to be static, and is cleared in
    // case the test runs twice in one process.
    static std::vector<int> types;
    types.clear();
    SetScriptLogCallback([](const EngineString&, const EngineString&, int type) { types.push_back(type); }, true);
    LogCapture log;
    Read({"Player", ""});
    // Unhooked before the checks, so that no later message reaches the vector.
    SetScriptLogCallback(nullptr, false);
    EXPECT_EQ(types, std::vector<int>{LogType_Log}); // a plain entry, not an error
    EXPECT_TRUE(log.Holds("Default GameObject Tag: Player already registered", kSource));
    EXPECT_EQ(log.Entries(), 1u);
    EXPECT_EQ(FindTagByName("Player"), 6);
    // Names and numbers are looked up separately: 20000 gives "Player", but "Player" still gives
    // 6.
    EXPECT_EQ(GetTagName(20000), "Player");
}

TEST_F(TagsTest, DuplicateTagNumbersKeepTheFirstName)
{
    LogCapture log;
    // Number 5 keeps its first name, while the new name is entered all the same and leads to 5.
    TagManager::AddBuiltinTag("Other", 5);
    TagManager::AddBuiltinTag("", 6);
    EXPECT_EQ(GetTagName(5), "MainCamera");
    EXPECT_EQ(FindTagByName("Other"), 5);
    EXPECT_TRUE(log.Holds("Default GameObject Tag for name: Other already registered", kSource));
    // The number message is logged for empty names too, the name message is not.
    EXPECT_TRUE(log.Holds("Default GameObject Tag for name:  already registered", kSource));
    EXPECT_EQ(log.Entries(), 2u);
}

TEST_F(TagsTest, ReadLayersIgnoreBuiltInSlotsAndTheFirstEmptyLayerOwnsTheEmptyName)
{
    LogCapture log;
    Read({""}, {{2, "Renamed"}, {9, "Enemies"}});
    EXPECT_EQ(log.Entries(), 0u);
    EXPECT_EQ(GetLayerName(2), "Ignore Raycast");
    EXPECT_EQ(FindLayerByName("Renamed"), -1);
    EXPECT_EQ(GetLayerName(9), "Enemies");
    EXPECT_EQ(FindLayerByName("Enemies"), 9);
    // Layer 8 is the first user layer this read leaves empty. The unnamed built-in slot 3 does not
    // count, though it comes earlier.
    EXPECT_EQ(FindLayerByName(""), 8);
}

TEST_F(TagsTest, UserLayerWithABuiltInNameKeepsTheBuiltInNumber)
{
    {
        // The block ends this capture before the second one below begins, which keeps their
        // entries apart.
        LogCapture log;
        Read({""}, {{10, "Water"}});
        EXPECT_TRUE(log.Holds("Default GameObject BitMask: Water already registered", kSource));
        EXPECT_EQ(log.Entries(), 1u);
    }
    EXPECT_EQ(FindLayerByName("Water"), 4);
    EXPECT_EQ(GetLayerName(10), "Water");

    LogCapture log;
    // The read above already gave number 10 a name, so this call is logged and leaves the slot
    // alone.
    TagManager::AddBuiltinLayer(10, "Again");
    EXPECT_EQ(GetLayerName(10), "Water");
    EXPECT_TRUE(log.Holds("Default GameObject BitMask for name: Again already registered", kSource));
}
