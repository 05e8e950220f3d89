/*
 * Checks how a level name or index resolves to its files, and which steps a level switch takes, in
 * which order. The engine's loading steps are replaced by hooks that append to file-wide lists or
 * answer from two sets of names, so a test compares the exact sequence without real level files.
 * SetUp clears that shared state before it installs the hooks, and TearDown removes them again.
 * The unload hook really destroys objects, so the switch test can see what survives, and what
 * state the survivors were in at that moment.
 */
#include "Runtime/Misc/PlayerLevels.h"

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/BaseClasses/ObjectRegistry.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Testing/LogCapture.h"
#include "Testing/ObjectsOfClassCleanup.h"
#include "Testing/Player/FrameHarness.h"
#include "Testing/ScopedManager.h"
#include "Testing/TestClassRegistry.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace
{
// Used as a bit mask on the hide flags: an object that has this bit set outlives the Unload hook
// below.
constexpr SInt32 kDontSave = 4;

// What the hooks were asked, in order, and what the fake data folder and stream list hold.
std::vector<std::string> s_Calls;
// Names that DataFileExists reports as present. SetUp refills it, so a level whose file is not
// listed here is refused even when the build settings name it.
std::set<std::string> s_DataFiles;
// Full stream names, prefix included: the level "Game" is found here as "BuildPlayer-Game".
std::set<std::string> s_Streams;
// Observed inside the unload: whether each kept game object was inactive and flagged don't-save then.
std::vector<std::string> s_DuringUnload;
// Instance IDs rather than pointers, so objects destroyed since they were made can still be looked
// up and skipped.
std::vector<SInt32> s_Watched;

void ValidateManagers()
{
    s_Calls.push_back("validate");
}
// All four arguments go into one entry, such as "load mainData sharedassets0.assets 0 2", so a
// single string comparison covers them together.
void LoadAndWait(const char* level, const char* shared, int index, int mode)
{
    s_Calls.push_back(std::string("load ") + level + " " + shared + " " + std::to_string(index) + " " +
                      std::to_string(mode));
}
bool StreamLoaded(const char* name)
{
    return s_Streams.count(name) != 0;
}
bool DataFileExists(const char* name)
{
    return s_DataFiles.count(name) != 0;
}
void PauseVideo()
{
    s_Calls.push_back("pause video");
}
// Stands for the level unload: destroys every game object that is not flagged don't-save.
void Unload()
{
    s_Calls.push_back("unload");
    // The snapshot has to come before the destruction below, or the objects about to go could not
    // be described. It follows the order of creation, which is the order the test expects.
    for (SInt32 id : s_Watched)
    {
        // An object destroyed earlier is not found and adds no entry, so the number of entries is
        // the number of watched objects alive when the unload starts.
        if (Object* object = Object::FindByInstanceID(id))
        {
            GameObject* go = static_cast<GameObject*>(object);
            s_DuringUnload.push_back(std::string(go->GetName()) + (go->IsActive() ? " active" : " inactive") +
                                     ((go->GetHideFlags() & kDontSave) ? " dontsave" : ""));
        }
    }
    dynamic_array<Object*> all;
    Object::FindObjectsOfClass(GameObject::kClassID, &all, false);
    // The objects were gathered into an array first, so destroying them does not disturb the
    // search that found them.
    for (Object* object : all)
    {
        if ((object->GetHideFlags() & kDontSave) == 0)
            DestroyObjectInstance(object);
    }
}
void LoadContents(int index, const char* file, PendingAwakeList*)
{
    s_Calls.push_back("contents " + std::to_string(index) + " " + file);
}
void SendToAll(const char* message, int argument)
{
    s_Calls.push_back(std::string(message) + " " + std::to_string(argument));
}
void Reseed()
{
    s_Calls.push_back("reseed");
}
// The order of the entries must match the members of LevelLoadHooks. Two hooks stay null, as these
// tests run without them. The table has static lifetime, so the pointer handed over in SetUp stays
// valid throughout a test.
const LevelLoadHooks kHooks = {&ValidateManagers, &LoadAndWait, nullptr,       &StreamLoaded, &DataFileExists, nullptr,
                               &PauseVideo,       &Unload,      &LoadContents, &SendToAll,    &Reseed};

class PlayerLevelsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        StartTestClassRegistry({&RegisterClass_EditorExtension, &RegisterClass_GameObject, &RegisterClass_Component,
                                &RegisterClass_GameManager, &RegisterClass_GlobalGameManager,
                                &RegisterClass_BuildSettings, &RegisterClass_TimeManager});
        s_Calls.clear();
        // Files for the first two levels of the build list set up below; the third has none.
        s_DataFiles = {"mainData", "level0"};
        s_Streams.clear();
        s_DuringUnload.clear();
        s_Watched.clear();
        SetLevelLoadHooks(&kHooks);

        m_Settings.Make(kBuildSettingsSlot);
        // The position in this list is the level's index: Menu is 0, Game is 1 and Unshipped is 2.
        m_Settings->m_Levels = {EngineString("Scenes/Menu.scene"), EngineString("Scenes/Game.scene"),
                                EngineString("Scenes/Unshipped.scene")};
        m_Settings->AwakeObject(kAwakeLoadFinished);
        m_Time.Make(kTimeManagerSlot);
    }
    void TearDown() override
    {
        // The hooks are shared by the whole process, so they are taken away before a later fixture
        // could run into them.
        SetLevelLoadHooks(nullptr);
        DestroyObjectsOfClassForTests(Object::kClassID);
    }
    // Makes a named game object and enters its ID in s_Watched, so that Unload reports on it.
    // Without MakeActive the object stays inactive, which the switch test relies on for its
    // inactive cases.
    GameObject* NewGameObject(const char* name, bool active)
    {
        GameObject* go = static_cast<GameObject*>(
            Object::CreateObjectOfClass(GameObject::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        go->SetName(name);
        if (active)
            go->MakeActive();
        s_Watched.push_back(go->GetInstanceID());
        return go;
    }

    FrameHarness m_Harness;
    ScopedManager<BuildSettings> m_Settings;
    ScopedManager<TimeManager> m_Time;
};

TEST_F(PlayerLevelsTest, LevelsResolveToTheirFilesAndStreamsWinOverBuildLevels)
{
    EngineString level, shared;
    // A value no lookup here returns, so the check below shows that the index was really written.
    int index = 99;
    // With -1 as index the name decides. "GAME" matches "Scenes/Game.scene" without folder,
    // extension or regard to case. Index 1 gives "level0" because index 0 uses "mainData", while
    // the shared assets file keeps the index itself.
    EXPECT_TRUE(GetLevelPathAndAssetPath("GAME", -1, level, shared, index));
    EXPECT_EQ(level, "level0");
    EXPECT_EQ(shared, "sharedassets1.assets");
    EXPECT_EQ(index, 1);
    // An empty name leaves the choice to the index.
    EXPECT_TRUE(GetLevelPathAndAssetPath("", 0, level, shared, index));
    EXPECT_EQ(level, "mainData");
    EXPECT_EQ(shared, "sharedassets0.assets");

    // A downloaded stream provides "Game" too: it is the one loaded.
    s_Streams = {"BuildPlayer-Game"};
    EXPECT_TRUE(StreamedLevelAvailable("Game"));
    EXPECT_TRUE(GetLevelPathAndAssetPath("Game", -1, level, shared, index));
    EXPECT_EQ(level, "BuildPlayer-Game");
    EXPECT_EQ(shared, "BuildPlayer-Game.sharedAssets");
    // A streamed level has no place in the build list, so no index is reported, although "Game" is
    // also level 1 there.
    EXPECT_EQ(index, -1);
}

TEST_F(PlayerLevelsTest, LevelsNotInTheBuildOrMissingFromTheDataFolderAreRefused)
{
    struct Case
    {
        const char* name;
        int index;
        const char* logged;
    };
    // The number in the message shows how far the lookup came: -1 for a name that is not listed, 2
    // for a listed name whose file is absent, and the given index when there was no name.
    const Case cases[] = {
        {"Nowhere", -1, "Level 'Nowhere' (-1) couldn't be loaded"},
        {"Unshipped", -1, "Level 'Unshipped' (2) couldn't be loaded"}, // listed, but its file is missing
        {"", 7, "Level '' (7) couldn't be loaded"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        LogCapture log;
        // Filled beforehand so that the checks prove a refusal resets the outputs instead of
        // leaving old values behind.
        EngineString level = "stale", shared = "stale";
        int index = 5;
        EXPECT_FALSE(GetLevelPathAndAssetPath(c.name, c.index, level, shared, index));
        EXPECT_EQ(level, "");
        EXPECT_EQ(shared, "");
        EXPECT_EQ(index, -1);
        std::string text = log.Text();
        EXPECT_NE(text.find(c.logged), std::string::npos) << text;
        EXPECT_NE(text.find("because it has not been added to the build settings.\nTo add a level to the build "
                            "settings use the menu File->Build Settings..."),
                  std::string::npos);
    }
}

TEST_F(PlayerLevelsTest, FirstLevelLoadsMainDataAndResetsTime)
{
    // Unshipped counts too: the number is that of listed levels, not of files present.
    EXPECT_EQ(LevelCountInBuild(), 3);
    // Moves the frame count away from 0, so that the reset checked below can be seen.
    m_Harness.StepFrames(*m_Time, 3);
    DontDestroyOnLoad(NewGameObject("old", true));
    LoadFirstLevel();
    EXPECT_EQ(s_Calls, (std::vector<std::string>{"validate", "load mainData sharedassets0.assets 0 2"}));
    EXPECT_EQ(LoadedLevelIndex(), 0);
    EXPECT_EQ(LoadedLevelName(), "Menu");
    // The object was marked as kept before the first load, and that load empties the set.
    EXPECT_FALSE(IsKeptAcrossLevels(s_Watched[0]));
    EXPECT_EQ(m_Time->GetFrameCount(), 0);
    EXPECT_FALSE(LevelLoadInProgress());
}

TEST_F(PlayerLevelsTest, LevelSwitchKeepsFlaggedObjectsAndRestoresTheirState)
{
    // Must come before the objects are marked, because the first load forgets kept objects.
    LoadFirstLevel();
    GameObject* keptActive = NewGameObject("keptActive", true);
    GameObject* keptInactive = NewGameObject("keptInactive", false);
    GameObject* alreadyDontSave = NewGameObject("alreadyDontSave", true);
    // Flagged by its owner beforehand, so the switch must not strip the flag when it undoes its
    // own.
    alreadyDontSave->SetHideFlags(kDontSave);
    GameObject* scene = NewGameObject("scene", true);
    GameObject* madeAtRunTime = NewGameObject("madeAtRunTime", false);
    const SInt32 sceneID = scene->GetInstanceID();
    DontDestroyOnLoad(keptActive);
    DontDestroyOnLoad(keptInactive);
    DontDestroyOnLoad(alreadyDontSave);
    DontDestroyOnLoad(nullptr);
    RegisterRuntimeCreatedObject(madeAtRunTime);
    RegisterRuntimeCreatedObject(nullptr);
    m_Harness.StepFrames(*m_Time, 3);
    // Drops the entries of the first load, leaving just those of the switch.
    s_Calls.clear();

    LoadLevelFromPreload(1, "level0", nullptr);

    EXPECT_EQ(s_Calls,
              (std::vector<std::string>{"pause video", "unload", "contents 1 level0", "OnLevelWasLoaded 1", "reseed"}));
    // During the unload every kept object is flagged and kept game objects are inactive.
    EXPECT_EQ(s_DuringUnload,
              (std::vector<std::string>{"keptActive inactive dontsave", "keptInactive inactive dontsave",
                                        "alreadyDontSave inactive dontsave", "scene active",
                                        "madeAtRunTime inactive dontsave"}));
    // Looked up by ID, as the pointer to the destroyed object may no longer be used.
    EXPECT_EQ(Object::FindByInstanceID(sceneID), nullptr);
    EXPECT_TRUE(keptActive->IsActive());
    EXPECT_FALSE(keptInactive->IsActive());
    EXPECT_TRUE(alreadyDontSave->IsActive());
    EXPECT_EQ(keptActive->GetHideFlags(), 0);
    EXPECT_EQ(madeAtRunTime->GetHideFlags(), 0);
    EXPECT_EQ(alreadyDontSave->GetHideFlags(), kDontSave);
    EXPECT_EQ(LoadedLevelIndex(), 1);
    EXPECT_EQ(LoadedLevelName(), "Game");
    EXPECT_EQ(m_Time->GetTimeSinceLevelLoad(), 0.0);

    // A destroyed kept object stays in the set and is simply not found at the next switch.
    DestroyObjectInstance(keptInactive);
    s_DuringUnload.clear();
    PlayerLoadLevel(0, "mainData", nullptr);
    // Of the five watched objects "scene" went in the first switch and keptInactive was destroyed
    // just above, which leaves three.
    EXPECT_EQ(s_DuringUnload.size(), 3u);
    EXPECT_TRUE(keptActive->IsActive());
    EXPECT_EQ(CompareStringWithCString("mainDATA", "MainData"), 0);
    // Letters compare without case: by byte value "a" (97) would come after "B" (66).
    EXPECT_LT(CompareStringWithCString("a", "B"), 0);
}
} // namespace
