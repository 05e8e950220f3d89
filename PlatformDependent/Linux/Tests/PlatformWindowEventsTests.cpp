/*
 * Feeds SDL events to a real window and checks which window messages reach its procedure, in what
 * order and with what packed parameters. Fixture tests push events, which wait in SDL's queue
 * until Pump dispatches them and returns the recorded messages of the requested kinds. Pump clears
 * the record first, so a test checks just what arrived since its previous call. The last test
 * works without the fixture, because it compares window frames and needs an X server for that.
 */
#include "PlatformDependent/Linux/Tests/RecordingWindowTestSupport.h"
#include "PlatformDependent/PlatformClipboard.h"
#include "PlatformDependent/PlatformMessageKeys.h"
#include "PlatformDependent/PlatformMessageQueue.h"
#include "PlatformDependent/PlatformWindow.h"
#include "Testing/XvfbDisplay.h"

#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstdlib>
#include <cstring>
#include <vector>

using namespace recordingwindow;

namespace
{
class PlatformWindowEventsTest : public RecordingWindowTest
{
protected:
    // CS_DBLCLKS matters to the mouse test: it asks for a second press to arrive as a double-click
    // message.
    PlatformWindowEventsTest() : RecordingWindowTest("Test.Shown", CS_DBLCLKS) {}
    // The event carries the window's SDL ID, which ties it to m_System. SDL_PushEvent copies the
    // event, so the local may go out of scope before Pump runs.
    void PushWindowEvent(Uint8 kind)
    {
        SDL_Event event = {};
        event.type = SDL_WINDOWEVENT;
        event.window.windowID = SDL_GetWindowID(m_System);
        event.window.event = kind;
        SDL_PushEvent(&event);
    }
    // The pressed or released state is derived from the type so that the two agree; a non-zero
    // repeat marks a key that is held down.
    void PushKey(Uint32 type, SDL_Scancode scancode, SDL_Keycode keycode, Uint16 mod, Uint8 repeat)
    {
        SDL_Event event = {};
        event.type = type;
        event.key.windowID = SDL_GetWindowID(m_System);
        event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        event.key.repeat = repeat;
        event.key.keysym.scancode = scancode;
        event.key.keysym.sym = keycode;
        event.key.keysym.mod = mod;
        SDL_PushEvent(&event);
    }
};

TEST_F(PlatformWindowEventsTest, ShownWindowIsPaintedOnceValidated)
{
    EXPECT_TRUE(PlatformIsWindowVisible(m_Window));
    EXPECT_FALSE(PlatformHasDisplay()); // the headless driver is no display for dialogs
    // SetUp created the window with WS_VISIBLE, so a first paint is already due without a pushed
    // event.
    const std::vector<Received> painted = Pump({WM_PAINT});
    EXPECT_EQ(painted.size(), 1u); // the default procedure validated it
    PushWindowEvent(SDL_WINDOWEVENT_EXPOSED);
    EXPECT_EQ(Pump({WM_PAINT}).size(), 1u);
    // Hiding keeps the window and its system window; a hidden window is not painted.
    EXPECT_TRUE(PlatformShowWindow(m_Window, SW_HIDE));
    PlatformInvalidateWindow(m_Window);
    EXPECT_EQ(Pump({WM_PAINT}).size(), 0u);
}

TEST_F(PlatformWindowEventsTest, WindowEventsBecomeActivationCloseAndSizeMessages)
{
    // An empty list still dispatches everything waiting, which keeps the messages of window
    // creation out of the checks below.
    Pump({});
    PushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
    PushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
    const std::vector<Received> focus = Pump({WM_ACTIVATE, WM_SETFOCUS, WM_KILLFOCUS});
    // Two focus changes give two messages apiece, with WM_ACTIVATE ahead of the focus message both
    // times.
    ASSERT_EQ(focus.size(), 4u);
    EXPECT_EQ(focus[0].message, WM_ACTIVATE);
    EXPECT_EQ(PlatformLowWord(focus[0].wParam), WA_ACTIVE);
    EXPECT_EQ(focus[1].message, WM_SETFOCUS);
    EXPECT_EQ(focus[2].message, WM_ACTIVATE);
    EXPECT_EQ(PlatformLowWord(focus[2].wParam), WA_INACTIVE);
    EXPECT_EQ(focus[3].message, WM_KILLFOCUS);

    // This resizes the real window instead of pushing a made-up event. More than one WM_SIZE may
    // arrive, so the last one is checked: width in the low word of lParam, height in the high
    // word.
    SDL_SetWindowSize(m_System, 400, 300);
    const std::vector<Received> sized = Pump({WM_SIZE});
    ASSERT_FALSE(sized.empty());
    EXPECT_EQ(PlatformSignedLowWord(sized.back().lParam), 400);
    EXPECT_EQ(PlatformSignedHighWord(sized.back().lParam), 300);

    // Closing from the system: the default procedure destroys the window.
    PushWindowEvent(SDL_WINDOWEVENT_CLOSE);
    // Once WM_DESTROY has been handled m_Window is a stale pointer, which is why TearDown asks
    // PlatformIsWindow before destroying it.
    const std::vector<Received> closed = Pump({WM_CLOSE, WM_DESTROY});
    ASSERT_EQ(closed.size(), 2u);
    EXPECT_EQ(closed[0].message, WM_CLOSE);
    EXPECT_FALSE(PlatformIsWindow(m_Window));
}

TEST_F(PlatformWindowEventsTest, KeysTextAndMouseBecomeInputMessages)
{
    Pump({});
    // Alt+Enter, then the same held down (a repeat), then a plain key and its release.
    PushKey(SDL_KEYDOWN, SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LALT, 0);
    PushKey(SDL_KEYDOWN, SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LALT, 1);
    PushKey(SDL_KEYDOWN, SDL_SCANCODE_A, SDLK_a, KMOD_NONE, 0);
    PushKey(SDL_KEYUP, SDL_SCANCODE_RSHIFT, SDLK_RSHIFT, KMOD_NONE, 0);
    SDL_Event text = {};
    text.type = SDL_TEXTINPUT;
    text.text.windowID = SDL_GetWindowID(m_System);
    std::strcpy(text.text.text, "\xC3\xA9\xF0\x9F\x98\x80"); // e acute, then a character beyond 16 bits
    SDL_PushEvent(&text);
    const std::vector<Received> keys = Pump({WM_KEYDOWN, WM_KEYUP, WM_SYSKEYDOWN, WM_CHAR});
    // Two system key presses, one plain press, one release and three characters make seven; the
    // text yields three because its second character needs two 16-bit units.
    ASSERT_EQ(keys.size(), 7u);
    EXPECT_EQ(keys[0].message, WM_SYSKEYDOWN);
    EXPECT_EQ(keys[0].wParam, VK_RETURN);
    // The low word holds the repeat count 1, the scan code 0x1C starts at bit 16, and the Alt bit
    // is set on top.
    EXPECT_EQ(keys[0].lParam, 1 | (0x1C << 16) | kKeyAltDownBit);
    EXPECT_EQ(keys[1].message, WM_SYSKEYDOWN);
    EXPECT_NE(keys[1].lParam & kKeyPreviousStateBit, 0); // the repeat bit
    EXPECT_EQ(keys[2].message, WM_KEYDOWN);
    EXPECT_EQ(keys[2].wParam, PlatformWParam('A'));
    EXPECT_EQ(keys[3].message, WM_KEYUP);
    // The right Shift key is reported as the general VK_SHIFT; the scan code 0x36 in lParam still
    // tells which side it was. A release carries both the previous-state and the transition bit.
    EXPECT_EQ(keys[3].wParam, VK_SHIFT);
    EXPECT_EQ(keys[3].lParam, 1 | (0x36 << 16) | kKeyPreviousStateBit | kKeyTransitionBit);
    // The bytes C3 A9 decode to U+00E9, which fits one unit. F0 9F 98 80 decode to U+1F600: less
    // 0x10000 that is 0xF600, whose upper ten bits 0x3D give 0xD83D and lower ten bits 0x200 give
    // 0xDE00.
    EXPECT_EQ(keys[4].wParam, 0xE9u);
    EXPECT_EQ(keys[5].wParam, 0xD83Du);
    EXPECT_EQ(keys[6].wParam, 0xDE00u);

    SDL_Event button = {};
    button.type = SDL_MOUSEBUTTONDOWN;
    button.button.windowID = SDL_GetWindowID(m_System);
    button.button.button = SDL_BUTTON_LEFT;
    button.button.clicks = 1;
    button.button.x = 12;
    button.button.y = -3;
    SDL_PushEvent(&button);
    // The same struct can be changed and pushed again because the queue holds its own copy of the
    // first press.
    button.button.clicks = 2; // the class asked for double clicks
    SDL_PushEvent(&button);
    button.type = SDL_MOUSEBUTTONUP;
    button.button.button = SDL_BUTTON_X2;
    SDL_PushEvent(&button);
    const std::vector<Received> mouse = Pump({WM_LBUTTONDOWN, WM_LBUTTONDBLCLK, WM_XBUTTONUP});
    ASSERT_EQ(mouse.size(), 3u);
    EXPECT_EQ(mouse[0].message, WM_LBUTTONDOWN);
    EXPECT_EQ(PlatformSignedLowWord(mouse[0].lParam), 12);
    // A position left of or above the window is negative, so the word must be read as signed: -3
    // is stored as 0xFFFD and would otherwise read as 65533.
    EXPECT_EQ(PlatformSignedHighWord(mouse[0].lParam), -3);
    EXPECT_EQ(mouse[1].message, WM_LBUTTONDBLCLK);
    EXPECT_EQ(mouse[2].message, WM_XBUTTONUP);
    // Both extra buttons share one message, and the high word of wParam says which of them it was.
    EXPECT_EQ(PlatformHighWord(mouse[2].wParam), XBUTTON2);
}

TEST_F(PlatformWindowEventsTest, ClipboardKeepsTextWhileTheVideoSystemRuns)
{
    // The carriage return must survive the round trip, so the line ending is compared as well as
    // the words.
    EXPECT_TRUE(PlatformSetClipboardText("details\r\nline two"));
    EXPECT_EQ(PlatformGetClipboardText(), "details\r\nline two");
}
} // namespace

// The headless driver keeps no frame, so this one runs on a private X server.
TEST(PlatformWindowStyle, StyleDecidesTheSystemWindowsFrame)
{
    ASSERT_TRUE(XvfbDisplay::Available()) << "this test needs Xvfb (scripts/install-deps.sh installs it)";
    XvfbDisplay display;
    ASSERT_TRUE(display.Started());
    display.Export();
    // RecordingWindowTest sets this variable to the headless driver and leaves it set, so after
    // fixture tests in the same process it would still override the exported display.
    unsetenv("SDL_VIDEODRIVER");
    ASSERT_NE(PlatformRegisterWindowClass("Test.Style", PlatformDefWindowProc, 0), 0);
    PlatformWindow* window =
        PlatformCreateWindow("Test.Style", "Style", WS_CAPTION | WS_VISIBLE, 0, 0, 320, 240, nullptr, nullptr);
    ASSERT_NE(window, nullptr) << PlatformWindowErrorText();
    SDL_Window* system = static_cast<SDL_Window*>(PlatformSystemWindow(window));
    ASSERT_NE(system, nullptr);
    // Just these two bits are compared, since SDL reports other flags, such as shown or focused,
    // in the same value.
    const Uint32 kFrameFlags = SDL_WINDOW_BORDERLESS | SDL_WINDOW_RESIZABLE;

    // WS_VISIBLE was passed at creation but is not part of the style read back; visibility is
    // asked for separately.
    EXPECT_EQ(PlatformGetWindowStyle(window), WS_CAPTION);
    // A caption alone means a framed window of fixed size: neither borderless nor resizable.
    EXPECT_EQ(SDL_GetWindowFlags(system) & kFrameFlags, 0u);
    ASSERT_TRUE(PlatformSetWindowStyle(window, WS_POPUP | WS_VISIBLE));
    EXPECT_EQ(PlatformGetWindowStyle(window), WS_POPUP);
    EXPECT_EQ(SDL_GetWindowFlags(system) & kFrameFlags, Uint32(SDL_WINDOW_BORDERLESS));
    ASSERT_TRUE(PlatformSetWindowStyle(window, WS_CAPTION | WS_THICKFRAME));
    EXPECT_EQ(SDL_GetWindowFlags(system) & kFrameFlags, Uint32(SDL_WINDOW_RESIZABLE));
    EXPECT_TRUE(PlatformIsWindowVisible(window)); // the style does not hide the window

    PlatformDestroyWindow(window);
    // The pointer now names a destroyed window; setting its style must be refused and reading it
    // must give 0.
    EXPECT_FALSE(PlatformSetWindowStyle(window, WS_POPUP));
    EXPECT_EQ(PlatformGetWindowStyle(window), 0u);
    // Without a fixture the test cleans up itself, in the order TearDown uses: window, class, then
    // the windowing system.
    PlatformUnregisterWindowClass("Test.Style");
    PlatformShutdownWindowing();
}
