// The cost of the visibility data's point lookups and decoded rows.
//
// Point location: 1,000,000 random points located through the tree walker and mapped to their cell in a forged tile
// of 4,096 cells (a balanced tree 12 levels deep), next to a linear scan of the cells' boxes for the first that holds
// the point, run on every 100th point. Counter "ratio": the walk's time per point over the scan's (the aim is 0.05
// or less).
//
// Row cache: a camera staying in its cell asks for the same decoded row again and again; each hit is timed next to a
// memcpy of the decoded row, what serving it by copy would cost. Counter "ratio": the hit's time over the copy's (the
// aim is 2 or less).

#include "Benchmarks/Support/BenchmarkClock.h"
#include "Runtime/Visibility/OcclusionQuery.h"
#include "Runtime/Visibility/PVSData.h"
#include "Runtime/Visibility/PVSRowStore.h"
#include "Runtime/Visibility/PVSTreeCodes.h"
#include "Tools/DataForge/ForgeVisibilityData.h"

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace
{
constexpr UInt32 kDepth = 12; // 4,096 leaves
constexpr int kPoints = 1000000;
constexpr int kScanStride = 100;
constexpr UInt32 kRowColumns = 2000 * 32;

struct Box
{
    float minimum[3], maximum[3];
};

struct LookupWorld
{
    LookupWorld()
    {
        ForgedVisibilityData forged;
        forged.maximum = {64, 64, 64};
        forged.leafFirstEntry = {0};
        forged.cellPositions = {0, 1 << kDepth};
        forged.regionPositions = {0, 0};
        forged.objectTable.assign(kRowColumns, 0);
        ForgedVisibilityTile tile;
        tile.maximum = forged.maximum;
        tile.treeCodes = ForgeBalancedTreeCodes(kDepth);
        tile.compressed = true;
        tile.cellCount = 1u << kDepth;
        for (UInt32 leaf = 0; leaf < tile.cellCount; ++leaf)
            tile.leafCells.push_back(SInt32(leaf << 1));
        tile.columnCount = kRowColumns;
        std::mt19937 random(1);
        std::vector<UInt32> row(kRowColumns / 32);
        for (UInt32& word : row)
            word = random() & random();
        tile.rows = {row, row};
        tile.leafRows.assign(tile.cellCount, 0);
        tile.leafRows[0] = 1;
        forged.tiles.push_back(tile);
        const std::vector<UInt8> bytes = ForgeVisibilityData(forged);
        data.reset(PVSData::Load(bytes.data(), bytes.size()));
        std::vector<std::array<float, 6>> leafBoxes;
        ForgeBalancedTreeLeafBoxes(kDepth, {0, 0, 0}, {64, 64, 64}, leafBoxes);
        for (const std::array<float, 6>& leaf : leafBoxes)
            boxes.push_back({{leaf[0], leaf[1], leaf[2]}, {leaf[3], leaf[4], leaf[5]}});
        std::uniform_real_distribution<float> coordinate(0, 64);
        for (int i = 0; i < kPoints; ++i)
            points.push_back({coordinate(random), coordinate(random), coordinate(random)});
    }

    struct Free
    {
        void operator()(PVSData* d) const { PVSData::Free(d); }
    };
    std::unique_ptr<PVSData, Free> data;
    std::vector<Box> boxes;
    std::vector<std::array<float, 3>> points;
};

LookupWorld& World()
{
    static LookupWorld world;
    return world;
}

SInt32 Scan(const std::vector<Box>& boxes, const float p[3])
{
    for (std::size_t i = 0; i < boxes.size(); ++i)
    {
        const Box& b = boxes[i];
        if (p[0] >= b.minimum[0] && p[0] < b.maximum[0] && p[1] >= b.minimum[1] && p[1] < b.maximum[1] &&
            p[2] >= b.minimum[2] && p[2] < b.maximum[2])
            return SInt32(i);
    }
    return -1;
}

// The query over the forged data in the block, and its tile; null (the run skipped) when either is missing.
OcclusionQuery* StartQuery(LookupWorld& world, std::vector<UInt8>& block, const UInt8*& tile, benchmark::State& state)
{
    tile = world.data != nullptr ? world.data->GetTileBlock(0) : nullptr;
    OcclusionQuery* query =
        tile != nullptr ? OcclusionQuery::Init(block.data(), block.size(), world.data.get()) : nullptr;
    if (query == nullptr)
        state.SkipWithError("the forged data was refused");
    return query;
}

void BM_PointLookupVersusScan(benchmark::State& state)
{
    LookupWorld& world = World();
    std::vector<UInt8> block(kOcclusionQueryBlockBytes);
    const UInt8* tile = nullptr;
    OcclusionQuery* query = StartQuery(world, block, tile, state);
    if (query == nullptr)
        return;
    std::vector<SInt32> cells(world.points.size());
    double walkSeconds = 0, scanSeconds = 0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        // The walker comes from the arena for each lookup and goes back after it, as the query's stages use it.
        for (std::size_t i = 0; i < world.points.size(); ++i)
        {
            void* mark = query->cursor;
            TreeWalker* walker = static_cast<TreeWalker*>(query->Allocate(kTreeWalkerArenaBytes));
            const SInt32 leaf = PVSTile::LocateLeaf(tile, *walker, world.points[i].data());
            cells[i] = leaf >= 0 ? PVSTile::GetLeafCell(tile, UInt32(leaf), world.points[i].data()) : -1;
            query->Rewind(mark);
        }
        benchmark::DoNotOptimize(cells.data());
        const auto middle = std::chrono::steady_clock::now();
        for (std::size_t i = 0; i < world.points.size(); i += kScanStride)
        {
            const SInt32 cell = Scan(world.boxes, world.points[i].data());
            benchmark::DoNotOptimize(cell);
            if (cell != cells[i])
                state.SkipWithError("the walk and the scan disagree");
        }
        const auto end = std::chrono::steady_clock::now();
        walkSeconds += Seconds(middle - start);
        scanSeconds += Seconds(end - middle);
    }
    const double walkPerPoint = walkSeconds / double(world.points.size());
    const double scanPerPoint = scanSeconds / double(world.points.size() / kScanStride);
    state.counters["cells"] = double(world.boxes.size());
    state.counters["walk_points_per_s"] = double(state.iterations()) / walkPerPoint;
    state.counters["scan_points_per_s"] = double(state.iterations()) / scanPerPoint;
    state.counters["ratio"] = walkPerPoint / scanPerPoint;
}
BENCHMARK(BM_PointLookupVersusScan)->Unit(benchmark::kMillisecond);

void BM_RowCacheHitVersusCopy(benchmark::State& state)
{
    LookupWorld& world = World();
    std::vector<UInt8> block(kOcclusionQueryBlockBytes);
    const UInt8* tile = nullptr;
    OcclusionQuery* query = StartQuery(world, block, tile, state);
    if (query == nullptr)
        return;
    bool keep = true;
    const UInt32* first = RowCache::GetRow(*query, tile, 0, nullptr, keep);
    if (first == nullptr || !keep)
    {
        state.SkipWithError("the row was not cached");
        return;
    }
    constexpr int kRequests = 100000;
    std::vector<UInt32> copy(kRowColumns / 32);
    double hitSeconds = 0, copySeconds = 0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kRequests; ++i)
        {
            const UInt32* row = RowCache::GetRow(*query, tile, 0, nullptr, keep);
            benchmark::DoNotOptimize(row);
        }
        const auto middle = std::chrono::steady_clock::now();
        for (int i = 0; i < kRequests; ++i)
        {
            std::memcpy(copy.data(), first, copy.size() * 4);
            benchmark::DoNotOptimize(copy.data());
            benchmark::ClobberMemory();
        }
        const auto end = std::chrono::steady_clock::now();
        hitSeconds += Seconds(middle - start);
        copySeconds += Seconds(end - middle);
    }
    state.counters["row_words"] = double(copy.size());
    state.counters["ratio"] = hitSeconds / copySeconds;
}
BENCHMARK(BM_RowCacheHitVersusCopy)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
