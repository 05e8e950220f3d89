// Cases that misbehave on purpose, for IsolatedCaseRunnerTests to run through the test main's runner. Not a CTest
// test of its own.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include <sys/resource.h>

namespace
{
// Each isolated case starts from the untouched process, so both cases below see zero.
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

TEST(ProbeFresh, First)
{
    EXPECT_EQ(s_CasesRunInThisProcess++, 0);
}

TEST(ProbeFresh, Second)
{
    EXPECT_EQ(s_CasesRunInThisProcess++, 0);
}
