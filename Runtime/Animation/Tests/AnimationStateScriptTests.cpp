// Animation events delivered by a playing state to real scripts, whose callbacks halt, reverse, stop or re-time the
// state, or destroy its game object, its animation component or the state itself.

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animation/AnimationEvent.h"
#include "Runtime/Animation/AnimationState.h"
#include "Runtime/BaseClasses/NewObject.h"
#include "Runtime/GameCode/Behaviour.h"
#include "Runtime/GameCode/DestroyObject.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/Math/AnimationCurve.h"
#include "Runtime/Misc/LevelLoading.h"
#include "Runtime/Misc/PlayerLevels.h"
#include "Runtime/Mono/ManagedCall.h"
#include "Runtime/Mono/ManagedConversions.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoFunctionTable.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/ScriptWrapper.h"
#include "Testing/Scripting/ScriptObjects.h"
#include "Testing/Scripting/ScriptTestFixture.h"
#include "Testing/StandInClasses.h"
#include "Testing/TestGameObject.h"

#include <string>

namespace
{
// The animation component as the state sees it: owns one state, which it lets go when it is destroyed.
class TestAnimation : public StandIn<Behaviour, 111, "Animation", kConcreteClass, TestAnimation>,
                      public AnimationStateOwner
{
public:
    using StandIn::StandIn;
    // Destroying the component ends its state too, so a script that removes the game object or the
    // animation also removes the state that is delivering the event. The pointer is null here when
    // the state went first.
    ~TestAnimation() override { AnimationState::Destroy(m_State); }
    // Events are addressed to the component itself, and the traces show that the scripts attached
    // beside it hear them in attachment order.
    Component& GetAnimationEventTarget() override { return *this; }
    // The tests call UpdateAnimationState by hand with chosen times, so joining and leaving have
    // nothing to do.
    void JoinUpdateLists() override {}
    void LeaveUpdateLists() override {}

    // Owned. Whoever destroys the state while the component lives must also set this to null, or
    // the destructor would destroy it a second time.
    AnimationState* m_State = nullptr;
};

// The animation the scripts' calls act on, by instance ID so that a destroyed one is seen as gone.
SInt32 s_AnimationID = 0;

// The cast is unchecked. It holds because MakeDancer is the one place that stores a nonzero ID,
// and it takes that ID from a TestAnimation.
TestAnimation* CurrentAnimation()
{
    Object* object = Object::FindByInstanceID(s_AnimationID);
    return object != nullptr ? static_cast<TestAnimation*>(object) : nullptr;
}
// Null in two cases: the component is gone, or it is alive but has no state. The callers treat
// both as nothing to do.
AnimationState* CurrentState()
{
    TestAnimation* animation = CurrentAnimation();
    return animation != nullptr ? animation->m_State : nullptr;
}

void SetSpeedCall(float speed)
{
    if (AnimationState* state = CurrentState())
        state->SetSpeed(speed);
}
void SetTimeCall(float time)
{
    if (AnimationState* state = CurrentState())
        state->SetTime(time);
}
void StopCall()
{
    if (AnimationState* state = CurrentState())
        state->Stop();
}
// Runs inside the state's own update: the game object takes the animation with it, and the
// animation's destructor takes the state.
void DestroyAnimatedObjectCall()
{
    if (TestAnimation* animation = CurrentAnimation())
        DestroyObjectImmediately(animation->ResolveGameObject());
}
// Removes the component and, through its destructor, the state, while the game object and its
// scripts stay.
void DestroyAnimationCall()
{
    DestroyObjectImmediately(CurrentAnimation());
}
void DestroyStateCall()
{
    if (TestAnimation* animation = CurrentAnimation())
    {
        AnimationState::Destroy(animation->m_State);
        // The component outlives its state here, so the pointer is cleared to keep the destructor
        // from destroying the state again. The test also checks for this null.
        animation->m_State = nullptr;
    }
}

// Goes from the managed script to its native object. The cast is unchecked, so scripts must pass
// an object that wraps a MonoBehaviour; a null script gives null.
MonoBehaviour* ScriptOf(MonoObject* script)
{
    return script != nullptr ? static_cast<MonoBehaviour*>(ManagedWrapperCachedPtr(script)) : nullptr;
}
void DestroyScriptCall(MonoObject* script)
{
    DestroyObjectImmediately(ScriptOf(script));
}
void DisableScriptCall(MonoObject* script)
{
    if (MonoBehaviour* behaviour = ScriptOf(script))
        behaviour->SetEnabled(false);
}
// A level switch whose new level is empty: the old scene goes.
void LoadLevelCall()
{
    static const LevelLoadHooks kHooks = []
    {
        // Value-initialised, so every hook except the unload one starts out empty.
        LevelLoadHooks hooks{};
        hooks.UnloadCurrentLevel = &DestroySceneObjects;
        return hooks;
    }();
    // Installed just for this one load. The old scene has to be unloaded inside PlayerLoadLevel,
    // because the hooks are taken away right after it.
    SetLevelLoadHooks(&kHooks);
    PlayerLoadLevel(1, "level1", nullptr);
    SetLevelLoadHooks(nullptr);
}

// The members after the function have defaults, so a test row can be as short as a time and a
// name. The strings are held by pointer and must outlive the spec; the tests use literals.
struct EventSpec
{
    float time;
    const char* function;
    const char* data = "";
    float floatParameter = 0.0f;
};

// Each test starts with a fresh script runtime and one dancer. Play then gives the dancer's
// animation a state, the test moves it by calling UpdateAnimationState, and TakeTrace tells which
// callbacks ran and in what order.
class AnimationStateScriptTest : public ScriptTest
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(
            StartScriptTest({.classes = {&RegisterClass_GameObject, &RegisterClass_Component, &RegisterClass_Behaviour,
                                         &RegisterClass_MonoScript, &RegisterClass_MonoBehaviour,
                                         &RegisterClass_AnimationClip, &TestAnimation::Register},
                             .messages = true}));
        // A static initialiser runs once per process, so the calls are registered for the first
        // test and not again for later ones.
        static bool internalCalls = []
        {
            const char* prefix = "AnimationStateScripts.Control::";
            // Static, so the character pointers handed over below stay valid after this lambda
            // returns.
            static const std::string names[] = {std::string(prefix) + "SetSpeed",
                                                std::string(prefix) + "SetTime",
                                                std::string(prefix) + "Stop",
                                                std::string(prefix) + "DestroyAnimatedObject",
                                                std::string(prefix) + "DestroyAnimation",
                                                std::string(prefix) + "DestroyState",
                                                std::string(prefix) + "DestroyScript",
                                                std::string(prefix) + "DisableScript",
                                                std::string(prefix) + "LoadLevel"};
            // Names and functions are paired by index, so a new name in the middle of the array
            // shifts every pair after it.
            AddTestInternalCalls({{names[0].c_str(), reinterpret_cast<const void*>(&SetSpeedCall)},
                                  {names[1].c_str(), reinterpret_cast<const void*>(&SetTimeCall)},
                                  {names[2].c_str(), reinterpret_cast<const void*>(&StopCall)},
                                  {names[3].c_str(), reinterpret_cast<const void*>(&DestroyAnimatedObjectCall)},
                                  {names[4].c_str(), reinterpret_cast<const void*>(&DestroyAnimationCall)},
                                  {names[5].c_str(), reinterpret_cast<const void*>(&DestroyStateCall)},
                                  {names[6].c_str(), reinterpret_cast<const void*>(&DestroyScriptCall)},
                                  {names[7].c_str(), reinterpret_cast<const void*>(&DisableScriptCall)},
                                  {names[8].c_str(), reinterpret_cast<const void*>(&LoadLevelCall)}});
            return true;
        }();
        (void)internalCalls;
        AnimationClip::SetClipChangedCallback(&AnimationState::OnClipChanged);
        ASSERT_NO_FATAL_FAILURE(LoadScripts({"AnimationStateScripts.dll"}));
        MakeDancer();
    }
    void TearDown() override
    {
        // Cleared before the scripts are shut down, so a call made during the shutdown finds no
        // animation to act on.
        s_AnimationID = 0;
        AnimationClip::SetClipChangedCallback(nullptr);
        StopScriptTest();
    }

    // An active game object with the two scripts and then the animation.
    void MakeDancer()
    {
        // The order of attachment matters: Dancer hears each event before Watcher, and one test
        // finds Dancer as the component at index 0.
        m_GameObject = NewTestGameObject("Dancer", true);
        AttachTestScript(*m_GameObject, NewTestScript("AnimationStateScripts.dll", "AnimationStateScripts", "Dancer"));
        AttachTestScript(*m_GameObject, NewTestScript("AnimationStateScripts.dll", "AnimationStateScripts", "Watcher"));
        m_Animation = NewObject<TestAnimation>();
        m_GameObject->AttachComponent(*m_Animation);
        s_AnimationID = m_Animation->GetInstanceID();
        // Throws away whatever the scripts logged while being attached, so a test's first trace
        // holds its own events only.
        TakeTrace();
    }

    // The animation's state, playing a clip over (0, 1) with the events in the wrap mode.
    AnimationState& Play(std::initializer_list<EventSpec> events, int wrapMode)
    {
        auto* clip = NewObject<AnimationClip>();
        clip->AwakeObject(kAwakeFromCode);
        // Keys at 0 and 1 make the clip one second long, so in loop mode a time of 1.1 wraps to
        // 0.1. The curve serves for its range; no test reads an animated value.
        AnimationCurve keys;
        keys.AddKey(Keyframe(0.0f, 0.0f));
        keys.AddKey(Keyframe(1.0f, 1.0f));
        clip->SetCurve(EngineString(), 23, PPtr<MonoScript>(), EngineString("m_Range"), &keys);
        // Every caller lists its events in ascending time.
        for (const EventSpec& spec : events)
        {
            AnimationEvent event;
            event.time = spec.time;
            event.functionName = spec.function;
            event.data = spec.data;
            event.floatParameter = spec.floatParameter;
            clip->AddEvent(event);
        }
        AnimationState* state = TAVIX_NEW(AnimationState, kMemAnimation)();
        state->Init(EngineString("Dance"), clip, 0.0, wrapMode, false);
        state->SetEnabled(true);
        // The component takes ownership. An earlier state is overwritten, not destroyed, so a test
        // that plays twice on one animation must destroy the first state and clear the pointer.
        m_Animation->m_State = state;
        return *state;
    }

    // Reading also empties the trace, so each call returns what was logged since the last one,
    // with entries separated by spaces.
    std::string TakeTrace()
    {
        MonoObject* result = CallStaticManagedMethod(StaticMethod("AnimationScripts", "Trace", "Take", 0), nullptr);
        return ManagedStringToUtf8(reinterpret_cast<MonoString*>(result)).c_str();
    }

    // Plain pointers that dangle once a script destroys the objects. The looping tests set them to
    // null after each case, which tells the next case to make a new dancer.
    GameObject* m_GameObject = nullptr;
    TestAnimation* m_Animation = nullptr;
};
} // namespace

TEST_F(AnimationStateScriptTest, EveryScriptReceivesTheEventsTheStatePasses)
{
    AnimationState& state = Play({{0.2f, "Step", "left"}, {0.7f, "Step", "right"}}, kWrapModeLoop);
    state.UpdateAnimationState(0.5, *m_Animation);
    EXPECT_EQ(TakeTrace(), "Step:left Watcher:left");
    // From 0.5 to 1.1 the state passes 0.7 and wraps to 0.1, still short of the event at 0.2, so
    // only the right step is heard.
    state.UpdateAnimationState(1.1, *m_Animation);
    EXPECT_EQ(TakeTrace(), "Step:right Watcher:right");
    // Wrapped, this goes from 0.1 to 0.3 and passes 0.2 for the second time.
    state.UpdateAnimationState(1.3, *m_Animation);
    EXPECT_EQ(TakeTrace(), "Step:left Watcher:left");
}

TEST_F(AnimationStateScriptTest, ScriptsHaltReverseStopAndRetimeTheState)
{
    const struct
    {
        const char* name;
        EventSpec action;
        const char* trace; // of the update to 0.8 and then of one to 1.0
        // Expected trace of the second update; empty as well when that update is skipped because
        // the state was stopped.
        const char* then;
        // The unwrapped time at the end, which can lie beyond the clip's length: the jump case
        // ends at 1.1 here and at 0.1 wrapped.
        double time;
        float wrappedTime;
        bool enabled;
    } cases[] = {
        // Halted at 0.3: the later event never comes, the time stays.
        {"halt", {0.3f, "Halt"}, "Halt", "", 0.3f, 0.3f, true},
        // Reversed at 0.3: it plays back down from there, and the event at 0.15 comes next.
        {"reverse", {0.3f, "Reverse", "", -1.0f}, "Reverse", "Step:early Watcher:early", 0.1, 0.1f, true},
        {"stop", {0.3f, "Rewind"}, "Rewind", "", 0.0, 0.0f, false},
        // Re-timed to 0.9: the next update finds the event after it, then wraps.
        {"jump", {0.3f, "Jump", "", 0.9f}, "Jump", "Step:late Watcher:late", 1.1, 0.1f, true},
    };
    for (const auto& c : cases)
    {
        // The action at 0.3 sits between the two steps. Without it, the update to 1.0 would reach
        // the late step at 0.95.
        AnimationState& state = Play({{0.15f, "Step", "early"}, c.action, {0.95f, "Step", "late"}}, kWrapModeLoop);
        // Start past the first event.
        state.UpdateAnimationState(0.2, *m_Animation);
        EXPECT_EQ(TakeTrace(), "Step:early Watcher:early") << c.name;
        // The action cuts this update short: what is left of the step to 0.8 is not played. The
        // next update adds its 0.2 seconds to the time the script left, so reversed playback goes
        // from 0.3 to 0.1 and the jump goes from 0.9 to 1.1.
        state.UpdateAnimationState(0.8, *m_Animation);
        EXPECT_EQ(TakeTrace(), c.trace) << c.name;
        if (c.enabled)
            state.UpdateAnimationState(1.0, *m_Animation);
        EXPECT_EQ(TakeTrace(), c.then) << c.name;
        // The tolerance covers the difference between float event times and the double clock, such
        // as 0.3f against 0.3.
        EXPECT_NEAR(state.GetTime(), c.time, 1e-5) << c.name;
        EXPECT_NEAR(state.GetWrappedTime(), c.wrappedTime, 1e-5f) << c.name;
        EXPECT_EQ(state.GetEnabled(), c.enabled) << c.name;
        // The same animation serves all four cases, so its state must go before Play stores the
        // next one.
        AnimationState::Destroy(&state);
        m_Animation->m_State = nullptr;
    }
}

TEST_F(AnimationStateScriptTest, ScriptsMayDestroyTheGameObjectTheAnimationOrTheStateFromAnEvent)
{
    // Losing the game object or the animation ends delivery at once, so Watcher hears nothing.
    // Losing the state alone still lets Watcher hear the current event, but the one at 0.4 never
    // comes.
    const struct
    {
        const char* function;
        const char* trace;
        bool gameObjectLives;
        bool animationLives;
    } cases[] = {
        {"LeaveObject", "LeaveObject", false, false},
        {"LeaveAnimation", "LeaveAnimation", true, false},
        {"LeaveState", "LeaveState Watcher:LeaveState", true, true},
    };
    for (const auto& c : cases)
    {
        // SetUp made the dancer for the first case; later cases need a new one, which also points
        // the scripts' calls at the new animation.
        if (m_GameObject == nullptr)
            MakeDancer();
        // The IDs are taken before the update because the pointers may be dead after it, while a
        // lookup by ID then simply finds nothing.
        const SInt32 gameObjectID = m_GameObject->GetInstanceID();
        const SInt32 animationID = m_Animation->GetInstanceID();
        AnimationState& state = Play({{0.2f, c.function}, {0.4f, "Step", "after"}}, kWrapModeLoop);
        // The update that delivers the destroying event ends without touching what is gone.
        EXPECT_TRUE(state.UpdateAnimationState(0.5, *m_Animation)) << c.function;
        EXPECT_EQ(TakeTrace(), c.trace) << c.function;
        EXPECT_EQ(Object::FindByInstanceID(gameObjectID) != nullptr, c.gameObjectLives) << c.function;
        EXPECT_EQ(Object::FindByInstanceID(animationID) != nullptr, c.animationLives) << c.function;
        // The member may be read only if the component survived.
        if (c.animationLives)
        {
            EXPECT_EQ(m_Animation->m_State, nullptr) << c.function;
        }
        if (c.gameObjectLives)
            DestroyObjectImmediately(m_GameObject);
        m_GameObject = nullptr;
        m_Animation = nullptr;
    }
}

TEST_F(AnimationStateScriptTest, AnEventsScriptMayDestroyOrDisableItselfOrLoadALevel)
{
    const struct
    {
        const char* function;
        const char* trace; // the event, then the later one at 0.4
        bool scriptLives;
        bool gameObjectLives;
    } cases[] = {
        // The next script on the game object still hears this event and the later one.
        {"DestroyItself", "DestroyItself Watcher:DestroyItself Watcher:after", false, true},
        // Events reach disabled scripts too.
        {"DisableItself", "DisableItself Watcher:DisableItself Step:after Watcher:after", true, true},
        // The scene goes with the animation and its state: nothing more is delivered.
        {"LoadLevel", "LoadLevel", false, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.function);
        if (m_GameObject == nullptr)
            MakeDancer();
        const SInt32 gameObjectID = m_GameObject->GetInstanceID();
        // Dancer was attached first, so this is the script that destroys or disables itself.
        const SInt32 scriptID = m_GameObject->GetComponentAtIndex(0)->GetInstanceID();
        AnimationState& state = Play({{0.2f, c.function}, {0.4f, "Step", "after"}}, kWrapModeLoop);
        // The update returns true when the state went away during it. Of these cases that is the
        // level load; a script that removes or disables just itself leaves the state playing on to
        // 0.4.
        EXPECT_EQ(state.UpdateAnimationState(0.5, *m_Animation), !c.gameObjectLives);
        EXPECT_EQ(TakeTrace(), c.trace);
        Object* script = Object::FindByInstanceID(scriptID);
        EXPECT_EQ(script != nullptr, c.scriptLives);
        if (script != nullptr)
        {
            // Only the disabling case gets here, since in the other two the script is gone.
            EXPECT_FALSE(static_cast<MonoBehaviour*>(script)->GetEnabled());
        }
        EXPECT_EQ(Object::FindByInstanceID(gameObjectID) != nullptr, c.gameObjectLives);
        // Takes the animation and its state along, so the next case starts with nothing left over.
        if (c.gameObjectLives)
            DestroyObjectImmediately(m_GameObject);
        m_GameObject = nullptr;
        m_Animation = nullptr;
    }
}

TEST_F(AnimationStateScriptTest, ADestroyedStateLeavesTheScriptObjectThatWrappedItDead)
{
    AnimationState& state = Play({}, kWrapModeLoop);
    // Any engine class whose first field is the native record's address stands in for the state's own.
    MonoObject* managed =
        ScriptObjectFromHandleSlot(state.GetScriptHandleSlot(), m_Manager->GetCommonClasses().animationEvent);
    ASSERT_NE(managed, nullptr);
    // A nonzero slot shows that the state has recorded a handle to its script object, which it
    // needs in order to reach that object when it is destroyed.
    ASSERT_NE(*state.GetScriptHandleSlot(), 0u);
    EXPECT_NE(GetAnimationEventRecord(managed), nullptr);
    // A script still holds the object after the state is gone.
    const UInt32 kept = gMono.mono_gchandle_new(managed, false);
    AnimationState::Destroy(&state);
    m_Animation->m_State = nullptr;
    // The handle was made without pinning, so the collector may have moved the object; it is
    // fetched through the handle again instead of using the old pointer. Its native address must
    // now read null.
    EXPECT_EQ(GetAnimationEventRecord(gMono.mono_gchandle_get_target(kept)), nullptr);
    gMono.mono_gchandle_free(kept);
}
