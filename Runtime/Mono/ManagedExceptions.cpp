#include "Runtime/Mono/ManagedExceptions.h"

#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/Mono/MonoFunctionTable.h"
#include "Runtime/Mono/MonoManager.h"

#include <cstdio>
#include <cstdlib>

namespace
{
// The message buffer lives on the raising thread's stack; nothing here owns memory that a raise would leak.
struct ExceptionMessage
{
    char text[kManagedExceptionMessageMax + 1];
    void Format(const char* format, va_list arguments) { std::vsnprintf(text, sizeof(text), format, arguments); }
};

MonoImage* EngineImage()
{
    if (GetManagerSlot(kMonoManagerSlot) == nullptr)
        return nullptr;
    const EngineVector<MonoImage*>& images = MonoManager::Instance().GetAssemblyImages();
    return images.empty() ? nullptr : images[0];
}
} // namespace

MonoException* MakeManagedExceptionV(const char* nameSpace, const char* className, const char* format,
                                     va_list arguments)
{
    ExceptionMessage message;
    message.Format(format, arguments);
    return gMono.mono_exception_from_name_msg(gMono.mono_get_corlib(), nameSpace, className, message.text);
}

MonoException* MakeManagedException(const char* nameSpace, const char* className, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    MonoException* exception = MakeManagedExceptionV(nameSpace, className, format, arguments);
    va_end(arguments);
    return exception;
}

MonoException* MakeTavixException(const char* format, ...)
{
    ExceptionMessage message;
    va_list arguments;
    va_start(arguments, format);
    message.Format(format, arguments);
    va_end(arguments);
    MonoImage* image = EngineImage();
    if (image == nullptr)
        return gMono.mono_exception_from_name_msg(gMono.mono_get_corlib(), "System", "Exception", message.text);
    return gMono.mono_exception_from_name_msg(image, "TavixEngine", "TavixException", message.text);
}

void RaiseManagedExceptionObject(MonoException* exception)
{
    gMono.mono_raise_exception(exception);
    // The runtime never comes back from a raise.
    std::abort();
}

#define TAVIX_RAISE_FORMATTED(nameSpace, className)                                                                    \
    va_list arguments;                                                                                                 \
    va_start(arguments, format);                                                                                       \
    MonoException* exception = MakeManagedExceptionV(nameSpace, className, format, arguments);                         \
    va_end(arguments);                                                                                                 \
    RaiseManagedExceptionObject(exception)

void RaiseManagedException(const char* nameSpace, const char* className, const char* format, ...)
{
    TAVIX_RAISE_FORMATTED(nameSpace, className);
}

void RaiseScriptIndexOutOfRange(const char* format, ...)
{
    TAVIX_RAISE_FORMATTED("System", "IndexOutOfRangeException");
}

void RaiseScriptNullReferenceMsg(const char* format, ...)
{
    TAVIX_RAISE_FORMATTED("System", "NullReferenceException");
}

void RaiseScriptArgumentException(const char* format, ...)
{
    TAVIX_RAISE_FORMATTED("System", "ArgumentException");
}

void RaiseScriptSecurityException(const char* format, ...)
{
    TAVIX_RAISE_FORMATTED("System.Security", "SecurityException");
}

#undef TAVIX_RAISE_FORMATTED

void RaiseScriptNullReference()
{
    RaiseManagedExceptionObject(
        gMono.mono_exception_from_name_msg(gMono.mono_get_corlib(), "System", "NullReferenceException", ""));
}

void RaiseTavixException(const char* format, ...)
{
    ExceptionMessage message;
    va_list arguments;
    va_start(arguments, format);
    message.Format(format, arguments);
    va_end(arguments);
    RaiseManagedExceptionObject(MakeTavixException("%s", message.text));
}
