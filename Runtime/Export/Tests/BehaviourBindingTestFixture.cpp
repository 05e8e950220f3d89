/*
 * Runs managed script behaviours frame by frame and hands back what they traced as strings a test
 * can compare. SetUp extends the base fixture with the delayed call manager and an empty trace. A
 * test then attaches scripts, steps frames and takes the trace, which is kept on the managed side.
 */
#include "Runtime/Export/Tests/BehaviourBindingTestFixture.h"

#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/GameCode/CallDelayed.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/Mono/ManagedCall.h"
#include "Runtime/Mono/ManagedConversions.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoFunctionTable.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/ScriptWrapper.h"
#include "Runtime/Utilities/dynamic_array.h"
#include "Testing/Scripting/ScriptFrameSteps.h"
#include "Testing/Scripting/ScriptObjects.h"

namespace bindingtest
{
void BehaviourBindingTest::RegisterMoreClasses()
{
    RegisterClass_Behaviour();
    RegisterClass_DelayedCallManager();
    RegisterClass_MonoScript();
    RegisterClass_MonoBehaviour();
}

void BehaviourBindingTest::SetUp()
{
    BindingTest::SetUp();
    m_Calls.Make(kDelayedCallManagerSlot);
    // Discards what is already in the trace, so a test's first take holds only its own events.
    TakeTrace();
}

void BehaviourBindingTest::TearDown()
{
    // Behaviours go while the delayed calls they own still exist; Coroutine records kept by managed objects go when
    // those are finalized.
    dynamic_array<Object*> behaviours;
    Object::FindObjectsOfClass(MonoBehaviour::kClassID, &behaviours, false);
    for (Object* behaviour : behaviours)
        DestroyObjectInstance(behaviour);
    // Collecting comes before the deferred releases are processed, and both come before m_Calls is
    // reset, because finalized objects may still hold records tied to delayed calls.
    CallStaticManagedMethod(StaticMethod("Probes", "Trace", "Collect", 0), nullptr);
    ProcessDeferredWrapperReleases();
    m_Calls.Reset();
    BindingTest::TearDown();
}

MonoScript* BehaviourBindingTest::NewScript(const char* className)
{
    return NewTestScript("BindingProbes.dll", "Probes", className);
}

MonoBehaviour* BehaviourBindingTest::AddScript(GameObject& gameObject, const char* className)
{
    return AttachTestScript(gameObject, NewScript(className));
}

MonoObject* BehaviourBindingTest::CallScript(MonoBehaviour& behaviour, const char* method, std::vector<void*> arguments)
{
    MonoMethod* found =
        gMono.mono_class_get_method_from_name(behaviour.GetClass(), method, static_cast<int>(arguments.size()));
    EXPECT_NE(found, nullptr) << method;
    return found != nullptr ? CallMethod(found, behaviour.GetInstance(), std::move(arguments)) : nullptr;
}

void BehaviourBindingTest::RunFrame()
{
    // The step equals the one m_Harness is constructed with in the header; change both together.
    RunScriptFrame(m_Harness, 0.02, *m_Time, *m_Calls);
}

std::vector<std::string> BehaviourBindingTest::TraceFrames(int count)
{
    std::vector<std::string> frames;
    for (int i = 0; i < count; ++i)
    {
        RunFrame();
        // The first entry also holds anything traced before this call and not yet taken, such as
        // events from AddScript.
        frames.push_back(TakeTrace());
    }
    return frames;
}

std::string BehaviourBindingTest::TakeTrace()
{
    // Bypasses Call, which would clear m_LastException, so a test can take the trace first and
    // check the exception afterwards.
    MonoObject* joined = CallStaticManagedMethod(StaticMethod("Probes", "Trace", "Take", 0), nullptr);
    return ManagedStringToUtf8(reinterpret_cast<MonoString*>(joined)).c_str();
}
} // namespace bindingtest
