// Cached curve evaluation over 10,000 curves of 8 keys, each sampled at a random time per pass, against a plain
// Hermite loop over the same keys written here (binary search for the segment, then the Hermite basis). Random
// times are the cache's worst case: most samples land in another segment and refill it. Both are reported in
// nanoseconds per sample next to each other; "ratio" is the cached evaluator's time over the plain loop's (the aim
// is 1.5 or less).

#include "Benchmarks/Support/BenchmarkClock.h"
#include "Runtime/Math/AnimationCurve.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <vector>

namespace
{
constexpr int kCurveCount = 10000;
constexpr int kKeysPerCurve = 8;
constexpr int kPasses = 16;

using Clock = std::chrono::steady_clock;

// The baseline: keys clamped at both ends, the segment found by binary search, the value by the Hermite basis.
float PlainEvaluate(const Keyframe* keys, int count, float t)
{
    if (t <= keys[0].time)
        return keys[0].value;
    if (t >= keys[count - 1].time)
        return keys[count - 1].value;
    const Keyframe* right =
        std::upper_bound(keys, keys + count, t, [](float time, const Keyframe& key) { return time < key.time; });
    const Keyframe& r = *right;
    const Keyframe& l = *(right - 1);
    const float dx = r.time - l.time;
    const float s = (t - l.time) / dx;
    const float s2 = s * s;
    const float s3 = s2 * s;
    return (2.0f * s3 - 3.0f * s2 + 1.0f) * l.value + (s3 - 2.0f * s2 + s) * dx * l.outSlope +
           (s3 - s2) * dx * r.inSlope + (3.0f * s2 - 2.0f * s3) * r.value;
}

void BM_CachedCurvesAgainstPlainHermite(benchmark::State& state)
{
    std::mt19937 random(42);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<AnimationCurve> curves(kCurveCount);
    std::vector<Keyframe> plainKeys;
    plainKeys.reserve(kCurveCount * kKeysPerCurve);
    for (AnimationCurve& curve : curves)
    {
        float time = 0.0f;
        for (int k = 0; k < kKeysPerCurve; ++k)
        {
            const Keyframe key(time, unit(random) * 2.0f - 1.0f, unit(random) - 0.5f, unit(random) - 0.5f);
            curve.AddKey(key);
            plainKeys.push_back(key);
            time += 0.1f + unit(random);
        }
    }
    std::vector<float> times(kPasses * kCurveCount);
    for (int pass = 0; pass < kPasses; ++pass)
        for (int i = 0; i < kCurveCount; ++i)
            times[pass * kCurveCount + i] = unit(random) * curves[i].KeyTimeRange().second;

    double cachedSeconds = 0.0, plainSeconds = 0.0;
    long long samples = 0;
    int pass = 0;
    float sink = 0.0f;
    for (auto _ : state)
    {
        const float* passTimes = &times[pass * kCurveCount];
        pass = (pass + 1) % kPasses;

        const Clock::time_point start = Clock::now();
        for (int i = 0; i < kCurveCount; ++i)
            sink += curves[i].Evaluate(passTimes[i]);
        const Clock::time_point middle = Clock::now();
        for (int i = 0; i < kCurveCount; ++i)
            sink += PlainEvaluate(&plainKeys[i * kKeysPerCurve], kKeysPerCurve, passTimes[i]);
        const Clock::time_point end = Clock::now();

        cachedSeconds += Seconds(middle - start);
        plainSeconds += Seconds(end - middle);
        samples += kCurveCount;
    }
    benchmark::DoNotOptimize(sink);
    state.counters["cached_ns_per_sample"] = cachedSeconds * 1e9 / double(samples);
    state.counters["plain_ns_per_sample"] = plainSeconds * 1e9 / double(samples);
    state.counters["ratio"] = cachedSeconds / plainSeconds;
}
BENCHMARK(BM_CachedCurvesAgainstPlainHermite)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
