#pragma once
// Two kinds of check, kept apart on purpose.
//
// Bad outside input (files, streams, downloads, messages, scripts) is never fatal: the check logs an error through
// the engine's log call, stamped with the file and line of the check, and returns the caller's failure value, so
// the caller goes on with something it can process:
//
//     bool JobScheduler::AddJob(int group, ...)
//     {
//         TAVIX_CHECK_OR_RETURN(IsValidGroup(group), "Invalid job group ID", false);
//         ...
//
// TAVIX_ASSERT is for our own invariants only, never for input: in Debug and sanitizer builds a broken one prints
// the condition with its file and line and aborts, where a debugger or the sanitizer report shows the state; in
// Release it compiles to nothing and its condition is not evaluated, so it may not have side effects.

#include "Runtime/Utilities/LogAssert.h"

// Logs the message as an error and returns failure from the calling function when the condition does not hold.
#define TAVIX_CHECK_OR_RETURN(condition, message, failure)                                                             \
    do                                                                                                                 \
    {                                                                                                                  \
        if (!(condition))                                                                                              \
        {                                                                                                              \
            ErrorString(message);                                                                                      \
            return failure;                                                                                            \
        }                                                                                                              \
    } while (false)

// TAVIX_CHECK_OR_RETURN for functions that return nothing.
#define TAVIX_CHECK_OR_RETURN_VOID(condition, message)                                                                 \
    do                                                                                                                 \
    {                                                                                                                  \
        if (!(condition))                                                                                              \
        {                                                                                                              \
            ErrorString(message);                                                                                      \
            return;                                                                                                    \
        }                                                                                                              \
    } while (false)

// Prints "Assertion failed: <condition>" with the position to standard error and aborts the process.
[[noreturn]] void AssertionFailed(const char* condition, const char* file, int line);

#if !defined(NDEBUG) || defined(TAVIX_SANITIZER_BUILD)
#define TAVIX_ASSERTS_ENABLED 1
#define TAVIX_ASSERT(condition)                                                                                        \
    do                                                                                                                 \
    {                                                                                                                  \
        if (!(condition))                                                                                              \
            AssertionFailed(#condition, TAVIX_SOURCE_FILE, __LINE__);                                                  \
    } while (false)
#else
#define TAVIX_ASSERTS_ENABLED 0
// Still parsed, so the condition keeps compiling, but never evaluated.
#define TAVIX_ASSERT(condition)                                                                                        \
    do                                                                                                                 \
    {                                                                                                                  \
        (void)sizeof(!(condition));                                                                                    \
    } while (false)
#endif
