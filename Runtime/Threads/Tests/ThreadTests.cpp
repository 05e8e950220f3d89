/*
 * Runs small thread functions through Thread and checks what they saw from inside against what the
 * owner sees from outside. The functions report through a struct passed as user data: its atomic
 * members carry signals while the thread runs, and its plain members are read only after a join,
 * which makes their values visible to the test. Tests that watch the log check either for an
 * expected message or for complete silence, so an unwanted error report also fails them.
 */
#include "PlatformDependent/PlatformThread.h"
#include "Runtime/Allocator/Allocator.h"
#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Threads/Thread.h"
#include "Testing/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace
{
// The start values differ from what the tests expect, so a function that never ran can't pass:
// -100 is no expected priority, an id of 0 belongs to a thread not started, and
// mainThreadSeenInside has to turn false.
struct Observed
{
    Thread* thread = nullptr;
    std::atomic<bool> started{false};
    std::atomic<bool> release{false};
    int priorityAtStart = -100;
    ThreadId idSeenInside = 0;
    bool mainThreadSeenInside = true;
};

// Ends only on a quit request, so it needs Join(true) or the destructor; Join(false) would wait
// forever. The thread member must be set before Start, because the loop dereferences it.
void* PollQuit(void* data)
{
    Observed* observed = static_cast<Observed*>(data);
    observed->started.store(true);
    while (!observed->thread->IsQuitRequested())
        Thread::SleepSeconds(0.001);
    return nullptr;
}

// Leaves the thread member alone, so tests using this function need not set it.
void* RecordAndReturn(void* data)
{
    Observed* observed = static_cast<Observed*>(data);
    observed->priorityAtStart = PlatformGetCurrentThreadPriority();
    observed->idSeenInside = Thread::CurrentThreadId();
    observed->mainThreadSeenInside = Thread::IsMainThread();
    return data;
}

struct TempAllocatorProbe
{
    std::string name;
    std::size_t reservedBytes = 0;
};

// Asks for the temporary label's allocator on whichever thread calls it, so the same code can
// probe an engine thread and a plain one.
void* ProbeTempAllocator(void* data)
{
    TempAllocatorProbe* probe = static_cast<TempAllocatorProbe*>(data);
    Allocator* allocator = MemoryManager::Instance().GetAllocator(kMemTempAlloc);
    probe->name = allocator->Name();
    probe->reservedBytes = allocator->ReservedBytes();
    return nullptr;
}

// Ignores quit requests: a test must set release before it joins, or the join never returns.
void* WaitForRelease(void* data)
{
    Observed* observed = static_cast<Observed*>(data);
    observed->started.store(true);
    while (!observed->release.load())
        Thread::SleepSeconds(0.001);
    return nullptr;
}
} // namespace

TEST(EngineThreadTest, JoinWithQuitRequestEndsAPollingThreadAndReportsNothing)
{
    Thread thread;
    Observed observed;
    observed.thread = &thread;
    LogCapture log;
    ASSERT_TRUE(thread.Start(PollQuit, &observed));
    // Not a race: PollQuit can't return before a quit is requested, so the thread is still running
    // here.
    EXPECT_TRUE(thread.IsRunning());
    EXPECT_FALSE(thread.IsQuitRequested());
    thread.Join(true);
    EXPECT_TRUE(observed.started.load());
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_EQ("", log.Text());
}

TEST(EngineThreadTest, JoinOnAThreadThatNeverStartedDoesNothing)
{
    LogCapture log;
    {
        // The inner scope runs the destructor before the log is checked, so its silence is tested
        // too.
        Thread thread;
        thread.Join(false);
        thread.Join(true);
        EXPECT_FALSE(thread.IsRunning());
        // Join raises the quit flag only when there is a handle and the thread runs, so even
        // Join(true) left it clear.
        EXPECT_FALSE(thread.IsQuitRequested());
    }
    EXPECT_EQ("", log.Text());
}

TEST(EngineThreadTest, FailedCreationIsReportedAndLeavesTheThreadIdle)
{
    Thread thread;
    thread.SetName("Refused");
    Observed observed;
    LogCapture log;
    // Just one creation fails, so the second Start below can show that the same object is still
    // usable.
    PlatformFailNextThreadCreations(1);
    EXPECT_FALSE(thread.Start(RecordAndReturn, &observed));
    EXPECT_FALSE(thread.IsRunning());
    thread.Join(true); // nothing to wait for, nothing "still running" to report
    const std::string text = log.Text();
    EXPECT_NE(std::string::npos, text.find("Failed to create thread Refused")) << text;
    EXPECT_EQ(std::string::npos, text.find("shouldn't be running")) << text;

    // The next creation is not affected.
    ASSERT_TRUE(thread.Start(RecordAndReturn, &observed));
    thread.Join(false);
    EXPECT_NE(0u, observed.idSeenInside);
}

TEST(EngineThreadTest, PriorityBelowNormalAppliesFromTheFirstInstructionOfTheFunction)
{
    struct Case
    {
        int enginePriority;
        int systemPriority;
    };
    // Lowering needs no privilege, so these hold for any user.
    for (Case testCase :
         {Case{Thread::kBelowNormalPriority, -1}, Case{Thread::kLowestPriority, -2}, Case{Thread::kNormalPriority, 0}})
    {
        Thread thread;
        Observed observed;
        // Set before Start, the priority is only stored; RunThread applies it on the new thread
        // before calling the function. For kNormalPriority it makes no system call, so the 0
        // expected there is what the thread began with.
        thread.ApplyPriority(testCase.enginePriority);
        ASSERT_TRUE(thread.Start(RecordAndReturn, &observed));
        thread.Join(false);
        EXPECT_EQ(testCase.systemPriority, observed.priorityAtStart) << testCase.enginePriority;
        EXPECT_EQ(testCase.enginePriority, thread.GetPriority());
    }
}

TEST(EngineThreadTest, ApplyPriorityStoresTheValueEvenWhenTheSystemRefusesIt)
{
    Thread thread;
    Observed observed;
    LogCapture log;
    // The function has to stay alive during the calls below, since ApplyPriority turns to the
    // system only for a running thread.
    ASSERT_TRUE(thread.Start(WaitForRelease, &observed));
    // 3 is not on the system's scale; raising to 4 needs privilege an ordinary user lacks. Both are kept quietly.
    thread.ApplyPriority(3);
    EXPECT_EQ(3, thread.GetPriority());
    thread.ApplyPriority(Thread::kHighestPriority);
    EXPECT_EQ(Thread::kHighestPriority, thread.GetPriority());
    observed.release.store(true);
    thread.Join(false);
    EXPECT_EQ("", log.Text());
}

TEST(EngineThreadTest, IdentifiersTellTheThreadsApart)
{
    EXPECT_TRUE(Thread::IsMainThread());
    EXPECT_TRUE(Thread::IsCurrentThreadId(Thread::GetMainThreadId()));
    Thread thread;
    Observed observed;
    EXPECT_EQ(0u, thread.GetId());
    ASSERT_TRUE(thread.Start(RecordAndReturn, &observed));
    const ThreadId id = thread.GetId();
    thread.Join(false);
    EXPECT_EQ(id, observed.idSeenInside);
    // The left side is the id of the test's own thread, as this runs outside the started one.
    EXPECT_NE(Thread::CurrentThreadId(), id);
    EXPECT_FALSE(observed.mainThreadSeenInside);
}

TEST(EngineThreadTest, DestroyingARunningThreadReportsItAndWaitsForIt)
{
    Observed observed;
    // Declared before the inner scope, the capture is still active when the destructor reports.
    // The same goes for observed, which PollQuit uses until the destructor has joined it.
    LogCapture log;
    {
        Thread thread;
        observed.thread = &thread;
        // No Join follows on purpose: the destructor has to request the quit itself, or leaving
        // this scope would hang.
        ASSERT_TRUE(thread.Start(PollQuit, &observed));
    }
    const std::string text = log.Text();
    EXPECT_TRUE(log.Holds("Thread was not cleaned up!", "Runtime/Threads/Thread")) << text;
}

TEST(EngineThreadTest, EngineThreadsServeTemporaryLabelsFromTheirOwnStackAllocator)
{
    TempAllocatorProbe onEngineThread;
    Thread thread;
    ASSERT_TRUE(thread.Start(ProbeTempAllocator, &onEngineThread));
    thread.Join(false);
    TempAllocatorProbe onPlainThread;
    // A std::thread doesn't pass through RunThread, so no thread temp allocator is created for it
    // and the label is served by an allocator of another name.
    std::thread([&] { ProbeTempAllocator(&onPlainThread); }).join();
    EXPECT_EQ("ALLOC_TEMP_THREAD", onEngineThread.name);
    EXPECT_EQ(std::size_t(Thread::kThreadTempAllocatorSize), onEngineThread.reservedBytes);
    EXPECT_NE(onEngineThread.name, onPlainThread.name);
}

TEST(EngineThreadTest, SleepSecondsWaitsAtLeastASubMillisecondTime)
{
    // Only the lower bound is certain: a loaded machine may wake the thread late.
    const auto start = std::chrono::steady_clock::now();
    // Half a millisecond would become 0 if cut to whole milliseconds, and the call would then
    // return without sleeping.
    Thread::SleepSeconds(0.0005);
    const double slept = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(slept, 0.0005);
}
