/*
 * Backs the generated entry functions with two kinds of helper: those that throw a
 * ScriptingFailure and those that turn wrappers, tags and strings into native or managed values. A
 * throwing helper formats its text into the failure record itself, and MakeException builds the
 * managed exception from that record after the catch. Wrapper resolution tries the cached pointer,
 * then the live objects, then a load by instance ID.
 */
#include "Runtime/Export/ScriptBindingSupport.h"

#include "Runtime/BaseClasses/ClassDerivation.h"
#include "Runtime/GameCode/Component.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Tags.h"

#include <cstdarg>
#include <cstdio>

// Expands inside a variadic function whose last named parameter is called format. The text is
// written into the failure before va_end, so the thrown copy needs nothing from the argument list.
#define TAVIX_THROW_FORMATTED(nameSpace, className)                                                                    \
    ScriptingFailure failure{nameSpace, className, {}};                                                                \
    va_list arguments;                                                                                                 \
    va_start(arguments, format);                                                                                       \
    failure.message.Format(format, arguments);                                                                         \
    va_end(arguments);                                                                                                 \
    throw failure

MonoException* ScriptingFailure::MakeException() const
{
    return MakeManagedExceptionWithMessage(nameSpace, className, message.text);
}

void ThrowScriptNullReference()
{
    throw ScriptingFailure{"System", "NullReferenceException", {}};
}

void ThrowScriptNullReferenceMsg(const char* format, ...)
{
    TAVIX_THROW_FORMATTED("System", "NullReferenceException");
}

void ThrowScriptIndexOutOfRange(const char* format, ...)
{
    TAVIX_THROW_FORMATTED("System", "IndexOutOfRangeException");
}

void ThrowScriptArgumentException(const char* format, ...)
{
    TAVIX_THROW_FORMATTED("System", "ArgumentException");
}

void ThrowScriptSecurityException(const char* format, ...)
{
    TAVIX_THROW_FORMATTED("System.Security", "SecurityException");
}

void ThrowTavixException(const char* format, ...)
{
    TAVIX_THROW_FORMATTED("TavixEngine", "TavixException");
}

#undef TAVIX_THROW_FORMATTED

SInt32 ScriptWrapperInstanceID(MonoObject* wrapper)
{
    if (wrapper == nullptr)
        return 0;
    return *reinterpret_cast<const SInt32*>(reinterpret_cast<const char*>(wrapper) +
                                            MonoObjectLayout::kWrapperInstanceIDOffset);
}

Object* FindObjectOfClassForBinding(SInt32 classID, SInt32 instanceID)
{
    if (instanceID == 0)
        return nullptr;
    Object* object = Object::FindByInstanceID(instanceID);
    // Loading is tried only after the live lookup fails, so an object already in memory is
    // returned as it is.
    if (object == nullptr)
        object = LoadObjectByInstanceID(instanceID);
    // Covers a failed load as well as a wrong class. The template overload casts the result to T
    // unchecked, so a mismatched object must become null here.
    if (object == nullptr || !ClassDerivesFromClassID(object->GetClassID(), classID))
        return nullptr;
    return object;
}

Object* ScriptWrapperToObject(SInt32 classID, MonoObject* wrapper)
{
    if (wrapper == nullptr)
        return nullptr;
    if (void* cached = ManagedWrapperCachedPtr(wrapper))
        return static_cast<Object*>(cached);
    return FindObjectOfClassForBinding(classID, ScriptWrapperInstanceID(wrapper));
}

GameObject& ScriptingAttachedGameObject(const Component& component)
{
    GameObject* gameObject = component.ResolveGameObject();
    // The throw does not return, so the dereference below sees only a non-null pointer.
    if (gameObject == nullptr)
        ThrowTavixException("The component is not attached to any game object!");
    return *gameObject;
}

int ScriptingTagIndex(const EngineString& name)
{
    const int tag = FindTagByName(name);
    // Only negative numbers mean an unknown name; tag 0 passes.
    if (tag < 0)
        ThrowTavixException("Tag: %s is not defined!", name.c_str());
    return tag;
}

const EngineString& ScriptingTagName(const GameObject& gameObject)
{
    const EngineString& name = GetTagName(int(gameObject.GetTag()));
    if (name.empty())
        ThrowTavixException("GameObject has undefined tag!");
    return name;
}

MonoString* ScriptStringResultToManaged(const ScriptStringResult& result)
{
    // The flag decides, not the text: None() also carries an empty text, and only the flag tells
    // it from an empty string result.
    return result.isNull ? nullptr : StdStringToManaged(result.text);
}
