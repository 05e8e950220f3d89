// A gain in a script's OnAudioFilterRead on the real runtime (a script compiled with mcs, on the listener's chain of
// the audio kit) next to the same gain as a native unit in the same place: the mixer renders 1024-frame blocks of
// 48 kHz stereo (a looping level of 0.5) on this thread through one or the other. Counters: "script_us_per_block",
// "native_us_per_block" and "ratio", the script's time over the native unit's (the aim is 20 or less).

#include "Runtime/Audio/AudioClasses.h"
#include "Runtime/Audio/AudioKit/MixerAudioKit.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/BaseClasses/NewObject.h"
#include "Runtime/Export/InternalCallTables.h"
#include "Runtime/Export/ScriptAudioFilter.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoScript.h"
#include "Testing/Scripting/ScriptObjects.h"
#include "Testing/Scripting/ScriptTestFixture.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

namespace
{
constexpr UInt32 kBlock = 1024;
constexpr int kBlocks = 2000;

using Clock = std::chrono::steady_clock;

AudioKitResult NativeGain(AudioKitDSP*, const float* in, float* out, UInt32 frames, int inChannels, int)
{
    for (UInt32 i = 0; i < frames * UInt32(inChannels); ++i)
        out[i] = in[i] * 0.5f;
    return kAudioKitOK;
}

class ScriptFilterScene : public ScriptTest
{
public:
    bool Start()
    {
        StartScriptTest({.installer = &InstallInternalCallTables,
                         .classes = {&RegisterClass_GameObject, &RegisterClass_Component, &RegisterClass_Transform,
                                     &RegisterClass_Behaviour, &RegisterClass_MonoScript, &RegisterClass_MonoBehaviour,
                                     &RegisterAudioClasses},
                         .messages = true});
        LoadScripts({"FilterScripts.dll"});
        if (m_Manager == nullptr)
            return false;
        InstallScriptAudioFilterHooks();
        m_Kit.SetManualClock(true);
        SetAudioKit(&m_Kit);
        m_Audio = NewResetObject<AudioManager>();
        SetManagerSlot(kAudioManagerSlot, m_Audio);
        m_Audio->AwakeObject(kAwakeLoadFinished);

        auto* gameObject = static_cast<GameObject*>(
            Object::CreateObjectOfClass(GameObject::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        gameObject->Reset();
        auto* transform = NewResetObject<Transform>();
        gameObject->AttachComponent(*transform);
        gameObject->MakeActive();
        m_Script = AttachTestScript(*gameObject, NewTestScript("FilterScripts.dll", "FilterBench", "GainFilter"));
        AudioKitDSP* script = m_Script != nullptr ? GetExistingScriptAudioFilterDSP(*m_Script) : nullptr;
        AudioKitDSPDescription description;
        description.read = &NativeGain;
        m_Kit.CreateDSP(&description, &m_Native);
        if (script == nullptr || m_Native == nullptr)
            return false;
        m_Kit.AddChannelGroupDSP(m_Audio->GetMasterGroup(), script);
        m_Kit.AddChannelGroupDSP(m_Audio->GetMasterGroup(), m_Native);

        // A looping level of 0.5 to filter: each way must hear 0.25.
        std::vector<float> level(48000, 0.5f);
        AudioKitCreateSoundInfo info;
        info.length = UInt32(level.size() * sizeof(float));
        info.numChannels = 1;
        info.defaultFrequency = 48000;
        info.format = kAudioKitFormatPCMFloat;
        AudioKitSound* sound = nullptr;
        m_Kit.CreateSound(reinterpret_cast<const char*>(level.data()),
                          kAudioKitModeOpenMemory | kAudioKitModeOpenRaw | kAudioKitModeLoopNormal | kAudioKitMode2D,
                          &info, &sound);
        AudioKitChannel channel = 0;
        m_Kit.PlaySound(sound, false, &channel);
        return Heard(true) == 0.25f && Heard(false) == 0.25f;
    }

    void Stop()
    {
        UninstallScriptAudioFilterHooks();
        SetManagerSlot(kAudioManagerSlot, nullptr);
        StopScriptTest();
        SetAudioKit(nullptr);
    }

    // Seconds the mixer takes for kBlocks blocks through the script's filter or the native unit alone.
    double Run(bool script)
    {
        Choose(script);
        std::vector<float> out(std::size_t(kBlock) * 2);
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < kBlocks; ++i)
            m_Kit.Render(out.data(), kBlock);
        benchmark::DoNotOptimize(out.data());
        return std::chrono::duration<double>(Clock::now() - start).count();
    }

private:
    void TestBody() override {}

    void Choose(bool script)
    {
        m_Script->SetEnabled(script);
        m_Kit.SetDSPBypass(m_Native, script);
    }
    // The first sample of a block through the script's filter or the native unit.
    float Heard(bool script)
    {
        Choose(script);
        std::vector<float> out(std::size_t(kBlock) * 2);
        m_Kit.Render(out.data(), kBlock);
        return out[0];
    }

    MixerAudioKit m_Kit;
    AudioManager* m_Audio = nullptr;
    MonoBehaviour* m_Script = nullptr;
    AudioKitDSP* m_Native = nullptr;
};

void BM_ScriptFilterAgainstNativeGain(benchmark::State& state)
{
    ScriptFilterScene scene;
    if (!scene.Start())
    {
        state.SkipWithError("the script runtime or the benchmark's filter could not be set up");
        scene.Stop();
        return;
    }
    double script = 0.0, native = 0.0;
    for (auto _ : state)
    {
        script += scene.Run(true);
        native += scene.Run(false);
    }
    const double blocks = double(kBlocks) * double(state.iterations());
    state.counters["script_us_per_block"] = script * 1e6 / blocks;
    state.counters["native_us_per_block"] = native * 1e6 / blocks;
    state.counters["ratio"] = script / native;
    scene.Stop();
}
BENCHMARK(BM_ScriptFilterAgainstNativeGain)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
} // namespace

BENCHMARK_MAIN();
