#pragma once
// A named system thread with an engine-scale priority, a quit request its function polls, and a temporary stack
// allocator of its own while it runs. Owns its system thread from Start until Join; a Thread is destroyed only
// after Join.

#include <atomic>
#include <cstddef>
#include <cstdint>

struct PlatformThread;

using ThreadId = std::uint32_t;

class Thread
{
public:
    // Takes the user data; its result becomes the thread's exit code.
    using ThreadFunction = void* (*)(void* userData);

    // Engine priorities; other values go to the system unchanged.
    enum
    {
        kLowestPriority = 0,
        kBelowNormalPriority = 1,
        kNormalPriority = 2,
        kHighestPriority = 4,
    };

    // Size of the temporary stack allocator every engine thread gets.
    static constexpr int kThreadTempAllocatorSize = 131072;

    Thread() = default;
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Runs function(userData) on a new system thread (stack size 0: the system default). False, with an error in the
    // log, when the system cannot create the thread; the Thread is then idle again.
    bool Start(ThreadFunction function, void* userData, std::size_t stackSize = 0);
    // Optionally asks the thread to quit, waits for it to end and returns the Thread to idle.
    void Join(bool requestQuit);
    // Stores the priority and, on a running thread whose priority changes, hands it to the system (which may refuse
    // a raise; the stored value stands either way).
    void ApplyPriority(int priority);
    int GetPriority() const { return m_Priority.load(); }
    bool IsQuitRequested() const { return m_QuitRequested.load(); }
    bool IsRunning() const { return m_Running.load(); }
    // The name shown to debuggers; set before Start, and the string must outlive the thread.
    void SetName(const char* name) { m_Name = name; }
    const char* GetName() const { return m_Name; }
    // The system identifier of the started thread (0 when none was started).
    ThreadId GetId() const { return m_Id; }

    // Sleeps the calling thread for the time given, sub-millisecond parts included; nothing for 0 or less.
    static void SleepSeconds(double seconds);
    static ThreadId CurrentThreadId();
    static bool IsCurrentThreadId(ThreadId id) { return CurrentThreadId() == id; }
    // The main thread: recorded during static initialization and again at engine initialization.
    static ThreadId GetMainThreadId();
    static void RecordCurrentThreadAsMainThread();
    static bool IsMainThread() { return IsCurrentThreadId(GetMainThreadId()); }

private:
    static void* RunThread(void* thread);

    PlatformThread* m_Handle = nullptr;
    ThreadId m_Id = 0;
    void* m_UserData = nullptr;
    ThreadFunction m_Function = nullptr;
    std::atomic<bool> m_Running{false};
    std::atomic<bool> m_QuitRequested{false};
    std::atomic<int> m_Priority{kNormalPriority};
    const char* m_Name = nullptr;
};
