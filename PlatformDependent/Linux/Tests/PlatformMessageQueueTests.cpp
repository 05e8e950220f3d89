/*
 * Drives the platform's windows and message queue without a display and checks what reaches a
 * window procedure, in which order and with which answers. The fixture's tests share one window
 * class whose procedure appends each message to a list; they send, post and dispatch, then compare
 * the list. Teardown drains the queue, destroys the remaining windows and only then unregisters
 * the class, since a class in use cannot be unregistered. Two tests outside the fixture cover
 * waking a waiting thread and nested timer periods.
 */
#include "PlatformDependent/PlatformMessageQueue.h"
#include "PlatformDependent/PlatformWindow.h"

#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <sys/prctl.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace
{
// One call of the recording procedure. The window may be destroyed by the time a test looks, so
// the pointer serves for comparison only.
struct Received
{
    PlatformWindow* window;
    std::uint32_t message;
    PlatformWParam wParam;
    PlatformLParam lParam;
};

// The window procedure is a plain function with no way to reach the fixture, so what it records
// and what it answers live at file level.
std::vector<Received> s_Received;
// The answer to WM_CREATE: 0 accepts the window and -1 refuses it.
PlatformResult s_CreateAnswer = 0;
void* s_CreateParam = nullptr;

// Records every message and leaves it to the default procedure, as a plain window would.
PlatformResult RecordingProc(PlatformWindow* window, std::uint32_t message, PlatformWParam wParam,
                             PlatformLParam lParam)
{
    // Recorded before the default procedure runs, because that may send further messages which
    // come back through here. The list thus reads in sending order, such as WM_SYSCOMMAND,
    // WM_CLOSE, WM_DESTROY.
    s_Received.push_back({window, message, wParam, lParam});
    if (message == WM_CREATE)
    {
        s_CreateParam = reinterpret_cast<PlatformCreateStruct*>(lParam)->createParam;
        return s_CreateAnswer;
    }
    return PlatformDefWindowProc(window, message, wParam, lParam);
}

// Reduces the record to message numbers, so a whole sequence can be compared at once.
std::vector<std::uint32_t> Kinds()
{
    std::vector<std::uint32_t> kinds;
    for (const Received& r : s_Received)
        kinds.push_back(r.message);
    return kinds;
}

class PlatformMessageQueueTest : public testing::Test
{
protected:
    void SetUp() override
    {
        s_Received.clear();
        s_CreateAnswer = 0;
        ASSERT_NE(PlatformRegisterWindowClass("Test.Window", RecordingProc, 0), 0);
    }
    void TearDown() override
    {
        PlatformMessage drained;
        // The queue outlives a test, so leftovers, a pending quit among them, must not reach the
        // next one.
        while (PlatformPeekMessage(&drained, PM_REMOVE))
        {
        }
        // The list can hold null from a refused creation and windows already destroyed, by the
        // test or along with their parent, so each is asked about first.
        for (PlatformWindow* window : m_Windows)
            if (PlatformIsWindow(window))
                PlatformDestroyWindow(window);
        // This succeeds only when no window of the class is left, so it also checks the
        // destruction above.
        EXPECT_TRUE(PlatformUnregisterWindowClass("Test.Window"));
        // None of this needed a display.
        EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
    }
    // Style 0 leaves the window hidden, and a hidden window has no system window behind it. Each
    // result is remembered for teardown, even a null one.
    PlatformWindow* Create(void* param = nullptr, PlatformWindow* parent = nullptr)
    {
        PlatformWindow* window =
            PlatformCreateWindow("Test.Window", "hidden", 0, CW_USEDEFAULT, CW_USEDEFAULT, 320, 240, parent, param);
        m_Windows.push_back(window);
        return window;
    }
    std::vector<PlatformWindow*> m_Windows;
};

TEST_F(PlatformMessageQueueTest, PostedMessagesComeOutInOrderThenTheQuitMessage)
{
    PlatformWindow* window = Create();
    ASSERT_NE(window, nullptr);
    PlatformPostQuitMessage(7);
    ASSERT_TRUE(PlatformPostMessage(window, WM_USER + 1, 10, 20));
    ASSERT_TRUE(PlatformPostMessage(nullptr, WM_USER + 2, 0, 0));
    ASSERT_TRUE(PlatformPostMessage(window, WM_USER + 3, 0, 0));

    PlatformMessage message;
    ASSERT_TRUE(PlatformPeekMessage(&message, PM_NOREMOVE));
    EXPECT_EQ(message.message, WM_USER + 1u); // peeking leaves it in place
    ASSERT_TRUE(PlatformPeekMessage(&message, PM_REMOVE));
    EXPECT_EQ(message.message, WM_USER + 1u);
    EXPECT_EQ(message.window, window);
    EXPECT_EQ(message.wParam, 10u);
    EXPECT_EQ(message.lParam, 20);
    // PlatformGetMessage answers 1 for a message, 0 for the quit message and -1 when given nowhere
    // to store one.
    ASSERT_EQ(PlatformGetMessage(&message), 1);
    EXPECT_EQ(message.message, WM_USER + 2u);
    EXPECT_EQ(message.window, nullptr);
    EXPECT_EQ(PlatformDispatchMessage(&message), 0); // a thread message has no procedure
    ASSERT_EQ(PlatformGetMessage(&message), 1);
    EXPECT_EQ(message.message, WM_USER + 3u);
    // The quit message, though asked for first, waits for the posted ones.
    EXPECT_EQ(PlatformGetMessage(&message), 0);
    EXPECT_EQ(message.message, WM_QUIT);
    EXPECT_EQ(message.wParam, 7u);
    // Taking the quit message uses it up; it is not repeated.
    EXPECT_FALSE(PlatformPeekMessage(&message, PM_REMOVE));
    EXPECT_EQ(PlatformGetMessage(nullptr), -1);

    // Characters come as messages of their own, but key messages still count as translated.
    PlatformMessage key{window, WM_KEYDOWN, 'A', 1, 0};
    EXPECT_TRUE(PlatformTranslateMessage(&key));
    EXPECT_FALSE(PlatformTranslateMessage(&message));
}

TEST_F(PlatformMessageQueueTest, DispatchReachesTheClassProcedureUntilTheWindowIsGone)
{
    int param = 0;
    PlatformWindow* window = Create(&param);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(s_CreateParam, &param);
    // Creation calls the procedure directly, so WM_CREATE is on record before anything is
    // dispatched.
    EXPECT_EQ(Kinds(), std::vector<std::uint32_t>{WM_CREATE});

    PlatformPostMessage(window, WM_USER, 1, 2);
    PlatformMessage message;
    ASSERT_TRUE(PlatformPeekMessage(&message, PM_REMOVE));
    PlatformDispatchMessage(&message);
    ASSERT_EQ(s_Received.size(), 2u);
    EXPECT_EQ(s_Received[1].window, window);
    EXPECT_EQ(s_Received[1].message, WM_USER);

    // Messages still queued for a window that is destroyed are dropped with it.
    PlatformPostMessage(window, WM_USER, 0, 0);
    EXPECT_TRUE(PlatformDestroyWindow(window));
    EXPECT_EQ(s_Received.back().message, WM_DESTROY);
    // The message posted just before the destruction would otherwise be dispatched to a window
    // that no longer exists.
    EXPECT_FALSE(PlatformPeekMessage(&message, PM_REMOVE));
    EXPECT_FALSE(PlatformIsWindow(window));
    EXPECT_FALSE(PlatformPostMessage(window, WM_USER, 0, 0));
    EXPECT_FALSE(PlatformDestroyWindow(window));
    EXPECT_EQ(PlatformWindowErrorText(), "Invalid window handle.");
}

TEST_F(PlatformMessageQueueTest, DefaultProcedureClosesAndMovesTheFocus)
{
    PlatformWindow* first = Create();
    PlatformWindow* second = Create();
    s_Received.clear();

    // Activation takes the focus: the window losing it hears first.
    PlatformSendMessage(first, WM_ACTIVATE, WA_ACTIVE, 0);
    EXPECT_EQ(PlatformGetFocus(), first);
    PlatformSendMessage(second, WM_ACTIVATE, WA_ACTIVE, 0);
    EXPECT_EQ(PlatformGetFocus(), second);
    PlatformSendMessage(second, WM_ACTIVATE, WA_INACTIVE, 0);
    EXPECT_EQ(PlatformGetFocus(), nullptr);
    // The first activation gives WM_ACTIVATE and WM_SETFOCUS. The second gives WM_ACTIVATE to the
    // new window, WM_KILLFOCUS to the old one and WM_SETFOCUS to the new one. Deactivating ends
    // with WM_ACTIVATE and WM_KILLFOCUS, seven in all.
    const std::vector<std::uint32_t> focusOrder = {WM_ACTIVATE, WM_SETFOCUS, WM_ACTIVATE, WM_KILLFOCUS,
                                                   WM_SETFOCUS, WM_ACTIVATE, WM_KILLFOCUS};
    EXPECT_EQ(Kinds(), focusOrder);
    EXPECT_EQ(s_Received[3].window, first);
    // Each side learns the other: the loser gets the window gaining the focus, and the gainer gets
    // the one that lost it.
    EXPECT_EQ(s_Received[3].wParam, reinterpret_cast<PlatformWParam>(second));
    EXPECT_EQ(s_Received[4].wParam, reinterpret_cast<PlatformWParam>(first));

    EXPECT_EQ(PlatformSendMessage(first, WM_ERASEBKGND, 0, 0), 1);
    s_Received.clear();
    // The system close command closes, and closing destroys.
    PlatformSendMessage(first, WM_SYSCOMMAND, SC_CLOSE | 0x2, 0);
    EXPECT_EQ(Kinds(), (std::vector<std::uint32_t>{WM_SYSCOMMAND, WM_CLOSE, WM_DESTROY}));
    EXPECT_FALSE(PlatformIsWindow(first));
    // Releasing Alt asks for the window menu, which a window may swallow.
    s_Received.clear();
    PlatformSendMessage(second, WM_SYSKEYUP, VK_MENU, 0);
    EXPECT_EQ(Kinds(), (std::vector<std::uint32_t>{WM_SYSKEYUP, WM_SYSCOMMAND}));
    EXPECT_EQ(s_Received[1].wParam, SC_KEYMENU);
}

TEST_F(PlatformMessageQueueTest, ClassesAndWindowCreationRefuseWhatTheyCannotHonour)
{
    // Zero means refused: here for a name already taken, then for an empty name and for a missing
    // procedure.
    EXPECT_EQ(PlatformRegisterWindowClass("Test.Window", RecordingProc, 0), 0); // already there
    EXPECT_EQ(PlatformRegisterWindowClass("", RecordingProc, 0), 0);
    EXPECT_EQ(PlatformRegisterWindowClass("Test.Other", nullptr, 0), 0);
    EXPECT_EQ(PlatformCreateWindow("Test.Missing", "", 0, 0, 0, 1, 1, nullptr, nullptr), nullptr);
    EXPECT_EQ(PlatformWindowErrorText(), "Cannot find window class.");

    // A procedure that answers -1 to WM_CREATE refuses its window, which is destroyed again at once.
    s_CreateAnswer = -1;
    s_Received.clear();
    EXPECT_EQ(Create(), nullptr);
    EXPECT_EQ(Kinds(), (std::vector<std::uint32_t>{WM_CREATE, WM_DESTROY}));
    s_CreateAnswer = 0;

    PlatformWindow* window = Create();
    EXPECT_FALSE(PlatformUnregisterWindowClass("Test.Window")); // still in use
    EXPECT_EQ(PlatformTopLevelWindowCount(), 1);
    PlatformWindow* child = Create(nullptr, window);
    EXPECT_EQ(PlatformGetParent(child), window);
    // Only windows without a parent are counted, so the child leaves the number at 1.
    EXPECT_EQ(PlatformTopLevelWindowCount(), 1);
    // Destroying a window takes its children with it.
    PlatformDestroyWindow(window);
    EXPECT_FALSE(PlatformIsWindow(child));
    EXPECT_EQ(PlatformTopLevelWindowCount(), 0);
}

TEST_F(PlatformMessageQueueTest, HiddenWindowKeepsItsStateWithoutADisplay)
{
    PlatformWindow* window = PlatformCreateWindow("Test.Window", "Batch", 0, 100, 50, 300, 200, nullptr, nullptr);
    m_Windows.push_back(window);
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(PlatformIsWindowVisible(window));
    EXPECT_EQ(PlatformSystemWindow(window), nullptr);
    EXPECT_EQ(PlatformGetWindowText(window), "Batch");
    EXPECT_TRUE(PlatformSetWindowText(window, "Renamed \xC3\xA9"));
    EXPECT_EQ(PlatformGetWindowText(window), "Renamed \xC3\xA9");

    PlatformRect rect;
    ASSERT_TRUE(PlatformGetWindowRect(window, &rect));
    EXPECT_EQ(rect.left, 100);
    EXPECT_EQ(rect.top, 50);
    EXPECT_EQ(rect.Width(), 300);
    EXPECT_EQ(rect.Height(), 200);
    EXPECT_TRUE(PlatformSetWindowPosition(window, 5, 6));
    EXPECT_TRUE(PlatformSetWindowSize(window, 30, 40));
    ASSERT_TRUE(PlatformGetWindowRect(window, &rect));
    EXPECT_EQ(rect.left, 5);
    // The rectangle holds edges, not sizes: top 6 plus height 40 puts the bottom at 46.
    EXPECT_EQ(rect.bottom, 46);

    int record = 0;
    // Starts out non-null, so that finding null afterwards proves the call wrote it.
    void* data = &record;
    EXPECT_TRUE(PlatformGetWindowUserData(window, &data));
    EXPECT_EQ(data, nullptr);
    EXPECT_TRUE(PlatformSetWindowUserData(window, &record));
    EXPECT_TRUE(PlatformGetWindowUserData(window, &data));
    EXPECT_EQ(data, &record);
    EXPECT_FALSE(PlatformSetForegroundWindow(window)); // nothing on screen to raise
}

TEST(PlatformMessageQueueThreadTest, PostFromAnotherThreadWakesAWaitingGet)
{
    ASSERT_NE(PlatformRegisterWindowClass("Test.Thread", PlatformDefWindowProc, 0), 0);
    PlatformWindow* window = PlatformCreateWindow("Test.Thread", "", 0, 0, 0, 10, 10, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    std::atomic<bool> posted{false};
    std::thread poster(
        [&]
        {
            // Gives this test's main thread time to be waiting inside PlatformGetMessage when the
            // first message is posted.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            for (int i = 0; i < 3; ++i)
                PlatformPostMessage(window, WM_USER + std::uint32_t(i), 0, 0);
            posted = true;
        });
    PlatformMessage message;
    for (int i = 0; i < 3; ++i)
    {
        ASSERT_EQ(PlatformGetMessage(&message), 1);
        EXPECT_EQ(message.message, WM_USER + std::uint32_t(i));
        EXPECT_EQ(message.window, window);
    }
    // The poster uses the window, so it has to finish before the window is destroyed.
    poster.join();
    EXPECT_TRUE(posted);
    // Three were posted and three taken, so this wait must end without a message.
    EXPECT_FALSE(PlatformWaitMessage(10));
    PlatformDestroyWindow(window);
    PlatformUnregisterWindowClass("Test.Thread");
}
} // namespace

TEST(PlatformTimerPeriodTest, APeriodLowersTheThreadsTimerSlackUntilTheOutermostEnd)
{
    // Timer slack is a setting of the calling thread, so every call here has to stay on this one
    // thread.
    const int before = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
    // With a slack of 1 already in force, the lowering to 1 could not be seen.
    ASSERT_GT(before, 1);
    PlatformBeginTimerPeriod(1);
    PlatformBeginTimerPeriod(1);
    EXPECT_EQ(1, prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0));
    // Two begins are open and this closes one, so the low slack must stay until the second end.
    PlatformEndTimerPeriod(1);
    EXPECT_EQ(1, prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0));
    PlatformEndTimerPeriod(1);
    EXPECT_EQ(before, prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0));
    PlatformEndTimerPeriod(1); // an end without a begin changes nothing
    EXPECT_EQ(before, prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0));
}
