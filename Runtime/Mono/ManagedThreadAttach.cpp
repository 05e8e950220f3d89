/*
 * Keeps a small table of the threads attached to the managed runtime, with a nesting count for
 * each. Attaching finds or claims the caller's entry, and detaching counts it down and frees it at
 * 0. One mutex guards the table, and FindEntryLocked relies on its caller holding it.
 */
#include "Runtime/Mono/ManagedThreadAttach.h"

#include "Runtime/Mono/ManagedThreadState.h"
#include "Runtime/Mono/MonoFunctionTable.h"
#include "Runtime/Threads/Mutex.h"

namespace
{
struct AttachEntry
{
    // 0 marks a free entry, so looking up ID 0 finds a free slot.
    ThreadId threadID = 0;
    MonoThread* thread = nullptr;
    int count = 0;
};

Mutex s_AttachLock;
AttachEntry s_Entries[kManagedThreadAttachSlots];

int FindEntryLocked(ThreadId id)
{
    for (int i = 0; i < kManagedThreadAttachSlots; ++i)
    {
        if (s_Entries[i].threadID == id)
            return i;
    }
    return -1;
}
} // namespace

ThreadId AttachThreadToManagedRuntime(MonoDomain* domain)
{
    const ThreadId self = Thread::CurrentThreadId();
    Mutex::AutoLock lock(s_AttachLock);
    int index = FindEntryLocked(self);
    if (index >= 0)
    {
        ++s_Entries[index].count;
        return self;
    }
    index = FindEntryLocked(0);
    if (index < 0)
        return 0;
    s_Entries[index].threadID = self;
    s_Entries[index].thread = gMono.mono_thread_attach(domain);
    // Comes after the attach, because the runtime must know the thread before its state can be
    // switched; detaching undoes the two in reverse.
    EnterEngineCodeOnThread();
    s_Entries[index].count = 1;
    return self;
}

bool DetachThreadFromManagedRuntime()
{
    Mutex::AutoLock lock(s_AttachLock);
    const int index = FindEntryLocked(Thread::CurrentThreadId());
    if (index < 0)
        return false;
    AttachEntry& entry = s_Entries[index];
    // After two attaches the first detach only lowers the count to 1.
    if (--entry.count == 0)
    {
        LeaveEngineCodeOnThread();
        gMono.mono_thread_detach(entry.thread);
        entry = AttachEntry();
    }
    return true;
}

int ManagedThreadAttachSlotOfCurrentThread(int* count)
{
    Mutex::AutoLock lock(s_AttachLock);
    const int index = FindEntryLocked(Thread::CurrentThreadId());
    if (count != nullptr)
        *count = index >= 0 ? s_Entries[index].count : 0;
    return index;
}
