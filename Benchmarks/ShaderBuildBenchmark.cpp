// Two costs of the run-time shader model, each next to a baseline measured in the same run:
// - choosing a program variant for the keywords in force, on a program of 64 variants with a warm cache, next to a
//   std::unordered_map lookup of the same keyword set (choose_vs_map; the cache makes a repeated choice a two-word
//   comparison);
// - building the run-time shaders of the accepted texts of the shader corpus from their parsed records, next to
//   parsing the same texts (build_vs_parse).

#include "Benchmarks/Support/BenchmarkClock.h"
#include "External/lustrel/Library/ShaderParseDriver.h"
#include "Runtime/GfxDevice/DeviceCaps.h"
#include "Runtime/GfxDevice/ShaderErrors.h"
#include "Runtime/GfxDevice/SubProgram.h"
#include "Runtime/Shaders/IntShader.h"
#include "Runtime/Shaders/Program.h"
#include "Runtime/Shaders/ShaderGlobals.h"
#include "Runtime/Shaders/ShaderHooks.h"
#include "Runtime/Shaders/ShaderRunTimeBuilder.h"
#include "Testing/Gfx/GpuProgramTestDevice.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

namespace
{
constexpr int kVariantCount = 64;
constexpr int kChoicesPerIteration = 1000;

// An OpenGL-kind device that makes a program for every ARB text, so variants are kept.
void StartShaderSystem()
{
    CreateGlobalPropertySheet();
    SetGfxDevice(TAVIX_NEW(GpuProgramTestDevice, kMemRenderer)(kGfxBackendOpenGL));
    GetDeviceCaps().supportsVertexPrograms = true;
    GetDeviceCaps().supportsFragmentPrograms = true;
}

void StopShaderSystem()
{
    DestroyGfxDevice();
    CleanupLustrelGlobals();
}

void BM_ChooseVariant(benchmark::State& state)
{
    StartShaderSystem();
    // 64 variants, one per combination of six keywords.
    std::string text = "Shader \"V\" { SubShader { Pass { Program \"vp\" {";
    for (int v = 0; v < kVariantCount; ++v)
    {
        text += " SubProgram { Keywords {";
        for (int k = 0; k < 6; ++k)
            if ((v >> k) & 1)
                text += " \"KEYWORD_" + std::to_string(k) + "\"";
        text += " } \"!!ARBvp1.0 v" + std::to_string(v) + "\" }";
    }
    text += " } } } }";
    ShaderErrors errors;
    ParsedShaderPtr parsed = ShaderParseDriver(text.data(), text.size(), 0, errors);
    const auto& pass = static_cast<const ParsedNormalPass&>(*parsed->subShaders[0]->passes[0]);
    Program* program = Program::FromParsed(*pass.programs[kParsedVertexProgram], errors);

    EnableShaderKeyword("KEYWORD_1");
    EnableShaderKeyword("KEYWORD_4");
    std::unordered_map<UInt64, SubProgram*> map;
    for (int v = 0; v < program->GetVariantCount(); ++v)
        map[UInt64(v)] = program->GetVariant(v);
    const UInt64 key = GlobalShaderKeywords().Bits();

    double chooseSeconds = 0;
    double mapSeconds = 0;
    for (auto _ : state)
    {
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kChoicesPerIteration; ++i)
            benchmark::DoNotOptimize(program->ChooseVariant());
        chooseSeconds += SecondsSince(start);

        start = std::chrono::steady_clock::now();
        for (int i = 0; i < kChoicesPerIteration; ++i)
            benchmark::DoNotOptimize(map.find(key));
        mapSeconds += SecondsSince(start);
    }
    const double choices = double(state.iterations()) * kChoicesPerIteration;
    state.counters["choose_ns"] = chooseSeconds * 1e9 / choices;
    state.counters["map_ns"] = mapSeconds * 1e9 / choices;
    state.counters["choose_vs_map"] = chooseSeconds / mapSeconds;

    program->Release();
    StopShaderSystem();
}
BENCHMARK(BM_ChooseVariant)->Unit(benchmark::kMicrosecond);

// The corpus texts whose first line says they are accepted.
std::vector<std::string> AcceptedCorpus()
{
    std::vector<std::string> texts;
    for (const auto& entry : std::filesystem::directory_iterator(TAVIX_LUSTREL_CORPUS))
    {
        std::ifstream file(entry.path(), std::ios::binary);
        std::stringstream content;
        content << file.rdbuf();
        if (content.str().rfind("// expect: accepted", 0) == 0)
            texts.push_back(content.str());
    }
    return texts;
}

// Every Fallback, UsePass and Dependency finds the same small shader, so building never logs a missing one.
IntShader* gAnyShader = nullptr;
IntShader* FindAnyShader(const EngineString&, SInt32* outInstanceID)
{
    *outInstanceID = 1;
    return gAnyShader;
}

void BM_BuildRunTimeShaders(benchmark::State& state)
{
    StartShaderSystem();
    const std::vector<std::string> corpus = AcceptedCorpus();
    const std::string anyText = "Shader \"Any\" { SubShader { Pass { Name \"BASE\" } } }";
    ParsedShaderPtr anyParsed;
    ShaderErrors anyErrors;
    gAnyShader = ParseShaderText(anyText.data(), anyText.size(), anyParsed, anyErrors, 0);
    static const ShaderLookupHooks kHooks = {&FindAnyShader};
    SetShaderLookupHooks(&kHooks);

    double parseSeconds = 0;
    double buildSeconds = 0;
    for (auto _ : state)
    {
        for (const std::string& text : corpus)
        {
            ShaderErrors errors;
            auto start = std::chrono::steady_clock::now();
            ParsedShaderPtr parsed = ShaderParseDriver(text.data(), text.size(), 0, errors);
            parseSeconds += SecondsSince(start);

            start = std::chrono::steady_clock::now();
            IntShader* shader = MakeRunTimeShader(*parsed, errors);
            buildSeconds += SecondsSince(start);
            benchmark::DoNotOptimize(shader);
            TAVIX_DELETE(shader, kMemDefault);
        }
    }
    state.counters["shaders"] = double(corpus.size());
    state.counters["parse_us_per_shader"] = parseSeconds * 1e6 / (double(state.iterations()) * corpus.size());
    state.counters["build_us_per_shader"] = buildSeconds * 1e6 / (double(state.iterations()) * corpus.size());
    state.counters["build_vs_parse"] = buildSeconds / parseSeconds;

    SetShaderLookupHooks(nullptr);
    TAVIX_DELETE(gAnyShader, kMemDefault);
    StopShaderSystem();
}
BENCHMARK(BM_BuildRunTimeShaders)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
