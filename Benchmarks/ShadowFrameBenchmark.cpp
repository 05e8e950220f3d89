// One camera frame of 2,000 shadow-casting cubes standing on a ground slab, lit by a directional light, on the
// OpenGL device headless on the software driver; the same frame with the light's shadows off is the baseline
// measured in the same run. With shadows the frame adds the shadow map (the casters culled and drawn with their
// caster passes), the screen-space collection (every receiver's collector pass) and the receiving base passes.
//
// Counters: frames per second of each, "shadows_vs_off" (the frame without shadows over the frame with them: the
// share of the unshadowed speed that remains), shadows_ms and off_ms per frame.

#include "Benchmarks/HeadlessGLSession.h"
#include "Benchmarks/Support/LitSceneSession.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/BaseClasses/NewObject.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Camera/TavixScene.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Filters/Renderer/MeshRenderer.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/GfxDevice/DeviceCaps.h"
#include "Runtime/Graphics/BuiltinTextures.h"
#include "Runtime/Graphics/CubemapTexture.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/Texture3D.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Shaders/BuiltinShaders.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderGlobals.h"
#include "Testing/TestClassRegistry.h"
#include "Testing/TestGameObject.h"
#include "Tools/DataForge/ForgePrimitiveMeshes.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

namespace
{
// The casters form a grid 50 wide and 40 deep, so kCasters is 2,000, the number in the benchmark's
// name. BuildScene spaces the grid by 1.2 units; a larger grid also needs the ground slab, the
// camera and the shadow distance looked at again.
constexpr int kColumns = 50;
constexpr int kRows = 40;
constexpr int kCasters = kColumns * kRows;
constexpr int kTargetWidth = 256;
constexpr int kTargetHeight = 192;
// Frames drawn between two glFinish calls in one timed block. The per-frame figures at the end
// divide by it, so it can change without skewing them.
constexpr int kFramesPerBlock = 2;

HeadlessGLSession<GLFinishCall> s_Session;

// main hands this to RunHeadlessBenchmarks. The caps are read only once the session has started,
// and a driver without render textures or shadows is turned down here, before any scene is built.
bool StartSession()
{
    if (!s_Session.Start())
        return false;
    if (!GetDeviceCaps().supportsRenderTextures || !GetDeviceCaps().supportsShadows)
    {
        std::fprintf(stderr, "the driver has no render textures or no shadows\n");
        return false;
    }
    StartLitSceneSession();
    return true;
}

struct ShadowScene
{
    RenderManager* manager = nullptr;
    Light* sun = nullptr;
    // Kept apart from valid so that a failed build is remembered: built with valid still false
    // means the benchmark reports an error on each later call instead of building a second set of
    // managers.
    bool built = false;
    bool valid = false;
};
ShadowScene s_Scene;

// Each cube gets its own game object, transform, filter and renderer, while the mesh and the
// material are shared by reference. The components are attached before MakeActive, and the mesh
// and material are assigned after it.
MeshRenderer* NewCube(Mesh& cube, Material& material, const Vector3f& position, const Vector3f& scale)
{
    GameObject* gameObject = NewTestGameObject("Cube", false);
    Transform* transform = NewResetObject<Transform>();
    gameObject->AttachComponent(*transform);
    transform->SetLocalPosition(position);
    transform->SetLocalScale(scale);
    MeshFilter* filter = NewResetObject<MeshFilter>();
    gameObject->AttachComponent(*filter);
    MeshRenderer* renderer = NewResetObject<MeshRenderer>();
    gameObject->AttachComponent(*renderer);
    gameObject->MakeActive();
    filter->SetSharedMesh(PPtr<Mesh>(&cube));
    renderer->SetMaterialCount(1);
    renderer->SetMaterial(PPtr<Material>(&material), 0);
    return renderer;
}

// Fills the manager slots first, then makes the shader, the objects, the sun and the camera. A
// false return leaves the managers made so far in their slots, which is why the caller must not
// run it again.
bool BuildScene(ShadowScene& scene)
{
    scene.manager = NewManager<RenderManager>(kRenderManagerSlot);
    scene.manager->SetWindowRect(Rectf(0.0f, 0.0f, float(kTargetWidth), float(kTargetHeight)));
    NewManager<TavixScene>(kSceneSlot);
    NewManager<PlayerSettings>(kPlayerSettingsSlot);
    QualitySettings* quality = NewManager<QualitySettings>(kQualitySettingsSlot);
    QualitySetting& level = quality->m_QualitySettings[std::size_t(quality->m_CurrentQuality)];
    level.shadows = 1;
    // Far enough for the whole field: the camera stands at (0, 20, 0) and the farthest cubes are
    // centred near x 29.4, z 61.8, about 71 units away. A shorter distance would drop casters and
    // receivers from the shadowed frame and make it look cheaper.
    level.shadowDistance = 80.0f;
    level.shadowCascades = 1;
    level.pixelLightCount = 1;
    NewManager<BuildSettings>(kBuildSettingsSlot);
    RenderSettings* settings = NewManager<RenderSettings>(kRenderSettingsSlot);
    settings->SetAmbientLight(ColorRGBA(0.2f, 0.2f, 0.2f, 1.0f));
    settings->AwakeObject(kAwakeFromCode);

    Shader* shader = NewResetObject<Shader>();
    const char* text = FindBuiltinShaderText(kDefaultDiffuseShaderResource);
    // The order of the tests matters: the text must exist before it is parsed, and support is
    // asked only of a shader that parsed.
    if (text == nullptr || !shader->SetScript(EngineString(text)) || !shader->IsSupported())
        return false;
    Material* material = Material::CreateWithShader(shader, 0);
    Mesh* cube = NewResetObject<Mesh>();
    FillCubeMesh(*cube);
    // FillCubeMesh has written the mesh's data directly, so the channels are marked as changed
    // before the mesh is awakened.
    cube->SetChannelsDirty(cube->GetAvailableChannels(), true);
    cube->AwakeObject(kAwakeFromCode);

    // A field of cubes standing on the ground ahead of the camera, which looks down on them.
    NewCube(*cube, *material, Vector3f(0.0f, -0.5f, 40.0f), Vector3f(80.0f, 1.0f, 80.0f));
    // Column and row come from i: cube 123 is column 23, row 2, at x = -1.8 and z = 17.4. Columns
    // run from x = -29.4 to 29.4, centred on the camera. Heights cycle through 1, 1.6 and 2.2
    // while the centres sit at 0.5, 0.8 and 1.1, half of each height, so every cube's base stays
    // at y = 0.
    for (int i = 0; i < kCasters; ++i)
        NewCube(*cube, *material,
                Vector3f(float(i % kColumns) * 1.2f - 29.4f, 0.5f + float(i % 3) * 0.3f,
                         15.0f + float(i / kColumns) * 1.2f),
                Vector3f(0.6f, 1.0f + float(i % 3) * 0.6f, 0.6f));
    GameObject* sunObject = NewTestGameObject("Sun", false);
    Transform* sunTransform = NewResetObject<Transform>();
    sunObject->AttachComponent(*sunTransform);
    sunTransform->SetLocalRotation(QuaternionFromEulerAngles(Vector3f(0.9f, 0.5f, 0.0f)));
    scene.sun = NewResetObject<Light>();
    sunObject->AttachComponent(*scene.sun);
    scene.sun->SetType(kLightDirectional);
    scene.sun->SetIntensity(0.5f);
    sunObject->MakeActive();
    // Called once, after all the cubes and the sun are in place, so this work falls outside the
    // timed frames.
    UpdateQueuedRenderers();

    GameObject* eye = NewTestGameObject("Camera", false);
    Transform* eyeTransform = NewResetObject<Transform>();
    eye->AttachComponent(*eyeTransform);
    eyeTransform->SetLocalPosition(Vector3f(0.0f, 20.0f, 0.0f));
    eyeTransform->SetLocalRotation(QuaternionFromEulerAngles(Vector3f(0.6f, 0.0f, 0.0f)));
    Camera* camera = NewResetObject<Camera>();
    camera->SetClearFlags(kCameraClearSolidColor);
    camera->SetBackgroundColor(ColorRGBA(0.0f, 0.0f, 0.0f, 1.0f));
    camera->SetRenderingPath(kRenderingPathForward);
    eye->AttachComponent(*camera);
    eye->MakeActive();
    // With a target texture the camera draws off screen, which is what DrawOffscreenCameras relies
    // on in the timed loop.
    camera->SetTargetTexture(RenderBufferManager::Instance()->GetTempBuffer(kTargetWidth, kTargetHeight, 2,
                                                                            kRTFormatARGB32, false, false, 0));
    return true;
}

void BM_TwoThousandCastersShadowsOnAndOff(benchmark::State& state)
{
    ShadowScene& scene = s_Scene;
    if (!scene.built)
    {
        // Google Benchmark may call this function several times while it settles on an iteration
        // count. The scene lives in a static and is built on the first call only; the flag is set
        // before the build so that a failure is not retried.
        scene.built = true;
        scene.valid = BuildScene(scene);
    }
    if (!scene.valid)
    {
        state.SkipWithError("the scene did not start");
        return;
    }
    const GLFinishCall& gl = s_Session.raw;
    // Returns the seconds taken by one block of frames. The light is switched first, then the
    // first Finish drains work left by the previous block so it is not charged to this one. The
    // second Finish waits until the driver has really drawn the frames, not just queued them.
    auto frames = [&](int shadows)
    {
        scene.sun->SetShadows(shadows);
        gl.Finish();
        const auto start = std::chrono::steady_clock::now();
        for (int frame = 0; frame < kFramesPerBlock; ++frame)
            scene.manager->DrawOffscreenCameras();
        gl.Finish();
        return SecondsSince(start);
    };
    // The first frames build the programs' driver code and fill the pool; neither side pays that.
    frames(kShadowHard);
    frames(kShadowNone);

    double shadowSeconds = 0, offSeconds = 0;
    // The two sides alternate within every iteration, so a slow drift in the machine's speed
    // touches both about equally.
    for (auto _ : state)
    {
        shadowSeconds += frames(kShadowHard);
        offSeconds += frames(kShadowNone);
    }
    // Frames drawn per side: 10 iterations make 20 frames, so 0.4 seconds would be reported as 20
    // ms per frame.
    const double count = double(state.iterations()) * kFramesPerBlock;
    ReportRates(state, double(kFramesPerBlock), "frames", "shadows", shadowSeconds, "off", offSeconds);
    state.counters["shadows_ms"] = shadowSeconds / count * 1e3;
    state.counters["off_ms"] = offSeconds / count * 1e3;
}
// Frames on a software driver are slow and few, so the longer minimum time gathers more of them
// for a steadier average.
BENCHMARK(BM_TwoThousandCastersShadowsOnAndOff)->Unit(benchmark::kMillisecond)->MinTime(3.0);
} // namespace

// A custom main replaces BENCHMARK_MAIN because the GL session and the lit scene's managers have
// to be started through StartSession.
int main(int argc, char** argv)
{
    return RunHeadlessBenchmarks(argc, argv, StartSession, nullptr);
}
