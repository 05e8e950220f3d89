// The demo game as the build wrote it, started the way the player starts a game: the managed runtime bound from the
// demo's own "Mono" folder, the two start-up halves, the scene's objects, then frames.

#include "PlatformDependent/WinPlayer/NativePlugins.h"
#include "PlatformDependent/WinPlayer/PlayerInitEngine.h"
#include "PlatformDependent/WinPlayer/PlayerLoop.h"
#include "PlatformDependent/WinPlayer/Tests/PlayerEngineTestSupport.h"
#include "Runtime/Animation/Animation.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Audio/AudioFilters.h"
#include "Runtime/Audio/AudioListener.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/AudioReverbZone.h"
#include "Runtime/Audio/AudioSource.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/ObjectRegistry.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/Flare.h"
#include "Runtime/Camera/LensFlare.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/Projector.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Camera/TavixScene.h"
#include "Runtime/Dynamics/BoxCollider.h"
#include "Runtime/Dynamics/ClothRendering/ClothRenderer.h"
#include "Runtime/Dynamics/FixedJoint.h"
#include "Runtime/Dynamics/HingeJoint.h"
#include "Runtime/Dynamics/InteractiveCloth.h"
#include "Runtime/Dynamics/MeshCollider.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Dynamics/WheelCollider.h"
#include "Runtime/Export/InternalCallTables.h"
#include "Runtime/Filters/Deformation/SkinnedMeshRenderer.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Filters/Misc/LineRenderer.h"
#include "Runtime/Filters/Misc/TrailRenderer.h"
#include "Runtime/Filters/Renderer/MeshRenderer.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Tags.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/GfxDevice/DeviceCaps.h"
#include "Runtime/GfxDevice/GfxDeviceHooks.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/Graphics/ParticleSystem/ParticleAnimator.h"
#include "Runtime/Graphics/ParticleSystem/ParticleSystem.h"
#include "Runtime/Graphics/ParticleSystem/ParticleSystemRenderer.h"
#include "Runtime/Graphics/ParticleSystem/WorldParticleCollider.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Input/InputEvent.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/CachingManager.h"
#include "Runtime/Mono/EventQueue.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoFunctionTable.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoRuntime.h"
#include "Runtime/Mono/MonoRuntimeBinding.h"
#include "Runtime/Persistence/EngineInitialization.h"
#include "Runtime/Persistence/PersistentManager.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Terrain/TerrainCollider.h"
#include "Runtime/Terrain/TerrainData.h"
#include "Runtime/Terrain/WindZone.h"
#include "Runtime/Utilities/ApplicationFolders.h"
#include "Runtime/Utilities/File.h"
#include "Testing/LogCapture.h"
#include "Testing/Player/FrameHarness.h"
#include "Testing/ScopedEnvironmentVariable.h"
#include "Testing/TemporaryFolder.h"
#include "Tools/DataForge/DemoGame/ForgeDemoFlagAndCart.h"
#include "Tools/DataForge/DemoGame/ForgeDemoGame.h"
#include "Tools/DataForge/DemoGame/ForgeDemoHills.h"
#include "Tools/DataForge/DemoGame/ForgeDemoVegetation.h"
#include "Tools/DataForge/ForgeBuiltinShaders.h"
#include "Tools/DataForge/ForgeMainData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

namespace
{
const EngineString kDataFolder(TAVIX_DEMO_GAME_DATA);

// The Sun's height in its bob at the time: its clip eases from the rest up to the top in half the period and back.
float SunBobHeight(double time)
{
    const float half = 0.5f * kDemoSunBobPeriod;
    float s = float(std::fmod(time, double(kDemoSunBobPeriod))) / half;
    if (s > 1.0f)
        s = 2.0f - s;
    return kDemoSunRest.y + kDemoSunBobHeight * s * s * (3.0f - 2.0f * s);
}

EngineString DemoDataFolder()
{
    return kDataFolder;
}

class DemoGameTest : public ::testing::Test
{
protected:
    // Scripts find the data folder as they do in the player, which learns it from the executable's place.
    void SetUp() override
    {
        static const ApplicationFolderHooks kFolders = {&DemoDataFolder, nullptr, nullptr, nullptr};
        SetApplicationFolderHooks(&kFolders);
    }
    void TearDown() override
    {
        SetApplicationFolderHooks(nullptr);
        CachingManager::Destroy();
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
    // The Ball's cached download writes into a cache of the case's own.
    TemporaryFolder m_Cache;
    ScopedEnvironmentVariable m_CacheRoot{"TAVIX_CACHE_ROOT", m_Cache.Path("Cache").c_str()};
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
    // Sun > Planet > Moon above the Ground, the capsule and the ball on it, the Crate above it, two lights, the
    // main camera and the side one, the Planet's label and fountain, the screen's title and badge, the beacons'
    // loader, the Moon's trail and ray and the Crate's smoke, each with its transform; the fountain's embers, the
    // Ground's surface and the Crate's dust; the in-game window's panel; the tentacle and its four bones; the fence and
    // its five posts; the four links of the hinge chain, the Plank and the Heavy Crate, the Step and the Walker; the
    // Ball's blob shadow; the Hills, their ball and their probe, their tree prefab and the wind zone; the flag and its
    // pole; the cart, its body and its four wheels.
    std::map<std::string, GameObject*> scene = LoadScene();
    ASSERT_EQ(scene.size(), 56u);
    // The scene's materials came with it: the lit ones on the built-in "Diffuse" of the built-in resources, the
    // Moon's on the demo's own shader as parsed from its stored text, each with its saved colour; loading them
    // logged nothing.
    dynamic_array<Object*> loadedMaterials(kMemTempAlloc);
    Object::FindObjectsOfClass(kClassIDMaterial, &loadedMaterials, false);
    std::map<std::string, Material*> materials;
    for (Object* object : loadedMaterials)
        materials[static_cast<Material*>(object)->GetName()] = static_cast<Material*>(object);
    // The badge's GUI texture made the process-wide GUI-texture material when it woke, and the scene's halo manager
    // the halo material; the Hill Ball's and the tree's are the scene's own (the tree's drawing copies share its name).
    ASSERT_EQ(materials.size(), 23u);
    ASSERT_EQ(materials.count("Hidden/Internal-GUITexture"), 1u);
    ASSERT_EQ(materials.count("Hidden/Internal-Halo"), 1u);
    // The fountain's sparks draw with the built-in particle material and its soft dot, loaded when first asked for.
    Material* sparks = scene["Fountain"]->FindComponent<ParticleSystemRenderer>()->GetMaterial(0).Get();
    ASSERT_NE(sparks, nullptr);
    EXPECT_EQ(sparks->GetName(), std::string("Default-Particle"));
    EXPECT_EQ(sparks->GetShader()->GetShaderName(), "Particles/Alpha Blended");
    EXPECT_TRUE(sparks->GetShader()->IsSupported());
    EXPECT_NE(sparks->GetTexture(FastPropertyName("_MainTex")), nullptr);
    for (const char* name : {"Sun", "Planet", "Ground", "Capsule", "Ball", "Crate", "Tentacle", "Post"})
    {
        ASSERT_EQ(materials.count(name), 1u) << name;
        EXPECT_EQ(materials[name]->GetShader()->GetShaderName(), "Diffuse") << name;
        EXPECT_TRUE(materials[name]->GetShader()->IsSupported()) << name;
    }
    // One shader object serves them all.
    EXPECT_EQ(materials["Sun"]->GetShader(), materials["Ground"]->GetShader());
    // The Sun's lens flare draws every element from the built-in soft glow.
    LensFlare* sunFlare = scene["Sun"]->FindComponent<LensFlare>();
    ASSERT_NE(sunFlare, nullptr);
    Flare* sunFlareAsset = sunFlare->GetFlare();
    ASSERT_NE(sunFlareAsset, nullptr);
    auto* glow = dynamic_cast<Texture2D*>(sunFlareAsset->GetTexture().Get());
    ASSERT_NE(glow, nullptr);
    EXPECT_STREQ(glow->GetName(), "Default-Flare");
    EXPECT_EQ(glow->GetDataWidth(), kDefaultFlareTextureSize);
    const int middle = kDefaultFlareTextureSize / 2;
    EXPECT_NEAR(glow->GetPixel(0, middle, middle).a, DefaultFlareTexel(middle, middle).a / 255.0f, 1e-3f);
    EXPECT_EQ(glow->GetPixel(0, 0, 0).a, 0.0f);
    // The Ball's blob shadow: a projector under it, looking down, with the demo's multiplying shader.
    Projector* blob = scene["Ball Shadow"]->FindComponent<Projector>();
    ASSERT_NE(blob, nullptr);
    EXPECT_EQ(blob->GetGameObject().FindComponent<Transform>()->GetParent(), scene["Ball"]->FindComponent<Transform>());
    EXPECT_EQ(blob->GetMaterial().Get(), materials["Blob Shadow"]);
    EXPECT_EQ(materials["Blob Shadow"]->GetShader()->GetShaderName(), "Demo/Blob Shadow");
    EXPECT_TRUE(materials["Blob Shadow"]->GetShader()->IsSupported());
    EXPECT_NE(materials["Blob Shadow"]->GetTexture(FastPropertyName("_ShadowTex")), nullptr);
    EXPECT_NE(materials["Blob Shadow"]->GetTexture(FastPropertyName("_FalloffTex")), nullptr);
    ASSERT_EQ(materials.count("Moon"), 1u);
    Material* moonMaterial = materials["Moon"];
    EXPECT_EQ(moonMaterial->GetShader()->GetShaderName(), "Demo/Glow");
    EXPECT_TRUE(moonMaterial->GetShader()->IsSupported());
    EXPECT_EQ(moonMaterial->GetPassCount(), 1);
    const auto& colors = materials["Planet"]->GetSavedProperties().m_Colors;
    ASSERT_EQ(colors.count(FastPropertyName("_Color")), 1u);
    EXPECT_FLOAT_EQ(colors.at(FastPropertyName("_Color")).b, 1.0f);
    EXPECT_FLOAT_EQ(colors.at(FastPropertyName("_Color")).g, 0.5f);
    EXPECT_EQ(loadLog.Text(), "");
    // The shaders the engine finds by name come from the built-in resources through the game's shader map.
    ASSERT_NE(ScriptMapper::Instance(), nullptr);
    for (const char* name : {"Hidden/Shadow-ScreenBlur", "Hidden/Shadow-ScreenBlurRotated",
                             "Hidden/Camera-DepthTexture", "Hidden/Camera-DepthNormalTexture"})
    {
        Shader* shader = ScriptMapper::Instance()->FindShader(EngineString(name));
        ASSERT_NE(shader, nullptr) << name;
        EXPECT_TRUE(shader->IsPersistent()) << name;
        EXPECT_STREQ(shader->GetName(), name);
    }
    // Each shape draws its mesh with its material: the spheres and the capsule the built-in meshes.
    const std::map<std::string, std::pair<const char*, const char*>> shapes = {
        {"Sun", {"New-Sphere", "Sun"}}, {"Planet", {"New-Sphere", "Planet"}},    {"Moon", {"New-Sphere", "Moon"}},
        {"Ground", {"Cube", "Ground"}}, {"Capsule", {"New-Capsule", "Capsule"}}, {"Ball", {"New-Sphere", "Ball"}},
        {"Crate", {"Cube", "Crate"}}};
    for (const auto& [object, drawn] : shapes)
    {
        MeshFilter* shapeFilter = scene[object]->FindComponent<MeshFilter>();
        MeshRenderer* renderer = scene[object]->FindComponent<MeshRenderer>();
        ASSERT_NE(shapeFilter, nullptr) << object;
        ASSERT_NE(renderer, nullptr) << object;
        Mesh* mesh = shapeFilter->GetSharedMesh();
        ASSERT_NE(mesh, nullptr) << object;
        EXPECT_STREQ(mesh->GetName(), drawn.first) << object;
        EXPECT_GT(mesh->GetTriangleCount(), 0) << object;
        ASSERT_EQ(renderer->GetMaterialCount(), 1) << object;
        EXPECT_EQ(renderer->GetMaterial(0).Get(), materials[drawn.second]) << object;
    }
    // The Ground's checker: the demo's own mipmapped texture, light and dark cells of 8 texels, tiled.
    auto* checker = dynamic_cast<Texture2D*>(materials["Ground"]->GetTexture(FastPropertyName("_MainTex")));
    ASSERT_NE(checker, nullptr);
    EXPECT_STREQ(checker->GetName(), "Checker");
    EXPECT_EQ(checker->GetDataWidth(), 64);
    EXPECT_EQ(checker->GetDataHeight(), 64);
    EXPECT_TRUE(checker->HasMipMap());
    const ColorRGBA light = checker->GetPixel(0, 0, 0);
    const ColorRGBA dark = checker->GetPixel(0, 8, 0);
    EXPECT_EQ(checker->GetPixel(0, 7, 7), light);
    EXPECT_EQ(checker->GetPixel(0, 8, 8), light);
    EXPECT_EQ(checker->GetPixel(0, 0, 8), dark);
    EXPECT_GT(light.r, dark.r + 0.3f);
    EXPECT_GT(materials["Ground"]->GetTextureScale(FastPropertyName("_MainTex")).x, 1.0f);
    // A warm directional light baked into the lightmap with its shadows, a point light casting hard shadows in real
    // time, and the scene's modest ambient.
    Light* directional = scene["Directional Light"]->FindComponent<Light>();
    ASSERT_NE(directional, nullptr);
    EXPECT_EQ(directional->GetType(), int(kLightDirectional));
    EXPECT_EQ(directional->GetColor(), kDemoSunLightColor);
    EXPECT_FLOAT_EQ(directional->GetIntensity(), kDemoSunLightIntensity);
    EXPECT_EQ(directional->GetShadows(), int(kShadowNone));
    EXPECT_TRUE(directional->GetActuallyLightmapped());
    EXPECT_LT(directional->GetWorldDirection().y, -0.5f);
    Light* point = scene["Point Light"]->FindComponent<Light>();
    ASSERT_NE(point, nullptr);
    EXPECT_EQ(point->GetType(), int(kLightPoint));
    EXPECT_FLOAT_EQ(point->GetRange(), kDemoLampRange);
    EXPECT_EQ(point->GetShadows(), int(kShadowHard));
    dynamic_array<Object*> settings(kMemTempAlloc);
    Object::FindObjectsOfClass(kClassIDRenderSettings, &settings, false);
    ASSERT_EQ(settings.size(), 1u);
    EXPECT_EQ(static_cast<RenderSettings*>(settings[0])->GetAmbientLight(), kDemoAmbientLight);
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
    // Its orbit speed came from the scene, which tunes it away from the script's default.
    float orbitSpeed = 0;
    gMono.mono_field_get_value(orbit->GetInstance(),
                               gMono.mono_class_get_field_from_name(orbit->GetClass(), "orbitSpeed"), &orbitSpeed);
    EXPECT_EQ(orbitSpeed, kDemoOrbitSpeed);
    Transform* moon = scene["Moon"]->FindComponent<Transform>();
    ASSERT_NE(moon, nullptr);
    ASSERT_NE(moon->GetParent(), nullptr);
    EXPECT_EQ(&moon->GetParent()->GetGameObject(), scene["Planet"]);
    ASSERT_NE(moon->GetParent()->GetParent(), nullptr);
    EXPECT_EQ(&moon->GetParent()->GetParent()->GetGameObject(), scene["Sun"]);
    EXPECT_EQ(scene["Ground"]->FindComponent<Transform>()->GetParent(), nullptr);
    // The Ground's filter shows the cube: 24 vertices with normals, uvs and tangents, 12 triangles in one list, the
    // unit box.
    Mesh* cube = scene["Ground"]->FindComponent<MeshFilter>()->GetSharedMesh();
    EXPECT_EQ(cube->GetVertexCount(), 24);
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
    // The main camera draws through the deferred lighting path; the side camera after it, in its corner, through
    // the forward path.
    EXPECT_EQ(mainCamera->GetRenderingPath(), int(kRenderingPathPrePass));
    ASSERT_EQ(RenderManager::Instance()->GetOnscreenCameras().size(), 2u);
    EXPECT_EQ(RenderManager::Instance()->GetOnscreenCameras().front().Get(), mainCamera);
    Camera* side = scene["Side Camera"]->FindComponent<Camera>();
    ASSERT_NE(side, nullptr);
    EXPECT_EQ(RenderManager::Instance()->GetOnscreenCameras().back().Get(), side);
    EXPECT_EQ(side->GetRenderingPath(), int(kRenderingPathForward));
    EXPECT_FLOAT_EQ(side->GetNormalizedViewportRect().width, kDemoSideCameraRect.width);
    // The Sun doubles what it holds and the Planet halves it again: the Moon is 6 + 1.5 units out, at the Sun's
    // height.
    const Vector3f moonPosition = moon->GetPosition();
    EXPECT_NEAR(moonPosition.x, 7.5f, 1e-4f);
    EXPECT_NEAR(moonPosition.y, 1.0f, 1e-4f);

    // The Sun's animation holds the clip "Bob" and plays it from the start; the Sun is still at rest.
    Animation* sunAnimation = scene["Sun"]->FindComponent<Animation>();
    ASSERT_NE(sunAnimation, nullptr);
    ASSERT_NE(sunAnimation->GetClip(), nullptr);
    EXPECT_STREQ(sunAnimation->GetClip()->GetName(), "Bob");
    EXPECT_TRUE(sunAnimation->IsPlaying("Bob"));
    Transform* sun = scene["Sun"]->FindComponent<Transform>();
    EXPECT_EQ(sun->GetLocalPosition(), kDemoSunRest);

    // Batch-mode frames on the null device, timed by the loaded time manager.
    SetGfxDevice(&m_Device);
    RenderFrameNow(false);
    time->ResetTime();
    const UInt32 framesBefore = GetPlayerFrameCount();
    LogCapture log;
    for (int frame = 0; frame < 10; ++frame)
    {
        m_Harness.Advance(0.02);
        EXPECT_TRUE(PlayerLoop(true, true));
    }
    EXPECT_EQ(GetPlayerFrameCount(), framesBefore + 10);
    EXPECT_EQ(time->GetFrameCount(), 10);
    EXPECT_NEAR(time->GetCurTime(), 0.18, 1e-6);
    // The scene's baked visibility data loaded with it; its static objects are the Ground, the Plank and the two
    // crates.
    dynamic_array<Object*> scenes(kMemTempAlloc);
    Object::FindObjectsOfClass(kClassIDScene, &scenes, false);
    ASSERT_EQ(scenes.size(), 1u);
    auto* culling = static_cast<TavixScene*>(scenes[0]);
    EXPECT_TRUE(culling->HasVisibilityData());
    EXPECT_EQ(culling->GetStaticObjectCount(), 4);
    ASSERT_EQ(culling->GetPVSObjectsArray().size(), 4u);
    EXPECT_EQ(culling->GetPVSObjectsArray()[0].Get(), scene["Ground"]->FindComponent<MeshRenderer>());
    EXPECT_EQ(culling->GetPVSObjectsArray()[3].Get(), scene["Heavy Crate"]->FindComponent<MeshRenderer>());

    // The tentacle's renderer drives its mesh by the four bones, which its animation has swayed by now.
    auto* tentacle = scene["Tentacle"]->FindComponent<SkinnedMeshRenderer>();
    ASSERT_NE(tentacle, nullptr);
    ASSERT_NE(tentacle->GetCachedMesh(), nullptr);
    EXPECT_EQ(tentacle->GetCachedMesh()->GetBindposes().size(), 4u);
    ASSERT_EQ(tentacle->GetBones().size(), 4u);
    EXPECT_EQ(tentacle->GetBones()[3].Get(), scene["Bone3"]->FindComponent<Transform>());
    EXPECT_GT(std::fabs(scene["Bone3"]->FindComponent<Transform>()->GetLocalRotation().z), 1e-3f);
    // The fence's script combined its five posts into one mesh drawn by the fence and switched the posts off.
    EXPECT_NE(log.Text().find("PostBatcher: 5 posts drawn in 1 draw, 4 draws saved"), std::string::npos) << log.Text();
    Mesh* fence = scene["Fence"]->FindComponent<MeshFilter>()->GetSharedMesh();
    ASSERT_NE(fence, nullptr);
    EXPECT_EQ(fence->GetVertexCount(), 5 * 24);
    EXPECT_FALSE(scene["Post2"]->FindComponent<MeshRenderer>()->GetEnabled());

    // The script started and ran its Update once per frame.
    MonoClass* orbitClass = orbit->GetClass();
    ASSERT_NE(orbitClass, nullptr);
    MonoVTable* vtable = gMono.mono_class_vtable(gMono.mono_domain_get(), orbitClass);
    mono_byte started = 0;
    std::int32_t updates = 0;
    gMono.mono_field_static_get_value(vtable, gMono.mono_class_get_field_from_name(orbitClass, "s_Started"), &started);
    gMono.mono_field_static_get_value(vtable, gMono.mono_class_get_field_from_name(orbitClass, "s_Updates"), &updates);
    EXPECT_EQ(started, 1);
    EXPECT_EQ(updates, 10);
    // It logged through the engine, from its Update and from the method it invokes after 0.05 seconds, and turned
    // the Planet, so the Moon left its place on the x axis.
    EXPECT_NE(log.Text().find("Orbit: started at 0.8 radians per second"), std::string::npos) << log.Text();
    EXPECT_NE(log.Text().find("Orbit: Moon is tagged Satellite on layer 8"), std::string::npos);
    EXPECT_NE(log.Text().find("Orbit: drawn by " + std::string(GetDeviceCaps().graphicsDeviceName.c_str())),
              std::string::npos);
    EXPECT_NE(log.Text().find("Orbit: frame 1"), std::string::npos);
    EXPECT_NE(log.Text().find("Orbit: report 1"), std::string::npos);
    EXPECT_EQ(log.Text().find("Orbit: report 2"), std::string::npos);
    // The Moon's lookout cast its ray down once, from 1 above the Ground's top face (y = -0.5).
    const std::size_t lookout = log.Text().find("Lookout: Moon sees Ground 1.5 units below");
    EXPECT_NE(lookout, std::string::npos) << log.Text();
    EXPECT_EQ(log.Text().find("Lookout:", lookout + 1), std::string::npos);
    // In its tenth frame it asked for a screenshot in the data folder and named the file.
    EXPECT_NE(log.Text().find("Screenshot: " + std::string(kDataFolder.c_str()) + "/DemoScreenshot.png"),
              std::string::npos)
        << log.Text();
    EXPECT_LT(moon->GetPosition().x, 7.5f - 1e-3f);
    EXPECT_NEAR(Magnitude(moon->GetPosition() - scene["Planet"]->FindComponent<Transform>()->GetPosition()), 1.5f,
                1e-3f);
    // The Planet now draws with its own copy of its material, in the colour of the last frame's time.
    Renderer* planetRenderer = scene["Planet"]->FindComponent<Renderer>();
    ASSERT_NE(planetRenderer, nullptr);
    Material* surface = planetRenderer->GetMaterial(0).Get();
    ASSERT_NE(surface, nullptr);
    EXPECT_NE(surface, materials["Planet"]);
    const float shift = 0.5f + 0.5f * std::sin(float(time->GetCurTime()));
    const ColorRGBA color = surface->GetColor(FastPropertyName("_Color"));
    EXPECT_NEAR(color.g, 0.5f * shift, 1e-4f);
    EXPECT_NEAR(color.b, 1.0f - 0.5f * shift, 1e-4f);

    // The physics moment: the Ground is a static mesh, the Crate a body that fell for ten steps so far; in the next
    // second and a half it lands once, as its script logs, and comes to rest on the Ground's top face.
    Transform* crate = scene["Crate"]->FindComponent<Transform>();
    Rigidbody* crateBody = scene["Crate"]->FindComponent<Rigidbody>();
    ASSERT_NE(crateBody, nullptr);
    EXPECT_FLOAT_EQ(crateBody->GetMass(), kDemoCrateMass);
    ASSERT_NE(scene["Crate"]->FindComponent<BoxCollider>(), nullptr);
    EXPECT_EQ(scene["Crate"]->FindComponent<BoxCollider>()->GetAttachedRigidbody(), crateBody);
    // The Ground collides as its own cube mesh, cooked for it alone with its slab's scale.
    MeshCollider* groundCollider = scene["Ground"]->FindComponent<MeshCollider>();
    ASSERT_NE(groundCollider, nullptr);
    ASSERT_NE(groundCollider->GetShapeIfExists(), nullptr);
    EXPECT_FALSE(groundCollider->UsesSharedCookedMesh());
    EXPECT_EQ(groundCollider->GetAttachedRigidbody(), nullptr);
    EXPECT_LT(crate->GetPosition().y, kDemoCrateDropPosition.y - 0.1f);
    EXPECT_EQ(log.Text().find("Landing:"), std::string::npos);
    for (int frame = 0; frame < 75; ++frame)
    {
        m_Harness.Advance(0.02);
        EXPECT_TRUE(PlayerLoop(true, true));
    }
    const std::string text = log.Text();
    const std::size_t landing = text.find("Landing: Crate hit Ground at ");
    ASSERT_NE(landing, std::string::npos) << text;
    EXPECT_EQ(text.find("Landing:", landing + 1), std::string::npos) << text;
    // It met the Ground at about sqrt(2 g h) for the 3 units it fell, some 7.7 units per second.
    const float speed = std::stof(text.substr(landing + std::strlen("Landing: Crate hit Ground at ")));
    EXPECT_NEAR(speed, std::sqrt(2.0f * 9.81f * 3.0f), 0.6f);
    EXPECT_NEAR(crate->GetPosition().y, 0.0f, 0.05f);
    // Landing on the Ground's triangles nudges it sideways by about 5 cm; it rests there.
    EXPECT_NEAR(crate->GetPosition().x, kDemoCrateDropPosition.x, 0.1f);
    // The joints and the walker: the Heavy Crate snapped the Plank's joint, whose script logged the force; the chain's
    // links stay hinged to each other and swung from level; the walker touched the Ground first and walked on.
    EXPECT_NE(text.find("PlankSnap: Plank broke under "), std::string::npos) << text;
    EXPECT_EQ(scene["Plank"]->FindComponent<FixedJoint>(), nullptr);
    HingeJoint* secondHinge = scene["Link 2"]->FindComponent<HingeJoint>();
    ASSERT_NE(secondHinge, nullptr);
    EXPECT_EQ(secondHinge->GetConnectedBody(), scene["Link 1"]->FindComponent<Rigidbody>());
    ASSERT_NE(secondHinge->GetKitJoint(), nullptr);
    PhysKitJointDesc secondDesc;
    GetPhysKit()->SaveJointToDesc(secondHinge->GetKitJoint(), secondDesc);
    EXPECT_EQ(secondDesc.actors[1], scene["Link 1"]->FindComponent<Rigidbody>()->GetActor());
    // The last link swung far from where it started level (by now it may be on its way up the other side).
    const Vector3f lastStart = kDemoChainTop + Vector3f(0.65f * float(kDemoChainLinks - 1) + 0.3f, 0, 0);
    EXPECT_GT(Magnitude(scene["Link 4"]->FindComponent<Transform>()->GetPosition() - lastStart), 1.0f);
    EXPECT_NE(text.find("Walker: first touched Ground"), std::string::npos) << text;
    EXPECT_GT(scene["Walker"]->FindComponent<Transform>()->GetPosition().x, kDemoWalkerStart.x + 1.0f);

    // The hills: their collider stands on the asset, the probe's ray met them at the sampled height in the middle of
    // their square, and the ball left its slope downhill and lies on the surface.
    // Their materials find "Diffuse" and the splat passes by name, as the built-in shaders.
    ScriptMapper* mapper = ScriptMapper::Instance();
    ASSERT_NE(mapper, nullptr);
    for (const char* shaderName : {"Diffuse", "Hidden/TerrainEngine/Splatmap/Lightmap-FirstPass",
                                   "Hidden/TerrainEngine/Splatmap/Lightmap-AddPass"})
    {
        const Shader* shader = mapper->FindShader(shaderName);
        ASSERT_NE(shader, nullptr) << shaderName;
        EXPECT_EQ(shader->GetShaderName(), shaderName);
    }
    TerrainCollider* hillsCollider = scene["Hills"]->FindComponent<TerrainCollider>();
    ASSERT_NE(hillsCollider, nullptr);
    ASSERT_NE(hillsCollider->GetShapeIfExists(), nullptr);
    const Heightmap& hills = hillsCollider->GetTerrainData()->GetHeightmap();
    const Vector3f probeUV((kDemoHillProbePosition.x - kDemoHillsPosition.x) / kDemoHillsSize.x, 0.0f,
                           (kDemoHillProbePosition.z - kDemoHillsPosition.z) / kDemoHillsSize.z);
    const std::size_t probe = text.find("HillProbe: Hills at height ");
    ASSERT_NE(probe, std::string::npos) << text;
    float probeHeight = 0.0f, probeU = 0.0f, probeV = 0.0f;
    ASSERT_EQ(std::sscanf(text.c_str() + probe, "HillProbe: Hills at height %f, texture coordinate %f %f", &probeHeight,
                          &probeU, &probeV),
              3);
    EXPECT_NEAR(probeHeight, kDemoHillsPosition.y + hills.GetInterpolatedHeight(probeUV.x, probeUV.z), 2e-3f);
    EXPECT_NEAR(probeU, probeUV.x, 1e-3f);
    EXPECT_NEAR(probeV, probeUV.z, 1e-3f);
    const Vector3f ballDrop = DemoHillBallDrop();
    const Vector3f ball = scene["Hill Ball"]->FindComponent<Transform>()->GetPosition();
    const float ground =
        kDemoHillsPosition.y + hills.GetInterpolatedHeight((ball.x - kDemoHillsPosition.x) / kDemoHillsSize.x,
                                                           (ball.z - kDemoHillsPosition.z) / kDemoHillsSize.z);
    EXPECT_GT(Magnitude(Vector3f(ball.x - ballDrop.x, 0.0f, ball.z - ballDrop.z)), 0.5f);
    EXPECT_LT(ball.y, ballDrop.y - 2.0f * kDemoHillBallRadius);
    EXPECT_GT(ball.y, ground);
    EXPECT_LT(ball.y, ground + 2.0f * kDemoHillBallRadius);
    // Their grass and trees came with the asset: the grass painted over the whole detail layer, the trees standing
    // on the stored prefab, which stays inactive and was set up for drawing without a complaint; the wind zone blows.
    TerrainData& hillsData = *hillsCollider->GetTerrainData();
    const DetailDatabase& details = hillsData.GetDetailDatabase();
    ASSERT_EQ(details.GetDetailPrototypes().size(), 1u);
    EXPECT_EQ(details.GetDetailPrototypes()[0].renderMode, kDetailBillboard);
    EXPECT_FALSE(details.GetDetailPrototypes()[0].vertices.empty());
    const int detailResolution = details.GetResolution();
    int supported = -1;
    EXPECT_EQ(details.GetSupportedLayers(0, 0, detailResolution, detailResolution, &supported), 1);
    const TreeDatabase& trees = hillsData.GetTreeDatabase();
    ASSERT_EQ(trees.GetTreePrototypes().size(), 1u);
    EXPECT_EQ(trees.GetTreePrototypes()[0].prefab.Get(), scene["Tree"]);
    EXPECT_FALSE(scene["Tree"]->IsActive());
    EXPECT_EQ(trees.GetInstances().size(), std::size_t(kDemoTreeCount));
    ASSERT_EQ(trees.GetRenderData().size(), 1u);
    EXPECT_NE(trees.GetRenderData()[0].mesh, 0);
    EXPECT_GT(trees.GetRenderData()[0].treeHeight, 0.0f);
    ASSERT_NE(scene["Wind Zone"]->FindComponent<WindZone>(), nullptr);
    // It blows along its forward axis, the world's +z.
    EXPECT_GT(WindManager::ComputeWindForce(AABB(Vector3f(0, 0, 30), Vector3f(1, 1, 1))).z, 0.0f);
    for (const char* shaderName :
         {"Hidden/TerrainEngine/Details/Vertexlit", "Hidden/TerrainEngine/Details/WavingDoublePass",
          "Hidden/TerrainEngine/Details/BillboardWavingDoublePass", "Hidden/TerrainEngine/BillboardTree",
          "Nature/Soft Occlusion", "Hidden/TerrainEngine/Soft Occlusion Rendertex"})
    {
        const Shader* shader = mapper->FindShader(shaderName);
        ASSERT_NE(shader, nullptr) << shaderName;
        EXPECT_EQ(shader->GetShaderName(), shaderName);
    }
    EXPECT_EQ(text.find("The tree "), std::string::npos) << text;

    // The flag: the pole holds its first column where it was made, the wind blew the rest out from the pole and
    // sideways, and it hangs clear of the Ground.
    InteractiveCloth* flag = scene["Flag"]->FindComponent<InteractiveCloth>();
    ASSERT_NE(flag, nullptr);
    ASSERT_NE(flag->GetKitCloth(), nullptr);
    ASSERT_NE(scene["Flag"]->FindComponent<ClothRenderer>(), nullptr);
    ASSERT_EQ(flag->GetVertexCount(), UInt32(kDemoFlagColumns * kDemoFlagRows));
    const Vector3f flagCorner = DemoFlagPosition();
    const Vector3f* particles = flag->GetVertices().data();
    for (int row : {0, kDemoFlagRows - 1})
    {
        const Vector3f start = flagCorner + Vector3f(0, kDemoFlagHeight * float(row) / float(kDemoFlagRows - 1), 0);
        EXPECT_LT(Magnitude(particles[row * kDemoFlagColumns] - start), 0.1f) << "row " << row;
    }
    const Vector3f tip = particles[kDemoFlagColumns * kDemoFlagRows - 1];
    const Vector3f tipStart = flagCorner + Vector3f(kDemoFlagWidth, kDemoFlagHeight, 0);
    EXPECT_GT(Magnitude(tip - tipStart), 0.1f);
    EXPECT_GT(tip.x, flagCorner.x + 0.5f * kDemoFlagWidth);
    EXPECT_GT(tip.z, flagCorner.z + 0.05f);
    EXPECT_GT(tip.y, kDemoFlagPoleFoot.y + 1.0f);
    // The cart stands on its four wheels and drove off; its script logged the distance and its rear wheels' speed.
    for (const char* wheelName : {"Wheel Rear Left", "Wheel Rear Right", "Wheel Front Left", "Wheel Front Right"})
    {
        WheelCollider* wheel = scene[wheelName]->FindComponent<WheelCollider>();
        ASSERT_NE(wheel, nullptr) << wheelName;
        EXPECT_TRUE(wheel->GetIsGrounded()) << wheelName;
    }
    const std::size_t drove = text.find("CartDriver: drove ");
    ASSERT_NE(drove, std::string::npos) << text;
    float driven = 0.0f, rpm = 0.0f;
    ASSERT_EQ(std::sscanf(text.c_str() + drove, "CartDriver: drove %f units, rear wheels at %f rpm", &driven, &rpm), 2);
    EXPECT_GT(driven, 0.3f);
    EXPECT_GT(rpm, 10.0f);
    const Vector3f cartAt = scene["Cart"]->FindComponent<Transform>()->GetPosition();
    // It drove on after the report at one second, turning left round its loop.
    EXPECT_GT(Magnitude(Vector3f(cartAt.x - kDemoCartStart.x, 0, cartAt.z - kDemoCartStart.z)), driven);
    const Vector3f heading = scene["Cart"]->FindComponent<Transform>()->GetRotation() * Vector3f::zAxis;
    EXPECT_LT(heading.x, -0.2f);

    // The beacons came from the two bundles beside the data, the bundle file's at once and the stream's once its
    // bytes were decoded; each bundle held the prefab, its parts and its striped texture.
    for (const char* source : {"Beacon.bundle", "Beacon.stream"})
    {
        const std::size_t beacons = text.find(std::string("Beacons: ") + source + " held GameObject Beacon");
        EXPECT_NE(beacons, std::string::npos) << source << "\n" << text;
        if (beacons != std::string::npos)
        {
            EXPECT_NE(text.find("Texture2D Beacon Stripes", beacons), std::string::npos) << text.substr(beacons, 300);
        }
    }

    // The demo makes sound: audio runs (on the no-sound output without a sound card), the Moon hums in a loop, the
    // Crate's landing played its thud, and the camera's script logged what its listener hears.
    AudioManager* audio = AudioManager::Instance();
    ASSERT_NE(audio, nullptr);
    EXPECT_TRUE(audio->IsAudioOn());
    AudioSource* hum = scene["Moon"]->FindComponent<AudioSource>();
    ASSERT_NE(hum, nullptr);
    EXPECT_TRUE(hum->IsPlaying());
    EXPECT_TRUE(hum->GetLoop());
    EXPECT_NE(scene["Main Camera"]->FindComponent<AudioListener>(), nullptr);
    // The hum dulls through a low-pass with distance, and the Planet sits in a reverb zone.
    EXPECT_NE(scene["Moon"]->FindComponent<AudioLowPassFilter>(), nullptr);
    AudioReverbZone* zone = scene["Planet"]->FindComponent<AudioReverbZone>();
    ASSERT_NE(zone, nullptr);
    EXPECT_NE(zone->GetKitReverb(), nullptr);
    // The camera's script, a filter on the listener, heard the hum and logged its level; it named the microphones
    // (none here, or SDL's own) at its start.
    const std::size_t level = text.find("Listener level: ");
    ASSERT_NE(level, std::string::npos) << text;
    EXPECT_GT(std::stof(text.substr(level + std::strlen("Listener level: "))), 0.0f) << text;
    EXPECT_NE(text.find("Microphones: "), std::string::npos) << text;
    // The fountain plays from its awake: its first burst and steady emission keep sparks in the air, all of them
    // handed to its renderer's bounds.
    ParticleSystem* fountain = scene["Fountain"]->FindComponent<ParticleSystem>();
    ASSERT_NE(fountain, nullptr);
    EXPECT_TRUE(fountain->IsPlaying());
    EXPECT_GT(fountain->GetParticleCount(), 40);
    const AABB& sparkBounds = scene["Fountain"]->FindComponent<ParticleSystemRenderer>()->GetWorldBounds();
    EXPECT_GT(sparkBounds.m_Extent.y, 0.5f);
    // Its sparks bounce off the Ground's top face, so none is below it, and die into embers, which the fountain's
    // renderer draws; the Crate's landing raised its dust.
    EXPECT_EQ(fountain->GetCollisionModule().GetPlane(0).Get(), scene["Ground Surface"]->FindComponent<Transform>());
    const ParticleArrays& thrown = fountain->GetParticleArrays();
    for (std::uint32_t i = 0; i < thrown.GetParticleCount(); ++i)
        EXPECT_GE(thrown.position[i].y, -0.5f - 1e-3f) << i;
    ParticleSystem* embers = scene["Embers"]->FindComponent<ParticleSystem>();
    ASSERT_NE(embers, nullptr);
    EXPECT_GT(embers->GetParticleCount(), 0);
    EXPECT_EQ(scene["Embers"]->FindComponent<ParticleSystemRenderer>(), nullptr);
    ParticleSystem* dust = scene["Dust"]->FindComponent<ParticleSystem>();
    ASSERT_NE(dust, nullptr);
    EXPECT_GT(dust->GetParticleCount(), 0);

    // Meanwhile the Sun rose on its bob, straight up, and carried its Planet along.
    EXPECT_GT(sun->GetLocalPosition().y, kDemoSunRest.y + 0.5f);
    EXPECT_NEAR(sun->GetLocalPosition().y, SunBobHeight(time->GetCurTime()), 0.05f);
    EXPECT_NEAR(sun->GetLocalPosition().x, kDemoSunRest.x, 1e-5f);
    EXPECT_NEAR(sun->GetLocalPosition().z, kDemoSunRest.z, 1e-5f);
    EXPECT_NEAR(moon->GetPosition().y, sun->GetLocalPosition().y, 1e-3f);

    // The Moon's trail has recorded where it went; the lookout's line runs from the Moon down to the Ground's top;
    // the Crate's smoke is puffing.
    TrailRenderer* trail = scene["Moon Trail"]->FindComponent<TrailRenderer>();
    ASSERT_NE(trail, nullptr);
    EXPECT_GE(trail->GetPoints().size(), 2u);
    LineRenderer* ray = scene["Ray"]->FindComponent<LineRenderer>();
    ASSERT_NE(ray, nullptr);
    ASSERT_EQ(ray->GetPositions().size(), 2u);
    EXPECT_NEAR(ray->GetPositions()[0].x, moon->GetPosition().x, 0.2f);
    EXPECT_NEAR(ray->GetPositions()[1].y, -0.5f, 1e-3f);
    ParticleEmitter* smoke = scene["Smoke"]->FindComponent<ParticleEmitter>();
    ASSERT_NE(smoke, nullptr);
    EXPECT_GT(smoke->GetParticleCount(), 0);
    EXPECT_NE(scene["Smoke"]->FindComponent<ParticleAnimator>(), nullptr);
    EXPECT_NE(scene["Smoke"]->FindComponent<WorldParticleCollider>(), nullptr);

    // The in-game window "Demo": a repaint lays it out in the game skin; a click at its slider's right end sets the
    // fastest orbit, and a click on its button "Drop" lifts the Crate, which lands a second time.
    MonoBehaviour* panel = scene["Demo Panel"]->FindComponent<MonoBehaviour>();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->GetScriptFullClassName(), "Demo.DemoPanel");
    ASSERT_NE(EventQueue::Instance(), nullptr);
    EventQueue::Instance()->SendRepaint();
    MonoObject* exception = nullptr;
    MonoObject* points =
        gMono.mono_runtime_invoke(gMono.mono_class_get_method_from_name(panel->GetClass(), "ControlPoints", 0),
                                  panel->GetInstance(), nullptr, &exception);
    ASSERT_EQ(exception, nullptr);
    ASSERT_NE(points, nullptr);
    float controls[4] = {};
    std::memcpy(controls, gMono.mono_array_addr_with_size(reinterpret_cast<MonoArray*>(points), sizeof(float), 0),
                sizeof(controls));
    // Both inside the window, below its title strip.
    for (int i : {0, 2})
    {
        EXPECT_GT(controls[i], kDemoPanelRect.x) << i;
        EXPECT_GT(controls[i + 1], kDemoPanelRect.y + 20) << i;
    }
    auto click = [](float x, float y)
    {
        for (SInt32 type : {kEventMouseDown, kEventMouseUp})
        {
            Event event;
            event.type = type;
            event.mousePosition = Vector2f(x, y);
            event.clickCount = 1;
            EventQueue::Instance()->QueueEvent(event);
        }
    };
    click(controls[2], controls[3]);
    m_Harness.Advance(0.02);
    EXPECT_TRUE(PlayerLoop(true, true));
    gMono.mono_field_get_value(orbit->GetInstance(),
                               gMono.mono_class_get_field_from_name(orbit->GetClass(), "orbitSpeed"), &orbitSpeed);
    EXPECT_FLOAT_EQ(orbitSpeed, 3.0f);
    click(controls[0], controls[1]);
    for (int frame = 0; frame < 80; ++frame)
    {
        m_Harness.Advance(0.02);
        EXPECT_TRUE(PlayerLoop(true, true));
    }
    const std::string dropped = log.Text();
    const std::size_t drop = dropped.find("Drop: the Crate is lifted to fall again", landing);
    ASSERT_NE(drop, std::string::npos) << dropped;
    EXPECT_NE(dropped.find("Landing: Crate hit Ground at ", drop), std::string::npos) << dropped.substr(drop);
    EXPECT_NEAR(crate->GetPosition().y, 0.0f, 0.05f);
    // The Ball waits for its downloads in coroutines: its picture from the data folder, then a third beacon through
    // the download cache, which this fresh cache does not hold yet. The frames run on until the beacon is placed (the
    // downloads run on threads of their own), at most a generous number of them; then three beacons stand.
    std::string downloads = log.Text();
    for (int frame = 0; frame < 20000 && downloads.find("Downloads: BeaconDownload.stream ") == std::string::npos;
         ++frame)
    {
        m_Harness.Advance(0.02);
        EXPECT_TRUE(PlayerLoop(true, true));
        downloads = log.Text();
    }
    // The first lines may come while the scene loads.
    downloads = loadLog.Text() + downloads;
    EXPECT_NE(downloads.find("Downloads: BallTexture.png is 64x64 on the Ball"), std::string::npos) << downloads;
    EXPECT_NE(downloads.find("Downloads: downloading BeaconDownload.stream into the cache"), std::string::npos);
    EXPECT_NE(downloads.find("Downloads: BeaconDownload.stream placed its beacon at"), std::string::npos) << downloads;
    dynamic_array<Object*> gameObjects(kMemTempAlloc);
    Object::FindObjectsOfClass(kClassIDGameObject, &gameObjects, false);
    int placed = 0;
    for (Object* object : gameObjects)
        placed += std::string(object->GetName()) == "Beacon(Clone)" ? 1 : 0;
    EXPECT_EQ(placed, 3);
}
} // namespace
