#pragma once
// A counting semaphore: the count starts at 0 and stops at its maximum (255 unless given), where further signals
// are dropped. A wait blocks until the count is above 0 and takes one; it never spins, and it has no failure to
// retry. With a maximum of 1 it is an auto-reset event.

#include <condition_variable>
#include <mutex>

class Semaphore
{
public:
    static constexpr int kDefaultMaximumCount = 255;

    explicit Semaphore(int maximumCount = kDefaultMaximumCount) : m_MaximumCount(maximumCount) {}
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    // Raises the count by one; false when it already stands at the maximum.
    bool Signal();
    // Blocks until the count is above 0, then lowers it by one.
    void WaitForSignal();
    // The same, but gives up after the timeout; true when a signal was taken. Waiters that also poll state they
    // share with the signaller use it: a signal given between their look and their wait is kept in the count.
    bool WaitForSignal(double timeoutSeconds);

private:
    std::mutex m_Lock;
    std::condition_variable m_Signalled;
    int m_Count = 0;
    const int m_MaximumCount;
};
