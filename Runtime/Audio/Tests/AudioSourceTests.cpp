// Audio sources and the listener in scenes, over the mixer kit on the no-sound output: the roll-off laws, the state
// machine, sample-exact scheduled starts, the global pause, the stored forms, and the listener's attributes.

#include "Runtime/Audio/AudioListener.h"
#include "Runtime/Audio/AudioSource.h"
#include "Runtime/Audio/Tests/AudioTestSupport.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Serialize/SerializeTraitsAnimationCurve.h"
#include "Testing/LogCapture.h"
#include "Testing/Serialize/StoredLayout.h"
#include "Testing/Serialize/TransferRoundTrip.h"
#include "Testing/TestGameObject.h"
#include "Tools/DataForge/ForgeAudio.h"

#include <cmath>
#include <cstring>

using namespace transfertest;

namespace
{
constexpr int kRate = kAudioTestRate;

class AudioSourceTest : public AudioSceneTest
{
};

float Sine(int i)
{
    return float(std::sin(2.0 * 3.14159265358979 * 440.0 * i / kRate));
}
float One(int)
{
    return 1.0f;
}

TEST_F(AudioSourceTest, RolloffLawsGiveTheirGains)
{
    GameObject& gameObject = NewObject("Source", Vector3f());
    AudioSource& source = NewSource(gameObject, nullptr);
    struct Case
    {
        int mode;
        float minDistance, maxDistance, distance, expected;
    } cases[] = {
        {0, 1, 500, 0.5f, 1.0f}, {0, 1, 500, 2, 0.5f},   {0, 1, 500, 100, 0.01f},
        {1, 10, 10, 50, 1.0f},   {1, 10, 20, 15, 0.5f},  {1, 10, 20, 30, 0.0f},
        {2, 1, 500, 0, 1.0f},    {2, 1, 500, 250, 0.5f}, {2, 1, 500, 500, 0.0f},
    };
    for (const Case& c : cases)
    {
        source.SetRolloffMode(c.mode);
        source.SetMinDistance(c.minDistance);
        source.SetMaxDistance(c.maxDistance);
        EXPECT_NEAR(source.GetRolloff(c.distance), c.expected, 1e-5f) << c.mode << " at " << c.distance;
    }
    // A maximum distance of 0 (scripts may set it) puts everything beyond it instead of dividing by zero.
    source.SetMinDistance(0.0f);
    source.SetMaxDistance(0.0f);
    for (int mode : {0, 1, 2})
    {
        source.SetRolloffMode(mode);
        float gain = source.GetRolloff(3.0f);
        EXPECT_FALSE(std::isnan(gain)) << mode;
    }
}

TEST_F(AudioSourceTest, RolloffScaleStretchesTheLogarithmicLaw)
{
    // The scale comes from the stored settings: "Rolloff Scale" is the second float.
    Bytes bytes = Written(*m_Manager);
    const float scale = 2.0f;
    std::memcpy(bytes.data() + 4, &scale, 4);
    Read(*m_Manager, bytes);
    ASSERT_EQ(m_Manager->GetRolloffScale(), 2.0f);
    AudioSource& source = NewSource(NewObject("Source", Vector3f()), nullptr);
    source.SetRolloffMode(0);
    EXPECT_NEAR(source.GetRolloff(2.0f), 1.0f / 3.0f, 1e-6f);
    EXPECT_EQ(source.GetRolloff(0.5f), 1.0f);
}

TEST_F(AudioSourceTest, ThreeDSourceAtDistanceTwoIsHeardAtHalfGain)
{
    NewObject("Listener", Vector3f()).AttachComponent(*NewResetObject<AudioListener>());
    AudioClip& clip = NewClip(kRate, Sine, true);
    GameObject& gameObject = NewObject("Source", Vector3f(0, 0, 2));
    AudioSource& source = NewSource(gameObject, &clip);
    source.Play();
    m_Manager->Update();
    std::vector<float> out = Render(2000);
    for (int i = 0; i < 2000; ++i)
    {
        ASSERT_NEAR(out[i * 2], 0.5f * Sine(i), 1e-6f) << i;
        ASSERT_NEAR(out[i * 2 + 1], 0.5f * Sine(i), 1e-6f) << i;
    }
}

TEST_F(AudioSourceTest, SourcesScheduledApartStartOnTheirSamplesAcrossTheCarry)
{
    AudioClip& clip = NewClip(kRate, One, false);
    for (UInt64 skip : {UInt64(0), UInt64(0xffffffffu) - 20000})
    {
        m_Kit.SkipClock(skip);
        AudioSource& first = NewSource(NewObject("First", Vector3f()), &clip);
        AudioSource& second = NewSource(NewObject("Second", Vector3f()), &clip);
        first.SetPan(-1.0f);
        second.SetPan(1.0f);
        first.Play(0);
        second.Play(44100);
        EXPECT_TRUE(first.IsPlaying());
        EXPECT_TRUE(second.IsPlaying()); // waiting for its start counts as playing
        m_Manager->Update();
        std::vector<float> out = Render(46000);
        int firstStart = -1, secondStart = -1;
        for (int i = 0; i < 46000; ++i)
        {
            if (firstStart < 0 && out[i * 2] != 0.0f)
                firstStart = i;
            if (secondStart < 0 && out[i * 2 + 1] != 0.0f)
                secondStart = i;
        }
        EXPECT_EQ(firstStart, 0) << skip;
        EXPECT_EQ(secondStart, 44100) << skip;
        first.Stop();
        second.Stop();
    }
}

TEST_F(AudioSourceTest, StateMachineOfPlayPauseResumeAndEnd)
{
    AudioClip& clip = NewClip(1000, One, false);
    AudioSource& source = NewSource(NewObject("Source", Vector3f()), &clip);
    EXPECT_FALSE(source.IsPlaying());
    source.Play(5000);
    EXPECT_TRUE(source.IsPlaying());
    // Played again while waiting for its start: it starts at once.
    source.Play(0);
    m_Manager->Update();
    std::vector<float> out = Render(10);
    EXPECT_EQ(out[0], 1.0f);
    source.Pause();
    EXPECT_FALSE(source.IsPlaying());
    out = Render(10);
    EXPECT_EQ(out[0], 0.0f);
    source.Play(100000); // a paused source resumes at once, whatever the delay
    EXPECT_TRUE(source.IsPlaying());
    out = Render(10);
    EXPECT_EQ(out[0], 1.0f);
    Render(2000); // past the end of the clip: the kit forgets the channel
    EXPECT_FALSE(source.IsPlaying());
    m_Manager->Update();
    EXPECT_EQ(source.GetChannel(), 0u);
}

// Objects read on the loading thread awake in any order: a source may play its clip before the clip's awake call,
// which must then leave that play alone.
TEST_F(AudioSourceTest, AClipAwokenAfterItsSourcePlayedKeepsThatPlay)
{
    AudioClip& stored = NewClip(4800, One, false);
    StoredForm form = Store(stored);
    AudioClip* clip = ::NewObject<AudioClip>();
    ASSERT_TRUE(ReadThrough(Reader::kBinary, *clip, form));
    EXPECT_EQ(clip->GetSound(), nullptr);
    AudioSource& source = NewSource(NewObject("Source", Vector3f()), clip);
    source.Play();
    m_Manager->Update();
    clip->AwakeObject(kAwakeReadOnLoadingThread);
    EXPECT_TRUE(source.IsPlaying());
    EXPECT_EQ(Render(4)[0], 1.0f);
}

// A reload of the audio system (a new speaker mode) stops everything; only sources that play on awake start again.
TEST_F(AudioSourceTest, AReloadRestartsOnlyPlayOnAwakeSources)
{
    AudioClip& clip = NewClip(kRate, One, false);
    AudioSource& onAwake = NewSource(NewObject("OnAwake", Vector3f()), &clip);
    AudioSource& byScript = NewSource(NewObject("ByScript", Vector3f()), &clip);
    onAwake.SetPlayOnAwake(true);
    onAwake.Play();
    byScript.Play();
    m_Manager->Update();
    m_Manager->SetSpeakerMode(kAudioKitSpeakerQuad);
    ASSERT_TRUE(m_Manager->IsAudioOn());
    EXPECT_TRUE(onAwake.IsPlaying());
    EXPECT_FALSE(byScript.IsPlaying());
    m_Manager->Update();
    std::vector<float> out(4 * 8);
    m_Kit.Render(out.data(), 8);
    EXPECT_EQ(out[0], 1.0f); // one source on the front left of four speakers
}

TEST_F(AudioSourceTest, DisabledSourceRefusesToPlay)
{
    AudioClip& clip = NewClip(1000, One, false);
    AudioSource& source = NewSource(NewObject("Source", Vector3f()), &clip);
    source.SetEnabled(false);
    LogCapture log;
    source.Play();
    source.PlayOneShot(clip);
    EXPECT_NE(log.Text().find("Can not play a disabled audio source"), std::string::npos);
    EXPECT_EQ(source.GetChannel(), 0u);
    EXPECT_EQ(source.GetOneShotCount(), 0u);
}

TEST_F(AudioSourceTest, GlobalPauseStopsWhatPlaysAndResumesOnlyThat)
{
    AudioClip& clip = NewClip(kRate, One, false);
    AudioSource& playing = NewSource(NewObject("Playing", Vector3f()), &clip);
    AudioSource& stopped = NewSource(NewObject("Stopped", Vector3f()), &clip);
    playing.SetPan(-1.0f);
    stopped.SetPan(1.0f);
    playing.Play();
    stopped.Play();
    playing.PlayOneShot(clip, 0.5f);
    m_Manager->Update();
    m_Manager->SetPause(true);
    EXPECT_FALSE(playing.IsPlaying());
    std::vector<float> out = Render(10);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[1], 0.0f);
    stopped.Stop();
    m_Manager->SetPause(false);
    EXPECT_TRUE(playing.IsPlaying());
    EXPECT_FALSE(stopped.IsPlaying());
    out = Render(10);
    EXPECT_EQ(out[0], 1.5f); // the source and its one-shot at half volume
    EXPECT_EQ(out[1], 0.0f);
}

TEST_F(AudioSourceTest, IgnoringTheListenerVolumeMovesTheGroups)
{
    AudioClip& clip = NewClip(kRate, One, false);
    AudioSource& source = NewSource(NewObject("Source", Vector3f()), &clip);
    source.Play();
    m_Manager->Update();
    m_Manager->SetVolume(0.5f);
    EXPECT_EQ(Render(4)[0], 0.5f);
    source.SetIgnoreListenerVolume(true);
    EXPECT_EQ(Render(4)[0], 1.0f);
    source.SetIgnoreListenerVolume(false);
    EXPECT_EQ(Render(4)[0], 0.5f);
}

TEST_F(AudioSourceTest, ConsistencyClampsAndFillsTheCurves)
{
    AudioSource* source = NewResetObject<AudioSource>();
    EXPECT_EQ(source->GetRolloffCurve().GetKeyCount(), 2);
    EXPECT_EQ(source->GetPanLevel(), 1.0f);
    EXPECT_EQ(source->GetSpread(), 0.0f);
    source->SetSpread(720.0f);
    EXPECT_EQ(source->GetSpread(), 360.0f);
    source->SetPanLevel(-1.0f);
    EXPECT_EQ(source->GetPanLevel(), 0.0f);
    source->SetVolume(3.0f);
    EXPECT_EQ(source->GetVolume(), 1.0f);
    source->SetPriority(400);
    EXPECT_EQ(source->GetPriority(), 255);
}

TEST_F(AudioSourceTest, StoredFormSurvivesEveryReaderAndOldVersionsConvert)
{
    AudioSource* source = NewResetObject<AudioSource>();
    source->SetMaxDistance(100.0f);
    source->SetVolume(0.75f);
    const TypeTree tree = TreeOf(*source);
    EXPECT_EQ(tree.m_Version, 3);
    auto trip = RoundTripThroughEveryReader(*source, [] { return ::NewObject<AudioSource>(); });
    trip.ForEachCopy(
        [](AudioSource& copy)
        {
            EXPECT_EQ(copy.GetVolume(), 0.75f);
            EXPECT_EQ(copy.GetMaxDistance(), 100.0f);
        });

    // Version 2 kept curve times in metres: a key at 50 with MaxDistance 100 reads as 0.5.
    AudioSource* old = NewResetObject<AudioSource>();
    old->SetMaxDistance(100.0f);
    const Keyframe keys[2] = {Keyframe(0.0f, 1.0f), Keyframe(50.0f, 0.0f)};
    old->GetRolloffCurve().Assign(keys, keys + 2);
    StoredForm stored = Store(*old);
    stored.tree.m_Version = 2;
    AudioSource* converted = ::NewObject<AudioSource>();
    ASSERT_TRUE(ReadThrough(Reader::kByName, *converted, stored));
    EXPECT_FLOAT_EQ(converted->GetRolloffCurve().GetKey(1).time, 0.5f);
}

TEST_F(AudioSourceTest, VersionOneRolloffBecomesACustomCurve)
{
    AudioSource* source = NewResetObject<AudioSource>();
    source->SetVolume(0.8f);
    // Factor 0: the old law gives the volume everywhere, held within the volume limits.
    source->ConvertLegacyRolloff(0.0f, 0.1f, 0.6f);
    EXPECT_EQ(source->GetRolloffMode(), 2);
    for (float d : {0.0f, 1.0f, 50.0f, 500.0f})
        EXPECT_NEAR(source->GetRolloff(d), 0.6f, 1e-5f) << d;
    // Factor 1 from minimum distance 1: 1 / d, clamped to the limits, at the keys.
    source->ConvertLegacyRolloff(1.0f, 0.0f, 1.0f);
    EXPECT_NEAR(source->GetRolloff(1.6f), 0.8f / 1.6f, 1e-4f);
    EXPECT_NEAR(source->GetRolloff(500.0f), 0.8f / 500.0f, 1e-4f);
}

TEST_F(AudioSourceTest, ListenerSendsVelocityAndUnitAxesAndFollowsTheFixedStepUnderABody)
{
    GameObject& gameObject = NewObject("Listener", Vector3f());
    AudioListener* listener = NewResetObject<AudioListener>();
    gameObject.AttachComponent(*listener);
    listener->AwakeObject(kAwakeFromCode);
    EXPECT_EQ(m_Manager->GetCurrentListener(), listener);
    Transform* transform = gameObject.FindComponent<Transform>();
    transform->SetLocalScale(Vector3f(3, 3, 3));
    m_Time->SetTime(0.0);
    m_Time->SetTime(0.02);
    transform->SetPosition(Vector3f(1, 0, 0));
    listener->Update();
    EXPECT_EQ(listener->GetVelocityUpdateMode(), 2);
    // A source on the listener's right then pans right: the kit got the position and a unit right axis.
    AudioClip& clip = NewClip(kRate, One, true);
    AudioSource& source = NewSource(NewObject("Source", Vector3f(2, 0, 0)), &clip);
    source.Play();
    m_Manager->Update();
    std::vector<float> out = Render(4);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[1], 1.0f);

    GameObject& bodyObject = NewObject("Body", Vector3f());
    bodyObject.AttachComponent(*NewResetObject<Rigidbody>());
    GameObject& child = NewObject("Child", Vector3f());
    child.FindComponent<Transform>()->SetParent(bodyObject.FindComponent<Transform>());
    EXPECT_EQ(AudioBehaviour::ResolveVelocityUpdateMode(child), 1);
    EXPECT_EQ(AudioBehaviour::ResolveVelocityUpdateMode(gameObject), 2);
}
} // namespace
