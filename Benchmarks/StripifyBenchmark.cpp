// Stripifying a 20,000-triangle grid (100 x 100 quads, 16-bit indices, as the mesh optimizer hands it over) against
// std::sort of the same 60,000 edge keys, which is the comparison sort the linear-time ranker stands in for. Both are
// timed in the same iteration; "ratio" is what the whole stripifier (adjacency, strip growing, joining) costs over
// sorting its edges once.

#include "Benchmarks/Support/BenchmarkClock.h"
#include "Runtime/Filters/Mesh/Stripifier.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

const UInt32 kQuads = 100;

std::vector<UInt16> MakeGrid()
{
    std::vector<UInt16> indices;
    const UInt32 columns = kQuads + 1;
    for (UInt32 y = 0; y < kQuads; ++y)
        for (UInt32 x = 0; x < kQuads; ++x)
        {
            const UInt16 a = UInt16(y * columns + x), b = UInt16(a + 1), c = UInt16(a + columns), d = UInt16(c + 1);
            indices.insert(indices.end(), {a, b, c, c, b, d});
        }
    return indices;
}

// One key per edge, lower reference in the high half, as the adjacency build groups them.
std::vector<UInt64> EdgeKeys(const std::vector<UInt16>& indices)
{
    std::vector<UInt64> keys;
    for (std::size_t i = 0; i < indices.size(); i += 3)
    {
        const UInt16 ends[3][2] = {
            {indices[i], indices[i + 1]}, {indices[i], indices[i + 2]}, {indices[i + 1], indices[i + 2]}};
        for (const auto& end : ends)
            keys.push_back(UInt64(std::min(end[0], end[1])) << 32 | std::max(end[0], end[1]));
    }
    return keys;
}

void BM_StripifyGrid(benchmark::State& state)
{
    const std::vector<UInt16> indices = MakeGrid();
    const UInt32 triangleCount = UInt32(indices.size() / 3);
    const std::vector<UInt64> edges = EdgeKeys(indices);
    std::vector<UInt64> sorted;
    double stripifySeconds = 0, sortSeconds = 0;
    UInt32 stripLength = 0;
    bool failed = false;
    for (auto _ : state)
    {
        const Clock::time_point start = Clock::now();
        {
            Stripifier stripifier;
            TriangleStripifierResult result = {};
            failed |= !stripifier.Init(indices.data(), nullptr, triangleCount) || !stripifier.Strip(result);
            stripLength = failed ? 0 : result.stripLengths[0];
            benchmark::DoNotOptimize(result.stripIndices);
        }
        const Clock::time_point middle = Clock::now();
        sorted = edges;
        std::sort(sorted.begin(), sorted.end());
        benchmark::DoNotOptimize(sorted.data());
        const Clock::time_point end = Clock::now();
        stripifySeconds += Seconds(middle - start);
        sortSeconds += Seconds(end - middle);
    }
    const double iterations = double(state.iterations());
    state.counters["stripify_ms"] = stripifySeconds * 1e3 / iterations;
    state.counters["edge_sort_ms"] = sortSeconds * 1e3 / iterations;
    state.counters["ratio"] = stripifySeconds / sortSeconds;
    state.counters["strip_length"] = stripLength;
    if (failed)
        state.SkipWithError("the grid did not stripify");
}
BENCHMARK(BM_StripifyGrid)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
