#include "PlatformDependent/Linux/PlatformMessageQueue.h"
#include "PlatformDependent/Linux/PlatformSignals.h"
#include "PlatformDependent/Linux/PlatformWindow.h"

#include <gtest/gtest.h>

#include <csignal>
#include <thread>
#include <unistd.h>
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

    // With no window left to close, an interrupt ends the loop directly.
    ASSERT_EQ(raise(SIGINT), 0);
    PlatformMessage message;
    EXPECT_EQ(PlatformGetMessage(&message), 0);
    EXPECT_EQ(message.message, WM_QUIT);
    EXPECT_FALSE(PlatformTakeCloseSignal());

    PlatformRemoveCloseSignalHandlers();
    struct sigaction current = {};
    sigaction(SIGTERM, nullptr, &current);
    EXPECT_EQ(current.sa_handler, SIG_DFL);
    EXPECT_TRUE(PlatformUnregisterWindowClass("Test.Signals"));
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
