// Key state, mouse capture and input contexts over the video system's keyboard and mouse state.

#include "PlatformDependent/PlatformInput.h"

#include "PlatformDependent/Linux/PlatformWindowSystem.h"
#include "PlatformDependent/PlatformMessageKeys.h"

#include <SDL2/SDL.h>

namespace
{
PlatformWindow* s_Capture = nullptr;

bool VideoRunning()
{
    return SDL_WasInit(SDL_INIT_VIDEO) != 0;
}

// Whether a key whose messages carry this virtual key is held: the keys of the message table, looked up by the
// virtual key they produce.
bool AnyKeyHeldFor(std::uint32_t virtualKey)
{
    int count = 0;
    const Uint8* keys = SDL_GetKeyboardState(&count);
    for (int scancode = 0; scancode < count; ++scancode)
    {
        if (keys[scancode] == 0)
            continue;
        const SDL_Scancode code = SDL_Scancode(scancode);
        if (TranslateSystemKey(code, SDL_GetKeyFromScancode(code)).virtualKey == virtualKey)
            return true;
    }
    return false;
}

bool KeyHeld(std::uint32_t virtualKey)
{
    const SDL_Keymod mod = SDL_GetModState();
    switch (virtualKey)
    {
    case VK_LSHIFT:
        return (mod & KMOD_LSHIFT) != 0;
    case VK_RSHIFT:
        return (mod & KMOD_RSHIFT) != 0;
    case VK_SHIFT:
        return (mod & KMOD_SHIFT) != 0;
    case VK_LCONTROL:
        return (mod & KMOD_LCTRL) != 0;
    case VK_RCONTROL:
        return (mod & KMOD_RCTRL) != 0;
    case VK_CONTROL:
        return (mod & KMOD_CTRL) != 0;
    case VK_LMENU:
        return (mod & KMOD_LALT) != 0;
    case VK_RMENU:
        return (mod & KMOD_RALT) != 0;
    case VK_MENU:
        return (mod & KMOD_ALT) != 0;
    case VK_LWIN:
        return (mod & KMOD_LGUI) != 0;
    case VK_RWIN:
        return (mod & KMOD_RGUI) != 0;
    case VK_CAPITAL:
        // The modifier state holds the lock's toggle; the key itself is in the keyboard state.
        return SDL_GetKeyboardState(nullptr)[SDL_SCANCODE_CAPSLOCK] != 0;
    case VK_LBUTTON:
        return VideoRunning() && (SDL_GetMouseState(nullptr, nullptr) & SDL_BUTTON_LMASK) != 0;
    case VK_RBUTTON:
        return VideoRunning() && (SDL_GetMouseState(nullptr, nullptr) & SDL_BUTTON_RMASK) != 0;
    case VK_MBUTTON:
        return VideoRunning() && (SDL_GetMouseState(nullptr, nullptr) & SDL_BUTTON_MMASK) != 0;
    default:
        return virtualKey != 0 && virtualKey < 256 && AnyKeyHeldFor(virtualKey);
    }
}

// The live window behind a handle with the window lock held, or null.
template <class Function> bool WithLiveWindow(PlatformWindow* window, Function function)
{
    std::lock_guard<std::mutex> lock(WindowSystemLock());
    if (FindLiveWindowLocked(window) == nullptr)
        return false;
    function(*window);
    return true;
}
} // namespace

std::uint16_t PlatformGetAsyncKeyState(std::uint32_t virtualKey)
{
    return KeyHeld(virtualKey) ? 0x8000 : 0;
}

PlatformWindow* PlatformSetCapture(PlatformWindow* window)
{
    PlatformWindow* previous = PlatformGetCapture();
    s_Capture = PlatformIsWindow(window) ? window : nullptr;
    // The system keeps the mouse for the focused window only; without a display the capture is bookkeeping alone.
    if (VideoRunning())
        SDL_CaptureMouse(s_Capture != nullptr ? SDL_TRUE : SDL_FALSE);
    if (previous != nullptr && previous != s_Capture)
        PlatformSendMessage(previous, WM_CAPTURECHANGED, 0, PlatformLParam(reinterpret_cast<std::intptr_t>(window)));
    return previous;
}

bool PlatformReleaseCapture()
{
    PlatformWindow* previous = PlatformGetCapture();
    if (previous == nullptr)
        return false;
    s_Capture = nullptr;
    if (VideoRunning())
        SDL_CaptureMouse(SDL_FALSE);
    PlatformSendMessage(previous, WM_CAPTURECHANGED, 0, 0);
    return true;
}

PlatformWindow* PlatformGetCapture()
{
    // A destroyed window no longer holds anything.
    if (s_Capture != nullptr && !PlatformIsWindow(s_Capture))
        s_Capture = nullptr;
    return s_Capture;
}

bool PlatformHasInputContext(PlatformWindow* window)
{
    bool has = false;
    WithLiveWindow(window, [&](PlatformWindow& live) { has = live.inputContext; });
    return has;
}

bool PlatformSetInputContext(PlatformWindow* window, bool associated)
{
    bool dropped = false;
    const bool live = WithLiveWindow(window,
                                     [&](PlatformWindow& live)
                                     {
                                         live.inputContext = associated;
                                         if (!associated)
                                         {
                                             dropped = !live.composition.empty();
                                             live.composition.clear();
                                             live.compositionResult.clear();
                                         }
                                     });
    if (dropped && VideoRunning())
        SDL_ClearComposition();
    return live;
}

bool PlatformGetCompositionString(PlatformWindow* window, std::uint32_t which, std::u16string* text)
{
    text->clear();
    WithLiveWindow(window,
                   [&](PlatformWindow& live)
                   {
                       if (!live.inputContext)
                           return;
                       if (which == GCS_COMPSTR)
                           *text = live.composition;
                       else if (which == GCS_RESULTSTR)
                           text->swap(live.compositionResult);
                   });
    return !text->empty();
}

void PlatformCancelComposition(PlatformWindow* window)
{
    bool dropped = false;
    WithLiveWindow(window,
                   [&](PlatformWindow& live)
                   {
                       dropped = !live.composition.empty();
                       live.composition.clear();
                   });
    if (dropped && VideoRunning())
        SDL_ClearComposition();
}

std::uint32_t PlatformGetConversionStatus(PlatformWindow*)
{
    // The video system does not report the input method's conversion mode.
    return 0;
}

bool PlatformGetMouseTrails(int*)
{
    // The desktop draws no cursor trails: there is no setting to read or change.
    return false;
}

bool PlatformSetMouseTrails(int)
{
    return false;
}
