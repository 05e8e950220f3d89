// Microphones through the audio manager over the mixer kit, with a capture device the test pushes samples through:
// device names, the format preference, the refusals, and recordings heard through a source while they go on.

#include "Runtime/Audio/AudioKit/Tests/TestAudioKitCaptureDevice.h"
#include "Runtime/Audio/Tests/AudioTestSupport.h"
#include "Testing/LogRecorder.h"

namespace
{
// Values climb in steps of 1/2048 and start over every 1000 samples. Each step is 16/32768, a
// whole number of 16-bit steps, so the tests can compare with exact equality. The highest offset
// is 999/2048, about 0.488, which keeps even a ramp started at 0.5 below 1.
std::vector<float> Ramp(int count, float start)
{
    std::vector<float> samples(count);
    for (int i = 0; i < count; ++i)
        samples[i] = start + float(i % 1000) / 2048.0f;
    return samples;
}

class MicrophoneTest : public AudioSceneTest
{
protected:
    void SetUp() override
    {
        AudioSceneTest::SetUp();
        m_Kit.SetCaptureDevice(&m_Capture);
    }
    void TearDown() override
    {
        // The audio system closes while the capture device is still attached; the kit then lets go
        // of its pointer before m_Capture is destroyed with the fixture.
        m_Manager->CloseAudioSystem();
        m_Kit.SetCaptureDevice(nullptr);
        AudioSceneTest::TearDown();
    }

    TestAudioKitCaptureDevice m_Capture;
};

TEST_F(MicrophoneTest, RepeatedNamesAreNumberedAndAnUnknownNameIsRefused)
{
    // The first "Mic" keeps its name and later ones count from 1, so the fourth device is "Mic 2"
    // and its ID is its index in the driver's list, 3.
    m_Capture.names = {"Mic", "Desk", "Mic", "Mic"};
    EXPECT_EQ(m_Manager->GetRecordDevices(), (EngineVector<EngineString>{"Mic", "Desk", "Mic 1", "Mic 2"}));
    EXPECT_EQ(m_Manager->GetMicrophoneDeviceID("Mic 2"), 3);
    EXPECT_EQ(m_Manager->GetMicrophoneDeviceID(""), 0);
    LogRecorder log;
    EXPECT_EQ(m_Manager->GetMicrophoneDeviceID("Headset"), -1);
    EXPECT_EQ(log.CountContaining("Headset"), 1);
    // The -1 of a failed lookup can be passed straight on: it is refused with a null clip.
    EXPECT_EQ(m_Manager->StartRecord(-1, true, 1, 8000), nullptr);
}

TEST_F(MicrophoneTest, FormatIsChosenFromTheDriversCapabilities)
{
    // Together the rows pin the order of preference: 16-bit, then 8, 24, 32 and float last. A
    // driver with 8 and 24 bits gets 8, and one that reports nothing gets 16.
    const std::pair<int, int> cases[] = {
        {kAudioKitRecordCapsPCM8 | kAudioKitRecordCapsPCM16 | kAudioKitRecordCapsPCMFloat, kAudioKitFormatPCM16},
        {kAudioKitRecordCapsPCM8 | kAudioKitRecordCapsPCM24, kAudioKitFormatPCM8},
        {kAudioKitRecordCapsPCM24 | kAudioKitRecordCapsPCM32, kAudioKitFormatPCM24},
        {kAudioKitRecordCapsPCM32 | kAudioKitRecordCapsPCMFloat, kAudioKitFormatPCM32},
        {kAudioKitRecordCapsPCMFloat, kAudioKitFormatPCMFloat},
        {0, kAudioKitFormatPCM16},
    };
    for (auto [caps, format] : cases)
        EXPECT_EQ(AudioManager::ChooseRecordFormat(caps), format) << caps;
}

TEST_F(MicrophoneTest, BadArgumentsAreRefusedWithTheirMessagesAndNothingRecords)
{
    struct Case
    {
        int seconds, frequency;
        const char* message;
    } cases[] = {
        {0, 8000, "Length of the recording must be greater than zero (0)"},
        {1, -5, "Frequency must be greater than zero (0)"},
        // 2 bytes x 100000 s x 48000 Hz does not fit the sound's 32-bit size.
        {100000, 48000, "A recording of 100000 seconds at 48000 Hz is too long."},
    };
    for (const Case& c : cases)
    {
        // A new recorder for each case, so the count of 1 belongs to that case's message alone.
        LogRecorder log;
        EXPECT_EQ(m_Manager->StartRecord(0, true, c.seconds, c.frequency), nullptr) << c.message;
        EXPECT_EQ(log.Count(c.message), 1) << c.message;
        EXPECT_FALSE(m_Manager->IsRecording(0));
        // An openDriver of -1 shows that the refusal came before the device was opened.
        EXPECT_EQ(m_Capture.openDriver, -1);
    }
}

TEST_F(MicrophoneTest, RecordingFillsA2DClipThatPlaysWhileItRecords)
{
    AudioClip* clip = m_Manager->StartRecord(0, true, 1, kAudioTestRate);
    ASSERT_NE(clip, nullptr);
    EXPECT_STREQ(clip->GetName(), "Microphone");
    EXPECT_FALSE(clip->Is3D());
    EXPECT_EQ(clip->GetChannelCount(), 1);
    EXPECT_EQ(clip->GetFrequency(), kAudioTestRate);
    EXPECT_EQ(clip->GetSamples(), UInt32(kAudioTestRate));
    EXPECT_EQ(m_Capture.openRate, kAudioTestRate);
    EXPECT_TRUE(m_Manager->IsRecording(0));

    // Less than the clip's length is pushed, so the position is simply the count of samples so
    // far.
    const std::vector<float> first = Ramp(1000, 0.0f);
    m_Capture.Push(first);
    EXPECT_EQ(m_Manager->GetRecordPosition(0), 1000);
    std::vector<float> stored(1000);
    clip->GetData(stored.data(), 1000, 0);
    EXPECT_EQ(stored, first);

    // A 2D source at the output's rate hears the recorded samples on both sides while recording goes on.
    AudioSource& source = NewSource(NewObject("Source", Vector3f()), clip);
    source.Play();
    m_Manager->Update();
    // Starting at 0.25 tells this block from the first: if playback went back to the clip's start
    // at frame 1000, it would give 0 there instead of 0.25.
    const std::vector<float> second = Ramp(500, 0.25f);
    m_Capture.Push(second);
    std::vector<float> out = Render(1500);
    for (int i = 0; i < 1500; ++i)
    {
        // The output is interleaved stereo, so frame i of the mono recording is expected at both 2
        // * i and 2 * i + 1.
        const float expected = i < 1000 ? first[i] : second[i - 1000];
        ASSERT_EQ(out[2 * i], expected) << i;
        ASSERT_EQ(out[2 * i + 1], expected) << i;
    }

    // A looping recording wraps to the clip's start; ending it stops the device.
    m_Capture.Push(Ramp(kAudioTestRate, 0.5f));
    // 1500 samples were in already, and one full clip length more brings the position round to
    // 1500 again.
    EXPECT_EQ(m_Manager->GetRecordPosition(0), 1500);
    m_Manager->EndRecord(0);
    EXPECT_FALSE(m_Manager->IsRecording(0));
    EXPECT_EQ(m_Capture.openDriver, -1);
}

TEST_F(MicrophoneTest, RecordingWithoutLoopStopsAtTheClipsEnd)
{
    AudioClip* clip = m_Manager->StartRecord(0, false, 1, 8000);
    ASSERT_NE(clip, nullptr);
    // 1000 samples more than the 8000 the clip holds: the position stays at the end and the
    // recording stops without EndRecord.
    m_Capture.Push(Ramp(9000, 0.0f));
    EXPECT_EQ(m_Manager->GetRecordPosition(0), 8000);
    EXPECT_FALSE(m_Manager->IsRecording(0));
    float last = 0.0f;
    clip->GetData(&last, 1, 7999);
    // Sample 7999 is the last of a ramp period, 999/2048, so the surplus samples did not write
    // over the clip's end.
    EXPECT_EQ(last, Ramp(8000, 0.0f)[7999]);
    // It may start again without being ended.
    EXPECT_NE(m_Manager->StartRecord(0, false, 1, 8000), nullptr);
    EXPECT_TRUE(m_Manager->IsRecording(0));
}
} // namespace
