// Recording through the platform's real capture: SDL's disk driver reads a file the test wrote as the microphone's
// input, and the recorded sound must hold exactly those samples, then silence once the file ran out.

#include "Runtime/Audio/AudioKit/MixerAudioKit.h"
#include "Runtime/Audio/AudioKit/PlatformAudioKitCaptureDevice.h"
#include "Testing/IsolatedCaseRunner.h"
#include "Testing/ScopedEnvironmentVariable.h"
#include "Testing/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

// SDL picks its audio driver once per process: the disk driver must be the first one this process starts.
TAVIX_FRESH_PROCESS_CASES("SDLAudioCapture.*");

namespace
{
TEST(SDLAudioCapture, DiskDriverRecordingHoldsTheInputFilesSamples)
{
    TemporaryFolder folder;
    const std::string input = (folder.Root() / "microphone.raw").string();
    std::vector<float> written(4000);
    for (std::size_t i = 0; i < written.size(); ++i)
        written[i] = float(int(i % 200) - 100) / 128.0f;
    {
        std::ofstream out(input, std::ios::binary);
        out.write(reinterpret_cast<const char*>(written.data()), std::streamsize(written.size() * sizeof(float)));
    }
    ScopedEnvironmentVariable driver("SDL_AUDIODRIVER", "disk");
    ScopedEnvironmentVariable file("SDL_DISKAUDIOFILEIN", input.c_str());
    ScopedEnvironmentVariable delay("SDL_DISKAUDIODELAY", "0"); // read as fast as the kit takes it

    PlatformAudioKitCaptureDevice capture;
    MixerAudioKit kit(nullptr, &capture);
    ASSERT_EQ(kit.Init(16, 0), kAudioKitOK);
    int drivers = 0;
    kit.GetRecordNumDrivers(&drivers);
    ASSERT_GE(drivers, 1);
    char name[256] = {};
    ASSERT_EQ(kit.GetRecordDriverInfo(0, name, sizeof(name)), kAudioKitOK);
    EXPECT_NE(std::strlen(name), 0u);

    const int frames = 8000;
    AudioKitCreateSoundInfo info;
    info.length = UInt32(frames * sizeof(float));
    info.numChannels = 1;
    info.defaultFrequency = 8000;
    info.format = kAudioKitFormatPCMFloat;
    AudioKitSound* sound = nullptr;
    ASSERT_EQ(kit.CreateSound(nullptr, kAudioKitModeOpenUser | kAudioKitMode2D, &info, &sound), kAudioKitOK);
    ASSERT_EQ(kit.RecordStart(0, sound, false), kAudioKitOK);
    bool recording = true;
    for (int wait = 0; wait < 3000 && recording; ++wait)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        kit.IsRecording(0, &recording);
    }
    ASSERT_FALSE(recording) << "the disk driver delivered too little";
    UInt32 position = 0;
    kit.GetRecordPosition(0, &position);
    EXPECT_EQ(position, UInt32(frames));
    kit.RecordStop(0);

    void* first = nullptr;
    void* second = nullptr;
    UInt32 firstLength = 0, secondLength = 0;
    ASSERT_EQ(kit.LockSound(sound, 0, info.length, &first, &second, &firstLength, &secondLength), kAudioKitOK);
    ASSERT_EQ(firstLength, info.length);
    const float* recorded = static_cast<const float*>(first);
    for (int i = 0; i < frames; ++i)
        ASSERT_EQ(recorded[i], i < int(written.size()) ? written[i] : 0.0f) << i;
    kit.UnlockSound(sound, first, second, firstLength, secondLength);
    kit.Close();
}
} // namespace
