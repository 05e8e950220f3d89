/*
 * Checks how the build's settings turn a list of scene paths into level files, level names and
 * indexes, and how the settings survive being written to bytes and read back. Settings come from a
 * fixture helper that fills in the scene list but leaves AwakeObject to the test, since one object
 * has to be read from a buffer before it is awoken. The stored-form test fixes exact sizes,
 * offsets and field names, so a change of layout shows up here.
 */
#include "Runtime/Misc/BuildSettings.h"

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/BaseClasses/ObjectRegistry.h"
#include "Runtime/Serialize/TransferFunctions/TypeTreeBuilder.h"
#include "Runtime/Serialize/TransferUtility.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Runtime/Utilities/StringUtility.h"
#include "Testing/TestClassRegistry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
class BuildSettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Base classes are listed before the class derived from them.
        StartTestClassRegistry(
            {&RegisterClass_GameManager, &RegisterClass_GlobalGameManager, &RegisterClass_BuildSettings});
    }
    void TearDown() override
    {
        // The tests never destroy what they make; the fixture keeps the pointers and does it here,
        // even after a failed check.
        for (BuildSettings* settings : m_Made)
            DestroyObjectInstance(settings);
    }
    BuildSettings* NewSettings(std::vector<const char*> levels)
    {
        BuildSettings* settings = static_cast<BuildSettings*>(
            Object::CreateObjectOfClass(BuildSettings::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        // Paths go straight into the member, so nothing derived from them can be relied on until
        // the caller runs AwakeObject.
        for (const char* level : levels)
            settings->m_Levels.emplace_back(level);
        m_Made.push_back(settings);
        return settings;
    }
    std::vector<BuildSettings*> m_Made;
};

TEST_F(BuildSettingsTest, LevelsResolveByIndexAndByNameIgnoringCase)
{
    BuildSettings* settings = NewSettings({"Assets/Scenes/Menu.scene", "Assets/Scenes/Game.scene", "Credits"});
    settings->AwakeObject(kAwakeLoadFinished);
    EXPECT_EQ(settings->GetLevelCount(), 3);
    // The first scene lives in "mainData" and the numbering of the rest starts one lower: index 1
    // is "level0", index 2 is "level1".
    EXPECT_EQ(settings->LevelFile(0), "mainData");
    EXPECT_EQ(settings->LevelFile(1), "level0");
    EXPECT_EQ(settings->LevelFile(2), "level1");
    // An index of 3 is one past the end; it and -1 give an empty string instead of failing.
    EXPECT_EQ(settings->LevelFile(3), "");
    EXPECT_EQ(settings->LevelFile(-1), "");
    // A level's name is its path without folders and extension, so "Assets/Scenes/Game.scene"
    // gives "Game", while "Credits" has neither and stays whole.
    EXPECT_EQ(settings->LevelName(1), "Game");
    EXPECT_EQ(settings->LevelName(2), "Credits");
    EXPECT_EQ(settings->LevelName(5), "");
    EXPECT_EQ(settings->LevelIndexFromName("GAME"), 1);
    EXPECT_EQ(settings->LevelIndexFromName("menu"), 0);
    // Part of a path is no match; the lookup compares whole level names.
    EXPECT_EQ(settings->LevelIndexFromName("Scenes/Game"), -1);
    EXPECT_EQ(settings->LevelIndexFromName("Missing"), -1);
    // The test sets no version, so this pins the one a new object starts with.
    EXPECT_EQ(settings->GetNumericVersion(), VersionStringToNumber("1.6.0"));

    // A build without listed scenes plays one unnamed level from "mainData".
    BuildSettings* empty = NewSettings({});
    empty->AwakeObject(kAwakeLoadFinished);
    EXPECT_EQ(empty->GetLevelCount(), 1);
    EXPECT_EQ(empty->LevelFile(0), "mainData");
    EXPECT_EQ(empty->LevelName(0), "");
    EXPECT_EQ(empty->LevelIndexFromName(""), 0);
}

TEST_F(BuildSettingsTest, StoredFormRoundTripsWithItsNamesAndAlignment)
{
    BuildSettings* settings = NewSettings({"A.scene", "Bb.scene"});
    settings->m_EnableDynamicBatching = false;
    settings->m_Version = "3.5.0f5";
    settings->m_RuntimeClassHashes = {{{1}, 0x11111111u}, {{4}, 0x44444444u}, {{114}, 0xABCDEF01u}};
    dynamic_array<UInt8> bytes;
    WriteObjectToBuffer(*settings, bytes);
    // levels 4 + (4 + 7) + (4 + 8); two bools, 3 pad; version 4 + 7, 1 pad; hashes 4 + 3 × 8.
    EXPECT_EQ(bytes.size(), std::size_t(27 + 5 + 12 + 28));
    // Byte 27 follows the last level name directly, so strings inside the vector get no padding.
    // The bools fill 27 and 28, three pad bytes lead to 32, the version ends at 43 and is padded
    // to 44, and 28 bytes of hashes make 72.
    EXPECT_EQ(bytes[27], 0); // enableDynamicBatching
    EXPECT_EQ(bytes[28], 1); // isDebugBuild

    BuildSettings* copy = NewSettings({});
    // Reading comes before AwakeObject, so the awoken object works from the stored values.
    ReadObjectFromBuffer(*copy, bytes);
    copy->AwakeObject(kAwakeLoadFinished);
    EXPECT_EQ(copy->m_Levels, settings->m_Levels);
    EXPECT_FALSE(copy->GetEnableDynamicBatching());
    EXPECT_TRUE(copy->IsDebugBuild());
    EXPECT_EQ(copy->GetVersion(), "3.5.0f5");
    EXPECT_EQ(copy->GetNumericVersion(), VersionStringToNumber("3.5.0f5"));
    EXPECT_EQ(copy->LevelFile(1), "level0");

    // The class-hash table: the stored hash, 0 for a class that is not listed.
    EXPECT_EQ(copy->ClassHash(4), 0x44444444u);
    EXPECT_EQ(copy->ClassHash(114), 0xABCDEF01u);
    EXPECT_EQ(copy->ClassHash(1), 0x11111111u);
    EXPECT_EQ(copy->ClassHash(5), 0u);
    EXPECT_EQ(copy->ClassHash(-1), 0u);

    TypeTree tree;
    // The children follow the order in which fields are stored, so this list guards both names and
    // order.
    GenerateTypeTree(*settings, tree, 0);
    std::vector<std::string> fields;
    for (const TypeTree& child : tree.m_Children)
        fields.push_back(std::string(child.m_Type.c_str()) + " " + child.m_Name.c_str());
    EXPECT_EQ(fields, (std::vector<std::string>{"vector levels", "bool enableDynamicBatching", "bool isDebugBuild",
                                                "string m_Version", "map runtimeClassHashes"}));
    EXPECT_EQ(tree.m_Version, 2);
}
} // namespace
