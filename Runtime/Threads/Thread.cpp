/*
 * Runs a function on a platform thread and tracks its life through a handle and two atomic flags.
 * Start fills in the object and creates the thread, RunThread prepares that thread and calls the
 * function, and Join waits for the end and drops the handle. Quitting is cooperative: a request
 * only sets a flag that the function has to poll.
 */
#include "Runtime/Threads/Thread.h"

#include "PlatformDependent/PlatformThread.h"
#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Utilities/LogAssert.h"

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

namespace
{
// Constant-initialized, so it is ready before the dynamic initializer below stores into it.
std::atomic<ThreadId> s_MainThreadId{0};

// Records the thread that runs static initialization; engine initialization records it again.
const bool s_MainThreadRecorded = (Thread::RecordCurrentThreadAsMainThread(), true);

// Values without a name pass through unchanged: kHighestPriority gives 2, while 3 stays 3 and is
// left for the system to judge.
int SystemPriority(int enginePriority)
{
    switch (enginePriority)
    {
    case Thread::kLowestPriority:
        return -2;
    case Thread::kBelowNormalPriority:
        return -1;
    case Thread::kNormalPriority:
        return 0;
    case Thread::kHighestPriority:
        return 2;
    default:
        return enginePriority;
    }
}
} // namespace

// A function that has already returned is reported too if nobody joined it, because the handle
// stays set until Join.
Thread::~Thread()
{
    if (m_Running.load() || m_Handle != nullptr)
    {
        ErrorString("Thread was not cleaned up!");
        // A thread still running would write into this object after it is gone.
        Join(true);
    }
}

bool Thread::Start(ThreadFunction function, void* userData, std::size_t stackSize)
{
    m_UserData = userData;
    m_Function = function;
    // Clears a request left by an earlier run, which would otherwise end the new one at once.
    m_QuitRequested.store(false);
    // Set before creation, because a short function may finish and clear the flag before
    // PlatformCreateThread returns; setting it later would mark an ended thread as running.
    m_Running.store(true);
    int errorNumber = 0;
    m_Handle = PlatformCreateThread(&Thread::RunThread, this, stackSize, &errorNumber);
    if (m_Handle == nullptr)
    {
        m_Running.store(false);
        std::string message = "Failed to create thread";
        if (m_Name != nullptr)
            message += std::string(" ") + m_Name;
        message += std::string(": ") + std::strerror(errorNumber);
        ErrorString(message.c_str());
        return false;
    }
    m_Id = PlatformGetThreadId(m_Handle);
    return true;
}

void* Thread::RunThread(void* argument)
{
    Thread* thread = static_cast<Thread*>(argument);
    MemoryManager::CreateThreadTempAllocator(kThreadTempAllocatorSize);
    if (thread->m_Name != nullptr)
        PlatformSetCurrentThreadName(thread->m_Name);
    const int priority = thread->m_Priority.load();
    if (priority != kNormalPriority)
        PlatformSetCurrentThreadPriority(SystemPriority(priority));
    void* result = thread->m_Function(thread->m_UserData);
    // The owner may destroy the Thread as soon as it sees the flag clear: touch nothing of it afterwards.
    thread->m_Running.store(false, std::memory_order_seq_cst);
    MemoryManager::DestroyThreadTempAllocator();
    return result;
}

// Without requestQuit this waits for as long as the function takes. With no handle there is
// nothing to wait for, so a second call is harmless.
void Thread::Join(bool requestQuit)
{
    if (m_Handle != nullptr)
    {
        if (requestQuit && m_Running.load())
            m_QuitRequested.store(true);
        PlatformJoinThread(m_Handle);
        m_Handle = nullptr;
    }
    if (m_Running.load())
        ErrorString("Thread shouldn't be running anymore");
    m_Running.store(false);
}

// Before Start the value is only stored for RunThread to apply. The system's answer is not
// checked, so the stored value is the one asked for, not necessarily the one in force.
void Thread::ApplyPriority(int priority)
{
    if (m_Running.load() && m_Handle != nullptr && priority != m_Priority.load())
        PlatformSetThreadPriority(m_Handle, SystemPriority(priority));
    m_Priority.store(priority);
}

// The negated comparison also catches NaN, which returns at once like zero and negative times.
void Thread::SleepSeconds(double seconds)
{
    // Whole milliseconds would turn the frame limiter's sub-millisecond waits into none, and it would spin instead.
    if (!(seconds > 0.0))
        return;
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

ThreadId Thread::CurrentThreadId()
{
    return PlatformCurrentThreadId();
}

ThreadId Thread::GetMainThreadId()
{
    // Relaxed order is enough, as the id stands alone and publishes no other data.
    return s_MainThreadId.load(std::memory_order_relaxed);
}

void Thread::RecordCurrentThreadAsMainThread()
{
    s_MainThreadId.store(CurrentThreadId(), std::memory_order_relaxed);
}
