/*
 * Turns Windows input messages into GUI events in two stages. Classify sorts a message into a Row
 * and fills in what the message itself tells; BuildWindowMessageEvent then adds the held
 * modifiers, the position and the fields that row needs, and clears the rest.
 * QueueWindowMessageEvent does the same on a new event and passes it to the event queue. The state
 * kept between calls is the last mouse position, which button and move events advance, so each
 * message should be built once and in order, or the deltas come out wrong.
 */
#include "PlatformDependent/WinPlayer/WindowMessageEvent.h"

#include "PlatformDependent/PlatformMessageKeys.h"
#include "PlatformDependent/WinPlayer/InputBackEnd.h"
#include "PlatformDependent/WinPlayer/VirtualKeyToKeyCode.h"
#include "Runtime/Input/InputEvent.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Misc/ScreenManager.h"
#include "Runtime/Mono/EventQueue.h"

namespace
{
// In GUI coordinates, like the positions it is subtracted from.
Vector2f s_LastMouseEventPosition(0.0f, 0.0f);

constexpr int kKeyBackspace = 8;

enum class Row
{
    Ignore,
    Key,
    Character,
    Mouse,
    Wheel,
};

bool KeyHeld(std::uint32_t virtualKey)
{
    // The high bit means the key is down; the low bit is the toggle state and is masked out.
    return (InputKeyState(virtualKey) & 0x8000) != 0;
}

SInt32 HeldModifiers()
{
    SInt32 modifiers = 0;
    if (KeyHeld(VK_SHIFT))
        modifiers |= kEventModifierShift;
    if (KeyHeld(VK_CONTROL))
        modifiers |= kEventModifierControl;
    if (KeyHeld(VK_MENU))
        modifiers |= kEventModifierAlt;
    if (KeyHeld(VK_LWIN) || KeyHeld(VK_RWIN))
        modifiers |= kEventModifierCommand;
    // The key held down, not the lock's toggle.
    if (KeyHeld(VK_CAPITAL))
        modifiers |= kEventModifierCapsLock;
    return modifiers;
}

// The mouse position in GUI coordinates: the input manager counts y up from the bottom row, the GUI down from the top.
Vector2f GuiMousePosition()
{
    const InputManager* manager = InputManager::Instance();
    const Vector2f position = manager != nullptr ? manager->GetMousePosition() : Vector2f(0.0f, 0.0f);
    ScreenManager* screen = ScreenManager::Instance();
    const float height = screen != nullptr ? float(screen->GetHeight()) : 0.0f;
    // With a screen height of 600, a manager y of 10 becomes 590.
    return Vector2f(position.x, height - position.y);
}

// Leaves event.type alone for an Ignore row, where the caller sets it, and writes button and click
// count only for mouse and wheel rows.
Row Classify(std::uint32_t message, PlatformWParam wParam, PlatformLParam lParam, Event& event)
{
    switch (message)
    {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        event.type = kEventKeyDown;
        return Row::Key;
    case WM_KEYUP:
    case WM_SYSKEYUP:
        event.type = kEventKeyUp;
        return Row::Key;
    case WM_CHAR:
        if ((lParam & kKeyTransitionBit) != 0)
            return Row::Ignore;
        event.type = kEventKeyDown;
        return Row::Character;
    case WM_MOUSEMOVE:
    {
        const bool dragging = (wParam & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON)) != 0;
        event.type = dragging ? kEventMouseDrag : kEventMouseMove;
        // Right gives 1 and middle adds 2, so both held give 3. A drag with the left button alone
        // gives 0, as does a plain move; the type tells them apart.
        event.button = (wParam & MK_RBUTTON) != 0 ? 1 : 0;
        if ((wParam & MK_MBUTTON) != 0)
            event.button |= 2;
        event.clickCount = 0;
        return Row::Mouse;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    case WM_MBUTTONDBLCLK:
    {
        // The nine button messages have consecutive values, three per button: WM_RBUTTONUP is 4
        // past WM_LBUTTONDOWN, so 4 % 3 = 1 means a release and 4 / 3 = 1 the right button.
        const std::uint32_t offset = (message - WM_LBUTTONDOWN) % 3; // down, up, double click
        event.type = offset == 1 ? kEventMouseUp : kEventMouseDown;
        event.button = SInt32((message - WM_LBUTTONDOWN) / 3);
        event.clickCount = offset == 2 ? 2 : 1;
        return Row::Mouse;
    }
    case WM_MOUSEWHEEL:
        event.type = kEventScrollWheel;
        event.button = 0;
        event.clickCount = 0;
        // The high word is signed: one notch up is 120 and gives -3, one notch down is -120 and
        // gives 3.
        event.delta.y = -float(std::int16_t(PlatformHighWord(wParam))) / 120.0f * 3.0f;
        return Row::Wheel;
    case WM_MOUSEHWHEEL:
        event.type = kEventScrollWheel;
        event.button = 0;
        event.clickCount = 0;
        event.delta.x = float(std::int16_t(PlatformHighWord(wParam))) / 120.0f * 3.0f;
        return Row::Wheel;
    default:
        return Row::Ignore;
    }
}
} // namespace

void BuildWindowMessageEvent(PlatformWindow*, std::uint32_t message, PlatformWParam wParam, PlatformLParam lParam,
                             Event& event)
{
    // Classify writes one axis of a wheel's delta, so both must be zero before it runs.
    event.delta = Vector2f(0.0f, 0.0f);
    event.SetCommandName(nullptr);
    const Row row = Classify(message, wParam, lParam, event);
    if (row == Row::Ignore)
    {
        event.type = kEventIgnore;
        event.modifiers = 0;
    }
    else
    {
        // This assigns the whole mask, so the function-key flag has to be added after it.
        event.modifiers = HeldModifiers();
    }

    event.mousePosition = GuiMousePosition();
    if (row == Row::Mouse || row == Row::Wheel)
    {
        event.pressure = 1.0f;
        if (row == Row::Mouse)
        {
            // Button events move the reference point too: after a click at (10, 10), a move to
            // (12, 10) has delta (2, 0). Wheel events leave it alone.
            event.delta = event.mousePosition - s_LastMouseEventPosition;
            s_LastMouseEventPosition = event.mousePosition;
            // A move that goes nowhere is no event.
            if ((event.type == kEventMouseMove || event.type == kEventMouseDrag) && event.delta.x == 0.0f &&
                event.delta.y == 0.0f)
                event.type = kEventIgnore;
        }
    }
    else
    {
        event.pressure = 0.0f;
        event.delta = Vector2f(0.0f, 0.0f);
        event.button = 0;
        event.clickCount = 0;
    }

    event.character = 0;
    event.keyCode = 0;
    if (row == Row::Character)
    {
        event.character = UInt16(wParam & 0xFFFF);
        // Control characters other than tab, line feed and carriage return are no text for the GUI.
        if (event.character == 127 ||
            (event.character < 32 && event.character != 9 && event.character != 10 && event.character != 13))
            event.type = kEventIgnore;
    }
    else if (row == Row::Key)
    {
        std::uint32_t virtualKey = std::uint32_t(wParam);
        const bool extended = (lParam & kKeyExtendedBit) != 0;
        // Windows sends one code for both sides, and the extended bit marks the right-hand key.
        // The split must come before the range test below: VK_LCONTROL (0xA2) falls in its second
        // range, VK_CONTROL (0x11) in neither.
        if (virtualKey == VK_CONTROL)
            virtualKey = extended ? VK_RCONTROL : VK_LCONTROL;
        else if (virtualKey == VK_MENU)
            virtualKey = extended ? VK_RMENU : VK_LMENU;
        event.keyCode = UInt16(VirtualKeyToKeyCode(virtualKey));
        if (event.keyCode == 0)
            event.type = kEventIgnore;
        if ((virtualKey >= 0x21 && virtualKey <= 0x2F) ||
            (virtualKey >= 0x70 && !(virtualKey >= 0xBA && virtualKey <= 0xDF)))
            event.modifiers |= kEventModifierFunctionKey;
    }
    if (row == Row::Key || row == Row::Character)
    {
        if (event.keyCode == kKeyBackspace)
            event.modifiers |= kEventModifierFunctionKey;
        // Enter types 13, which the GUI gets as a line feed. Key rows still have character 0 here.
        if (event.character == 13)
            event.character = 10;
    }
}

void QueueWindowMessageEvent(PlatformWindow* window, std::uint32_t message, PlatformWParam wParam,
                             PlatformLParam lParam)
{
    Event event;
    BuildWindowMessageEvent(window, message, wParam, lParam, event);
    if (EventQueue* queue = EventQueue::Instance())
        queue->QueueEvent(event);
}

Vector2f LastMouseEventPosition()
{
    return s_LastMouseEventPosition;
}

void SetLastMouseEventPosition(const Vector2f& position)
{
    s_LastMouseEventPosition = position;
}
