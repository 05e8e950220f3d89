// The cost of lighting moving objects from light probes: 100,000 lookups by GetInterpolatedLightProbe, for 100
// objects moving along smooth paths through a grid of 1,000 probes (10 x 10 x 10, six tetrahedra per grid cell), each
// lookup starting from the object's previous cell as a renderer's cache does. The baseline finds each position's
// tetrahedron by brute force: every inner tetrahedron in turn, with barycentric weights from its own corner
// positions, until one holds the position; it runs on every 100th position.
//
// Counters: lookups per second of each, and "speedup", the brute force's time per position over the walk's (the aim
// is at least 100).

#include "Benchmarks/Support/BenchmarkClock.h"
#include "Runtime/Camera/LightProbes.h"
#include "Runtime/GameCode/NamedObject.h"
#include "Testing/ObjectsOfClassCleanup.h"
#include "Testing/TestClassRegistry.h"
#include "Tools/DataForge/ForgeLightProbes.h"

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cmath>
#include <vector>

namespace
{
constexpr int kMovers = 100;
constexpr int kStepsPerMover = 1000;
constexpr int kBruteForceStride = 100;

// A tetrahedron's weights solved from its corners: Cramer's rule on the offsets from the fourth corner.
struct BruteCell
{
    Vector3f corner3;
    Vector3f rows[3]; // the inverse of the offsets' matrix, row by row
    int corners[4];
};

struct ProbeWorld
{
    ProbeWorld()
    {
        StartTestClassRegistry(
            {&RegisterClass_EditorExtension, &RegisterClass_NamedObject, &RegisterClass_LightProbes});
        const ProbeSky sky{ColorRGBA(0.3f, 0.4f, 0.8f, 1), ColorRGBA(0.6f, 0.6f, 0.6f, 1), Vector3f(5, 20, 5),
                           ColorRGBA(40, 30, 20, 1)};
        probes = ForgeProbeGrid(ProbeGrid{Vector3f(0, 0, 0), Vector3f(1, 1, 1), {10, 10, 10}}, sky);
        for (const Tetrahedron& tet : probes->GetTetrahedra())
        {
            if (tet.indices[3] < 0)
                continue;
            BruteCell cell;
            const Vector3f* p = probes->GetPositions().data();
            cell.corner3 = p[tet.indices[3]];
            const Vector3f a = p[tet.indices[0]] - cell.corner3, b = p[tet.indices[1]] - cell.corner3,
                           c = p[tet.indices[2]] - cell.corner3;
            const float det = Dot(a, Cross(b, c));
            cell.rows[0] = Cross(b, c) / det;
            cell.rows[1] = Cross(c, a) / det;
            cell.rows[2] = Cross(a, b) / det;
            std::copy(tet.indices, tet.indices + 4, cell.corners);
            cells.push_back(cell);
        }
        // Lissajous paths inside the grid: slow, as objects move between frames.
        for (int mover = 0; mover < kMovers; ++mover)
            for (int step = 0; step < kStepsPerMover; ++step)
            {
                const float t = float(step) * 0.01f + float(mover);
                positions.push_back(Vector3f(4.5f + 4.2f * std::sin(t * 0.7f + float(mover)),
                                             4.5f + 4.2f * std::sin(t * 1.1f + 0.5f * float(mover)),
                                             4.5f + 4.2f * std::cos(t * 0.9f + 0.3f * float(mover))));
            }
    }
    ~ProbeWorld()
    {
        DestroyObjectsOfClassForTests(Object::kClassID);
        CleanupAllClassRecords();
    }

    // The brute force: the first tetrahedron whose weights are all >= 0, blended.
    void BruteForce(const Vector3f& position, float sh[27]) const
    {
        std::fill_n(sh, 27, 0.0f);
        for (const BruteCell& cell : cells)
        {
            const Vector3f d = position - cell.corner3;
            const float w[4] = {Dot(cell.rows[0], d), Dot(cell.rows[1], d), Dot(cell.rows[2], d),
                                1.0f - Dot(cell.rows[0], d) - Dot(cell.rows[1], d) - Dot(cell.rows[2], d)};
            if (w[0] < 0.0f || w[1] < 0.0f || w[2] < 0.0f || w[3] < 0.0f)
                continue;
            for (int k = 0; k < 4; ++k)
            {
                const float* set = probes->GetCoefficients()[cell.corners[k]].sh;
                for (int i = 0; i < 27; ++i)
                    sh[i] += w[k] * set[i];
            }
            return;
        }
    }

    LightProbes* probes = nullptr;
    std::vector<BruteCell> cells;
    std::vector<Vector3f> positions;
};

ProbeWorld& World()
{
    static ProbeWorld world;
    return world;
}

void BM_ProbeWalkVersusBruteForce(benchmark::State& state)
{
    ProbeWorld& world = World();
    if (world.probes == nullptr)
    {
        state.SkipWithError("the probe grid was refused");
        return;
    }
    std::vector<std::array<float, 27>> walked(world.positions.size());
    double walkSeconds = 0.0, bruteSeconds = 0.0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        for (int mover = 0; mover < kMovers; ++mover)
        {
            int cell = -1;
            for (int step = 0; step < kStepsPerMover; ++step)
            {
                const std::size_t i = std::size_t(mover * kStepsPerMover + step);
                Vector4f weights;
                float t;
                world.probes->GetInterpolatedLightProbe(world.positions[i], nullptr, walked[i].data(), cell, weights,
                                                        t);
            }
        }
        benchmark::DoNotOptimize(walked.data());
        const auto middle = std::chrono::steady_clock::now();
        float sh[27];
        for (std::size_t i = 0; i < world.positions.size(); i += kBruteForceStride)
        {
            world.BruteForce(world.positions[i], sh);
            benchmark::DoNotOptimize(sh);
            for (int k = 0; k < 27; ++k)
                if (std::fabs(sh[k] - walked[i][k]) > 1e-3f * (1.0f + std::fabs(sh[k])))
                    state.SkipWithError("the walk and the brute force disagree");
        }
        const auto end = std::chrono::steady_clock::now();
        walkSeconds += Seconds(middle - start);
        bruteSeconds += Seconds(end - middle);
    }
    const double walkPerPosition = walkSeconds / double(world.positions.size());
    const double brutePerPosition = bruteSeconds / double(world.positions.size() / kBruteForceStride);
    state.counters["cells"] = double(world.probes->GetTetrahedraCount());
    state.counters["walk_lookups_per_s"] = double(state.iterations()) / walkPerPosition;
    state.counters["brute_lookups_per_s"] = double(state.iterations()) / brutePerPosition;
    state.counters["speedup"] = brutePerPosition / walkPerPosition;
}
BENCHMARK(BM_ProbeWalkVersusBruteForce)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
