/*
 * Owns the player's input back end and routes input messages. InitializeInput picks the back end
 * and must run before raw input and key messages have any effect, since ProcessInputMessage hands
 * those to it; mouse buttons, mouse position and typed characters go straight to the input manager
 * instead. File-level state carries the mouse capture, half of a surrogate pair and the saved
 * mouse trails from one call to the next. ShutdownInput destroys the back end, after which
 * InitializeInput can choose one again.
 */
#include "PlatformDependent/WinPlayer/WindowMessageInput.h"

#include "PlatformDependent/PlatformInput.h"
#include "PlatformDependent/PlatformRegistry.h"
#include "PlatformDependent/PlatformWindow.h"
#include "PlatformDependent/WinPlayer/InputBackEnd.h"
#include "PlatformDependent/WinPlayer/PlayerApplicationState.h"
#include "PlatformDependent/WinPlayer/RawInputBackEnd.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/TextEncoding.h"

#include <algorithm>
#include <memory>

namespace
{
// Key code of the left mouse button. The others follow it: right 324, middle 325, and the two X
// buttons 326 and 327.
constexpr int kKeyMouse0 = 323;
// The longest list value read, as for every string the player reads from the preferences.
constexpr std::size_t kMaximumListBytes = 2048;

std::unique_ptr<InputBackEnd> s_BackEnd;
// The window a button press gave the capture to, not owned; null while no press holds it.
PlatformWindow* s_CaptureWindow = nullptr;
int s_CaptureCount = 0;
// 0 can stand for "nothing saved" because only values above 1 are ever stored.
int s_SavedMouseTrails = 0;
// Not owned: the installed access must stay alive until it is replaced.
const MouseTrailsAccess* s_MouseTrails = nullptr;
// A typed high surrogate waiting for its low half.
char16_t s_PendingHighSurrogate = 0;

using BackEndFactory = std::unique_ptr<InputBackEnd> (*)();

std::unique_ptr<InputBackEnd> CreateRawInputBackEnd()
{
    return std::make_unique<RawInputBackEnd>();
}

// The back ends this player knows, by the names the list uses.
struct KnownBackEnd
{
    const char* name;
    BackEndFactory create;
};
constexpr KnownBackEnd kKnownBackEnds[] = {{"RawInput", &CreateRawInputBackEnd}};

// Null for an unknown name, which lets InitializeInput skip it and try the next one.
BackEndFactory FindBackEnd(const EngineString& name)
{
    for (const KnownBackEnd& known : kKnownBackEnds)
        if (name == known.name)
            return known.create;
    return nullptr;
}

bool GetMouseTrails(int* trails)
{
    return s_MouseTrails != nullptr ? s_MouseTrails->Get(trails) : PlatformGetMouseTrails(trails);
}

bool SetMouseTrails(int trails)
{
    return s_MouseTrails != nullptr ? s_MouseTrails->Set(trails) : PlatformSetMouseTrails(trails);
}

void SetKeyState(int code, bool down)
{
    if (InputManager* manager = InputManager::Instance())
        manager->SetKeyState(code, down);
}

void PressMouseButton(PlatformWindow* window, int code)
{
    // Further buttons on the same window only raise the count. Left down, right down, left up,
    // right up counts 1, 2, 1, 0, so a drag keeps the capture until the last button is up.
    if (window == s_CaptureWindow && s_CaptureCount > 0)
    {
        ++s_CaptureCount;
    }
    else
    {
        // Releasing tells the holder (WM_CAPTURECHANGED), which forgets the capture before this window takes it.
        if (s_CaptureWindow != nullptr)
            PlatformReleaseCapture();
        s_CaptureWindow = window;
        s_CaptureCount = 1;
        PlatformSetCapture(window);
    }
    SetKeyState(code, true);
}

void ReleaseMouseButton(int code)
{
    SetKeyState(code, false);
    // A release whose press went elsewhere takes the count below 0; only reaching exactly 0 ends the capture.
    if (--s_CaptureCount == 0)
    {
        PlatformReleaseCapture();
        s_CaptureWindow = nullptr;
    }
}

void AppendUtf8(const UTF16* units, std::size_t count)
{
    // One code point takes at most 4 bytes in UTF-8, which is the limit passed to the conversion.
    UTF8 buffer[5] = {};
    const UTF16* source = units;
    UTF8* target = buffer;
    // Strict conversion rejects a lone surrogate and nothing would be appended, so
    // AppendInputCharacter replaces those with U+FFFD beforehand.
    if (ConvertUTF16toUTF8(&source, units + count, &target, buffer + 4, kStrictConversion) != kConversionOK)
        return;
    if (InputManager* manager = InputManager::Instance())
        manager->AppendInputString(std::string_view(reinterpret_cast<const char*>(buffer), target - buffer));
}

bool IsHighSurrogate(char16_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool IsLowSurrogate(char16_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}
} // namespace

std::vector<EngineString> ParseInputBackEndList(const EngineString& value)
{
    std::vector<EngineString> names;
    std::size_t start = 0;
    // For "A;;B" the start goes 0, 2, 3, 5: it yields A, skips the empty name, yields B and stops
    // past the size of 4. Spaces are not trimmed, so they become part of a name.
    while (start <= value.size())
    {
        std::size_t end = value.find(';', start);
        if (end == EngineString::npos)
            end = value.size();
        if (end > start)
            names.push_back(value.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

std::vector<EngineString> ReadInputBackEndList()
{
    // Stays in force when the key or value is absent or the value is not a string. A stored empty
    // string does replace it and gives an empty list, so no back end is tried.
    EngineString value = kDefaultInputBackEndList;
    if (PlatformRegistryKey* key = PlatformOpenRegistryKey(kInputPreferencesKey))
    {
        char buffer[kMaximumListBytes];
        // Holds the buffer's capacity going in and the stored size coming out.
        std::size_t size = sizeof(buffer);
        std::uint32_t type = 0;
        if (PlatformQueryRegistryValue(key, kInputBackEndListValue, &type, buffer, &size) == kPlatformRegistryOK &&
            type == kPlatformRegistryString)
        {
            // The stored text need not end with its zero byte: it ends at the stored size at the latest.
            value.assign(buffer, std::find(buffer, buffer + size, '\0'));
        }
        PlatformCloseRegistryKey(key);
    }
    return ParseInputBackEndList(value);
}

void InitializeInput(PlatformWindow* window)
{
    if (s_BackEnd != nullptr)
        return;
    for (const EngineString& name : ReadInputBackEndList())
    {
        const BackEndFactory create = FindBackEnd(name);
        if (create == nullptr)
            continue;
        // Held locally until Initialize succeeds, so a back end that fails is destroyed before the
        // next name is tried, and s_BackEnd stays null in the meantime.
        std::unique_ptr<InputBackEnd> backEnd = create();
        ConsolePrintf("<I> Initializing (%s).\r\n", name.c_str());
        if (backEnd->Initialize(window))
        {
            s_BackEnd = std::move(backEnd);
            break;
        }
    }
    // Device arrival and removal need no registration here: the back end finds joysticks as they come and go.
    if (s_BackEnd == nullptr)
        ConsolePrintf("<I> Input initialization failed.\r\n");
}

bool HasInputBackEnd()
{
    return s_BackEnd != nullptr;
}

InputBackEnd* GetInputBackEnd()
{
    return s_BackEnd.get();
}

void SetInputWindow(PlatformWindow* window)
{
    if (s_BackEnd != nullptr)
    {
        // The window is switched first, then the poll with true drops what was gathered, so no
        // input from the old window reaches the new one.
        s_BackEnd->SetWindow(false, window);
        s_BackEnd->Poll(true);
    }
    if (InputManager* manager = InputManager::Instance())
        manager->EndFrame();
}

void SetFullscreenInputMode(bool fullscreen, PlatformWindow* window)
{
    if (s_BackEnd != nullptr)
        s_BackEnd->SetWindow(fullscreen, window);
    if (fullscreen)
    {
        // Saved once: a second full-screen call finds trails already off and must not forget the user's value.
        int trails = 0;
        // Trail values of 0 and 1 both mean no trails, so there is nothing to switch off or
        // restore.
        if (s_SavedMouseTrails == 0 && GetMouseTrails(&trails) && trails > 1)
        {
            s_SavedMouseTrails = trails;
            SetMouseTrails(0);
        }
    }
    else if (s_SavedMouseTrails != 0)
    {
        // With trails at 7, entering full screen saves 7 and sets 0; this sets 7 again. Clearing
        // the saved value lets the next full-screen call read the setting afresh.
        SetMouseTrails(s_SavedMouseTrails);
        s_SavedMouseTrails = 0;
    }
}

void ActivateInput()
{
    if (s_BackEnd != nullptr)
        s_BackEnd->SetActive(true);
}

void DeactivateInput()
{
    if (s_BackEnd != nullptr)
        s_BackEnd->SetActive(false);
}

void PollInput()
{
    if (s_BackEnd != nullptr)
        s_BackEnd->Poll(PlayerPauseState() == kPlayerPaused);
}

void ResetInputAxes()
{
    // The back end is emptied before the manager is reset, so old input cannot refill the cleared
    // state.
    if (s_BackEnd != nullptr)
        s_BackEnd->Poll(true);
    if (InputManager* manager = InputManager::Instance())
        manager->ResetState();
}

void GetJoystickNames(std::vector<EngineString>& names)
{
    names.clear();
    if (s_BackEnd != nullptr)
        s_BackEnd->GetJoystickNames(names);
}

// Writes handled only for WM_MOUSEWHEEL, so the caller must set it to false beforehand.
PlatformResult ProcessInputMessage(PlatformWindow* window, std::uint32_t message, PlatformWParam wParam,
                                   PlatformLParam lParam, bool& handled)
{
    switch (message)
    {
    case WM_INPUT:
        return s_BackEnd != nullptr ? s_BackEnd->OnRawInput(window, message, wParam, lParam) : 0;
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
        return s_BackEnd != nullptr ? s_BackEnd->OnKeyMessage(window, message, wParam, lParam) : 0;
    case WM_CHAR:
    {
        // The set differs from the GUI event's: backspace is kept here and tab is dropped, while
        // BuildWindowMessageEvent does the opposite.
        const char16_t unit = char16_t(wParam & 0xFFFF);
        // Control characters other than backspace, line feed and carriage return are not text.
        if (unit >= 32 || unit == 8 || unit == 10 || unit == 13)
            AppendInputCharacter(unit);
        return 0;
    }
    case WM_MOUSEMOVE:
    {
        PlatformRect client;
        if (!PlatformGetWindowRect(window, &client))
            return 0;
        float x = 0.0f, y = 0.0f;
        // The words are signed because a captured mouse can be left of or above the window: 0xFFFB
        // means -5, not 65531.
        const int screenX = client.left + PlatformSignedLowWord(lParam);
        const int screenY = client.top + PlatformSignedHighWord(lParam);
        if (InputBackEnd::ScreenToClientFlipped(window, screenX, screenY, x, y))
            if (InputManager* manager = InputManager::Instance())
                manager->SetMousePosition(Vector2f(x, y));
        return 0;
    }
    // Windows sends the double-click message in place of the second press, so it must count as a
    // press to balance the release that follows.
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        PressMouseButton(window, kKeyMouse0);
        return 0;
    case WM_LBUTTONUP:
        ReleaseMouseButton(kKeyMouse0);
        return 0;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
        PressMouseButton(window, kKeyMouse0 + 1);
        return 0;
    case WM_RBUTTONUP:
        ReleaseMouseButton(kKeyMouse0 + 1);
        return 0;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK:
        PressMouseButton(window, kKeyMouse0 + 2);
        return 0;
    case WM_MBUTTONUP:
        ReleaseMouseButton(kKeyMouse0 + 2);
        return 0;
    case WM_XBUTTONDOWN:
    case WM_XBUTTONDBLCLK:
    case WM_XBUTTONUP:
    {
        const std::uint32_t button = PlatformHighWord(wParam);
        // Any other value must not reach the capture count, which has to match presses with
        // releases.
        if (button != XBUTTON1 && button != XBUTTON2)
            return 0;
        const int code = button == XBUTTON1 ? kKeyMouse0 + 3 : kKeyMouse0 + 4;
        if (message == WM_XBUTTONUP)
            ReleaseMouseButton(code);
        else
            PressMouseButton(window, code);
        return 0;
    }
    case WM_MOUSEWHEEL:
        // The wheel is counted from the raw input.
        handled = true;
        return 0;
    // Also arrives when this file releases the capture itself. Buttons still down lose their hold
    // here; their later releases clear the key state and take the count below 0, and the next
    // press starts again at 1.
    case WM_CAPTURECHANGED:
        s_CaptureWindow = nullptr;
        s_CaptureCount = 0;
        return 0;
    default:
        return 0;
    }
}

void AppendInputCharacter(char16_t unit)
{
    // U+1F600 arrives as 0xD83D, which waits, then 0xDE00, and the pair is appended as four bytes.
    if (s_PendingHighSurrogate != 0)
    {
        const char16_t high = s_PendingHighSurrogate;
        s_PendingHighSurrogate = 0;
        if (IsLowSurrogate(unit))
        {
            const UTF16 pair[2] = {high, unit};
            AppendUtf8(pair, 2);
            return;
        }
        // The waiting half has lost its partner. The new unit is still handled below, so 0xD83D
        // followed by "A" gives U+FFFD and then "A".
        const UTF16 replacement = 0xFFFD;
        AppendUtf8(&replacement, 1);
    }
    if (IsHighSurrogate(unit))
    {
        s_PendingHighSurrogate = unit;
        return;
    }
    const UTF16 single = IsLowSurrogate(unit) ? UTF16(0xFFFD) : unit;
    AppendUtf8(&single, 1);
}

void ShutdownInput()
{
    if (s_BackEnd == nullptr)
        return;
    // The back end stays reachable through s_BackEnd until its own shutdown has finished.
    s_BackEnd->Shutdown();
    s_BackEnd.reset();
}

PlatformWindow* InputCaptureWindow()
{
    return s_CaptureWindow;
}

int InputCaptureCount()
{
    return s_CaptureCount;
}

void SetMouseTrailsAccess(const MouseTrailsAccess* access)
{
    s_MouseTrails = access;
}

int SavedMouseTrails()
{
    return s_SavedMouseTrails;
}
