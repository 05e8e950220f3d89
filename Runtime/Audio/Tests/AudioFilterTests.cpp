// The built-in filter components over the mixer kit: what they send to their units and when, their limits, their
// stored form, and the sound of a source and of the listener through them.

#include "Runtime/Audio/Tests/AudioTestSupport.h"
#include "Testing/Serialize/TransferRoundTrip.h"

#include <cmath>

using namespace transfertest;

namespace
{
using Sent = LoggingMixerAudioKit::Sent;

class AudioFilterTest : public AudioSceneTest
{
protected:
    template <class T> T& AddFilter(GameObject& gameObject)
    {
        T* filter = NewResetObject<T>();
        gameObject.AttachComponent(*filter);
        return *filter;
    }
    // The sends since the last call.
    std::vector<Sent> TakeSent() { return std::exchange(m_Kit.sent, {}); }
};

float One(int)
{
    return 1.0f;
}
float Tone1k(int i)
{
    return float(std::sin(2.0 * 3.14159265358979 * 1000.0 * i / kAudioTestRate));
}

TEST_F(AudioFilterTest, NewEchoSendsItsTableInParameterOrderAndNeverTheChannelLimit)
{
    AudioEchoFilter& echo = AddFilter<AudioEchoFilter>(NewObject("Echo", Vector3f()));
    // Made with the bypass of an enabled component (off), given the parameters, then switched on.
    const std::vector<Sent> joined = {{-1, 0.0f}, {0, 500.0f}, {1, 0.5f}, {3, 1.0f}, {4, 1.0f}, {-1, 0.0f}};
    std::vector<Sent> sent = TakeSent();
    ASSERT_GE(sent.size(), joined.size());
    EXPECT_EQ(std::vector<Sent>(sent.begin(), sent.begin() + joined.size()), joined);
    for (const Sent& s : sent)
        EXPECT_NE(s.parameter, 2);

    // A script's delay is truncated and sent as it is; the consistency check raises it to the limit.
    echo.SetDelay(2.9f);
    EXPECT_EQ(echo.GetDelay(), 2u);
    EXPECT_EQ(TakeSent(), (std::vector<Sent>{{0, 2.0f}, {1, 0.5f}, {3, 1.0f}, {4, 1.0f}}));
    echo.CheckConsistency();
    EXPECT_EQ(echo.GetDelay(), 10u);

    // Numbers an unsigned delay cannot hold are held to its range before the conversion.
    const std::pair<float, UInt32> held[] = {{-5.0f, 0u}, {std::nanf(""), 0u}, {1e12f, 4294967040u}};
    for (auto [written, stored] : held)
    {
        echo.SetDelay(written);
        EXPECT_EQ(echo.GetDelay(), stored) << written;
    }
}

TEST_F(AudioFilterTest, FieldsStartAtTheirDefaultsAndTheCheckHoldsThemToTheirLimits)
{
    struct Case
    {
        AudioFilter* filter;
        int field;
        float defaultValue, written, clamped;
    };
    AudioChorusFilter* chorus = NewResetObject<AudioChorusFilter>();
    AudioDistortionFilter* distortion = NewResetObject<AudioDistortionFilter>();
    AudioEchoFilter* echo = NewResetObject<AudioEchoFilter>();
    AudioHighPassFilter* highPass = NewResetObject<AudioHighPassFilter>();
    const Case cases[] = {
        {chorus, AudioChorusFilter::kDryMix, 0.5f, 2.0f, 1.0f},
        {chorus, AudioChorusFilter::kDelay, 40.0f, 0.0f, 0.1f},
        {chorus, AudioChorusFilter::kRate, 0.8f, 25.0f, 20.0f},
        {chorus, AudioChorusFilter::kDepth, 0.03f, -1.0f, 0.0f},
        {distortion, AudioDistortionFilter::kDistortionLevel, 0.5f, -1.0f, 0.0f},
        {echo, AudioEchoFilter::kDecayRatio, 0.5f, 3.0f, 1.0f},
        {echo, AudioEchoFilter::kWetMix, 1.0f, -0.5f, 0.0f},
        {highPass, AudioHighPassFilter::kCutoffFrequency, 5000.0f, 5.0f, 10.0f},
        {highPass, AudioHighPassFilter::kResonanceQ, 1.0f, 20.0f, 10.0f},
    };
    for (const Case& c : cases)
    {
        const char* name = Object::ClassNameOfObject(c.filter);
        EXPECT_EQ(c.filter->GetField(c.field), c.defaultValue) << name << " " << c.field;
        c.filter->SetField(c.field, c.written);
        EXPECT_EQ(c.filter->GetField(c.field), c.written) << name << " " << c.field; // scripts store unclamped
        c.filter->CheckConsistency();
        EXPECT_EQ(c.filter->GetField(c.field), c.clamped) << name << " " << c.field;
    }
    EXPECT_EQ(echo->GetDelay(), 500u);
    EXPECT_EQ(chorus->GetDSPType(), kAudioKitDSPChorus);
    EXPECT_EQ(highPass->GetDSPType(), kAudioKitDSPHighPass);
}

TEST_F(AudioFilterTest, DisablingBypassesAndEnablingSendsBeforeTheBypassGoesOff)
{
    AudioHighPassFilter& filter = AddFilter<AudioHighPassFilter>(NewObject("Filter", Vector3f()));
    filter.SetEnabled(false);
    EXPECT_EQ(TakeSent().back(), (Sent{-1, 1.0f}));
    filter.SetField(AudioHighPassFilter::kCutoffFrequency, 800.0f); // sent while bypassed
    EXPECT_EQ(TakeSent(), (std::vector<Sent>{{0, 800.0f}, {1, 1.0f}}));
    filter.SetEnabled(true);
    EXPECT_EQ(TakeSent(), (std::vector<Sent>{{0, 800.0f}, {1, 1.0f}, {-1, 0.0f}}));
}

TEST_F(AudioFilterTest, StoredFormSurvivesEveryReader)
{
    AudioEchoFilter* echo = NewResetObject<AudioEchoFilter>();
    echo->SetDelay(1234.0f);
    echo->SetField(AudioEchoFilter::kDryMix, 0.25f);
    AudioChorusFilter* chorus = NewResetObject<AudioChorusFilter>();
    chorus->SetField(AudioChorusFilter::kFeedback, 0.75f);
    RoundTripThroughEveryReader(*echo, [] { return ::NewObject<AudioEchoFilter>(); })
        .ForEachCopy(
            [](AudioEchoFilter& copy)
            {
                EXPECT_EQ(copy.GetDelay(), 1234u);
                EXPECT_EQ(copy.GetField(AudioEchoFilter::kDryMix), 0.25f);
                EXPECT_EQ(copy.GetField(AudioEchoFilter::kWetMix), 1.0f);
            });
    RoundTripThroughEveryReader(*chorus, [] { return ::NewObject<AudioChorusFilter>(); })
        .ForEachCopy([](AudioChorusFilter& copy) { EXPECT_EQ(copy.GetField(AudioChorusFilter::kFeedback), 0.75f); });
}

TEST_F(AudioFilterTest, FiltersActOnTheirSourceAndOnTheListenerAlsoAfterAReload)
{
    // A wet-only echo of 10 ms on the source's object delays what it plays by 480 frames.
    AudioClip& clip = NewClip(kAudioTestRate, One, false);
    GameObject& sourceObject = NewObject("Source", Vector3f());
    AudioEchoFilter& echo = AddFilter<AudioEchoFilter>(sourceObject);
    echo.SetDelay(10.0f);
    echo.SetField(AudioEchoFilter::kDryMix, 0.0f);
    echo.SetField(AudioEchoFilter::kDecayRatio, 0.0f);
    AudioSource& source = NewSource(sourceObject, &clip);
    source.Play();
    m_Manager->Update();
    std::vector<float> out = Render(1000);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(out[i * 2], i < 480 ? 0.0f : 1.0f) << i;
    source.Stop();

    // On the listener's object a distortion shapes everything heard; its unit is made again after a reload.
    GameObject& listenerObject = NewObject("Listener", Vector3f());
    AudioDistortionFilter& distortion = AddFilter<AudioDistortionFilter>(listenerObject);
    AudioListener* listener = NewResetObject<AudioListener>();
    listenerObject.AttachComponent(*listener);
    for (bool reload : {false, true})
    {
        if (reload)
            m_Manager->ReloadAudioSystem();
        echo.SetEnabled(false);
        source.SetVolume(0.5f);
        source.Play();
        m_Manager->Update();
        out = Render(100);
        // Level 0.5 shapes x into 3x / (1 + 2|x|): 0.5 becomes 0.75.
        EXPECT_FLOAT_EQ(out[50 * 2], 0.75f) << "reload " << reload;
        source.Stop();
    }
    distortion.SetEnabled(false);
    source.Play();
    m_Manager->Update();
    EXPECT_FLOAT_EQ(Render(100)[50 * 2], 0.5f);
}

TEST_F(AudioFilterTest, LowPassCurveSetsTheCutoffFromTheSourceDistance)
{
    // A reset filter holds one key at the cutoff's level, which leaves the cutoff alone.
    AudioLowPassFilter* fresh = NewResetObject<AudioLowPassFilter>();
    ASSERT_EQ(fresh->GetCurve().GetKeyCount(), 1);
    EXPECT_FLOAT_EQ(fresh->GetCurve().GetKey(0).value, 0.77272725f);
    fresh->ApplyDistance(1.0f);
    EXPECT_EQ(fresh->GetField(AudioLowPassFilter::kCutoffFrequency), 5000.0f);

    // A level of 0 at the source and 1 at the maximum distance: 22000 Hz near, 10 Hz far.
    NewObject("Listener", Vector3f()).AttachComponent(*NewResetObject<AudioListener>());
    AudioClip& clip = NewClip(kAudioTestRate, Tone1k, false);
    GameObject& gameObject = NewObject("Source", Vector3f());
    AudioLowPassFilter& lowPass = AddFilter<AudioLowPassFilter>(gameObject);
    const Keyframe keys[2] = {Keyframe(0.0f, 0.0f, 1.0f, 1.0f), Keyframe(1.0f, 1.0f, 1.0f, 1.0f)};
    lowPass.GetCurve().Assign(keys, keys + 2);
    AudioSource& source = NewSource(gameObject, &clip);
    source.SetMaxDistance(100.0f);
    source.SetLoop(true);
    source.Play();
    auto peakAt = [&](float distance)
    {
        gameObject.FindComponent<Transform>()->SetPosition(Vector3f(0, 0, distance));
        m_Manager->Update();
        std::vector<float> out = Render(48000);
        float peak = 0.0f;
        for (std::size_t i = 43200; i < 48000; ++i)
            peak = std::max(peak, std::fabs(out[i * 2]));
        return peak;
    };
    // The 2D clip is not attenuated by distance: what changes is the filter alone.
    EXPECT_NEAR(peakAt(0.0f), 1.0f, 0.01f);
    EXPECT_EQ(lowPass.GetField(AudioLowPassFilter::kCutoffFrequency), 22000.0f);
    EXPECT_LT(peakAt(250.0f), 0.001f); // two octave-decades below the tone: about (10 / 1000)^2
    EXPECT_EQ(lowPass.GetField(AudioLowPassFilter::kCutoffFrequency), 10.0f);
    EXPECT_NEAR(peakAt(50.0f), 1.0f, 0.02f); // a cutoff of 11005 Hz passes the tone again
    EXPECT_FLOAT_EQ(lowPass.GetField(AudioLowPassFilter::kCutoffFrequency), 22000.0f - 0.5f * 21990.0f);
}

TEST_F(AudioFilterTest, VersionTwoLowPassCurveIsConvertedOnceOverTheMaximumDistance)
{
    AudioLowPassFilter* old = NewResetObject<AudioLowPassFilter>();
    const Keyframe keys[2] = {Keyframe(0.0f, 0.0f), Keyframe(50.0f, 1.0f)};
    old->GetCurve().Assign(keys, keys + 2);
    EXPECT_EQ(TreeOf(*old).m_Version, 3);
    StoredForm stored = Store(*old);
    stored.tree.m_Version = 2;

    AudioLowPassFilter* converted = ::NewObject<AudioLowPassFilter>();
    ASSERT_TRUE(ReadThrough(Reader::kByName, *converted, stored));
    EXPECT_TRUE(converted->NeedsCurveConversion());
    GameObject& gameObject = NewObject("Source", Vector3f());
    NewSource(gameObject, nullptr).SetMaxDistance(500.0f);
    gameObject.AttachComponent(*converted); // wakes it
    EXPECT_FLOAT_EQ(converted->GetCurve().GetKey(1).time, 0.1f);
    converted->AwakeObject(kAwakeLoadFinished);
    EXPECT_FLOAT_EQ(converted->GetCurve().GetKey(1).time, 0.1f); // not divided again

    // Current data is not converted.
    AudioLowPassFilter* current = ::NewObject<AudioLowPassFilter>();
    ASSERT_TRUE(ReadThrough(Reader::kByName, *current, Store(*old)));
    EXPECT_FALSE(current->NeedsCurveConversion());
}

TEST_F(AudioFilterTest, ReverbPresetOverwritesTwelveFieldsAndRoomRolloffIsNeverSent)
{
    AudioReverbFilter& reverb = AddFilter<AudioReverbFilter>(NewObject("Reverb", Vector3f()));
    EXPECT_EQ(reverb.GetReverbPreset(), AudioReverbFilter::kUserPreset);
    EXPECT_EQ(reverb.GetField(AudioReverbFilter::kRoomRolloff), 10.0f);
    reverb.CheckConsistency();
    EXPECT_EQ(reverb.GetField(AudioReverbFilter::kRoomRolloff), 10.0f); // the default lies inside its limits

    // Preset 1 (generic) sends its room levels whatever the fields hold, on every update.
    reverb.SetField(AudioReverbFilter::kDryLevel, -500.0f);
    reverb.SetReverbPreset(1);
    TakeSent();
    reverb.SetField(AudioReverbFilter::kRoom, -5000.0f);
    std::vector<Sent> sent = TakeSent();
    ASSERT_EQ(sent.size(), 14u);
    for (int i = 0; i < 14; ++i)
        EXPECT_EQ(sent[i].parameter, i); // 0..13 in order: no parameter for the room roll-off
    EXPECT_EQ(sent[0].value, -500.0f);   // the dry level is not the preset's
    EXPECT_EQ(sent[1].value, -1000.0f);
    EXPECT_EQ(sent[2].value, -100.0f);
    EXPECT_EQ(sent[5].value, -2602.0f);
    EXPECT_FLOAT_EQ(sent[3].value, 1.49f);
    EXPECT_EQ(reverb.GetField(AudioReverbFilter::kRoom), -1000.0f);

    // The user preset keeps what is written; a negative preset counts as the user's rather than reading before the
    // table.
    for (int user : {AudioReverbFilter::kUserPreset, -3, 40})
    {
        reverb.SetReverbPreset(user);
        TakeSent();
        reverb.SetField(AudioReverbFilter::kRoom, -5000.0f);
        EXPECT_EQ(TakeSent()[1].value, -5000.0f) << user;
    }
}

TEST(AudioKitReverbPresetTest, TableHoldsTheOffAndGenericRowsAndNothingOutside)
{
    ASSERT_NE(AudioKitReverbPreset(0), nullptr);
    const AudioKitReverbProperties& off = *AudioKitReverbPreset(0);
    EXPECT_EQ(off.environment, -1);
    EXPECT_EQ(off.room, -10000);
    EXPECT_EQ(off.roomHF, -10000);
    EXPECT_EQ(off.diffusion, 0.0f);
    EXPECT_EQ(off.density, 0.0f);
    EXPECT_EQ(off.flags, 0x33fu);
    const AudioKitReverbProperties& generic = *AudioKitReverbPreset(1);
    EXPECT_EQ(generic.room, -1000);
    EXPECT_EQ(generic.roomHF, -100);
    EXPECT_FLOAT_EQ(generic.decayTime, 1.49f);
    EXPECT_EQ(generic.reflections, -2602);
    EXPECT_EQ(generic.reverb, 200);
    EXPECT_EQ(generic.flags, 0x3fu);
    for (int i = 1; i < kAudioKitReverbPresetCount; ++i)
        EXPECT_EQ(AudioKitReverbPreset(i)->environment, i - 1);
    EXPECT_EQ(AudioKitReverbPreset(-1), nullptr);
    EXPECT_EQ(AudioKitReverbPreset(kAudioKitReverbPresetCount), nullptr);
}

TEST_F(AudioFilterTest, FilterAddedWhileSoundPlaysJoinsAtOnce)
{
    // Added to a playing source's object, a distortion shapes its sound from the next block.
    AudioClip& clip = NewClip(kAudioTestRate, One, false);
    GameObject& sourceObject = NewObject("Source", Vector3f());
    AudioSource& source = NewSource(sourceObject, &clip);
    source.SetVolume(0.5f);
    source.Play();
    m_Manager->Update();
    EXPECT_FLOAT_EQ(Render(10)[0], 0.5f);
    AddFilter<AudioDistortionFilter>(sourceObject);
    EXPECT_FLOAT_EQ(Render(10)[0], 0.75f);

    // Added to the listener's object, a high-pass acts on everything heard: a constant starts to fall away.
    GameObject& listenerObject = NewObject("Listener", Vector3f());
    listenerObject.AttachComponent(*NewResetObject<AudioListener>());
    AudioHighPassFilter& highPass = AddFilter<AudioHighPassFilter>(listenerObject);
    highPass.SetField(AudioHighPassFilter::kCutoffFrequency, 1000.0f);
    std::vector<float> out = Render(2000);
    EXPECT_LT(std::fabs(out[1999 * 2]), 0.01f);
}
} // namespace
