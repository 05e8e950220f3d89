// Cases that misbehave on purpose, for IsolatedCaseRunnerTests to run through the test main's runner. Not a CTest
// test of its own.

#include "Testing/IsolatedCaseRunner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include <sys/resource.h>

namespace
{
// Cases that ran in this process before, for the cases that tell a shared process from a fresh one.
int s_CasesRunInThisProcess = 0;
// Keeps the leaked block out of reach of the compiler's dead-store removal.
void* volatile s_Leaked = nullptr;
} // namespace

TEST(Probe, Passes)
{
    SUCCEED();
}

TEST(Probe, Skips)
{
    GTEST_SKIP() << "skipped on purpose";
}

TEST(Probe, Fails)
{
    EXPECT_EQ(1, 2) << "a deliberate failure";
}

TEST(Probe, Aborts)
{
    // No core file for an abort we asked for.
    rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
    std::abort();
}

TEST(Probe, Hangs)
{
    while (true)
        std::this_thread::sleep_for(std::chrono::seconds(1));
}

TEST(Probe, Leaks)
{
    s_Leaked = new int[16];
    s_Leaked = nullptr;
}

TAVIX_FRESH_PROCESS_CASES("ProbeFresh.*");

// Each runs in a process of its own, so both see zero.
TEST(ProbeFresh, First)
{
    EXPECT_EQ(s_CasesRunInThisProcess++, 0);
}

TEST(ProbeFresh, Second)
{
    EXPECT_EQ(s_CasesRunInThisProcess++, 0);
}

// Run in this order in one batch: the second sees the first; the third passes only alone.
TEST(ProbeShared, Counts)
{
    ++s_CasesRunInThisProcess;
}

TEST(ProbeShared, SeesTheCaseBefore)
{
    EXPECT_EQ(s_CasesRunInThisProcess++, 1);
}

TEST(ProbeShared, PassesOnlyAlone)
{
    EXPECT_EQ(s_CasesRunInThisProcess++, 0);
}
