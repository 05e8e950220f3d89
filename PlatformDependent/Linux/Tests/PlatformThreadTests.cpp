/*
 * Runs small functions on new threads and checks what comes back through the join: a name, a
 * pointer, or a refusal with an error number. Results are read after PlatformJoinThread, since the
 * threads write into or return the address of locals of the test.
 */
#include "PlatformDependent/PlatformThread.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <pthread.h>
#include <string>

namespace
{
struct NameProbe
{
    const char* given;
    char seen[32];
};

// Runs on the new thread and asks pthreads for the name, so the test sees what the system stored
// and not what was passed in.
void* ReadOwnName(void* argument)
{
    NameProbe* probe = static_cast<NameProbe*>(argument);
    PlatformSetCurrentThreadName(probe->given);
    pthread_getname_np(pthread_self(), probe->seen, sizeof(probe->seen));
    return nullptr;
}

void* ReturnArgument(void* argument)
{
    return argument;
}
} // namespace

TEST(PlatformThreadTest, NamesAreCutToFifteenCharacters)
{
    int errorNumber = 0;
    // The name has 24 characters; Linux keeps 16 bytes including the terminator, so the first 15
    // remain.
    NameProbe probe{"TavixWorkerWithALongName", {}};
    PlatformThread* thread = PlatformCreateThread(ReadOwnName, &probe, 0, &errorNumber);
    ASSERT_NE(nullptr, thread);
    PlatformJoinThread(thread);
    EXPECT_EQ(std::string("TavixWorkerWith"), probe.seen);
}

TEST(PlatformThreadTest, StackSizeAndResultReachTheCaller)
{
    int errorNumber = 0;
    int value = 7;
    // A non-zero stack size takes a path that the other tests, which pass 0, leave alone.
    PlatformThread* thread = PlatformCreateThread(ReturnArgument, &value, 1000, &errorNumber);
    ASSERT_NE(nullptr, thread);
    EXPECT_NE(0u, PlatformGetThreadId(thread));
    EXPECT_EQ(&value, PlatformJoinThread(thread));
}

TEST(PlatformThreadTest, InjectedFailuresRefuseCreationWithAnErrorNumber)
{
    // The two armed failures are used up by the next two calls, so the third succeeds and nothing
    // leaks into later tests.
    PlatformFailNextThreadCreations(2);
    int errorNumber = 0;
    EXPECT_EQ(nullptr, PlatformCreateThread(ReturnArgument, nullptr, 0, &errorNumber));
    EXPECT_EQ(EAGAIN, errorNumber);
    EXPECT_EQ(nullptr, PlatformCreateThread(ReturnArgument, nullptr, 0, &errorNumber));
    PlatformThread* thread = PlatformCreateThread(ReturnArgument, nullptr, 0, &errorNumber);
    ASSERT_NE(nullptr, thread);
    PlatformJoinThread(thread);
}

TEST(PlatformThreadTest, PrioritiesOffTheScaleAreRefusedAndProcessorsAreCounted)
{
    EXPECT_FALSE(PlatformSetCurrentThreadPriority(3));
    EXPECT_GE(CountProcessors(), 1);
}
