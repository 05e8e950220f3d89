// The audio bindings on the real runtime, driven by C# probes (Scripts/AudioProbes.cs), over the mixer kit on the
// no-sound output with a hand-stepped clock.

#include "Runtime/Audio/AudioClasses.h"
#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioFilters.h"
#include "Runtime/Audio/AudioKit/MixerAudioKit.h"
#include "Runtime/Audio/AudioKit/Tests/TestAudioKitCaptureDevice.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/AudioReverbZone.h"
#include "Runtime/Audio/AudioSource.h"
#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/BaseClasses/NewObject.h"
#include "Runtime/Export/ScriptBindingSupport.h"
#include "Runtime/Export/Tests/BindingTestFixture.h"
#include "Runtime/Export/WWW/ScriptWWW.h"
#include "Runtime/Export/WWW/WWW.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/Mono/MonoFunctionTable.h"
#include "Runtime/Mono/ManagedConversions.h"
#include "Runtime/Mono/ScriptWrapper.h"
#include "Testing/Http/LoopbackHttpServer.h"
#include "Testing/LogRecorder.h"
#include "Tools/DataForge/ForgeAudio.h"

#include <thread>

namespace bindingtest
{
namespace
{
// Runs the audio classes over a mixer whose clock moves when a test calls Render, so sample
// positions can be checked exactly. The usual path is to play a source, update the manager, render
// a number of frames and read the interleaved stereo output.
class AudioBindingTest : public BindingTest
{
protected:
    void RegisterMoreClasses() override { RegisterAudioClasses(); }
    // The kit gets its manual clock and capture device and is installed before the manager exists,
    // and the manager is in its slot before it awakes, so anything looked up on waking is already
    // there.
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(BindingTest::SetUp());
        m_Kit.SetManualClock(true);
        m_Kit.SetCaptureDevice(&m_Capture);
        SetAudioKit(&m_Kit);
        m_Manager = NewResetObject<AudioManager>();
        SetManagerSlot(kAudioManagerSlot, m_Manager);
        m_Manager->AwakeObject(kAwakeLoadFinished);
    }
    // The kit stays installed until the base has torn down, so sounds released on the way still
    // find it.
    void TearDown() override
    {
        SetManagerSlot(kAudioManagerSlot, nullptr);
        BindingTest::TearDown();
        SetAudioKit(nullptr);
    }

    // Builds a wave file in memory and loads it through the ordinary data path. Samples are
    // interleaved, so a stereo clip of 600 frames needs 1200 values.
    AudioClip& NewClip(const std::vector<float>& samples, int channels, int rate)
    {
        std::vector<UInt8> bytes = ForgeWave(samples, channels, rate, -32);
        AudioClip* clip = NewResetObject<AudioClip>();
        clip->InitWithData(bytes.data(), bytes.size(), false, false, kAudioClipDecompressOnLoad, kAudioKitSoundWAV, 0);
        return *clip;
    }
    // Playing on awake is turned off before the source awakes, so each test decides when sound
    // starts. The source is attached to its game object before that as well.
    AudioSource& NewSource(AudioClip* clip)
    {
        Transform* transform = NewTransform("Source", nullptr, Vector3f());
        AudioSource* source = NewResetObject<AudioSource>();
        source->SetPlayOnAwake(false);
        source->SetClip(clip);
        transform->GetGameObject().AttachComponent(*source);
        source->AwakeObject(kAwakeFromCode);
        return *source;
    }

    TestAudioKitCaptureDevice m_Capture; // outlives the kit, which stops its recordings when it goes
    MixerAudioKit m_Kit;
    AudioManager* m_Manager = nullptr;
};

TEST_F(AudioBindingTest, DelayInSamplesAtCdRateIsScaledToTheOutputRate)
{
    AudioClip& clip = NewClip(std::vector<float>(4800, 0.5f), 1, 48000);
    AudioSource& source = NewSource(&clip);
    int delay = 44100;
    Call("PlaySourceDelayed", {GetScriptWrapper(&source), &delay});
    EXPECT_EQ(m_LastException, "");
    // The script counts the delay at 44100 per second, so 44100 is one second, which is 48000
    // frames at the output's rate.
    EXPECT_EQ(source.GetStartDelay(), 48000u);
    EXPECT_EQ(m_Manager->GetScheduledSourceCount(), 1u);
    // The play call has merely scheduled the source; the manager has to update before the render
    // below can contain it.
    m_Manager->Update();
    std::vector<float> out(2 * 48010);
    m_Kit.Render(out.data(), 48010);
    // Two floats make a frame, so frame n starts at index 2n: frame 47999 is the last silent one
    // and 48000 the first with sound.
    EXPECT_EQ(out[2 * 47999], 0.0f);
    EXPECT_EQ(out[2 * 48000], 0.5f);
}

TEST_F(AudioBindingTest, GetDataFillsWholeFramesOfAStereoClipAndSetDataWritesThem)
{
    std::vector<float> samples(2 * 600);
    // Dividing by a power of two keeps each value exact in a float, so the samples can be compared
    // for equality, and each position has a value of its own.
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = float(i) / 2048.0f;
    AudioClip& clip = NewClip(samples, 2, 22050);
    std::vector<float> data = FloatsOf(Call("ClipData", {GetScriptWrapper(&clip)}));
    ASSERT_EQ(data.size(), 1001u);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(data[i], samples[i]) << i; // 1001 floats over 2 channels: 500 frames
    // The odd last element has no partner for a whole frame, so it keeps the value it held before
    // the read.
    EXPECT_EQ(data[1000], 7.0f);

    // Three floats over two channels make one whole frame; the third value is left over.
    Call("SetClipData", {GetScriptWrapper(&clip), FloatArray({0.25f, -0.25f, 1.0f})});
    EXPECT_EQ(m_LastException, "");
    float back[2];
    clip.GetData(back, 1, 2);
    EXPECT_EQ(back[0], 0.25f);
    EXPECT_EQ(back[1], -0.25f);
    // A null array raises instead of being read.
    Call("SetClipData", {GetScriptWrapper(&clip), nullptr});
    EXPECT_NE(m_LastException, "");
}

TEST_F(AudioBindingTest, SourcePropertiesClampAndReadBack)
{
    AudioClip& clip = NewClip(std::vector<float>(100, 0.0f), 1, 48000);
    AudioSource& source = NewSource(&clip);
    EXPECT_EQ(Floats("SourceSettings", {GetScriptWrapper(&source)}),
              (std::vector<float>{1.0f, 0.5f, 1, 1, 255, 2.0f, 3.0f, 30.0f, -0.25f, 0.5f, 90.0f, 1, 0, 1, 1, 1}));
}

TEST_F(AudioBindingTest, PlayPauseStopAndAOneShotOfNothing)
{
    AudioClip& clip = NewClip(std::vector<float>(48000, 0.5f), 1, 48000);
    AudioSource& source = NewSource(&clip);
    // Nothing is rendered in this test, so the clock stands still and the clip cannot run out
    // between the probe's steps.
    EXPECT_EQ(Ints("SourceStates", {GetScriptWrapper(&source)}), (std::vector<int>{1, 0, 0, 1}));
    EXPECT_EQ(m_LastException, "");
}

// A clip made by a script is heard as its callback fills it, made whole at creation or streamed, on the main thread
// and on another one (a sound card's thread attaches itself to the runtime first).
TEST_F(AudioBindingTest, ScriptMadeClipIsHeard)
{
    for (int streamed : {0, 1})
    {
        MonoObject* made = Call("MadeClip", {&streamed});
        ASSERT_NE(made, nullptr) << m_LastException;
        AudioClip* clip = ScriptWrapperToObject<AudioClip>(made);
        ASSERT_NE(clip, nullptr);
        EXPECT_EQ(clip->IsStreamed(), streamed != 0);
        EXPECT_EQ(clip->GetSamples(), 48000u);
        AudioSource& source = NewSource(clip);
        source.Play();
        m_Manager->Update();
        // Sized for the longer of the two renders below. The first fills 1000 frames, and the rest
        // stays zero.
        std::vector<float> out(2 * 5000);
        m_Kit.Render(out.data(), 1000);
        EXPECT_EQ(out[0], 0.25f) << streamed;
        EXPECT_EQ(out[2 * 999 + 1], 0.25f) << streamed;
        // The thread is joined before the buffer is read, so the two threads do not touch it at
        // once. Frame 4999 was still zero after the first render, so finding 0.25 there shows that
        // the callback ran on this thread.
        std::thread mixer([&] { m_Kit.Render(out.data(), 5000); });
        mixer.join();
        EXPECT_EQ(out[2 * 4999], 0.25f) << streamed;
        // Without the stop, this source would still sound in the second pass and add its 0.25 to
        // the other's.
        source.Stop();
    }
}

TEST_F(AudioBindingTest, SettingsAndTheListenerLevel)
{
    EXPECT_EQ(Ints("AudioSettingsAnswers"), (std::vector<int>{48000, 2, 1024, 4, 25, 0}));
    AudioClip& clip = NewClip(std::vector<float>(48000, 0.5f), 1, 48000);
    AudioSource& source = NewSource(&clip);
    source.Play();
    m_Manager->Update();
    std::vector<float> out(2 * 1024);
    // The level is taken from sound that has been mixed, so a block is rendered before the script
    // asks for it.
    m_Kit.Render(out.data(), 1024);
    MonoObject* level = Call("ListenerLevel");
    ASSERT_NE(level, nullptr);
    EXPECT_FLOAT_EQ(*static_cast<float*>(gMono.mono_object_unbox(level)), 0.125f); // 0.5 at listener volume 0.25
}
// The zone's writes are held to its ranges; the delays read back truncated to whole seconds, the reflections delay is
// stored that way, and the reverb delay is stored as written.
TEST_F(AudioBindingTest, ZonePropertiesClampAndTheDelaysReadBackWhole)
{
    AudioReverbZone* zone = NewResetObject<AudioReverbZone>();
    NewTransform("Zone", nullptr, Vector3f())->GetGameObject().AttachComponent(*zone);
    EXPECT_EQ(Floats("ZoneRoundTrip", {GetScriptWrapper(zone)}),
              (std::vector<float>{10.0f, 7.24f, 0.0f, 0.0f, 0.0f, 2.0f, 2.0f}));
    EXPECT_EQ(zone->GetReflectionsDelay(), 0.0f);
    // The native value keeps its fraction; the truncation happens when a script reads it.
    EXPECT_EQ(zone->GetReverbDelay(), 0.07f);
    EXPECT_EQ(m_LastException, "");
}

TEST_F(AudioBindingTest, FilterPropertiesAreStoredAsWrittenAndTheEchoDelayWhole)
{
    GameObject& gameObject = NewTransform("Filters", nullptr, Vector3f())->GetGameObject();
    // Attaches a filter and returns its wrapper. Being a template, it takes each filter class by
    // its own type, and the braced list below evaluates its calls from left to right, so the
    // filters are attached in the order written.
    auto add = [&]<class T>(T* filter)
    {
        gameObject.AttachComponent(*filter);
        return GetScriptWrapper(filter);
    };
    AudioEchoFilter* echo = NewResetObject<AudioEchoFilter>();
    std::vector<float> read = Floats(
        "FilterRoundTrip", {add(echo), add(NewResetObject<AudioLowPassFilter>()),
                            add(NewResetObject<AudioHighPassFilter>()), add(NewResetObject<AudioDistortionFilter>()),
                            add(NewResetObject<AudioChorusFilter>()), add(NewResetObject<AudioReverbFilter>())});
    EXPECT_EQ(read, (std::vector<float>{499.0f, 0.25f, 1234.0f, 2.0f, 3.0f, 0.75f, 0.5f, 27.0f, 0.05f}))
        << m_LastException;
    // The native delay is whole too, so the script's reading of 499 is the stored value and not
    // one rounded on the way out.
    EXPECT_EQ(echo->GetDelay(), 499u);
}
TEST_F(AudioBindingTest, MicrophoneRecordsFromTheNamedDeviceIntoAClip)
{
    // Two devices share a name. Scripts see the second as "Mic 1", and recording from it must open
    // driver 1, counted from zero, and not the first match.
    m_Capture.names = {"Mic", "Mic"};
    MonoString* second = StdStringToManaged("Mic 1");
    MonoObject* made = Call("StartMicrophone", {second});
    AudioClip* clip = ScriptWrapperToObject<AudioClip>(made);
    ASSERT_NE(clip, nullptr) << m_LastException;
    EXPECT_STREQ(clip->GetName(), "Microphone");
    EXPECT_EQ(m_Capture.openDriver, 1);
    // Samples arrive when the test pushes them, so the recording position is exactly the 300
    // pushed here.
    m_Capture.Push(std::vector<float>(300, 0.5f));
    auto state = [&](MonoString* device) {
        return std::string(
            ManagedStringToUtf8(reinterpret_cast<MonoString*>(Call("MicrophoneState", {device}))).c_str());
    };
    EXPECT_EQ(state(second), "Mic,Mic 1 True 300 8000-192000");
    Call("EndMicrophone", {second});
    // Ending the recording keeps the position at 300; only the recording flag changes.
    EXPECT_EQ(state(second), "Mic,Mic 1 False 300 8000-192000");

    // A name no device has starts nothing and says why.
    LogRecorder log;
    EXPECT_EQ(Call("StartMicrophone", {StdStringToManaged("Headset")}), nullptr);
    EXPECT_EQ(log.CountContaining("Headset"), 1);
    // No driver is open: the earlier recording has been closed and the refused name opened none.
    EXPECT_EQ(m_Capture.openDriver, -1);
    EXPECT_EQ(m_LastException, "");
}
} // namespace
// A wave file downloaded by a script plays as a clip once its bytes are in; its "oggVorbis" clip (the kit tells the
// container from the bytes) is named after the URL's last component.
TEST_F(AudioBindingTest, ADownloadedWaveBecomesAClip)
{
    LoopbackHttpServer server;
    ASSERT_TRUE(server.IsListening());
    LoopbackResponse response;
    // 4410 samples at 44100 per second last 0.1 s, the length checked below.
    const std::vector<UInt8> wave = ForgeWave(std::vector<float>(4410, 0.25f), 1, 44100, 16);
    response.body.assign(wave.begin(), wave.end());
    server.SetResponse("/tone.wav", response);
    MonoObject* www = Call("StartDownload", {CreateManagedString(server.Url("/tone.wav").c_str())});
    ASSERT_NE(www, nullptr) << m_LastException;
    // The clip is requested after the whole file has arrived, so the test does not depend on the
    // speed of the transfer.
    ScriptDownload(www)->BlockUntilDone();
    AudioClip* clip = ScriptWrapperToObject<AudioClip>(Call("ClipOfDownload", {www}));
    ASSERT_NE(clip, nullptr) << m_LastException;
    EXPECT_TRUE(clip->StreamHasEnoughData());
    EXPECT_NEAR(clip->GetLength(), 0.1f, 1e-3f);
    EXPECT_FALSE(clip->Is3D());
    AudioClip* named = ScriptWrapperToObject<AudioClip>(Call("OggOfDownload", {www}));
    ASSERT_NE(named, nullptr) << m_LastException;
    EXPECT_STREQ(named->GetName(), "tone.wav");
}
} // namespace bindingtest
