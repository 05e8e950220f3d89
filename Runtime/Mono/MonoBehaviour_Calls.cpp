// The calls into a behaviour's script beyond its life cycle: calls with an argument, engine messages, one GUI
// event, the image filter.

#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Mono/Coroutine.h"
#include "Runtime/Mono/ManagedCall.h"
#include "Runtime/Mono/ManagedConversions.h"
#include "Runtime/Mono/ManagedExceptionReport.h"
#include "Runtime/Mono/ManagedMethodLookup.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoFunctionTable.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/ScriptCollisionHooks.h"
#include "Runtime/Mono/ScriptWrapper.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/StringUtility.h"

#include <cstring>
#include <limits>

namespace
{
// DoGUI compares the event's m_Type with this once OnGUI has run, and a match is what makes it
// return true. ManagedEventType answers -1 when it cannot read a type, so a failed read never
// matches.
constexpr int kUsedEventType = 12;

const CommonScriptingClasses& Classes()
{
    return MonoManager::Instance().GetCommonClasses();
}

// Asked for at each boxing instead of being kept, so a value is boxed in the domain current on the
// calling thread at that moment.
MonoDomain* Domain()
{
    return gMono.mono_domain_get();
}

int TypeCodeOf(MonoClass* klass)
{
    return gMono.mono_type_get_type(gMono.mono_class_get_type(klass));
}

// A boxed value of the primitive type code converted from the argument; null when the pair does not convert.
MonoObject* ConvertPrimitive(MonoObject* argument, int wanted)
{
    const int have = TypeCodeOf(gMono.mono_object_get_class(argument));
    // Equal codes need no new box: the argument itself goes back and the caller unboxes that.
    if (have == wanted)
        return argument;
    // Only int, float and double serve as sources. A boxed bool for an int parameter, for example,
    // gives null.
    if (have != kMonoTypeI4 && have != kMonoTypeR4 && have != kMonoTypeR8)
        return nullptr;
    void* value = gMono.mono_object_unbox(argument);
    // A double holds every 32-bit integer and every float exactly, so precision can be lost only
    // in the final step to the wanted type.
    double number = 0.0;
    if (have == kMonoTypeI4)
        number = *static_cast<std::int32_t*>(value);
    else if (have == kMonoTypeR4)
        number = *static_cast<float*>(value);
    else
        number = *static_cast<double*>(value);
    if (wanted == kMonoTypeI4 && (have == kMonoTypeR4 || have == kMonoTypeR8))
    {
        // Out of range values saturate (not a number gives 0): a plain conversion of them is undefined.
        std::int32_t converted = 0;
        // Both bounds are exact as doubles: 3e9 becomes 2147483647 and -3e9 becomes -2147483648,
        // while 2.9 and -2.9 are cut towards zero to 2 and -2. Not a number fails all three tests
        // and keeps the initial 0.
        if (number >= 2147483647.0)
            converted = std::numeric_limits<std::int32_t>::max();
        else if (number <= -2147483648.0)
            converted = std::numeric_limits<std::int32_t>::min();
        else if (number == number)
            converted = std::int32_t(number);
        return gMono.mono_value_box(Domain(), gMono.mono_get_int32_class(), &converted);
    }
    if (wanted == kMonoTypeR4 && (have == kMonoTypeI4 || have == kMonoTypeR8))
    {
        // Large integers can lose their low digits here: 16777217 becomes 16777216, as a float has
        // 24 significant bits.
        float converted = float(number);
        return gMono.mono_value_box(Domain(), gMono.mono_get_single_class(), &converted);
    }
    if (wanted == kMonoTypeR8 && (have == kMonoTypeI4 || have == kMonoTypeR4))
        return gMono.mono_value_box(Domain(), gMono.mono_get_double_class(), &number);
    return nullptr;
}

// The value to hand the runtime for the declared parameter, or null when the argument cannot be passed as it is.
void* PassableArgument(MonoType* parameter, MonoObject* argument)
{
    const int code = gMono.mono_type_get_type(parameter);
    MonoClass* declared = gMono.mono_class_from_mono_type(parameter);
    MonoClass* given = gMono.mono_object_get_class(argument);
    // The range takes in char and the integer types between boolean and double. A boxed int 3 for
    // a float parameter becomes a new box of 3.0f, and the result points at the value inside that
    // box.
    if (code >= kMonoTypeBoolean && code <= kMonoTypeR8)
    {
        MonoObject* converted = ConvertPrimitive(argument, code);
        return converted != nullptr ? gMono.mono_object_unbox(converted) : nullptr;
    }
    switch (code)
    {
    case kMonoTypeValueType:
        // The method reads a struct as raw bytes, so only the exact class will do; another layout
        // would be misread.
        return given == declared ? gMono.mono_object_unbox(argument) : nullptr;
    case kMonoTypeClass:
        // The false keeps interfaces out of the subclass test. An object offered to a parameter
        // declared as an interface gives null here, which sends InvokeWithArgument to reflection.
        return given == declared || gMono.mono_class_is_subclass_of(given, declared, false) ? argument : nullptr;
    case kMonoTypeString:
        return TypeCodeOf(given) == kMonoTypeString ? argument : nullptr;
    case kMonoTypeObject:
        // Any object fits, and a boxed value stays boxed because the method expects a reference.
        return argument;
    default:
        return nullptr;
    }
}

// What a message's argument becomes for the script method; false when the method must not be called (also when the
// runtime could not box a value, which the method would otherwise read through a null argument).
bool MessageArgumentForScript(MonoMethod* method, const MessageArgument& argument, MonoObject*& boxed)
{
    // Cleared first, so a message without a parameter succeeds with a null value.
    boxed = nullptr;
    switch (argument.m_Type)
    {
    case MessageIdentifier::kNoParameter:
        return true;
    case MessageIdentifier::kIntParameter:
    {
        std::int32_t value = argument.GetInt();
        boxed = gMono.mono_value_box(Domain(), gMono.mono_get_int32_class(), &value);
        return boxed != nullptr;
    }
    case MessageIdentifier::kFloatParameter:
    {
        float value = argument.GetFloat();
        boxed = gMono.mono_value_box(Domain(), gMono.mono_get_single_class(), &value);
        return boxed != nullptr;
    }
    case MessageIdentifier::kBoolParameter:
    {
        mono_byte value = argument.GetBool() ? 1 : 0;
        boxed = gMono.mono_value_box(Domain(), gMono.mono_get_boolean_class(), &value);
        return boxed != nullptr;
    }
    case MessageIdentifier::kCollisionParameter:
        // Built from the physics library's contact record, as its receiver side sees it.
        boxed = CollisionRecordToScript(argument.GetReference());
        return true;
    case MessageIdentifier::kControllerColliderHitParameter:
    {
        MonoObject* hit = static_cast<MonoObject*>(argument.GetReference());
        EngineVector<MonoType*> parameters = ManagedMethodParameterTypes(method);
        // The hit is already a managed object, so nothing is boxed, but its class must be the
        // declared one or derive from it: the runtime's invoke does not check argument types
        // itself. A null hit or a method without parameters has nothing to compare.
        if (hit != nullptr && !parameters.empty())
        {
            MonoClass* declared = gMono.mono_class_from_mono_type(parameters[0]);
            MonoClass* given = gMono.mono_object_get_class(hit);
            if (given != declared && !gMono.mono_class_is_subclass_of(given, declared, false))
            {
                ErrorString(FormatString("%s couldn't be called because the expected parameter %s doesn't match %s.",
                                         gMono.mono_method_get_name(method), gMono.mono_class_get_name(given),
                                         gMono.mono_class_get_name(declared))
                                .c_str());
                return false;
            }
        }
        boxed = hit;
        return true;
    }
    default:
        // Every type without a case above is taken to carry an engine Object. A message type whose
        // reference points to anything else needs its own case, or this cast would be wrong.
        boxed = GetScriptWrapper(static_cast<Object*>(argument.GetReference()));
        return true;
    }
}

// Delivers one engine message: finds the script method by message ID, applies the disabled rule,
// turns the argument into a managed value, calls the method and hands its result on as a possible
// coroutine. It returns silently when there is no instance or no method.
void HandleScriptMessage(Object* receiver, int messageID, MessageArgument* argument)
{
    MonoBehaviour& behaviour = *static_cast<MonoBehaviour*>(receiver);
    MonoMethod* method = behaviour.GetMessageMethod(messageID);
    if (behaviour.GetInstance() == nullptr || method == nullptr)
        return;
    const MessageIdentifier* message = GetGlobalMessageHandler().GetMessageIdentifier(messageID);
    // A disabled behaviour still receives a message unless the message's options forbid it; an ID
    // without an identifier is delivered too.
    if (!behaviour.GetEnabled() && message != nullptr &&
        (message->m_Options & MessageIdentifier::kDontSendToDisabled) != 0)
        return;

    MonoObject* value = nullptr;
    // The argument is dereferenced unchecked, so the sender must supply one even for a message
    // without a parameter.
    if (!MessageArgumentForScript(method, *argument, value))
        return;
    // The argument list always holds the one argument: a parameterless method reads none of it. A value parameter
    // takes the value itself, any other the boxed object.
    void* passed = value;
    EngineVector<MonoType*> parameters = ManagedMethodParameterTypes(method);
    if (value != nullptr && !parameters.empty())
    {
        // For an int message, a method taking an int gets a pointer to the four bytes in the box,
        // while one taking an object gets the box itself.
        const int code = gMono.mono_type_get_type(parameters[0]);
        if ((code >= kMonoTypeBoolean && code <= kMonoTypeR8) || code == kMonoTypeValueType)
            passed = gMono.mono_object_unbox(value);
    }
    void* arguments[] = {passed};
    // Read before the call because the script may destroy the behaviour; afterwards it is looked
    // up again by this ID.
    const SInt32 instanceID = behaviour.GetInstanceID();
    MonoObject* result = CallManagedMethodFor(instanceID, method, behaviour.GetInstance(), arguments);
    MonoBehaviour::StartCoroutineAfterCall(instanceID, method, result);
}

// Looks only for the method. HandleScriptMessage can still decline the message for a missing
// instance or a disabled behaviour.
bool CanHandleScriptMessage(Object* receiver, int messageID, MessageArgument*)
{
    const MonoBehaviour& behaviour = *static_cast<const MonoBehaviour*>(receiver);
    return behaviour.GetMessageMethod(messageID) != nullptr;
}

// The type of a managed GUI event.
int ManagedEventType(MonoObject* event)
{
    if (event == nullptr)
        return -1;
    MonoClassField* field = gMono.mono_class_get_field_from_name(gMono.mono_object_get_class(event), "m_Type");
    // Stays -1 when the class has no such field. The runtime copies the field's bytes into it, so
    // the field has to be 32 bits wide.
    std::int32_t type = -1;
    if (field != nullptr)
        gMono.mono_field_get_value(event, field, &type);
    return type;
}
} // namespace

void InstallMonoBehaviourMessageHandler()
{
    ClassMessageTable::SetGeneralHandler(MonoBehaviour::kClassID, &HandleScriptMessage, &CanHandleScriptMessage);
}

// Picks one of four outcomes by parameter count and argument: a plain call, a direct call with a
// passable value, a call through reflection, or a logged error with a null result. The caller must
// have checked m_Instance, and exception must not be null.
MonoObject* MonoBehaviour::InvokeWithArgument(MonoMethod* method, MonoObject* argument, MonoObject** exception)
{
    *exception = nullptr;
    const SInt32 instanceID = GetInstanceID();
    EngineVector<MonoType*> parameters = ManagedMethodParameterTypes(method);
    // An argument given to a parameterless method is dropped without an error.
    if (parameters.empty())
        return CallManagedMethodFor(instanceID, method, m_Instance, nullptr, exception);
    if (parameters.size() == 1 && argument != nullptr)
    {
        if (void* value = PassableArgument(parameters[0], argument))
        {
            void* arguments[] = {value};
            return CallManagedMethodFor(instanceID, method, m_Instance, arguments, exception);
        }
        // The managed side resolves the call by name, converting what reflection can convert.
        return CallManagedMethodThroughReflection(instanceID, nullptr, m_Instance, method, argument, exception);
    }
    // Reached when a parameter is required but the argument is null, or when there are two or more
    // parameters. One argument for a two-parameter method logs "with 1 parameter but the function
    // requires 2".
    const char* name = gMono.mono_method_get_name(method);
    EngineString message = FormatString("Failed to call function %s of class %s\n", name, GetScriptClassName().c_str());
    message += argument == nullptr
                   ? FormatString("Calling function %s with no parameters but the function requires %d.", name,
                                  int(parameters.size()))
                   : FormatString("Calling function %s with 1 parameter but the function requires %d.", name,
                                  int(parameters.size()));
    ErrorStringObject(message.c_str(), this);
    return nullptr;
}

Coroutine* MonoBehaviour::CallMethodAndStartCoroutine(MonoMethod* method, MonoObject* argument)
{
    if (m_Instance == nullptr)
        return nullptr;
    // The method may destroy this behaviour: nothing of it is read once the call returns.
    const SInt32 instanceID = GetInstanceID();
    // InvokeWithArgument writes through this pointer unconditionally, so a variable is needed.
    MonoObject* exception = nullptr;
    MonoObject* result = InvokeWithArgument(method, argument, &exception);
    return StartCoroutineAfterCall(instanceID, method, result);
}

Coroutine* MonoBehaviour::StartCoroutineAfterCall(SInt32 instanceID, MonoMethod* method, MonoObject* result)
{
    if (result == nullptr)
        return nullptr;
    Object* alive = Object::FindByInstanceID(instanceID);
    // The ID may no longer lead to a behaviour, and the cast below holds only for this exact class
    // ID.
    if (alive == nullptr || alive->GetClassID() != kClassID)
        return nullptr;
    return static_cast<MonoBehaviour*>(alive)->StartCoroutineIfEnumeratorMethod(method, result);
}

Coroutine* MonoBehaviour::StartCoroutineIfEnumeratorMethod(MonoMethod* method, MonoObject* result)
{
    // The method decides, not the object it returned; a null result was already filtered out by
    // StartCoroutineAfterCall.
    if (!IsEnumeratorMethod(method, Classes()))
        return nullptr;
    return Coroutine::Start(*this, result, method);
}

// Tells from the script's methods which messages it wants. A script with OnCollisionExit and
// OnWillRenderObject gives 2 | 0x10 = 0x12; without an instance the mask is 0.
SInt32 MonoBehaviour::MessageMask()
{
    if (m_Instance == nullptr)
        return 0;
    SInt32 mask = 0;
    if (GetMessageMethod(kOnCollisionEnter.m_MessageID) != nullptr ||
        GetMessageMethod(kOnCollisionExit.m_MessageID) != nullptr)
        mask |= 2;
    if (GetMessageMethod(kOnCollisionStay.m_MessageID) != nullptr)
        mask |= 1;
    if (GetMessageMethod(kOnWillRenderObject.m_MessageID) != nullptr)
        mask |= 0x10;
    return mask;
}

// --- GUI ---

MonoObject* MonoBehaviour::GetGUIIDList()
{
    // Zero means no list has been created yet; the first call falls through to the creation below.
    if (m_GUIIDListHandle != 0)
    {
        MonoObject* list = gMono.mono_gchandle_get_target(m_GUIIDListHandle);
        // A live list whose first pointer-sized field is null counts as invalid and is replaced.
        if (list != nullptr && *static_cast<void**>(ManagedObjectPayload(list)) != nullptr)
            return list;
        // The old handle must be freed before the new one overwrites the slot, or it would leak.
        FreeScriptObjectHandleSlot(&m_GUIIDListHandle);
        if (Object::FindByInstanceID(GetInstanceID()) != this)
            ErrorString("dynamic_instanceID_cast<MonoBehaviour*> (GetInstanceID()) != this");
        ErrorString(FormatString("GUI ID List is invalid. Recreating GUI ID List: %s class: %s", GetName(),
                                 GetScriptClassName().c_str())
                        .c_str());
    }
    m_GUIIDListHandle = CreatePinnedManagedObject(this, Classes().idList);
    return m_GUIIDListHandle != 0 ? gMono.mono_gchandle_get_target(m_GUIIDListHandle) : nullptr;
}

// Runs OnGUI for one event between the managed begin and end calls. The result is true only if the
// event's type equals kUsedEventType afterwards; a missing method, a failed start or an exception
// not handled by the managed side gives false.
bool MonoBehaviour::DoGUI(MonoObject* event, int layoutArgument, int endArgument1, int endArgument2, int beginArgument)
{
    MonoMethod* onGUI = GetMethod(kOnGUISlot);
    if (m_Instance == nullptr || onGUI == nullptr)
        return false;
    // The instance is tested again after the start call, since the check above says nothing about
    // the state it leaves behind.
    if (!RunStartCall() || !IsInstanceBound())
        return false;

    const CommonScriptingClasses& classes = Classes();
    MonoObject* idList = GetGUIIDList();
    SInt32 instanceID = GetInstanceID();
    if (classes.setBeginGUIArguments != nullptr)
    {
        // Value parameters go in as addresses of locals, object references as they are.
        void* arguments[] = {event, &beginArgument, &instanceID, &layoutArgument, idList};
        CallStaticManagedMethod(classes.setBeginGUIArguments, arguments);
    }
    if (classes.beginGUI != nullptr)
        CallStaticManagedMethod(classes.beginGUI, nullptr);

    MonoObject* exception = nullptr;
    InvokeManagedMethod(onGUI, m_Instance, nullptr, &exception);
    if (exception != nullptr)
    {
        MonoMethod* fromException = MonoManager::Instance().FindEngineMethodQuiet("GUIUtility", "EndGUIFromException");
        MonoObject* handled = nullptr;
        if (fromException != nullptr)
        {
            void* arguments[] = {exception};
            handled = CallStaticManagedMethod(fromException, arguments);
        }
        // A boxed true means the managed side dealt with the exception: nothing is reported and
        // endGUI is skipped.
        if (IsBoxedTrue(handled))
            return ManagedEventType(event) == kUsedEventType;
        // OnGUI may have destroyed this behaviour: only the ID read before the call is used.
        ReportManagedException(exception, instanceID);
        return false;
    }
    if (classes.endGUI != nullptr)
    {
        // Uses the list fetched before OnGUI, so no member of this behaviour is read here.
        void* arguments[] = {&endArgument1, &endArgument2, idList};
        CallStaticManagedMethod(classes.endGUI, arguments);
    }
    return ManagedEventType(event) == kUsedEventType;
}

void RenderImageFilter(MonoBehaviour& behaviour, Object* source, Object* destination)
{
    if (behaviour.GetInstance() == nullptr)
        return;
    if (!behaviour.RunStartCall())
        return;
    MonoMethod* method = behaviour.GetMethod(kOnRenderImageSlot);
    // Checked after the start call, for the same reason as in DoGUI.
    if (method == nullptr || !behaviour.IsInstanceBound())
        return;
    void* arguments[] = {GetScriptWrapper(source), GetScriptWrapper(destination)};
    CallManagedMethodFor(behaviour.GetInstanceID(), method, behaviour.GetInstance(), arguments);
}
