// The play state of a clip: the time advance and the events it fires in every wrap mode, callbacks that halt,
// reverse, stop, re-time or release the state, fades with the automatic stop, and the state's bookkeeping.

#include "Runtime/Animation/Tests/AnimationStateTestSupport.h"
#include "Runtime/BaseClasses/NewObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/Math/AnimationCurve.h"
#include "Testing/LogCapture.h"
#include "Testing/TestGameObject.h"

#include <cmath>
#include <limits>
#include <vector>

using namespace statetest;

namespace
{
using Events = std::initializer_list<std::pair<float, const char*>>;

// Occurrences of the text in everything captured.
int Occurrences(LogCapture& log, const std::string& text)
{
    const std::string all = log.Text();
    int count = 0;
    for (std::size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1))
        ++count;
    return count;
}

struct Step
{
    double gameTime;
    const char* trace; // the events fired by this update
    float wrappedTime;
    bool stopped = false;
};

class AnimationStateTest : public StateTest
{
protected:
    // Runs the steps on the state, checking each.
    void Play(AnimationState& state, std::initializer_list<Step> steps, const char* name)
    {
        int index = 0;
        for (const Step& step : steps)
        {
            const bool stopped = state.UpdateAnimationState(step.gameTime, m_Owner);
            EXPECT_EQ(m_Owner.TakeTrace(), step.trace) << name << " step " << index;
            EXPECT_NEAR(state.GetWrappedTime(), step.wrappedTime, 1e-5f) << name << " step " << index;
            EXPECT_EQ(stopped, step.stopped) << name << " step " << index;
            ++index;
        }
    }
};
} // namespace

TEST_F(AnimationStateTest, FreshStatesAndInitStartFromTheTable)
{
    AnimationClip* clip = NewRangeClip(0.5f, 2.0f, {{1.0f, "Step"}});
    AnimationState state;
    EXPECT_EQ(state.GetWeight(), 0.0f);
    EXPECT_EQ(state.GetSpeed(), 1.0f);
    EXPECT_EQ(state.GetEventIndex(), -1);
    EXPECT_EQ(state.GetEventState(), AnimationState::kEventSearchDue);
    EXPECT_EQ(state.GetDirtyMask(), 3);
    EXPECT_EQ(state.GetClip(), nullptr);

    state.SetSpeed(-2.0f);
    state.Fade(1.0f, 0.3f, true);
    state.SetFlag(AnimationState::kAutoDelete, true);
    state.ClearDirtyMask();
    state.Init(EngineString("Walk"), clip, 4.0, kWrapModeLoop, true);
    EXPECT_EQ(state.GetName(), EngineString("Walk"));
    EXPECT_EQ(state.GetClip(), clip);
    EXPECT_EQ(state.GetClipRange(), std::make_pair(0.5f, 2.0f));
    EXPECT_EQ(state.GetLength(), 2.0f);
    EXPECT_EQ(state.GetSpeed(), 1.0f);
    EXPECT_EQ(state.GetEffectiveSpeed(), 1.0f);
    EXPECT_EQ(state.GetFlags(), UInt32(AnimationState::kHasEvents | AnimationState::kQueuedCopy | 0x200));
    EXPECT_EQ(state.GetDirtyMask(), 3);
    // Time 0 lies before the range: the loop folds it in.
    EXPECT_FLOAT_EQ(state.GetWrappedTime(), 1.5f);
    EXPECT_EQ(state.GetStopTime(), std::numeric_limits<float>::infinity());
    EXPECT_EQ(clip->GetUsers().Count(), 1u);
}

TEST_F(AnimationStateTest, WrapTimeAndStopTimeFollowTheWrapMode)
{
    const std::pair<float, float> range(1.0f, 3.0f);
    const struct
    {
        float time;
        int mode;
        float wrapped;
    } wraps[] = {
        {2.0f, 7, 2.0f}, // inside the range: unchanged in any mode
        {3.5f, kWrapModeOnce, 3.0f},
        {0.5f, kWrapModeOnce, 1.0f},
        {3.0f, kWrapModeClampForever, 3.0f},
        {3.5f, kWrapModeLoop, 1.5f},
        {0.5f, kWrapModeLoop, 2.5f},
        {3.5f, kWrapModePingPong, 2.5f},
        {5.5f, kWrapModePingPong, 1.5f},
        {3.5f, kWrapModeDefault, 3.5f},
    };
    for (const auto& c : wraps)
        EXPECT_FLOAT_EQ(AnimationState::WrapTime(c.time, range, c.mode), c.wrapped) << c.time << " mode " << c.mode;

    AnimationClip* clip = NewRangeClip(1.0f, 3.0f);
    const float infinity = std::numeric_limits<float>::infinity();
    const struct
    {
        int mode;
        float speed;
        float stopTime;
    } stops[] = {
        {kWrapModeDefault, 1.0f, 3.0f},  {kWrapModeOnce, 0.0f, 3.0f},           {kWrapModeOnce, -1.0f, 1.0f},
        {kWrapModeLoop, 1.0f, infinity}, {kWrapModePingPong, -1.0f, -infinity}, {kWrapModeClampForever, 2.0f, infinity},
    };
    for (const auto& c : stops)
    {
        AnimationState* state = NewState(clip, kWrapModeLoop);
        state->SetSpeed(c.speed);
        state->SetWrapMode(c.mode);
        EXPECT_EQ(state->GetStopTime(), c.stopTime) << "mode " << c.mode << " speed " << c.speed;
    }
}

TEST_F(AnimationStateTest, EventsFireAsTheTimePassesThemInEveryWrapMode)
{
    const Events ends = {{0.0f, "S"}, {0.5f, "M"}, {1.0f, "E"}};
    const struct
    {
        const char* name;
        int mode;
        float speed;
        Events events;
        std::initializer_list<Step> steps;
    } cases[] = {
        // Crossing the end fires up to and including the end, then from the first event; both ends fire.
        {"loop", kWrapModeLoop, 1.0f, ends, {{0.4, "S", 0.4f}, {0.9, "M", 0.9f}, {1.2, "E S", 0.2f}}},
        // Several laps in one update: the end of the first pass and the start of the last.
        {"loop laps", kWrapModeLoop, 1.0f, ends, {{0.9, "S M", 0.9f}, {3.2, "E S", 0.2f}}},
        {"loop backwards", kWrapModeLoop, -1.0f, ends, {{0.3, "S E", 0.7f}, {0.6, "M", 0.4f}, {0.8, "", 0.2f}}},
        // Ping-pong: the event at a turning point fires once.
        {"ping-pong",
         kWrapModePingPong,
         1.0f,
         ends,
         {{0.8, "S M", 0.8f}, {1.3, "E", 0.7f}, {1.6, "M", 0.4f}, {2.2, "S", 0.2f}, {2.6, "M", 0.6f}}},
        {"ping-pong backwards", kWrapModePingPong, -1.0f, ends, {{0.3, "S", 0.3f}, {0.8, "M", 0.8f}, {1.3, "E", 0.7f}}},
        // Clamp modes fire up to the unclamped time; once stops in the update that passes the end.
        {"once", kWrapModeOnce, 1.0f, {{1.0f, "E"}}, {{0.5, "", 0.5f}, {1.2, "E", 0.0f, true}}},
        {"clamp forever", kWrapModeClampForever, 1.0f, {{1.0f, "E"}}, {{1.2, "E", 1.0f}, {2.0, "", 1.0f}}},
        {"default", kWrapModeDefault, 1.0f, {{0.5f, "M"}}, {{0.7, "M", 0.7f}, {1.5, "", 0.0f, true}}},
        // Speed 0 moves nothing and fires nothing.
        {"still", kWrapModeLoop, 0.0f, ends, {{0.5, "", 0.0f}, {1.5, "", 0.0f}}},
    };
    for (const auto& c : cases)
    {
        AnimationState* state = NewState(NewRangeClip(0.0f, 1.0f, c.events), c.mode, c.speed);
        Play(*state, c.steps, c.name);
    }
}

TEST_F(AnimationStateTest, AnUnknownWrapModeLogsWheneverTheTimeMovesAndFiresNothing)
{
    AnimationState* state = NewState(NewRangeClip(0.0f, 1.0f, {{0.5f, "M"}}), 3);
    LogCapture log;
    Play(*state, {{0.7, "", 0.7f}, {1.5, "", 1.5f}}, "unknown");
    EXPECT_EQ(Occurrences(log, "Unknown wrapMode"), 2);
    state->UpdateAnimationState(1.5, m_Owner);
    EXPECT_EQ(Occurrences(log, "Unknown wrapMode"), 2);
}

TEST_F(AnimationStateTest, CallbacksHaltReverseStopAndRetimeThePlay)
{
    const Events events = {{0.3f, "A"}, {0.6f, "B"}};
    using Reaction = std::function<void(AnimationState&, AnimationEvent&)>;
    const Reaction halt = [](AnimationState& state, AnimationEvent&) { state.SetSpeed(0.0f); };

    // Halting at an event holds the state exactly there; a later positive speed goes on past it.
    {
        AnimationState* state = NewState(NewRangeClip(0.0f, 1.0f, events), kWrapModeLoop);
        m_Owner.m_Reactions = {{"A", halt}};
        Play(*state, {{0.5, "A", 0.3f}, {0.8, "", 0.3f}}, "halt");
        EXPECT_DOUBLE_EQ(state->GetTime(), 0.3f);
        EXPECT_EQ(state->GetEventState(), AnimationState::kEventHalted);
        state->SetSpeed(1.0f);
        EXPECT_EQ(state->GetEventState(), AnimationState::kEventIndexValid);
        EXPECT_EQ(state->GetEventIndex(), 1);
        Play(*state, {{1.0, "", 0.5f}, {1.2, "B", 0.7f}}, "after halt");
    }
    // In a descending ping-pong phase the halt's play time is where the event was passed, and a positive speed
    // moves on downwards.
    {
        AnimationState* state = NewState(NewRangeClip(0.0f, 1.0f, events), kWrapModePingPong);
        m_Owner.m_Reactions = {};
        Play(*state, {{0.9, "A B", 0.9f}, {1.3, "", 0.7f}}, "ping-pong");
        m_Owner.m_Reactions = {{"B", halt}};
        Play(*state, {{1.5, "B", 0.6f}}, "ping-pong halt");
        EXPECT_NEAR(state->GetTime(), 1.4, 1e-6);
        state->SetSpeed(1.0f);
        EXPECT_EQ(state->GetEventIndex(), 0);
        Play(*state, {{1.9, "A", 0.2f}}, "ping-pong after halt");
    }
    // Negating the speed at an event stands the state at the event, which does not fire again.
    {
        AnimationState* state = NewState(NewRangeClip(0.0f, 1.0f, events), kWrapModeLoop);
        m_Owner.m_Reactions = {{"B", [](AnimationState& s, AnimationEvent&) { s.SetSpeed(-1.0f); }}};
        Play(*state, {{0.7, "A B", 0.6f}}, "reverse");
        EXPECT_NEAR(state->GetTime(), 0.6, 1e-6);
        m_Owner.m_Reactions = {};
        Play(*state, {{0.9, "", 0.4f}, {1.1, "A", 0.2f}}, "after reverse");
    }
    // Stopping rewinds at once and fires nothing more; re-timing keeps the callback's time.
    {
        AnimationState* state = NewState(NewRangeClip(0.0f, 1.0f, events), kWrapModeOnce);
        m_Owner.m_Reactions = {{"A", [](AnimationState& s, AnimationEvent&) { s.Stop(); }}};
        Play(*state, {{0.7, "A", 0.0f}}, "stop");
        EXPECT_FALSE(state->GetEnabled());
        EXPECT_EQ(state->GetTime(), 0.0);
    }
    {
        AnimationState* state = NewState(NewRangeClip(0.0f, 1.0f, events), kWrapModeLoop);
        m_Owner.m_Reactions = {{"A", [](AnimationState& s, AnimationEvent&) { s.SetTime(0.8); }}};
        Play(*state, {{0.7, "A", 0.8f}}, "set time");
        EXPECT_DOUBLE_EQ(state->GetTime(), 0.8);
    }
}

TEST_F(AnimationStateTest, SetTimeSearchesTheNextEventInTheDirectionOfPlay)
{
    AnimationState* state = NewState(NewRangeClip(0.0f, 1.0f, {{0.2f, "A"}, {0.5f, "B"}, {0.8f, "C"}}), kWrapModeLoop);
    Play(*state, {{0.1, "", 0.1f}}, "start");
    state->SetTime(0.45);
    EXPECT_EQ(state->GetEventState(), AnimationState::kEventSearchDue);
    Play(*state, {{0.2, "B", 0.55f}}, "forward");
    state->SetSpeed(-1.0f);
    state->SetTime(0.65);
    Play(*state, {{0.4, "B", 0.45f}}, "backward");
    // Nothing ahead: no event behind the new time fires.
    state->SetSpeed(1.0f);
    state->SetTime(0.9);
    Play(*state, {{0.45, "", 0.95f}}, "nothing ahead");
    EXPECT_EQ(state->GetEventState(), AnimationState::kEventSearchFoundNothing);
}

TEST_F(AnimationStateTest, CallbacksMayReleaseTheStateOrChangeOrDestroyTheClip)
{
    const Events events = {{0.3f, "A"}, {0.6f, "B"}};
    // The owner lets go of the state from its own event: no later event fires and the state goes when the update
    // returns.
    {
        AnimationState* state = NewState(NewRangeClip(0.0f, 1.0f, events), kWrapModeLoop);
        m_Owner.m_Reactions = {{"A", [this](AnimationState& s, AnimationEvent&)
                                {
                                    EXPECT_TRUE(s.IsUpdating());
                                    Forget(&s);
                                    AnimationState::Destroy(&s);
                                }}};
        EXPECT_TRUE(state->UpdateAnimationState(0.7, m_Owner));
        EXPECT_EQ(m_Owner.TakeTrace(), "A");
    }
    // The clip is destroyed: the state keeps playing without it and fires nothing.
    {
        AnimationClip* clip = NewRangeClip(0.0f, 1.0f, events);
        AnimationState* state = NewState(clip, kWrapModeLoop);
        m_Owner.m_Reactions = {{"A", [clip](AnimationState&, AnimationEvent&) { DestroyObjectInstance(clip); }}};
        Play(*state, {{0.7, "A", 0.7f}, {1.5, "", 0.5f}}, "clip destroyed");
        EXPECT_EQ(state->GetClip(), nullptr);
        EXPECT_EQ(state->GetFlags() & AnimationState::kHasEvents, 0u);
    }
    // Events added while one is delivered: the walk reads the new list.
    {
        AnimationClip* clip = NewRangeClip(0.0f, 1.0f, events);
        AnimationState* state = NewState(clip, kWrapModeLoop);
        m_Owner.m_Reactions = {{"A", [clip](AnimationState&, AnimationEvent& event)
                                {
                                    for (int i = 0; i < 20; ++i)
                                        clip->AddEvent(cliptest::Event(0.9f, "Late"));
                                    EXPECT_EQ(event.functionName, EngineString("A"));
                                }}};
        Play(*state, {{0.7, "A B", 0.7f}}, "events added");
    }
}

TEST_F(AnimationStateTest, FadesKeepTheFasterSpeedAndStopWhenAsked)
{
    AnimationClip* clip = NewRangeClip(0.0f, 1.0f);
    const struct
    {
        const char* name;
        float weight;
        float firstTarget, firstLength; // a fade running before; length < 0: none
        float target, length;
        float fadeSpeed;
    } cases[] = {
        {"plain", 0.0f, 0.0f, -1.0f, 1.0f, 0.5f, 2.0f},
        {"instant", 0.0f, 0.0f, -1.0f, 1.0f, 0.001f, 100000.0f},
        {"faster kept", 0.0f, 1.0f, 0.25f, 1.00005f, 1.0f, 4.0f},
        {"faster replaces", 0.0f, 1.0f, 1.0f, 1.0f, 0.25f, 4.0f},
        {"other target", 0.0f, 0.5f, 0.1f, 1.0f, 1.0f, 1.0f},
        {"already there", 0.5f, 0.0f, -1.0f, 0.5f, 1.0f, 100000.0f},
    };
    for (const auto& c : cases)
    {
        AnimationState* state = NewState(clip, kWrapModeLoop);
        state->SetWeightImmediate(c.weight, false);
        if (c.firstLength >= 0.0f)
            state->Fade(c.firstTarget, c.firstLength, false);
        state->Fade(c.target, c.length, true);
        EXPECT_FLOAT_EQ(state->GetFadeSpeed(), c.fadeSpeed) << c.name;
        EXPECT_TRUE(state->IsFading()) << c.name;
        EXPECT_TRUE(state->GetFlags() & AnimationState::kStopWhenFaded) << c.name;
    }

    // A fade with stop-when-faded stops the state on reaching its target, keeping the wrapped time of the stop.
    AnimationState* state = NewState(clip, kWrapModeLoop);
    state->SetWeightImmediate(1.0f, false);
    state->SetFlag(AnimationState::kAutoDelete, true);
    state->Fade(0.0f, 0.5f, true);
    EXPECT_FALSE(state->UpdateAnimationState(0.3, m_Owner));
    EXPECT_NEAR(state->GetWeight(), 0.4f, 1e-6f);
    EXPECT_TRUE(state->UpdateAnimationState(0.6, m_Owner));
    EXPECT_EQ(state->GetWeight(), 0.0f);
    EXPECT_FALSE(state->GetEnabled());
    // An enabled auto-delete copy that stops is left for its owner to delete.
    EXPECT_TRUE(state->GetFlags() & AnimationState::kToBeDeleted);
    state->PrepareFinalSample();
    EXPECT_NEAR(state->GetWrappedTime(), 0.6f, 1e-6f);
    EXPECT_FLOAT_EQ(state->GetWeight(), 0.0001001f);
    EXPECT_TRUE(state->GetEnabled());
    state->RestoreAfterFinalSample();
    EXPECT_EQ(state->GetWrappedTime(), 0.0f);
    EXPECT_EQ(state->GetWeight(), 0.0f);
    EXPECT_FALSE(state->GetEnabled());
}

TEST_F(AnimationStateTest, OnceStatesFadeOutBeforeTheirStopTime)
{
    AnimationClip* clip = NewRangeClip(0.0f, 1.0f);
    // Without an automatic fade the update that passes the end stops, rewinds and zeroes the weight.
    AnimationState* abrupt = NewState(clip, kWrapModeOnce);
    abrupt->SetWeightImmediate(1.0f, false);
    EXPECT_FALSE(abrupt->UpdateAnimationState(0.9, m_Owner));
    EXPECT_TRUE(abrupt->UpdateAnimationState(1.1, m_Owner));
    EXPECT_EQ(abrupt->GetWeight(), 0.0f);
    EXPECT_EQ(abrupt->GetTime(), 0.0);
    EXPECT_FALSE(abrupt->GetEnabled());

    // With 0.5 s the fade begins 0.5 s of clip time before the end and stops below weight 0.
    AnimationState* gentle = NewState(clip, kWrapModeDefault);
    gentle->SetWeightImmediate(1.0f, false);
    gentle->SetAutoFadeLength(0.5f);
    EXPECT_FALSE(gentle->UpdateAnimationState(0.4, m_Owner));
    EXPECT_FALSE(gentle->IsFading());
    EXPECT_FALSE(gentle->UpdateAnimationState(0.6, m_Owner));
    EXPECT_TRUE(gentle->IsFading());
    // 0.1 s of overshoot and 0.2 s of frame at -2 per second.
    EXPECT_NEAR(gentle->GetWeight(), 0.4f, 1e-5f);
    EXPECT_TRUE(gentle->UpdateAnimationState(0.9, m_Owner));
    EXPECT_EQ(gentle->GetWeight(), 0.0f);
    EXPECT_FALSE(gentle->GetEnabled());

    // Played backwards, the stop time is the clip start.
    AnimationState* backwards = NewState(clip, kWrapModeOnce, -1.0f);
    backwards->SetTime(0.5);
    EXPECT_FALSE(backwards->UpdateAnimationState(0.4, m_Owner));
    EXPECT_TRUE(backwards->UpdateAnimationState(0.6, m_Owner));
}

TEST_F(AnimationStateTest, MixingTransformsMatchTheirSubtreesOrThemselves)
{
    auto make = [](const char* name, Transform* parent)
    {
        GameObject* gameObject = NewTestGameObject(name, true);
        Transform* transform = NewResetObject<Transform>();
        gameObject->AttachComponent(*transform);
        if (parent != nullptr)
            transform->SetParent(parent, kKeepLocalValues);
        return transform;
    };
    Transform* root = make("Root", nullptr);
    Transform* arm = make("Arm", root);
    Transform* hand = make("Hand", arm);
    Transform* leg = make("Leg", root);
    Transform* foot = make("Foot", leg);

    AnimationState* state = NewState(NewRangeClip(0.0f, 1.0f), kWrapModeLoop);
    EXPECT_TRUE(state->ShouldMixTransform(*foot));
    state->ClearDirtyMask();
    state->AddMixingTransform(arm, true);
    state->AddMixingTransform(leg, false);
    state->AddMixingTransform(arm, false); // listed already: stays recursive
    EXPECT_EQ(state->GetDirtyMask(), AnimationState::kCurveMasksDirty);
    const struct
    {
        Transform* transform;
        bool mixed;
    } cases[] = {{root, false}, {arm, true}, {hand, true}, {leg, true}, {foot, false}};
    for (const auto& c : cases)
        EXPECT_EQ(state->ShouldMixTransform(*c.transform), c.mixed) << c.transform->GetName();

    LogCapture log;
    state->RemoveMixingTransform(foot);
    EXPECT_EQ(
        Occurrences(log, "RemoveMixingTransform couldn't find transform 'Foot' in a list of mixing transforms. You can "
                         "only remove transforms that have been added through AddMixingTransform"),
        1);
    state->RemoveMixingTransform(arm);
    EXPECT_FALSE(state->ShouldMixTransform(*hand));
    EXPECT_EQ(state->GetMixingTransforms().size(), 1u);
}

TEST_F(AnimationStateTest, TheClipAndTheCurveTableFollowTheirOwners)
{
    AnimationClip* clip = NewRangeClip(0.0f, 1.0f);
    AnimationState* first = NewState(clip, kWrapModeLoop);
    AnimationState* second = NewState(clip, kWrapModeLoop);
    first->AllocateCurveTable(4);
    ASSERT_NE(first->GetCurveTable(), nullptr);
    EXPECT_EQ(first->GetCurveTable()[3], 0u);
    EXPECT_TRUE(first->GetFlags() & AnimationState::kOwnsCurveTable);
    second->ShareCurveTable(*first);
    EXPECT_EQ(second->GetCurveTable(), first->GetCurveTable());
    EXPECT_FALSE(second->GetFlags() & AnimationState::kOwnsCurveTable);
    second->FreeCurveTable(); // not its own: only forgotten
    EXPECT_EQ(second->GetCurveTable(), nullptr);
    first->GetCurveTable()[3] = 7;

    // A change reaches every state of the clip: range, event flag and the curve-mask bit.
    first->ClearDirtyMask();
    clip->AddEvent(cliptest::Event(2.0f, "Far"));
    EXPECT_EQ(first->GetClipRange(), std::make_pair(0.0f, 2.0f));
    EXPECT_TRUE(second->GetFlags() & AnimationState::kHasEvents);
    EXPECT_EQ(first->GetDirtyMask(), AnimationState::kCurveMasksDirty);

    // A destroyed state leaves the clip's users; a destroyed clip leaves its states without a clip.
    Forget(second);
    AnimationState::Destroy(second);
    EXPECT_EQ(clip->GetUsers().Count(), 1u);
    DestroyObjectInstance(clip);
    EXPECT_EQ(first->GetClip(), nullptr);
    EXPECT_FALSE(first->GetFlags() & AnimationState::kHasEvents);
}

TEST_F(AnimationStateTest, ScriptPropertiesNormalizeByTheClipEnd)
{
    AnimationState* state = NewState(NewRangeClip(0.0f, 2.0f), kWrapModeOnce);
    state->SetNormalizedTime(0.25f);
    EXPECT_DOUBLE_EQ(state->GetTime(), 0.5);
    EXPECT_FLOAT_EQ(state->GetNormalizedTime(), 0.25f);
    state->SetNormalizedSpeed(-0.5f);
    EXPECT_FLOAT_EQ(state->GetSpeed(), -1.0f);
    EXPECT_FLOAT_EQ(state->GetEffectiveSpeed(), -1.0f);
    EXPECT_FLOAT_EQ(state->GetNormalizedSpeed(), -0.5f);
    EXPECT_EQ(state->GetStopTime(), 0.0f);
    state->ClearDirtyMask();
    state->SetLayer(2);
    EXPECT_EQ(state->GetDirtyMask(), AnimationState::kLayerOrderDirty);

    // A clip that ends at 0 has nothing to normalize against; its loop and ping-pong fire like a clamp.
    AnimationClip* point = NewRangeClip(0.0f, 0.0f, {{0.0f, "Here"}});
    AnimationState* still = NewState(point, kWrapModeLoop);
    still->SetTime(3.0);
    EXPECT_EQ(still->GetNormalizedTime(), 0.0f);
    EXPECT_EQ(still->GetNormalizedSpeed(), 0.0f);
    AnimationState* looping = NewState(point, kWrapModeLoop);
    AnimationState* pingPong = NewState(point, kWrapModePingPong);
    for (AnimationState* s : {looping, pingPong})
    {
        Play(*s, {{0.5, "Here", 0.0f}, {1.0, "", 0.0f}}, "no length");
        EXPECT_TRUE(std::isfinite(s->GetTime()));
    }
}
