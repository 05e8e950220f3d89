// World matrices of a scene-sized hierarchy: 51,696 Transforms under 48 roots (each root with 1,076 descendants,
// six children per node, four levels deep), every world matrix asked for once per frame as renderers do. A frame in
// which every root moved (the whole scene's caches invalidated and refilled) is reported next to a frame in which
// nothing moved (every query a cache hit); "ratio" is the cost of the moving frame over the still one.

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/ObjectRegistry.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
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

double Seconds(Clock::duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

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

    // Asks for every world matrix once.
    float QueryAll() const
    {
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

void BM_WorldMatricesMovedFrameAgainstStillFrame(benchmark::State& state)
{
    Scene scene;
    scene.QueryAll();
    double movedSeconds = 0, stillSeconds = 0;
    std::int64_t frames = 0;
    float step = 0.001f;
    for (auto _ : state)
    {
        Clock::time_point start = Clock::now();
        for (Transform* root : scene.roots)
            root->SetLocalPosition(root->GetLocalPosition() + Vector3f(step, 0, 0));
        benchmark::DoNotOptimize(scene.QueryAll());
        Clock::time_point middle = Clock::now();
        benchmark::DoNotOptimize(scene.QueryAll());
        Clock::time_point end = Clock::now();
        movedSeconds += Seconds(middle - start);
        stillSeconds += Seconds(end - middle);
        ++frames;
        step = -step;
    }
    state.counters["transforms"] = double(scene.all.size());
    state.counters["moved_frame_ms"] = movedSeconds * 1e3 / double(frames);
    state.counters["still_frame_ms"] = stillSeconds * 1e3 / double(frames);
    state.counters["ratio"] = movedSeconds / stillSeconds;
}
BENCHMARK(BM_WorldMatricesMovedFrameAgainstStillFrame)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
