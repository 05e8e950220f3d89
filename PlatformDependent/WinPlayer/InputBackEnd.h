#pragma once
// The input back end: the object the player reads keyboard, mouse and joysticks through. Between two polls it
// gathers what the window messages and the devices report (mouse motion, button and key changes, joystick states);
// each poll hands that to the input manager, or drops it while the player is paused. This class is the keyboard and
// mouse base every back end derives from: it turns key messages into key codes, keeps the cursor position in the
// player's coordinates (y counted from the bottom row) and releases every key and button when the window loses the
// focus. A derived back end adds the raw mouse motion and the joysticks. Main thread only.

#include "PlatformDependent/PlatformMessage.h"
#include "Runtime/Utilities/EngineString.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

struct PlatformWindow;

// One joystick as a back end keeps it between polls. Its row in the input manager's joystick table is number + 1.
struct JoystickState
{
    static constexpr int kButtonCount = 20;
    static constexpr int kAxisCount = 20;

    struct ButtonEvent
    {
        std::int32_t button = 0;
        bool pressed = false;
    };

    explicit JoystickState(int number);

    int number = 0;                        // 0-based
    int buttonKeyCodes[kButtonCount];      // "joystick <number + 1> button <b>", -1 when it has none
    std::vector<ButtonEvent> buttonEvents; // in arrival order since the last poll
    float axes[kAxisCount] = {};
};

class InputBackEnd
{
public:
    static constexpr int kAnyJoystickButtonCount = 20;

    InputBackEnd();
    virtual ~InputBackEnd();
    InputBackEnd(const InputBackEnd&) = delete;
    InputBackEnd& operator=(const InputBackEnd&) = delete;

    // Prepares the back end for a window; false when it cannot work there.
    virtual bool Initialize(PlatformWindow* window);
    // Releases devices and registrations and forgets the window.
    virtual void Shutdown();
    // The joysticks' names in the order of their numbers.
    virtual bool GetJoystickNames(std::vector<EngineString>& names);
    // The window gained (true) or lost (false) the focus; losing it releases every key, button and joystick.
    virtual bool SetActive(bool active);
    // The back end now serves this window, full screen or not.
    virtual bool SetWindow(bool fullscreen, PlatformWindow* window);
    // Reads the devices and hands what was gathered to the input manager, or drops it when discard is set. False
    // when the devices could not be read; what was gathered then waits for the next poll.
    virtual bool Poll(bool discard);
    // A key message (down or up, system or not): the virtual key becomes a key event. Answers 0.
    virtual PlatformResult OnKeyMessage(PlatformWindow* window, std::uint32_t message, PlatformWParam wParam,
                                        PlatformLParam lParam);
    // A raw input message; answers 0 (not handled) in the base.
    virtual PlatformResult OnRawInput(PlatformWindow* window, std::uint32_t message, PlatformWParam wParam,
                                      PlatformLParam lParam);
    // A device interface arrived or was removed.
    virtual PlatformResult OnDeviceChange(const EngineString& deviceName, bool arrived) = 0;
    // Reads pending device reports; called by Poll. True in the base.
    virtual bool ReadDevices();

    // Sets the input manager's mouse position from the cursor; false (logged) when the cursor cannot be read.
    bool UpdateCursorPosition();
    // The cursor position in the player's mouse coordinates: client x, and y counted up from the client area's
    // bottom row (the screen manager's height - client y - 1). False (logged) when the point cannot be converted.
    static bool ScreenToClientFlipped(PlatformWindow* window, int screenX, int screenY, float& x, float& y);

    bool IsActive() const { return m_Active; }
    PlatformWindow* GetWindow() const { return m_Window; }

protected:
    using ButtonEvent = JoystickState::ButtonEvent; // button 0 is "mouse 0"
    struct KeyEvent
    {
        std::int32_t keyCode = 0;
        bool pressed = false;
    };
    using Joysticks = std::map<int, std::shared_ptr<JoystickState>>;

    float m_MouseDelta[3] = {}; // dx, dy, wheel added up by the derived back end since the last poll
    std::vector<ButtonEvent> m_MouseButtonEvents;
    std::vector<KeyEvent> m_KeyEvents;
    Joysticks m_Joysticks; // by joystick number
    PlatformWindow* m_Window = nullptr;
    int m_AnyJoystickButtonCodes[kAnyJoystickButtonCount]; // "joystick button <b>", -1 when it has none
    bool m_Active = false;
};

// The held state of a virtual key now (the high bit while held): the platform's own unless hooks answer it. Both the
// key messages' side lookup and the GUI events' modifiers read through it.
std::uint16_t InputKeyState(std::uint32_t virtualKey);

// Where the back ends read the keyboard when the platform's state is not the one wanted (tests hold keys of their
// own); with nothing registered (or a null entry) the platform answers.
struct InputKeyStateHooks
{
    // The held state of the virtual key, the high bit while held.
    std::uint16_t (*GetKeyState)(std::uint32_t virtualKey);
};
// Registers the hooks (the table must outlive its use); null removes them.
void SetInputKeyStateHooks(const InputKeyStateHooks* hooks);
