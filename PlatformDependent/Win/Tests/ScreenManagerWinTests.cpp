/*
 * Drives a screen manager against a real window on a private X server and checks cursor, focus,
 * resolution, full-screen and frame handling. Two tests run without a display; the others share a
 * fixture that starts the server, creates a 320x240 window and attaches it to a manager of its
 * own. SetResolution and RequestFullscreen only queue a change, so those tests call
 * ApplyPendingRequests before looking for it, while SwitchResolutionNow and SetFullscreenNow act
 * at once. Cursor checks compare the window layer's display counter with a value read beforehand,
 * so its absolute value doesn't matter.
 */
#include "PlatformDependent/PlatformWindow.h"
#include "PlatformDependent/Win/ScreenManagerWin.h"
#include "Runtime/Math/Rect.h"
#include "Testing/LogCapture.h"
#include "Testing/XvfbDisplay.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace
{
constexpr const char* kClassName = "Test.ScreenManagerWin";

// Leaves each message to the default handling and tells the screen manager nothing, so the tests
// see what the manager finds out by itself.
PlatformResult TestWindowProc(PlatformWindow* window, std::uint32_t message, PlatformWParam wParam,
                              PlatformLParam lParam)
{
    return PlatformDefWindowProc(window, message, wParam, lParam);
}

// Compares all four edges, so a rectangle of the right size in the wrong place fails too.
bool SameRect(const PlatformRect& a, const PlatformRect& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// The window rectangles the switches told the renderer about.
std::vector<Rectf> s_WindowRects;
// Installed by address, so it has static storage. The lambda can do without a capture because
// s_WindowRects is static as well.
const ScreenManagerWinHooks kRecordingHooks = {[](const Rectf& rect) { s_WindowRects.push_back(rect); }};

// A shown window on a private X server, attached to a screen manager of its own. The server's one mode is 640x480.
class ScreenManagerWinTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here skips the test body, but googletest still runs TearDown, which
        // therefore has to cope with a half-built fixture.
        ASSERT_TRUE(XvfbDisplay::Available()) << "these tests need Xvfb (scripts/install-deps.sh installs it)";
        m_Display = std::make_unique<XvfbDisplay>();
        ASSERT_TRUE(m_Display->Started());
        m_Display->Export();
        // SDL takes its video driver from this variable when it is set; an inherited value could
        // steer the window away from the X server.
        unsetenv("SDL_VIDEODRIVER");
        // The private server has no desktop session; without this the message-bus client starts one through it,
        // and keeps that connection's buffers past exit.
        setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
        ASSERT_NE(PlatformRegisterWindowClass(kClassName, TestWindowProc, 0), 0);
        m_Window =
            PlatformCreateWindow(kClassName, "Screen", WS_CAPTION | WS_VISIBLE, 101, 51, 320, 240, nullptr, nullptr);
        ASSERT_NE(m_Window, nullptr) << PlatformWindowErrorText();
        m_Screen.AttachWindow(m_Window);
        // Read only after attaching, so whatever attaching does to the counter is already part of
        // the base.
        m_BaseCount = PlatformCursorDisplayCount();
    }
    void TearDown() override
    {
        // Detached first: m_Screen outlives this method and would otherwise keep a pointer to a
        // destroyed window.
        m_Screen.AttachWindow(nullptr);
        // m_Window is still null if SetUp stopped early.
        if (PlatformIsWindow(m_Window))
            PlatformDestroyWindow(m_Window);
        // Has to follow the window's destruction, because a class that still has windows can't be
        // removed.
        PlatformUnregisterWindowClass(kClassName);
        // Runs while the server still exists: m_Display is released only with the fixture object,
        // after TearDown.
        PlatformShutdownWindowing();
    }

    std::unique_ptr<XvfbDisplay> m_Display;
    PlatformWindow* m_Window = nullptr;
    ScreenManagerWin m_Screen;
    int m_BaseCount = 0;
};
} // namespace

// Needs no display: the counter belongs to the window layer.
TEST(ScreenManagerWinCursor, HiddenCursorReturnsWhileTheMouseIsOutsideAWindowedPlayer)
{
    ScreenManagerWin screen;
    const int base = PlatformCursorDisplayCount();
    // Puts the mouse over the window as the table's starting point; with the cursor visible this
    // must not move the counter.
    screen.SetMouseOverWindow(true);
    EXPECT_EQ(PlatformCursorDisplayCount(), base);

    struct Step
    {
        const char* what;
        int visible;   // -1: leave the wish alone
        int mouseOver; // -1: leave the mouse alone
        int expected;  // counter relative to the start
    };
    // The counter drops at most one below the start. A second hide must not take another step, or
    // a single show would not bring the cursor back. When the mouse leaves, the step is given back
    // but the wish to hide stays, so the mouse's return moves the counter from 0 to -1 with no new
    // hide call.
    const Step steps[] = {
        {"hide", 0, -1, -1},          {"hide again", 0, -1, -1},
        {"mouse leaves", -1, 0, 0},   {"mouse still out", -1, 0, 0},
        {"hide while out", 0, -1, 0}, {"mouse returns", -1, 1, -1},
        {"show", 1, -1, 0},           {"show again", 1, -1, 0},
    };
    for (const Step& step : steps)
    {
        // Each row sets just one of the two inputs, so a change in the counter can be put down to
        // that call.
        if (step.visible >= 0)
            screen.SetCursorVisible(step.visible != 0);
        if (step.mouseOver >= 0)
            screen.SetMouseOverWindow(step.mouseOver != 0);
        EXPECT_EQ(PlatformCursorDisplayCount() - base, step.expected) << step.what;
    }
    EXPECT_TRUE(screen.IsCursorVisible());
}

TEST(ScreenManagerWinCursor, InitAndDestroyInstallTheGlobalObject)
{
    // No global manager may exist yet: a test that calls InitScreenManager has to call
    // DestroyScreenManager as well.
    EXPECT_EQ(ScreenManager::Instance(), nullptr);
    InitScreenManager();
    ASSERT_NE(GetScreenManagerWin(), nullptr);
    EXPECT_EQ(ScreenManager::Instance(), GetScreenManagerWin());
    // Before a window exists the screen has no size and no focus.
    EXPECT_EQ(ScreenManager::Instance()->GetWidth(), 0);
    EXPECT_FALSE(ScreenManager::Instance()->HasFocus());
    DestroyScreenManager();
    // Both accessors must return to null, or later callers would get a pointer to a destroyed
    // object.
    EXPECT_EQ(ScreenManager::Instance(), nullptr);
    EXPECT_EQ(GetScreenManagerWin(), nullptr);
}

TEST_F(ScreenManagerWinTest, LockHoldsTheCursorAtTheWindowCentreOnlyWhileAllowed)
{
    // Without permission a lock request must leave all three signs of a lock alone: the flag, the
    // counter and the clip rectangle.
    m_Screen.SetAllowCursorLock(false);
    m_Screen.SetCursorLocked(true);
    EXPECT_FALSE(m_Screen.IsCursorLocked());
    EXPECT_EQ(PlatformCursorDisplayCount(), m_BaseCount);
    PlatformRect clip;
    EXPECT_FALSE(PlatformGetCursorClip(&clip));

    m_Screen.SetAllowCursorLock(true);
    m_Screen.SetCursorLocked(true);
    EXPECT_TRUE(m_Screen.IsCursorLocked());
    // Locking also hides the cursor, which costs one step of the counter.
    EXPECT_EQ(PlatformCursorDisplayCount(), m_BaseCount - 1);
    PlatformRect outer;
    ASSERT_TRUE(PlatformGetWindowOuterRect(m_Window, &outer));
    // The centre is that of the outer rectangle, frame included. If the 320x240 window at (101,
    // 51) had no frame, it would be ((101 + 421) / 2, (51 + 291) / 2) = (261, 171).
    const int x = (outer.left + outer.right) / 2, y = (outer.top + outer.bottom) / 2;
    ASSERT_TRUE(PlatformGetCursorClip(&clip));
    // A clip rectangle with equal opposite edges leaves the cursor a single point to stand on.
    EXPECT_TRUE(SameRect(clip, PlatformRect{x, y, x, y}));
    int cursorX = -1, cursorY = -1;
    ASSERT_TRUE(PlatformGetCursorPos(&cursorX, &cursorY));
    EXPECT_EQ(cursorX, x);
    EXPECT_EQ(cursorY, y);

    // Locking again changes nothing; taking the permission away unlocks and shows the cursor once.
    m_Screen.SetCursorLocked(true);
    // A second step here would leave the cursor hidden after the unlock below, which gives back
    // only one.
    EXPECT_EQ(PlatformCursorDisplayCount(), m_BaseCount - 1);
    m_Screen.SetAllowCursorLock(false);
    EXPECT_FALSE(m_Screen.IsCursorLocked());
    EXPECT_EQ(PlatformCursorDisplayCount(), m_BaseCount);
    EXPECT_FALSE(PlatformGetCursorClip(&clip));
}

TEST_F(ScreenManagerWinTest, FocusIsThePlayerWindowHavingTheKeyboard)
{
    // Focus is changed through the window layer alone, so the manager has to notice both changes
    // without being told.
    PlatformSetFocus(m_Window);
    EXPECT_TRUE(m_Screen.HasFocus());
    PlatformSetFocus(nullptr);
    EXPECT_FALSE(m_Screen.HasFocus());
}

TEST_F(ScreenManagerWinTest, ResolutionsAndCurrentResolutionComeFromTheDisplay)
{
    EXPECT_EQ(m_Screen.GetWidth(), 320);
    EXPECT_EQ(m_Screen.GetHeight(), 240);
    ResolutionList resolutions;
    m_Screen.GetResolutions(resolutions, 0, 0);
    ASSERT_FALSE(resolutions.empty());
    // Other modes may be listed as well; the test only insists that the desktop's 640x480 is among
    // them.
    bool desktopListed = false;
    for (const Resolution& resolution : resolutions)
    {
        desktopListed = desktopListed || (resolution.width == 640 && resolution.height == 480);
        EXPECT_EQ(resolution.reserved, 0);
    }
    EXPECT_TRUE(desktopListed);

    Resolution current;
    m_Screen.CurrentResolution(current);
    EXPECT_EQ(current.width, 640); // windowed: the desktop's mode
    EXPECT_EQ(current.height, 480);
}

TEST_F(ScreenManagerWinTest, RequestedResolutionShapesTheWindowAtTheEndOfTheFrame)
{
    m_Screen.SetResolution(400, 300, false, 0);
    // The request is only stored so far, so the old width still holds.
    EXPECT_EQ(m_Screen.GetWidth(), 320);
    m_Screen.ApplyPendingRequests();
    EXPECT_TRUE(m_Screen.HasSwitched());
    EXPECT_FALSE(m_Screen.IsFullScreen());
    // The left and top edges are (640 - 400) / 2 = 120 and (480 - 300) / 2 = 90; adding the size
    // gives 520 and 390.
    PlatformRect client;
    ASSERT_TRUE(PlatformGetWindowRect(m_Window, &client));
    // Centred on the 640x480 desktop.
    EXPECT_TRUE(SameRect(client, PlatformRect{120, 90, 520, 390}))
        << client.left << "," << client.top << " " << client.Width() << "x" << client.Height();
    EXPECT_EQ(m_Screen.GetWidth(), 400);
    EXPECT_EQ(m_Screen.GetHeight(), 300);

    // A window as large as the screen shrinks to 95% of it.
    m_Screen.SetResolution(640, 480, false, 0);
    m_Screen.ApplyPendingRequests();
    // 640 x 0.95 = 608 and 480 x 0.95 = 456.
    EXPECT_EQ(m_Screen.GetWidth(), 608);
    EXPECT_EQ(m_Screen.GetHeight(), 456);
}

TEST_F(ScreenManagerWinTest, FailedSwitchAtRunTimeIsLoggedAndKeepsThePreviousMode)
{
    // Moves away from the fixture's 320x240 first, so that keeping the previous mode can be told
    // apart from falling back to the starting size.
    m_Screen.SetResolution(400, 300, false, 0);
    m_Screen.ApplyPendingRequests();
    ASSERT_EQ(m_Screen.GetWidth(), 400);

    // Created after the good switch, so it captures only what the refused one logs.
    LogCapture log;
    m_Screen.SetResolution(-5, 0, false, 0);
    m_Screen.ApplyPendingRequests();
    EXPECT_NE(log.Text().find("Screen: could not switch resolution (-5x0 fs=0 hz=0)"), std::string::npos) << log.Text();
    EXPECT_EQ(m_Screen.GetWidth(), 400);
    EXPECT_EQ(m_Screen.GetHeight(), 300);
    EXPECT_FALSE(m_Screen.IsFullScreen());
    // The window is measured too, as the manager's own numbers could stay right while the window
    // had changed.
    PlatformRect client;
    ASSERT_TRUE(PlatformGetWindowRect(m_Window, &client));
    EXPECT_EQ(client.Width(), 400);
    EXPECT_EQ(client.Height(), 300);

    // Without a window there is nothing to switch: refused the same way.
    ScreenManagerWin detached;
    EXPECT_FALSE(detached.SwitchResolutionNow(800, 600, false, 0));
}

TEST_F(ScreenManagerWinTest, SwitchesTellTheRendererTheWindowSize)
{
    // The vector outlives each test, so entries from earlier switches have to go before counting.
    s_WindowRects.clear();
    SetScreenManagerWinHooks(&kRecordingHooks);
    m_Screen.SetResolution(400, 300, false, 0);
    m_Screen.ApplyPendingRequests();
    // A refused switch keeps the window as it was and tells nothing.
    m_Screen.SetResolution(-5, 0, false, 0);
    m_Screen.ApplyPendingRequests();
    // Uninstalled before the assertions: ASSERT_EQ returns from the test when it fails, which
    // would leave the hooks in place for later tests.
    SetScreenManagerWinHooks(nullptr);
    ASSERT_EQ(s_WindowRects.size(), 1u);
    // The origin is (0, 0) although the window sits centred on the desktop: the renderer is told a
    // size, not a position.
    EXPECT_EQ(s_WindowRects[0], Rectf(0.0f, 0.0f, 400.0f, 300.0f));
}

TEST_F(ScreenManagerWinTest, FullScreenTakesTheDisplayModeAndGivesItBack)
{
    m_Screen.SetFullscreenNow(true);
    ASSERT_TRUE(m_Screen.IsFullScreen());
    // The 320x240 window takes on 640x480, the one mode the server has.
    EXPECT_EQ(m_Screen.GetWidth(), 640);
    EXPECT_EQ(m_Screen.GetHeight(), 480);
    Resolution current;
    m_Screen.CurrentResolution(current);
    EXPECT_EQ(current.width, 640);
    EXPECT_EQ(current.height, 480);

    // Back to a window at the same size, which then shrinks to fit the screen.
    m_Screen.RequestFullscreen(false);
    m_Screen.ApplyPendingRequests();
    EXPECT_FALSE(m_Screen.IsFullScreen());
    EXPECT_EQ(m_Screen.GetWidth(), 608);
    EXPECT_EQ(m_Screen.GetHeight(), 456);
}

// The private server has only 640x480: larger full-screen modes are refused by the display itself.
TEST_F(ScreenManagerWinTest, RefusedFullScreenModesFallToLowerOnesThenToAWindow)
{
    // A reference to the manager's own mode list, so replacing the modes changes what its next
    // switch tries.
    DisplayModesWin& modes = m_Screen.GetDisplayModes();
    PlatformDisplayMode desktop;
    ASSERT_TRUE(PlatformGetDesktopDisplayMode(&desktop));
    ASSERT_EQ(desktop.width, 640);
    const PlatformRect screen = {0, 0, 640, 480};
    DisplayMode small, large, larger;
    small.width = 640, small.height = 480;
    large.width = 800, large.height = 600;
    larger.width = 1024, larger.height = 768;

    // The list offers 1024x768, which the server lacks, so the refusal comes from the display and
    // not from a lookup in the list.
    modes.SetModesForTests({small, larger}, desktop, screen);
    {
        LogCapture log;
        // Returns true although the requested size was not reached: landing on a lower mode counts
        // as success, so callers must read the actual size afterwards.
        EXPECT_TRUE(m_Screen.SwitchResolutionNow(1024, 768, true, 0));
        EXPECT_NE(log.Text().find("Switching to resolution 1024x768 failed, trying lower one"), std::string::npos)
            << log.Text();
        EXPECT_EQ(log.Text().find("640x480 failed"), std::string::npos) << log.Text();
    }
    EXPECT_TRUE(m_Screen.IsFullScreen());
    EXPECT_EQ(m_Screen.GetWidth(), 640);
    EXPECT_EQ(m_Screen.GetHeight(), 480);

    // Every full-screen mode refused: a window at the last size tried, shrunk to fit the screen.
    modes.SetModesForTests({large, larger}, desktop, screen);
    {
        LogCapture log;
        // True once more, even though no full-screen mode worked, because the window fallback
        // succeeded.
        EXPECT_TRUE(m_Screen.SwitchResolutionNow(1024, 768, true, 0));
        const std::string text = log.Text();
        const std::size_t first = text.find("Switching to resolution 1024x768 failed, trying lower one");
        const std::size_t second = text.find("Switching to resolution 800x600 failed, trying lower one");
        EXPECT_NE(first, std::string::npos) << text;
        EXPECT_NE(second, std::string::npos) << text;
        // Modes are tried from the larger to the smaller one.
        EXPECT_LT(first, second);
        EXPECT_EQ(text.find("All resolution switches have failed"), std::string::npos) << text;
    }
    EXPECT_FALSE(m_Screen.IsFullScreen());
    // The last size tried was 800x600, larger than the 640x480 screen, so the window ends up at
    // 95% of the screen.
    EXPECT_EQ(m_Screen.GetWidth(), 608);
    EXPECT_EQ(m_Screen.GetHeight(), 456);
}

TEST_F(ScreenManagerWinTest, WindowWearsACaptionFrameOnlyWhenWindowed)
{
    constexpr std::uint32_t kFrame = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    // Starts with a resizable border and a maximize box, so the exact comparison below shows that
    // a switch removes them.
    PlatformSetWindowStyle(m_Window, WS_CAPTION | WS_THICKFRAME | WS_MAXIMIZEBOX);
    ASSERT_TRUE(m_Screen.SwitchResolutionNow(400, 300, false, 0));
    EXPECT_EQ(PlatformGetWindowStyle(m_Window), kFrame);

    ASSERT_TRUE(m_Screen.SwitchResolutionNow(640, 480, true, 0));
    ASSERT_TRUE(m_Screen.IsFullScreen());
    EXPECT_EQ(PlatformGetWindowStyle(m_Window), WS_POPUP);

    ASSERT_TRUE(m_Screen.SwitchResolutionNow(400, 300, false, 0));
    EXPECT_EQ(PlatformGetWindowStyle(m_Window), kFrame);

    // Pop-up window mode keeps the window frameless when windowed too.
    m_Screen.GetDisplayModes().SetPopupWindow(true);
    // Asks for the size and mode already in use: the style must be applied even when nothing else
    // changes.
    ASSERT_TRUE(m_Screen.SwitchResolutionNow(400, 300, false, 0));
    EXPECT_EQ(PlatformGetWindowStyle(m_Window), WS_POPUP);
}
