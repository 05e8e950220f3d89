#pragma once
// The fixture of the script behaviour tests: the script fixture's start with game objects, behaviours, script assets,
// the time manager and the delayed calls, a MonoManager that loaded the engine assembly and the test scripts
// (Scripts/Behaviours.cs, and Scripts/Unusable.cs, whose class cannot be instantiated), and a frame loop that runs the
// player loop's script steps in their order on the frame harness's clock. Scripts write what happens to them into one
// trace, which the loop interleaves with markers of its own steps.

#include "Runtime/GameCode/CallDelayed.h"
#include "Runtime/GameCode/Component.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/MonoTypes.h"
#include "Testing/Player/FrameHarness.h"
#include "Testing/ScopedManager.h"
#include "Testing/Scripting/ScriptTestFixture.h"
#include "Testing/StandInClasses.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace behaviourtest
{
// Engine classes that messages name, under their own class IDs.
using Collider = StandIn<Component, kClassIDCollider, "Collider">;
using Rigidbody = StandIn<Component, kClassIDRigidbody, "Rigidbody">;

// What a script's Trace.Hook(what, self) does; the tests set it.
using ScriptHook = std::function<void(const std::string& what, MonoBehaviour& self)>;

class BehaviourTest : public ScriptTest
{
public:
    static ScriptHook& Hook();

protected:
    void SetUp() override;
    void TearDown() override;

    // A script asset of a class of the test scripts, bound.
    MonoScript* NewScript(const char* className, SInt32 executionOrder = 0);
    GameObject* NewGameObject(const char* name, bool active = true);
    // A behaviour made by code and attached (awoken with mode 8 on an active game object, else 0).
    MonoBehaviour* AddScript(GameObject& gameObject, MonoScript* script);
    // A behaviour as a scene load gives it: attached to an active game object, then awoken with mode 0.
    MonoBehaviour* LoadScript(GameObject& gameObject, MonoScript* script);
    // Destroys a game object with its components as the engine does: the destroy notifications first.
    void DestroyGameObject(GameObject* gameObject);

    // One frame of the player loop's script steps: delayed calls at the frame start, each fixed step ("fixed":
    // FixedUpdate list, delayed calls), "update" (Update list, delayed calls), "late" (LateUpdate list, delayed
    // calls), "end" (end-of-frame delayed calls), then the wrapper releases.
    void RunFrame();
    // Runs once inside the next frame's Update step, after the Update list (as a script's Update would).
    void DuringNextUpdate(std::function<void()> action) { m_DuringUpdate = std::move(action); }
    void RunFrames(int count);
    // Everything traced since the last call, entries separated by spaces.
    std::string TakeTrace();
    void Mark(const char* marker);

    MonoClass* ScriptClass(const char* name);
    MonoObject* BoxInt(int value);
    MonoObject* BoxFloat(float value);
    MonoObject* NewString(const char* text);
    // Collects and finalizes managed garbage, then runs the releases the finalizers queued.
    void CollectGarbage();

    FrameHarness m_Harness{0.02};
    ScopedManager<TimeManager> m_Time;
    ScopedManager<DelayedCallManager> m_Calls;
    std::function<void()> m_DuringUpdate;
};
} // namespace behaviourtest
