// The audio manager's start-up, settings and stored form, over the mixer kit with a fake output device.

#include "Runtime/Audio/AudioKit/AudioKitOutputDevice.h"
#include "Runtime/Audio/Tests/AudioTestSupport.h"
#include "Testing/LogCapture.h"
#include "Testing/Serialize/TransferRoundTrip.h"

using namespace transfertest;

namespace
{
// A sound card that opens and never pulls: the clock stays with the test.
class FakeOutputDevice : public AudioKitOutputDevice
{
public:
    explicit FakeOutputDevice(int speakerMode) : m_SpeakerMode(speakerMode) {}
    int GetDriverCount() override { return 1; }
    int GetDriverSpeakerMode(int) override { return m_SpeakerMode; }
    // Drops the render function and its context, so no samples are ever pulled from here, and
    // keeps only the channel count for comparison with the mode the kit settled on.
    bool Open(int, int, int channels, UInt32, RenderFunction, void*) override
    {
        m_OpenedChannels = channels;
        return true;
    }
    void Close() override {}

    int m_SpeakerMode;
    // Stays 0 until the kit opens the device, so a kit that never got that far fails the channel
    // check.
    int m_OpenedChannels = 0;
};

TEST_F(AudioTest, WithoutADriverTheNoSoundOutputIsUsedAndItsClockAdvances)
{
    // Capturing has to begin before StartManager, because the message is logged while the manager
    // awakes.
    LogCapture log;
    AudioManager& manager = StartManager();
    ASSERT_TRUE(manager.IsAudioOn());
    EXPECT_NE(log.Text().find("No sound device found: audio uses the no-sound output"), std::string::npos);
    // 1024 frames of two interleaved channels.
    std::vector<float> out(2048);
    m_Kit.Render(out.data(), 1024);
    // The clock comes back as two 32-bit halves. Both start at values the test does not expect, so
    // a call that wrote nothing would fail.
    UInt32 high = 1, low = 0;
    m_Kit.GetDSPClock(&high, &low);
    EXPECT_EQ(high, 0u);
    EXPECT_EQ(low, 1024u);
}

// Does without the AudioTest fixture, since each case needs a kit built over its own device.
TEST(AudioManagerSpeakerMode, DriverModeWinsWhenLowerUnlessProLogicIsAsked)
{
    struct Case
    {
        // Asking for 5 on a driver in mode 2 gives 2, and asking for 2 on a driver in mode 5 stays
        // 2. Mode 7 is the exception: it is kept although the driver's 2 is lower.
        int requested, driver, expected;
    } cases[] = {{5, 2, 2}, {7, 2, 7}, {2, 5, 2}, {1, 2, 1}, {6, 6, 6}};
    for (const Case& c : cases)
    {
        StartTestClassRegistry({&RegisterClass_EditorExtension, &RegisterClass_NamedObject, &RegisterClass_GameManager,
                                &RegisterClass_GlobalGameManager, &RegisterClass_AudioManager,
                                &RegisterClass_AudioClip});
        // Declared before the kit that points to it, so it is destroyed after the kit.
        FakeOutputDevice device(c.driver);
        MixerAudioKit kit(&device);
        SetAudioKit(&kit);
        AudioManager* manager = NewResetObject<AudioManager>();
        SetManagerSlot(kAudioManagerSlot, manager);
        manager->SetSpeakerMode(c.requested); // audio off: only stored
        manager->AwakeObject(kAwakeLoadFinished);
        int mode = -1;
        kit.GetSpeakerMode(&mode);
        EXPECT_EQ(mode, c.expected) << c.requested << " on " << c.driver;
        EXPECT_EQ(device.m_OpenedChannels, AudioKitSpeakerModeChannels(c.expected));
        // The kit runs in the driver's mode, but what was asked for is what it was started for: no reload follows.
        AudioKitChannelGroup* master = manager->GetMasterGroup();
        // In the case of 5 on 2 the kit runs in 2. Comparing the request with the running mode
        // would find a difference here on every awake and replace the groups.
        manager->AwakeObject(kAwakeLoadFinished);
        EXPECT_EQ(manager->GetMasterGroup(), master);
        // The objects go while the kit and the class registry still stand. The kit is then
        // detached before it leaves scope at the end of the pass.
        DestroyObjectsOfClassForTests(Object::kClassID);
        SetAudioKit(nullptr);
        ResetClassRegistry();
    }
}

TEST_F(AudioTest, VolumeGoesToTheMasterGroupAndTheIgnoringGroupStaysAtOne)
{
    AudioManager& manager = StartManager();
    manager.SetVolume(0.25f);
    float volume = 0.0f;
    m_Kit.GetChannelGroupVolume(manager.GetMasterGroup(), &volume);
    EXPECT_EQ(volume, 0.25f);
    EXPECT_EQ(manager.GetVolume(), 0.25f);
    // The variable still holds 0.25 from the master group, so reading 1 shows that this group has
    // its own volume.
    m_Kit.GetChannelGroupVolume(manager.GetListenerIndependentGroup(), &volume);
    EXPECT_EQ(volume, 1.0f);
    AudioKitChannelGroup* parent = nullptr;
    m_Kit.GetParentChannelGroup(manager.GetListenerIndependentGroup(), &parent);
    EXPECT_NE(parent, manager.GetMasterGroup()); // out of the listener volume's reach
}

TEST_F(AudioTest, ChangingTheSpeakerModeReloadsOnlyWhenItDiffers)
{
    AudioManager& manager = StartManager();
    AudioKitChannelGroup* ignoring = manager.GetListenerIndependentGroup();
    // The manager already started in stereo, so the group made at start-up must still be there.
    manager.SetSpeakerMode(kAudioKitSpeakerStereo);
    EXPECT_EQ(manager.GetListenerIndependentGroup(), ignoring);
    manager.SetSpeakerMode(kAudioKitSpeakerQuad);
    int channels = 0;
    // Asks the kit rather than the manager, which shows that the new mode reached the mixer and
    // was not just stored.
    m_Kit.GetSoftwareFormat(nullptr, &channels, nullptr);
    EXPECT_EQ(channels, 4);
    EXPECT_TRUE(manager.IsAudioOn());
}

TEST_F(AudioTest, OutputRateAndBufferSettingsRestartTheKitOrLogTheRefusal)
{
    AudioManager& manager = StartManager();
    EXPECT_EQ(manager.GetOutputSampleRate(), 48000);
    manager.SetOutputSampleRate(44100);
    EXPECT_EQ(manager.GetOutputSampleRate(), 44100);
    EXPECT_TRUE(manager.IsAudioOn());
    LogCapture log;
    manager.SetOutputSampleRate(1000);
    EXPECT_NE(log.Text().find("1000Hz is an invalid output samplerate for this platform"), std::string::npos);
    // A refused rate leaves the last accepted one in force, not the 48000 of start-up.
    EXPECT_EQ(manager.GetOutputSampleRate(), 44100);
    manager.SetDSPBufferSize(512, 2);
    int length = 0, count = 0;
    manager.GetDSPBufferSize(length, count);
    EXPECT_EQ(length, 512);
    EXPECT_EQ(count, 2);
    manager.SetDSPBufferSize(3, 2);
    EXPECT_NE(log.Text().find("DSP ringbuffer of 3 samples (x 2) is invalid for this platform"), std::string::npos);
}

// No kit is set here, so the awake leaves audio off and the calls below must cope without one.
TEST(AudioManagerOff, WithoutAKitEveryOperationReturns)
{
    StartTestClassRegistry({&RegisterClass_EditorExtension, &RegisterClass_NamedObject, &RegisterClass_GameManager,
                            &RegisterClass_GlobalGameManager, &RegisterClass_AudioManager});
    AudioManager* manager = NewResetObject<AudioManager>();
    SetManagerSlot(kAudioManagerSlot, manager);
    manager->AwakeObject(kAwakeLoadFinished);
    EXPECT_FALSE(manager->IsAudioOn());
    manager->Update();
    manager->UpdateSecondPass();
    manager->SetVolume(0.5f);
    // With audio off the volume written is not kept and reads as 1, while the pause flag below is
    // remembered.
    EXPECT_EQ(manager->GetVolume(), 1.0f);
    manager->SetPause(true);
    EXPECT_TRUE(manager->GetPause());
    manager->SetSpeakerMode(kAudioKitSpeakerQuad);
    EXPECT_EQ(manager->CreateSound("x", 0, AudioKitCreateSoundInfo()), nullptr);
    EXPECT_EQ(manager->GetOutputSampleRate(), 0);
    DestroyObjectsOfClassForTests(Object::kClassID);
    ResetClassRegistry();
}

TEST_F(AudioTest, StoredFormListsTheSettingsInOrderAndSurvivesEveryReader)
{
    AudioManager* source = NewResetObject<AudioManager>();
    const TypeTree tree = TreeOf(*source);
    struct Field
    {
        const char* name;
        const char* type;
    } expected[] = {{"m_Volume", "float"},       {"Rolloff Scale", "float"},         {"m_SpeedOfSound", "float"},
                    {"Doppler Factor", "float"}, {"Default Speaker Mode", "SInt32"}, {"m_DSPBufferSize", "int"}};
    // Stops the test on a wrong count, as the loop below steps through the children without
    // checking for their end.
    ASSERT_EQ(tree.m_Children.size(), std::size(expected));
    auto child = tree.m_Children.begin();
    for (const Field& field : expected)
    {
        EXPECT_EQ(child->m_Name, field.name);
        EXPECT_EQ(child->m_Type, field.type) << field.name;
        ++child;
    }
    EXPECT_EQ(tree.m_Children.front().m_MetaFlags & 0x800u, 0x800u);
    // Differs from the stereo a reset manager starts with, so a copy left at its default would be
    // noticed.
    source->SetSpeakerMode(kAudioKitSpeaker5Point1);
    auto trip = RoundTripThroughEveryReader(*source, [] { return NewObject<AudioManager>(); });
    trip.ForEachCopy([](AudioManager& copy) { EXPECT_EQ(copy.GetSpeakerMode(), kAudioKitSpeaker5Point1); });
}
} // namespace
