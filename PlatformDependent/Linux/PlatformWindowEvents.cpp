// The video system's events turned into the window messages of their windows.

#include "PlatformDependent/Linux/PlatformWindowSystem.h"
#include "PlatformDependent/PlatformMessageKeys.h"
#include "PlatformDependent/PlatformMessageQueue.h"

#include <SDL2/SDL.h>

#include <string>

namespace
{
// The live window behind a system window ID, with its class style; null for windows gone in the meantime.
PlatformWindow* WindowFromSystemId(Uint32 windowId, std::uint32_t* classStyle = nullptr)
{
    SDL_Window* systemWindow = SDL_GetWindowFromID(windowId);
    if (systemWindow == nullptr)
        return nullptr;
    // This pointer may outlive its window, so it must not be dereferenced until the live list has
    // confirmed it.
    PlatformWindow* window = static_cast<PlatformWindow*>(SDL_GetWindowData(systemWindow, "PlatformWindow"));
    std::lock_guard<std::mutex> lock(WindowSystemLock());
    // The order matters: window->systemWindow is read only once the window is known to be live.
    // The second test rejects a record that now belongs to a different system window.
    if (FindLiveWindowLocked(window) == nullptr || window->systemWindow != systemWindow)
        return nullptr;
    // Copied while the lock is held, so the caller can use the style without taking it again.
    if (classStyle != nullptr)
        *classStyle = window->windowClass->style;
    return window;
}

void Post(PlatformWindow* window, std::uint32_t message, PlatformWParam wParam, PlatformLParam lParam)
{
    if (window != nullptr)
        PlatformPostMessage(window, message, wParam, lParam);
}

// Focus, close and size events become messages. Size and move events also keep window->rect, the
// client rectangle in screen coordinates, in step with the system window.
void TranslateWindowEvent(const SDL_WindowEvent& event)
{
    PlatformWindow* window = WindowFromSystemId(event.windowID);
    if (window == nullptr)
        return;
    switch (event.event)
    {
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        Post(window, WM_ACTIVATE, WA_ACTIVE, 0);
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        Post(window, WM_ACTIVATE, WA_INACTIVE, 0);
        break;
    case SDL_WINDOWEVENT_CLOSE:
        Post(window, WM_CLOSE, 0, 0);
        break;
    case SDL_WINDOWEVENT_EXPOSED:
        PlatformInvalidateWindow(window);
        break;
    // SDL sends this for size changes made by the program as well as by the user. The top left
    // corner stays: 100,50,900,650 resized to 1024x768 becomes 100,50,1124,818.
    case SDL_WINDOWEVENT_SIZE_CHANGED:
    {
        {
            // The inner block ends the lock before the message is posted.
            std::lock_guard<std::mutex> lock(WindowSystemLock());
            window->rect.right = window->rect.left + event.data1;
            window->rect.bottom = window->rect.top + event.data2;
        }
        Post(window, WM_SIZE, 0, PlatformMakeLParam(event.data1, event.data2));
        break;
    }
    case SDL_WINDOWEVENT_MOVED:
    {
        std::lock_guard<std::mutex> lock(WindowSystemLock());
        // The size must be taken before the rectangle is overwritten, as a move event carries only
        // the new position. No message is posted for a move.
        const int width = window->rect.Width(), height = window->rect.Height();
        window->rect = {event.data1, event.data2, event.data1 + width, event.data2 + height};
        break;
    }
    default:
        break;
    }
}

// Builds a key message whose lParam holds a repeat count of 1 in the low word, the scan code from
// bit 16 and the state flags above it; scan code 0x1E starts as 0x001E0001. Keys without a virtual
// key code are dropped.
void TranslateKeyEvent(const SDL_KeyboardEvent& event)
{
    PlatformWindow* window = WindowFromSystemId(event.windowID);
    const PlatformKey key = TranslateSystemKey(event.keysym.scancode, event.keysym.sym);
    if (window == nullptr || key.virtualKey == 0)
        return;
    const bool down = event.type == SDL_KEYDOWN;
    // The Alt key is tested by itself too, because the modifier state may no longer include Alt
    // when its own release arrives.
    const bool alt = (event.keysym.mod & KMOD_ALT) != 0 || key.virtualKey == VK_MENU;
    // Control turns a system key back into an ordinary one: Alt+F4 is sent as WM_SYSKEYDOWN,
    // Ctrl+Alt+F4 as WM_KEYDOWN, though still with the Alt bit set.
    const bool control = (event.keysym.mod & KMOD_CTRL) != 0;
    // Alt combinations (not AltGr, which arrives with Control) and F10 are system keys: the menu keys.
    const bool system = (alt && !control) || key.virtualKey == VK_F10;
    PlatformLParam lParam = 1 | PlatformLParam(key.scanCode << 16);
    if (key.extended)
        lParam |= kKeyExtendedBit;
    if (alt)
        lParam |= kKeyAltDownBit;
    // A release counts as previously down and in transition. An auto-repeated press sets only the
    // previous-state bit, which is how a receiver tells it from the first press.
    if (!down)
        lParam |= kKeyPreviousStateBit | kKeyTransitionBit;
    else if (event.repeat != 0)
        lParam |= kKeyPreviousStateBit;
    const std::uint32_t message = down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
    Post(window, message, key.virtualKey, lParam);
}

// The video system's text is UTF-8; the messages and the input method's strings are UTF-16.
std::u16string ToUtf16(const char* text)
{
    std::u16string units;
    const std::size_t length = SDL_strlen(text);
    // The length includes the terminator, so the result ends in a zero unit. Naming the byte order
    // keeps the converter from putting a byte order mark in front.
    char* converted = SDL_iconv_string("UTF-16LE", "UTF-8", text, length + 1);
    if (converted == nullptr)
        return units;
    // The converted length is not returned, so the loop stops at the zero unit. The bound holds
    // because UTF-8 never has fewer bytes than UTF-16 has units: a two-byte letter becomes one
    // unit plus the terminator, 4 bytes against a limit of 6.
    for (std::size_t i = 0; i + 1 < 2 * (length + 1); i += 2)
    {
        // The low byte comes first: 0xE9 0x00 gives 0x00E9. The casts to unsigned stop bytes from
        // 0x80 up from being sign-extended into the high half.
        const char16_t unit = char16_t(std::uint8_t(converted[i]) | (std::uint8_t(converted[i + 1]) << 8));
        if (unit == 0)
            break;
        units.push_back(unit);
    }
    SDL_free(converted);
    return units;
}

// Asks the window where the candidate window goes (screen pixels) and tells the input method, in window pixels.
void PlaceCandidateWindow(PlatformWindow* window)
{
    // The window procedure fills this in during the send, so the caller must not hold
    // WindowSystemLock(). A reply of 0 leaves the input method's rectangle as it was.
    PlatformImeCharPosition position;
    if (PlatformSendMessage(window, WM_IME_REQUEST, IMR_QUERYCHARPOSITION,
                            PlatformLParam(reinterpret_cast<std::intptr_t>(&position))) == 0)
        return;
    PlatformRect client;
    if (!PlatformGetWindowRect(window, &client))
        return;
    // With the client's corner at 100,50, a screen position of 340,260 becomes 240,210. The height
    // is at least one pixel.
    SDL_Rect rect = {position.x - client.left, position.y - client.top, 1,
                     position.lineHeight > 0 ? position.lineHeight : 1};
    SDL_SetTextInputRect(&rect);
}

// The input method's composition in progress. Windows without an input context never see it.
void TranslateEditingEvent(const SDL_TextEditingEvent& event)
{
    PlatformWindow* window = WindowFromSystemId(event.windowID);
    if (window == nullptr)
        return;
    const std::u16string text = ToUtf16(event.text);
    bool started = false, ended = false;
    {
        std::lock_guard<std::mutex> lock(WindowSystemLock());
        // Unchanged text posts nothing. This also swallows an empty update after
        // TranslateTextEvent has cleared the composition, so the end is not announced twice.
        if (!window->inputContext || text == window->composition)
            return;
        // Must be read before the new text is stored. Going from empty to "k", "ka" and empty
        // again posts start and composition, then composition, then composition and end. Both
        // flags cannot be true at once, since equal texts have already returned.
        started = window->composition.empty();
        ended = text.empty();
        window->composition = text;
    }
    if (started)
        Post(window, WM_IME_STARTCOMPOSITION, 0, 0);
    // Carries the last UTF-16 unit of the text. The flags are 0 when the composition has become
    // empty, as there is no string left to read.
    Post(window, WM_IME_COMPOSITION, text.empty() ? 0 : text.back(), ended ? 0 : GCS_COMPSTR);
    if (ended)
        Post(window, WM_IME_ENDCOMPOSITION, 0, 0);
    else if (started)
        PlaceCandidateWindow(window);
}

// Typed text: the result of a composition when one was in progress, otherwise characters. The character messages
// carry UTF-16 code units, a surrogate pair as two messages.
void TranslateTextEvent(const SDL_TextInputEvent& event)
{
    PlatformWindow* window = WindowFromSystemId(event.windowID);
    if (window == nullptr)
        return;
    const std::u16string text = ToUtf16(event.text);
    bool committed = false;
    {
        std::lock_guard<std::mutex> lock(WindowSystemLock());
        // Without an input context, or with no composition in progress, the text falls through to
        // the WM_CHAR loop below.
        if (window->inputContext && !window->composition.empty())
        {
            window->composition.clear();
            // Appended, not assigned, so that a second commit does not overwrite text the window
            // has yet to read.
            window->compositionResult += text;
            committed = true;
        }
    }
    if (committed)
    {
        // The result is announced before the end of the composition. Returning afterwards keeps
        // the same text from also arriving as WM_CHAR.
        Post(window, WM_IME_COMPOSITION, text.empty() ? 0 : text.back(), GCS_RESULTSTR);
        Post(window, WM_IME_ENDCOMPOSITION, 0, 0);
        return;
    }
    for (const char16_t unit : text)
        Post(window, WM_CHAR, unit, 1);
}

// Combines the caller's button mask with the Shift and Control state. The modifiers are read at
// translation time, because SDL's mouse events do not carry them.
PlatformWParam MouseKeyFlags(Uint32 buttons)
{
    PlatformWParam flags = 0;
    if ((buttons & SDL_BUTTON_LMASK) != 0)
        flags |= MK_LBUTTON;
    if ((buttons & SDL_BUTTON_RMASK) != 0)
        flags |= MK_RBUTTON;
    if ((buttons & SDL_BUTTON_MMASK) != 0)
        flags |= MK_MBUTTON;
    if ((buttons & SDL_BUTTON_X1MASK) != 0)
        flags |= MK_XBUTTON1;
    if ((buttons & SDL_BUTTON_X2MASK) != 0)
        flags |= MK_XBUTTON2;
    const SDL_Keymod mod = SDL_GetModState();
    if ((mod & KMOD_SHIFT) != 0)
        flags |= MK_SHIFT;
    if ((mod & KMOD_CTRL) != 0)
        flags |= MK_CONTROL;
    return flags;
}

void TranslateButtonEvent(const SDL_MouseButtonEvent& event)
{
    std::uint32_t classStyle = 0;
    PlatformWindow* window = WindowFromSystemId(event.windowID, &classStyle);
    if (window == nullptr)
        return;
    // For a class with CS_DBLCLKS, SDL's click counts 1, 2, 3, 4 come out as press, double click,
    // press, double click. Releases are never double clicks.
    const bool down = event.type == SDL_MOUSEBUTTONDOWN;
    // A second press in quick succession is a double click for classes that ask for them.
    const bool doubleClick = down && (classStyle & CS_DBLCLKS) != 0 && event.clicks >= 2 && event.clicks % 2 == 0;
    std::uint32_t base = 0;
    PlatformWParam xButton = 0;
    switch (event.button)
    {
    case SDL_BUTTON_LEFT:
        base = WM_LBUTTONDOWN;
        break;
    case SDL_BUTTON_RIGHT:
        base = WM_RBUTTONDOWN;
        break;
    case SDL_BUTTON_MIDDLE:
        base = WM_MBUTTONDOWN;
        break;
    case SDL_BUTTON_X1:
        base = WM_XBUTTONDOWN;
        // Both extra buttons share one message, so this value, placed in the high word of wParam,
        // tells them apart.
        xButton = XBUTTON1;
        break;
    case SDL_BUTTON_X2:
        base = WM_XBUTTONDOWN;
        xButton = XBUTTON2;
        break;
    // Other buttons have no message and are dropped.
    default:
        return;
    }
    // Relies on the numbering of the messages, where release and double click follow the press:
    // WM_LBUTTONDOWN is 0x201, the release 0x202 and the double click 0x203. The X buttons are
    // laid out the same way.
    const std::uint32_t message = doubleClick ? base + 2 : down ? base : base + 1;
    const PlatformWParam wParam = MouseKeyFlags(SDL_GetMouseState(nullptr, nullptr)) | (xButton << 16);
    Post(window, message, wParam, PlatformMakeLParam(event.x, event.y));
}

void TranslateWheelEvent(const SDL_MouseWheelEvent& event)
{
    PlatformWindow* window = WindowFromSystemId(event.windowID);
    if (window == nullptr)
        return;
    int x = 0, y = 0;
    // One call supplies both the buttons and the pointer's screen position.
    const PlatformWParam flags = MouseKeyFlags(SDL_GetGlobalMouseState(&x, &y));
    // Undoes a reversed scroll direction. The delta then goes into the high word of wParam as 16
    // bits, so receivers must read it as signed: one notch of -1 is -120, stored as 0xFF88.
    const int sign = event.direction == SDL_MOUSEWHEEL_FLIPPED ? -1 : 1;
    // Wheel messages carry screen coordinates, unlike the other mouse messages.
    if (event.y != 0)
        Post(window, WM_MOUSEWHEEL, flags | (PlatformWParam(std::uint16_t(sign * event.y * WHEEL_DELTA)) << 16),
             PlatformMakeLParam(x, y));
    if (event.x != 0)
        Post(window, WM_MOUSEHWHEEL, flags | (PlatformWParam(std::uint16_t(sign * event.x * WHEEL_DELTA)) << 16),
             PlatformMakeLParam(x, y));
    // The input back end counts the wheel from the raw input.
    if (event.y != 0)
        Post(window, WM_INPUT, RIM_TYPEMOUSE | (PlatformWParam(std::uint16_t(sign * event.y * WHEEL_DELTA)) << 16), 0);
}
} // namespace

// Drains the SDL queue in order and hands each event to its translator, which finds the target
// window by ID and drops the event if that window is gone. It has to run on the thread that runs
// the video system, as SDL requires for event polling.
void PumpSystemEvents()
{
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0)
    {
        switch (event.type)
        {
        case SDL_WINDOWEVENT:
            TranslateWindowEvent(event.window);
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            TranslateKeyEvent(event.key);
            break;
        case SDL_TEXTINPUT:
            TranslateTextEvent(event.text);
            break;
        case SDL_TEXTEDITING:
            TranslateEditingEvent(event.edit);
            break;
        case SDL_MOUSEMOTION:
            if (PlatformWindow* window = WindowFromSystemId(event.motion.windowID))
            {
                // One motion can post two messages: the position in the window, then the relative
                // movement. The button state comes from the event itself, so it matches the moment
                // of the motion. WM_INPUT carries motion in lParam, whereas TranslateWheelEvent
                // puts the wheel in the high word of wParam.
                Post(window, WM_MOUSEMOVE, MouseKeyFlags(event.motion.state),
                     PlatformMakeLParam(event.motion.x, event.motion.y));
                // The relative motion as the device reported it, for the input back end.
                if (event.motion.xrel != 0 || event.motion.yrel != 0)
                    Post(window, WM_INPUT, RIM_TYPEMOUSE, PlatformMakeLParam(event.motion.xrel, event.motion.yrel));
            }
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            TranslateButtonEvent(event.button);
            break;
        case SDL_MOUSEWHEEL:
            TranslateWheelEvent(event.wheel);
            break;
        default:
            // The application-wide quit event only follows window closes, which already arrived as WM_CLOSE.
            break;
        }
    }
}
