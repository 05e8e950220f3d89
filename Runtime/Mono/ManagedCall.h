#pragma once
// ManagedCall: the one gateway from engine code into managed code. Nothing else calls the runtime's invoke entry;
// every call into a script, the engine assembly or a constructor comes through here, and so do the three rules that
// every such call shares:
//
// - A managed exception that escapes the call never reaches engine code. The shapes below report it once
//   (ReportManagedException) and give null; InvokeManagedMethod alone hands it back unreported, for the few callers
//   with a rule of their own (the report itself, GUI code that may swallow it, a coroutine stopped during its step).
// - The call runs in the runtime's thread state (ManagedThreadState.h). A run of many calls (a per-frame list) holds
//   that state once for the whole run (ScriptCallBatch), so the calls inside switch nothing. Calls of a per-frame
//   method go through the native entry the runtime compiled for it (ManagedMethodEntry), not the runtime's invoke
//   call, which searches a table for the method's invoke wrapper every time.
// - The call may destroy the engine object it is made for: whatever a caller needs of it afterwards (its instance ID
//   for the report, above all) is read before the call, and the object is looked up again by ID after it.
//
// Failures before the call (no method, no instance, an argument that does not fit) are logged as errors in the name
// of the engine object the call is made for. Main thread, or a thread attached to the runtime.
//
//     const SInt32 instanceID = behaviour.GetInstanceID(); // read first: the call may destroy the behaviour
//     MonoObject* result = CallManagedMethodFor(instanceID, method, behaviour.GetInstance(), arguments);
//     if (Object::FindByInstanceID(instanceID) == nullptr) // gone: nothing more of it is touched
//         return;

#include "Runtime/Mono/MonoTypes.h"
#include "Runtime/Utilities/Types.h"

#include <atomic>

class Object;

// A parameterless instance method that engine code calls again and again (the per-frame callbacks of a script
// class), with the native entry the runtime compiles for it on the first call made through it. Calls through the
// entry skip the runtime's per-call search for the method's invoke wrapper; a method whose result would have to be
// boxed (a value type), or a runtime without such entries, keeps the invoke path. The entry is bound to the runtime
// domain the method was loaded in, as the method is.
class ManagedMethodEntry
{
public:
    ManagedMethodEntry(MonoMethod* method = nullptr) : m_Method(method) {}
    ManagedMethodEntry(const ManagedMethodEntry& other) : m_Method(other.m_Method) {}
    ManagedMethodEntry& operator=(const ManagedMethodEntry& other);

    MonoMethod* GetMethod() const { return m_Method; }

private:
    friend MonoObject* CallManagedMethodFor(SInt32 instanceID, const ManagedMethodEntry& method, void* instance,
                                            MonoObject** exception);
    // How calls reach the method: not decided yet, or through the invoke path or one of two entry shapes.
    enum Route : UInt8
    {
        kRouteUndecided,
        kRouteInvoke,
        kRouteEntryWithoutResult,
        kRouteEntryWithObjectResult,
    };
    Route DecideRoute() const;

    MonoMethod* m_Method;
    // Filled on the first call: the entry before the route that publishes it, so any thread that reads a route that
    // names an entry reads the entry too.
    mutable std::atomic<void*> m_Entry{nullptr};
    mutable std::atomic<Route> m_Route{kRouteUndecided};
};

// Runs the method on the instance (null for a static method) with the arguments (null for none). The result, or null
// with *exception set when the call raised one, which is not reported.
MonoObject* InvokeManagedMethod(MonoMethod* method, void* instance, void** arguments, MonoObject** exception);
// Runs the method as above; an exception is reported in the name of the object with this instance ID (0 for none),
// read by the caller before the call, stored in *exception (when given) and gives null.
MonoObject* CallManagedMethodFor(SInt32 instanceID, MonoMethod* method, void* instance, void** arguments,
                                 MonoObject** exception = nullptr);

// Calls the entry's method on the instance without arguments, as the form above.
MonoObject* CallManagedMethodFor(SInt32 instanceID, const ManagedMethodEntry& method, void* instance,
                                 MonoObject** exception = nullptr);

// Calls a static method with the arguments (null for none). An exception is reported with object 0, stored in
// *exception (when given) and gives null.
MonoObject* CallManagedMethodUnchecked(MonoMethod* method, void** arguments, MonoObject** exception);
// The same, the exception kept inside.
MonoObject* CallStaticManagedMethod(MonoMethod* method, void** arguments);
// A static method of the engine namespaces found by class and method name, called as above; a missing method is
// logged and gives null.
MonoObject* CallStaticManagedMethodByName(const char* className, const char* methodName, void** arguments);

// Calls a method with no argument or one optional argument, checking the argument against the method's parameter.
// An instance method runs on the instance (class ignored), a static one on the class (instance ignored). An argument
// whose type the native call cannot pass as it is goes through the engine assembly's reflection helpers instead.
MonoObject* CallManagedMethodChecked(MonoClass* klass, MonoObject* instance, MonoMethod* method, MonoObject* argument,
                                     const Object* context);
// An instance method of that name on the instance's class or its bases, called as CallManagedMethodChecked.
MonoObject* CallManagedMethodByName(MonoObject* instance, const char* methodName, MonoObject* argument,
                                    const Object* context);
// Calls the method through the engine assembly's reflection helpers, which convert the one argument as reflection
// does: on the instance by the method's name, or, without an instance, as a static method of the class. Reported in
// the name of the object with this instance ID, and stored in *exception (when given); null without the helpers.
MonoObject* CallManagedMethodThroughReflection(SInt32 instanceID, MonoClass* klass, MonoObject* instance,
                                               MonoMethod* method, MonoObject* argument,
                                               MonoObject** exception = nullptr);

// Finds the runtime's compiler of native method entries once the runtime has started; forgets it when it stops.
void BindManagedMethodEntries(void* runtimeLibrary);
void UnbindManagedMethodEntries();

// Lets the runs of many calls in a row (ScriptCallBatch: the update lists, the delayed calls, GUI events) hold the
// runtime's thread state once per run; installed while the runtime runs.
void InstallManagedCallBatchHooks();
void UninstallManagedCallBatchHooks();
