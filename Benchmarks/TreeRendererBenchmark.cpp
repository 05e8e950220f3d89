// One camera's tree pass over a forest of 20,000 trees: TreeRenderer::Render (the partition's culling and back-to-
// front walk, mesh trees, individual and cell billboards) next to a brute-force loop that tests every tree's box
// against the six frustum planes and sorts the visible ones by distance, the least a design without the partition
// would pay before drawing anything.
//
// Counters: frames per second of each, and "render_vs_brute", the renderer's time over the loop's (the aim is 0.5
// or better: cells let whole groups of trees be culled or drawn at once).

#include "Benchmarks/Support/BenchmarkClock.h"
#include "Runtime/BaseClasses/NewObject.h"
#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Filters/Renderer/MeshRenderer.h"
#include "Runtime/GameCode/AddComponent.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/Geometry/Intersection.h"
#include "Runtime/Geometry/Plane.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Terrain/TerrainData.h"
#include "Runtime/Terrain/TreeRenderer.h"
#include "Testing/ObjectTestCleanup.h"
#include "Testing/TestClassRegistry.h"
#include "Testing/TestGameObject.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <vector>

namespace
{
constexpr int kTrees = 20000;

// Owns everything the tree pass needs, from class records and device to terrain and one prototype.
// It has to outlive any TreeRenderer, which is given a pointer into its tree database.
struct Forest
{
    Forest()
    {
        // Class records come first, since every object made below, the prefab's components
        // included, is created through its class.
        StartTestClassRegistry({&RegisterClass_Texture2D, &RegisterClass_RenderTexture, &RegisterClass_TerrainData,
                                &RegisterClass_Mesh, &RegisterClass_Shader, &RegisterClass_Material,
                                &RegisterClass_GameObject, &RegisterClass_Component, &RegisterClass_Transform,
                                &RegisterClass_MeshFilter, &RegisterClass_Renderer, &RegisterClass_MeshRenderer});
        SetGfxDevice(TAVIX_NEW(NullGfxDevice, kMemRenderer)());
        data = NewResetObject<TerrainData>(kMemTerrain);
        data->GetHeightmap().SetResolution(0);
        // Tree positions are stored as fractions of this size, so x = 0.25 stands 500 units along
        // the terrain.
        data->GetHeightmap().SetSize(Vector3f(2000.0f, 100.0f, 2000.0f));

        Mesh* mesh = NewResetObject<Mesh>(kMemTerrain);
        // One slanted triangle is enough to give a box with extent on all axes: centre (0, 3, 0),
        // extent (1, 3, 1). RecalculateBounds has to follow SetVertices to pick it up.
        const Vector3f vertices[3] = {Vector3f(-1, 0, -1), Vector3f(0, 6, 0), Vector3f(1, 0, 1)};
        const UInt16 triangle[3] = {0, 1, 2};
        mesh->SetVertices(vertices, 3);
        mesh->SetIndices(triangle, 3, 0, kMeshIndices16Bit);
        mesh->RecalculateBounds();
        GameObject* prefab = NewTestGameObject("Tree", false);
        static_cast<MeshFilter*>(AddComponentWithRequirements(*prefab, kClassIDMeshFilter, nullptr, nullptr))
            ->SetSharedMesh(mesh);
        auto* renderer =
            static_cast<MeshRenderer*>(AddComponentWithRequirements(*prefab, kClassIDMeshRenderer, nullptr, nullptr));
        renderer->SetMaterialCount(1);
        renderer->SetMaterial(Material::CreateWithShaderText("Shader \"Bench/Bark\" { SubShader { Pass { } } }", 0), 0);
        TreePrototype prototype;
        prototype.prefab = PPtr<GameObject>(prefab);
        TreeDatabase& trees = data->GetTreeDatabase();
        trees.SetTreePrototypes(&prototype, 1);
        // The fixed seed repeats the same forest on every run, so timings from different runs
        // compare the same work.
        std::mt19937 random(11);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        for (int i = 0; i < kTrees; ++i)
        {
            TreeInstance tree;
            tree.position = Vector3f(unit(random), 0.0f, unit(random));
            // One draw sets both scales, keeping the proportions. They range from 0.8 to 1.2, so
            // the 6-unit mesh stands 4.8 to 7.2 units high.
            tree.widthScale = tree.heightScale = 0.8f + 0.4f * unit(random);
            trees.GetInstances().push_back(tree);
        }
        // Called once the list is full, because the loop above writes to the instance list
        // directly.
        trees.SetTreeInstances();
    }
    ~Forest()
    {
        // Objects go before the device and the class records, which have to last until the final
        // object is destroyed.
        DestroyObjectsOfClassForTests(kClassIDTerrainData);
        DestroyLeftoverObjectsForTests();
        DestroyGfxDevice();
        CleanupAllClassRecords();
    }
    TerrainData* data = nullptr;
};

// The brute-force pass: every tree's box against the planes, the visible ones sorted nearest last.
void BruteForce(const TreeDatabase& trees, const Vector3f& size, const Plane* planes, const Vector3f& camera,
                std::vector<std::pair<float, int>>& visible)
{
    // Clearing keeps the capacity, so after the first frame the same view causes no further
    // allocation.
    visible.clear();
    // Only the first prototype's box is read, which fits this forest because it has a single
    // prototype.
    const AABB& local = trees.GetRenderData()[0].bounds;
    const EngineVector<TreeInstance>& instances = trees.GetInstances();
    for (int i = 0; i < int(instances.size()); ++i)
    {
        const TreeInstance& tree = instances[i];
        const Vector3f p = Scale(size, tree.position);
        const Vector3f scale(tree.widthScale, tree.heightScale, tree.widthScale);
        // The box scales about the tree's foot, not its own centre. With local centre y 3, extent
        // y 3 and scale 0.8, both become 2.4 and the box still starts at the ground, reaching 4.8.
        const AABB box(p + Scale(local.m_Center, scale), Scale(local.m_Extent, scale));
        if (!BoundsInsideFrustum(box, planes))
            continue;
        const Vector3f offset = p - camera;
        // Squared distance sorts the same as distance and saves the root. Height is left out: a
        // tree at (1000, 0, 50) is 100 units ahead of the camera and gets 10,000, whatever the
        // camera's height.
        visible.emplace_back(offset.x * offset.x + offset.z * offset.z, i);
    }
    std::sort(visible.begin(), visible.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
}

void BM_TreeRenderVersusBruteForce(benchmark::State& state)
{
    Forest forest;
    TreeDatabase& trees = forest.data->GetTreeDatabase();
    TreeRenderer renderer(&trees, Vector3f(0, 0, 0), -1);
    // The camera stands midway along the terrain's edge, 50 units outside it, and looks across it
    // towards +z.
    const Vector3f camera(1000.0f, 20.0f, -50.0f);
    Matrix4x4f cameraToWorld, worldToCamera, projection;
    // The camera looks down its own negative z axis, so a z axis of (0, 0, -1) faces world +z, the
    // direction handed to Render. The x axis is negated to keep the basis right-handed.
    cameraToWorld.SetPositionAndBasis(camera, Vector3f(-1, 0, 0), Vector3f(0, 1, 0), Vector3f(0, 0, -1));
    InvertAffineMatrix4x4(cameraToWorld, worldToCamera);
    // No tree lies deeper than about 2,050 units, so the far plane at 3,000 removes none and the
    // side planes do the culling.
    projection.MakePerspective(60.0f, 16.0f / 9.0f, 0.3f, 3000.0f);
    const Matrix4x4f worldToClip = projection * worldToCamera;
    Plane planes[6];
    ExtractProjectionPlanes(worldToClip, planes);
    const Vector3f size = forest.data->GetHeightmap().GetSize();
    std::vector<std::pair<float, int>> visible;

    // The two passes are timed separately here, as the benchmark's own time per iteration covers
    // both together.
    double renderSeconds = 0.0, bruteSeconds = 0.0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        renderer.Render(nullptr, camera, Vector3f(0, 0, 1), worldToClip, nullptr, 0, 50.0f, 2000.0f, 20.0f, 50, 0);
        benchmark::DoNotOptimize(renderer.GetMeshTrees().data());
        const auto middle = std::chrono::steady_clock::now();
        BruteForce(trees, size, planes, camera, visible);
        benchmark::DoNotOptimize(visible.data());
        const auto end = std::chrono::steady_clock::now();
        renderSeconds += Seconds(middle - start);
        bruteSeconds += Seconds(end - middle);
    }
    state.counters["render_frames_per_s"] = double(state.iterations()) / renderSeconds;
    state.counters["brute_frames_per_s"] = double(state.iterations()) / bruteSeconds;
    // Both sums cover the same number of frames, so they divide directly: 0.5 means the renderer
    // took half the loop's time.
    state.counters["render_vs_brute"] = renderSeconds / bruteSeconds;
}
BENCHMARK(BM_TreeRenderVersusBruteForce)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
