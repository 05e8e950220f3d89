/*
 * Keeps a count under a mutex and lets waiters sleep on a condition variable until they can take
 * one.
 */
#include "Runtime/Threads/Semaphore.h"

#include <chrono>

bool Semaphore::Signal()
{
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        // With a maximum of 1, two signals before a wait leave one.
        if (m_Count >= m_MaximumCount)
            return false;
        ++m_Count;
    }
    // Notifying after the lock is dropped spares the woken thread from blocking on it.
    m_Signalled.notify_one();
    return true;
}

void Semaphore::WaitForSignal()
{
    std::unique_lock<std::mutex> lock(m_Lock);
    // The predicate absorbs spurious wake-ups: they re-check the count and sleep again.
    m_Signalled.wait(lock, [this] { return m_Count > 0; });
    --m_Count;
}

bool Semaphore::WaitForSignal(double timeoutSeconds)
{
    std::unique_lock<std::mutex> lock(m_Lock);
    const auto timeout = std::chrono::duration<double>(timeoutSeconds);
    if (!m_Signalled.wait_for(lock, timeout, [this] { return m_Count > 0; }))
        return false;
    --m_Count;
    return true;
}
