// The cost of a frame's one-frame renderers: 10,000 meshes queued for every camera ("Graphics.DrawMesh" without a
// camera) and dropped again at the end of the frame, as the player loop does. Each renderer computes its transform kind
// and world bounds once and comes from the renderers' pool. The baseline makes and frees the same number of objects of
// the same size on the heap and keeps their pointers in a growable array, the least a heap-per-draw design would pay.
//
// Counters: renderers per second of each, and "queue_vs_heap", the queue's time over the baseline's (the aim is at
// most 1.5: transform work and pooling together should cost about what bare heap traffic does).

#include "Benchmarks/Support/BenchmarkClock.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/Camera/IntermediateRenderer.h"
#include "Runtime/Camera/TavixScene.h"
#include "Testing/TestClassRegistry.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

namespace
{
constexpr int kRenderers = 10000;

struct QueueWorld
{
    QueueWorld()
    {
        StartTestClassRegistry(
            {&RegisterClass_GameManager, &RegisterClass_LevelGameManager, &RegisterClass_TavixScene});
        scene = static_cast<TavixScene*>(
            Object::CreateObjectOfClass(TavixScene::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        SetManagerSlot(kSceneSlot, scene);
    }
    ~QueueWorld()
    {
        SetManagerSlot(kSceneSlot, nullptr);
        DestroyObjectInstance(scene);
        CleanupAllClassRecords();
    }

    TavixScene* scene = nullptr;
};

// As large as a renderer, so the baseline moves the same bytes.
struct HeapBlock
{
    unsigned char bytes[sizeof(IntermediateRenderer)];
};

void BM_QueueVersusHeap(benchmark::State& state)
{
    QueueWorld world;
    std::vector<HeapBlock*> blocks;
    double queueSeconds = 0.0, heapSeconds = 0.0;
    Matrix4x4f matrix;
    matrix.MakeTranslationRotationScale(Vector3f(1, 2, 3), Quaternionf::identity(), Vector3f(2, 2, 2));
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kRenderers; ++i)
            AddIntermediateRenderer(
                IntermediateRenderer::Create(matrix, nullptr, PPtr<Material>(), i & 31, true, true, 0), nullptr);
        benchmark::DoNotOptimize(world.scene->GetIntermediateRenderers().renderers.data());
        world.scene->ClearIntermediateRenderers();
        const auto middle = std::chrono::steady_clock::now();

        for (int i = 0; i < kRenderers; ++i)
            blocks.push_back(new HeapBlock());
        benchmark::DoNotOptimize(blocks.data());
        for (HeapBlock* block : blocks)
            delete block;
        blocks.clear();
        const auto end = std::chrono::steady_clock::now();

        queueSeconds += Seconds(middle - start);
        heapSeconds += Seconds(end - middle);
    }
    state.counters["queue_renderers_per_s"] = double(kRenderers) * double(state.iterations()) / queueSeconds;
    state.counters["heap_renderers_per_s"] = double(kRenderers) * double(state.iterations()) / heapSeconds;
    state.counters["queue_vs_heap"] = queueSeconds / heapSeconds;
}
BENCHMARK(BM_QueueVersusHeap)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
