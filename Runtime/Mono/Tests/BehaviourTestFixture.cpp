/*
 * Lets tests run real script behaviours frame by frame and read back what happened. SetUp starts
 * the scripting runtime, connects the managed test classes to native functions, makes the time and
 * delayed-call managers and loads the test assemblies; TearDown takes this apart in the order live
 * objects need. In between, tests build game objects with scripts and step frames, while scripts
 * and frame steps write to one managed trace that TakeTrace returns as text.
 */
#include "Runtime/Mono/Tests/BehaviourTestFixture.h"

#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/GameCode/CallDelayed.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Mono/Coroutine.h"
#include "Runtime/Mono/ManagedCall.h"
#include "Runtime/Mono/ManagedConversions.h"
#include "Runtime/Mono/MonoFunctionTable.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/ScriptWrapper.h"
#include "Runtime/Utilities/dynamic_array.h"
#include "Testing/Scripting/ScriptFrameSteps.h"
#include "Testing/Scripting/ScriptObjects.h"
#include "Testing/TestGameObject.h"

namespace behaviourtest
{
namespace
{
// Null for a null reference and for a wrapper whose native pointer has been cleared, so calls from
// a destroyed behaviour do nothing. The cast is unchecked: only wrappers of behaviours may come
// here.
MonoBehaviour* BehaviourOf(MonoObject* self)
{
    return self != nullptr ? static_cast<MonoBehaviour*>(ManagedWrapperCachedPtr(self)) : nullptr;
}

void HookCall(MonoString* what, MonoObject* self)
{
    // Without a hook the script's call is ignored, so tests that set none can use the same script
    // classes.
    if (MonoBehaviour* behaviour = BehaviourOf(self); behaviour != nullptr && BehaviourTest::Hook())
        BehaviourTest::Hook()(ManagedStringToUtf8(what).c_str(), *behaviour);
}

MonoObject* StartNamedCall(MonoObject* self, MonoString* name)
{
    MonoBehaviour* behaviour = BehaviourOf(self);
    return behaviour != nullptr ? behaviour->StartCoroutineNamedManaged(ManagedStringToUtf8(name).c_str(), nullptr)
                                : nullptr;
}

MonoObject* StartEnumeratorCall(MonoObject* self, MonoObject* routine)
{
    MonoBehaviour* behaviour = BehaviourOf(self);
    return behaviour != nullptr ? behaviour->StartCoroutineManaged(routine) : nullptr;
}

// The player's bindings register this with the rest of the script API; these tests run without them.
void ReleaseCoroutineCall(std::int64_t record)
{
    // The managed side passes the address as a 64-bit integer; intptr_t brings it to pointer width
    // before it becomes a pointer.
    ReleaseCoroutineFromFinalizer(reinterpret_cast<void*>(static_cast<std::intptr_t>(record)));
}

} // namespace

ScriptHook& BehaviourTest::Hook()
{
    // Static because HookCall is a plain function with no fixture to reach. It therefore outlives
    // each test, and both SetUp and TearDown clear it.
    static ScriptHook hook;
    return hook;
}

void BehaviourTest::SetUp()
{
    // The macro returns from SetUp on a fatal failure, so the steps below do not run without a
    // started runtime.
    ASSERT_NO_FATAL_FAILURE(StartScriptTest(
        {.classes = {&RegisterClass_GameObject, &RegisterClass_Component, &RegisterClass_Behaviour,
                     &RegisterClass_TimeManager, &RegisterClass_DelayedCallManager, &RegisterClass_MonoScript,
                     &RegisterClass_MonoBehaviour, &Collider::Register, &Rigidbody::Register},
         .messages = true}));
    // SetUp runs for each test, but a static's initialiser runs once per process, so the calls are
    // added a single time. Each name has to match the namespace, class and method that the managed
    // code declares.
    static bool internalCalls = []
    {
        AddTestInternalCalls(
            {{"Behaviours.Trace::Hook", reinterpret_cast<const void*>(&HookCall)},
             {"TavixEngine.Coroutine::ReleaseCoroutine", reinterpret_cast<const void*>(&ReleaseCoroutineCall)},
             {"Behaviours.Trace::StartNamed", reinterpret_cast<const void*>(&StartNamedCall)},
             {"Behaviours.Trace::StartEnumerator", reinterpret_cast<const void*>(&StartEnumeratorCall)}});
        return true;
    }();
    (void)internalCalls;
    Hook() = nullptr;

    m_Time.Make(kTimeManagerSlot);
    m_Calls.Make(kDelayedCallManagerSlot);
    ASSERT_NO_FATAL_FAILURE(LoadScripts({"Behaviours.dll", "Unusable.dll"}));
    TakeTrace();
}

void BehaviourTest::TearDown()
{
    // Goes first: scripts may still run while their objects are destroyed, and the hook may refer
    // to locals of the finished test.
    Hook() = nullptr;
    // Behaviours first, while the delayed calls they cancel still exist; the managers last.
    for (SInt32 classID : {MonoBehaviour::kClassID, GameObject::kClassID, Object::kClassID})
    {
        // Searched afresh for each class, so objects that went in an earlier pass are not
        // destroyed a second time.
        dynamic_array<Object*> leftovers;
        Object::FindObjectsOfClass(classID, &leftovers, false);
        for (Object* object : leftovers)
        {
            // These three are still needed: the time and delayed-call managers are reset through
            // their holders below, and managed calls follow this loop.
            if (object != m_Time.Get() && object != m_Calls.Get() && object != m_Manager)
                DestroyObjectInstance(object);
        }
    }
    // Coroutine records kept by managed objects go when those are finalized.
    CallStaticManagedMethod(StaticMethod("Behaviours", "Coroutines", "ForgetKept", 0), nullptr);
    // Comes before the managers are reset, so that releases queued by finalizers run while the
    // managers still exist.
    CollectGarbage();
    m_Calls.Reset();
    m_Time.Reset();
    SetDelayedCallTimeHooks(nullptr);
    StopScriptTest();
}

MonoScript* BehaviourTest::NewScript(const char* className, SInt32 executionOrder)
{
    return NewTestScript("Behaviours.dll", "Behaviours", className, executionOrder);
}

GameObject* BehaviourTest::NewGameObject(const char* name, bool active)
{
    return NewTestGameObject(name, active);
}

MonoBehaviour* BehaviourTest::AddScript(GameObject& gameObject, MonoScript* script)
{
    return AttachTestScript(gameObject, script);
}

// Unlike AddScript, sets up the behaviour by hand as one that came from a file: script, component
// entry and game object pointer are all in place before AwakeObject, which may rely on them.
MonoBehaviour* BehaviourTest::LoadScript(GameObject& gameObject, MonoScript* script)
{
    MonoBehaviour* behaviour = static_cast<MonoBehaviour*>(
        Object::CreateObjectOfClass(MonoBehaviour::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    behaviour->SetScript(PPtr<MonoScript>(script));
    gameObject.GetComponentList().push_back({MonoBehaviour::kClassID, LazyObjectPtr<Component>(behaviour)});
    behaviour->GetGameObjectPtr() = &gameObject;
    behaviour->AwakeObject(kAwakeLoadFinished);
    return behaviour;
}

void BehaviourTest::DestroyGameObject(GameObject* gameObject)
{
    // Told while the components are still attached; the loop then takes them off one by one.
    gameObject->WillDestroy();
    while (gameObject->GetComponentCount() > 0)
    {
        // Index 0 each time, because removal shifts the rest down: A, B, C go in that order. The
        // component is detached before it is destroyed, so the list never holds a destroyed one.
        Component* component = gameObject->GetComponentAtIndex(0);
        gameObject->RemoveComponentAt(0);
        DestroyObjectInstance(component);
    }
    DestroyObjectInstance(gameObject);
}

void BehaviourTest::RunFrame()
{
    ScriptFrameHooks hooks;
    hooks.mark = [this](const char* step) { Mark(step); };
    hooks.afterUpdateList = [this]
    {
        if (m_DuringUpdate)
        {
            // Moved out and cleared before it runs, so it happens once and may itself set an
            // action for the next frame. The explicit null is needed because a moved-from
            // std::function has no specified content.
            std::function<void()> action = std::move(m_DuringUpdate);
            m_DuringUpdate = nullptr;
            action();
        }
    };
    RunScriptFrame(m_Harness, 0.02, *m_Time, *m_Calls, hooks);
}

void BehaviourTest::RunFrames(int count)
{
    for (int i = 0; i < count; ++i)
        RunFrame();
}

std::string BehaviourTest::TakeTrace()
{
    MonoObject* joined = CallStaticManagedMethod(StaticMethod("Behaviours", "Trace", "Take"), nullptr);
    // The converted string is a temporary that lives until the end of this statement, long enough
    // for the result to copy its characters.
    return ManagedStringToUtf8(reinterpret_cast<MonoString*>(joined)).c_str();
}

void BehaviourTest::Mark(const char* marker)
{
    // Goes to the same trace the scripts write to, so step names and script entries appear in the
    // order they happened.
    void* arguments[] = {CreateManagedString(marker)};
    CallStaticManagedMethod(StaticMethod("Behaviours", "Trace", "Add"), arguments);
}

MonoClass* BehaviourTest::ScriptClass(const char* name)
{
    // Null when the image has no class of that name in the namespace.
    return gMono.mono_class_from_name(m_Image, "Behaviours", name);
}

MonoObject* BehaviourTest::BoxInt(int value)
{
    // Boxing copies the value into a new managed object, so the address of a parameter is enough.
    // The class given must match the size and type of the native variable.
    return gMono.mono_value_box(gMono.mono_domain_get(), gMono.mono_get_int32_class(), &value);
}

MonoObject* BehaviourTest::BoxFloat(float value)
{
    return gMono.mono_value_box(gMono.mono_domain_get(), gMono.mono_get_single_class(), &value);
}

MonoObject* BehaviourTest::NewString(const char* text)
{
    return reinterpret_cast<MonoObject*>(CreateManagedString(text));
}

void BehaviourTest::CollectGarbage()
{
    CallStaticManagedMethod(StaticMethod("Behaviours", "Trace", "Collect"), nullptr);
    // Finalizers only queue their releases; without this call the native records would outlast the
    // collection until the queue is next processed.
    ProcessDeferredWrapperReleases();
}
} // namespace behaviourtest
