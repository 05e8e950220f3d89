#pragma once
// The fixture of the script-call tests: the script fixture's start with a MonoManager that loaded the engine assembly
// and the call-test assembly (Scripts/ScriptCalls.cs), the internal calls those scripts use, and helpers to reach their
// classes and methods.

#include "Runtime/BaseClasses/EditorExtension.h"
#include "Runtime/GameCode/NamedObject.h"
#include "Runtime/Mono/MonoTypes.h"
#include "Testing/Scripting/ScriptTestFixture.h"
#include "Testing/StandInClasses.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

namespace scriptcalltest
{
// An engine class with a managed twin, and a stand-in for the script behaviour class.
using Texture = StandIn<NamedObject, kClassIDTexture, "Texture">;
using MonoBehaviour = StandIn<EditorExtension, kClassIDMonoBehaviour, "MonoBehaviour">;

// Destructor runs of the native object alive in the internal call that raises after leaving its scope.
extern std::atomic<int> s_ScopeDestroyed;
// Records released through the finalizer queue, and whether any release ran off the main thread.
extern std::atomic<int> s_Released;
extern std::atomic<bool> s_ReleasedOffMainThread;

class ScriptCallTest : public ScriptTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    MonoClass* Class(const char* name);
    MonoMethod* Method(const char* className, const char* name);
    // A new object of a Calls class, constructor not run.
    MonoObject* New(const char* className);
    MonoObject* CallStatic(const char* className, const char* name, void** arguments);
    // Target.s_Last: what the last Target method received.
    std::string LastCall();
    MonoObject* Box(MonoClass* klass, const void* value);
};
} // namespace scriptcalltest
