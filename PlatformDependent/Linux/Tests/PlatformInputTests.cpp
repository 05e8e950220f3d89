// Key state, mouse capture, raw motion and the input method's messages over the video system, on its headless driver.

#include "PlatformDependent/Linux/Tests/RecordingWindowTestSupport.h"
#include "PlatformDependent/PlatformInput.h"
#include "PlatformDependent/PlatformMessageKeys.h"
#include "PlatformDependent/PlatformMessageQueue.h"
#include "PlatformDependent/PlatformWindow.h"

#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

using namespace recordingwindow;

namespace
{
// Runs on the window of the base fixture: m_System is its SDL side, whose id the pushed events
// carry, and m_Window is the handle the platform calls take.
class PlatformInputTest : public RecordingWindowTest
{
protected:
    PlatformInputTest() : RecordingWindowTest("Test.Input", 0) {}
    void TearDown() override
    {
        // The capture and SDL's modifier state belong to the process, not to one window, so both
        // are reset before the base fixture tears down, or they would leak into the next test.
        PlatformReleaseCapture();
        SDL_SetModState(KMOD_NONE);
        RecordingWindowTest::TearDown();
    }
    // Queues a text event for the fixture's window. The type decides which member of the SDL union
    // is filled, and the copy is cut to that member's fixed array. Nothing is delivered until the
    // test pumps.
    void PushText(Uint32 type, const char* text)
    {
        SDL_Event event = {};
        event.type = type;
        if (type == SDL_TEXTEDITING)
        {
            event.edit.windowID = SDL_GetWindowID(m_System);
            SDL_strlcpy(event.edit.text, text, sizeof(event.edit.text));
        }
        else
        {
            event.text.windowID = SDL_GetWindowID(m_System);
            SDL_strlcpy(event.text.text, text, sizeof(event.text.text));
        }
        SDL_PushEvent(&event);
    }
};

TEST_F(PlatformInputTest, TheKeyStateTellsTheSidesOfShiftControlAndAltApart)
{
    SDL_SetModState(SDL_Keymod(KMOD_LSHIFT | KMOD_RCTRL | KMOD_RGUI));
    // A code without a side is held when either side is: left Shift alone makes VK_SHIFT true and
    // VK_RSHIFT false. No Alt is held, so VK_MENU and VK_LMENU are both up.
    const std::pair<std::uint32_t, bool> cases[] = {
        {VK_LSHIFT, true},  {VK_RSHIFT, false}, {VK_SHIFT, true},  {VK_LCONTROL, false}, {VK_RCONTROL, true},
        {VK_CONTROL, true}, {VK_MENU, false},   {VK_LMENU, false}, {VK_RWIN, true},      {VK_LWIN, false},
    };
    for (const auto& [virtualKey, held] : cases)
        EXPECT_EQ(PlatformGetAsyncKeyState(virtualKey), held ? 0x8000 : 0) << "virtual key " << virtualKey;
    // The caps lock's toggle is not the key held.
    SDL_SetModState(KMOD_CAPS);
    EXPECT_EQ(PlatformGetAsyncKeyState(VK_CAPITAL), 0);
}

TEST_F(PlatformInputTest, MouseMotionAndTheWheelAlsoArriveAsRawInput)
{
    SDL_Event motion = {};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.windowID = SDL_GetWindowID(m_System);
    motion.motion.x = 40;
    motion.motion.y = 30;
    // Raw input carries the relative motion; the position 40, 30 must not show up in it.
    motion.motion.xrel = -3;
    motion.motion.yrel = 7;
    SDL_PushEvent(&motion);
    SDL_Event wheel = {};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.windowID = SDL_GetWindowID(m_System);
    wheel.wheel.y = -2;
    SDL_PushEvent(&wheel);

    const std::vector<Received> raw = Pump({WM_INPUT});
    ASSERT_EQ(raw.size(), 2u);
    EXPECT_EQ(PlatformLowWord(raw[0].wParam), RIM_TYPEMOUSE);
    // Both movements share lParam as signed 16-bit halves, x low and y high: -3 and 7 travel as
    // 0x0007FFFD, so each half has to be read back with its sign.
    EXPECT_EQ(PlatformSignedLowWord(raw[0].lParam), -3);
    EXPECT_EQ(PlatformSignedHighWord(raw[0].lParam), 7);
    // One wheel step counts 120, so -2 steps give -240. The high word holds that as 0xFF10, which
    // without the signed cast would read as 65296.
    EXPECT_EQ(std::int16_t(PlatformHighWord(raw[1].wParam)), -240);
}

TEST_F(PlatformInputTest, TheWindowLosingTheCaptureIsTold)
{
    // The second window uses the same recording procedure, so messages to either window land in
    // one list and the window field tells them apart.
    ASSERT_NE(PlatformRegisterWindowClass("Test.Input.Hidden", RecordingProc, 0), 0);
    PlatformWindow* other = PlatformCreateWindow("Test.Input.Hidden", "", WS_CAPTION, 0, 0, 10, 10, nullptr, nullptr);
    ASSERT_NE(other, nullptr);
    // Setting the capture answers with the previous holder, which is null the first time.
    EXPECT_EQ(PlatformSetCapture(m_Window), nullptr);
    ReceivedMessages().clear();
    EXPECT_EQ(PlatformSetCapture(other), m_Window);
    ASSERT_EQ(ReceivedMessages().size(), 1u);
    EXPECT_EQ(ReceivedMessages()[0].window, m_Window);
    EXPECT_EQ(ReceivedMessages()[0].message, WM_CAPTURECHANGED);
    // The loser is told who took the capture.
    EXPECT_EQ(ReceivedMessages()[0].lParam, PlatformLParam(reinterpret_cast<std::intptr_t>(other)));

    ReceivedMessages().clear();
    EXPECT_TRUE(PlatformReleaseCapture());
    ASSERT_EQ(ReceivedMessages().size(), 1u);
    EXPECT_EQ(ReceivedMessages()[0].window, other);
    EXPECT_EQ(PlatformGetCapture(), nullptr);
    // With no holder left there is nothing to release, and the call says so.
    EXPECT_FALSE(PlatformReleaseCapture());

    // A destroyed window holds no capture.
    PlatformSetCapture(other);
    // The capture has to go with the window, or the getter would hand out a dead handle.
    PlatformDestroyWindow(other);
    EXPECT_EQ(PlatformGetCapture(), nullptr);
    PlatformUnregisterWindowClass("Test.Input.Hidden");
}

TEST_F(PlatformInputTest, EditingEventsAreACompositionWhoseCommitIsItsResult)
{
    PushText(SDL_TEXTEDITING, "ab");
    // WM_CHAR is asked for as well, so that text also arriving as characters would raise the
    // count.
    std::vector<Received> messages =
        Pump({WM_IME_STARTCOMPOSITION, WM_IME_COMPOSITION, WM_IME_ENDCOMPOSITION, WM_CHAR});
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].message, WM_IME_STARTCOMPOSITION);
    EXPECT_EQ(messages[1].message, WM_IME_COMPOSITION);
    EXPECT_EQ(messages[1].lParam, PlatformLParam(GCS_COMPSTR));
    std::u16string text;
    ASSERT_TRUE(PlatformGetCompositionString(m_Window, GCS_COMPSTR, &text));
    EXPECT_EQ(text, u"ab");

    // The two UTF-8 bytes are one character and come back as the single UTF-16 unit U+00E9. The
    // commit sends the result first and the end after it, without a second start.
    PushText(SDL_TEXTINPUT, "\xC3\xA9");
    messages = Pump({WM_IME_STARTCOMPOSITION, WM_IME_COMPOSITION, WM_IME_ENDCOMPOSITION, WM_CHAR});
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].message, WM_IME_COMPOSITION);
    EXPECT_EQ(messages[0].lParam, PlatformLParam(GCS_RESULTSTR));
    EXPECT_EQ(messages[1].message, WM_IME_ENDCOMPOSITION);
    ASSERT_TRUE(PlatformGetCompositionString(m_Window, GCS_RESULTSTR, &text));
    EXPECT_EQ(text, u"\u00E9");
    // Read once; the composition is over.
    EXPECT_FALSE(PlatformGetCompositionString(m_Window, GCS_RESULTSTR, &text));
    EXPECT_FALSE(PlatformGetCompositionString(m_Window, GCS_COMPSTR, &text));

    // Without an input context there is no composition, and typed text is characters.
    ASSERT_TRUE(PlatformSetInputContext(m_Window, false));
    // The editing event must leave no trace now, so of the two events only the typed one produces
    // a message.
    PushText(SDL_TEXTEDITING, "x");
    PushText(SDL_TEXTINPUT, "x");
    messages = Pump({WM_IME_STARTCOMPOSITION, WM_IME_COMPOSITION, WM_IME_ENDCOMPOSITION, WM_CHAR});
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].message, WM_CHAR);
    EXPECT_EQ(messages[0].wParam, PlatformWParam('x'));
}
} // namespace
