#include "PlatformDependent/WinPlayer/InputBackEnd.h"

#include "PlatformDependent/PlatformInput.h"
#include "PlatformDependent/PlatformMessageKeys.h"
#include "PlatformDependent/PlatformWindow.h"
#include "PlatformDependent/WinPlayer/VirtualKeyToKeyCode.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Input/KeyNames.h"
#include "Runtime/Misc/ScreenManager.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/StringUtility.h"

#include <cstdio>

namespace
{
// Key codes of the engine's key table that the back end names itself.
constexpr int kKeyReturn = 13;
constexpr int kKeyEnter = 271; // the keypad's
constexpr int kKeyRightShift = 303;
constexpr int kKeyLeftShift = 304;
constexpr int kKeyRightCtrl = 305;
constexpr int kKeyLeftCtrl = 306;
constexpr int kKeyRightAlt = 307;
constexpr int kKeyLeftAlt = 308;
constexpr int kKeyMouse0 = 323;
constexpr int kMouseButtonCount = 7; // "mouse 0" to "mouse 6"
constexpr int kLastKeyboardCode = 322;

const InputKeyStateHooks* s_KeyStateHooks = nullptr;

// The code of a button name formatted the way the key table spells it; -1 when the name does not fit its buffer.
int ButtonCodeFromFormattedName(const char* format, int first, int second = 0)
{
    char name[40];
    const int length = std::snprintf(name, sizeof(name), format, first, second);
    if (length < 0 || length >= int(sizeof(name)))
        return -1;
    return KeyCodeFromName(name);
}
} // namespace

std::uint16_t InputKeyState(std::uint32_t virtualKey)
{
    if (s_KeyStateHooks != nullptr && s_KeyStateHooks->GetKeyState != nullptr)
        return s_KeyStateHooks->GetKeyState(virtualKey);
    return PlatformGetAsyncKeyState(virtualKey);
}

void SetInputKeyStateHooks(const InputKeyStateHooks* hooks)
{
    s_KeyStateHooks = hooks;
}

JoystickState::JoystickState(int joystickNumber) : number(joystickNumber)
{
    for (int b = 0; b < kButtonCount; ++b)
    {
        const int code = ButtonCodeFromFormattedName("joystick %d button %d", number + 1, b);
        // Joysticks past the key table's last row have no codes of their own.
        buttonKeyCodes[b] = code > 0 ? code : -1;
    }
}

InputBackEnd::InputBackEnd()
{
    for (int b = 0; b < kAnyJoystickButtonCount; ++b)
        m_AnyJoystickButtonCodes[b] = ButtonCodeFromFormattedName("joystick button %d", b);
}

InputBackEnd::~InputBackEnd() = default;

bool InputBackEnd::Initialize(PlatformWindow* window)
{
    Shutdown();
    m_Window = window;
    return true;
}

void InputBackEnd::Shutdown()
{
    m_Window = nullptr;
}

bool InputBackEnd::GetJoystickNames(std::vector<EngineString>& names)
{
    names.clear();
    return true;
}

bool InputBackEnd::SetActive(bool active)
{
    m_Active = active;
    m_MouseDelta[0] = m_MouseDelta[1] = m_MouseDelta[2] = 0.0f;
    if (active)
        return true;

    // Keys and buttons held while the focus went elsewhere would never see their release: release them all, so
    // they show as released in the next frame.
    m_MouseButtonEvents.clear();
    InputManager* manager = InputManager::Instance();
    if (manager != nullptr)
    {
        manager->SetMouseDelta(Vector3f(0.0f, 0.0f, 0.0f));
        for (int b = 0; b < kMouseButtonCount; ++b)
            manager->SetKeyState(kKeyMouse0 + b, false);
    }
    m_KeyEvents.clear();
    if (manager != nullptr)
        for (int code = 0; code <= kLastKeyboardCode; ++code)
            manager->SetKeyState(code, false);
    for (auto& entry : m_Joysticks)
    {
        JoystickState& joystick = *entry.second;
        joystick.buttonEvents.clear();
        for (float& axis : joystick.axes)
            axis = 0.0f;
        if (manager == nullptr)
            continue;
        for (int i = 0; i < JoystickState::kAxisCount; ++i)
            manager->SetJoystickAxis(joystick.number + 1, i, 0.0f);
        for (int b = 0; b < JoystickState::kButtonCount; ++b)
        {
            if (m_AnyJoystickButtonCodes[b] != -1)
                manager->SetKeyState(m_AnyJoystickButtonCodes[b], false);
            if (joystick.buttonKeyCodes[b] != -1)
                manager->SetKeyState(joystick.buttonKeyCodes[b], false);
        }
    }
    return true;
}

bool InputBackEnd::SetWindow(bool, PlatformWindow* window)
{
    m_Window = window;
    return true;
}

bool InputBackEnd::Poll(bool discard)
{
    if (!discard)
        UpdateCursorPosition();
    if (!m_Active)
        return true;
    if (!ReadDevices())
        return false;

    InputManager* manager = InputManager::Instance();
    if (!discard && manager != nullptr)
    {
        // Raw motion is in device counts: half a count per unit, y growing upwards.
        manager->SetMouseDelta(Vector3f(m_MouseDelta[0] * 0.5f, m_MouseDelta[1] * -0.5f, m_MouseDelta[2]));
        for (const ButtonEvent& event : m_MouseButtonEvents)
            manager->SetKeyState(kKeyMouse0 + event.button, event.pressed);
        // A focused text field takes the typing; the game must not act on it too.
        if (!(manager->EatKeyPressOnTextFieldFocus() && manager->TextFieldHasFocus()))
            for (const KeyEvent& event : m_KeyEvents)
                manager->SetKeyState(event.keyCode, event.pressed);
        for (const auto& entry : m_Joysticks)
        {
            const JoystickState& joystick = *entry.second;
            for (int i = 0; i < JoystickState::kAxisCount; ++i)
                manager->SetJoystickAxis(joystick.number + 1, i, joystick.axes[i]);
            for (const JoystickState::ButtonEvent& event : joystick.buttonEvents)
            {
                if (event.button < 0 || event.button >= JoystickState::kButtonCount)
                    continue;
                if (m_AnyJoystickButtonCodes[event.button] != -1)
                    manager->SetKeyState(m_AnyJoystickButtonCodes[event.button], event.pressed);
                if (joystick.buttonKeyCodes[event.button] != -1)
                    manager->SetKeyState(joystick.buttonKeyCodes[event.button], event.pressed);
            }
        }
    }

    m_MouseDelta[0] = m_MouseDelta[1] = m_MouseDelta[2] = 0.0f;
    m_MouseButtonEvents.clear();
    m_KeyEvents.clear();
    for (auto& entry : m_Joysticks)
        entry.second->buttonEvents.clear();
    return true;
}

PlatformResult InputBackEnd::OnKeyMessage(PlatformWindow*, std::uint32_t, PlatformWParam wParam, PlatformLParam lParam)
{
    const std::uint32_t virtualKey = std::uint32_t(wParam);
    if (virtualKey == VK_SHIFT)
    {
        // The message does not say which Shift changed: both sides are read as they are now.
        m_KeyEvents.push_back({kKeyLeftShift, InputKeyState(VK_LSHIFT) != 0});
        m_KeyEvents.push_back({kKeyRightShift, InputKeyState(VK_RSHIFT) != 0});
        return 0;
    }
    const bool extended = (lParam & kKeyExtendedBit) != 0;
    const bool pressed = (lParam & kKeyTransitionBit) == 0;
    int code = 0;
    switch (virtualKey)
    {
    case VK_RETURN:
        code = extended ? kKeyEnter : kKeyReturn;
        break;
    case VK_CONTROL:
        code = extended ? kKeyRightCtrl : kKeyLeftCtrl;
        break;
    case VK_MENU:
        code = extended ? kKeyRightAlt : kKeyLeftAlt;
        break;
    default:
        if (virtualKey >= 256)
            return 0;
        code = VirtualKeyToKeyCode(virtualKey);
        break;
    }
    if (code != 0)
        m_KeyEvents.push_back({code, pressed});
    return 0;
}

PlatformResult InputBackEnd::OnRawInput(PlatformWindow*, std::uint32_t, PlatformWParam, PlatformLParam)
{
    return 0;
}

bool InputBackEnd::ReadDevices()
{
    return true;
}

bool InputBackEnd::UpdateCursorPosition()
{
    InputManager* manager = InputManager::Instance();
    if (manager == nullptr)
        return true;
    int screenX = 0, screenY = 0;
    // The cursor is unreadable only while no display runs, the counterpart of a desktop that denies the read: the
    // position keeps its value and nothing is logged.
    if (!PlatformGetCursorPos(&screenX, &screenY))
        return false;
    float x = 0.0f, y = 0.0f;
    if (!ScreenToClientFlipped(m_Window, screenX, screenY, x, y))
    {
        ErrorString("Failed to convert to client area coordinates");
        return false;
    }
    // Not clamped: a cursor outside the window gives a position outside the client area.
    manager->SetMousePosition(Vector2f(x, y));
    return true;
}

bool InputBackEnd::ScreenToClientFlipped(PlatformWindow* window, int screenX, int screenY, float& x, float& y)
{
    PlatformRect client;
    if (!PlatformGetWindowRect(window, &client))
    {
        ErrorString(FormatString("<I.Mouse> Failed to convert screen coordinates to client:\r\n%s",
                                 PlatformWindowErrorText().c_str()));
        return false;
    }
    ScreenManager* screen = ScreenManager::Instance();
    const int height = screen != nullptr ? screen->GetHeight() : client.Height();
    x = float(screenX - client.left);
    y = float(height - (screenY - client.top) - 1);
    return true;
}
