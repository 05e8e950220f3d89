#pragma once
// The fixture of the binding tests that run script behaviours (Scripts/BehaviourProbes.cs): the binding fixture plus
// script assets and behaviours, the delayed calls in their slot, and frames of the player loop's script steps on
// the frame harness's clock. Scripts write what happens to them into one trace that the tests take.

#include "Runtime/Export/Tests/BindingTestFixture.h"
#include "Runtime/GameCode/CallDelayed.h"
#include "Testing/Player/FrameHarness.h"

class GameObject;
class MonoBehaviour;
class MonoScript;

namespace bindingtest
{
class BehaviourBindingTest : public BindingTest
{
protected:
    void RegisterMoreClasses() override;
    void SetUp() override;
    void TearDown() override;

    // A script asset of the probe class (namespace Probes), bound.
    MonoScript* NewScript(const char* className);
    // A behaviour running the probe class (namespace Probes), attached to the game object and awoken.
    MonoBehaviour* AddScript(GameObject& gameObject, const char* className);
    // Calls a method of the behaviour's script instance, as BindingTest::CallMethod.
    MonoObject* CallScript(MonoBehaviour& behaviour, const char* method, std::vector<void*> arguments = {});
    // One frame of the script steps.
    void RunFrame();
    // What scripts traced in each of the next frames.
    std::vector<std::string> TraceFrames(int count);
    // Everything traced since the last take.
    std::string TakeTrace();

    FrameHarness m_Harness{0.02};
    ScopedManager<DelayedCallManager> m_Calls;
};
} // namespace bindingtest
