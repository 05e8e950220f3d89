// The cost of path searches with their corners on a 16 x 16-tile navigation mesh.
//
// 10,000 searches between fixed pseudo-random pairs of points, each locating both points, searching the polygon path
// and pulling its corners, through our search context and through the system's navigation library built from the
// same polygons, in the same run. Counter "ratio": our time per search over the library's (the aim is 1 or less).

#include "Benchmarks/Support/BenchmarkClock.h"
#include "External/Recast/Detour/NavSearchContext.h"
#include "External/Recast/Detour/NavTileSet.h"
#include "External/Recast/Detour/Tests/NavOracle.h"
#include "Tools/DataForge/ForgeNavMeshData.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <vector>

namespace
{
constexpr int kSearches = 10000;
constexpr int kTiles = 16;
constexpr int kCellsPerTile = 8;

// A 128 x 128-cell field cut into 16 x 16 tiles, with walls that leave gaps every few cells.
ForgedNavMesh Field()
{
    ForgedNavGrid grid;
    grid.cellsPerTile = kCellsPerTile;
    grid.tilesX = grid.tilesZ = kTiles;
    grid.walkable = [](SInt32 x, SInt32 z) { return !((x % 16 == 7 && z % 12 != 3) || (z % 20 == 11 && x % 9 != 4)); };
    ForgedNavMesh mesh = ForgeNavGrid(grid);
    mesh.maxTiles = kTiles * kTiles;
    mesh.maxPolys = kCellsPerTile * kCellsPerTile;
    return mesh;
}

void BM_PathWithCornersVersusOracle(benchmark::State& state)
{
    const ForgedNavMesh mesh = Field();
    const std::vector<UInt8> blob = ForgeNavMeshBlob(mesh);
    NavTileSet* set = AllocNavTileSet();
    NavSearchContext* context = AllocNavSearchContext();
    if (NavStatusFailed(set->InitFromBlob(blob.data(), blob.size())) || NavStatusFailed(context->Init(set, 2048)))
    {
        state.SkipWithError("the forged mesh did not build");
        return;
    }
    NavOracle oracle(mesh, 1.0f, 0.25f, 2048);
    if (!oracle.Valid())
    {
        state.SkipWithError("the oracle did not build the mesh");
        return;
    }
    std::mt19937 random(75);
    std::uniform_real_distribution<float> coordinate(0.2f, kTiles * kCellsPerTile - 0.2f);
    std::vector<float> points;
    for (int i = 0; i < kSearches * 6; ++i)
        points.push_back(i % 3 == 1 ? 0.0f : coordinate(random));
    const float extents[3] = {0.5f, 1, 0.5f};
    const NavFilter filter;

    double ours = 0, theirs = 0;
    long corners = 0, oracleCorners = 0;
    for (auto _ : state)
    {
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kSearches; ++i)
        {
            const float* a = &points[i * 6];
            const float* b = a + 3;
            PolyId startId = 0, endId = 0;
            float startPoint[3], endPoint[3];
            context->LocateNearestPoly(a, extents, filter, &startId, startPoint);
            context->LocateNearestPoly(b, extents, filter, &endId, endPoint);
            if (startId == 0 || endId == 0)
                continue;
            PolyId path[256];
            int count = 0;
            context->FindPath(startId, endId, startPoint, endPoint, filter, path, &count, 256);
            float cornerPoints[256 * 3];
            int cornerCount = 0;
            context->BuildCornerPath(startPoint, endPoint, path, count, cornerPoints, nullptr, nullptr, &cornerCount,
                                     256);
            corners += cornerCount;
        }
        ours += SecondsSince(start);
        start = std::chrono::steady_clock::now();
        for (int i = 0; i < kSearches; ++i)
            oracleCorners += oracle.CountCorners(&points[i * 6], &points[i * 6 + 3], extents);
        theirs += SecondsSince(start);
    }
    benchmark::DoNotOptimize(corners);
    benchmark::DoNotOptimize(oracleCorners);
    state.counters["searches_per_s"] = double(state.iterations()) * kSearches / ours;
    state.counters["oracle_searches_per_s"] = double(state.iterations()) * kSearches / theirs;
    state.counters["ratio"] = ours / theirs;
    FreeNavSearchContext(context);
    FreeNavTileSet(set);
}
BENCHMARK(BM_PathWithCornersVersusOracle)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
