// The cost of one camera's cull: 100,000 renderers scattered in a cube of 1,000 units around a 60 degree camera,
// culled through the camera's Culler (the scene's frustum test, the layer, LOD and layer-distance filters, the
// callback that fills the cull output and the copy of each visible renderer's transform info). The baseline is a
// plain loop over the same boxes against the same six planes that writes the index of each box inside.
//
// Counters: renderers per second of each, and "cull_vs_plain", the culler's time over the plain loop's (1 would be
// the plain loop's speed; the aim is at most 1.5).

#include "Benchmarks/Support/BenchmarkClock.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/Camera/Culler.h"
#include "Runtime/Camera/SceneCullSetup.h"
#include "Runtime/Camera/TavixScene.h"
#include "Runtime/Geometry/Intersection.h"
#include "Testing/TestClassRegistry.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <random>
#include <vector>

namespace
{
constexpr int kRenderers = 100000;

// A renderer with nothing behind it: its transform info is fixed, as a clean renderer's is.
class BoxRenderer : public BaseRenderer
{
public:
    explicit BoxRenderer(const AABB& bounds) : BaseRenderer(kRendererUnknown)
    {
        m_TransformInfo.worldAABB = bounds;
        m_TransformInfo.localAABB = bounds;
        m_TransformDirty = m_BoundsDirty = false;
    }
    void Render(int, const VertexChannelBindings&) override {}
    void UpdateTransformInfo() override {}
    int GetLayer() const override { return 0; }
    int GetMaterialCount() const override { return 0; }
    PPtr<Material> GetMaterial(int) const override { return PPtr<Material>(); }
};

struct CullWorld
{
    CullWorld()
    {
        StartTestClassRegistry(
            {&RegisterClass_GameManager, &RegisterClass_LevelGameManager, &RegisterClass_TavixScene});
        scene = static_cast<TavixScene*>(
            Object::CreateObjectOfClass(TavixScene::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        SetManagerSlot(kSceneSlot, scene);

        std::mt19937 random(7);
        std::uniform_real_distribution<float> position(-500.0f, 500.0f);
        std::uniform_real_distribution<float> size(0.5f, 4.0f);
        for (int i = 0; i < kRenderers; ++i)
        {
            const AABB bounds(Vector3f(position(random), position(random), position(random)),
                              Vector3f(size(random), size(random), size(random)));
            renderers.push_back(std::make_unique<BoxRenderer>(bounds));
            scene->AddNode(renderers.back().get(), 0, bounds);
            boxes.push_back(bounds);
        }

        // A camera at the origin looking down -z, as the projection does, with planar layer distances at its far
        // plane.
        Matrix4x4f projection;
        projection.MakePerspective(60.0f, 1.0f, 0.3f, 1000.0f);
        ExtractProjectionPlanes(projection, setup.m_Planes);
        setup.m_PlaneCount = 6;
        setup.m_WorldToClip = projection;
        setup.m_LayerCullMode = kLayerCullPlanar;
        for (float& distance : setup.m_LayerFarDistances)
            distance = setup.m_Planes[5].d;
    }
    ~CullWorld()
    {
        SetManagerSlot(kSceneSlot, nullptr);
        DestroyObjectInstance(scene);
        CleanupAllClassRecords();
    }

    TavixScene* scene = nullptr;
    std::vector<std::unique_ptr<BoxRenderer>> renderers;
    std::vector<AABB> boxes;
    SceneCullSetup setup;
};

CullWorld& World()
{
    static CullWorld world;
    return world;
}

void BM_CullVersusPlainPlanes(benchmark::State& state)
{
    CullWorld& world = World();
    Culler culler;
    CameraCullOutput output;
    std::vector<int> inside;
    inside.reserve(kRenderers);
    double cullSeconds = 0.0, plainSeconds = 0.0;
    std::size_t visible = 0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        output.visible.clear();
        SceneCullSetup setup = world.setup;
        culler.Run(setup, nullptr, output);
        benchmark::DoNotOptimize(output.visible.data());
        const auto middle = std::chrono::steady_clock::now();

        inside.clear();
        for (int i = 0; i < kRenderers; ++i)
        {
            if (BoundsInsidePlanes(world.boxes[std::size_t(i)], world.setup.m_Planes, 6))
                inside.push_back(i);
        }
        benchmark::DoNotOptimize(inside.data());
        const auto end = std::chrono::steady_clock::now();

        cullSeconds += Seconds(middle - start);
        plainSeconds += Seconds(end - middle);
        visible = output.visible.size();
        if (visible != inside.size())
            state.SkipWithError("the culler and the plain loop disagree");
    }
    state.counters["visible"] = double(visible);
    state.counters["cull_renderers_per_s"] = double(kRenderers) * double(state.iterations()) / cullSeconds;
    state.counters["plain_renderers_per_s"] = double(kRenderers) * double(state.iterations()) / plainSeconds;
    state.counters["cull_vs_plain"] = cullSeconds / plainSeconds;
}
BENCHMARK(BM_CullVersusPlainPlanes)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
