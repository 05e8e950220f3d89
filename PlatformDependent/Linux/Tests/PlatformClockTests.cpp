#include "PlatformDependent/PlatformClock.h"
#include "Testing/IsolatedCaseRunner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace
{
TAVIX_FRESH_PROCESS_CASES("PlatformClockTest.CountsSecondsFromTheFirstCall");

TEST(PlatformClockTest, CountsSecondsFromTheFirstCall)
{
    // The case runs in a process of its own, so this is the clock's first call.
    const double first = PlatformClockSeconds();
    EXPECT_GE(first, 0.0);
    EXPECT_LT(first, 0.001);

    const auto start = std::chrono::steady_clock::now();
    const double before = PlatformClockSeconds();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const double measured = PlatformClockSeconds() - before;
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Seconds, not milliseconds or ticks: the clock saw at least the sleep and no more than the whole span.
    EXPECT_GE(measured, 0.030);
    EXPECT_LE(measured, elapsed);
}

TEST(PlatformClockThreadTest, NeverRunsBackwardsOnAnyThread)
{
    constexpr int kThreads = 4;
    std::atomic<bool> ordered{true};
    std::vector<std::thread> threads;
    const double start = PlatformClockSeconds();
    for (int t = 0; t < kThreads; ++t)
    {
        threads.emplace_back(
            [&ordered, start]
            {
                double last = start;
                for (int i = 0; i < 20000; ++i)
                {
                    const double now = PlatformClockSeconds();
                    if (now < last)
                        ordered = false;
                    last = now;
                }
            });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_TRUE(ordered.load());
    EXPECT_GE(PlatformClockSeconds(), start);
}
} // namespace
