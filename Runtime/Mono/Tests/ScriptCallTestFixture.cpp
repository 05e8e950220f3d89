/*
 * Sets up the script call tests: loads ScriptCalls.dll, registers native functions that its
 * managed classes call, and wraps the Mono lookups the tests need. The native functions raise
 * managed exceptions or release records, and report through shared atomic variables that SetUp
 * leaves as they are. The lookup helpers use the image that SetUp loads, so they only work after
 * it.
 */
#include "Runtime/Mono/Tests/ScriptCallTestFixture.h"

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/GameCode/Tags.h"
#include "Runtime/Mono/ManagedCall.h"
#include "Runtime/Mono/ManagedConversions.h"
#include "Runtime/Mono/ManagedExceptions.h"
#include "Runtime/Mono/MonoFunctionTable.h"
#include "Runtime/Mono/ScriptWrapper.h"
#include "Runtime/Threads/Thread.h"

namespace scriptcalltest
{
std::atomic<int> s_ScopeDestroyed{0};
namespace
{
struct ScopeProbe
{
    std::string text = std::string(64, 'x'); // owns heap memory that a skipped destructor would leak
    ~ScopeProbe() { ++s_ScopeDestroyed; }
};

void RaiseArgument(int length)
{

    // Pads the number 7 with zeros to the given width, so the caller picks the message length: 5
    // gives 00007.
    RaiseScriptArgumentException("%0*d", length, 7);
}

void RaiseAfterScope()
{
    // Declared outside the inner scope so that the exception can be raised once the probe is gone.
    // Raising may leave the function without running destructors.
    MonoException* failure = nullptr;
    {
        ScopeProbe probe;
        failure = MakeManagedException("System", "NullReferenceException", "%s", "");
    }
    RaiseManagedExceptionObject(failure);
}

// An engine exception raised after the call's own scopes ended, as the tag bindings do.
int TagToIndex(MonoString* name)
{
    MonoException* failure = nullptr;
    int tag = -1;
    {
        // The text must outlive the formatting of the message but be destroyed before the raise,
        // hence the inner block.
        EngineString text = ManagedStringToUtf8(name);
        tag = FindTagByName(text);
        if (tag == -1)
            failure = MakeTavixException("Tag: %s is not defined!", text.c_str());
    }
    if (failure != nullptr)
        RaiseManagedExceptionObject(failure);
    return tag;
}
} // namespace

std::atomic<int> s_Released{0};
std::atomic<bool> s_ReleasedOffMainThread{false};
namespace
{
void ReleaseRecord(void* record)
{
    (void)record;
    // The flag is set before the counter goes up, so a test that sees the new count also sees the
    // flag.
    if (!Thread::IsMainThread())
        s_ReleasedOffMainThread = true;
    ++s_Released;
}
// Mono runs finalizers on a thread of its own, so the release is handed on instead of being done
// here.
void ReleaseRecordFromFinalizer(void* record)
{
    DeferWrapperRelease(&ReleaseRecord, record);
}
} // namespace

void ScriptCallTest::SetUp()
{
    ASSERT_NO_FATAL_FAILURE(StartScriptTest({.classes = {&Texture::Register, &MonoBehaviour::Register}}));
    // SetUp runs for every test, but the static initializer registers the calls only once per
    // process.
    static bool internalCalls = []
    {
        AddTestInternalCalls(
            {{"Calls.Raising::RaiseArgument", reinterpret_cast<const void*>(&RaiseArgument)},
             {"Calls.Raising::RaiseAfterScope", reinterpret_cast<const void*>(&RaiseAfterScope)},
             {"Calls.Raising::TagToIndex", reinterpret_cast<const void*>(&TagToIndex)},
             {"Calls.RecordHolder::ReleaseRecord", reinterpret_cast<const void*>(&ReleaseRecordFromFinalizer)}});
        return true;
    }();
    (void)internalCalls;
    ASSERT_NO_FATAL_FAILURE(LoadScripts({"ScriptCalls.dll"}));
}

void ScriptCallTest::TearDown()
{
    StopScriptTest();
}

MonoClass* ScriptCallTest::Class(const char* name)
{
    return gMono.mono_class_from_name(m_Image, "Calls", name);
}

MonoMethod* ScriptCallTest::Method(const char* className, const char* name)
{
    // A parameter count of -1 matches any signature, so overloads cannot be told apart by this
    // helper.
    return gMono.mono_class_get_method_from_name(Class(className), name, -1);
}

MonoObject* ScriptCallTest::New(const char* className)
{
    // Only allocates; the constructor does not run.
    return gMono.mono_object_new(gMono.mono_domain_get(), Class(className));
}

MonoObject* ScriptCallTest::CallStatic(const char* className, const char* name, void** arguments)
{
    return CallStaticManagedMethod(Method(className, name), arguments);
}

std::string ScriptCallTest::LastCall()
{
    MonoClassField* field = gMono.mono_class_get_field_from_name(Class("Target"), "s_Last");
    MonoString* last = nullptr;
    gMono.mono_field_static_get_value(gMono.mono_class_vtable(gMono.mono_domain_get(), Class("Target")), field, &last);
    return ManagedStringToUtf8(last).c_str();
}

MonoObject* ScriptCallTest::Box(MonoClass* klass, const void* value)
{
    // Boxing copies the value into a new object, so the caller's value need not outlive the call.
    return gMono.mono_value_box(gMono.mono_domain_get(), klass, const_cast<void*>(value));
}
} // namespace scriptcalltest
