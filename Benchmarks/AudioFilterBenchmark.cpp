// Each built-in filter over 10 s of 48 kHz stereo, heard through a source's chain in the audio kit (a playing
// stereo sound in a group whose chain holds the filter's unit), next to the same effect routine called here directly
// on the buffer in blocks of the kit's length. Reported: each one's seconds per pass, "speed_vs_direct" (the direct
// call's time over the whole mix's), and "filter_speed_vs_direct" (the direct call's time over what the unit adds to
// the mix, the mix with the unit bypassed taken away; the aim is 0.9 or more).

#include "Runtime/Audio/AudioKit/AudioKitEffects.h"
#include "Runtime/Audio/AudioKit/MixerAudioKit.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

namespace
{
constexpr int kRate = 48000;
constexpr UInt32 kFrames = kRate * 10;
constexpr UInt32 kBlock = 1024;

using Clock = std::chrono::steady_clock;

void BM_FilterThroughSourceChainAgainstDirectCall(benchmark::State& state)
{
    const int type = int(state.range(0));
    std::vector<float> input(std::size_t(kFrames) * 2);
    for (UInt32 i = 0; i < kFrames; ++i)
    {
        input[i * 2] = 0.3f * float(std::sin(2.0 * 3.14159265 * 220.0 * i / kRate));
        input[i * 2 + 1] = 0.3f * float(std::sin(2.0 * 3.14159265 * 331.0 * i / kRate));
    }
    std::vector<float> out(input.size()), direct(input.size());
    double kitSeconds = 0.0, bypassedSeconds = 0.0, directSeconds = 0.0;
    long long passes = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        MixerAudioKit kit;
        kit.SetOutput(kAudioKitOutputNoSound);
        kit.SetManualClock(true);
        kit.SetSoftwareFormat(kRate, kAudioKitFormatPCMFloat, 2, 2, 0);
        kit.Init(16, 0);
        AudioKitChannelGroup* master = nullptr;
        kit.GetMasterChannelGroup(&master);
        AudioKitChannelGroup* wet = nullptr;
        kit.CreateChannelGroup("wet", &wet);
        kit.AddChannelGroup(master, wet);
        AudioKitDSP* unit = nullptr;
        kit.CreateDSPByType(type, &unit);
        kit.AddChannelGroupDSP(wet, unit);
        AudioKitCreateSoundInfo info;
        info.length = UInt32(input.size() * sizeof(float));
        info.numChannels = 2;
        info.defaultFrequency = kRate;
        info.format = kAudioKitFormatPCMFloat;
        AudioKitSound* sound = nullptr;
        kit.CreateSound(reinterpret_cast<const char*>(input.data()),
                        kAudioKitModeOpenMemory | kAudioKitModeOpenRaw | kAudioKitMode2D, &info, &sound);
        AudioKitChannel channel = 0;
        kit.PlaySound(sound, true, &channel);
        kit.SetChannelGroup(channel, wet);
        kit.SetChannelPaused(channel, false);
        std::unique_ptr<AudioKitEffect> effect = MakeAudioKitEffect(type);
        // One untimed mix first, so neither timed one pays for the kit's first touch of its buffers.
        kit.SetDSPBypass(unit, true);
        kit.Render(out.data(), kFrames);
        kit.SetChannelPosition(channel, 0, kAudioKitTimeUnitPCM);
        state.ResumeTiming();

        // The same mix with the unit bypassed first: what playing the source costs without the filter.
        Clock::time_point bypassStart = Clock::now();
        kit.Render(out.data(), kFrames);
        Clock::time_point bypassEnd = Clock::now();
        kit.SetChannelPosition(channel, 0, kAudioKitTimeUnitPCM);
        kit.SetDSPBypass(unit, false);

        Clock::time_point start = Clock::now();
        kit.Render(out.data(), kFrames);
        Clock::time_point middle = Clock::now();
        for (UInt32 done = 0; done < kFrames; done += kBlock)
        {
            const UInt32 count = std::min(kBlock, kFrames - done);
            effect->Process(input.data() + std::size_t(done) * 2, direct.data() + std::size_t(done) * 2, count, 2,
                            kRate);
        }
        Clock::time_point end = Clock::now();
        benchmark::DoNotOptimize(out.data());
        benchmark::DoNotOptimize(direct.data());
        kitSeconds += std::chrono::duration<double>(middle - start).count();
        bypassedSeconds += std::chrono::duration<double>(bypassEnd - bypassStart).count();
        directSeconds += std::chrono::duration<double>(end - middle).count();
        ++passes;
    }
    state.counters["kit_seconds"] = kitSeconds / double(passes);
    state.counters["direct_seconds"] = directSeconds / double(passes);
    state.counters["bypassed_seconds"] = bypassedSeconds / double(passes);
    state.counters["speed_vs_direct"] = directSeconds / kitSeconds;
    state.counters["filter_speed_vs_direct"] = directSeconds / std::max(kitSeconds - bypassedSeconds, 1e-9);
}
BENCHMARK(BM_FilterThroughSourceChainAgainstDirectCall)
    ->ArgName("type")
    ->Arg(kAudioKitDSPLowPass)
    ->Arg(kAudioKitDSPHighPass)
    ->Arg(kAudioKitDSPEcho)
    ->Arg(kAudioKitDSPDistortion)
    ->Arg(kAudioKitDSPChorus)
    ->Arg(kAudioKitDSPSfxReverb)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
} // namespace

BENCHMARK_MAIN();
