// The mixer through the platform's real output: SDL's disk driver writes what the device pulls to a file, which the
// test reads back and compares with the samples it computes.

#include "Runtime/Audio/AudioKit/MixerAudioKit.h"
#include "Runtime/Audio/AudioKit/PlatformAudioKitOutputDevice.h"
#include "Testing/ScopedEnvironmentVariable.h"
#include "Testing/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <thread>
#include <vector>

namespace
{
TEST(SDLAudioOutput, DiskDriverRecordsTheScheduledMix)
{
    TemporaryFolder folder;
    const std::filesystem::path file = folder.Root() / "output.raw";
    ScopedEnvironmentVariable driver("SDL_AUDIODRIVER", "disk");
    ScopedEnvironmentVariable output("SDL_DISKAUDIOFILE", file.c_str());
    ScopedEnvironmentVariable delay("SDL_DISKAUDIODELAY", "0"); // write as fast as the mixer mixes

    PlatformAudioKitOutputDevice device;
    MixerAudioKit kit(&device);
    int drivers = 0;
    kit.GetNumDrivers(&drivers);
    ASSERT_GE(drivers, 1);
    ASSERT_EQ(kit.Init(16, 0), kAudioKitOK);

    const int rate = 48000;
    std::vector<float> sine(rate);
    for (int i = 0; i < rate; ++i)
        sine[i] = float(std::sin(2.0 * std::numbers::pi * 440.0 * i / rate));
    AudioKitCreateSoundInfo info;
    info.length = UInt32(sine.size() * sizeof(float));
    info.numChannels = 1;
    info.defaultFrequency = rate;
    info.format = kAudioKitFormatPCMFloat;
    AudioKitSound* sound = nullptr;
    ASSERT_EQ(kit.CreateSound(reinterpret_cast<const char*>(sine.data()),
                              kAudioKitModeOpenMemory | kAudioKitModeOpenRaw, &info, &sound),
              kAudioKitOK);
    // Scheduled a little ahead of the clock, the start's file position is known exactly: file frame = DSP clock.
    kit.LockDSP();
    UInt32 high = 0, low = 0;
    kit.GetDSPClock(&high, &low);
    UInt64 start = AudioKitJoinClock(high, low) + 4800;
    AudioKitChannel channel = 0;
    kit.PlaySound(sound, true, &channel);
    kit.SetChannelVolume(channel, 0.5f);
    kit.SetChannelPan(channel, 0.5f);
    kit.SetChannelDelay(channel, UInt32(start >> 32), UInt32(start));
    kit.SetChannelPaused(channel, false);
    kit.UnlockDSP();

    const std::uintmax_t wanted = (start + 12000) * 2 * sizeof(float);
    // Bounded only so a broken driver fails the case: a loaded machine may take many times the mix's length.
    for (int wait = 0; wait < 6000; ++wait)
    {
        std::error_code error;
        if (std::filesystem::file_size(file, error) >= wanted)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kit.Close();

    std::ifstream in(file, std::ios::binary);
    std::vector<float> written((start + 12000) * 2);
    in.read(reinterpret_cast<char*>(written.data()), std::streamsize(written.size() * sizeof(float)));
    ASSERT_TRUE(in) << "the disk driver wrote too little";
    for (UInt64 i = 0; i < start + 12000; ++i)
    {
        float expected = i < start ? 0.0f : sine[i - start];
        ASSERT_FLOAT_EQ(written[i * 2], 0.25f * expected) << i;
        ASSERT_FLOAT_EQ(written[i * 2 + 1], 0.5f * expected) << i;
    }
}
} // namespace
