// The keyboard and mouse base of the input back ends: what a poll hands to the input manager, what losing the focus
// releases, how key messages become key codes, and the GUI event each window message makes.

#include "PlatformDependent/WinPlayer/Tests/PlayerInputTestSupport.h"
#include "PlatformDependent/WinPlayer/VirtualKeyToKeyCode.h"
#include "Runtime/Input/InputEvent.h"
#include "Testing/LogCapture.h"

using namespace playerinput;

namespace
{
// A back end whose devices the test plays: raw motion, mouse buttons and joysticks are added by hand.
class TestBackEnd : public InputBackEnd
{
public:
    PlatformResult OnDeviceChange(const EngineString&, bool) override { return 0; }
    // Stands in for the device read. A false result makes Poll fail and keep what was gathered.
    bool ReadDevices() override { return readSucceeds; }

    // Takes raw device units; Poll does the scaling and turns y round.
    void AddMotion(float dx, float dy, float wheel)
    {
        m_MouseDelta[0] += dx;
        m_MouseDelta[1] += dy;
        m_MouseDelta[2] += wheel;
    }
    void AddMouseButton(int button, bool pressed) { m_MouseButtonEvents.push_back({button, pressed}); }
    JoystickState& AddJoystick(int number)
    {
        // An existing row of that number is replaced. Numbers count from 0 here while the input
        // manager's joysticks count from 1, so AddJoystick(0) is read back as joystick 1.
        std::shared_ptr<JoystickState>& state = m_Joysticks[number];
        state = std::make_shared<JoystickState>(number);
        return *state;
    }
    void Key(std::uint32_t virtualKey, bool down, bool extended = false)
    {
        // The value 1 is a repeat count of one. A release also carries the transition and
        // previous-state bits, as Windows sends them with WM_KEYUP.
        PlatformLParam lParam = 1;
        if (extended)
            lParam |= kKeyExtendedBit;
        if (!down)
            lParam |= kKeyTransitionBit | kKeyPreviousStateBit;
        OnKeyMessage(nullptr, down ? WM_KEYDOWN : WM_KEYUP, virtualKey, lParam);
    }

    bool readSucceeds = true;
};

// Each joystick button has two codes: one for any joystick, from 330, and one for its own
// joystick, in blocks of 20 from 350. Button 3 of joystick 1 is therefore 333 and 353, and button
// 0 of joystick 2 is 370.
constexpr int kKeyA = 97;
constexpr int kMouse0 = 323;
constexpr int kAnyJoystickButton3 = 333;
constexpr int kJoystick1Button3 = 353;

using InputBackEndTest = PlayerInputTest;

TEST(VirtualKeyToKeyCodeTest, HoldsTheKeysOfTheTableAndNothingElse)
{
    // The count catches an entry added or lost anywhere in the table, while the spots below check
    // single values.
    int nonZero = 0;
    for (std::uint32_t vk = 0; vk < 256; ++vk)
        nonZero += VirtualKeyToKeyCode(vk) != 0 ? 1 : 0;
    EXPECT_EQ(nonZero, 109);

    // The last F key with a code is 0x7E (282 + 14 = 296); 0x7F has none. 0x10, Shift without a
    // side, gives 0 because its side must be found first, and 0x300 lies outside the 256 virtual
    // keys.
    const std::pair<std::uint32_t, int> spots[] = {
        {0xDF, 96},  {0xE2, 92},  {0x2C, 317}, {0x5B, 310}, {'A', 97},   {'Z', 122},  {'0', 48},   {0x69, 265},
        {0x70, 282}, {0x7E, 296}, {0x7F, 0},   {0x10, 0},   {0x11, 306}, {0xA3, 305}, {0x2E, 127}, {0x300, 0},
    };
    for (const auto& [vk, code] : spots)
        EXPECT_EQ(VirtualKeyToKeyCode(vk), code) << "virtual key " << vk;
}

TEST_F(InputBackEndTest, LosingTheFocusReleasesHeldKeysButtonsAndJoysticksForTheNextFrame)
{
    TestBackEnd backEnd;
    backEnd.SetActive(true);
    backEnd.Key('A', true);
    backEnd.AddMouseButton(0, true);
    JoystickState& joystick = backEnd.AddJoystick(0);
    joystick.axes[2] = 0.5f;
    joystick.buttonEvents.push_back({3, true});
    ASSERT_TRUE(backEnd.Poll(false));
    // The presses must have arrived, or the release checks further down would pass without testing
    // anything. The one joystick button shows under both of its codes.
    ASSERT_TRUE(Input().GetKey(kKeyA));
    ASSERT_TRUE(Input().GetKey(kMouse0));
    ASSERT_TRUE(Input().GetKey(kAnyJoystickButton3));
    ASSERT_TRUE(Input().GetKey(kJoystick1Button3));
    ASSERT_EQ(Input().GetJoystickAxis(1, 2), 0.5f);
    // Ends the frame of the presses, so that the key-up seen below belongs to the loss of focus.
    Input().EndFrame();

    // Alt+Tab away while everything is held; a key event gathered meanwhile is dropped too.
    backEnd.Key('B', true);
    // The releases reach the input manager within this call; no poll comes between it and the
    // checks.
    backEnd.SetActive(false);
    EXPECT_FALSE(Input().GetKey(kKeyA));
    EXPECT_TRUE(Input().GetKeyUp(kKeyA));
    EXPECT_FALSE(Input().GetKey(kMouse0));
    EXPECT_FALSE(Input().GetKey(kAnyJoystickButton3));
    EXPECT_FALSE(Input().GetKey(kJoystick1Button3));
    EXPECT_EQ(Input().GetJoystickAxis(1, 2), 0.0f);
    // The back end's own row must be at rest as well, or the next poll would hand over 0.5 again.
    EXPECT_EQ(joystick.axes[2], 0.0f);

    backEnd.SetActive(true);
    ASSERT_TRUE(backEnd.Poll(false));
    // 98 is the code of B, whose press was still waiting when the focus went.
    EXPECT_FALSE(Input().GetKey(98));
}

TEST_F(InputBackEndTest, PollHandsOverScaledMotionButtonsKeysAndJoysticksThenClears)
{
    TestBackEnd backEnd;
    backEnd.SetActive(true);
    backEnd.AddMotion(10.0f, 4.0f, 1.0f);
    backEnd.AddMouseButton(1, true);
    backEnd.Key('A', true);
    JoystickState& joystick = backEnd.AddJoystick(1);
    joystick.axes[0] = -1.0f;
    joystick.buttonEvents.push_back({0, true});
    joystick.buttonEvents.push_back({25, true}); // beyond the buttons a row has: skipped
    ASSERT_TRUE(backEnd.Poll(false));

    // Motion is halved and y changes sign, as raw y grows downwards: 10 becomes 5 and 4 becomes
    // -2. The wheel step passes unscaled.
    EXPECT_EQ(Input().GetMouseDelta(), Vector3f(5.0f, -2.0f, 1.0f));
    EXPECT_TRUE(Input().GetKey(kMouse0 + 1));
    EXPECT_TRUE(Input().GetKey(kKeyA));
    EXPECT_EQ(Input().GetJoystickAxis(2, 0), -1.0f);
    // Button 0 under its code for any joystick; the next line checks the code of joystick 2, which
    // is row 1 here.
    EXPECT_TRUE(Input().GetKey(330));
    EXPECT_TRUE(Input().GetKey(370)); // "joystick 2 button 0"
    // The skipped event for button 25 is removed along with the valid one.
    EXPECT_TRUE(joystick.buttonEvents.empty());

    // Everything gathered was handed over once; the joystick's axes stay.
    Input().SetMouseDelta(Vector3f(0.0f, 0.0f, 0.0f));
    // The delta was set to zero by hand first, so motion handed over a second time would show.
    ASSERT_TRUE(backEnd.Poll(false));
    EXPECT_EQ(Input().GetMouseDelta(), Vector3f(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(joystick.axes[0], -1.0f);
}

TEST_F(InputBackEndTest, AFocusedTextFieldEatsKeysButNotMouseButtonsOrJoysticks)
{
    // Keys are held back when both conditions are set: a text field has the focus and the eat flag
    // is on. The second half of the test turns off the flag alone.
    Input().SetTextFieldHasFocus(true);
    Input().SetEatKeyPressOnTextFieldFocus(true);
    TestBackEnd backEnd;
    backEnd.SetActive(true);
    backEnd.Key('A', true);
    backEnd.AddMouseButton(0, true);
    backEnd.AddJoystick(0).buttonEvents.push_back({3, true});
    ASSERT_TRUE(backEnd.Poll(false));
    EXPECT_FALSE(Input().GetKey(kKeyA));
    EXPECT_TRUE(Input().GetKey(kMouse0));
    EXPECT_TRUE(Input().GetKey(kJoystick1Button3));

    // Without the eat flag the field lets the game see the keys as well.
    Input().SetEatKeyPressOnTextFieldFocus(false);
    // Pressed anew, so the check does not rest on the press that was eaten.
    backEnd.Key('A', true);
    ASSERT_TRUE(backEnd.Poll(false));
    EXPECT_TRUE(Input().GetKey(kKeyA));
}

TEST_F(InputBackEndTest, WhatIsGatheredWaitsWhileInactiveOrUnreadableAndIsDroppedOnDiscard)
{
    TestBackEnd backEnd;
    // Key messages are gathered even before the back end is made active; this press is the one
    // that arrives two polls later.
    backEnd.Key('A', true);
    EXPECT_TRUE(backEnd.Poll(false)); // not active: nothing happens
    EXPECT_FALSE(Input().GetKey(kKeyA));

    backEnd.SetActive(true);
    backEnd.readSucceeds = false;
    // The failed poll hands over nothing and drops nothing, as the successful one after it shows.
    EXPECT_FALSE(backEnd.Poll(false));
    EXPECT_FALSE(Input().GetKey(kKeyA));

    backEnd.readSucceeds = true;
    EXPECT_TRUE(backEnd.Poll(false));
    EXPECT_TRUE(Input().GetKey(kKeyA));

    backEnd.Key('B', true);
    backEnd.AddMotion(8.0f, 8.0f, 0.0f);
    // Discarding still counts as a successful poll. The plain poll after it shows that neither the
    // key nor the motion was kept.
    EXPECT_TRUE(backEnd.Poll(true));
    EXPECT_TRUE(backEnd.Poll(false));
    EXPECT_FALSE(Input().GetKey(98));
    EXPECT_EQ(Input().GetMouseDelta(), Vector3f(0.0f, 0.0f, 0.0f));
}

TEST_F(InputBackEndTest, KeyMessagesTellShiftSidesKeypadEnterAndRightControlAndAltApart)
{
    TestBackEnd backEnd;
    backEnd.SetActive(true);
    struct Case
    {
        std::uint32_t virtualKey;
        bool extended;
        int code; // 0: no key
    };
    // The extended bit marks the keypad's Enter and the right-hand Control and Alt; the same
    // virtual key without it is the main Enter or the left-hand key.
    const Case cases[] = {
        {VK_RETURN, true, 271}, {VK_RETURN, false, 13}, {VK_CONTROL, true, 305}, {VK_CONTROL, false, 306},
        {VK_MENU, true, 307},   {VK_MENU, false, 308},  {VK_F1, false, 282},     {0x07, false, 0},
    };
    for (const Case& c : cases)
    {
        // No key-up is sent between the cases, so the previous key has to be cleared here or
        // AnyKey would still see it.
        Input().ResetState();
        backEnd.Key(c.virtualKey, true, c.extended);
        ASSERT_TRUE(backEnd.Poll(false));
        if (c.code != 0)
            EXPECT_TRUE(Input().GetKey(c.code)) << "virtual key " << c.virtualKey << " extended " << c.extended;
        else
            EXPECT_FALSE(Input().AnyKey()) << "virtual key " << c.virtualKey;
    }
    // Codes past the virtual keys are no key at all.
    Input().ResetState();
    // The low byte of 0x141 is 0x41, the virtual key of A, so cutting the value down to a byte
    // would wrongly press A.
    backEnd.OnKeyMessage(nullptr, WM_KEYDOWN, 0x141, 1);
    ASSERT_TRUE(backEnd.Poll(false));
    EXPECT_FALSE(Input().AnyKey());

    // Shift: both sides as they are now; releasing one leaves the other held.
    Input().ResetState();
    // The message says just VK_SHIFT, so the sides come from the keys held at that moment. One
    // message can therefore press both 304 (left) and 303 (right).
    HeldKeys() = {VK_SHIFT, VK_LSHIFT, VK_RSHIFT};
    backEnd.Key(VK_SHIFT, true);
    ASSERT_TRUE(backEnd.Poll(false));
    EXPECT_TRUE(Input().GetKey(304));
    EXPECT_TRUE(Input().GetKey(303));
    Input().EndFrame();
    // Left Shift is gone from the held keys while the right one remains, so the release message
    // must let go of 304 alone.
    HeldKeys() = {VK_SHIFT, VK_RSHIFT};
    backEnd.Key(VK_SHIFT, false);
    ASSERT_TRUE(backEnd.Poll(false));
    EXPECT_FALSE(Input().GetKey(304));
    EXPECT_TRUE(Input().GetKey(303));
}

TEST_F(InputBackEndTest, TheCursorPositionCountsFromTheBottomRowAndIsNotClampedToTheWindow)
{
    float x = 0.0f, y = 0.0f;
    // The point lies in the last client row, kHeight - 1, and flipping gives (kHeight - 1) -
    // (kHeight - 1) = 0. The point 20 rows above the window gives (kHeight - 1) + 20 = kHeight +
    // 19.
    ASSERT_TRUE(InputBackEnd::ScreenToClientFlipped(m_Window, kLeft + 7, kTop + kHeight - 1, x, y));
    EXPECT_EQ(x, 7.0f);
    EXPECT_EQ(y, 0.0f);
    // Above the window: y beyond the client height.
    ASSERT_TRUE(InputBackEnd::ScreenToClientFlipped(m_Window, kLeft - 3, kTop - 20, x, y));
    EXPECT_EQ(x, -3.0f);
    EXPECT_EQ(y, float(kHeight + 19));

    LogCapture log;
    EXPECT_FALSE(InputBackEnd::ScreenToClientFlipped(nullptr, 0, 0, x, y));
    EXPECT_NE(log.Text().find("<I.Mouse> Failed to convert screen coordinates to client:\r\n"), std::string::npos);
}

// One row of the message table: the message as it arrives, then the fields expected in the event.
// The name is printed when a row fails.
struct EventCase
{
    const char* name;
    std::uint32_t message;
    PlatformWParam wParam;
    PlatformLParam lParam;
    SInt32 type;
    SInt32 button;
    SInt32 clickCount;
    UInt16 keyCode;
    UInt16 character;
    SInt32 modifiers;
};

TEST_F(InputBackEndTest, EachWindowMessageMakesTheEventOfItsRow)
{
    constexpr SInt32 kFn = kEventModifierFunctionKey;
    // Key messages fill the key code and character messages the character, so one keystroke can
    // make two events. Return's character 13 becomes 10. The characters of backspace and delete
    // are ignored because the key-down event already serves those keys, yet their character field
    // is still filled.
    const EventCase cases[] = {
        {"backspace key", WM_KEYDOWN, VK_BACK, 1, kEventKeyDown, 0, 0, 8, 0, kFn},
        {"backspace character", WM_CHAR, 8, 1, kEventIgnore, 0, 0, 0, 8, 0},
        {"return character", WM_CHAR, 13, 1, kEventKeyDown, 0, 0, 0, 10, 0},
        {"tab character", WM_CHAR, 9, 1, kEventKeyDown, 0, 0, 0, 9, 0},
        {"delete character", WM_CHAR, 127, 1, kEventIgnore, 0, 0, 0, 127, 0},
        {"released character", WM_CHAR, 'a', 1 | kKeyTransitionBit, kEventIgnore, 0, 0, 0, 0, 0},
        {"shift key", WM_KEYDOWN, VK_SHIFT, 1, kEventIgnore, 0, 0, 0, 0, 0},
        {"f1 key", WM_SYSKEYDOWN, VK_F1, 1, kEventKeyDown, 0, 0, 282, 0, kFn},
        {"left arrow up", WM_KEYUP, VK_LEFT, 1 | kKeyTransitionBit, kEventKeyUp, 0, 0, 276, 0, kFn},
        {"semicolon key", WM_KEYDOWN, VK_OEM_1, 1, kEventKeyDown, 0, 0, 59, 0, 0},
        // The side-specific virtual keys of Control and Alt lie in the range that marks function keys.
        {"right control", WM_KEYDOWN, VK_CONTROL, 1 | kKeyExtendedBit, kEventKeyDown, 0, 0, 305, 0, kFn},
        {"left alt", WM_SYSKEYDOWN, VK_MENU, 1, kEventKeyDown, 0, 0, 308, 0, kFn},
        {"right double click", WM_RBUTTONDBLCLK, 0, 0, kEventMouseDown, 1, 2, 0, 0, 0},
        {"middle release", WM_MBUTTONUP, 0, 0, kEventMouseUp, 2, 1, 0, 0, 0},
        {"x button", WM_XBUTTONDOWN, XBUTTON1 << 16, 0, kEventIgnore, 0, 0, 0, 0, 0},
        {"dead character", WM_DEADCHAR, '^', 1, kEventIgnore, 0, 0, 0, 0, 0},
    };
    for (const EventCase& c : cases)
    {
        // A new event for each row, so fields left from the row before cannot make a check pass.
        Event event;
        BuildWindowMessageEvent(m_Window, c.message, c.wParam, c.lParam, event);
        EXPECT_EQ(event.type, c.type) << c.name;
        EXPECT_EQ(event.button, c.button) << c.name;
        EXPECT_EQ(event.clickCount, c.clickCount) << c.name;
        EXPECT_EQ(event.keyCode, c.keyCode) << c.name;
        EXPECT_EQ(event.character, c.character) << c.name;
        EXPECT_EQ(event.modifiers, c.modifiers) << c.name;
    }
}

TEST_F(InputBackEndTest, MouseEventsMeasureFromTheLastMouseEventAndTheWheelLeavesItAlone)
{
    Input().SetMousePosition(Vector2f(10.0f, 200.0f)); // GUI y: 240 - 200
    Event event;
    BuildWindowMessageEvent(m_Window, WM_MOUSEMOVE, 0, 0, event);
    EXPECT_EQ(event.type, kEventMouseMove);
    EXPECT_EQ(event.mousePosition, Vector2f(10.0f, 40.0f));
    // No mouse event came before this one, so the delta counts from (0, 0) and equals the
    // position.
    EXPECT_EQ(event.delta, Vector2f(10.0f, 40.0f));
    EXPECT_EQ(event.pressure, 1.0f);

    // A move at the previous position is no event.
    BuildWindowMessageEvent(m_Window, WM_MOUSEMOVE, 0, 0, event);
    EXPECT_EQ(event.type, kEventIgnore);

    // The wheel: three lines a notch, away from the user is up; the last position stays.
    Input().SetMousePosition(Vector2f(30.0f, 200.0f));
    // The wheel amount sits in the high word. 120 is one notch, which gives 3 lines, negative for
    // up. The mouse has moved to x 30 by now, but the wheel event does not record that position.
    BuildWindowMessageEvent(m_Window, WM_MOUSEWHEEL, PlatformWParam(120) << 16, 0, event);
    EXPECT_EQ(event.type, kEventScrollWheel);
    EXPECT_EQ(event.delta, Vector2f(0.0f, -3.0f));
    EXPECT_EQ(LastMouseEventPosition(), Vector2f(10.0f, 40.0f));
    // The 16-bit cast keeps the bits of -240 within the high word. Two notches of three lines give
    // -6, this time along x.
    BuildWindowMessageEvent(m_Window, WM_MOUSEHWHEEL, PlatformWParam(std::uint16_t(-240)) << 16, 0, event);
    EXPECT_EQ(event.delta, Vector2f(-6.0f, 0.0f));

    // Dragging with the right and middle buttons: button 1 or-ed with 2.
    HeldKeys() = {VK_SHIFT, VK_CAPITAL, VK_RWIN};
    BuildWindowMessageEvent(m_Window, WM_MOUSEMOVE, MK_RBUTTON | MK_MBUTTON, 0, event);
    EXPECT_EQ(event.type, kEventMouseDrag);
    EXPECT_EQ(event.button, 3);
    // Measured from x 10, the last mouse event, and not from the wheel events at x 30: 30 - 10 =
    // 20.
    EXPECT_EQ(event.delta, Vector2f(20.0f, 0.0f));
    EXPECT_EQ(event.modifiers, kEventModifierShift | kEventModifierCapsLock | kEventModifierCommand);

    // Other messages keep the last position and carry no mouse data.
    BuildWindowMessageEvent(m_Window, WM_KEYDOWN, 'A', 1, event);
    EXPECT_EQ(event.pressure, 0.0f);
    EXPECT_EQ(event.delta, Vector2f(0.0f, 0.0f));
    // The current position is filled in for key events too, although delta and pressure stay 0.
    EXPECT_EQ(event.mousePosition, Vector2f(30.0f, 40.0f));
    EXPECT_EQ(LastMouseEventPosition(), Vector2f(30.0f, 40.0f));
}
} // namespace
