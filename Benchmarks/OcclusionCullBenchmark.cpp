// One camera's cull of a baked level through the visibility query, next to the frustum alone.
//
// The level: 64 rooms (a 4 x 4 x 4 grid of view cells, the leaves of a balanced tile tree) and 10,000 static boxes
// scattered through them; each room sees the boxes of its own room and of the rooms around it. A camera in a corner
// room looks across the level. One cull is the query's run in mode 3 (static objects from the room's row, then
// through the frustum) plus the box test of 1,000 dynamic boxes against the run's result; the baseline tests the
// same 10,000 static and 1,000 dynamic boxes against the frustum's planes. Counters: "ratio" the query's time over
// the frustum's (aim 1.5 or less), "culled_share" the share of the static boxes inside the frustum that the query
// leaves out.
//
// The SSE2 box test against the frame's planes next to its scalar twin over the same boxes: "ratio" SSE2 over
// scalar (aim 0.5 or less).

#include "Benchmarks/Support/BenchmarkClock.h"
#include "Runtime/Visibility/OcclusionQuery.h"
#include "Runtime/Visibility/PVSData.h"
#include "Tools/DataForge/ForgeVisibilityData.h"

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace
{
constexpr UInt32 kDepth = 6; // 64 rooms
constexpr int kStaticBoxes = 10000;
constexpr int kDynamicBoxes = 1000;
constexpr float kLevelSize = 80.0f;

struct Level
{
    Level()
    {
        std::vector<std::array<float, 6>> rooms;
        ForgeBalancedTreeLeafBoxes(kDepth, {0, 0, 0}, {kLevelSize, kLevelSize, kLevelSize}, rooms);
        std::mt19937 random(3);
        std::uniform_real_distribution<float> coordinate(0.5f, kLevelSize - 1.5f), extent(0.2f, 1.0f);
        std::vector<int> roomOf;
        auto room = [&](float x, float y, float z)
        {
            for (std::size_t r = 0; r < rooms.size(); ++r)
                if (x >= rooms[r][0] && x < rooms[r][3] && y >= rooms[r][1] && y < rooms[r][4] && z >= rooms[r][2] &&
                    z < rooms[r][5])
                    return int(r);
            return 0;
        };
        for (int i = 0; i < kStaticBoxes + kDynamicBoxes; ++i)
        {
            const float x = coordinate(random), y = coordinate(random), z = coordinate(random);
            const std::array<float, 6> box{x, y, z, x + extent(random), y + extent(random), z + extent(random)};
            (i < kStaticBoxes ? staticBoxes : dynamicBoxes).push_back(box);
            if (i < kStaticBoxes)
                roomOf.push_back(room(x, y, z));
        }

        ForgedVisibilityData forged;
        forged.maximum = {kLevelSize, kLevelSize, kLevelSize};
        forged.leafFirstEntry = {0};
        forged.cellPositions = {0, SInt32(rooms.size())};
        forged.regionPositions = {0, 0};
        forged.objectTable.assign(kStaticBoxes, 0);
        forged.objectBounds = staticBoxes;
        ForgedVisibilityTile tile;
        tile.maximum = forged.maximum;
        tile.treeCodes = ForgeBalancedTreeCodes(kDepth);
        tile.cellCount = UInt32(rooms.size());
        tile.columnCount = kStaticBoxes;
        for (std::size_t r = 0; r < rooms.size(); ++r)
        {
            tile.leafCells.push_back(SInt32(r << 1));
            tile.leafRows.push_back(SInt32(r));
            std::vector<UInt32> row((kStaticBoxes + 31) / 32, 0);
            // A room sees its own boxes and those of the rooms whose centres lie within one room's size.
            for (int i = 0; i < kStaticBoxes; ++i)
            {
                const auto& a = rooms[r];
                const auto& b = rooms[std::size_t(roomOf[std::size_t(i)])];
                bool near = true;
                for (int k = 0; k < 3; ++k)
                    near = near && std::fabs((a[k] + a[k + 3]) - (b[k] + b[k + 3])) * 0.5f <= (a[k + 3] - a[k]) * 1.01f;
                if (near)
                    row[std::size_t(i) / 32] |= 1u << (i % 32);
            }
            tile.rows.push_back(row);
        }
        forged.tiles.push_back(tile);
        const std::vector<UInt8> bytes = ForgeVisibilityData(forged);
        data.reset(PVSData::Load(bytes.data(), bytes.size()));

        // A camera in the corner room looking along the level's diagonal in x and z, a 90-degree view to 200.
        camera.Construct();
        const float eye[3] = {5, 5, 5};
        const float n = 0.1f, f = 200.0f, a = (f + n) / (f - n), b = -2 * f * n / (f - n);
        const float s = std::sqrt(0.5f);
        // View axes: forward (s, 0, s), right (s, 0, -s), up (0, 1, 0).
        const float forward[3] = {s, 0, s}, right[3] = {s, 0, -s}, up[3] = {0, 1, 0};
        auto dot = [&](const float* v) { return v[0] * eye[0] + v[1] * eye[1] + v[2] * eye[2]; };
        const float rowsMatrix[16] = {right[0],       right[1],       right[2],       -dot(right),
                                      up[0],          up[1],          up[2],          -dot(up),
                                      a * forward[0], a * forward[1], a * forward[2], -a * dot(forward) + b,
                                      forward[0],     forward[1],     forward[2],     -dot(forward)};
        camera.SetMatrices(rowsMatrix, eye, 0, true);
    }

    struct Free
    {
        void operator()(PVSData* d) const { PVSData::Free(d); }
    };
    std::unique_ptr<PVSData, Free> data;
    std::vector<std::array<float, 6>> staticBoxes, dynamicBoxes;
    OcclusionCamera camera;
};

Level& TheLevel()
{
    static Level level;
    return level;
}

void BM_QueryCullVersusFrustum(benchmark::State& state)
{
    Level& level = TheLevel();
    std::vector<UInt8> block(kOcclusionQueryBlockBytes), work(kOcclusionResultBytes);
    OcclusionQuery* query =
        level.data != nullptr ? OcclusionQuery::Init(block.data(), block.size(), level.data.get()) : nullptr;
    if (query == nullptr)
    {
        state.SkipWithError("the forged level was refused");
        return;
    }
    CameraFrame frame;
    CameraFrame::Build(level.camera, frame);
    std::vector<SInt32> visible(kStaticBoxes);
    int queryCount = 0, frustumCount = 0;
    double querySeconds = 0, frustumSeconds = 0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        VisibleIndexBuffer buffer;
        buffer.Init(visible.data(), kStaticBoxes);
        query->SetWorkArea(work.data());
        const int status = query->Run(3, &buffer, nullptr, level.camera);
        query->SetWorkArea(nullptr);
        int dynamicVisible = 0;
        for (const auto& box : level.dynamicBoxes)
            dynamicVisible += OcclusionQuery::IsAABBVisible(work.data(), box.data(), box.data() + 3) ? 1 : 0;
        benchmark::DoNotOptimize(dynamicVisible);
        const auto middle = std::chrono::steady_clock::now();
        int inside = 0;
        for (const auto* boxes : {&level.staticBoxes, &level.dynamicBoxes})
            for (const auto& box : *boxes)
            {
                const float pair[8] = {box[0], box[1], box[2], 1, box[3], box[4], box[5], 1};
                inside += frame.BoxInsidePair(pair) ? 1 : 0;
            }
        benchmark::DoNotOptimize(inside);
        const auto end = std::chrono::steady_clock::now();
        if (status != 0)
            state.SkipWithError("the query failed");
        querySeconds += Seconds(middle - start);
        frustumSeconds += Seconds(end - middle);
        queryCount = buffer.count;
    }
    for (const auto& box : level.staticBoxes)
    {
        const float pair[8] = {box[0], box[1], box[2], 1, box[3], box[4], box[5], 1};
        frustumCount += frame.BoxInsidePair(pair) ? 1 : 0;
    }
    state.counters["static_listed"] = double(queryCount);
    state.counters["static_in_frustum"] = double(frustumCount);
    state.counters["culled_share"] = frustumCount > 0 ? 1.0 - double(queryCount) / double(frustumCount) : 0.0;
    state.counters["ratio"] = querySeconds / frustumSeconds;
}
BENCHMARK(BM_QueryCullVersusFrustum)->Unit(benchmark::kMicrosecond);

void BM_BoxInsideSSE2VersusScalar(benchmark::State& state)
{
    Level& level = TheLevel();
    OcclusionCamera camera = level.camera;
    // Four extra planes, as a shadow-caster cull adds, so the planes fill two groups of four.
    const float extra[4][4] = {{0, 1, 0, 0}, {0, -1, 0, 80}, {1, 0, 0, 0}, {0, 0, 1, 0}};
    camera.SetExtraPlanes(extra, 4);
    CameraFrame frame;
    CameraFrame::Build(camera, frame);
    std::vector<std::array<float, 8>> boxes;
    for (const auto& box : level.staticBoxes)
        boxes.push_back({box[0], box[1], box[2], 1, box[3], box[4], box[5], 1});
    double sseSeconds = 0, scalarSeconds = 0;
    for (auto _ : state)
    {
        int sse = 0, scalar = 0;
        const auto start = std::chrono::steady_clock::now();
        for (const auto& box : boxes)
            sse += frame.BoxInsideSSE2(box.data(), box.data() + 4) ? 1 : 0;
        benchmark::DoNotOptimize(sse);
        const auto middle = std::chrono::steady_clock::now();
        for (const auto& box : boxes)
            scalar += frame.BoxInsideScalar(box.data(), box.data() + 4) ? 1 : 0;
        benchmark::DoNotOptimize(scalar);
        const auto end = std::chrono::steady_clock::now();
        if (sse != scalar)
            state.SkipWithError("the two paths disagree");
        sseSeconds += Seconds(middle - start);
        scalarSeconds += Seconds(end - middle);
    }
    state.counters["ratio"] = sseSeconds / scalarSeconds;
}
BENCHMARK(BM_BoxInsideSSE2VersusScalar)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
