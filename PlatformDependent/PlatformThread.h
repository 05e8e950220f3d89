#pragma once
// The operating system's threads as the engine's Thread needs them. Priorities use the relative scale the engine
// maps to (-2 lowest, -1 below normal, 0 normal, 1 above normal, 2 highest, -15 idle, 15 time critical); on Linux
// they become per-thread nice values, and a raise that an unprivileged process may not make is refused, not fatal.

#include <cstddef>
#include <cstdint>

// A started system thread; owned by its creator until PlatformJoinThread.
struct PlatformThread;

using PlatformThreadRoutine = void* (*)(void* argument);

// Runs routine(argument) on a new thread with the given stack size (0: the system default); null when the system
// refuses, with its error number in *errorNumber.
PlatformThread* PlatformCreateThread(PlatformThreadRoutine routine, void* argument, std::size_t stackSize,
                                     int* errorNumber);
// Waits without time-out for the thread to end and frees the handle; returns the routine's result.
void* PlatformJoinThread(PlatformThread* thread);
// The system identifier of a thread made by PlatformCreateThread.
std::uint32_t PlatformGetThreadId(const PlatformThread* thread);
// The calling thread's system identifier.
std::uint32_t PlatformCurrentThreadId();
// Names the calling thread for debuggers and tools; names beyond 15 characters are cut to fit the system's limit.
void PlatformSetCurrentThreadName(const char* name);
// Sets a thread's relative priority; false when the value is not on the scale or the system refuses the change.
bool PlatformSetThreadPriority(const PlatformThread* thread, int relativePriority);
// Sets the calling thread's relative priority; false as above.
bool PlatformSetCurrentThreadPriority(int relativePriority);
// The calling thread's relative priority, read back from the system.
int PlatformGetCurrentThreadPriority();
// The number of logical processors this process may run on (1 when the system reports none).
int CountProcessors();
// Test support: the next `count` PlatformCreateThread calls fail as if the system had no resources left.
void PlatformFailNextThreadCreations(int count);
