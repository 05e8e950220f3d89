/*
 * Runs managed methods for engine code and turns an exception they raise into a report and a null
 * result. Both forms of CallManagedMethodFor end in ResultOrReportedException; one goes through
 * the runtime's invoke call, the other through a compiled native entry when the method has one.
 * The checked and by-name forms test method, instance and argument first, and fall back to the
 * reflection helpers when the argument cannot be passed as it is. BindManagedMethodEntries has to
 * run before an entry is first called: the route chosen then is kept, and without the bound
 * compiler it is the invoke path.
 */
#include "Runtime/Mono/ManagedCall.h"

#include "PlatformDependent/PlatformDynamicLibrary.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/GameCode/ScriptCallBatch.h"
#include "Runtime/Mono/ManagedConversions.h"
#include "Runtime/Mono/ManagedExceptionReport.h"
#include "Runtime/Mono/ManagedMethodLookup.h"
#include "Runtime/Mono/ManagedThreadState.h"
#include "Runtime/Mono/MonoFunctionTable.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/ScriptWrapper.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/StringUtility.h"

namespace
{
// An enum class gives kMonoTypeValueType here, not the code of its underlying integer, so a boxed
// enum does not match an integer parameter in DirectArgument.
int TypeCodeOfClass(MonoClass* klass)
{
    return gMono.mono_type_get_type(gMono.mono_class_get_type(klass));
}

// The value to hand the runtime for the one parameter, or null when the native call cannot pass the argument and
// the reflection helpers must make the call.
void* DirectArgument(MonoType* parameter, MonoObject* argument)
{
    const int code = gMono.mono_type_get_type(parameter);
    MonoClass* parameterClass = gMono.mono_class_from_mono_type(parameter);
    MonoClass* argumentClass = gMono.mono_object_get_class(argument);
    // Primitives must match exactly, with no widening: a boxed int for a float parameter has a
    // different code, gives null and so goes to the reflection helpers, which convert it.
    if (code >= kMonoTypeBoolean && code <= kMonoTypeR8)
        return TypeCodeOfClass(argumentClass) == code ? gMono.mono_object_unbox(argument) : nullptr;
    switch (code)
    {
    case kMonoTypeValueType:
        // Structs and enums have no inheritance to consider, so only the identical class fits. The
        // runtime wants a pointer to the raw value, hence the unboxing.
        return argumentClass == parameterClass ? gMono.mono_object_unbox(argument) : nullptr;
    case kMonoTypeClass:
        // References are passed as the object itself. The false leaves interfaces out of the
        // subclass test, so an argument that only implements the parameter's interface takes the
        // reflection path.
        return argumentClass == parameterClass || gMono.mono_class_is_subclass_of(argumentClass, parameterClass, false)
                   ? argument
                   : nullptr;
    case kMonoTypeString:
        return TypeCodeOfClass(argumentClass) == kMonoTypeString ? argument : nullptr;
    case kMonoTypeObject:
        return argument;
    default:
        // Arrays, generic instances and the other remaining kinds are left to the reflection
        // helpers.
        return nullptr;
    }
}

void LogCallError(const EngineString& message, const Object* context)
{
    ErrorStringObject(message.c_str(), context);
}

// The runtime's compiler of a method's native entry (null when it fails). The entry of a parameterless instance
// method takes the instance and where to store an exception the method raises, which the entry catches; it switches
// the thread state itself.
using CompileMethodEntry = void* (*)(MonoMethod* method);
using EntryWithoutResult = void (*)(void* instance, MonoObject** exception);
using EntryWithObjectResult = MonoObject* (*)(void* instance, MonoObject** exception);
// Written only while the runtime starts and stops.
std::atomic<CompileMethodEntry> s_CompileMethodEntry{nullptr};

// The end of a call made for the object with this instance ID: the result, or null once the exception it raised is
// reported and stored in *exception (when given).
MonoObject* ResultOrReportedException(SInt32 instanceID, MonoObject* result, MonoObject* thrown, MonoObject** exception)
{
    // Written on success too, so a caller's slot holds null after a call that raised nothing and
    // needs no clearing beforehand.
    if (exception != nullptr)
        *exception = thrown;
    if (thrown == nullptr)
        return result;
    // The report takes the ID and not a pointer, because the object may have been destroyed by the
    // call that just ended.
    ReportManagedException(thrown, instanceID);
    return nullptr;
}

// Whether the runtime hands the result type back as an object reference as it is, with no boxing.
bool IsObjectReferenceType(MonoType* type)
{
    switch (gMono.mono_type_get_type(type))
    {
    case kMonoTypeClass:
    case kMonoTypeString:
    case kMonoTypeObject:
    case kMonoTypeSzArray:
        return true;
    // Value types would need boxing. A generic instance may be a class or a struct and its type
    // code does not tell which, so it is turned down as well.
    default:
        return false;
    }
}
} // namespace

// The route and entry of the other object are not copied; this one decides again on its next call.
// m_Method is a plain field, so an assignment must not run while another thread calls through this
// entry.
ManagedMethodEntry& ManagedMethodEntry::operator=(const ManagedMethodEntry& other)
{
    m_Method = other.m_Method;
    m_Entry.store(nullptr, std::memory_order_relaxed);
    m_Route.store(kRouteUndecided, std::memory_order_release);
    return *this;
}

// Picks the route once and stores it for later calls. It starts from the invoke path and leaves it
// only when a compiler is bound, the signature fits one of the two entry shapes and the
// compilation succeeds, so any failure on the way still gives a method that can be called.
ManagedMethodEntry::Route ManagedMethodEntry::DecideRoute() const
{
    Route route = kRouteInvoke;
    const CompileMethodEntry compile = s_CompileMethodEntry.load(std::memory_order_acquire);
    MonoMethodSignature* signature = compile != nullptr ? gMono.mono_method_signature(m_Method) : nullptr;
    // The entry types above pass only an instance and an exception slot. A static method or one
    // with parameters called through them would read its arguments wrongly.
    if (signature != nullptr && gMono.mono_signature_is_instance(signature) &&
        gMono.mono_signature_get_param_count(signature) == 0)
    {
        MonoType* result = gMono.mono_signature_get_return_type(signature);
        // For example, a void Update gets the entry without a result, a method that returns a
        // coroutine object typed as a class gets the one with an object result, and one that
        // returns int stays on the invoke path.
        const Route shape = gMono.mono_type_get_type(result) == kMonoTypeVoid ? kRouteEntryWithoutResult
                            : IsObjectReferenceType(result)                   ? kRouteEntryWithObjectResult
                                                                              : kRouteInvoke;
        if (shape != kRouteInvoke)
        {
            // Compiling is itself a call into the runtime, so it runs in the runtime's thread
            // state; the value returned here must go back to the matching leave call.
            void* const runtimeState = EnterManagedRuntimeCall();
            void* const entry = compile(m_Method);
            LeaveManagedRuntimeCall(runtimeState);
            if (entry != nullptr)
            {
                // Relaxed order is enough, because the release store of the route below publishes
                // this write. Storing the route first would let another thread call a null entry.
                m_Entry.store(entry, std::memory_order_relaxed);
                route = shape;
            }
        }
    }
    m_Route.store(route, std::memory_order_release);
    return route;
}

// For a value type parameter the argument slot holds a pointer to the raw value, for a reference
// type the object itself. A null result alone does not show a failure, since void methods give
// null too; *exception tells the two apart.
MonoObject* InvokeManagedMethod(MonoMethod* method, void* instance, void** arguments, MonoObject** exception)
{
    *exception = nullptr;
    return gMono.mono_runtime_invoke(method, instance, arguments, exception);
}

MonoObject* CallManagedMethodFor(SInt32 instanceID, MonoMethod* method, void* instance, void** arguments,
                                 MonoObject** exception)
{
    // Kept in a local, so the exception is noticed and reported even when the caller passes no
    // slot of its own.
    MonoObject* thrown = nullptr;
    MonoObject* result = InvokeManagedMethod(method, instance, arguments, &thrown);
    return ResultOrReportedException(instanceID, result, thrown, exception);
}

MonoObject* CallManagedMethodFor(SInt32 instanceID, const ManagedMethodEntry& method, void* instance,
                                 MonoObject** exception)
{
    using Route = ManagedMethodEntry::Route;
    // Pairs with the release store in DecideRoute: a thread that sees an entry route here also
    // sees the entry that was stored before it.
    Route route = method.m_Route.load(std::memory_order_acquire);
    // The invoke path refuses a missing instance with a warning of its own; the entry would run the method on null.
    if (instance == nullptr)
        route = Route::kRouteInvoke;
    else if (route == Route::kRouteUndecided)
        route = method.DecideRoute();
    // Reached for a null instance as well. That choice holds for this call only and is not stored,
    // so the next call with an instance can still use the entry.
    if (route == Route::kRouteInvoke)
        return CallManagedMethodFor(instanceID, method.GetMethod(), instance, nullptr, exception);

    MonoObject* thrown = nullptr;
    // Stays null for the entry without a result, which gives void methods the same null they have
    // on the invoke path.
    MonoObject* result = nullptr;
    void* const entry = method.m_Entry.load(std::memory_order_relaxed);
    if (route == Route::kRouteEntryWithoutResult)
        reinterpret_cast<EntryWithoutResult>(entry)(instance, &thrown);
    else
        result = reinterpret_cast<EntryWithObjectResult>(entry)(instance, &thrown);
    return ResultOrReportedException(instanceID, result, thrown, exception);
}

MonoObject* CallManagedMethodUnchecked(MonoMethod* method, void** arguments, MonoObject** exception)
{
    // No object stands behind a static call, hence ID 0 and a null instance.
    return CallManagedMethodFor(0, method, nullptr, arguments, exception);
}

MonoObject* CallStaticManagedMethod(MonoMethod* method, void** arguments)
{
    // With no exception slot the caller cannot tell a raised exception from a method that returned
    // null; use CallManagedMethodUnchecked where that matters.
    return CallManagedMethodUnchecked(method, arguments, nullptr);
}

MonoObject* CallStaticManagedMethodByName(const char* className, const char* methodName, void** arguments)
{
    MonoMethod* method = FindMethodInEngineNamespaces(className, methodName);
    if (method == nullptr)
    {
        ErrorString(
            FormatString("Couldn't call method %s because the method %s couldn't be found.", methodName, methodName)
                .c_str());
        return nullptr;
    }
    return CallManagedMethodUnchecked(method, arguments, nullptr);
}

// Works in three steps: refuse a call that cannot be made, settle which of class and instance
// counts, then match the argument to the parameter count and type. Each refusal logs against the
// context object and gives null, before any managed code has run.
MonoObject* CallManagedMethodChecked(MonoClass* klass, MonoObject* instance, MonoMethod* method, MonoObject* argument,
                                     const Object* context)
{
    if (method == nullptr)
    {
        LogCallError("Failed to call function because it was null", context);
        return nullptr;
    }
    const char* name = gMono.mono_method_get_name(method);
    // A signature the runtime cannot decode (a damaged assembly) leaves nothing to call.
    MonoMethodSignature* signature = gMono.mono_method_signature(method);
    if (signature == nullptr)
    {
        LogCallError(FormatString("Failed to call function %s because its signature could not be loaded", name),
                     context);
        return nullptr;
    }
    if (gMono.mono_signature_is_instance(signature))
    {
        if (instance == nullptr)
        {
            LogCallError(FormatString("Failed to call function %s because the instance was null", name), context);
            return nullptr;
        }
        // The instance's actual class replaces whatever the caller passed, so the error text and
        // the reflection path use the class the object really has.
        klass = gMono.mono_object_get_class(instance);
    }
    else
    {
        if (klass == nullptr)
        {
            LogCallError(FormatString("Failed to call function %s because the class was null", name), context);
            return nullptr;
        }
        // A stray instance is dropped for a static method. Otherwise the exception would be
        // reported under that object's ID, and the reflection path would choose the instance
        // helper.
        instance = nullptr;
    }

    const std::uint32_t count = gMono.mono_signature_get_param_count(signature);
    // Read before the call, since the method may destroy the engine object behind the wrapper.
    const SInt32 instanceID = instance != nullptr ? ManagedWrapperInstanceID(instance) : 0;
    // An argument given to a method without parameters is ignored and is no error.
    if (count == 0)
        return CallManagedMethodFor(instanceID, method, instance, nullptr);
    // From here the method needs at least one parameter, and only one argument can be supplied. A
    // method with two parameters therefore fails either way, and the message below says whether 0
    // or 1 was passed.
    if (argument == nullptr || count >= 2)
    {
        EngineString message =
            FormatString("Failed to call function %s of class %s\n", name, gMono.mono_class_get_name(klass));
        message +=
            argument == nullptr
                ? FormatString("Calling function %s with no parameters but the function requires %u.", name, count)
                : FormatString("Calling function %s with 1 parameter but the function requires %u.", name, count);
        LogCallError(message, context);
        return nullptr;
    }
    void* iterator = nullptr;
    // The count is exactly 1 at this point, so the first step of the iterator yields the only
    // parameter.
    MonoType* parameter = gMono.mono_signature_get_params(signature, &iterator);
    void* value = DirectArgument(parameter, argument);
    // Null can only mean that the argument does not fit, because a null argument was already
    // refused above.
    if (value == nullptr)
        return CallManagedMethodThroughReflection(instanceID, klass, instance, method, argument);
    void* arguments[] = {value};
    return CallManagedMethodFor(instanceID, method, instance, arguments);
}

MonoObject* CallManagedMethodByName(MonoObject* instance, const char* methodName, MonoObject* argument,
                                    const Object* context)
{
    if (instance == nullptr)
    {
        LogCallError(FormatString("Failed to call function %s because the instance was null", methodName), context);
        return nullptr;
    }
    // A method that is not found is passed on as null, and CallManagedMethodChecked logs it.
    MonoMethod* method = FindManagedMethod(gMono.mono_object_get_class(instance), methodName, false);
    // The null class is fine for an instance method, which takes its class from the instance.
    return CallManagedMethodChecked(nullptr, instance, method, argument, context);
}

// Both helpers are static methods of the engine assembly, so the real target travels as their
// first argument and the instance of the call itself is null. The method is handed over by name.
MonoObject* CallManagedMethodThroughReflection(SInt32 instanceID, MonoClass* klass, MonoObject* instance,
                                               MonoMethod* method, MonoObject* argument, MonoObject** exception)
{
    // MonoManager::Instance is used only once the manager is known to be registered.
    if (GetManagerSlot(kMonoManagerSlot) == nullptr)
        return nullptr;
    const CommonScriptingClasses& classes = MonoManager::Instance().GetCommonClasses();
    MonoString* name = CreateManagedString(gMono.mono_method_get_name(method));
    if (instance != nullptr)
    {
        if (classes.invokeMember == nullptr)
            return nullptr;
        void* arguments[] = {instance, name, argument};
        return CallManagedMethodFor(instanceID, classes.invokeMember, nullptr, arguments, exception);
    }
    if (classes.invokeStatic == nullptr)
        return nullptr;
    // A static method has no object to start from, so the helper receives the System.Type of the
    // class instead.
    MonoReflectionType* type = gMono.mono_type_get_object(gMono.mono_domain_get(), gMono.mono_class_get_type(klass));
    void* arguments[] = {type, name, argument};
    return CallManagedMethodFor(instanceID, classes.invokeStatic, nullptr, arguments, exception);
}

void BindManagedMethodEntries(void* runtimeLibrary)
{
    // If the lookup gives null, DecideRoute finds no compiler and methods keep the invoke path.
    s_CompileMethodEntry.store(reinterpret_cast<CompileMethodEntry>(
                                   PlatformDynamicLibrarySymbol(runtimeLibrary, "mono_method_get_unmanaged_thunk")),
                               std::memory_order_release);
}

void UnbindManagedMethodEntries()
{
    // An entry that is still undecided after this settles on the invoke path.
    s_CompileMethodEntry.store(nullptr, std::memory_order_release);
}

void InstallManagedCallBatchHooks()
{
    // The runtime's state is entered once for the run; the calls inside find it entered and switch nothing.
    static const ScriptCallBatchHooks kHooks = {&EnterManagedRuntimeCall, &LeaveManagedRuntimeCall};
    // The hooks are static because their address is handed over and used after this function has
    // returned.
    SetScriptCallBatchHooks(&kHooks);
}

void UninstallManagedCallBatchHooks()
{
    SetScriptCallBatchHooks(nullptr);
}
