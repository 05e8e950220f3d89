// Display modes, full screen and the cursor of the window layer.

#include "PlatformDependent/Linux/PlatformWindowSystem.h"
#include "PlatformDependent/PlatformWindow.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <optional>

namespace
{
// Guarded by WindowSystemLock().
int s_CursorDisplayCount = 0;
// Kept in the same coordinates as window->rect, because ApplyCursorClip compares the two directly.
// No value means the cursor is free.
std::optional<PlatformRect> s_CursorClip;

// Display queries need the video system; a display server starts it when there is one.
bool VideoRunning()
{
    // A video system that is already running answers at once; PlatformHasDisplay is asked only
    // when it is not.
    return SDL_WasInit(SDL_INIT_VIDEO) != 0 || PlatformHasDisplay();
}

PlatformDisplayMode ToPlatformMode(const SDL_DisplayMode& mode)
{
    PlatformDisplayMode result;
    result.width = mode.w;
    result.height = mode.h;
    result.refreshRate = mode.refresh_rate;
    // An XRGB8888 mode reads as 24 bits in 4 bytes and ends as 32. Packed RGB24 has 3 bytes and
    // stays 24, and RGB565 stays 16.
    result.bitsPerPixel = int(SDL_BITSPERPIXEL(mode.format));
    // The system reports 24 for 32-bit pixels with an unused byte; the engine counts those as 32.
    if (result.bitsPerPixel == 24 && SDL_BYTESPERPIXEL(mode.format) == 4)
        result.bitsPerPixel = 32;
    return result;
}

// SDL reports a failed lookup as a negative index. Falling back to display 0 keeps the result
// usable in the mode queries that follow.
int DisplayOf(SDL_Window* systemWindow)
{
    const int display = SDL_GetWindowDisplayIndex(systemWindow);
    return display < 0 ? 0 : display;
}

// Takes the client rectangle from the system window after it changed its placement itself.
void TakeSystemPlacement(PlatformWindow* window, SDL_Window* systemWindow)
{
    int x = 0, y = 0, width = 0, height = 0;
    SDL_GetWindowPosition(systemWindow, &x, &y);
    SDL_GetWindowSize(systemWindow, &width, &height);
    // SDL is asked before the lock is taken, so another thread may have destroyed the window by
    // now; only a window still in the live list is written to. A position of 100,50 and a size of
    // 800x600 give the rectangle 100,50,900,650.
    std::lock_guard<std::mutex> lock(WindowSystemLock());
    if (FindLiveWindowLocked(window) != nullptr)
        window->rect = {x, y, x + width, y + height};
}

// Confines the cursor within each realized window that holds the clip and frees it in the others. The caller does
// not hold the lock.
void ApplyCursorClip()
{
    // What one window needs from SDL, copied out under the lock so that the SDL calls can run
    // after it is released. Without a confine value, the window's cursor is freed.
    struct Target
    {
        SDL_Window* systemWindow;
        std::optional<SDL_Rect> confine;
    };
    std::vector<Target> targets;
    {
        std::lock_guard<std::mutex> lock(WindowSystemLock());
        for (PlatformWindow* window : LiveWindowsLocked())
        {
            if (window->systemWindow == nullptr)
                continue;
            Target target{window->systemWindow, std::nullopt};
            if (s_CursorClip)
            {
                const PlatformRect& clip = *s_CursorClip;
                const PlatformRect& client = window->rect;
                // The clip must lie wholly inside the client rectangle; one that sticks out on any
                // side leaves this window unconfined. SDL wants window coordinates: with the
                // client at 100,100,900,700, a clip of 200,150,400,350 becomes x 100, y 50, 200
                // wide and 200 high.
                if (clip.left >= client.left && clip.top >= client.top && clip.right <= client.right &&
                    clip.bottom <= client.bottom)
                {
                    // An empty system rectangle means "not confined": an empty clip holds one pixel instead.
                    target.confine = SDL_Rect{clip.left - client.left, clip.top - client.top, std::max(clip.Width(), 1),
                                              std::max(clip.Height(), 1)};
                }
            }
            targets.push_back(target);
        }
    }
    // Windows without a confine value are passed null too, which lifts a confinement left by an
    // earlier clip.
    for (const Target& target : targets)
        SDL_SetWindowMouseRect(target.systemWindow, target.confine ? &*target.confine : nullptr);
}
} // namespace

// While the video system is not running, PlatformShowCursor only counts. This brings SDL in line
// with that count: 0 and above shows the cursor, -1 and below hides it.
void ApplyCursorState()
{
    int count = 0;
    {
        std::lock_guard<std::mutex> lock(WindowSystemLock());
        count = s_CursorDisplayCount;
    }
    SDL_ShowCursor(count >= 0 ? SDL_ENABLE : SDL_DISABLE);
}

// Describes display 0. On failure *mode keeps its old contents, and the error text is set only
// when SDL itself refuses, not for a null pointer or a missing display.
bool PlatformGetDesktopDisplayMode(PlatformDisplayMode* mode)
{
    if (mode == nullptr || !VideoRunning())
        return false;
    SDL_DisplayMode desktop;
    if (SDL_GetDesktopDisplayMode(0, &desktop) != 0)
    {
        SetWindowErrorText(std::string("No desktop mode: ") + SDL_GetError());
        return false;
    }
    *mode = ToPlatformMode(desktop);
    return true;
}

// Lists the modes of display 0. The list is cleared before the display is checked, so a failed
// call leaves it empty and not holding stale modes.
bool PlatformGetDisplayModes(std::vector<PlatformDisplayMode>* modes)
{
    if (modes == nullptr)
        return false;
    modes->clear();
    if (!VideoRunning())
        return false;
    // A negative count signals an SDL error; the loop then does not run and the empty list makes
    // the call return false.
    const int count = SDL_GetNumDisplayModes(0);
    for (int i = 0; i < count; ++i)
    {
        SDL_DisplayMode mode;
        if (SDL_GetDisplayMode(0, i, &mode) == 0)
            modes->push_back(ToPlatformMode(mode));
    }
    return !modes->empty();
}

// Switches between windowed and full screen. The window is realized first because SDL can only act
// on a system window. A null mode takes the desktop mode of the display the window is on;
// otherwise the nearest supported mode is used. After either switch the client rectangle is read
// back from SDL, since the system decides the final placement.
bool PlatformSetWindowFullscreen(PlatformWindow* window, bool fullscreen, const PlatformDisplayMode* mode)
{
    if (!PlatformRealizeWindow(window))
        return false;
    SDL_Window* systemWindow = static_cast<SDL_Window*>(PlatformSystemWindow(window));
    if (systemWindow == nullptr)
    {
        SetWindowErrorText("The window is not on the display.");
        return false;
    }
    if (!fullscreen)
    {
        if (SDL_SetWindowFullscreen(systemWindow, 0) != 0)
        {
            SetWindowErrorText(std::string("Cannot leave full screen: ") + SDL_GetError());
            return false;
        }
        TakeSystemPlacement(window, systemWindow);
        return true;
    }

    const int display = DisplayOf(systemWindow);
    SDL_DisplayMode chosen;
    if (mode == nullptr)
    {
        if (SDL_GetDesktopDisplayMode(display, &chosen) != 0)
        {
            SetWindowErrorText(std::string("No desktop mode: ") + SDL_GetError());
            return false;
        }
    }
    else
    {
        // Only size and refresh rate are passed on; bitsPerPixel plays no part in the choice. SDL
        // looks for a mode at least as large as the wish: with 1920x1080 and 1280x720 on offer,
        // 1200x700 gives 1280x720, while 2560x1440 finds nothing and fails.
        const SDL_DisplayMode wanted = {SDL_PIXELFORMAT_UNKNOWN, mode->width, mode->height, mode->refreshRate, nullptr};
        if (mode->width <= 0 || mode->height <= 0 || SDL_GetClosestDisplayMode(display, &wanted, &chosen) == nullptr)
        {
            SetWindowErrorText("No display mode near " + std::to_string(mode->width) + "x" +
                               std::to_string(mode->height) + ".");
            return false;
        }
    }
    // The mask covers the bits of both kinds of full screen, so the value tells them apart and is
    // 0 for a windowed window. It is what the failure path below returns to.
    const Uint32 previousFlags = SDL_GetWindowFlags(systemWindow) & SDL_WINDOW_FULLSCREEN_DESKTOP;
    // The mode is set before the switch so that full screen opens in it. If setting it fails, the
    // switch is not tried.
    if (SDL_SetWindowDisplayMode(systemWindow, &chosen) != 0 ||
        SDL_SetWindowFullscreen(systemWindow, SDL_WINDOW_FULLSCREEN) != 0)
    {
        // The message is built before the restoring call, which could replace the text
        // SDL_GetError returns.
        SetWindowErrorText(std::string("Cannot show full screen: ") + SDL_GetError());
        SDL_SetWindowFullscreen(systemWindow, previousFlags);
        return false;
    }
    TakeSystemPlacement(window, systemWindow);
    return true;
}

bool PlatformGetWindowOuterRect(PlatformWindow* window, PlatformRect* rect)
{
    if (!PlatformGetWindowRect(window, rect))
        return false;
    // A window not yet realized has no system window and so no frame; the call still succeeds with
    // the client rectangle. With a frame of 30 on top and 5 on the other sides, a client of
    // 100,130,900,730 becomes 95,100,905,735.
    SDL_Window* systemWindow = static_cast<SDL_Window*>(PlatformSystemWindow(window));
    int top = 0, left = 0, bottom = 0, right = 0;
    // Without a frame manager there is no frame: the outer rectangle is the client's.
    if (systemWindow != nullptr && SDL_GetWindowBordersSize(systemWindow, &top, &left, &bottom, &right) == 0)
        *rect = {rect->left - left, rect->top - top, rect->right + right, rect->bottom + bottom};
    return true;
}

// Hides and shows are counted, so they must balance: two hides take the count from 0 to -2, the
// first show leaves it at -1 and the cursor still hidden, and the second brings it back at 0.
// Returns the new count.
int PlatformShowCursor(bool show)
{
    int count = 0;
    {
        std::lock_guard<std::mutex> lock(WindowSystemLock());
        s_CursorDisplayCount += show ? 1 : -1;
        count = s_CursorDisplayCount;
    }
    // Before the video system runs, only the count changes; ApplyCursorState hands it over later.
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0)
        SDL_ShowCursor(count >= 0 ? SDL_ENABLE : SDL_DISABLE);
    return count;
}

int PlatformCursorDisplayCount()
{
    std::lock_guard<std::mutex> lock(WindowSystemLock());
    return s_CursorDisplayCount;
}

bool PlatformSetCursorPos(int x, int y)
{
    if (!VideoRunning())
    {
        SetWindowErrorText("No display.");
        return false;
    }
    if (SDL_WarpMouseGlobal(x, y) != 0)
    {
        SetWindowErrorText(std::string("Cannot move the cursor: ") + SDL_GetError());
        return false;
    }
    return true;
}

// Gives desktop coordinates, not ones relative to a window. Both pointers are required; if either
// is null, neither is written.
bool PlatformGetCursorPos(int* x, int* y)
{
    if (x == nullptr || y == nullptr || !VideoRunning())
        return false;
    SDL_GetGlobalMouseState(x, y);
    return true;
}

void PlatformClipCursor(const PlatformRect* rect)
{
    {
        // The inner block releases the lock before ApplyCursorClip, which takes it again; the
        // mutex is not recursive, so holding it across the call would deadlock.
        std::lock_guard<std::mutex> lock(WindowSystemLock());
        if (rect != nullptr)
            s_CursorClip = *rect;
        else
            s_CursorClip.reset();
    }
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0)
        ApplyCursorClip();
}

// Returns the clip as it was set, without the one-pixel minimum that ApplyCursorClip uses. False
// means that no clip is set or rect is null, and *rect is then untouched.
bool PlatformGetCursorClip(PlatformRect* rect)
{
    std::lock_guard<std::mutex> lock(WindowSystemLock());
    if (!s_CursorClip || rect == nullptr)
        return false;
    *rect = *s_CursorClip;
    return true;
}
