// Script audio filters on the real runtime: probe scripts (Scripts/AudioProbes.cs) with "OnAudioFilterRead" on a
// source's and on the listener's game object, over the mixer kit on the no-sound output with a hand-stepped clock.

#include "Runtime/Audio/AudioClasses.h"
#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioKit/MixerAudioKit.h"
#include "Runtime/Audio/AudioListener.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/AudioSource.h"
#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/BaseClasses/NewObject.h"
#include "Runtime/Export/ScriptAudioFilter.h"
#include "Runtime/Export/Tests/BehaviourBindingTestFixture.h"
#include "Runtime/GameCode/DestroyObject.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Testing/LogRecorder.h"
#include "Tools/DataForge/ForgeAudio.h"

#include <atomic>
#include <thread>

namespace bindingtest
{
namespace
{
class ScriptAudioFilterTest : public BehaviourBindingTest
{
protected:
    void RegisterMoreClasses() override
    {
        BehaviourBindingTest::RegisterMoreClasses();
        RegisterAudioClasses();
    }
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(BehaviourBindingTest::SetUp());
        InstallScriptAudioFilterHooks();
        m_Kit.SetManualClock(true);
        SetAudioKit(&m_Kit);
        m_Manager = NewResetObject<AudioManager>();
        SetManagerSlot(kAudioManagerSlot, m_Manager);
        m_Manager->AwakeObject(kAwakeLoadFinished);
        TakeHalvingFilterSeen();
    }
    void TearDown() override
    {
        // The behaviours, and with them their filters' units, go while the kit still holds the units.
        dynamic_array<Object*> behaviours;
        Object::FindObjectsOfClass(MonoBehaviour::kClassID, &behaviours, false);
        for (Object* behaviour : behaviours)
            DestroyObjectInstance(behaviour);
        UninstallScriptAudioFilterHooks();
        SetManagerSlot(kAudioManagerSlot, nullptr);
        BehaviourBindingTest::TearDown();
        SetAudioKit(nullptr);
    }

    // A playing 2D source of 0.5 everywhere, looping, on a game object of its own.
    AudioSource& PlayHalfLevel(const char* name)
    {
        std::vector<UInt8> bytes = ForgeWave(std::vector<float>(48000, 0.5f), 1, 48000, -32);
        AudioClip* clip = NewResetObject<AudioClip>();
        clip->InitWithData(bytes.data(), bytes.size(), false, false, kAudioClipDecompressOnLoad, kAudioKitSoundWAV, 0);
        Transform* transform = NewTransform(name, nullptr, Vector3f());
        AudioSource* source = NewResetObject<AudioSource>();
        source->SetPlayOnAwake(false);
        source->SetClip(clip);
        source->SetLoop(true);
        transform->GetGameObject().AttachComponent(*source);
        source->AwakeObject(kAwakeFromCode);
        source->Play();
        m_Manager->Update();
        return *source;
    }
    // Every sample of a rendered block of frames; the block is rendered on this thread.
    std::vector<float> Render(UInt32 frames)
    {
        std::vector<float> out(std::size_t(frames) * 2);
        m_Kit.Render(out.data(), frames);
        return out;
    }
    // The halving filter's last block: length, channels, blocks since the last take.
    std::vector<int> TakeHalvingFilterSeen() { return Ints("TakeHalvingFilterSeen"); }

    MixerAudioKit m_Kit;
    AudioManager* m_Manager = nullptr;
};

// Every sample of out equals the value.
::testing::AssertionResult AllAre(const std::vector<float>& out, float value)
{
    for (std::size_t i = 0; i < out.size(); ++i)
        if (out[i] != value)
            return ::testing::AssertionFailure() << "sample " << i << " is " << out[i] << ", not " << value;
    return ::testing::AssertionSuccess();
}

TEST_F(ScriptAudioFilterTest, HalvingScriptOnThePlayingSourceIsHeardHalvedWhileEnabled)
{
    AudioSource& source = PlayHalfLevel("Source");
    EXPECT_TRUE(AllAre(Render(1024), 0.5f));
    // Added to the playing source's game object, it joins the source's chain at once.
    MonoBehaviour* filter = AddScript(source.GetGameObject(), "HalvingFilter");
    ASSERT_NE(filter, nullptr);
    ASSERT_NE(GetExistingScriptAudioFilterDSP(*filter), nullptr);
    EXPECT_TRUE(AllAre(Render(1024), 0.25f));
    // A stereo block of 1024 frames reaches the script as 2048 values, channels 2; a shorter block as its own length.
    EXPECT_EQ(TakeHalvingFilterSeen(), (std::vector<int>{2048, 2, 1}));
    EXPECT_TRUE(AllAre(Render(1000), 0.25f));
    EXPECT_EQ(TakeHalvingFilterSeen(), (std::vector<int>{2000, 2, 1}));

    // Disabled, the script is not called and the sound passes untouched; enabled again, it filters again.
    filter->SetEnabled(false);
    EXPECT_TRUE(AllAre(Render(1024), 0.5f));
    EXPECT_EQ(TakeHalvingFilterSeen()[2], 0);
    filter->SetEnabled(true);
    EXPECT_TRUE(AllAre(Render(1024), 0.25f));

    // After an audio reload the unit is made again and chained again.
    m_Manager->ReloadAudioSystem();
    source.Play();
    m_Manager->Update();
    EXPECT_TRUE(AllAre(Render(1024), 0.25f));
}

TEST_F(ScriptAudioFilterTest, ScriptOnTheListenerFiltersEverythingHeard)
{
    PlayHalfLevel("Source");
    std::vector<float> plain = Render(1024);
    Transform* listenerTransform = NewTransform("Listener", nullptr, Vector3f());
    GameObject& listenerObject = listenerTransform->GetGameObject();
    AudioListener* listener = NewResetObject<AudioListener>();
    listenerObject.AttachComponent(*listener);
    ASSERT_NE(AddScript(listenerObject, "HalvingFilter"), nullptr);
    std::vector<float> filtered = Render(1024);
    ASSERT_EQ(filtered.size(), plain.size());
    for (std::size_t i = 0; i < plain.size(); ++i)
        ASSERT_EQ(filtered[i], plain[i] * 0.5f) << i;
}

TEST_F(ScriptAudioFilterTest, ExceptionInEveryBlockIsReportedAndTheBlockPassesUntouched)
{
    AudioSource& source = PlayHalfLevel("Source");
    LogRecorder log;
    ASSERT_NE(AddScript(source.GetGameObject(), "ThrowingFilter"), nullptr);
    for (int block = 0; block < 3; ++block)
        EXPECT_TRUE(AllAre(Render(1024), 0.5f)) << block;
    EXPECT_EQ(log.CountContaining("filter block failed"), 3);
}

// A source without a clip plays its first script filter from silence, out of its own chain; destroying the script
// releases the unit, which stops the source.
TEST_F(ScriptAudioFilterTest, SourceWithoutAClipPlaysItsScriptFilterUntilTheScriptGoes)
{
    GameObject& gameObject = NewTransform("Tone", nullptr, Vector3f())->GetGameObject();
    AudioSource* source = NewResetObject<AudioSource>();
    source->SetPlayOnAwake(false);
    source->SetPanLevel(0.0f);
    gameObject.AttachComponent(*source);
    source->AwakeObject(kAwakeFromCode);
    MonoBehaviour* tone = AddScript(gameObject, "ToneFilter");
    ASSERT_NE(tone, nullptr);
    source->Play();
    m_Manager->Update();
    EXPECT_TRUE(source->IsPlaying());
    EXPECT_TRUE(AllAre(Render(1024), 0.25f));

    DestroyObjectImmediately(tone);
    m_Manager->Update();
    EXPECT_FALSE(source->IsPlaying());
    EXPECT_TRUE(AllAre(Render(1024), 0.0f));
}

// The mixer runs on a thread of its own, attaching to the runtime for each block, while the main thread destroys
// behaviours whose filters it is running: no block reaches a destroyed behaviour's filter.
TEST_F(ScriptAudioFilterTest, DestroyingTheBehaviourWhileTheKitMixesElsewhereIsSafe)
{
    AudioSource& source = PlayHalfLevel("Source");
    std::atomic<bool> stop{false};
    std::thread mixer(
        [&]
        {
            std::vector<float> out(2 * 256);
            while (!stop.load())
                m_Kit.Render(out.data(), 256);
        });
    for (int round = 0; round < 10; ++round)
    {
        MonoBehaviour* filter = AddScript(source.GetGameObject(), "HalvingFilter");
        ASSERT_NE(filter, nullptr);
        while (TakeHalvingFilterSeen()[2] == 0) // until the mixer is running the script
            std::this_thread::yield();
        DestroyObjectImmediately(filter);
    }
    stop.store(true);
    mixer.join();
    TakeHalvingFilterSeen();
    EXPECT_TRUE(AllAre(Render(1024), 0.5f));
}
} // namespace
} // namespace bindingtest
