// The player's additive scene loads on two scenes written by DataForge: the added scene's lightmaps join the
// current list and its renderers' indices follow them.

#include "PlatformDependent/WinPlayer/PlayerInitEngine.h"
#include "PlatformDependent/WinPlayer/RegisterEngineClasses.h"
#include "PlatformDependent/WinPlayer/Tests/PlayerEngineTestSupport.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/BaseClasses/NewObject.h"
#include "Runtime/BaseClasses/ObjectRegistry.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Filters/Renderer/MeshRenderer.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/Graphics/LightmapSettings.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/AsyncOperation.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/PlayerLevels.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/PreloadManager.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Persistence/ResourceManager.h"
#include "Testing/LogCapture.h"
#include "Testing/Scripting/ScriptTestRuntime.h"
#include "Testing/TemporaryFolder.h"
#include "Testing/TestClassRegistry.h"
#include "Tools/DataForge/DataForge.h"
#include "Tools/DataForge/ForgeMainData.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace
{
// What one scene file is written from: objects made for the write and destroyed after it.
class SceneContents
{
public:
    // Destroys in reverse order of adding, so a game object outlives the transform and renderer
    // that AddRenderer added after it.
    ~SceneContents()
    {
        for (auto it = m_Objects.rbegin(); it != m_Objects.rend(); ++it)
            DestroyObjectInstance(*it);
    }
    // Takes over the object and returns it with its own type, so a call can sit inside a larger
    // expression. Add an object once: each entry is destroyed at the end.
    template <typename T> T* Add(T* object)
    {
        m_Objects.push_back(object);
        return object;
    }
    // A lightmap manager whose sets each hold one new texture named after the scene and the set.
    LightmapSettings* AddLightmaps(const char* scene, int count, int mode)
    {
        // For "first" with a count of 3 the textures are "first-0" to "first-2". A count of 0
        // still makes a manager, with an empty list.
        LightmapSettings* settings = Add(NewResetObject<LightmapSettings>());
        LightmapSettings::Lightmaps lightmaps;
        for (int i = 0; i < count; ++i)
        {
            Texture2D* texture = Add(NewResetObject<Texture2D>());
            texture->SetName((std::string(scene) + "-" + std::to_string(i)).c_str());
            LightmapData data;
            data.m_Lightmap = texture;
            lightmaps.push_back(data);
        }
        settings->SetLightmaps(lightmaps);
        settings->SetLightmapsMode(mode);
        return settings;
    }
    // An active game object of that name with a mesh renderer at the lightmap index.
    void AddRenderer(const char* name, int lightmapIndex)
    {
        GameObject* go = Add(NewResetObject<GameObject>());
        go->SetName(name);
        go->AttachComponent(*Add(NewResetObject<Transform>()));
        MeshRenderer* renderer = Add(NewResetObject<MeshRenderer>());
        // The index is kept as a byte: -1 is read back as 255 by GetLightmapIndexRaw, as the test
        // expects for "AddedUnlit".
        renderer->SetLightmapIndex(lightmapIndex);
        go->AttachComponent(*renderer);
        // Activated last, when both components are attached.
        go->MakeActive();
    }
    const std::vector<Object*>& Objects() const { return m_Objects; }

private:
    std::vector<Object*> m_Objects;
};

// Covers the renderers of all loaded scenes, keyed by the name of their game object. Two of the
// same name would share one entry, so the scenes use distinct names. The raw index is taken so
// that the special values 254 and 255 can be compared.
std::map<std::string, int> LiveRendererLightmapIndices()
{
    dynamic_array<Object*> renderers;
    Object::FindObjectsOfClass(MeshRenderer::kClassID, &renderers, false);
    std::map<std::string, int> indices;
    for (Object* object : renderers)
    {
        MeshRenderer* renderer = static_cast<MeshRenderer*>(object);
        indices[renderer->GetName()] = renderer->GetLightmapIndexRaw();
    }
    return indices;
}

// The names of the current manager's lightmaps, in index order ("" for an empty set).
std::vector<std::string> CurrentLightmapNames()
{
    std::vector<std::string> names;
    for (const LightmapData& data : LightmapSettings::Instance()->GetLightmaps())
        names.push_back(data.m_Lightmap.IsNull() ? "" : data.m_Lightmap->GetName());
    return names;
}

// Each test writes its game into a temporary folder, starts the player on it and loads further
// scenes. Writing and playing share the process-wide registries, which is why they are emptied
// between the two and again at the end.
class AdditiveLightmapsTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(StartTestRuntime()); }
    void TearDown() override
    {
        // The engine stops while the registries are still filled; they are emptied after it.
        StopPlayerEngine();
        ResetClassRegistry();
        ResetObjectRegistryForTests();
    }

    // "mainData" with the first scene (three lightmaps, one renderer on the second), then "level1" that adds three
    // directional lightmaps and renderers at the indices worth shifting, and "level2" whose manager has none.
    void WriteGame()
    {
        // Objects are made and written before the engine starts, so the class registry has to be
        // filled by hand here.
        StartTestClassRegistry({&RegisterEngineClasses});
        ResolveManagerClassIDs();
        {
            SceneContents globals;
            BuildSettings* build = globals.Add(NewObject<BuildSettings>());
            // The position in this list is the level index: 0 is the scene in "mainData", 1 is
            // "level1" and 2 is "level2", matching the numbers passed to LoadAdditively.
            build->m_Levels = {EngineString("Assets/First.scene"), EngineString("Assets/Added.scene"),
                               EngineString("Assets/Plain.scene")};
            QualitySettings* quality = globals.Add(NewObject<QualitySettings>());
            quality->Reset();
            SceneContents first;
            first.AddLightmaps("first", 3, kLightmapsModeDual);
            first.AddRenderer("FirstLit", 1);
            // Declared after both sets of contents, so it is destroyed before the objects it was
            // given.
            MainDataForge forge;
            ASSERT_TRUE(forge.SetGlobalManager(kPlayerSettingsSlot, *globals.Add(NewObject<PlayerSettings>())));
            ASSERT_TRUE(forge.SetGlobalManager(kQualitySettingsSlot, *quality));
            ASSERT_TRUE(forge.SetGlobalManager(kTimeManagerSlot, *globals.Add(NewObject<TimeManager>())));
            ASSERT_TRUE(forge.SetGlobalManager(kBuildSettingsSlot, *build));
            ASSERT_TRUE(forge.SetGlobalManager(kResourceManagerSlot, *globals.Add(NewObject<ResourceManager>())));
            ASSERT_TRUE(forge.SetGlobalManager(kRenderManagerSlot, *globals.Add(NewObject<RenderManager>())));
            for (Object* object : first.Objects())
                forge.AddSceneObject(*object);
            ASSERT_TRUE(forge.WriteToFile(m_Folder.Path("mainData"), DataForgeOptions()));
        }
        {
            SceneContents added;
            // The mode differs from the first scene's dual mode, so the test can tell whose mode
            // is in force after the load.
            added.AddLightmaps("added", 3, kLightmapsModeDirectional);
            // With three lightmaps already loaded, 0 and 2 test the two ends of the added list and
            // 253 is the first index whose shift leaves the byte range (253 + 3 = 256). 254 and -1
            // are special values that must not be shifted.
            added.AddRenderer("AddedFirstSet", 0);
            added.AddRenderer("AddedLastSet", 2);
            added.AddRenderer("AddedOverflow", 253);
            added.AddRenderer("AddedNoTexture", 254);
            added.AddRenderer("AddedUnlit", -1);
            WriteScene("level1", added);
        }
        {
            SceneContents plain;
            plain.AddLightmaps("plain", 0, kLightmapsModeSingle);
            plain.AddRenderer("PlainLit", 0);
            WriteScene("level2", plain);
        }
        // The scene objects have been destroyed at the ends of their blocks; with the registries
        // emptied too, the player starts as in a fresh process and its objects must come from the
        // files.
        ResetClassRegistry();
        ResetObjectRegistryForTests();
    }
    void WriteScene(const char* file, const SceneContents& contents)
    {
        DataForge forge;
        // IDs count from 1 in the order of adding. In "level1" the lightmap manager is 1, its
        // textures are 2 to 4, and the first game object, its transform and its renderer are 5 to
        // 7.
        SInt32 localID = 1;
        for (Object* object : contents.Objects())
            forge.AddObject(localID++, *object);
        ASSERT_TRUE(forge.WriteToFile(m_Folder.Path(file), DataForgeOptions()));
    }

    static void LoadAdditively(const char* file, int levelIndex)
    {
        AsyncOperation* operation = QueueLevelLoad(file, "", levelIndex, kLoadLevelAdditive, true);
        // The load is queued, so it has to be run to its end here before the caller may look at
        // the scene.
        PreloadManager::Instance().WaitUntilIdle();
        ASSERT_TRUE(operation->IsDone());
        // The operation is read first and let go last: this reference belongs to the caller of
        // QueueLevelLoad.
        operation->DropReference();
    }

    TemporaryFolder m_Folder;
};

TEST_F(AdditiveLightmapsTest, AnAddedSceneAppendsItsLightmapsAndShiftsItsRenderersPastTheCurrentOnes)
{
    WriteGame();
    // The start has a fixed order: the part without graphics, the graphics part, then the first
    // level, which provides the current lightmap manager.
    ASSERT_TRUE(PlayerInitEngineNoGraphics(m_Folder.Path(""), m_Folder.Path("")));
    ASSERT_TRUE(PlayerInitEngineGraphics(false));
    LoadFirstLevel();
    ASSERT_NE(LightmapSettings::Instance(), nullptr);
    EXPECT_EQ(CurrentLightmapNames(), (std::vector<std::string>{"first-0", "first-1", "first-2"}));
    // Remembered to show later that the same manager is still current, not an equal one put in its
    // place.
    const SInt32 currentID = LightmapSettings::Instance()->GetInstanceID();

    // Capturing starts before the load, because the overflow message is logged during it.
    LogCapture log;
    LoadAdditively("level1", 1);
    // The shift is 3, the number of lightmaps before the load: 0 becomes 3 and 2 becomes 5. 253
    // would become 256, so it is logged and set to 255. 254 and 255 stay, and so does the first
    // scene's own renderer.
    EXPECT_EQ(LiveRendererLightmapIndices(), (std::map<std::string, int>{{"FirstLit", 1},
                                                                         {"AddedFirstSet", 3},
                                                                         {"AddedLastSet", 5},
                                                                         {"AddedOverflow", 255},
                                                                         {"AddedNoTexture", 254},
                                                                         {"AddedUnlit", 255}}));
    EXPECT_NE(log.Text().find("Lightmap index must be less than 256"), std::string::npos) << log.Text();
    // The current manager stays, with its own mode, and the added one is gone.
    LightmapSettings* current = LightmapSettings::Instance();
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current->GetInstanceID(), currentID);
    EXPECT_EQ(current->GetLightmapsMode(), kLightmapsModeDual);
    // Exactly one manager is left alive, so the added one was destroyed and not just passed over.
    EXPECT_EQ(Object::FindInstanceIDsOfClass(LightmapSettings::kClassID, nullptr, false), 1);
    EXPECT_EQ(CurrentLightmapNames(),
              (std::vector<std::string>{"first-0", "first-1", "first-2", "added-0", "added-1", "added-2"}));
    // The renderers' shifted indices find the added textures in the table.
    ASSERT_EQ(current->GetLightmapTextureCount(), 6);
    // Entry 5 is "added-2", the set that "AddedLastSet" points to after its shift from 2.
    EXPECT_EQ(current->GetLightmapTexture(5).lightmap, current->GetLightmaps()[5].m_Lightmap->GetTextureID());

    // A scene whose manager has no lightmaps shifts nothing, and its manager goes all the same.
    LoadAdditively("level2", 2);
    // Six lightmaps are loaded by now, so a shift would have given 6.
    EXPECT_EQ(LiveRendererLightmapIndices().at("PlainLit"), 0);
    EXPECT_EQ(Object::FindInstanceIDsOfClass(LightmapSettings::kClassID, nullptr, false), 1);
    EXPECT_EQ(CurrentLightmapNames().size(), 6u);
}
} // namespace
