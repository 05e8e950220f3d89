/*
 * Starts no threads, so work handed over here does not run and the caller must do it itself or
 * give up.
 */
#include "PlatformDependent/PlatformThread.h"

// The error number becomes 0, so only the null result tells of the failure.
PlatformThread* PlatformCreateThread(PlatformThreadRoutine, void*, std::size_t, int* errorNumber)
{
    if (errorNumber != nullptr)
        *errorNumber = 0;
    return nullptr;
}

void* PlatformJoinThread(PlatformThread*)
{
    return nullptr;
}

std::uint32_t PlatformGetThreadId(const PlatformThread*)
{
    return 0;
}

// Each thread gets the same 0, so these identifiers cannot tell two threads apart.
std::uint32_t PlatformCurrentThreadId()
{
    return 0;
}

void PlatformSetCurrentThreadName(const char*) {}

bool PlatformSetThreadPriority(const PlatformThread*, int)
{
    return false;
}

bool PlatformSetCurrentThreadPriority(int)
{
    return false;
}

int PlatformGetCurrentThreadPriority()
{
    return 0;
}

// One rather than 0, so a caller may divide work by the count.
int CountProcessors()
{
    return 1;
}

void PlatformFailNextThreadCreations(int) {}
