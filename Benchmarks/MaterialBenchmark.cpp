// Material costs on the paths a frame and a load take.
//
// Warm pass: Material::SetPass of the same material 10,000 times with its recording in the pass cache, next to
// issuing the same device calls by hand. Both run on the capturing test device (the only device that keeps
// recordings). Before timing, the hand path is checked to log exactly the calls the replay logs. That device turns
// every live call into text but a replay only copies the stored text, so "setpass_vs_hand" below 1 shows what a
// recording saves on a device whose calls cost more than their replay; it is not a bound on the cache. The cache's
// own overhead (the checks that the recording still holds and the look-ups around the replay) is "setpass_vs_replay",
// SetPass against replaying the same recording directly. Counters: ns per application.
//
// Load: a material with 32 saved properties read back from its stored bytes (BinaryRead, as a scene load reads
// it, then awoken), next to copying the same bytes into a flat struct, the ceiling of a read whose stored layout
// equals the memory layout. Counters: ns per load of each and "load_vs_flat".

#include "Benchmarks/Support/BenchmarkClock.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/EditorExtension.h"
#include "Runtime/GameCode/NamedObject.h"
#include "Runtime/GfxDevice/CapturedCommandList.h"
#include "Runtime/GfxDevice/GfxDeviceStates.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Serialize/TransferUtility.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/RuntimePropertySheet.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderGlobals.h"
#include "Testing/Gfx/CapturingGfxDevice.h"
#include "Testing/ObjectsOfClassCleanup.h"
#include "Testing/TestClassRegistry.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
constexpr int kApplications = 10000;
constexpr int kLoads = 1000;

// One pass that sets every kind of fixed-function state a plain material pass sets.
const char kPassText[] = "Shader \"Bench/Pass\" {"
                         " Properties { _Color (\"Color\", Color) = (1, 0.5, 0.25, 1) }"
                         " SubShader { Pass { Lighting Off ZWrite Off Cull Off"
                         " Blend SrcAlpha OneMinusSrcAlpha Color [_Color] } } }";

// The class registry and a capturing device for one benchmark; everything made in between dies with it.
struct MaterialWorld
{
    MaterialWorld()
    {
        StartTestClassRegistry({&RegisterClass_EditorExtension, &RegisterClass_NamedObject, &RegisterClass_Shader,
                                &RegisterClass_Material});
        RunClassInitializeCallbacks();
        device = TAVIX_NEW(CapturingGfxDevice, kMemRenderer)();
        SetGfxDevice(device);
    }
    ~MaterialWorld()
    {
        DestroyObjectsOfClassForTests(Object::kClassID);
        Shader::CleanupClass();
        DestroyGfxDevice();
        ResetClassRegistry();
    }
    Shader* NewShader(const std::string& text)
    {
        auto* shader =
            static_cast<Shader*>(Object::CreateObjectOfClass(kClassIDShader, 0, kMemBaseObject, kCreateObjectDefault));
        if (!shader->SetScript(EngineString(text.c_str())))
        {
            std::fprintf(stderr, "benchmark shader did not parse\n");
            std::abort();
        }
        return shader;
    }

    CapturingGfxDevice* device = nullptr;
};

// The device calls the pass makes, issued directly.
struct HandPass
{
    HandPass(GfxDevice& device, const RuntimePropertySheet* sheet) : device(device), sheet(sheet)
    {
        BlendStateDesc blend;
        blend.srcBlend = kBlendSrcAlpha;
        blend.dstBlend = kBlendOneMinusSrcAlpha;
        blend.srcBlendAlpha = kBlendSrcAlpha;
        blend.dstBlendAlpha = kBlendOneMinusSrcAlpha;
        blendState = device.MakeBlendState(blend);
        DepthStateDesc depth;
        depth.depthWrite = false;
        depthState = device.MakeDepthState(depth);
        RasterStateDesc raster;
        raster.cullMode = kCullOff;
        rasterState = device.MakeRasterState(raster);
        // The pass has no texture stages: an empty combiner set.
        combiners = device.BuildCombiners(0, nullptr, sheet, false, false);
    }
    ~HandPass() { device.ReleaseCombiners(&combiners); }
    void Apply() const
    {
        device.DisableFog();
        device.BindGpuPrograms(nullptr, nullptr, sheet);
        device.SetFixedLighting(false, false, 0);
        device.SetVertexColor(color);
        device.ApplyBlendState(blendState, 0.0f);
        device.ApplyDepthState(depthState);
        device.ApplyRasterState(rasterState);
        device.ApplyCombiners(combiners, sheet);
    }

    GfxDevice& device;
    const RuntimePropertySheet* sheet;
    TextureCombinersHandle combiners = nullptr;

    const DeviceBlendState* blendState = nullptr;
    const DeviceDepthState* depthState = nullptr;
    const DeviceRasterState* rasterState = nullptr;
    float color[4] = {1.0f, 0.5f, 0.25f, 1.0f};
};

void BM_MaterialSetPassWarm(benchmark::State& state)
{
    MaterialWorld world;
    CapturingGfxDevice& device = *world.device;
    Material* material = Material::CreateWithShader(world.NewShader(kPassText), 0);
    HandPass hand(device, &material->GetRuntimeSheet());

    // Warm the cache, then check that the hand path issues what the replay issues.
    material->SetPass(0, 0, true);
    device.ClearCalls();
    material->SetPass(0, 0, true);
    std::vector<std::string> replayed = device.Calls();
    if (!replayed.empty())
        replayed.erase(replayed.begin()); // "ReplayCapturedList(n)"
    device.ClearCalls();
    hand.Apply();
    if (device.Calls() != replayed)
    {
        std::fprintf(stderr, "the hand path does not match the recorded pass; recorded:\n");
        for (const std::string& call : replayed)
            std::fprintf(stderr, "  %s\n", call.c_str());
        std::fprintf(stderr, "by hand:\n");
        for (const std::string& call : device.Calls())
            std::fprintf(stderr, "  %s\n", call.c_str());
        std::abort();
    }

    CapturedCommandList* recording = material->GetPassCaches()[0][0].list;
    double passSeconds = 0;
    double handSeconds = 0;
    double replaySeconds = 0;
    for (auto _ : state)
    {
        device.ClearCalls();
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kApplications; ++i)
            benchmark::DoNotOptimize(material->SetPass(0, 0, true));
        passSeconds += SecondsSince(start);

        device.ClearCalls();
        start = std::chrono::steady_clock::now();
        for (int i = 0; i < kApplications; ++i)
            hand.Apply();
        handSeconds += SecondsSince(start);

        device.ClearCalls();
        start = std::chrono::steady_clock::now();
        for (int i = 0; i < kApplications; ++i)
            recording->Replay();
        replaySeconds += SecondsSince(start);
    }
    // Every timed application must have been a replay: one recording in all.
    if (device.ListsCreated() != 1)
    {
        std::fprintf(stderr, "the pass was recorded %d times\n", device.ListsCreated());
        std::abort();
    }
    const double applications = double(state.iterations()) * kApplications;
    state.counters["setpass_ns"] = passSeconds * 1e9 / applications;
    state.counters["hand_ns"] = handSeconds * 1e9 / applications;
    state.counters["replay_ns"] = replaySeconds * 1e9 / applications;
    state.counters["setpass_vs_hand"] = passSeconds / handSeconds;
    state.counters["setpass_vs_replay"] = passSeconds / replaySeconds;
}
BENCHMARK(BM_MaterialSetPassWarm)->Unit(benchmark::kMillisecond);

// Shader properties of the load benchmark: 16 floats, 12 colours and 4 textures.
std::string PropertiesShaderText()
{
    std::string text = "Shader \"Bench/Properties\" { Properties {";
    for (int i = 0; i < 16; ++i)
        text += " _Float" + std::to_string(i) + " (\"F\", Float) = " + std::to_string(i);
    for (int i = 0; i < 12; ++i)
        text += " _Color" + std::to_string(i) + " (\"C\", Color) = (1, 1, 1, 1)";
    for (int i = 0; i < 4; ++i)
        text += " _Tex" + std::to_string(i) + " (\"T\", 2D) = \"white\" { }";
    return text + " } SubShader { Pass { Color [_Color0] } } }";
}

// The stored bytes as they would be read with a layout equal to the memory layout.
struct FlatMaterial
{
    UInt8 bytes[4096];
};

void BM_MaterialLoad(benchmark::State& state)
{
    MaterialWorld world;
    Material* source = Material::CreateWithShader(world.NewShader(PropertiesShaderText()), 0);
    for (int i = 0; i < 16; ++i)
        source->SetFloat(FastPropertyName(("_Float" + std::to_string(i)).c_str()), float(i) * 0.5f);
    for (int i = 0; i < 12; ++i)
        source->SetColor(FastPropertyName(("_Color" + std::to_string(i)).c_str()), ColorRGBA(0.1f * i, 0, 0, 1));
    const TavixPropertySheet& saved = source->GetSavedProperties();
    const std::size_t properties = saved.m_Floats.size() + saved.m_Colors.size() + saved.m_TexEnvs.size();
    dynamic_array<UInt8> bytes(kMemTempAlloc);
    WriteObjectToBuffer(*source, bytes);
    if (properties != 32 || bytes.size() > sizeof(FlatMaterial))
    {
        std::fprintf(stderr, "the stored material has %zu properties in %zu bytes\n", properties,
                     std::size_t(bytes.size()));
        std::abort();
    }

    std::vector<Material*> loaded(kLoads);
    std::vector<FlatMaterial> flat(kLoads);
    double loadSeconds = 0;
    double flatSeconds = 0;
    for (auto _ : state)
    {
        for (Material*& material : loaded)
            material = static_cast<Material*>(
                Object::CreateObjectOfClass(kClassIDMaterial, 0, kMemBaseObject, kCreateObjectDefault));
        auto start = std::chrono::steady_clock::now();
        for (Material* material : loaded)
        {
            ReadObjectFromBuffer(*material, bytes);
            material->AwakeObject(kAwakeReadOnMainThread);
        }
        loadSeconds += SecondsSince(start);
        if (loaded.back()->GetSavedProperties().m_Floats.size() != 16)
        {
            std::fprintf(stderr, "the loaded material lost its saved floats\n");
            std::abort();
        }
        for (Material* material : loaded)
            DestroyObjectInstance(material);

        start = std::chrono::steady_clock::now();
        for (FlatMaterial& target : flat)
            std::memcpy(target.bytes, bytes.data(), bytes.size());
        benchmark::ClobberMemory();
        flatSeconds += SecondsSince(start);
    }
    const double loads = double(state.iterations()) * kLoads;
    state.counters["stored_bytes"] = double(bytes.size());
    state.counters["load_ns"] = loadSeconds * 1e9 / loads;
    state.counters["flat_ns"] = flatSeconds * 1e9 / loads;
    state.counters["load_vs_flat"] = loadSeconds / flatSeconds;
}
BENCHMARK(BM_MaterialLoad)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
