#pragma once
// Threads other than the main thread attach to the managed runtime before they call managed code. A table of
// kManagedThreadAttachSlots entries counts nested attaches per thread, so a worker may attach around each call;
// the runtime thread is detached when the count returns to 0. The loading thread attaches through the runtime
// directly and not through this table.

#include "Runtime/Mono/MonoTypes.h"
#include "Runtime/Threads/Thread.h"

inline constexpr int kManagedThreadAttachSlots = 4;

// Attaches the calling thread (or counts up its entry); returns its thread ID, or 0 when every entry is in use: the
// thread is then not attached and must not call managed code.
ThreadId AttachThreadToManagedRuntime(MonoDomain* domain);
// Counts down the calling thread's entry and detaches at 0; false when the thread has no entry.
bool DetachThreadFromManagedRuntime();
// The nesting count of the calling thread's entry and the index of that entry; -1 when it has none.
int ManagedThreadAttachSlotOfCurrentThread(int* count = nullptr);
