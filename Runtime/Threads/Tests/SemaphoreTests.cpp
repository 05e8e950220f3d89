#include "Runtime/Threads/Semaphore.h"
#include "Runtime/Threads/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <thread>

TEST(SemaphoreThreadTest, ThreeSignalsLetThreeWaitsThroughWithoutBlocking)
{
    Semaphore semaphore;
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(semaphore.Signal());
    for (int i = 0; i < 3; ++i)
        semaphore.WaitForSignal();
    // The count is back at 0: one more signal is needed for one more wait.
    std::atomic<bool> passed{false};
    std::thread waiter(
        [&]
        {
            semaphore.WaitForSignal();
            passed.store(true);
        });
    Thread::SleepSeconds(0.02);
    EXPECT_FALSE(passed.load());
    semaphore.Signal();
    waiter.join();
    EXPECT_TRUE(passed.load());
}

TEST(SemaphoreThreadTest, CountStopsAtItsMaximum)
{
    Semaphore semaphore;
    for (int i = 0; i < Semaphore::kDefaultMaximumCount; ++i)
        ASSERT_TRUE(semaphore.Signal());
    EXPECT_FALSE(semaphore.Signal());
    for (int i = 0; i < Semaphore::kDefaultMaximumCount; ++i)
        semaphore.WaitForSignal();

    Semaphore event(1);
    EXPECT_TRUE(event.Signal());
    EXPECT_FALSE(event.Signal());
    event.WaitForSignal();
}

TEST(SemaphoreThreadTest, AWaitingThreadSleepsInsteadOfSpinning)
{
    Semaphore semaphore;
    std::thread waiter([&] { semaphore.WaitForSignal(); });
    const std::clock_t before = std::clock();
    Thread::SleepSeconds(0.2);
    const double processorSeconds = double(std::clock() - before) / CLOCKS_PER_SEC;
    semaphore.Signal();
    waiter.join();
    // A spinning waiter would burn about as much processor time as the wall time slept.
    EXPECT_LT(processorSeconds, 0.1);
}

TEST(SemaphoreThreadTest, ATimedWaitTakesAKeptSignalAndOtherwiseGivesUp)
{
    Semaphore event(1);
    EXPECT_FALSE(event.WaitForSignal(0.01));
    // A signal given before the wait is kept: the waiter that looked too early still gets it.
    event.Signal();
    EXPECT_TRUE(event.WaitForSignal(60.0));
    EXPECT_FALSE(event.WaitForSignal(0.0));

    // A signal given during the wait ends it.
    std::atomic<bool> taken{false};
    std::thread waiter([&] { taken.store(event.WaitForSignal(60.0)); });
    Thread::SleepSeconds(0.02);
    event.Signal();
    waiter.join();
    EXPECT_TRUE(taken.load());
}
