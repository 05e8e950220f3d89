// 64 playing 3D sources mixed offline into 10 s of 48 kHz stereo through the audio kit (44.1 kHz clips resampled
// at slightly different pitches, rolled off by the engine's callback, panned by position, in eight groups under one
// parent group under the master), next to a plain loop written here that resamples and sums the same clips with the
// same gains. Reported: each one's seconds per mix, "speed_vs_plain" (the plain loop's time over the kit's; the aim
// is 0.5 or more) and "realtime_factor" (seconds of sound mixed per second).

#include "Runtime/Audio/AudioKit/MixerAudioKit.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <vector>

namespace
{
constexpr int kSources = 64;
constexpr int kClipRate = 44100;
constexpr int kClipFrames = kClipRate;
constexpr int kOutputRate = 48000;
constexpr UInt32 kMixFrames = kOutputRate * 10;

using Clock = std::chrono::steady_clock;

float Rolloff(AudioKitChannel, float distance)
{
    return distance <= 1.0f ? 1.0f : 1.0f / distance;
}

struct Voice
{
    std::vector<float> samples;
    float pitch;
    Vector3f position;
    float left, right;
};

void BM_MixSixtyFourSourcesAgainstPlainLoop(benchmark::State& state)
{
    std::vector<Voice> voices(kSources);
    for (int v = 0; v < kSources; ++v)
    {
        Voice& voice = voices[v];
        voice.samples.resize(kClipFrames);
        for (int i = 0; i < kClipFrames; ++i)
            voice.samples[i] = 0.1f * float(std::sin(2.0 * 3.14159265 * (110.0 + 7.0 * v) * i / kClipRate));
        voice.pitch = 1.0f + 0.003f * float(v % 7);
        float angle = float(v) * 0.7f;
        voice.position = Vector3f(std::cos(angle) * (2.0f + float(v % 5)), 0.0f, std::sin(angle) * 3.0f);
        // The gains the kit computes for it: roll-off by distance and balance panning by the right axis.
        float distance = Magnitude(voice.position);
        float gain = Rolloff(0, distance);
        float pan = voice.position.x / distance;
        voice.left = gain * (pan <= 0.0f ? 1.0f : 1.0f - pan);
        voice.right = gain * (pan >= 0.0f ? 1.0f : 1.0f + pan);
    }

    double kitSeconds = 0.0, plainSeconds = 0.0;
    long long mixes = 0;
    std::vector<float> out(std::size_t(kMixFrames) * 2);
    std::vector<float> plain(std::size_t(kMixFrames) * 2);
    for (auto _ : state)
    {
        state.PauseTiming();
        MixerAudioKit kit;
        kit.SetOutput(kAudioKitOutputNoSound);
        kit.SetManualClock(true);
        kit.Init(100, 0);
        kit.Set3DRolloffCallback(&Rolloff);
        AudioKitChannelGroup* master = nullptr;
        kit.GetMasterChannelGroup(&master);
        AudioKitChannelGroup* parent = nullptr;
        kit.CreateChannelGroup("parent", &parent);
        kit.AddChannelGroup(master, parent);
        std::vector<AudioKitChannelGroup*> groups(8);
        for (AudioKitChannelGroup*& group : groups)
        {
            kit.CreateChannelGroup("group", &group);
            kit.AddChannelGroup(parent, group);
        }
        for (int v = 0; v < kSources; ++v)
        {
            AudioKitCreateSoundInfo info;
            info.length = UInt32(voices[v].samples.size() * sizeof(float));
            info.numChannels = 1;
            info.defaultFrequency = kClipRate;
            info.format = kAudioKitFormatPCMFloat;
            AudioKitSound* sound = nullptr;
            kit.CreateSound(reinterpret_cast<const char*>(voices[v].samples.data()),
                            kAudioKitModeOpenMemory | kAudioKitModeOpenRaw | kAudioKitModeLoopNormal | kAudioKitMode3D,
                            &info, &sound);
            AudioKitChannel channel = 0;
            kit.PlaySound(sound, true, &channel);
            kit.SetChannelFrequency(channel, kClipRate * voices[v].pitch);
            kit.SetChannel3DAttributes(channel, &voices[v].position, nullptr);
            kit.SetChannelGroup(channel, groups[v % 8]);
            kit.SetChannelPaused(channel, false);
        }
        state.ResumeTiming();

        Clock::time_point start = Clock::now();
        kit.Render(out.data(), kMixFrames);
        Clock::time_point middle = Clock::now();
        std::fill(plain.begin(), plain.end(), 0.0f);
        for (const Voice& voice : voices)
        {
            const double step = double(voice.pitch) * kClipRate / kOutputRate;
            double position = 0.0;
            for (UInt32 i = 0; i < kMixFrames; ++i)
            {
                std::size_t index = std::size_t(position);
                float fraction = float(position - double(index));
                float a = voice.samples[index];
                float b = voice.samples[index + 1 < voice.samples.size() ? index + 1 : 0];
                float value = a + (b - a) * fraction;
                plain[i * 2] += value * voice.left;
                plain[i * 2 + 1] += value * voice.right;
                position += step;
                if (position >= double(kClipFrames))
                    position -= double(kClipFrames);
            }
        }
        Clock::time_point end = Clock::now();
        benchmark::DoNotOptimize(out.data());
        benchmark::DoNotOptimize(plain.data());
        kitSeconds += std::chrono::duration<double>(middle - start).count();
        plainSeconds += std::chrono::duration<double>(end - middle).count();
        ++mixes;
    }
    state.counters["kit_seconds"] = kitSeconds / double(mixes);
    state.counters["plain_seconds"] = plainSeconds / double(mixes);
    state.counters["speed_vs_plain"] = plainSeconds / kitSeconds;
    state.counters["realtime_factor"] = 10.0 * double(mixes) / kitSeconds;
}
BENCHMARK(BM_MixSixtyFourSourcesAgainstPlainLoop)->Unit(benchmark::kMillisecond)->Iterations(3);
} // namespace

BENCHMARK_MAIN();
