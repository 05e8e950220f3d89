#pragma once
// The state tests' support: clips with a given range and events, states made and destroyed as the component makes
// them, and an owner that records the events its states deliver, running a test's reaction (stop, halt, reverse,
// release, ...) inside the delivery as a script would.

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Animation/AnimationEvent.h"
#include "Runtime/Animation/AnimationState.h"
#include "Runtime/Animation/Tests/AnimationClipTestSupport.h"
#include "Runtime/BaseClasses/NewObject.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Testing/ObjectTestCleanup.h"

#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace statetest
{
// An owner whose events go to a trace ("name" per event, space separated) and to the reaction named after them.
class RecordingOwner : public AnimationStateOwner
{
public:
    Component& GetAnimationEventTarget() override { return *m_Target; }
    void DeliverAnimationEvent(AnimationEvent& event, AnimationState& state) override
    {
        const std::string name = event.functionName.c_str();
        m_Trace += (m_Trace.empty() ? "" : " ") + name;
        if (auto found = m_Reactions.find(name); found != m_Reactions.end())
            found->second(state, event);
    }
    std::string TakeTrace()
    {
        std::string trace;
        trace.swap(m_Trace);
        return trace;
    }

    std::map<std::string, std::function<void(AnimationState&, AnimationEvent&)>> m_Reactions;
    Component* m_Target = nullptr;

private:
    std::string m_Trace;
};

// Clips and states, with game objects and Transforms for the mixing-transform tests.
class StateTest : public testing::Test
{
protected:
    void SetUp() override
    {
        StartTestClassRegistry({&RegisterClass_EditorExtension, &RegisterClass_NamedObject,
                                &RegisterClass_AnimationClip, &RegisterClass_GameObject, &RegisterClass_Component,
                                &RegisterClass_Transform});
        StartTestMessageHandling();
        AnimationClip::SetClipChangedCallback(&AnimationState::OnClipChanged);
    }
    void TearDown() override
    {
        for (AnimationState* state : m_States)
            AnimationState::Destroy(state);
        m_States.clear();
        AnimationClip::SetClipChangedCallback(nullptr);
        DestroyLeftoverObjectsForTests();
        CleanupAllClassRecords();
        ResetClassRegistry();
    }

    // A clip whose range is (start, end) (a curve keyed at both), with the events (time, function name).
    static AnimationClip* NewRangeClip(float start, float end,
                                       std::initializer_list<std::pair<float, const char*>> events = {})
    {
        auto* clip = NewObject<AnimationClip>();
        clip->SetName("Clip");
        clip->AwakeObject(kAwakeFromCode);
        const AnimationCurve keys = cliptest::Curve({{start, 0.0f}, {end, 1.0f}});
        clip->SetCurve(EngineString(), 23, PPtr<MonoScript>(), EngineString("m_Range"), &keys);
        for (const auto& [time, function] : events)
            clip->AddEvent(cliptest::Event(time, function));
        return clip;
    }

    // An enabled state of the clip, initialised at game time 0; destroyed by the fixture unless released first.
    AnimationState* NewState(AnimationClip* clip, int wrapMode, float speed = 1.0f)
    {
        AnimationState* state = TAVIX_NEW(AnimationState, kMemAnimation)();
        state->Init(EngineString("Clip"), clip, 0.0, wrapMode, false);
        state->SetEnabled(true);
        if (speed != 1.0f)
            state->SetSpeed(speed);
        m_States.push_back(state);
        return state;
    }
    // Forgets a state the test destroyed itself.
    void Forget(AnimationState* state) { std::erase(m_States, state); }

    RecordingOwner m_Owner;
    std::vector<AnimationState*> m_States;
};
} // namespace statetest
