// The demo game as the build wrote it, started the way the player starts a game: the managed runtime bound from the
// demo's own "Mono" folder, the two start-up halves, the scene's objects, then frames.

#include "PlatformDependent/WinPlayer/NativePlugins.h"
#include "PlatformDependent/WinPlayer/PlayerInitEngine.h"
#include "PlatformDependent/WinPlayer/PlayerLoop.h"
#include "PlatformDependent/WinPlayer/Tests/PlayerEngineTestSupport.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/ObjectRegistry.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Export/InternalCallTables.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Tags.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/GfxDevice/GfxDeviceHooks.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoFunctionTable.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoRuntime.h"
#include "Runtime/Mono/MonoRuntimeBinding.h"
#include "Runtime/Persistence/EngineInitialization.h"
#include "Runtime/Persistence/PersistentManager.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Utilities/File.h"
#include "Testing/LogCapture.h"
#include "Testing/Player/FrameHarness.h"
#include "Tools/DataForge/DemoGame/ForgeDemoGame.h"
#include "Tools/DataForge/ForgeMainData.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace
{
const EngineString kDataFolder(TAVIX_DEMO_GAME_DATA);

class DemoGameTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // The loaded shaders release their passes' states on the device as the engine stops.
        StopPlayerEngine();
        SetGfxDevice(nullptr);
        if (gMono.module != nullptr)
        {
            ShutdownMonoRuntime();
            UnloadMonoRuntime();
        }
    }

    // The scene's game objects by name: the objects of "mainData" after the global managers.
    static std::map<std::string, GameObject*> LoadScene()
    {
        PersistentManager& files = *PersistentManager::Instance();
        std::map<std::string, GameObject*> scene;
        for (SInt32 localID = MainDataForge::kFirstSceneLocalID; files.GetClassIDOfLocalID("mainData", localID) != -1;
             ++localID)
        {
            Object* object = DereferencePPtr(files.GetInstanceIDFromPathAndLocalID("mainData", localID));
            if (auto* gameObject = dynamic_cast<GameObject*>(object))
                scene[gameObject->GetName()] = gameObject;
        }
        return scene;
    }

    // 1.5f formatted by the runtime's core library, which reaches its native helper for the culture data.
    static std::string FormatSingleInRuntime()
    {
        MonoClass* single = gMono.mono_get_single_class();
        float value = 1.5f;
        MonoObject* boxed = gMono.mono_value_box(gMono.mono_domain_get(), single, &value);
        MonoMethod* toString = gMono.mono_class_get_method_from_name(single, "ToString", 0);
        MonoObject* exception = nullptr;
        MonoObject* text = gMono.mono_runtime_invoke(toString, gMono.mono_object_unbox(boxed), nullptr, &exception);
        if (exception != nullptr || text == nullptr)
            return "exception";
        char* utf8 = gMono.mono_string_to_utf8(reinterpret_cast<MonoString*>(text));
        std::string result(utf8);
        gMono.g_free(utf8);
        return result;
    }

    FrameHarness m_Harness{0.02};
    NullGfxDevice m_Device;
};

TEST_F(DemoGameTest, ThePlayerStartsTheDemoAndRunsItsFrames)
{
    EngineVector<EngineString> assemblyFolders;
    assemblyFolders.push_back(kDataFolder + "/Managed");
    assemblyFolders.push_back(kDataFolder + "/Mono");
    InstallScriptBindings();
    ASSERT_TRUE(LoadMonoRuntime(assemblyFolders, kDataFolder + "/Mono/etc", kDataFolder + "/Mono/libmono-tavix.so"));
    EXPECT_EQ(FormatSingleInRuntime(), "1.5");

    ASSERT_TRUE(PlayerInitEngineNoGraphics(kDataFolder, kDataFolder));
    ASSERT_TRUE(PlayerInitEngineGraphics(false));

    // The managers: the engine's assembly loaded, one level, the fixed step.
    ASSERT_FALSE(MonoManager::Instance().GetAssemblyImages().empty());
    EXPECT_NE(MonoManager::Instance().GetAssemblyImages()[0], nullptr);
    BuildSettings* build = BuildSettings::Instance();
    ASSERT_NE(build, nullptr);
    EXPECT_EQ(build->GetLevelCount(), 1);
    EXPECT_EQ(build->LevelName(0), "Demo");
    EXPECT_EQ(build->LevelFile(0), "mainData");
    TimeManager* time = TimeManager::Instance();
    ASSERT_NE(time, nullptr);
    EXPECT_FLOAT_EQ(time->GetFixedDeltaTime(), 0.02f);

    // The player has its device before it loads a scene: shaders build their passes' states as they load.
    SetGfxDevice(&m_Device);
    LogCapture loadLog;
    // Sun > Planet > Moon beside a Ground root and the main camera, each with its transform.
    std::map<std::string, GameObject*> scene = LoadScene();
    ASSERT_EQ(scene.size(), 5u);
    // The demo's material came with the scene, on the demo's shader as parsed from its stored text, with its
    // saved colour; loading them logged nothing.
    dynamic_array<Object*> materials(kMemTempAlloc);
    Object::FindObjectsOfClass(kClassIDMaterial, &materials, false);
    ASSERT_EQ(materials.size(), 1u);
    auto* material = static_cast<Material*>(materials[0]);
    EXPECT_STREQ(material->GetName(), "Planet");
    EXPECT_EQ(material->GetShader()->GetShaderName(), "Demo/Planet");
    EXPECT_TRUE(material->GetShader()->IsSupported());
    EXPECT_EQ(material->GetPassCount(), 1);
    const auto& colors = material->GetSavedProperties().m_Colors;
    ASSERT_EQ(colors.count(FastPropertyName("_Color")), 1u);
    EXPECT_FLOAT_EQ(colors.at(FastPropertyName("_Color")).b, 1.0f);
    EXPECT_FLOAT_EQ(colors.at(FastPropertyName("_Color")).g, 0.5f);
    EXPECT_EQ(loadLog.Text(), "");
    // A material instance made without a source copies the built-in default material of the demo's resources.
    Material* instance = MakeMaterialInstance(nullptr, scene["Ground"], true);
    ASSERT_NE(instance, nullptr);
    EXPECT_STREQ(instance->GetName(), "Default-Diffuse (Instance)");
    EXPECT_EQ(instance->GetShader()->GetShaderName(), "Diffuse");
    EXPECT_TRUE(instance->GetShader()->IsSupported());
    // The Planet's script, bound to the demo's own assembly.
    MonoBehaviour* orbit = scene["Planet"]->FindComponent<MonoBehaviour>();
    ASSERT_NE(orbit, nullptr);
    EXPECT_EQ(orbit->GetScriptFullClassName(), "Demo.Orbit");
    EXPECT_TRUE(orbit->IsInstanceBound());
    Transform* moon = scene["Moon"]->FindComponent<Transform>();
    ASSERT_NE(moon, nullptr);
    ASSERT_NE(moon->GetParent(), nullptr);
    EXPECT_EQ(&moon->GetParent()->GetGameObject(), scene["Planet"]);
    ASSERT_NE(moon->GetParent()->GetParent(), nullptr);
    EXPECT_EQ(&moon->GetParent()->GetParent()->GetGameObject(), scene["Sun"]);
    EXPECT_EQ(scene["Ground"]->FindComponent<Transform>()->GetParent(), nullptr);
    // The Ground's filter shows the cube: 24 vertices with normals, uvs and tangents, 12 triangles in one list, the
    // unit box.
    MeshFilter* filter = scene["Ground"]->FindComponent<MeshFilter>();
    ASSERT_NE(filter, nullptr);
    Mesh* cube = filter->GetSharedMesh();
    ASSERT_NE(cube, nullptr);
    EXPECT_STREQ(cube->GetName(), "Cube");
    EXPECT_EQ(cube->GetVertexCount(), 24);
    EXPECT_EQ(cube->GetAvailableChannels(), (1u << kVertexChannelPosition) | (1u << kVertexChannelNormal) |
                                                (1u << kVertexChannelTexCoord0) | (1u << kVertexChannelTangent));
    ASSERT_EQ(cube->GetSubMeshCount(), 1);
    EXPECT_EQ(cube->GetSubMeshFast(0).isTriStrip, 0u);
    EXPECT_EQ(cube->GetTriangleCount(), 12);
    EXPECT_EQ(cube->GetBounds().m_Center, Vector3f(0, 0, 0));
    EXPECT_EQ(cube->GetBounds().m_Extent, Vector3f(0.5f, 0.5f, 0.5f));
    // Every triangle faces the way its vertices' normal points.
    const UInt16* indices = cube->GetSubMeshIndices(0);
    StrideIterator<Vector3f> positions = cube->GetVertexBegin();
    StrideIterator<Vector3f> normals = cube->GetNormalBegin();
    for (int triangle = 0; triangle < 12; ++triangle)
    {
        const UInt16* corner = indices + triangle * 3;
        const Vector3f p0 = positions[corner[0]];
        const Vector3f facing = Cross(positions[corner[1]] - p0, positions[corner[2]] - p0);
        EXPECT_GT(Dot(facing, normals[corner[0]]), 0.0f) << "triangle " << triangle;
        EXPECT_FLOAT_EQ(Dot(p0, normals[corner[0]]), 0.5f) << "triangle " << triangle;
    }
    EXPECT_TRUE(scene["Moon"]->IsActive());
    // The game's own tag and layer came with the global managers.
    EXPECT_EQ(FindTagByName("Satellite"), 20000);
    EXPECT_EQ(scene["Moon"]->GetTag(), 20000u);
    EXPECT_EQ(scene["Moon"]->GetLayer(), 8u);
    EXPECT_EQ(GetLayerName(8), "Satellites");
    // The camera tagged MainCamera is the main camera, clears to the demo's colour and joined the render manager.
    Camera* mainCamera = MainCameraLookup();
    ASSERT_NE(mainCamera, nullptr);
    EXPECT_EQ(mainCamera->ResolveGameObject(), scene["Main Camera"]);
    EXPECT_EQ(mainCamera->GetClearFlags(), UInt32(kCameraClearSolidColor));
    EXPECT_FLOAT_EQ(mainCamera->GetBackgroundColor().b, kDemoCameraBackground.b);
    ASSERT_NE(RenderManager::Instance(), nullptr);
    ASSERT_EQ(RenderManager::Instance()->GetOnscreenCameras().size(), 1u);
    EXPECT_EQ(RenderManager::Instance()->GetOnscreenCameras().front().Get(), mainCamera);
    // The Sun doubles what it holds and the Planet halves it again: the Moon is 10 + 2 units out.
    const Vector3f moonPosition = moon->GetPosition();
    EXPECT_NEAR(moonPosition.x, 12.0f, 1e-4f);
    EXPECT_NEAR(moonPosition.y, 0.0f, 1e-4f);

    // Batch-mode frames on the null device, timed by the loaded time manager.
    SetGfxDevice(&m_Device);
    RenderFrameNow(false);
    time->ResetTime();
    const UInt32 framesBefore = GetPlayerFrameCount();
    LogCapture log;
    for (int frame = 0; frame < 5; ++frame)
    {
        m_Harness.Advance(0.02);
        EXPECT_TRUE(PlayerLoop(true, true));
    }
    EXPECT_EQ(GetPlayerFrameCount(), framesBefore + 5);
    EXPECT_EQ(time->GetFrameCount(), 5);
    EXPECT_NEAR(time->GetCurTime(), 0.08, 1e-6);

    // The script started and ran its Update once per frame.
    MonoClass* orbitClass = orbit->GetClass();
    ASSERT_NE(orbitClass, nullptr);
    MonoVTable* vtable = gMono.mono_class_vtable(gMono.mono_domain_get(), orbitClass);
    mono_byte started = 0;
    std::int32_t updates = 0;
    gMono.mono_field_static_get_value(vtable, gMono.mono_class_get_field_from_name(orbitClass, "s_Started"), &started);
    gMono.mono_field_static_get_value(vtable, gMono.mono_class_get_field_from_name(orbitClass, "s_Updates"), &updates);
    EXPECT_EQ(started, 1);
    EXPECT_EQ(updates, 5);
    // It logged through the engine, from its Update and from the method it invokes after 0.05 seconds, and turned
    // the Planet, so the Moon left its place on the x axis.
    EXPECT_NE(log.Text().find("Orbit: started"), std::string::npos);
    EXPECT_NE(log.Text().find("Orbit: Moon is tagged Satellite on layer 8"), std::string::npos);
    EXPECT_NE(log.Text().find("Orbit: frame 1"), std::string::npos);
    EXPECT_NE(log.Text().find("Orbit: report 1"), std::string::npos);
    EXPECT_EQ(log.Text().find("Orbit: report 2"), std::string::npos);
    EXPECT_LT(moon->GetPosition().x, 12.0f - 1e-3f);
    EXPECT_NEAR(Magnitude(moon->GetPosition() - scene["Planet"]->FindComponent<Transform>()->GetPosition()), 2.0f,
                1e-3f);
}
} // namespace
