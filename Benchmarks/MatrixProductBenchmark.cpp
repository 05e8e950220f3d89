// The 4 x 4 product with the vector unit against the scalar product as baseline, and the hierarchy-style array
// product that transforms use each frame.

#include "Runtime/Math/Matrix4x4.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
// Each index gives a different matrix, and two calls with the same count give equal arrays.
std::vector<Matrix4x4f> MakeMatrices(int count)
{
    std::vector<Matrix4x4f> matrices(count);
    for (int i = 0; i < count; ++i)
    {
        // The raw components (0.1 * i, 0.3, -0.2, 1) are longer than 1 for every i, so they must
        // be normalized to describe a pure rotation.
        Quaternionf q = QuaternionNormalize(Quaternionf(0.1f * i, 0.3f, -0.2f, 1.0f));
        matrices[i].MakeTranslationRotationScale(Vector3f(i * 1.0f, 2.0f, 3.0f), q, Vector3f(1.0f, 2.0f, 0.5f));
    }
    return matrices;
}

// The product is a template argument, so both registrations below run the same loop on the same
// inputs.
template <void (*Product)(const Matrix4x4f&, const Matrix4x4f&, Matrix4x4f&)> void BM_Product(benchmark::State& state)
{
    const std::vector<Matrix4x4f> a = MakeMatrices(256);
    const std::vector<Matrix4x4f> b = MakeMatrices(256);
    std::vector<Matrix4x4f> out(256);
    for (auto _ : state)
    {
        // Since a and b hold equal values, b is walked backwards: a[0] meets b[255], not its own
        // copy.
        for (int i = 0; i < 256; ++i)
            Product(a[i], b[255 - i], out[i]);
        // Together these two calls force the results to be written to memory, although nothing
        // reads them.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 256);
}
BENCHMARK(BM_Product<MatrixProduct4x4>)->Name("MatrixProduct4x4 (baseline)");
BENCHMARK(BM_Product<MatrixProduct4x4SSE>)->Name("MatrixProduct4x4SSE");

void BM_MultiplyMatrixArrayWithBase4x4(benchmark::State& state)
{
    const std::vector<Matrix4x4f> a = MakeMatrices(256);
    const std::vector<Matrix4x4f> b = MakeMatrices(256);
    std::vector<Matrix4x4f> out(256);
    const Matrix4x4f base = a[7];
    for (auto _ : state)
    {
        MultiplyMatrixArrayWithBase4x4(base, a.data(), b.data(), out.data(), 256);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 256);
}
BENCHMARK(BM_MultiplyMatrixArrayWithBase4x4);
} // namespace

BENCHMARK_MAIN();
