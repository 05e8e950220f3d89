#include "Runtime/Export/ScriptBindingSupport.h"

#include "Runtime/BaseClasses/ClassDerivation.h"
#include "Runtime/BaseClasses/Component.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/Tags.h"

#include <cstdarg>
#include <cstdio>

namespace
{
// Formats a failure message into the 5120-byte buffer every exception message passes through.
struct FailureMessage
{
    char text[kManagedExceptionMessageMax + 1];

    void Format(const char* format, va_list arguments) { std::vsnprintf(text, sizeof(text), format, arguments); }
};

} // namespace

#define TAVIX_THROW_FORMATTED(nameSpace, className)                                                                    \
    FailureMessage message;                                                                                            \
    va_list arguments;                                                                                                 \
    va_start(arguments, format);                                                                                       \
    message.Format(format, arguments);                                                                                 \
    va_end(arguments);                                                                                                 \
    throw ScriptingFailure                                                                                             \
    {                                                                                                                  \
        MakeManagedException(nameSpace, className, "%s", message.text)                                                 \
    }

void ThrowScriptNullReference()
{
    throw ScriptingFailure{MakeManagedException("System", "NullReferenceException", "%s", "")};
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
    FailureMessage message;
    va_list arguments;
    va_start(arguments, format);
    message.Format(format, arguments);
    va_end(arguments);
    throw ScriptingFailure{MakeTavixException("%s", message.text)};
}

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
    if (object == nullptr)
        object = LoadObjectByInstanceID(instanceID);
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
    if (gameObject == nullptr)
        ThrowTavixException("The component is not attached to any game object!");
    return *gameObject;
}

int ScriptingTagIndex(const EngineString& name)
{
    const int tag = FindTagByName(name);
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
