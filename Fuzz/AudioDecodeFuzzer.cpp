// libFuzzer target: arbitrary bytes as a stored sound through the audio kit's decoders (WAV, AIFF, Ogg Vorbis, MPEG,
// tracker modules), decoded whole and streamed, then mixed for a moment; and as headless PCM in a format chosen by
// the first byte. Built with TAVIX_FUZZ=ON (clang); the corpus replay test runs the same entry.
#include "Runtime/Audio/AudioKit/MixerAudioKit.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace
{
void PlayFor(MixerAudioKit& kit, AudioKitSound* sound)
{
    AudioKitChannel channel = 0;
    if (kit.PlaySound(sound, false, &channel) != kAudioKitOK)
        return;
    kit.SetChannelMode(channel, kAudioKitModeLoopNormal | kAudioKitMode3D);
    kit.SetChannelFrequency(channel, 96000.0f);
    std::vector<float> out(4096 * 2);
    kit.Render(out.data(), 4096);
    kit.ReleaseSound(sound);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0 || size > (1u << 20))
        return 0;
    MixerAudioKit kit;
    kit.SetOutput(kAudioKitOutputNoSound);
    kit.SetManualClock(true);
    if (kit.Init(4, 0) != kAudioKitOK)
        return 0;
    AudioKitCreateSoundInfo info;
    info.length = std::uint32_t(size);
    for (UInt32 mode : {UInt32(kAudioKitModeCreateSample), UInt32(kAudioKitModeCreateStream)})
    {
        AudioKitSound* sound = nullptr;
        if (kit.CreateSound(reinterpret_cast<const char*>(data), kAudioKitModeOpenMemory | mode, &info, &sound) ==
            kAudioKitOK)
            PlayFor(kit, sound);
    }
    // Raw PCM: format and channels from the first byte, the rest as samples.
    if (size > 1)
    {
        AudioKitCreateSoundInfo raw;
        raw.length = std::uint32_t(size - 1);
        raw.format = 1 + data[0] % 5;
        raw.numChannels = 1 + (data[0] >> 3) % 8;
        raw.defaultFrequency = 22050;
        AudioKitSound* sound = nullptr;
        if (kit.CreateSound(reinterpret_cast<const char*>(data + 1), kAudioKitModeOpenMemory | kAudioKitModeOpenRaw,
                            &raw, &sound) == kAudioKitOK)
            PlayFor(kit, sound);
    }
    return 0;
}
