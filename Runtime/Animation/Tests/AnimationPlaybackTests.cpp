// The play commands of the animation component on a real hierarchy: cross-fades, play modes, the play queue and its
// copies, stop, rewind, sample, clips added and removed, synchronised layers, and the messages for names and states
// that are not there.

#include "Runtime/Animation/Tests/AnimationClipTestSupport.h"
#include "Runtime/Animation/Tests/AnimationTestSupport.h"
#include "Testing/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>
#include <vector>

namespace
{
// Plain ints because NewClip takes and GetWrapMode returns them. A clip made with 0 has no mode of
// its own: its state takes the component's, as the end of
// AddClipUnderATakenNameReplacesTheEntryAndTheState checks.
constexpr int kWrapOnce = 1;
constexpr int kWrapLoop = 2;

// The name Missing is part of the text, twice, so a test that counts this message has to ask for
// exactly that name.
const char kNotFound[] = "The animation state Missing could not be played because it couldn't be found!\nPlease attach "
                         "an animation clip with the name 'Missing' or call this function only for existing "
                         "animations.";

// The search resumes one character after each hit, so matches that overlap would count separately.
// An empty message would match at each position, size + 1 times.
std::size_t Occurrences(const std::string& text, const std::string& message)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(message); at != std::string::npos; at = text.find(message, at + 1))
        ++count;
    return count;
}

// Clips that move the root's x from 0 at time 0 to `end` at time `end`, so a sampled x reads as the clip time, on
// components whose states are built.
class PlaybackTest : public anitest::AnimationTest
{
protected:
    // Both keys have slope 1 on either side, which makes the curve a straight line: with `end` 2,
    // sampling at 0.5 gives x = 0.5. An `end` of 0 puts both keys at time 0, which is how the sync
    // test gets a clip without length.
    static AnimationClip* NewClip(const char* name, float end, int wrapMode = 0)
    {
        AnimationClip* clip = anitest::NewClip(name, wrapMode);
        AnimationCurve line;
        line.AddKey(Keyframe(0.0f, 0.0f, 1.0f, 1.0f));
        line.AddKey(Keyframe(end, end, 1.0f, 1.0f));
        clip->SetCurve(EngineString(), kClassIDTransform, PPtr<MonoScript>(), EngineString("m_LocalPosition.x"), &line);
        return clip;
    }

    // The component with the clips on a new active root (nothing plays), its states built.
    Animation& MakeAnimation(std::initializer_list<AnimationClip*> clips)
    {
        const anitest::Hierarchy hierarchy = anitest::NewAnimatedHierarchy("Root", {}, clips, nullptr, false);
        m_Transform = &hierarchy.Root();
        // GetStates does not build states by itself, so a test that walks it straight away would
        // find it empty without this call. GetState and GetStateCount do build them.
        hierarchy.animation->CreateStatesForClips();
        return *hierarchy.animation;
    }
    // A component with the clips on a new inactive root, without states.
    Animation& MakeInactiveAnimation(std::initializer_list<AnimationClip*> clips)
    {
        return *anitest::NewAnimatedHierarchy("Root", {}, clips, nullptr, false, false).animation;
    }

    // One frame of the component alone at the game time.
    void Step(Animation& animation, double time)
    {
        // The time is an absolute game time, not a delta: Step(0.5) followed by Step(1.1) advances
        // the states by 0.6. The shared clock is set first so that code reading it sees the same
        // moment as the update.
        m_Time->SetTime(time);
        animation.UpdateWithTime(time);
    }

    // Sorted: sampling reorders the states.
    static std::vector<std::string> StateNames(const Animation& animation)
    {
        std::vector<std::string> names;
        for (const AnimationState* state : animation.GetStates())
            names.emplace_back(state->GetName().c_str());
        std::sort(names.begin(), names.end());
        return names;
    }
    // The pointers stay good only until a step, a stop or a clip removal deletes a copy, so call
    // this again after each of those instead of keeping the result.
    static std::vector<AnimationState*> QueuedCopies(const Animation& animation)
    {
        std::vector<AnimationState*> copies;
        for (AnimationState* state : animation.GetStates())
            if ((state->GetFlags() & AnimationState::kQueuedCopy) != 0)
                copies.push_back(state);
        return copies;
    }

    // The root of the latest MakeAnimation, null before the first call. MakeInactiveAnimation
    // leaves it as it was.
    Transform* m_Transform = nullptr;
};

// The limit is exclusive: 0.001 still switches at once, 0.0011 fades. A switch stops the old state
// and sets the weights immediately, while a fade keeps the old state enabled because it has to
// contribute until its weight has run down.
TEST_F(PlaybackTest, CrossFadeLongerThanAThousandthFadesElseSwitchesAtOnce)
{
    struct Case
    {
        float fadeLength;
        bool fades;
    };
    for (const Case& c : {Case{0.001f, false}, Case{0.0f, false}, Case{0.0011f, true}, Case{0.5f, true}})
    {
        SCOPED_TRACE(c.fadeLength);
        Animation& animation = MakeAnimation({NewClip("Walk", 1.0f), NewClip("Run", 1.0f), NewClip("Wave", 1.0f)});
        AnimationState& walk = *animation.GetState("Walk");
        AnimationState& run = *animation.GetState("Run");
        AnimationState& wave = *animation.GetState("Wave");
        // Wave has to leave layer 0 before it is played, or playing it with kStopSameLayer would
        // stop Walk.
        wave.SetLayer(1);
        animation.Play("Walk", Animation::kStopSameLayer);
        animation.Play("Wave", Animation::kStopSameLayer);
        // A time other than 0 tells the two outcomes apart: stopping the state takes it back to 0,
        // fading it out leaves 0.4.
        walk.SetTime(0.4);

        animation.CrossFade("Run", c.fadeLength, Animation::kStopSameLayer);
        EXPECT_TRUE(run.GetEnabled());
        EXPECT_EQ(run.IsFading(), c.fades);
        EXPECT_EQ(walk.GetEnabled(), c.fades);
        if (c.fades)
        {
            // Only the targets are compared, since no update has run yet to move the weights
            // towards them.
            EXPECT_EQ(run.GetFadeTarget(), 1.0f);
            EXPECT_EQ(walk.GetFadeTarget(), 0.0f);
            EXPECT_EQ(walk.GetTime(), 0.4);
        }
        else
        {
            EXPECT_EQ(run.GetWeight(), 1.0f);
            EXPECT_EQ(walk.GetWeight(), 0.0f);
            EXPECT_EQ(walk.GetTime(), 0.0);
        }
        // Another layer is not touched without the all-layers flag.
        EXPECT_TRUE(wave.GetEnabled());
        EXPECT_EQ(wave.GetWeight(), 1.0f);
    }
}

// Stopping and deleting happen at different moments: Play with kStopAll disables the states of
// both layers at once, but the queued copy stays in the list until the next update removes it.
TEST_F(PlaybackTest, PlayModeFourStopsEveryLayerAndDeletesPlayingQueuedCopies)
{
    Animation& animation = MakeAnimation({NewClip("Walk", 1.0f), NewClip("Wave", 1.0f), NewClip("Jump", 1.0f)});
    animation.GetState("Wave")->SetLayer(1);
    animation.Play("Wave", Animation::kStopSameLayer);
    // kPlayNow starts the copy inside this call, so it is enabled without a step. It plays on
    // layer 0 and, with kStopSameLayer, leaves Wave on layer 1 running.
    AnimationState* copy = animation.CrossFadeQueued("Jump", 0.0f, Animation::kPlayNow, Animation::kStopSameLayer);
    ASSERT_NE(copy, nullptr);
    ASSERT_TRUE(copy->GetEnabled());
    EXPECT_EQ(copy->GetName(), "Jump - Queued Clone");
    EXPECT_EQ(copy->GetParentName(), "Jump");

    animation.Play("Walk", Animation::kStopAll);
    EXPECT_FALSE(animation.GetState("Wave")->GetEnabled());
    EXPECT_FALSE(copy->GetEnabled());
    EXPECT_TRUE(animation.GetState("Walk")->GetEnabled());

    // The update deletes the stopped copy, so `copy` must not be read from here on. The source
    // state Jump stays.
    Step(animation, 0.1);
    EXPECT_EQ(StateNames(animation), (std::vector<std::string>{"Jump", "Walk", "Wave"}));
}

// Each copy starts in the update that finds its layer out of time, not at the exact end of the
// clip before it. Walk ends at 1.0 and the first copy starts at 1.1; that one ends at 2.1 and the
// second starts at 2.2, ends at 3.2 and is gone at 3.3.
TEST_F(PlaybackTest, QueuedCopiesStartInOrderWhenTheLayerHasNoTimeLeft)
{
    Animation& animation = MakeAnimation({NewClip("Walk", 1.0f, kWrapOnce), NewClip("Run", 1.0f, kWrapOnce)});
    animation.Play("Walk", Animation::kStopSameLayer);
    AnimationState* first = animation.CrossFadeQueued("Run", 0.0f, Animation::kCompleteOthers, 0);
    // Queuing the same name twice makes two separate states, so they are told apart by pointer
    // from here on.
    AnimationState* second = animation.CrossFadeQueued("Run", 0.0f, Animation::kCompleteOthers, 0);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(first, second);
    EXPECT_EQ(QueuedCopies(animation).size(), 2u);

    Step(animation, 0.5);
    EXPECT_FALSE(first->GetEnabled());
    EXPECT_FALSE(second->GetEnabled());
    EXPECT_TRUE(animation.IsPlaying("Walk"));

    Step(animation, 1.1); // Walk ends
    EXPECT_FALSE(animation.GetState("Walk")->GetEnabled());
    EXPECT_TRUE(first->GetEnabled());
    EXPECT_FALSE(second->GetEnabled());
    // The state Run itself was not started; the answer comes from the enabled copy, which counts
    // under the name of its source.
    EXPECT_TRUE(animation.IsPlaying("Run"));

    Step(animation, 2.2); // the first copy ends and goes; the second starts
    // The list is fetched anew because `first` has been deleted by this step and must not be read
    // any more.
    const std::vector<AnimationState*> copies = QueuedCopies(animation);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0], second);
    EXPECT_TRUE(second->GetEnabled());

    Step(animation, 3.3);
    EXPECT_TRUE(QueuedCopies(animation).empty());
    EXPECT_FALSE(animation.IsPlaying("Run"));
}

TEST_F(PlaybackTest, QueuedCrossFadeStartsFadeLengthBeforeTheEnd)
{
    Animation& animation = MakeAnimation({NewClip("Walk", 1.0f, kWrapOnce), NewClip("Run", 1.0f, kWrapOnce)});
    animation.Play("Walk", Animation::kStopSameLayer);
    AnimationState* copy = animation.CrossFadeQueued("Run", 0.3f, Animation::kCompleteOthers, 0);
    ASSERT_NE(copy, nullptr);
    Step(animation, 0.6); // 0.4 s left
    EXPECT_FALSE(copy->GetEnabled());
    Step(animation, 0.75); // 0.25 s left
    EXPECT_TRUE(copy->GetEnabled());
    EXPECT_TRUE(copy->IsFading());
    EXPECT_EQ(copy->GetFadeTarget(), 1.0f);
    EXPECT_TRUE(animation.GetState("Walk")->IsFading());
}

// A looping state has no end, so the time left on its layer does not run out however many passes
// it makes; 7.25 is in the eighth pass of a clip one second long.
TEST_F(PlaybackTest, AQueuedPlayBehindALoopWaitsUntilTheLoopStops)
{
    Animation& animation = MakeAnimation({NewClip("Walk", 1.0f, kWrapLoop), NewClip("Run", 1.0f, kWrapOnce)});
    animation.Play("Walk", Animation::kStopSameLayer);
    AnimationState* copy = animation.CrossFadeQueued("Run", 0.0f, Animation::kCompleteOthers, 0);
    ASSERT_NE(copy, nullptr);
    for (double time : {0.5, 1.5, 7.25})
        Step(animation, time);
    EXPECT_FALSE(copy->GetEnabled());

    // Stopping the loop state itself (not by name, which would also drop the copy of another name) frees the queue.
    animation.GetState("Walk")->Stop();
    // The queue is looked at during an update, so it takes this step after the stop to start the
    // copy.
    Step(animation, 7.5);
    EXPECT_TRUE(copy->GetEnabled());
}

// Three copies are made in this order: Run playing, Walk waiting, Run waiting. Names are matched
// against the source of a copy, and IsPlaying counts enabled states only, so the waiting Walk does
// not count as playing.
TEST_F(PlaybackTest, IsPlayingAndStopByNameSeeQueuedCopiesByTheirSourceName)
{
    Animation& animation = MakeAnimation({NewClip("Walk", 1.0f, kWrapLoop), NewClip("Run", 1.0f, kWrapOnce)});
    EXPECT_FALSE(animation.IsPlaying("Run"));
    AnimationState* playing = animation.CrossFadeQueued("Run", 0.0f, Animation::kPlayNow, 0);
    ASSERT_NE(playing, nullptr);
    animation.Play("Walk", Animation::kPlayQueuedDeprecated); // queued behind the playing copy
    AnimationState* waiting = animation.CrossFadeQueued("Run", 0.0f, Animation::kCompleteOthers, 0);
    ASSERT_NE(waiting, nullptr);
    // The source state stays disabled, so the next answer can only come from the playing copy.
    EXPECT_FALSE(animation.GetState("Run")->GetEnabled());
    EXPECT_TRUE(animation.IsPlaying("Run"));
    EXPECT_FALSE(animation.IsPlaying("Walk"));
    // The beginning of a copy's own name is not enough for a match.
    EXPECT_FALSE(animation.IsPlaying("Run - Queued"));

    animation.StopByName("Run");
    EXPECT_FALSE(animation.IsPlaying("Run"));
    // The playing copy and the waiting one both go at the next update; the queued Walk stays queued.
    Step(animation, 0.1);
    // `playing` and `waiting` are deleted by now, so the survivor is recognised by its source
    // name.
    const std::vector<AnimationState*> copies = QueuedCopies(animation);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0]->GetParentName(), "Walk");
    EXPECT_TRUE(copies[0]->GetEnabled()); // nothing was left playing in front of it
}

// Stop has to clear the waiting entries together with their copies: an entry left behind would
// refer to a deleted state at a later update. Three copies make sure that more than the first one
// goes.
TEST_F(PlaybackTest, StopDropsTheQueueAndItsCopies)
{
    Animation& animation = MakeAnimation({NewClip("Walk", 1.0f, kWrapLoop), NewClip("Run", 1.0f)});
    animation.Play("Walk", Animation::kStopSameLayer);
    for (int i = 0; i < 3; ++i)
        ASSERT_NE(animation.CrossFadeQueued("Run", 0.0f, Animation::kCompleteOthers, 0), nullptr);
    animation.Stop();
    EXPECT_FALSE(animation.GetIsPlaying());
    Step(animation, 0.1);
    EXPECT_EQ(StateNames(animation), (std::vector<std::string>{"Run", "Walk"}));
    // A later play finds no stale queue entry.
    animation.Play("Walk", Animation::kStopSameLayer);
    // A second update with a state playing again would show a queue entry that had outlived Stop.
    Step(animation, 0.2);
    EXPECT_EQ(StateNames(animation), (std::vector<std::string>{"Run", "Walk"}));
}

// Rewinding sets the time to 0 and leaves weight and enabled flag alone, for disabled states too:
// Run is rewound without having been played.
TEST_F(PlaybackTest, RewindMovesTimeOnly)
{
    Animation& animation = MakeAnimation({NewClip("Walk", 1.0f), NewClip("Run", 1.0f)});
    AnimationState& walk = *animation.GetState("Walk");
    AnimationState& run = *animation.GetState("Run");
    animation.Blend("Walk", 0.7f, 0.0f);
    Step(animation, 0.1);
    // The times are set after the step, so no update moves them before the rewinds are checked.
    walk.SetTime(0.5);
    run.SetTime(0.25);
    // The weight is read back instead of being assumed to be 0.7, so the later comparison covers
    // only what the rewinds do.
    const float walkWeight = walk.GetWeight();

    animation.RewindByName("Run");
    EXPECT_EQ(run.GetTime(), 0.0);
    EXPECT_EQ(walk.GetTime(), 0.5);
    animation.Rewind();
    EXPECT_EQ(walk.GetTime(), 0.0);
    EXPECT_EQ(walk.GetWeight(), walkWeight);
    EXPECT_TRUE(walk.GetEnabled());
    EXPECT_FALSE(run.GetEnabled());
}

// Unlike Play, these commands accept a name without a state in silence, and they do not create
// states for a component that has none yet.
TEST_F(PlaybackTest, RewindAndStopByNameNeitherBuildStatesNorReport)
{
    Animation* animation = &MakeInactiveAnimation({NewClip("Walk", 1.0f)});
    LogCapture log;
    animation->Rewind();
    animation->RewindByName("Walk");
    animation->StopByName("Walk");
    animation->StopByName("Missing");
    // GetStates is used here because GetState would build the missing states and hide the result.
    EXPECT_TRUE(animation->GetStates().empty());
    EXPECT_EQ(log.Entries(), 0u);
}

// The clip has an event at 0.25 and is sampled at 0.5 with the game clock at 3.0, so a Sample that
// advanced time or worked through events would change the time, the event state or the event index
// compared at the end.
TEST_F(PlaybackTest, SampleAppliesThePoseWithoutAdvancing)
{
    AnimationClip* walkClip = NewClip("Walk", 1.0f);
    walkClip->AddEvent(cliptest::Event(0.25f, "OnStep"));
    Animation& animation = MakeAnimation({walkClip});
    AnimationState& walk = *animation.GetState("Walk");
    animation.Sample(); // nothing enabled: nothing written
    EXPECT_EQ(m_Transform->GetLocalPosition().x, 0.0f);

    animation.Play("Walk", Animation::kStopSameLayer);
    walk.SetTime(0.5);
    // Read after SetTime, so that the comparison below covers only what Sample does.
    const AnimationState::EventState eventState = walk.GetEventState();
    const int eventIndex = walk.GetEventIndex();
    m_Time->SetTime(3.0);
    animation.Sample();
    EXPECT_FLOAT_EQ(m_Transform->GetLocalPosition().x, 0.5f);
    EXPECT_EQ(walk.GetTime(), 0.5);
    EXPECT_EQ(walk.GetEventState(), eventState);
    EXPECT_EQ(walk.GetEventIndex(), eventIndex);
}

// The component takes the given clip itself only if the name matches and neither a frame range nor
// a loop frame is asked for; otherwise it gets a changed copy and the source stays as it was.
// INT_MIN to INT_MAX means no cropping. Frames 0 to 30 at 60 per second give 30 / 60 = 0.5 s.
TEST_F(PlaybackTest, AddClipUsesTheClipItselfOnlyUnderItsOwnNameUncropped)
{
    struct Case
    {
        const char* name;
        int firstFrame;
        int lastFrame;
        bool addLoopFrame;
        bool copies;
        float length; // of the clip added
    };
    const Case cases[] = {
        {"Walk", INT_MIN, INT_MAX, false, false, 2.0f},
        {"Stroll", INT_MIN, INT_MAX, false, true, 2.0f},
        {"Walk", 0, 30, false, true, 0.5f},            // frames at 60 per second
        {"Walk", INT_MIN, INT_MAX, true, true, -1.0f}, // a loop frame only (its length is the clip's business)
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.firstFrame));
        AnimationClip* walk = NewClip("Walk", 2.0f);
        Animation& animation = MakeAnimation({NewClip("Idle", 1.0f)});
        animation.AddClip(*walk, EngineString(c.name), c.firstFrame, c.lastFrame, c.addLoopFrame);

        ASSERT_EQ(animation.GetClipCount(), 2);
        // Idle already holds entry 0, so a clip under a new name is appended as entry 1.
        AnimationClip* added = animation.GetClips()[1];
        ASSERT_NE(added, nullptr);
        EXPECT_EQ(added == walk, !c.copies);
        EXPECT_STREQ(added->GetName(), c.name);
        AnimationState* state = animation.GetState(c.name);
        ASSERT_NE(state, nullptr);
        EXPECT_EQ(state->GetClip(), added);
        // A negative length in the table means that the length is not checked.
        if (c.length >= 0.0f)
            EXPECT_NEAR(state->GetLength(), c.length, 1e-4f);
        EXPECT_EQ(walk->ComputeRange().second, 2.0f); // the source is never cropped
    }
}

// The new clip takes over the old one's place in the list, so the count stays 2 and it is found at
// index 0. The state is built anew, not carried over: it is disabled although the old Idle was
// playing.
TEST_F(PlaybackTest, AddClipUnderATakenNameReplacesTheEntryAndTheState)
{
    AnimationClip* idle = NewClip("Idle", 1.0f);
    Animation& animation = MakeAnimation({idle, NewClip("Walk", 1.0f, kWrapLoop)});
    AnimationState* oldIdle = animation.GetState("Idle");
    animation.Play("Idle", Animation::kStopSameLayer);

    AnimationClip* longer = NewClip("Idle", 3.0f);
    animation.AddClip(*longer, EngineString("Idle"), INT_MIN, INT_MAX, false);
    EXPECT_EQ(animation.GetClipCount(), 2);
    EXPECT_EQ(static_cast<AnimationClip*>(animation.GetClips()[0]), longer);
    EXPECT_EQ(StateNames(animation), (std::vector<std::string>{"Idle", "Walk"}));
    AnimationState* newIdle = animation.GetState("Idle");
    EXPECT_EQ(newIdle->GetClip(), longer);
    EXPECT_EQ(newIdle->GetWrapMode(), 0);
    EXPECT_FALSE(newIdle->GetEnabled());
    (void)oldIdle; // destroyed: only compared, never read

    // Before any state exists only the clip list changes; the states come from it later.
    Animation* fresh = anitest::NewAnimatedHierarchy("Other", {}, {}, nullptr, false).animation;
    // Set before any state exists, because the state built later takes this mode for a clip whose
    // own mode is 0.
    fresh->SetWrapMode(kWrapLoop);
    fresh->AddClip(*idle, EngineString("Idle"), INT_MIN, INT_MAX, false);
    // This check has to come before GetStateCount, which builds the states from the clip list.
    EXPECT_TRUE(fresh->GetStates().empty());
    EXPECT_EQ(fresh->GetStateCount(), 1);
    EXPECT_EQ(fresh->GetState("Idle")->GetWrapMode(), kWrapLoop);
}

TEST_F(PlaybackTest, RemovingClipsDestroysTheirStatesAndQueueEntries)
{
    // RemoveClip takes every state of the clip, queued copies too, and their waiting entries with them.
    {
        AnimationClip* run = NewClip("Run", 1.0f);
        Animation& animation = MakeAnimation({NewClip("Walk", 1.0f, kWrapLoop), run});
        animation.Play("Walk", Animation::kStopSameLayer);
        ASSERT_NE(animation.CrossFadeQueued("Run", 0.0f, Animation::kCompleteOthers, 0), nullptr);
        // The copy plays the same clip object as Run, so removing by clip takes both states.
        animation.RemoveClip(*run);
        EXPECT_EQ(StateNames(animation), (std::vector<std::string>{"Walk"}));
        EXPECT_EQ(animation.GetClipCount(), 1);
        animation.GetState("Walk")->Stop();
        Step(animation, 0.5); // the queue would start its entry here
        EXPECT_EQ(StateNames(animation), (std::vector<std::string>{"Walk"}));
    }
    // RemoveClip2 goes by name: the clip entries and states of that name, not the copies named after it.
    {
        Animation& animation = MakeAnimation({NewClip("Walk", 1.0f, kWrapLoop), NewClip("Run", 1.0f)});
        animation.Play("Walk", Animation::kStopSameLayer);
        ASSERT_NE(animation.CrossFadeQueued("Run", 0.0f, Animation::kCompleteOthers, 0), nullptr);
        // The copy has a name of its own, Run - Queued Clone, so removing by the name Run leaves
        // it in place.
        animation.RemoveClip2("Run");
        EXPECT_EQ(StateNames(animation), (std::vector<std::string>{"Run - Queued Clone", "Walk"}));
        EXPECT_EQ(animation.GetClipCount(), 1);
    }
    // A name that no clip carries removes nothing, even where a state has that name.
    {
        AnimationClip* walk = NewClip("Walk", 1.0f);
        Animation& animation = MakeAnimation({walk});
        // The state took its name when it was built, so it is still called Walk after this and
        // only the clip's name differs.
        walk->SetName("Renamed");
        animation.RemoveClip2("Walk");
        EXPECT_EQ(StateNames(animation), (std::vector<std::string>{"Walk"}));
        EXPECT_EQ(animation.GetClipCount(), 1);
    }
}

// Adding a clip under the copy's own name destroys the copy's state, so its queue entry has to go
// with it; otherwise the update after Walk stops would start a state that no longer exists, or the
// one that took its name.
TEST_F(PlaybackTest, ReplacingTheStateOfAQueuedCopyDropsItsEntry)
{
    Animation& animation = MakeAnimation({NewClip("Walk", 1.0f, kWrapLoop), NewClip("Run", 1.0f)});
    animation.Play("Walk", Animation::kStopSameLayer);
    ASSERT_NE(animation.CrossFadeQueued("Run", 0.0f, Animation::kCompleteOthers, 0), nullptr);
    animation.AddClip(*NewClip("Jump", 1.0f), EngineString("Run - Queued Clone"), INT_MIN, INT_MAX, false);
    animation.GetState("Walk")->Stop();
    Step(animation, 0.5);
    AnimationState* replaced = animation.GetState("Run - Queued Clone");
    ASSERT_NE(replaced, nullptr);
    // The replacement is an ordinary state: without the flag it is not removed as a finished copy
    // would be.
    EXPECT_EQ(replaced->GetFlags() & AnimationState::kQueuedCopy, 0u);
    EXPECT_FALSE(replaced->GetEnabled());
}

// Syncing averages normalised time and speed by weight, then scales both back by each clip's
// length. With the numbers below the shared time is 1.25 / 4 = 0.3125, so Short goes to 0.3125 and
// Long to 0.625; the shared speed is 2.5 / 4 = 0.625, so their effective speeds are 0.625 and
// 1.25.
TEST_F(PlaybackTest, SyncLayerSharesTheWeightedNormalisedTimeAndSpeed)
{
    Animation& animation =
        MakeAnimation({NewClip("Short", 1.0f), NewClip("Long", 2.0f), NewClip("Other", 4.0f), NewClip("Still", 0.0f)});
    AnimationState& shortState = *animation.GetState("Short");
    AnimationState& longState = *animation.GetState("Long");
    AnimationState& other = *animation.GetState("Other");
    AnimationState& still = *animation.GetState("Still");
    for (AnimationState* state : {&shortState, &longState, &still})
    {
        state->SetLayer(1);
        state->SetEnabled(true);
        state->SetWeightImmediate(1.0f, false);
    }
    // Other stays on layer 0 and so shows that syncing layer 1 leaves other layers alone.
    other.SetEnabled(true);
    other.SetTime(1.0);
    longState.SetWeightImmediate(3.0f, false);
    shortState.SetTime(0.5); // half way
    longState.SetTime(0.5);  // a quarter of the way
    still.SetTime(0.25);

    animation.SyncLayerTime(1);
    // Normalised time (1 x 0.5 + 3 x 0.25) / 4, normalised speed (1 x 1 + 3 x 0.5) / 4; a clip without length is
    // left as it was and never divided by.
    const double time = (0.5 + 3.0 * 0.25) / 4.0;
    const double speed = (1.0 + 3.0 * 0.5) / 4.0;
    EXPECT_NEAR(shortState.GetTime(), time, 1e-6);
    EXPECT_NEAR(longState.GetTime(), 2.0 * time, 1e-6);
    EXPECT_FLOAT_EQ(shortState.GetEffectiveSpeed(), float(speed));
    EXPECT_FLOAT_EQ(longState.GetEffectiveSpeed(), float(2.0 * speed));
    EXPECT_EQ(longState.GetSpeed(), 1.0f); // what scripts see stays
    EXPECT_EQ(still.GetTime(), 0.25);
    EXPECT_EQ(still.GetEffectiveSpeed(), 1.0f);
    EXPECT_EQ(other.GetTime(), 1.0);

    // Without weight the layer is left alone.
    shortState.SetWeightImmediate(0.0f, false);
    // The weights that count now add up to -1, so there is nothing to divide by; the weight Still
    // keeps does not help, as it has no length.
    longState.SetWeightImmediate(-1.0f, false);
    // A time off the shared one, so that a sync taking place after all would be seen.
    shortState.SetTime(0.9);
    animation.SyncLayerTime(1);
    EXPECT_EQ(shortState.GetTime(), 0.9);
    for (AnimationState* state : animation.GetStates())
        EXPECT_TRUE(std::isfinite(state->GetTime()));
}

// Updates keep both clips at the same fraction of their length: 0.4 s at 0.75 lengths per second
// is 0.3, which is 0.3 s of Short and 0.6 s of Long. Unsynchronised, both would stand at 0.4 s.
TEST_F(PlaybackTest, SyncedLayersAreKeptInStepEveryUpdate)
{
    Animation& animation = MakeAnimation({NewClip("Short", 1.0f, kWrapLoop), NewClip("Long", 2.0f, kWrapLoop)});
    for (AnimationState* state : animation.GetStates())
    {
        state->SetEnabled(true);
        state->SetWeightImmediate(1.0f, false);
    }
    animation.SyncLayer(0);
    // Asking twice for the same layer must give the same result as asking once.
    animation.SyncLayer(0);
    Step(animation, 0.4);
    // Both advance by the average normalised speed, (1 + 0.5) / 2 of their length per second.
    EXPECT_NEAR(animation.GetState("Short")->GetTime(), 0.3, 1e-5);
    EXPECT_NEAR(animation.GetState("Long")->GetTime(), 0.6, 1e-5);
}

TEST_F(PlaybackTest, NamesAndStatesThatAreNotThereAreReported)
{
    Animation& animation = MakeAnimation({NewClip("Walk", 1.0f)});
    {
        LogCapture log;
        // Play returns true even for a name it does not find, so the return value does not tell
        // whether anything was started; the message does.
        EXPECT_TRUE(animation.Play("Missing", Animation::kStopSameLayer));
        EXPECT_TRUE(animation.Play("Missing", Animation::kPlayQueuedDeprecated));
        animation.CrossFade("Missing", 0.3f, 0);
        animation.Blend("Missing", 1.0f, 0.3f);
        EXPECT_EQ(animation.CrossFadeQueued("Missing", 0.0f, 0, 0), nullptr);
        EXPECT_EQ(Occurrences(log.Text(), kNotFound), 5u);
        // The total equals the number of matches, so each call reports once and logs nothing else.
        EXPECT_EQ(log.Entries(), 5u);
        EXPECT_FALSE(animation.IsPlaying("Missing"));
    }

    // A state of another component changes nothing here.
    Animation* other = anitest::NewAnimatedHierarchy("Other", {}, {NewClip("Foreign", 1.0f)}, nullptr, false).animation;
    AnimationState& foreign = *other->GetState("Foreign");
    // Walk has to be playing here: the cross-fade of the foreign state asks for kStopAll, and it
    // must be turned down before it stops anything.
    animation.Play("Walk", 0);
    const std::string notAttached =
        "The animation state Foreign could not be played because it is not attached to the animation component!\nYou "
        "have to provide an animation state that is attached to the same animation component.";
    LogCapture log;
    animation.CrossFadeState(foreign, 0.0f, Animation::kStopAll, true);
    animation.BlendState(foreign, 1.0f, 0.0f);
    EXPECT_EQ(animation.QueueCrossFadeState(foreign, 0.0f, 0, 0), nullptr);
    EXPECT_EQ(Occurrences(log.Text(), notAttached), 3u);
    EXPECT_TRUE(animation.GetState("Walk")->GetEnabled());
    EXPECT_FALSE(foreign.GetEnabled());
    // The refused calls leave no trace in the list: the foreign state was not taken over and no
    // queued copy was made.
    EXPECT_EQ(animation.GetStates().size(), 1u);
}

// Blend differs from CrossFade in leaving the rest of the layer alone: Walk shares layer 0 with
// Run and still keeps its full weight with no fade of its own.
TEST_F(PlaybackTest, BlendFadesOnlyItsState)
{
    Animation& animation = MakeAnimation({NewClip("Walk", 1.0f), NewClip("Run", 1.0f)});
    animation.Play("Walk", 0);
    animation.Blend("Run", 0.5f, 0.2f);
    AnimationState& run = *animation.GetState("Run");
    EXPECT_TRUE(run.GetEnabled());
    EXPECT_TRUE(run.IsFading());
    EXPECT_EQ(run.GetFadeTarget(), 0.5f);
    EXPECT_TRUE(animation.GetState("Walk")->GetEnabled());
    EXPECT_EQ(animation.GetState("Walk")->GetWeight(), 1.0f);
    EXPECT_FALSE(animation.GetState("Walk")->IsFading());
}
} // namespace
