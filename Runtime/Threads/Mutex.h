#pragma once
// The engine's lock: re-entrant, so the owning thread may lock it again (a reallocation that frees and allocates
// under one allocator's lock relies on it).

#include <mutex>

class Mutex
{
public:
    // Holds the lock for its scope.
    class AutoLock
    {
    public:
        explicit AutoLock(Mutex& mutex) : m_Mutex(mutex) { m_Mutex.Lock(); }
        ~AutoLock() { m_Mutex.Unlock(); }
        AutoLock(const AutoLock&) = delete;
        AutoLock& operator=(const AutoLock&) = delete;

    private:
        Mutex& m_Mutex;
    };

    void Lock() { m_Lock.lock(); }
    void Unlock() { m_Lock.unlock(); }
    // True when the lock was taken.
    bool TryLock() { return m_Lock.try_lock(); }
    // True when another thread holds the lock right now (takes and drops it to find out; false for the owner).
    bool IsLockedByOtherThread();

private:
    std::recursive_mutex m_Lock;
};
