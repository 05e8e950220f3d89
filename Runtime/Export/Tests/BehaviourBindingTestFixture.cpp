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
#include "Runtime/Mono/Tests/ScriptFrameSteps.h"
#include "Runtime/Utilities/dynamic_array.h"

namespace bindingtest
{
namespace
{
MonoMethod* TraceMethod(MonoImage* image, const char* name)
{
    return gMono.mono_class_get_method_from_name(gMono.mono_class_from_name(image, "Probes", "Trace"), name, 0);
}
} // namespace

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
    m_Calls = static_cast<DelayedCallManager*>(
        Object::CreateObjectOfClass(DelayedCallManager::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    SetManagerSlot(kDelayedCallManagerSlot, m_Calls);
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
    CallStaticManagedMethod(TraceMethod(m_Probes, "Collect"), nullptr);
    ProcessDeferredWrapperReleases();
    SetManagerSlot(kDelayedCallManagerSlot, nullptr);
    BindingTest::TearDown();
}

MonoScript* BehaviourBindingTest::NewScript(const char* className)
{
    MonoScript* script = static_cast<MonoScript*>(
        Object::CreateObjectOfClass(MonoScript::kClassID, 0, kMemScriptManager, kCreateObjectDefault));
    script->SetName(className);
    script->SetClassName(className);
    script->SetNamespace("Probes");
    script->SetAssemblyName("BindingProbes.dll");
    script->AwakeObject(kAwakeFromCode);
    return script;
}

MonoBehaviour* BehaviourBindingTest::AddScript(GameObject& gameObject, const char* className)
{
    MonoBehaviour* behaviour = static_cast<MonoBehaviour*>(
        Object::CreateObjectOfClass(MonoBehaviour::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    behaviour->SetScript(PPtr<MonoScript>(NewScript(className)));
    gameObject.AttachComponent(*behaviour);
    return behaviour;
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
    RunScriptFrame(m_Harness, 0.02, *m_Time, *m_Calls);
}

std::vector<std::string> BehaviourBindingTest::TraceFrames(int count)
{
    std::vector<std::string> frames;
    for (int i = 0; i < count; ++i)
    {
        RunFrame();
        frames.push_back(TakeTrace());
    }
    return frames;
}

std::string BehaviourBindingTest::TakeTrace()
{
    MonoObject* joined = CallStaticManagedMethod(TraceMethod(m_Probes, "Take"), nullptr);
    return ManagedStringToUtf8(reinterpret_cast<MonoString*>(joined)).c_str();
}
} // namespace bindingtest
