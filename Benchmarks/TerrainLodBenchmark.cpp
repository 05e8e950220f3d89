// A frame of a 1025 x 1025 terrain of rolling hills seen from above its near edge, headless on the software driver,
// twice over: through the terrain renderer (level-of-detail choice at a pixel error of 5, the neighbour rule, the
// patch meshes kept up to date, then one draw per drawn patch) and as the same height field at full resolution
// (every finest patch, 4096 meshes of 289 vertices, the most one 16-bit index list reaches, drawn alike). Both draw
// with one flat material into a 256 x 256 viewport and end with glFinish.
// Counters: frames per second of each, "lod_vs_full" (the full-resolution frame's time over the renderer's; the aim
// is 4 or more), and the patches the renderer drew.

#include "Benchmarks/HeadlessGLSession.h"
#include "Runtime/BaseClasses/NewObject.h"
#include "Runtime/Camera/MeshDraws.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/GameCode/DestroyObject.h"
#include "Runtime/GfxDevice/opengl/GLContext.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderGlobals.h"
#include "Runtime/Terrain/TerrainData.h"
#include "Runtime/Terrain/TerrainRenderer.h"
#include "Testing/TestClassRegistry.h"
#include "Tools/DataForge/ForgeTerrain.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <vector>

namespace
{
constexpr int kViewportSize = 256;
constexpr float kSide = 1024.0f;
constexpr float kFov = 60.0f;
constexpr float kPixelError = 5.0f;
constexpr int kFramesPerBlock = 4;

HeadlessGLSession<GLFinishCall> s_Session;

bool StartSession()
{
    if (!s_Session.Start())
        return false;
    s_Session.device->SetViewport(0, 0, kViewportSize, kViewportSize);
    StartTestClassRegistry({&RegisterClass_Mesh, &RegisterClass_Material, &RegisterClass_Shader,
                            &RegisterClass_Texture2D, &RegisterClass_TerrainData});
    StartTestMessageHandling();
    CreateGlobalPropertySheet();
    return true;
}

void EndSession()
{
    Shader::CleanupClass();
    CleanupLustrelGlobals();
    DestroyGfxDevice();
}

// The camera: above the terrain's near edge, looking at its middle.
const Vector3f kEye(kSide * 0.5f, 160.0f, -40.0f);
const Vector3f kTarget(kSide * 0.5f, 0.0f, kSide * 0.5f);

void LoadView(GfxDevice& device)
{
    const Vector3f forward = Normalize(kTarget - kEye);
    const Vector3f right = Normalize(Cross(forward, Vector3f(0.0f, 1.0f, 0.0f)));
    const Vector3f up = Cross(right, forward);
    Matrix4x4f projection;
    projection.MakePerspective(kFov, 1.0f, 1.0f, 4000.0f);
    Matrix4x4f view;
    view.SetBasis(right, up, -forward);
    view.Transpose();
    view.Translate(-kEye);
    device.LoadProjectionMatrix(projection.GetPtr(), false);
    device.LoadViewMatrix(view.GetPtr());
    device.SetWorldMatrixAndKind(Matrix4x4f::identity.GetPtr(), 1);
}

void BM_TerrainFrameLodAgainstFullResolution(benchmark::State& state)
{
    GfxDeviceGL& device = *s_Session.device;
    const GLFinishCall& gl = s_Session.raw;
    TerrainForge hills;
    hills.resolution = 1025;
    hills.size = Vector3f(kSide, 120.0f, kSide);
    hills.noisePeriod = 160.0f;
    hills.octaves = 5;
    TerrainData* data = ForgeTerrainData(hills);
    const Heightmap& heightmap = data->GetHeightmap();
    Material* flat = Material::CreateWithShaderText(
        "Shader \"Bench/Flat\" { SubShader { Pass { Cull Off Color (0.4, 0.6, 0.3, 1) } } }", 0);
    TerrainRenderer renderer(data->GetInstanceID(), Vector3f(0.0f, 0.0f, 0.0f), -1);

    // The full-resolution surface: every finest patch with full edges.
    const int finest = 1 << heightmap.GetLevels();
    std::vector<Mesh*> full;
    for (int y = 0; y < finest; ++y)
        for (int x = 0; x < finest; ++x)
        {
            Mesh* mesh = NewResetObject<Mesh>(kMemTerrain);
            mesh->AwakeObject(kAwakeFromCode);
            heightmap.BuildPatchMesh(*mesh, x, y, 0, 15, nullptr);
            Heightmap::SetPatchIndices(*mesh, 15);
            full.push_back(mesh);
        }

    int drawnPatches = 0;
    auto lodFrame = [&]
    {
        renderer.RenderStep1(kEye, kFov, float(kViewportSize), 0, kPixelError, 0.0f);
        renderer.RenderStep2();
        renderer.RenderStep3(nullptr, 0, false);
        LoadView(device);
        const VertexChannelBindings* channels = flat->SetPass(0, 0, true);
        drawnPatches = 0;
        for (int level = 0; level <= renderer.GetLevels(); ++level)
            for (int y = 0; y < (1 << (renderer.GetLevels() - level)); ++y)
                for (int x = 0; x < (1 << (renderer.GetLevels() - level)); ++x)
                {
                    const TerrainRenderer::PatchInfo info = renderer.GetPatchInfo(x, y, level);
                    if (info.state == TerrainRenderer::kDrawn && info.mesh != nullptr && channels != nullptr)
                    {
                        DrawMeshSubsetRaw(*channels, *info.mesh, 0);
                        ++drawnPatches;
                    }
                }
    };
    auto fullFrame = [&]
    {
        LoadView(device);
        const VertexChannelBindings* channels = flat->SetPass(0, 0, true);
        if (channels != nullptr)
            for (Mesh* mesh : full)
                DrawMeshSubsetRaw(*channels, *mesh, 0);
    };
    const float clear[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    auto block = [&](auto frame)
    {
        gl.Finish();
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kFramesPerBlock; ++i)
        {
            device.Clear(kGfxClearAll, clear, 1.0f, 0);
            frame();
        }
        gl.Finish();
        return SecondsSince(start);
    };
    // The first frames build the meshes and grow the driver's heaps.
    block(lodFrame);
    block(fullFrame);

    double lodSeconds = 0, fullSeconds = 0;
    for (auto _ : state)
    {
        lodSeconds += block(lodFrame);
        fullSeconds += block(fullFrame);
    }
    ReportRates(state, kFramesPerBlock, "frames", "lod", lodSeconds, "full", fullSeconds);
    state.counters["drawn_patches"] = drawnPatches;

    for (Mesh* mesh : full)
        DestroyObjectImmediately(mesh);
    renderer.ReleaseResources();
    DestroyObjectImmediately(flat);
    DestroyObjectImmediately(data);
}
BENCHMARK(BM_TerrainFrameLodAgainstFullResolution)->Unit(benchmark::kMillisecond)->Iterations(3);
} // namespace

int main(int argc, char** argv)
{
    return RunHeadlessBenchmarks(argc, argv, StartSession, EndSession);
}
