#pragma once
// Raising managed exceptions into the script that called an internal call. A raise does not return: the runtime
// unwinds straight to the managed caller, past every native frame in between, without running C++ destructors.
//
// The one rule for every internal call that may raise: build the exception while the call does its work, leave
// every scope that holds an RAII object or a lock, and raise as the very last statement of the internal call
// itself:
//
//     int Tag_Internal(MonoString* name)
//     {
//         MonoException* failure = nullptr;
//         int tag = 0;
//         {
//             EngineString text = ManagedStringToUtf8(name);   // destroyed before the raise
//             tag = FindTagByName(text);
//             if (tag < 0)
//                 failure = MakeTavixException("Tag: %s is not defined!", text.c_str());
//         }
//         if (failure != nullptr)
//             RaiseManagedExceptionObject(failure);
//         return tag;
//     }
//
// The Raise* forms below build and raise in one step; they hold nothing that needs destruction (the message is
// formatted on the stack) and may be called directly only where the internal call holds no RAII object either.
// Messages keep at most kManagedExceptionMessageMax bytes.

#include "Runtime/Mono/MonoTypes.h"

#include <cstdarg>

inline constexpr int kManagedExceptionMessageMax = 5119;

// A message formatted for a managed exception, on the stack: cut at kManagedExceptionMessageMax bytes, and a UTF-8
// character the cut splits is dropped whole (the runtime refuses a message that ends inside one).
struct ManagedExceptionMessage
{
    char text[kManagedExceptionMessageMax + 1] = {};

    void Format(const char* format, va_list arguments) __attribute__((format(printf, 2, 0)));
};

// --- Building (returns the exception; nothing is raised) ---
// The exception of the class with the message taken as it is: the engine assembly's class for the namespace
// "TavixEngine" (System.Exception before the engine assembly is loaded, or when it lacks the class), else the core
// library's. A message the runtime refuses gives the exception with an empty message.
MonoException* MakeManagedExceptionWithMessage(const char* nameSpace, const char* className, const char* message);
// The same, with the class chosen as above, for the printf-formatted message.
MonoException* MakeManagedException(const char* nameSpace, const char* className, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
MonoException* MakeManagedExceptionV(const char* nameSpace, const char* className, const char* format,
                                     va_list arguments) __attribute__((format(printf, 3, 0)));
// The engine's own TavixEngine.TavixException, from the engine assembly.
MonoException* MakeTavixException(const char* format, ...) __attribute__((format(printf, 1, 2)));

// --- Raising (never returns) ---
[[noreturn]] void RaiseManagedExceptionObject(MonoException* exception);
[[noreturn]] void RaiseManagedException(const char* nameSpace, const char* className, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
[[noreturn]] void RaiseScriptIndexOutOfRange(const char* format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void RaiseScriptNullReferenceMsg(const char* format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void RaiseScriptArgumentException(const char* format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void RaiseScriptSecurityException(const char* format, ...) __attribute__((format(printf, 1, 2)));
// NullReferenceException with an empty message: the answer to a null or destroyed engine object.
[[noreturn]] void RaiseScriptNullReference();
[[noreturn]] void RaiseTavixException(const char* format, ...) __attribute__((format(printf, 1, 2)));
