/*
 * Builds managed exceptions from printf-style messages and raises them. The variadic forms pass
 * their arguments to MakeManagedExceptionV, which formats into a stack buffer and leaves the
 * choice of assembly image and class to MakeManagedExceptionWithMessage. The raising forms finish
 * building first and then hand the object to RaiseManagedExceptionObject, from which control does
 * not come back. Whatever a raising function must clean up, such as its argument list, is
 * therefore done before that call.
 */
#include "Runtime/Mono/ManagedExceptions.h"

#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/Mono/MonoFunctionTable.h"
#include "Runtime/Mono/MonoManager.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
bool IsContinuationByte(unsigned char byte)
{
    // UTF-8 bytes after a character's first carry the top bits 10, so 0x80 to 0xBF pass.
    return (byte & 0xC0) == 0x80;
}

// The length of the character a lead byte starts (1 for a byte that starts none).
std::size_t CharacterLength(unsigned char lead)
{
    // The high bits give the length: 0xC3 starts two bytes, 0xE2 three, 0xF0 four.
    if ((lead & 0xE0) == 0xC0)
        return 2;
    if ((lead & 0xF0) == 0xE0)
        return 3;
    if ((lead & 0xF8) == 0xF0)
        return 4;
    return 1;
}

MonoImage* EngineImage()
{
    // Null until the manager exists and has an image; the engine assembly is taken to be the first
    // in its list.
    if (GetManagerSlot(kMonoManagerSlot) == nullptr)
        return nullptr;
    const EngineVector<MonoImage*>& images = MonoManager::Instance().GetAssemblyImages();
    return images.empty() ? nullptr : images[0];
}
} // namespace

void ManagedExceptionMessage::Format(const char* format, va_list arguments)
{
    // vsnprintf returns the length the whole text would have, without the terminator: 5119 bytes
    // still fit, while 5120 mean that the last byte was cut.
    const int full = std::vsnprintf(text, sizeof(text), format, arguments);
    if (full < 0 || std::size_t(full) < sizeof(text))
        return;
    // Cut: the last character kept starts at most three bytes before the end; drop it when not all of it fits.
    const std::size_t end = sizeof(text) - 1;
    // Steps back over at most three continuation bytes, from index 5118 down to 5115 at the
    // lowest, to the byte that starts the last character.
    std::size_t lead = end - 1;
    while (lead > 0 && end - lead < 4 && IsContinuationByte(static_cast<unsigned char>(text[lead])))
        --lead;
    // If only two bytes of a three-byte character fitted, at 5117 and 5118, lead is 5117 and 3 > 2
    // ends the text there. With all three from 5116 on, 3 > 3 fails and the character stays.
    if (CharacterLength(static_cast<unsigned char>(text[lead])) > end - lead)
        text[lead] = '\0';
}

MonoException* MakeManagedExceptionWithMessage(const char* nameSpace, const char* className, const char* message)
{
    MonoImage* image = gMono.mono_get_corlib();
    // The match is exact; any other namespace is looked up in the core library without a check, so
    // the caller must name a class that exists there.
    if (std::strcmp(nameSpace, "TavixEngine") == 0)
    {
        // The runtime ends the process when asked for an exception class it cannot find, which a damaged engine
        // assembly makes possible: such an exception becomes a System.Exception with the same message.
        image = EngineImage();
        if (image == nullptr || gMono.mono_class_from_name(image, nameSpace, className) == nullptr)
        {
            image = gMono.mono_get_corlib();
            nameSpace = "System";
            className = "Exception";
        }
    }
    MonoException* exception = gMono.mono_exception_from_name_msg(image, nameSpace, className, message);
    // The second try keeps the image and class chosen above and gives up only the message.
    return exception != nullptr ? exception : gMono.mono_exception_from_name_msg(image, nameSpace, className, "");
}

MonoException* MakeManagedExceptionV(const char* nameSpace, const char* className, const char* format,
                                     va_list arguments)
{
    ManagedExceptionMessage message;
    message.Format(format, arguments);
    return MakeManagedExceptionWithMessage(nameSpace, className, message.text);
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
    va_list arguments;
    va_start(arguments, format);
    MonoException* exception = MakeManagedExceptionV("TavixEngine", "TavixException", format, arguments);
    va_end(arguments);
    return exception;
}

void RaiseManagedExceptionObject(MonoException* exception)
{
    gMono.mono_raise_exception(exception);
    // The runtime never comes back from a raise.
    std::abort();
}

// A variadic function cannot pass its "..." on, so each raising form expands this body. It needs a
// parameter named format and declares two locals, so it fits once per function.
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

void RaiseScriptNullReference()
{
    // An empty message needs neither the formatting buffer nor the second try.
    RaiseManagedExceptionObject(
        gMono.mono_exception_from_name_msg(gMono.mono_get_corlib(), "System", "NullReferenceException", ""));
}

void RaiseTavixException(const char* format, ...)
{
    TAVIX_RAISE_FORMATTED("TavixEngine", "TavixException");
}

#undef TAVIX_RAISE_FORMATTED
