// World matrices of a scene-sized hierarchy: 51,696 Transforms under 48 roots (each root with 1,076 descendants,
// six children per node, four levels deep). A frame ends as the player's does: the cache's walk refills the world
// matrices that changed, then the consumers told of a change (renderers hear "OnTransformChanged") ask for their
// matrix. A frame in which every root moved (every matrix refilled and asked for) is reported next to a frame in
// which nothing moved (the walk finds no changed flag and nobody asks); "ratio" is the still frame's cost over the
// moving one's.

#include "Benchmarks/Support/BenchmarkClock.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/ObjectRegistry.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/GameCode/WorldMatrixCache.h"
#include "Testing/TestClassRegistry.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

namespace
{
constexpr int kRootCount = 48;
constexpr int kDescendantsPerRoot = 1076;
constexpr int kChildrenPerNode = 6;

using Clock = std::chrono::steady_clock;

Transform* NewTransform(Transform* parent, float offset)
{
    Transform* transform = static_cast<Transform*>(
        Object::CreateObjectOfClass(Transform::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    transform->Reset();
    transform->SetLocalTRS(AxisAngleToQuaternion(Vector3f(0, 1, 0), offset), Vector3f(offset, 1, 0), Vector3f(1, 1, 1));
    if (parent != nullptr)
        transform->SetParent(parent, kKeepLocalValues);
    return transform;
}

struct Scene
{
    std::vector<Transform*> roots;
    std::vector<Transform*> all;

    Scene()
    {
        StartTestClassRegistry({&RegisterClass_EditorExtension, &RegisterClass_Component, &RegisterClass_Transform});
        for (int r = 0; r < kRootCount; ++r)
        {
            std::vector<Transform*> tree{NewTransform(nullptr, float(r))};
            for (int i = 1; i <= kDescendantsPerRoot; ++i)
                tree.push_back(NewTransform(tree[(i - 1) / kChildrenPerNode], 0.01f * float(i)));
            roots.push_back(tree.front());
            all.insert(all.end(), tree.begin(), tree.end());
        }
    }
    ~Scene()
    {
        for (Transform* transform : all)
            DestroyObjectInstance(transform);
        CleanupAllClassRecords();
    }

    // The end of a frame: the walk over the changed flags, then, when everything moved, every consumer asking.
    float EndFrame(bool moved) const
    {
        GetWorldMatrixCache().RefreshChangedMatrices();
        if (!moved)
            return 0;
        float sum = 0;
        Matrix4x4f matrix;
        for (const Transform* transform : all)
        {
            transform->GetLocalToWorldMatrix(matrix);
            // A renderer uploads the whole matrix: keep the compiler from reading only the element summed.
            benchmark::DoNotOptimize(matrix);
            sum += matrix[12];
        }
        return sum;
    }
};

void BM_WorldMatricesStillFrameAgainstMovedFrame(benchmark::State& state)
{
    Scene scene;
    scene.EndFrame(true);
    double movedSeconds = 0, stillSeconds = 0;
    std::int64_t frames = 0;
    float step = 0.001f;
    for (auto _ : state)
    {
        Clock::time_point start = Clock::now();
        for (Transform* root : scene.roots)
            root->SetLocalPosition(root->GetLocalPosition() + Vector3f(step, 0, 0));
        benchmark::DoNotOptimize(scene.EndFrame(true));
        Clock::time_point middle = Clock::now();
        benchmark::DoNotOptimize(scene.EndFrame(false));
        Clock::time_point end = Clock::now();
        movedSeconds += Seconds(middle - start);
        stillSeconds += Seconds(end - middle);
        ++frames;
        step = -step;
    }
    state.counters["transforms"] = double(scene.all.size());
    state.counters["moved_frame_ms"] = movedSeconds * 1e3 / double(frames);
    state.counters["still_frame_ms"] = stillSeconds * 1e3 / double(frames);
    state.counters["ratio"] = stillSeconds / movedSeconds;
}
BENCHMARK(BM_WorldMatricesStillFrameAgainstMovedFrame)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
