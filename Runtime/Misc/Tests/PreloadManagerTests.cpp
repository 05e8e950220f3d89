#include "Runtime/Misc/PreloadManager.h"

#include "PlatformDependent/PlatformThread.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/ObjectRegistry.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/Misc/AsyncOperation.h"
#include "Runtime/Threads/Thread.h"
#include "Testing/LogCapture.h"
#include "Testing/TestClassRegistry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
// What the fake operations did, in order, across threads.
std::mutex s_EventsLock;
std::vector<std::string> s_Events;
std::atomic<int> s_Deleted{0};

void Record(const std::string& event)
{
    std::lock_guard<std::mutex> lock(s_EventsLock);
    s_Events.push_back(event);
}

std::vector<std::string> Events()
{
    std::lock_guard<std::mutex> lock(s_EventsLock);
    return s_Events;
}

// A queued operation that records its steps; it may block the main thread, hand over to it, or take a while.
class RecordingOperation : public AsyncOperation
{
public:
    RecordingOperation(std::string name, SInt32 priority, bool mainThreadStep = false, bool mustBlock = false,
                       double performSeconds = 0.0)
        : m_Name(std::move(name)), m_Priority(priority), m_MainThreadStep(mainThreadStep), m_MustBlock(mustBlock),
          m_PerformSeconds(performSeconds)
    {
    }
    SInt32 GetPriority() const override { return m_Priority; }
    void Perform() override
    {
        Record("perform " + m_Name);
        Thread::SleepSeconds(m_PerformSeconds);
        m_Performed.store(true);
        if (!m_MainThreadStep)
            SetDone();
    }
    void IntegrateMainThread() override
    {
        Record("main " + m_Name + (Thread::IsMainThread() ? " on main" : " elsewhere"));
        SetDone();
    }
    bool HasIntegrateMainThread() const override { return m_MainThreadStep; }
    bool MustBlockMainThread() const override { return m_MustBlock; }
    bool Performed() const { return m_Performed.load(); }

protected:
    ~RecordingOperation() override { ++s_Deleted; }

private:
    std::string m_Name;
    SInt32 m_Priority;
    bool m_MainThreadStep;
    bool m_MustBlock;
    double m_PerformSeconds;
    std::atomic<bool> m_Performed{false};
};

void OnCompleted(Object*, void* name)
{
    Record(std::string("callback ") + static_cast<const char*>(name));
}
void OnCleanup(void* name)
{
    Record(std::string("cleanup ") + static_cast<const char*>(name));
}

// Callbacks need an object to be called with.
class PreloadManagerThreadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        StartTestClassRegistry({&RegisterClass_EditorExtension, &RegisterClass_GameObject, &RegisterClass_Component});
        {
            std::lock_guard<std::mutex> lock(s_EventsLock);
            s_Events.clear();
        }
        s_Deleted.store(0);
        m_Target = Object::CreateObjectOfClass(GameObject::kClassID, 0, kMemBaseObject, kCreateObjectDefault);
    }
    void TearDown() override
    {
        DestroyPreloadManager();
        DestroyObjectInstance(m_Target);
    }
    RecordingOperation* Queue(RecordingOperation* operation, const char* callbackName = nullptr)
    {
        if (callbackName != nullptr)
            operation->SetCompletionCallback(&OnCompleted, m_Target, const_cast<char*>(callbackName), &OnCleanup);
        PreloadManager::Instance().QueueOperation(operation);
        return operation;
    }
    // Queues an operation with a main-thread step and starts the thread; returns once the operation's work is
    // done, with a reference for the test, so the test can watch it whenever it finishes.
    RecordingOperation* StartOperationWithMainThreadStep()
    {
        // Its perform takes a while, so the update that starts the thread has returned before the step waits: the
        // step is then served only where the test serves it, and operations queued next find the thread busy.
        RecordingOperation* running = new RecordingOperation("running", 0, true, false, 0.2);
        running->AddReference();
        Queue(running, "running");
        PreloadManager::Instance().UpdatePreloading();
        while (!running->Performed())
            Thread::SleepSeconds(0.001);
        return running;
    }
    Object* m_Target = nullptr;
};

TEST_F(PreloadManagerThreadTest, HighestPriorityGoesFirstAndEqualPrioritiesKeepTheirOrder)
{
    // Queued before the first update, so the thread sees them all when it starts.
    Queue(new RecordingOperation("low", 0));
    Queue(new RecordingOperation("high", 5));
    Queue(new RecordingOperation("first of two", 2));
    Queue(new RecordingOperation("second of two", 2));
    PreloadManager::Instance().WaitUntilIdle();
    EXPECT_EQ(Events(), (std::vector<std::string>{"perform high", "perform first of two", "perform second of two",
                                                  "perform low"}));
    // The completions drop the queue's references.
    PreloadManager::Instance().UpdatePreloading();
    EXPECT_EQ(s_Deleted.load(), 4);
    EXPECT_FALSE(PreloadManager::Instance().IsBusy());
}

TEST_F(PreloadManagerThreadTest, AMainThreadStepRunsOnTheMainThreadBeforeTheCallback)
{
    RecordingOperation* operation = new RecordingOperation("load", 0, true);
    operation->AddReference();
    Queue(operation, "load");
    while (!operation->IsDone())
    {
        PreloadManager::Instance().UpdatePreloading();
        Thread::SleepSeconds(0.001);
    }
    // The step is done; the loading thread finishes the operation and the next update completes it.
    while (Events().size() < 3)
    {
        PreloadManager::Instance().UpdatePreloading();
        Thread::SleepSeconds(0.001);
    }
    EXPECT_EQ(Events(),
              (std::vector<std::string>{"perform load", "main load on main", "callback load", "cleanup load"}));
    EXPECT_EQ(operation->GetReferenceCount(), 1);
    operation->DropReference();
    EXPECT_EQ(s_Deleted.load(), 1);
}

TEST_F(PreloadManagerThreadTest, StoppingFinishesTheRunningOperationAndCancelsTheQueuedOnes)
{
    // The running operation waits for its main-thread step, which the stop serves.
    RecordingOperation* running = StartOperationWithMainThreadStep();
    Queue(new RecordingOperation("queued one", 0), "queued one");
    Queue(new RecordingOperation("queued two", 0), "queued two");
    EXPECT_TRUE(PreloadManager::Instance().IsBusy());

    PreloadManager::Instance().StopThread();
    EXPECT_EQ(Events(), (std::vector<std::string>{"perform running", "main running on main", "callback running",
                                                  "cleanup running", "cleanup queued one", "cleanup queued two"}));
    EXPECT_FALSE(PreloadManager::Instance().IsThreadRunning());
    EXPECT_FALSE(PreloadManager::Instance().IsBusy());
    EXPECT_EQ(s_Deleted.load(), 2);
    running->DropReference();
    EXPECT_EQ(s_Deleted.load(), 3);

    // A later operation starts the thread again.
    Queue(new RecordingOperation("later", 0));
    PreloadManager::Instance().WaitUntilIdle();
    EXPECT_EQ(Events().back(), "perform later");
}

TEST_F(PreloadManagerThreadTest, AMustBlockOperationMakesTheFrameWaitForTheWholeQueue)
{
    RecordingOperation* ordinary = Queue(new RecordingOperation("ordinary", 0, false, false, 0.02));
    RecordingOperation* blocking = Queue(new RecordingOperation("blocking", 0, true, true, 0.02));
    ordinary->AddReference();
    blocking->AddReference();
    PreloadManager::Instance().UpdateOrBlock();
    EXPECT_TRUE(ordinary->IsDone());
    EXPECT_TRUE(blocking->IsDone());
    EXPECT_FALSE(PreloadManager::Instance().IsBusy());
    ordinary->DropReference();
    blocking->DropReference();
}

// The main thread and the loading thread hand over to each other many times in a row (queue, perform, main-thread
// step, finish): each hand-over wakes the other side, and none is lost or served twice.
TEST_F(PreloadManagerThreadTest, BackToBackBlockingOperationsEachGetTheirMainThreadStepOnce)
{
    constexpr int kLoads = 25;
    std::vector<std::string> expected;
    for (int i = 0; i < kLoads; ++i)
    {
        const std::string name = "load " + std::to_string(i);
        RecordingOperation* operation = Queue(new RecordingOperation(name, 0, true, true));
        operation->AddReference();
        PreloadManager::Instance().UpdateOrBlock();
        EXPECT_TRUE(operation->IsDone());
        EXPECT_FALSE(PreloadManager::Instance().IsBusy());
        operation->DropReference();
        expected.push_back("perform " + name);
        expected.push_back("main " + name + " on main");
    }
    EXPECT_EQ(Events(), expected);
    PreloadManager::Instance().UpdatePreloading();
    EXPECT_EQ(s_Deleted.load(), kLoads);
}

TEST_F(PreloadManagerThreadTest, OnlyAScriptChosenPriorityOutlastsTheThreadStart)
{
    struct Case
    {
        int scriptPriority; // -1: none chosen
        int priorityAfterStart;
        float budget;
    };
    const Case cases[] = {{-1, 1, 0.004f}, {0, 0, 0.002f}, {2, 2, 0.010f}, {4, 4, 0.050f}, {3, 3, 0.004f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.scriptPriority);
        DestroyPreloadManager();
        PreloadManager& manager = PreloadManager::Instance();
        if (c.scriptPriority != -1)
            manager.SetThreadPriority(c.scriptPriority);
        Queue(new RecordingOperation("load", 0));
        manager.WaitUntilIdle();
        EXPECT_EQ(manager.GetThreadPriority(), c.priorityAfterStart);
        EXPECT_FLOAT_EQ(manager.GetIntegrationBudgetSeconds(), c.budget);
    }
}

// The system refuses the loading thread (address space or process limits): the queued operations are cancelled
// with a logged reason, so a frame that must wait for them ends instead of trying again forever; the next queued
// operation tries again.
TEST_F(PreloadManagerThreadTest, ALoadingThreadTheSystemRefusesCancelsTheQueueInsteadOfRetryingForever)
{
    RecordingOperation* blocking = Queue(new RecordingOperation("blocking", 0, true, true), "blocking");
    Queue(new RecordingOperation("other", 0), "other");
    blocking->AddReference();
    LogCapture log;
    PlatformFailNextThreadCreations(1);

    PreloadManager::Instance().UpdateOrBlock();
    EXPECT_TRUE(LoadingThreadStartFailed());
    EXPECT_NE(log.Text().find("Failed to create thread TavixPreload"), std::string::npos) << log.Text();
    EXPECT_EQ(Events(), (std::vector<std::string>{"cleanup blocking", "cleanup other"}));
    EXPECT_FALSE(blocking->IsDone());
    EXPECT_FALSE(PreloadManager::Instance().IsBusy());
    blocking->DropReference();
    EXPECT_EQ(s_Deleted.load(), 2);

    Queue(new RecordingOperation("later", 0));
    PreloadManager::Instance().WaitUntilIdle();
    EXPECT_FALSE(LoadingThreadStartFailed());
    EXPECT_EQ(Events().back(), "perform later");
}

TEST_F(PreloadManagerThreadTest, LockingOperationsWaitsForTheRunningOperationWhileServingIt)
{
    RecordingOperation* running = StartOperationWithMainThreadStep();
    PreloadManager::Instance().LockOperations();
    EXPECT_TRUE(running->IsDone());
    EXPECT_EQ(Events()[1], "main running on main");
    PreloadManager::Instance().UnlockOperations();
    running->DropReference();
}

// Two threads drop the last two references of each operation at about the same moment: exactly one of them
// deletes it (a second delete would be caught by the address sanitizer, or show in the count).
TEST(AsyncOperationThreadTest, ConcurrentDropsDeleteOnce)
{
    s_Deleted.store(0);
    constexpr int kOperations = 20000;
    std::vector<RecordingOperation*> operations;
    for (int i = 0; i < kOperations; ++i)
    {
        operations.push_back(new RecordingOperation("shared", 0));
        operations.back()->AddReference();
        operations.back()->AddReference();
    }
    std::atomic<bool> go{false};
    auto dropAll = [&]
    {
        while (!go.load())
        {
        }
        for (RecordingOperation* operation : operations)
            operation->DropReference();
    };
    std::thread first(dropAll);
    std::thread second(dropAll);
    go.store(true);
    first.join();
    second.join();
    EXPECT_EQ(s_Deleted.load(), kOperations);
}
} // namespace
