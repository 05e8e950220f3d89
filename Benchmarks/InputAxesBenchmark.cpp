// One frame of axis updates in the input manager (30 button axes, 16 keys held) against a plain loop written here
// over the same axes and key states: flat records, a bool per key, no virtual call and no range checks. Each figure
// is reported next to its baseline from the same run; "ratio" < 1 means the engine's side is faster.

#include "Benchmarks/Support/BenchmarkClock.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/BaseClasses/ObjectRegistry.h"
#include "Runtime/Input/InputManager.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace
{
constexpr int kAxisCount = 30;
constexpr int kHeldKeys = 16;
constexpr float kFrameTime = 1.0f / 60.0f;

using Clock = std::chrono::steady_clock;

// The baseline's axis: the fields a button axis reads, nothing more.
struct PlainAxis
{
    int positive, negative, altPositive, altNegative;
    float value, raw, sensitivity, gravity;
    bool snap;
};

void UpdatePlain(std::vector<PlainAxis>& axes, const bool* keys, float dt)
{
    for (PlainAxis& axis : axes)
    {
        const bool positive = keys[axis.positive] || keys[axis.altPositive];
        const bool negative = keys[axis.negative] || keys[axis.altNegative];
        axis.raw = 0.0f;
        if (positive && !negative)
        {
            axis.value = axis.snap && axis.value < 0.0f ? 0.0f : axis.value + axis.sensitivity * dt;
            if (axis.value < 0.0f)
                axis.value += axis.gravity * dt;
            axis.value = std::min(axis.value, 1.0f);
            axis.raw = 1.0f;
        }
        else if (negative && !positive)
        {
            axis.value = axis.snap && axis.value > 0.0f ? 0.0f : axis.value - axis.sensitivity * dt;
            if (axis.value > 0.0f)
                axis.value -= axis.gravity * dt;
            axis.value = std::max(axis.value, -1.0f);
            axis.raw = -1.0f;
        }
        else if (!positive && !negative && axis.gravity != 0.0f)
        {
            if (axis.value > 0.0f)
                axis.value = std::max(axis.value - axis.gravity * dt, 0.0f);
            else if (axis.value < 0.0f)
                axis.value = std::min(axis.value + axis.gravity * dt, 0.0f);
        }
    }
}

void BM_UpdateAxesAgainstPlainLoop(benchmark::State& state)
{
    ResetClassRegistry();
    RegisterClass_GameManager();
    RegisterClass_GlobalGameManager();
    RegisterClass_InputManager();
    InitializeAllClassRecords();
    auto* input = static_cast<InputManager*>(
        Object::CreateObjectOfClass(InputManager::kClassID, 0, kMemBaseObject, kCreateObjectDefault));

    // Axis i is driven by letter keys and number-row keys, so some axes see one side held, some both, some none.
    InputManager::Axes& axes = input->GetAxes();
    axes.clear();
    std::vector<PlainAxis> plain;
    for (int i = 0; i < kAxisCount; ++i)
    {
        InputAxis axis;
        axis.positiveButton = 'a' + i % 26;
        axis.negativeButton = 'a' + (i + 7) % 26;
        axis.altPositiveButton = '0' + i % 10;
        axis.altNegativeButton = 282 + i % 15; // f1..f15
        axis.sensitivity = 3.0f;
        axis.gravity = 3.0f;
        axis.snap = (i % 2) == 0;
        axes.push_back(axis);
        plain.push_back({axis.positiveButton, axis.negativeButton, axis.altPositiveButton, axis.altNegativeButton, 0.0f,
                         0.0f, axis.sensitivity, axis.gravity, axis.snap});
    }
    bool keys[kKeyCodeCount] = {};
    for (int k = 0; k < kHeldKeys; ++k)
    {
        const int code = k < 12 ? 'a' + 2 * k : '0' + (k - 12);
        input->SetKeyState(code, true);
        keys[code] = true;
    }
    input->EndFrame();

    double managerSeconds = 0, plainSeconds = 0;
    std::int64_t frames = 0;
    for (auto _ : state)
    {
        // A batch of frames per timing, so the clock's own cost stays out of the figures.
        constexpr int kBatch = 256;
        const Clock::time_point start = Clock::now();
        for (int f = 0; f < kBatch; ++f)
            input->UpdateAxes(kFrameTime);
        const Clock::time_point middle = Clock::now();
        for (int f = 0; f < kBatch; ++f)
        {
            UpdatePlain(plain, keys, kFrameTime);
            benchmark::ClobberMemory();
        }
        const Clock::time_point end = Clock::now();
        benchmark::DoNotOptimize(input->GetAxes()[0].value);
        benchmark::DoNotOptimize(plain[0].value);
        managerSeconds += Seconds(middle - start);
        plainSeconds += Seconds(end - middle);
        frames += kBatch;
    }
    state.counters["manager_ns_per_frame"] = managerSeconds * 1e9 / double(frames);
    state.counters["plain_ns_per_frame"] = plainSeconds * 1e9 / double(frames);
    state.counters["ratio"] = managerSeconds / plainSeconds;

    DestroyObjectInstance(input);
}
BENCHMARK(BM_UpdateAxesAgainstPlainLoop);
} // namespace

BENCHMARK_MAIN();
