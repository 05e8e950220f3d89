// Resolving the texture and vector parameters of a frame through the property lookup chain (built-ins, the
// material's sheet, the global sheet, a default) next to looking the same names up in a plain hash map keyed by
// name, which is what a draw would pay without interned names. chain_vs_map is the chain's time over the map's
// (lower is better; the aim is 2 or less).

#include "Benchmarks/Support/BenchmarkClock.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/Shaders/FixedFunctionValues.h"
#include "Runtime/Shaders/RuntimePropertySheet.h"
#include "Runtime/Shaders/ShaderGlobals.h"
#include "Runtime/Shaders/TexEnv.h"
#include "Testing/Graphics/FixedSizeTexture.h"
#include "Testing/TestClassRegistry.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <unordered_map>
#include <vector>

namespace
{
constexpr int kParameterCount = 1000; // half textures, half vectors

void BM_ShaderPropertyLookup(benchmark::State& state)
{
    CreateGlobalPropertySheet();
    SetGfxDevice(TAVIX_NEW(NullGfxDevice, kMemRenderer)());
    RuntimePropertySheet* material = TAVIX_NEW(RuntimePropertySheet, kMemDefault)();
    StartTestClassRegistry({&RegisterTextureTestClasses});
    Texture& texture = *FixedSizeTexture::Create(kTexDim2D, 64, 64);

    // Every other parameter lives in the global sheet, so half the look-ups walk the whole chain.
    std::vector<std::string> names;
    std::vector<FastPropertyName> textures, vectors;
    std::unordered_map<std::string, const void*> map;
    for (int i = 0; i < kParameterCount; ++i)
    {
        const bool isTexture = i % 2 == 0;
        names.push_back((isTexture ? "_Tex" : "_Vec") + std::to_string(i));
        FastPropertyName name(names.back().c_str());
        RuntimePropertySheet* owner = (i / 2) % 2 == 0 ? material : GlobalPropertySheet;
        if (isTexture)
        {
            map[names.back()] = owner->SetTexture(name, &texture);
            textures.push_back(name);
        }
        else
        {
            owner->SetVectorXYZW(name, float(i), 0, 0, 1);
            map[names.back()] = owner->FindVector(name);
            vectors.push_back(name);
        }
    }

    double chainSeconds = 0;
    double mapSeconds = 0;
    for (auto _ : state)
    {
        auto start = std::chrono::steady_clock::now();
        for (FastPropertyName name : textures)
            benchmark::DoNotOptimize(GetTexEnvAnyDimension(material, name, kTexDim2D));
        for (FastPropertyName name : vectors)
            benchmark::DoNotOptimize(FindVectorPropertyAnySource(material, name));
        chainSeconds += SecondsSince(start);

        start = std::chrono::steady_clock::now();
        for (const std::string& name : names)
            benchmark::DoNotOptimize(map.find(name));
        mapSeconds += SecondsSince(start);
    }
    state.counters["chain_ns_per_lookup"] = chainSeconds * 1e9 / (double(state.iterations()) * kParameterCount);
    state.counters["map_ns_per_lookup"] = mapSeconds * 1e9 / (double(state.iterations()) * kParameterCount);
    state.counters["chain_vs_map"] = chainSeconds / mapSeconds;

    material->Release();
    DestroyObjectInstance(&texture);
    DestroyGfxDevice();
    CleanupLustrelGlobals();
}
BENCHMARK(BM_ShaderPropertyLookup)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
