#include "PlatformDependent/PlatformMessageQueue.h"
#include "PlatformDependent/PlatformSignals.h"
#include "PlatformDependent/PlatformWindow.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{
std::vector<PlatformWindow*> s_Closed;

PlatformResult ClosingProc(PlatformWindow* window, std::uint32_t message, PlatformWParam wParam, PlatformLParam lParam)
{
    if (message == WM_CLOSE)
        s_Closed.push_back(window);
    return PlatformDefWindowProc(window, message, wParam, lParam);
}

void PumpUntilQuiet()
{
    PlatformMessage message;
    while (PlatformPeekMessage(&message, PM_REMOVE) && message.message != WM_QUIT)
        PlatformDispatchMessage(&message);
}

TEST(PlatformSignalsTest, TerminationClosesEachTopLevelWindowThenQuits)
{
    s_Closed.clear();
    ASSERT_NE(PlatformRegisterWindowClass("Test.Signals", ClosingProc, 0), 0);
    PlatformWindow* first = PlatformCreateWindow("Test.Signals", "", 0, 0, 0, 1, 1, nullptr, nullptr);
    PlatformWindow* child = PlatformCreateWindow("Test.Signals", "", 0, 0, 0, 1, 1, first, nullptr);
    PlatformWindow* second = PlatformCreateWindow("Test.Signals", "", 0, 0, 0, 1, 1, nullptr, nullptr);
    ASSERT_TRUE(PlatformInstallCloseSignalHandlers());

    // The process goes on: the handler only records the signal, the queue makes the close messages.
    ASSERT_EQ(raise(SIGTERM), 0);
    PumpUntilQuiet();
    EXPECT_EQ(s_Closed, (std::vector<PlatformWindow*>{first, second}));
    EXPECT_FALSE(PlatformIsWindow(first));
    EXPECT_FALSE(PlatformIsWindow(child));
    EXPECT_FALSE(PlatformIsWindow(second));

    // With no window left to close, an interrupt or a hang-up ends the loop directly; each one taken leaves the
    // next a new request.
    for (int signalNumber : {SIGINT, SIGHUP})
    {
        ASSERT_EQ(raise(signalNumber), 0);
        PlatformMessage message;
        EXPECT_EQ(PlatformGetMessage(&message), 0) << signalNumber;
        EXPECT_EQ(message.message, WM_QUIT) << signalNumber;
        EXPECT_FALSE(PlatformTakeCloseSignal());
    }

    PlatformRemoveCloseSignalHandlers();
    struct sigaction current = {};
    sigaction(SIGTERM, nullptr, &current);
    EXPECT_EQ(current.sa_handler, SIG_DFL);
    EXPECT_TRUE(PlatformUnregisterWindowClass("Test.Signals"));
}

// Nobody takes the first request (the thread that would is stuck): the second ends the process at once with the
// status a shell shows for that signal.
TEST(PlatformSignalsDeathTest, ASecondStopSignalBeforeTheFirstIsTakenEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::pair<int, int> cases[] = {{SIGINT, 130}, {SIGTERM, 143}, {SIGHUP, 129}};
    for (const auto& [signalNumber, status] : cases)
    {
        EXPECT_EXIT(
            {
                PlatformInstallCloseSignalHandlers();
                raise(signalNumber);
                raise(signalNumber);
                std::exit(0);
            },
            ::testing::ExitedWithCode(status), "")
            << signalNumber;
    }
}

TEST(PlatformSignalsThreadTest, SignalFromAnotherThreadWakesAWaitingLoop)
{
    ASSERT_TRUE(PlatformInstallCloseSignalHandlers());
    std::thread sender(
        []
        {
            usleep(20000);
            kill(getpid(), SIGTERM);
        });
    PlatformMessage message;
    EXPECT_EQ(PlatformGetMessage(&message), 0);
    EXPECT_EQ(message.message, WM_QUIT);
    sender.join();
    PlatformRemoveCloseSignalHandlers();
}
} // namespace
