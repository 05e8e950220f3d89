#include "Runtime/Misc/LevelLoading.h"

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/BaseClasses/ObjectRegistry.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/NamedObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/AsyncOperation.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/PlayerLevels.h"
#include "Runtime/Misc/PreloadData.h"
#include "Runtime/Misc/PreloadManager.h"
#include "Runtime/Misc/SceneLoadHooks.h"
#include "Runtime/Persistence/GlobalManagers.h"
#include "Runtime/Persistence/PersistentManager.h"
#include "Runtime/Utilities/File.h"
#include "Testing/LogCapture.h"
#include "Testing/Player/FrameHarness.h"
#include "Testing/Player/SceneTestClasses.h"
#include "Testing/StandInClasses.h"
#include "Testing/TemporaryFolder.h"
#include "Testing/TestClassRegistry.h"
#include "Tools/DataForge/DataForge.h"
#include "Tools/DataForge/ForgeFixtures.h"
#include "Tools/DataForge/ForgeMainData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

// The level manager of slot 19, under the name the manager table expects; its value tells the scenes apart, and
// the asset it names is kept by the unloading of unused assets after a switch.
class RenderSettings
    : public StoredStandIn<LevelGameManager, kClassIDRenderSettings, "RenderSettings", kConcreteClass, RenderSettings>
{
public:
    using StoredStandIn::StoredStandIn;
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        Super::Transfer(transfer);
        TRANSFER(m_Value);
        TRANSFER(m_Asset);
    }
    void Reset() override { m_Value = -1; }
    SInt32 m_Value = 0;
    PPtr<Object> m_Asset;

protected:
    ~RenderSettings() override = default;
};

namespace
{
void RegisterSceneClasses()
{
    RegisterSceneTestClasses();
    RenderSettings::Register();
}

// Everything one file is written from; the objects die after the write.
class FileContents
{
public:
    ~FileContents()
    {
        for (auto it = m_Objects.rbegin(); it != m_Objects.rend(); ++it)
            DestroyObjectInstance(*it);
    }
    template <typename T> T* Add(T* object)
    {
        m_Objects.push_back(object);
        return object;
    }
    // An active game object with a Transform, under the given parent.
    GameObject* AddGameObject(const char* name, GameObject* parent = nullptr)
    {
        GameObject* go = Add(NewResetObject<GameObject>());
        go->SetName(name);
        Transform* transform = Add(NewResetObject<Transform>());
        go->AttachComponent(*transform);
        if (parent != nullptr)
            transform->SetParent(parent->FindComponent<Transform>());
        go->MakeActive();
        return go;
    }
    RenderSettings* AddRenderSettings(SInt32 value)
    {
        RenderSettings* settings = Add(NewResetObject<RenderSettings>());
        settings->m_Value = value;
        return settings;
    }
    ForgeItem* AddItem(SInt32 value)
    {
        ForgeItem* item = Add(NewResetObject<ForgeItem>());
        item->m_Value = value;
        return item;
    }
    const std::vector<Object*>& Objects() const { return m_Objects; }

private:
    std::vector<Object*> m_Objects;
};

// A pointer to an object of another file, written through a placeholder ID the forge maps.
struct ExternalLink
{
    PPtr<Object>* pointer;
    const char* file;
    SInt32 localID;
};

bool WriteScene(const EngineString& path, const FileContents& contents, SInt32 firstLocalID = 1,
                const std::vector<ExternalLink>& links = {})
{
    DataForge forge;
    SInt32 placeholder = -1000000;
    for (const ExternalLink& link : links)
    {
        ExternalFileReference reference;
        reference.m_PathName = link.file;
        forge.AddExternal(reference);
        placeholder -= 2;
        link.pointer->SetInstanceID(placeholder);
        forge.MapExternalObject(placeholder, SInt32(&link - links.data()) + 1, link.localID);
    }
    SInt32 localID = firstLocalID;
    for (Object* object : contents.Objects())
        forge.AddObject(localID++, *object);
    return forge.WriteToFile(path, DataForgeOptions());
}

std::vector<std::string> LiveGameObjectNames()
{
    dynamic_array<Object*> objects;
    Object::FindObjectsOfClass(GameObject::kClassID, &objects, false);
    std::vector<std::string> names;
    for (Object* object : objects)
        names.push_back(object->GetName());
    std::sort(names.begin(), names.end());
    return names;
}

GameObject* FindGameObject(const char* name)
{
    dynamic_array<Object*> objects;
    Object::FindObjectsOfClass(GameObject::kClassID, &objects, false);
    for (Object* object : objects)
    {
        if (std::string(object->GetName()) == name)
            return static_cast<GameObject*>(object);
    }
    return nullptr;
}

std::vector<SInt32> LiveItemValues()
{
    dynamic_array<Object*> objects;
    Object::FindObjectsOfClass(ForgeItem::kClassID, &objects, false);
    std::vector<SInt32> values;
    for (Object* object : objects)
        values.push_back(static_cast<ForgeItem*>(object)->m_Value);
    std::sort(values.begin(), values.end());
    return values;
}

RenderSettings* SlotRenderSettings()
{
    return static_cast<RenderSettings*>(GetManagerSlot(kRenderSettingsSlot));
}

// A data folder with three scenes: the first in "mainData" with its shared assets (a preload list naming one of
// them), a second that replaces it and a third that is added. The engine is started on it as the player does.
class SceneLoadThreadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        StartTestClassRegistry({&RegisterSceneClasses});
        ResolveManagerClassIDs();
        SetBaseFolder(m_Folder.Path("").c_str());
        WriteDataFolder();
        ResetObjectRegistryForTests();

        m_Manager = std::make_unique<PlayerPersistentManager>(2);
        ASSERT_EQ(PlayerLoadGlobalManagers("mainData"), "");
        SetLevelLoadHooks(&SceneLoadingLevelHooks());
    }
    void TearDown() override
    {
        DestroyPreloadManager();
        SetLevelLoadHooks(nullptr);
        dynamic_array<SInt32> leftovers;
        Object::FindInstanceIDsOfClass(Object::kClassID, &leftovers, true);
        for (SInt32 id : leftovers)
            DestroyObjectInstance(Object::FindByInstanceID(id));
        for (int slot = 0; slot < kManagerCount; ++slot)
            SetManagerSlot(slot, nullptr);
        m_Manager.reset();
        SetBaseFolder("");
    }

    void WriteDataFolder()
    {
        {
            FileContents managers;
            TimeManager* time = managers.Add(NewResetObject<TimeManager>());
            BuildSettings* build = managers.Add(NewResetObject<BuildSettings>());
            build->m_Levels = {EngineString("Scenes/First.scene"), EngineString("Scenes/Second.scene"),
                               EngineString("Scenes/Extra.scene")};
            FileContents scene;
            scene.AddRenderSettings(1);
            GameObject* root = scene.AddGameObject("Root");
            scene.AddGameObject("Child", root);
            scene.AddGameObject("Keeper");
            MainDataForge mainData;
            mainData.SetGlobalManager(kTimeManagerSlot, *time);
            mainData.SetGlobalManager(kBuildSettingsSlot, *build);
            for (Object* object : scene.Objects())
                mainData.AddSceneObject(*object);
            ASSERT_TRUE(mainData.WriteToFile(m_Folder.Path("mainData"), DataForgeOptions()));
        }
        {
            // Local 1: the preload list, naming the item at local 3; local 2 is read with the whole file.
            FileContents assets;
            PreloadData* preload = assets.Add(NewResetObject<PreloadData>());
            assets.AddItem(100);
            ForgeItem* preloaded = assets.AddItem(101);
            DataForge forge;
            forge.AddObject(1, *preload);
            forge.AddObject(2, *assets.Objects()[1]);
            forge.AddObject(3, *preloaded);
            preload->m_Assets.push_back(PPtr<Object>(preloaded->GetInstanceID()));
            ASSERT_TRUE(forge.WriteToFile(m_Folder.Path("sharedassets0.assets"), DataForgeOptions()));
        }
        {
            FileContents scene;
            RenderSettings* settings = scene.AddRenderSettings(2);
            scene.AddGameObject("Second");
            // A global manager stored with a scene is never part of it.
            scene.Add(NewResetObject<TimeManager>());
            ASSERT_TRUE(
                WriteScene(m_Folder.Path("level0"), scene, 1, {{&settings->m_Asset, "sharedassets1.assets", 2}}));
            FileContents assets;
            assets.AddItem(200);
            ASSERT_TRUE(WriteScene(m_Folder.Path("sharedassets1.assets"), assets, 2));
        }
        {
            FileContents scene;
            scene.AddRenderSettings(3);
            scene.AddGameObject("Extra");
            ASSERT_TRUE(WriteScene(m_Folder.Path("level1"), scene));
        }
    }

    // Runs frames (each with one UpdateOrBlock) until the operation is done; returns the frames it took.
    int RunFramesUntilDone(AsyncOperation& operation)
    {
        FrameHarness harness;
        int frames = 0;
        while (!operation.IsDone() && frames < 100000)
        {
            harness.StepFrame(*TimeManager::Instance());
            PreloadManager::Instance().UpdateOrBlock();
            ++frames;
            // The loading thread works in real time; the frames themselves are instant.
            Thread::SleepSeconds(0.001);
        }
        return frames;
    }

    TemporaryFolder m_Folder;
    std::unique_ptr<PlayerPersistentManager> m_Manager;
};

TEST_F(SceneLoadThreadTest, FirstSceneThenAReplacingSceneLoadedInTheBackgroundThenAnAddedOne)
{
    // --- The first scene, loaded at start-up as a blocking operation ---
    LoadFirstLevel();
    EXPECT_EQ(LiveGameObjectNames(), (std::vector<std::string>{"Child", "Keeper", "Root"}));
    GameObject* root = FindGameObject("Root");
    GameObject* child = FindGameObject("Child");
    ASSERT_NE(root, nullptr);
    ASSERT_NE(child, nullptr);
    EXPECT_TRUE(root->IsActive());
    EXPECT_FALSE(root->IsPersistent());
    EXPECT_EQ(child->FindComponent<Transform>()->GetParent(), root->FindComponent<Transform>());
    EXPECT_EQ(LiveItemValues(), (std::vector<SInt32>{100, 101}));
    ASSERT_NE(SlotRenderSettings(), nullptr);
    EXPECT_EQ(SlotRenderSettings()->m_Value, 1);
    EXPECT_FALSE(m_Manager->IsFileOpen("mainData"));
    EXPECT_EQ(LoadedLevelIndex(), 0);
    EXPECT_FALSE(LevelLoadInProgress());
    const SInt32 firstSettingsID = SlotRenderSettings()->GetInstanceID();

    // --- A second scene loads while frames run, then replaces the first ---
    DontDestroyOnLoad(FindGameObject("Keeper"));
    AsyncOperation* second = QueueLevelLoad("level0", "sharedassets1.assets", 1, kLoadLevelSingle, false);
    EXPECT_TRUE(LevelLoadInProgress());
    const int frames = RunFramesUntilDone(*second);
    EXPECT_GT(frames, 1);
    EXPECT_FLOAT_EQ(second->GetProgress(), 1.0f);
    EXPECT_EQ(LiveGameObjectNames(), (std::vector<std::string>{"Keeper", "Second"}));
    EXPECT_TRUE(FindGameObject("Keeper")->IsActive());
    EXPECT_TRUE(FindGameObject("Second")->IsActive());
    EXPECT_EQ(Object::FindByInstanceID(firstSettingsID), nullptr);
    ASSERT_NE(SlotRenderSettings(), nullptr);
    EXPECT_EQ(SlotRenderSettings()->m_Value, 2);
    EXPECT_EQ(Object::FindInstanceIDsOfClass(TimeManager::kClassID, nullptr, false), 1);
    EXPECT_EQ(LoadedLevelIndex(), 1);
    EXPECT_FALSE(m_Manager->IsFileOpen("level0"));
    // The switch unloads what nothing refers to any more: the first scene's assets go, the one the new level
    // manager names stays.
    EXPECT_EQ(LiveItemValues(), (std::vector<SInt32>{200}));
    EXPECT_EQ(SlotRenderSettings()->m_Asset->GetInstanceID(),
              m_Manager->GetInstanceIDFromPathAndLocalID("sharedassets1.assets", 2));
    second->DropReference();

    // --- A third scene is added: its objects join, its level manager stays out ---
    AsyncOperation* extra = QueueLevelLoad("level1", "sharedassets2.assets", 2, kLoadLevelAdditive, false);
    RunFramesUntilDone(*extra);
    EXPECT_EQ(LiveGameObjectNames(), (std::vector<std::string>{"Extra", "Keeper", "Second"}));
    EXPECT_EQ(Object::FindInstanceIDsOfClass(RenderSettings::kClassID, nullptr, false), 1);
    EXPECT_EQ(SlotRenderSettings()->m_Value, 2);
    EXPECT_EQ(LoadedLevelIndex(), 1);
    extra->DropReference();
}

TEST_F(SceneLoadThreadTest, AnOperationWithNothingToLoadCompletesAtFullProgress)
{
    AsyncOperation* operation = QueueLevelLoad("", "", -1, 3, false);
    RunFramesUntilDone(*operation);
    EXPECT_TRUE(operation->IsDone());
    EXPECT_FLOAT_EQ(operation->GetProgress(), 1.0f);
    operation->DropReference();
}

// A scene file that cannot be opened loads nothing, yet the switch completes and the old scene goes.
TEST_F(SceneLoadThreadTest, AMissingSceneFileStillCompletesTheSwitch)
{
    LoadFirstLevel();
    AsyncOperation* missing = QueueLevelLoad("level9", "sharedassets9.assets", 1, kLoadLevelSingle, false);
    RunFramesUntilDone(*missing);
    EXPECT_FLOAT_EQ(missing->GetProgress(), 1.0f);
    EXPECT_TRUE(LiveGameObjectNames().empty());
    // The level slot gets a manager with default values.
    ASSERT_NE(SlotRenderSettings(), nullptr);
    EXPECT_EQ(SlotRenderSettings()->m_Value, -1);
    missing->DropReference();
}

TEST_F(SceneLoadThreadTest, UnloadingUnusedAssetsRunsAsTheOperationsMainThreadStep)
{
    LoadFirstLevel();
    EXPECT_EQ(LiveItemValues(), (std::vector<SInt32>{100, 101}));
    AsyncOperation* unload = QueueUnloadUnusedAssets();
    RunFramesUntilDone(*unload);
    EXPECT_FLOAT_EQ(unload->GetProgress(), 1.0f);
    // Nothing of the scene refers to the shared assets; the scene itself stays.
    EXPECT_TRUE(LiveItemValues().empty());
    EXPECT_EQ(LiveGameObjectNames(), (std::vector<std::string>{"Child", "Keeper", "Root"}));
    unload->DropReference();
}

// The texts of the old scene are gone by then, so their cached layouts go once the unused assets have.
TEST_F(SceneLoadThreadTest, AReplacingSceneFlushesTheTextLayoutsAfterTheUnusedAssets)
{
    static std::vector<std::vector<SInt32>> s_ItemsAtEachFlush;
    s_ItemsAtEachFlush.clear();
    static const SceneLoadHooks kHooks = {.FlushTextMeshGenerator = []
                                          { s_ItemsAtEachFlush.push_back(LiveItemValues()); }};
    SetSceneLoadHooks(&kHooks);
    LoadFirstLevel();
    AsyncOperation* second = QueueLevelLoad("level0", "sharedassets1.assets", 1, kLoadLevelSingle, false);
    RunFramesUntilDone(*second);
    second->DropReference();
    SetSceneLoadHooks(nullptr);
    EXPECT_EQ(s_ItemsAtEachFlush, (std::vector<std::vector<SInt32>>{{200}}));
}

class LevelFinishingTest : public SceneLoadThreadTest
{
};

TEST_F(LevelFinishingTest, DuplicateManagersAreReportedAndTheLowestIDKept)
{
    RenderSettings* first = NewResetObject<RenderSettings>();
    RenderSettings* second = NewResetObject<RenderSettings>();
    GameObject* notAManager = NewResetObject<GameObject>();
    LogCapture log;
    dynamic_array<SInt32> ids;
    ids.push_back(first->GetInstanceID());
    ids.push_back(notAManager->GetInstanceID());
    ValidateLoadedManagers(ids);
    EXPECT_NE(log.Text().find("manager == NULL"), std::string::npos);
    EXPECT_NE(log.Text().find("Multiple managers are loaded of type: RenderSettings"), std::string::npos);
    // Run-time IDs count down: the first made has the higher ID.
    EXPECT_EQ(SlotRenderSettings(), second);
}

TEST_F(LevelFinishingTest, UnloadingAFileDestroysItsLiveObjectsAndForgetsTheirIDs)
{
    const SInt32 item = m_Manager->GetInstanceIDFromPathAndLocalID("sharedassets0.assets", 2);
    ASSERT_NE(PPtr<ForgeItem>(item).Get(), nullptr);
    UnloadSerializedFile("sharedassets0.assets");
    EXPECT_EQ(Object::FindByInstanceID(item), nullptr);
    SerializedObjectKey key;
    EXPECT_FALSE(m_Manager->GetRemapper().InstanceIDToKey(item, key));
    // Asked again, the object is read anew under a new ID.
    const SInt32 again = m_Manager->GetInstanceIDFromPathAndLocalID("sharedassets0.assets", 2);
    EXPECT_NE(again, item);
    EXPECT_EQ(PPtr<ForgeItem>(again)->m_Value, 100);
}
} // namespace
