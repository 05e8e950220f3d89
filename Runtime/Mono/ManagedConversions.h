#pragma once
// Conversions between engine values and managed values: strings (UTF-8 in the engine, UTF-16 in the runtime),
// arrays, class names and lookups, attributes and constructor calls. String conversions never give null: text the
// runtime refuses becomes an empty string. Main thread, or a thread attached to the runtime.

#include "Runtime/Mono/MonoTypes.h"
#include "Runtime/Utilities/EngineContainers.h"
#include "Runtime/Utilities/EngineString.h"

// --- Strings ---
// A managed string of the UTF-8 text; the empty string when the runtime refuses the text (invalid UTF-8) or for
// null text.
MonoString* CreateManagedString(const char* utf8);
inline MonoString* NewManagedString(const char* utf8)
{
    return CreateManagedString(utf8);
}
// The same for bytes that carry no terminating zero.
MonoString* CreateManagedStringFromBytes(const char* bytes, std::size_t length);
inline MonoString* NewManagedStringFromBytes(const char* bytes, std::size_t length)
{
    return CreateManagedStringFromBytes(bytes, length);
}
// The string's text up to its first zero byte.
MonoString* StdStringToManaged(const EngineString& text);
inline MonoString* StdStringToManagedDirect(const EngineString& text)
{
    return StdStringToManaged(text);
}
// A new managed byte array holding a copy of the bytes; null when the runtime cannot make it.
MonoArray* ManagedByteArrayFromBytes(const void* bytes, std::size_t size);
// An array of the core library's String class, one converted entry per string, in order.
MonoArray* ManagedStringArrayFromStrings(const EngineVector<EngineString>& strings);
// The UTF-8 text of a managed string; empty for null. Short plain-ASCII strings are copied without the runtime.
EngineString ManagedStringToUtf8(MonoString* string);
inline EngineString ManagedStringToString(MonoString* string)
{
    return ManagedStringToUtf8(string);
}
// Copies the low bytes of count UTF-16 units while every unit is below 128; false at the first that is not (the
// destination then holds a partial copy).
bool Utf16ToAsciiIfPlain(char* destination, const mono_unichar2* units, std::size_t count);
// Longest string ManagedStringToUtf8 copies directly.
inline constexpr std::size_t kPlainAsciiCopyLimit = 256;

// --- Arrays ---
// Stores a reference into element index of an array of a reference type. Every such store goes through here: the
// collector must learn of references written into arrays that may already live in its old generation.
void SetManagedArrayElement(MonoArray* array, std::size_t index, MonoObject* value);
// The element count as the array header stores it.
std::int32_t GetManagedArrayLength(MonoArray* array);
// The same, 0 for null.
std::int32_t ManagedArrayLengthOrZero(MonoArray* array);
// New arrays of rank 2 and 3 of the element class in the current domain, without lower bounds.
MonoArray* CreateManagedArray2D(MonoClass* elementClass, std::size_t length0, std::size_t length1);
MonoArray* CreateManagedArray3D(MonoClass* elementClass, std::size_t length0, std::size_t length1, std::size_t length2);

// --- Classes and methods ---
EngineString ManagedClassName(MonoClass* klass);
EngineString ManagedClassNamespace(MonoClass* klass);
MonoClass* ManagedClassParent(MonoClass* klass);
// The class of a System.Type object; null for null.
MonoClass* ManagedTypeToClass(MonoReflectionType* type);
// A class of the core library; null when it has none of that name.
MonoClass* CorlibClass(const char* nameSpace, const char* name);
// The class in every assembly the runtime has loaded; when several define it, the one visited last.
MonoClass* FindClassInLoadedAssemblies(const char* nameSpace, const char* name);
// Whether the class comes from the engine assembly and is not a script class (it does not derive from the engine's
// MonoBehaviour).
bool IsEngineAssemblyClass(MonoClass* klass);
// Whether the method carries the attribute.
bool MethodHasAttribute(MonoMethod* method, MonoClass* attributeClass);
// Whether the object is a boxed Boolean holding true.
bool IsBoxedTrue(MonoObject* object);
// The backing array field of the core library's List`1 when the type is an instance of it (type code 21); null
// otherwise.
MonoClassField* GenericListArrayField(int typeCode, MonoType* type);
// Runs the first parameterless ".ctor" of the object's own class (not its bases) on the object; *exception gets the
// managed exception or null. Without such a constructor nothing runs.
void CallParameterlessConstructor(MonoObject* object, MonoObject** exception);
