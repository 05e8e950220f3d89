// The player's input entry points: choosing the back end from the preferences, the window messages that carry
// input (characters, buttons with the mouse capture, the wheel), the full-screen mouse-trail rule, the input
// method's composition and the joysticks of the back end.

#include "PlatformDependent/PlatformMessageQueue.h"
#include "PlatformDependent/PlatformRegistry.h"
#include "PlatformDependent/WinPlayer/PlayerApplicationState.h"
#include "PlatformDependent/WinPlayer/RawInputBackEnd.h"
#include "PlatformDependent/WinPlayer/Tests/PlayerInputTestSupport.h"
#include "Testing/LogCapture.h"
#include "Testing/TemporaryFolder.h"

#include <SDL2/SDL.h>

#include <cstdlib>
#include <cstring>

using namespace playerinput;

namespace
{
// Code of the left button; the tests reach the others by offset, +2 for the middle button and +4
// for the second extra one.
constexpr int kMouse0 = 323;

// Copies the names into standard strings so that EXPECT_EQ can compare whole lists with literals.
std::vector<std::string> Names(const std::vector<EngineString>& names)
{
    std::vector<std::string> plain;
    for (const EngineString& name : names)
        plain.emplace_back(name.c_str());
    return plain;
}

// The preferences in a folder of the test's own.
class WindowMessageInputTest : public PlayerInputTest
{
protected:
    // The variable is redirected before the base set-up runs, so preferences touched from then on
    // belong to the temporary folder.
    void SetUp() override
    {
        const char* previous = std::getenv("XDG_CONFIG_HOME");
        // Copied at once, because the setenv below may invalidate the pointer that getenv
        // returned.
        m_PreviousConfig = previous != nullptr ? previous : "";
        setenv("XDG_CONFIG_HOME", m_Folder.Root().c_str(), 1);
        PlayerInputTest::SetUp();
    }
    void TearDown() override
    {
        PlayerInputTest::TearDown();
        // An empty saved value stands for a variable that was not set, so it is removed instead of
        // being set to nothing.
        if (m_PreviousConfig.empty())
            unsetenv("XDG_CONFIG_HOME");
        else
            setenv("XDG_CONFIG_HOME", m_PreviousConfig.c_str(), 1);
    }
    // Has to run before InitializeInput, which picks the back end from this list. It returns void
    // because the ASSERT macros leave with a bare return.
    void StoreBackEndList(const char* list)
    {
        PlatformRegistryKey* key = PlatformCreateRegistryKey(kInputPreferencesKey);
        ASSERT_NE(key, nullptr);
        // The size counts the terminating zero: "Other" is stored as 6 bytes.
        ASSERT_EQ(
            PlatformSetRegistryValue(key, kInputBackEndListValue, kPlatformRegistryString, list, std::strlen(list) + 1),
            kPlatformRegistryOK);
        PlatformCloseRegistryKey(key);
    }
    // A null window means the fixture's own, since a member cannot be a default argument. The
    // message has been handled when the call returns, so the tests check its effect without
    // running a message loop.
    PlatformResult Send(std::uint32_t message, PlatformWParam wParam = 0, PlatformLParam lParam = 0,
                        PlatformWindow* window = nullptr)
    {
        return PlatformSendMessage(window != nullptr ? window : m_Window, message, wParam, lParam);
    }

    TemporaryFolder m_Folder;
    std::string m_PreviousConfig;
};

TEST(InputBackEndListTest, NamesAreSplitAtSemicolonsWithEmptyNamesDropped)
{
    // The order of the names is kept, and an empty value or a lone semicolon gives an empty list,
    // not a list with one empty name.
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"RawInput", {"RawInput"}},
        {";;RawInput;;", {"RawInput"}},
        {"Other;RawInput", {"Other", "RawInput"}},
        {"", {}},
        {";", {}},
        {"A;B;;C", {"A", "B", "C"}},
    };
    // The value is printed in quotes so that a failure of the empty case can still be read.
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(Names(ParseInputBackEndList(value)), expected) << "\"" << value << "\"";
}

TEST_F(WindowMessageInputTest, TheBackEndComesFromThePreferencesListWithRawInputAsDefault)
{
    // Nothing is stored yet, so this is the default list.
    EXPECT_EQ(Names(ReadInputBackEndList()), std::vector<std::string>{"RawInput"});

    StoreBackEndList("Other;;RawInput");
    LogCapture log;
    InitializeInput(m_Window);
    ASSERT_TRUE(HasInputBackEnd());
    EXPECT_EQ(GetInputBackEnd()->GetWindow(), m_Window);
    EXPECT_NE(log.Text().find("<I> Initializing (RawInput).\r\n"), std::string::npos) << log.Text();
    // The unknown first name is passed over without a word in the log, and the next name is tried.
    EXPECT_EQ(log.Text().find("Other"), std::string::npos);
    // A second call keeps the back end there is.
    InputBackEnd* first = GetInputBackEnd();
    InitializeInput(m_Window);
    EXPECT_EQ(GetInputBackEnd(), first);
    ShutdownInput();
    EXPECT_FALSE(HasInputBackEnd());
}

TEST_F(WindowMessageInputTest, APausedPlayersKeysAreDroppedAndAResetForgetsHeldKeys)
{
    InitializeInput(m_Window);
    ASSERT_TRUE(HasInputBackEnd());
    ActivateInput();
    ForcePlayerPauseState(kPlayerPaused);
    Send(WM_KEYDOWN, 'A', 1);
    PollInput();
    ForcePlayerPauseState(kPlayerRunning);
    // This second poll, now with the player running, shows that the paused key press was dropped
    // and not merely held back until the resume.
    PollInput();
    EXPECT_FALSE(Input().GetKey(97));

    // Virtual key 'A' is 0x41, which the key table turns into 97, the code checked here; the 1 is
    // the message's repeat count.
    Send(WM_KEYDOWN, 'A', 1);
    PollInput();
    EXPECT_TRUE(Input().GetKey(97));
    ResetInputAxes();
    // The reset takes effect at once, without another poll.
    EXPECT_FALSE(Input().GetKey(97));

    // Moving the back end to another window ends the input frame.
    PlatformWindow* other = MakeWindow();
    // The text is a marker: it must be gone once SetInputWindow returns.
    Input().SetInputString("typed");
    SetInputWindow(other);
    EXPECT_EQ(GetInputBackEnd()->GetWindow(), other);
    EXPECT_TRUE(Input().GetInputString().empty());
}

TEST_F(WindowMessageInputTest, KeysHeldWhenThePlayerPausedAreReleasedWhenItResumes)
{
    LoadBuildSettings();
    // No back end is made in this test. The key is put down directly in the input manager, so its
    // release can only come from the change of pause state.
    Input().SetKeyState(97, true);
    ForcePlayerPauseState(kPlayerPaused);
    SetPlayerPauseState(kPlayerRunning);
    EXPECT_FALSE(Input().GetKey(97));

    // Switching running in the background on resumes the same way.
    Input().SetKeyState(97, true);
    ForcePlayerPauseState(kPlayerPaused);
    AssignRunInBackground(true);
    EXPECT_EQ(PlayerPauseState(), kPlayerRunning);
    EXPECT_FALSE(Input().GetKey(97));
}

TEST_F(WindowMessageInputTest, WithoutAKnownBackEndTheFailureIsPrintedAndMessagesStillCount)
{
    StoreBackEndList("Other");
    LogCapture log;
    InitializeInput(m_Window);
    EXPECT_FALSE(HasInputBackEnd());
    EXPECT_NE(log.Text().find("<I> Input initialization failed.\r\n"), std::string::npos) << log.Text();

    // These calls must do no harm without a back end.
    ActivateInput();
    PollInput();
    ResetInputAxes();
    // The list starts with an entry to show that GetJoystickNames empties the caller's vector even
    // when there is no back end to fill it.
    std::vector<EngineString> names = {"stale"};
    GetJoystickNames(names);
    EXPECT_TRUE(names.empty());

    // Buttons and characters come from the window messages themselves, so they reach the input
    // manager and take the capture without a back end.
    Send(WM_LBUTTONDOWN);
    EXPECT_TRUE(Input().GetKey(kMouse0));
    EXPECT_EQ(InputCaptureWindow(), m_Window);
    Send(WM_CHAR, 'x');
    EXPECT_EQ(std::string(Input().GetInputString().c_str()), "x");
    // Ending the frame parts the press from the release, so the release is checked as an event of
    // the next frame.
    Input().EndFrame();
    Send(WM_LBUTTONUP);
    EXPECT_TRUE(Input().GetKeyUp(kMouse0));
    EXPECT_FALSE(Input().GetKey(kMouse0));
    EXPECT_EQ(InputCaptureWindow(), nullptr);
}

TEST_F(WindowMessageInputTest, TheCaptureLastsUntilTheLastButtonIsReleased)
{
    Send(WM_LBUTTONDOWN);
    Send(WM_RBUTTONDOWN);
    // The count is the number of buttons held, here two. Each release takes one off, and the
    // system's capture is given up only at zero.
    EXPECT_EQ(InputCaptureCount(), 2);
    EXPECT_EQ(PlatformGetCapture(), m_Window);
    Send(WM_LBUTTONUP);
    EXPECT_EQ(InputCaptureCount(), 1);
    EXPECT_EQ(PlatformGetCapture(), m_Window);
    Send(WM_RBUTTONUP);
    EXPECT_EQ(InputCaptureCount(), 0);
    EXPECT_EQ(InputCaptureWindow(), nullptr);
    EXPECT_EQ(PlatformGetCapture(), nullptr);

    // A press on another window takes the capture over with a count of its own.
    PlatformWindow* other = MakeWindow();
    Send(WM_MBUTTONDOWN);
    Send(WM_LBUTTONDOWN, 0, 0, other);
    EXPECT_EQ(InputCaptureWindow(), other);
    // The count starts again at 1 for the new window; the middle button pressed on the first
    // window is not carried into it.
    EXPECT_EQ(InputCaptureCount(), 1);
    EXPECT_EQ(PlatformGetCapture(), other);
    // Losing the capture does not release the middle button, which stays held in the input
    // manager.
    EXPECT_TRUE(Input().GetKey(kMouse0 + 2));
}

TEST_F(WindowMessageInputTest, ExtraButtonsWheelAndMovesReachTheInputManager)
{
    // The high word of wParam says which extra button it is: XBUTTON2 is 2 and arrives as code
    // 327, that is kMouse0 + 4.
    Send(WM_XBUTTONDOWN, PlatformWParam(XBUTTON2) << 16);
    EXPECT_TRUE(Input().GetKey(kMouse0 + 4));
    Input().EndFrame();
    Send(WM_XBUTTONUP, PlatformWParam(XBUTTON2) << 16);
    EXPECT_FALSE(Input().GetKey(kMouse0 + 4));
    // Clears all keys, so that AnyKey below can only answer for the next message.
    Input().ResetState();
    // 3 is neither XBUTTON1 nor XBUTTON2, and such a number must not press any key.
    Send(WM_XBUTTONDOWN, PlatformWParam(3) << 16);
    EXPECT_FALSE(Input().AnyKey());

    bool handled = false;
    // 120 is one notch of the wheel. The wheel message is reported as handled, while the mouse
    // move below is taken in and still left to others.
    ProcessInputMessage(m_Window, WM_MOUSEWHEEL, PlatformWParam(120) << 16, 0, handled);
    EXPECT_TRUE(handled);
    // Set back so that a true left over from the wheel message cannot be mistaken for the move's
    // answer.
    handled = false;
    ProcessInputMessage(m_Window, WM_MOUSEMOVE, 0, PlatformMakeLParam(12, 30), handled);
    EXPECT_FALSE(handled);
    // Window rows count down from the top and the engine's count up from the bottom: row 30
    // becomes kHeight - 31, and row 0 would become kHeight - 1.
    EXPECT_EQ(Input().GetMousePosition(), Vector2f(12.0f, float(kHeight - 30 - 1)));
}

TEST_F(WindowMessageInputTest, TypedCharactersBecomeUtf8ExceptControlCharacters)
{
    // Tab and escape are dropped, while return, backspace and line feed are kept. The pair 0xD83D,
    // 0xDE00 joins to U+1F600, four bytes in UTF-8; half a pair gives U+FFFD, and the 'a' that
    // follows it is not lost.
    const std::pair<std::vector<char16_t>, std::string> cases[] = {
        {{9}, ""},
        {{13}, "\r"},
        {{8, 10}, "\b\n"},
        {{27}, ""},
        {{0xE9}, "\xC3\xA9"},
        {{0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"}, // a surrogate pair, one unit a message
        {{0xD83D, 'a'},
         "\xEF\xBF\xBD"
         "a"}, // a lone surrogate stands for a character that was lost
        {{0xDE00}, "\xEF\xBF\xBD"},
    };
    for (const auto& [units, expected] : cases)
    {
        // Typed text adds up within a frame, so each case starts from an empty string.
        Input().SetInputString("");
        for (char16_t unit : units)
            Send(WM_CHAR, unit, 1);
        EXPECT_EQ(std::string(Input().GetInputString().c_str()), expected) << "first unit " << int(units[0]);
    }
}

// The system's mouse-trail setting, played by the test.
int s_Trails = 0;
// The first function reads the setting and the second writes it, and both report success. Neither
// captures anything, since s_Trails has static storage.
const MouseTrailsAccess kTestTrails = {[](int* trails)
                                       {
                                           *trails = s_Trails;
                                           return true;
                                       },
                                       [](int trails)
                                       {
                                           s_Trails = trails;
                                           return true;
                                       }};

TEST_F(WindowMessageInputTest, FullScreenSwitchesMouseTrailsOffAndTheWindowGivesTheUsersSettingBack)
{
    SetMouseTrailsAccess(&kTestTrails);
    // Trails off (1): nothing saved, nothing restored.
    s_Trails = 1;
    SetFullscreenInputMode(true, m_Window);
    // A saved value of 0 means that there is nothing to give back.
    EXPECT_EQ(SavedMouseTrails(), 0);
    SetFullscreenInputMode(false, m_Window);
    EXPECT_EQ(s_Trails, 1);

    // Two full-screen calls in a row keep the first saved value, so the window call restores it.
    s_Trails = 5;
    SetFullscreenInputMode(true, m_Window);
    // The switch to full screen saves the 5 and writes 0, which turns the trails off. The second
    // call therefore finds 0, and saving that would lose the user's 5.
    EXPECT_EQ(s_Trails, 0);
    SetFullscreenInputMode(true, m_Window);
    EXPECT_EQ(SavedMouseTrails(), 5);
    SetFullscreenInputMode(false, m_Window);
    EXPECT_EQ(s_Trails, 5);
    // The saved value is used up by the restore, so a later window call has nothing to write
    // again.
    EXPECT_EQ(SavedMouseTrails(), 0);
    // The access is global state, so it is taken back before the next test.
    SetMouseTrailsAccess(nullptr);
}

TEST_F(WindowMessageInputTest, TheInputMethodFollowsTheCompositionModeAndPlacesItsCandidateWindow)
{
    // Mode 2: the window loses its input context; clicks and the end of a composition pass on.
    Input().SetIMECompositionMode(2);
    // 7 is an arbitrary mark: finding it unchanged below shows that messages passed on leave the
    // result alone.
    PlatformResult result = 7;
    EXPECT_FALSE(HandleIMEMessage(m_Window, WM_LBUTTONDOWN, 0, 0, result));
    EXPECT_FALSE(PlatformHasInputContext(m_Window));
    EXPECT_FALSE(HandleIMEMessage(m_Window, WM_IME_ENDCOMPOSITION, 0, 0, result));
    EXPECT_EQ(result, 7);

    // Mode 0 follows the text field's focus.
    Input().SetIMECompositionMode(0);
    // The null message carries nothing; it only makes the handler run, which is when a change of
    // mode or focus reaches the window's input context.
    HandleIMEMessage(m_Window, WM_NULL, 0, 0, result);
    EXPECT_FALSE(PlatformHasInputContext(m_Window));
    Input().SetTextFieldHasFocus(true);
    HandleIMEMessage(m_Window, WM_NULL, 0, 0, result);
    EXPECT_TRUE(PlatformHasInputContext(m_Window));

    // The system's composition window never shows; the candidate window sits 30 pixels below the script's point.
    EXPECT_TRUE(HandleIMEMessage(m_Window, WM_IME_STARTCOMPOSITION, 0, 0, result));
    EXPECT_EQ(result, 0);
    Input().SetCompositionCursorPos(Vector2f(40.7f, 12.2f));
    PlatformImeCharPosition position;
    // The request passes the address of the structure to fill in lParam, and the answer 1 says
    // that it was filled.
    EXPECT_EQ(Send(WM_IME_REQUEST, IMR_QUERYCHARPOSITION, PlatformLParam(reinterpret_cast<std::intptr_t>(&position))),
              1);
    PlatformRect outer;
    ASSERT_TRUE(PlatformGetWindowOuterRect(m_Window, &outer));
    // The position is in screen coordinates, measured from the window's outer corner, with
    // fractions cut off: 40.7 gives left + 40, and 12.2 gives top + 12 + 30 = top + 42.
    EXPECT_EQ(position.x, outer.left + 40);
    EXPECT_EQ(position.y, outer.top + 12 + 30);

    // Candidate notifications are kept from the system only in full screen.
    EXPECT_FALSE(HandleIMEMessage(m_Window, WM_IME_NOTIFY, IMN_OPENCANDIDATE, 0, result));
    TestScreen fullscreen(kWidth, kHeight, true);
    SetScreenManagerInstance(&fullscreen);
    EXPECT_TRUE(HandleIMEMessage(m_Window, WM_IME_NOTIFY, IMN_OPENCANDIDATE, 0, result));
    // Another notification code passes on even in full screen.
    EXPECT_FALSE(HandleIMEMessage(m_Window, WM_IME_NOTIFY, 2, 0, result));
    // The full-screen screen manager lives on this function's stack, so the fixture's own must be
    // back in place before the test returns.
    SetScreenManagerInstance(m_Screen.get());
}

// The composition comes from the system's text editing events: a shown window on the headless video driver.
class InputMethodCompositionTest : public PlayerInputTest
{
protected:
    void SetUp() override
    {
        // SDL reads the driver's name when its video part starts, so this comes before the base
        // set-up makes the window.
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        PlayerInputTest::SetUp();
        PlatformShowWindow(m_Window, SW_SHOW);
        m_System = static_cast<SDL_Window*>(PlatformSystemWindow(m_Window));
        ASSERT_NE(m_System, nullptr);
        // The window takes its input context when it handles its next message.
        Input().SetIMECompositionMode(1);
        PlatformSendMessage(m_Window, WM_NULL, 0, 0);
    }
    // The base class finishes with the window first, while windowing is still up; windowing is
    // shut down last.
    void TearDown() override
    {
        PlayerInputTest::TearDown();
        PlatformShutdownWindowing();
    }
    // Only queues the event; nothing reaches the window until Pump runs. The event's text array is
    // small and fixed, and SDL_strlcpy cuts longer text to fit, so test strings must stay short.
    void Editing(const char* text)
    {
        SDL_Event event = {};
        event.type = SDL_TEXTEDITING;
        // The window's number ties the event to the fixture's window.
        event.edit.windowID = SDL_GetWindowID(m_System);
        SDL_strlcpy(event.edit.text, text, sizeof(event.edit.text));
        SDL_PushEvent(&event);
    }
    // Queues committed text in the same way. The overload without an argument reads back what the
    // input manager received.
    void Typed(const char* text)
    {
        SDL_Event event = {};
        event.type = SDL_TEXTINPUT;
        event.text.windowID = SDL_GetWindowID(m_System);
        SDL_strlcpy(event.text.text, text, sizeof(event.text.text));
        SDL_PushEvent(&event);
    }
    void Pump()
    {
        PlatformMessage message;
        // Stops when the queue is empty; the limit of 1000 keeps a test from hanging if messages
        // keep coming.
        for (int i = 0; i < 1000 && PlatformPeekMessage(&message, PM_REMOVE); ++i)
            PlatformDispatchMessage(&message);
    }
    std::string Composition() { return Input().GetCompositionString().c_str(); }
    std::string Typed() { return Input().GetInputString().c_str(); }

    SDL_Window* m_System = nullptr;
};

TEST_F(InputMethodCompositionTest, TheCompositionIsShownAndItsResultTyped)
{
    Editing("k");
    Pump();
    EXPECT_EQ(Composition(), "k");
    // An editing event carries the whole composition, so the new text replaces the "k" instead of
    // following it.
    Editing("\xE3\x81\x8B"); // ka
    Pump();
    EXPECT_EQ(Composition(), "\xE3\x81\x8B");
    // Text still being composed must not count as typed.
    EXPECT_EQ(Typed(), "");

    Typed("\xE8\x9A\x8A"); // the committed kanji
    Pump();
    // The commit types its text once and empties the composition.
    EXPECT_EQ(Typed(), "\xE8\x9A\x8A");
    EXPECT_EQ(Composition(), "");

    // Without a composition in progress, text is typed as characters.
    Typed("ab");
    Pump();
    // No frame has ended in between, so "ab" is added after the kanji.
    EXPECT_EQ(Typed(), "\xE8\x9A\x8A"
                       "ab");
}

TEST_F(InputMethodCompositionTest, AClickCommitsThePendingCompositionAsCharacters)
{
    Editing("\xE3\x81\x8B\xE3\x81\x8B");
    Pump();
    ASSERT_EQ(Composition(), "\xE3\x81\x8B\xE3\x81\x8B");
    // No Pump is needed: the composition is committed while the click itself is being handled.
    PlatformSendMessage(m_Window, WM_LBUTTONDOWN, 0, 0);
    EXPECT_EQ(Typed(), "\xE3\x81\x8B\xE3\x81\x8B");
    EXPECT_EQ(Composition(), "");
    std::u16string left;
    // The input method's own string must be gone too, not just the input manager's copy.
    EXPECT_FALSE(PlatformGetCompositionString(m_Window, GCS_COMPSTR, &left));
    EXPECT_TRUE(Input().GetKey(kMouse0)); // the click itself goes on
}

TEST_F(InputMethodCompositionTest, WithTheInputMethodOffNoCompositionArrivesAndTextStillDoes)
{
    Input().SetIMECompositionMode(2);
    PlatformResult result = 0;
    // The new mode takes hold only with the window's next message, which is why the null message
    // precedes the check.
    HandleIMEMessage(m_Window, WM_NULL, 0, 0, result);
    ASSERT_FALSE(PlatformHasInputContext(m_Window));
    Editing("k");
    Pump();
    EXPECT_EQ(Composition(), "");
    Typed("k");
    Pump();
    EXPECT_EQ(Typed(), "k");
}

// Joysticks of the back end: a virtual device of the joystick service.
class RawInputJoystickTest : public PlayerInputTest
{
protected:
    // The back end was given the fixture's window, so it is shut down before the base class takes
    // that window away.
    void TearDown() override
    {
        m_BackEnd.Shutdown();
        PlayerInputTest::TearDown();
    }
    // Returns SDL's device index, negative on failure; the caller must check it before opening the
    // device.
    int AttachVirtualJoystick()
    {
        // Two axes, five buttons and one hat.
        const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 5, 1);
        EXPECT_GE(index, 0) << SDL_GetError();
        return index;
    }
    SDL_Joystick* Open(int index) { return SDL_JoystickOpen(index); }

    // The test's own instance, driven directly and not through InitializeInput.
    RawInputBackEnd m_BackEnd;
};

TEST_F(RawInputJoystickTest, AVirtualJoystickFillsItsRowIsReleasedWhenUnpluggedAndKeepsItsNumber)
{
    ASSERT_TRUE(m_BackEnd.Initialize(m_Window));
    m_BackEnd.SetActive(true);
    int index = AttachVirtualJoystick();
    ASSERT_GE(index, 0);
    SDL_Joystick* device = Open(index);
    ASSERT_NE(device, nullptr);
    // The values set here reach the input manager only through Poll. The lowest raw value, -32768,
    // must come out as exactly -1.
    SDL_JoystickSetVirtualAxis(device, 1, -32768);
    SDL_JoystickSetVirtualButton(device, 3, SDL_PRESSED);
    SDL_JoystickSetVirtualHat(device, 0, SDL_HAT_LEFTUP);
    // Started before the first poll, since it is the poll that finds the device and logs it.
    LogCapture log;
    ASSERT_TRUE(m_BackEnd.Poll(false));

    std::vector<EngineString> names;
    m_BackEnd.GetJoystickNames(names);
    ASSERT_EQ(names.size(), 1u);
    const std::string name = names[0].c_str();
    EXPECT_NE(log.Text().find("Joystick connected (\"" + name + "\")."), std::string::npos) << log.Text();
    EXPECT_EQ(Input().GetJoystickAxis(1, 0), 0.0f);
    EXPECT_EQ(Input().GetJoystickAxis(1, 1), -1.0f);
    // The hat follows the two real axes as axes 2 and 3, so left and up together read as -1 and
    // +1.
    EXPECT_EQ(Input().GetJoystickAxis(1, 2), -1.0f); // the hat: left
    EXPECT_EQ(Input().GetJoystickAxis(1, 3), 1.0f);  // and up
    // Button 3 is reported under two key codes at once, 333 and 353, and both must be released
    // later.
    EXPECT_TRUE(Input().GetKeyDown(333));
    EXPECT_TRUE(Input().GetKeyDown(353));

    // Unplugged: the row comes to rest and the button is released; the name goes.
    SDL_JoystickClose(device);
    SDL_JoystickDetachVirtual(index);
    // Ends the frame of the press, so that the release found by the next poll belongs to a new
    // frame.
    Input().EndFrame();
    ASSERT_TRUE(m_BackEnd.Poll(false));
    EXPECT_NE(log.Text().find("Joystick disconnected (\"" + name + "\")."), std::string::npos) << log.Text();
    EXPECT_EQ(Input().GetJoystickAxis(1, 1), 0.0f);
    EXPECT_TRUE(Input().GetKeyUp(353));
    EXPECT_FALSE(Input().GetKey(333));
    m_BackEnd.GetJoystickNames(names);
    EXPECT_TRUE(names.empty());
    // Polling must go on succeeding with no joystick left.
    ASSERT_TRUE(m_BackEnd.Poll(false));

    // Plugged in again, it is joystick 1 once more.
    index = AttachVirtualJoystick();
    device = Open(index);
    ASSERT_NE(device, nullptr);
    SDL_JoystickSetVirtualAxis(device, 0, 32767);
    ASSERT_TRUE(m_BackEnd.Poll(false));
    EXPECT_NE(log.Text().find("Joystick reconnected (\"" + name + "\")."), std::string::npos) << log.Text();
    EXPECT_EQ(Input().GetJoystickAxis(1, 0), 1.0f);
    // The second row stays at rest: the device went back to its old row instead of taking a new
    // one.
    EXPECT_EQ(Input().GetJoystickAxis(2, 0), 0.0f);
    SDL_JoystickClose(device);
    SDL_JoystickDetachVirtual(index);
}

TEST_F(RawInputJoystickTest, RawMotionAddsUpAndTheWheelCountsMessages)
{
    ASSERT_TRUE(m_BackEnd.Initialize(m_Window));
    m_BackEnd.SetActive(true);
    m_BackEnd.OnRawInput(m_Window, WM_INPUT, RIM_TYPEMOUSE, PlatformMakeLParam(6, -2));
    m_BackEnd.OnRawInput(m_Window, WM_INPUT, RIM_TYPEMOUSE, PlatformMakeLParam(4, 6));
    m_BackEnd.OnRawInput(m_Window, WM_INPUT, RIM_TYPEMOUSE | (PlatformWParam(240) << 16), 0);
    m_BackEnd.OnRawInput(m_Window, WM_INPUT, RIM_TYPEMOUSE | (PlatformWParam(1) << 16), 0);
    ASSERT_TRUE(m_BackEnd.Poll(false));
    // Horizontal motion 6 + 4 = 10 gives 5 and vertical motion -2 + 6 = 4 gives -2, so sums are
    // halved and the vertical one changes sign. The wheel gives 2 for two messages, whether the
    // message said 240 or 1.
    EXPECT_EQ(Input().GetMouseDelta(), Vector3f(5.0f, -2.0f, 2.0f));
}
} // namespace
