#pragma once
// What every generated internal call (Runtime/Export/*.bindings, Tools/BindingGenerator) is compiled against: the
// runtime's types and conversions, the value records, self and argument resolution, and the failure helpers.
//
// Failures: a managed raise skips every C++ destructor between it and the managed caller, so a body never raises
// itself. It throws one of the Throw* failures below instead; the generated entry function catches it once all of its
// scopes have ended (strings and buffers freed) and raises the managed exception as its last statement. Nothing
// else in the engine throws: ScriptingFailure lives only inside entry functions.
//
//     extern Transform GetChild(int index)
//         if (index < 0 || index >= self.GetChildrenCount())
//             ThrowTavixException("Transform child out of bounds");
//         return &self.GetChild(index);

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Geometry/Ray.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Mono/ManagedConversions.h"
#include "Runtime/Mono/ManagedExceptions.h"
#include "Runtime/Mono/MonoFunctionTable.h"
#include "Runtime/Mono/MonoTypes.h"
#include "Runtime/Mono/ScriptWrapper.h"
#include "Runtime/Utilities/EngineString.h"

// What an entry function raises once its scopes have ended. It carries the exception's class and message, not the
// exception: while a C++ exception is in flight nothing the collector scans would keep a managed object alive.
struct ScriptingFailure
{
    const char* nameSpace;
    const char* className;
    ManagedExceptionMessage message;

    // The managed exception, made after the catch.
    MonoException* MakeException() const;
};

// --- Failures (inside entry functions only; messages cut at 5119 bytes) ---
// System.NullReferenceException with an empty message: a null or destroyed engine object.
[[noreturn]] void ThrowScriptNullReference();
// System.NullReferenceException with a message ("(null)" for a missing required argument).
[[noreturn]] void ThrowScriptNullReferenceMsg(const char* format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void ThrowScriptIndexOutOfRange(const char* format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void ThrowScriptArgumentException(const char* format, ...) __attribute__((format(printf, 1, 2)));
// System.Security.SecurityException.
[[noreturn]] void ThrowScriptSecurityException(const char* format, ...) __attribute__((format(printf, 1, 2)));
// TavixEngine.TavixException: misuse the engine refuses.
[[noreturn]] void ThrowTavixException(const char* format, ...) __attribute__((format(printf, 1, 2)));

// --- Engine objects behind wrappers ---
// The instance ID field of a wrapper, read directly (no lookup); 0 for null.
SInt32 ScriptWrapperInstanceID(MonoObject* wrapper);
// The object of the ID when it is of the class or derives from it: live, else loaded on demand; null for 0, for an
// ID that names nothing and for an object of another class.
Object* FindObjectOfClassForBinding(SInt32 classID, SInt32 instanceID);
// The engine object behind a wrapper: null for null; the cached pointer when set (no class test: the runtime's type
// check put the right wrapper here); else FindObjectOfClassForBinding. Nothing is written back into the wrapper.
Object* ScriptWrapperToObject(SInt32 classID, MonoObject* wrapper);

template <class T> T* ScriptWrapperToObject(MonoObject* wrapper)
{
    return static_cast<T*>(ScriptWrapperToObject(T::kClassID, wrapper));
}

// A required engine object: throws the empty NullReferenceException for a null, destroyed or mismatched one.
template <class T> T& ScriptingObjectRequired(MonoObject* wrapper)
{
    T* object = ScriptWrapperToObject<T>(wrapper);
    if (object == nullptr)
        ThrowScriptNullReference();
    return *object;
}

// Self of an instance call: required.
template <class T> T& ScriptingSelf(MonoObject* wrapper)
{
    return ScriptingObjectRequired<T>(wrapper);
}

// The native object's address a managed object holds first (m_Ptr); null for a null object or an empty handle.
template <class T> T* ScriptingPointer(MonoObject* self)
{
    if (self == nullptr)
        return nullptr;
    return *reinterpret_cast<T**>(reinterpret_cast<unsigned char*>(self) + MonoObjectLayout::kNativeRecordOffset);
}

// Stores the address in the managed object's handle (null empties it).
inline void SetScriptingPointer(MonoObject* self, void* native)
{
    *reinterpret_cast<void**>(reinterpret_cast<unsigned char*>(self) + MonoObjectLayout::kNativeRecordOffset) = native;
}

// Self of an instance call of a class whose managed object holds a native object's address first (m_Ptr): the
// empty NullReferenceException when it holds none (a script made it with "new", or disposed of it).
template <class T> T& ScriptingPointerSelf(MonoObject* self)
{
    T* native = ScriptingPointer<T>(self);
    if (native == nullptr)
        ThrowScriptNullReference();
    return *native;
}

// A required reference argument that is no engine object (a type, an array, an enumerator): "(null)" for null.
template <class T> T* ScriptingArgumentRequired(T* argument)
{
    if (argument == nullptr)
        ThrowScriptNullReferenceMsg("(null)");
    return argument;
}

// --- String results ---
// What a body that returns a string gives: text, or None for a null string.
struct ScriptStringResult
{
    ScriptStringResult(const EngineString& value) : text(value) {}
    ScriptStringResult(const char* value) : text(value) {}
    static ScriptStringResult None()
    {
        ScriptStringResult result("");
        result.isNull = true;
        return result;
    }
    EngineString text;
    bool isNull = false;
};
MonoString* ScriptStringResultToManaged(const ScriptStringResult& result);

// --- Arrays of value records ---
// The elements of a managed array of value records as native records; null for a null or empty array.
template <class T> const T* ManagedRecords(MonoArray* array, int& count)
{
    count = ManagedArrayLengthOrZero(array);
    return count > 0 ? static_cast<const T*>(ManagedArrayData(array)) : nullptr;
}

// A new managed array of count records of the class, filled by fill(destination).
template <class T, class Fill> MonoArray* NewManagedRecords(MonoClass* klass, int count, Fill fill)
{
    MonoArray* array = gMono.mono_array_new(gMono.mono_domain_get(), klass, uintptr_t(count));
    if (array != nullptr && count > 0)
        fill(static_cast<T*>(ManagedArrayData(array)));
    return array;
}

// --- Game objects and tags ---
class Component;
class GameObject;
// The game object of a component that must be attached: TavixException "The component is not attached to any game
// object!" otherwise.
GameObject& ScriptingAttachedGameObject(const Component& component);
// The tag number of a name: TavixException "Tag: <name> is not defined!" for an unknown name.
int ScriptingTagIndex(const EngineString& name);
// The name of the game object's tag: TavixException "GameObject has undefined tag!" for a number without a name.
const EngineString& ScriptingTagName(const GameObject& gameObject);

// --- Results ---
inline MonoString* StdStringToManaged(const char* text)
{
    return CreateManagedString(text);
}
