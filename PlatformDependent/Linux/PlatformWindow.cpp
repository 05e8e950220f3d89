/*
 * Provides Win32-style windows, classes and messages on top of SDL2. A window starts as a heap
 * object in a shared list, and its SDL window is opened only when it is shown or realized, so
 * creating a hidden one needs no display. Sent messages go straight to the class's procedure on
 * the calling thread. One non-recursive mutex guards the classes, the list and the focus; it is
 * released before a procedure runs, because procedures call back into these functions. Handles are
 * checked against the list, and failures leave a text for the calling thread.
 */
#include "PlatformDependent/PlatformWindow.h"

#include "PlatformDependent/Linux/PlatformWindowSystem.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <thread>

namespace
{
constexpr int kDefaultWidth = 640;
constexpr int kDefaultHeight = 480;
constexpr const char* kWindowDataName = "PlatformWindow";

std::map<std::string, std::shared_ptr<PlatformWindowClass>>& Classes()
{
    static std::map<std::string, std::shared_ptr<PlatformWindowClass>> classes;
    return classes;
}

// Being in this list is what makes a handle live. The list does not own the windows;
// PlatformDestroyWindow takes them out and deletes them.
std::vector<PlatformWindow*>& Windows()
{
    static std::vector<PlatformWindow*> windows;
    return windows;
}

std::uint16_t s_NextAtom = 0xC000;
PlatformWindow* s_Focus = nullptr;
// Read by every thread that peeks; set by the one that starts the video system.
std::atomic<std::thread::id> s_VideoThread{};
// Kept per thread so that one thread's failure does not replace another's text. Success does not
// clear it, so it means something only after a failed call.
thread_local std::string t_ErrorText;

// The thread whose call initialises video becomes the video thread; later calls return early and
// leave that choice alone.
bool StartVideo()
{
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0)
        return true;
    // Stop requests belong to PlatformSignals; SDL's own handlers would turn them into events nobody reads.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
    {
        SetWindowErrorText(std::string("No display: ") + SDL_GetError());
        return false;
    }
    s_VideoThread = std::this_thread::get_id();
    ApplyCursorState();
    return true;
}

Uint32 SystemWindowFlags(std::uint32_t style)
{
    // Opened hidden, so that realizing a window for OpenGL does not put it on screen;
    // PlatformShowWindow does that.
    Uint32 flags = SDL_WINDOW_HIDDEN;
    if ((style & WS_POPUP) != 0)
        flags |= SDL_WINDOW_BORDERLESS;
    if ((style & WS_THICKFRAME) != 0)
        flags |= SDL_WINDOW_RESIZABLE;
    return flags;
}

// Opens the system window of a live window; called without the lock, on the video thread.
bool Realize(PlatformWindow* window)
{
    if (window->systemWindow != nullptr)
        return true;
    if (!StartVideo())
        return false;
    const int x = window->defaultPosition ? int(SDL_WINDOWPOS_UNDEFINED) : window->rect.left;
    const int y = window->defaultPosition ? int(SDL_WINDOWPOS_UNDEFINED) : window->rect.top;
    const Uint32 flags = SystemWindowFlags(window->style) | (window->openGL ? Uint32(SDL_WINDOW_OPENGL) : 0u);
    SDL_Window* systemWindow =
        SDL_CreateWindow(window->title.c_str(), x, y, window->rect.Width(), window->rect.Height(), flags);
    if (systemWindow == nullptr)
    {
        SetWindowErrorText(std::string("Cannot open a window: ") + SDL_GetError());
        return false;
    }
    // Lets code that holds only the SDL window get back to its PlatformWindow.
    SDL_SetWindowData(systemWindow, kWindowDataName, window);
    int left = 0, top = 0;
    // The window manager may choose another place than the one asked for, so the real position is
    // read back while the requested size is kept: 640x480 placed at 100,50 gives {100, 50, 740,
    // 530}.
    SDL_GetWindowPosition(systemWindow, &left, &top);
    std::lock_guard<std::mutex> lock(WindowSystemLock());
    window->systemWindow = systemWindow;
    window->rect = {left, top, left + window->rect.Width(), top + window->rect.Height()};
    window->defaultPosition = false;
    return true;
}

// For callers that hold the lock and report a dead handle as an error; FindLiveWindowLocked is the
// silent form.
PlatformWindow* LiveOrError(PlatformWindow* window)
{
    PlatformWindow* live = FindLiveWindowLocked(window);
    if (live == nullptr)
        SetWindowErrorText("Invalid window handle.");
    return live;
}

// Copies the procedure out under the lock, so that the caller can run it with the lock released.
PlatformWindowProc ProcedureOf(PlatformWindow* window)
{
    std::lock_guard<std::mutex> lock(WindowSystemLock());
    PlatformWindow* live = FindLiveWindowLocked(window);
    return live != nullptr ? live->windowClass->procedure : nullptr;
}
} // namespace

std::mutex& WindowSystemLock()
{
    static std::mutex lock;
    return lock;
}

// Compares addresses without dereferencing the argument, so a pointer to a deleted window may be
// passed. The caller must hold WindowSystemLock.
PlatformWindow* FindLiveWindowLocked(PlatformWindow* window)
{
    if (window == nullptr)
        return nullptr;
    const std::vector<PlatformWindow*>& windows = Windows();
    return std::find(windows.begin(), windows.end(), window) != windows.end() ? window : nullptr;
}

// The reference is to the list itself, so it may be read only while the lock is held.
const std::vector<PlatformWindow*>& LiveWindowsLocked()
{
    return Windows();
}

void SetWindowErrorText(std::string text)
{
    t_ErrorText = std::move(text);
}

std::string PlatformWindowErrorText()
{
    return t_ErrorText;
}

// False on every thread until StartVideo has succeeded, and again after PlatformShutdownWindowing.
bool IsVideoThread()
{
    return SDL_WasInit(SDL_INIT_VIDEO) != 0 && s_VideoThread == std::this_thread::get_id();
}

std::uint16_t PlatformRegisterWindowClass(const char* className, PlatformWindowProc procedure, std::uint32_t style)
{
    if (className == nullptr || className[0] == '\0' || procedure == nullptr)
    {
        SetWindowErrorText("A window class needs a name and a procedure.");
        return 0;
    }
    std::lock_guard<std::mutex> lock(WindowSystemLock());
    auto& classes = Classes();
    if (classes.count(className) != 0)
    {
        SetWindowErrorText("Class already exists.");
        return 0;
    }
    auto windowClass = std::make_shared<PlatformWindowClass>();
    windowClass->name = className;
    windowClass->procedure = procedure;
    windowClass->style = style;
    windowClass->atom = s_NextAtom++;
    // Callers read 0 as failure, so when the 16-bit counter wraps after 0xFFFF it starts again at
    // 0xC000.
    if (s_NextAtom == 0)
        s_NextAtom = 0xC000;
    classes[className] = windowClass;
    return windowClass->atom;
}

bool PlatformUnregisterWindowClass(const char* className)
{
    std::lock_guard<std::mutex> lock(WindowSystemLock());
    auto& classes = Classes();
    auto found = className != nullptr ? classes.find(className) : classes.end();
    if (found == classes.end())
    {
        SetWindowErrorText("Class does not exist.");
        return false;
    }
    // The count goes up in PlatformCreateWindow and down in PlatformDestroyWindow, so a class can
    // go only after its last window has left the list.
    if (found->second->windowCount != 0)
    {
        SetWindowErrorText("Class still has open windows.");
        return false;
    }
    classes.erase(found);
    return true;
}

bool PlatformIsWindowClassRegistered(const char* className)
{
    std::lock_guard<std::mutex> lock(WindowSystemLock());
    return className != nullptr && Classes().count(className) != 0;
}

// The window joins the live list before WM_CREATE is sent, so its procedure can already use the
// handle with the other functions. No SDL window exists yet at that point unless the procedure
// opens one.
PlatformWindow* PlatformCreateWindow(const char* className, const char* title, std::uint32_t style, int x, int y,
                                     int width, int height, PlatformWindow* parent, void* createParam)
{
    PlatformWindow* window = nullptr;
    {
        std::lock_guard<std::mutex> lock(WindowSystemLock());
        auto found = className != nullptr ? Classes().find(className) : Classes().end();
        if (found == Classes().end())
        {
            SetWindowErrorText("Cannot find window class.");
            return nullptr;
        }
        if (parent != nullptr && FindLiveWindowLocked(parent) == nullptr)
        {
            SetWindowErrorText("Invalid window handle.");
            return nullptr;
        }
        window = new PlatformWindow;
        window->windowClass = found->second;
        // Ties the window to the creating thread's queue; PlatformTopLevelWindowCount compares
        // against it.
        window->owner = CurrentMessageQueue();
        window->parent = parent;
        window->title = title != nullptr ? title : "";
        // The stored style never holds WS_VISIBLE; the bit is read from the argument further down,
        // once WM_CREATE has been accepted.
        window->style = style & ~WS_VISIBLE;
        // One default coordinate makes the whole position default, and the other is then ignored.
        window->defaultPosition = x == CW_USEDEFAULT || y == CW_USEDEFAULT;
        const int left = window->defaultPosition ? 0 : x;
        const int top = window->defaultPosition ? 0 : y;
        // Sizes fall back separately: width 0 with height 300 gives 640x300.
        const int w = width == CW_USEDEFAULT || width <= 0 ? kDefaultWidth : width;
        const int h = height == CW_USEDEFAULT || height <= 0 ? kDefaultHeight : height;
        window->rect = {left, top, left + w, top + h};
        ++window->windowClass->windowCount;
        Windows().push_back(window);
    }

    PlatformCreateStruct create{
        createParam,           parent, window->rect.left,     window->rect.top, window->rect.Width(),
        window->rect.Height(), style,  window->title.c_str(), className};
    // A result of -1 from WM_CREATE refuses the window, which is then destroyed like any other and
    // so also receives WM_DESTROY.
    if (PlatformSendMessage(window, WM_CREATE, 0, reinterpret_cast<PlatformLParam>(&create)) == -1)
    {
        PlatformDestroyWindow(window);
        // Set after the destruction, since that can replace the error text, for instance when the
        // procedure has already destroyed the window itself.
        SetWindowErrorText("The window procedure refused the window.");
        return nullptr;
    }
    // The procedure may have destroyed the window during WM_CREATE, so the handle is checked again
    // before showing it.
    if ((style & WS_VISIBLE) != 0 && PlatformIsWindow(window))
        PlatformShowWindow(window, SW_SHOW);
    return window;
}

// Tears down from the top: the window gets WM_DESTROY while it and its children are still live,
// then the children go the same way, and only then is the object unlisted and freed.
bool PlatformDestroyWindow(PlatformWindow* window)
{
    std::vector<PlatformWindow*> children;
    {
        std::lock_guard<std::mutex> lock(WindowSystemLock());
        if (LiveOrError(window) == nullptr)
            return false;
        // A second call, for example from the WM_DESTROY handler, succeeds without starting
        // another teardown that would delete the window twice.
        if (window->destroying)
            return true;
        window->destroying = true;
        // Focus is dropped silently here; no WM_KILLFOCUS is sent.
        if (s_Focus == window)
            s_Focus = nullptr;
        // Collected first, because destroying a child changes the list and needs the lock. A child
        // that the WM_DESTROY handler has already destroyed is turned away by the live check.
        for (PlatformWindow* other : Windows())
            if (other->parent == window)
                children.push_back(other);
    }
    PlatformSendMessage(window, WM_DESTROY, 0, 0);
    for (PlatformWindow* child : children)
        PlatformDestroyWindow(child);

    SDL_Window* systemWindow = nullptr;
    {
        std::lock_guard<std::mutex> lock(WindowSystemLock());
        std::vector<PlatformWindow*>& windows = Windows();
        // Unlisting comes before the SDL window and the object are released, so lookups made from
        // now on fail instead of finding a window half gone.
        windows.erase(std::find(windows.begin(), windows.end(), window));
        --window->windowClass->windowCount;
        systemWindow = window->systemWindow;
    }
    if (systemWindow != nullptr)
        SDL_DestroyWindow(systemWindow);
    // Has to run before the delete, which frees both the window those messages refer to and its
    // owner pointer.
    DropWindowMessages(*window->owner, window);
    delete window;
    return true;
}

bool PlatformIsWindow(PlatformWindow* window)
{
    std::lock_guard<std::mutex> lock(WindowSystemLock());
    return FindLiveWindowLocked(window) != nullptr;
}

// Counts only the calling thread's windows that have no parent and are not being destroyed, so
// while the last one handles WM_DESTROY the result is already 0.
int PlatformTopLevelWindowCount()
{
    const std::shared_ptr<PlatformMessageQueue>& queue = CurrentMessageQueue();
    std::lock_guard<std::mutex> lock(WindowSystemLock());
    int count = 0;
    for (const PlatformWindow* window : Windows())
        if (window->parent == nullptr && window->owner == queue && !window->destroying)
            ++count;
    return count;
}

// Runs the procedure at once on the calling thread, whichever thread owns the window. A dead
// handle gives 0, which cannot be told apart from a procedure that returned 0.
PlatformResult PlatformSendMessage(PlatformWindow* window, std::uint32_t message, PlatformWParam wParam,
                                   PlatformLParam lParam)
{
    PlatformWindowProc procedure = ProcedureOf(window);
    return procedure != nullptr ? procedure(window, message, wParam, lParam) : 0;
}

// Fallback for messages a window procedure does not handle itself; the handling of closing, focus
// and painting relies on procedures passing those messages on.
PlatformResult PlatformDefWindowProc(PlatformWindow* window, std::uint32_t message, PlatformWParam wParam,
                                     PlatformLParam lParam)
{
    (void)lParam;
    switch (message)
    {
    case WM_CLOSE:
        PlatformDestroyWindow(window);
        return 0;
    // Focus follows activation. On deactivation it is cleared only if this window still holds it,
    // so focus that has already moved to another window stays there.
    case WM_ACTIVATE:
        if (PlatformLowWord(wParam) != WA_INACTIVE)
            PlatformSetFocus(window);
        else if (PlatformGetFocus() == window)
            PlatformSetFocus(nullptr);
        return 0;
    // Clears the paint flag; a procedure that handles WM_PAINT without passing it on has to
    // validate the window itself.
    case WM_PAINT:
        PlatformValidateWindow(window);
        return 0;
    case WM_ERASEBKGND:
        return 1;
    // Releasing Alt or F10 asks for the keyboard menu. The WM_SYSCOMMAND case below ignores that
    // request, so it matters only to a procedure that handles it.
    case WM_SYSKEYUP:
        if (wParam == VK_MENU || wParam == VK_F10)
            PlatformSendMessage(window, WM_SYSCOMMAND, SC_KEYMENU, 0);
        return 0;
    case WM_SYSCOMMAND:
        // The low four bits of a system command are reserved in Win32, so they are masked off
        // before comparing: 0xF063 becomes 0xF060.
        if ((wParam & 0xFFF0) == SC_CLOSE)
            PlatformSendMessage(window, WM_CLOSE, 0, 0);
        return 0;
    default:
        return 0;
    }
}

bool PlatformSetWindowText(PlatformWindow* window, const char* title)
{
    SDL_Window* systemWindow = nullptr;
    {
        std::lock_guard<std::mutex> lock(WindowSystemLock());
        if (LiveOrError(window) == nullptr)
            return false;
        // Stored even when no SDL window is open; Realize passes this title on when it opens one.
        window->title = title != nullptr ? title : "";
        systemWindow = window->systemWindow;
    }
    if (systemWindow != nullptr)
        SDL_SetWindowTitle(systemWindow, title != nullptr ? title : "");
    return true;
}

std::string PlatformGetWindowText(PlatformWindow* window)
{
    std::lock_guard<std::mutex> lock(WindowSystemLock());
    return LiveOrError(window) != nullptr ? window->title : std::string();
}

// Returns whether the window was visible before, not whether the call worked. If no system window
// can be opened, the state stays as it was and the reason is in the error text.
bool PlatformShowWindow(PlatformWindow* window, int showCommand)
{
    bool wasVisible = false;
    {
        std::lock_guard<std::mutex> lock(WindowSystemLock());
        if (LiveOrError(window) == nullptr)
            return false;
        wasVisible = window->visible;
    }
    if (showCommand == SW_HIDE)
    {
        // A window that was never opened has nothing to hide on screen; only its flag changes.
        if (window->systemWindow != nullptr)
            SDL_HideWindow(window->systemWindow);
        std::lock_guard<std::mutex> lock(WindowSystemLock());
        window->visible = false;
        return wasVisible;
    }
    // The first show opens the system window; later ones find it open and go straight on.
    if (!Realize(window))
        return wasVisible;
    SDL_ShowWindow(window->systemWindow);
    if (showCommand == SW_MINIMIZE || showCommand == SW_SHOWMINIMIZED)
        SDL_MinimizeWindow(window->systemWindow);
    else if (showCommand == SW_SHOWMAXIMIZED)
        SDL_MaximizeWindow(window->systemWindow);
    else if (showCommand == SW_RESTORE)
        SDL_RestoreWindow(window->systemWindow);
    std::lock_guard<std::mutex> lock(WindowSystemLock());
    window->visible = true;
    // A window just shown has nothing drawn yet.
    window->needsPaint = true;
    return wasVisible;
}

bool PlatformIsWindowVisible(PlatformWindow* window)
{
    std::lock_guard<std::mutex> lock(WindowSystemLock());
    return FindLiveWindowLocked(window) != nullptr && window->visible;
}

// Opens the system window without showing it. A window meant for OpenGL must come through here
// with forOpenGL set before it is first shown.
bool PlatformRealizeWindow(PlatformWindow* window, bool forOpenGL)
{
    if (!PlatformIsWindow(window))
    {
        SetWindowErrorText("Invalid window handle.");
        return false;
    }
    if (forOpenGL)
    {
        std::lock_guard<std::mutex> lock(WindowSystemLock());
        // A system window cannot take OpenGL contexts after it was opened without them.
        if (window->systemWindow != nullptr && !window->openGL)
        {
            SetWindowErrorText("The window was opened without OpenGL.");
            return false;
        }
        // Set before Realize, which reads it to choose the SDL flags.
        window->openGL = true;
    }
    return Realize(window);
}

// Null stands for a dead handle as well as for a live window that has not been opened.
void* PlatformSystemWindow(PlatformWindow* window)
{
    std::lock_guard<std::mutex> lock(WindowSystemLock());
    return FindLiveWindowLocked(window) != nullptr ? window->systemWindow : nullptr;
}

// Returns the window that had focus before; null means there was none, or that the new handle is
// dead. Passing null takes focus away from every window.
PlatformWindow* PlatformSetFocus(PlatformWindow* window)
{
    PlatformWindow* previous = nullptr;
    {
        std::lock_guard<std::mutex> lock(WindowSystemLock());
        if (window != nullptr && LiveOrError(window) == nullptr)
            return nullptr;
        previous = s_Focus;
        // Setting the same window again sends no messages.
        if (previous == window)
            return previous;
        // Changed before either message goes out, so a handler that asks PlatformGetFocus already
        // sees the new holder. Each message names the other window: the loser is told who gains
        // focus, the gainer who lost it.
        s_Focus = window;
    }
    if (previous != nullptr)
        PlatformSendMessage(previous, WM_KILLFOCUS, reinterpret_cast<PlatformWParam>(window), 0);
    if (window != nullptr)
        PlatformSendMessage(window, WM_SETFOCUS, reinterpret_cast<PlatformWParam>(previous), 0);
    return previous;
}

PlatformWindow* PlatformGetFocus()
{
    std::lock_guard<std::mutex> lock(WindowSystemLock());
    return s_Focus;
}

// Only raises a window that is already open; s_Focus is not changed here.
bool PlatformSetForegroundWindow(PlatformWindow* window)
{
    SDL_Window* systemWindow = static_cast<SDL_Window*>(PlatformSystemWindow(window));
    if (systemWindow == nullptr)
    {
        SetWindowErrorText("The window is not on the display.");
        return false;
    }
    SDL_RaiseWindow(systemWindow);
    return true;
}

bool PlatformGetWindowRect(PlatformWindow* window, PlatformRect* rect)
{
    std::lock_guard<std::mutex> lock(WindowSystemLock());
    if (LiveOrError(window) == nullptr || rect == nullptr)
        return false;
    *rect = window->rect;
    return true;
}

bool PlatformSetWindowPosition(PlatformWindow* window, int x, int y)
{
    SDL_Window* systemWindow = nullptr;
    {
        std::lock_guard<std::mutex> lock(WindowSystemLock());
        if (LiveOrError(window) == nullptr)
            return false;
        // Moves the rectangle and keeps its size: {0, 0, 640, 480} moved to 100,50 becomes {100,
        // 50, 740, 530}.
        window->rect = {x, y, x + window->rect.Width(), y + window->rect.Height()};
        // Without this, a window not yet opened would ignore the coordinates and let the system
        // place it.
        window->defaultPosition = false;
        systemWindow = window->systemWindow;
    }
    if (systemWindow != nullptr)
        SDL_SetWindowPosition(systemWindow, x, y);
    return true;
}

bool PlatformSetWindowSize(PlatformWindow* window, int width, int height)
{
    SDL_Window* systemWindow = nullptr;
    {
        std::lock_guard<std::mutex> lock(WindowSystemLock());
        // Sizes must be positive; unlike at creation, zero is refused rather than replaced by a
        // default.
        if (LiveOrError(window) == nullptr || width <= 0 || height <= 0)
            return false;
        window->rect.right = window->rect.left + width;
        window->rect.bottom = window->rect.top + height;
        systemWindow = window->systemWindow;
    }
    if (systemWindow != nullptr)
        SDL_SetWindowSize(systemWindow, width, height);
    return true;
}

std::uint32_t PlatformGetWindowStyle(PlatformWindow* window)
{
    std::lock_guard<std::mutex> lock(WindowSystemLock());
    return FindLiveWindowLocked(window) != nullptr ? window->style : 0;
}

bool PlatformSetWindowStyle(PlatformWindow* window, std::uint32_t style)
{
    SDL_Window* systemWindow = nullptr;
    {
        std::lock_guard<std::mutex> lock(WindowSystemLock());
        if (LiveOrError(window) == nullptr)
            return false;
        // Visibility is the window's state, not part of its style.
        window->style = style & ~WS_VISIBLE;
        systemWindow = window->systemWindow;
    }
    if (systemWindow != nullptr)
    {
        // Applies the same two style bits as SystemWindowFlags to an open window; one not yet
        // opened gets them in Realize.
        SDL_SetWindowBordered(systemWindow, (style & WS_POPUP) != 0 ? SDL_FALSE : SDL_TRUE);
        SDL_SetWindowResizable(systemWindow, (style & WS_THICKFRAME) != 0 ? SDL_TRUE : SDL_FALSE);
    }
    return true;
}

PlatformWindow* PlatformGetParent(PlatformWindow* window)
{
    std::lock_guard<std::mutex> lock(WindowSystemLock());
    return FindLiveWindowLocked(window) != nullptr ? window->parent : nullptr;
}

// Reports the bounds of display 0 only, and may start the video system through PlatformHasDisplay.
bool PlatformGetDesktopRect(PlatformRect* rect)
{
    if (rect == nullptr || !PlatformHasDisplay())
        return false;
    SDL_Rect bounds;
    if (SDL_GetDisplayBounds(0, &bounds) != 0)
        return false;
    *rect = {bounds.x, bounds.y, bounds.x + bounds.w, bounds.y + bounds.h};
    return true;
}

bool PlatformSetWindowUserData(PlatformWindow* window, void* data)
{
    std::lock_guard<std::mutex> lock(WindowSystemLock());
    if (LiveOrError(window) == nullptr)
        return false;
    window->userData = data;
    return true;
}

bool PlatformGetWindowUserData(PlatformWindow* window, void** data)
{
    std::lock_guard<std::mutex> lock(WindowSystemLock());
    // Cleared first, so the caller reads null after a failure rather than an old value.
    if (data != nullptr)
        *data = nullptr;
    if (LiveOrError(window) == nullptr || data == nullptr)
        return false;
    *data = window->userData;
    return true;
}

// Only raises a flag, so several calls before the next paint count as one.
void PlatformInvalidateWindow(PlatformWindow* window)
{
    std::lock_guard<std::mutex> lock(WindowSystemLock());
    if (FindLiveWindowLocked(window) != nullptr)
        window->needsPaint = true;
}

void PlatformValidateWindow(PlatformWindow* window)
{
    std::lock_guard<std::mutex> lock(WindowSystemLock());
    if (FindLiveWindowLocked(window) != nullptr)
        window->needsPaint = false;
}

bool PlatformHasDisplay()
{
    // Without a display server named, the video system could still reach a console's graphics device directly;
    // a dialog there would take over the screen, so only a desktop session counts.
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((x11 == nullptr || x11[0] == '\0') && (wayland == nullptr || wayland[0] == '\0'))
        return false;
    // Asking the question has a side effect: it starts video, and if that had not happened yet,
    // the calling thread becomes the video thread.
    if (!StartVideo())
        return false;
    const char* driver = SDL_GetCurrentVideoDriver();
    // SDL may have settled on another driver although a display is named, so the driver actually
    // in use decides.
    return driver != nullptr && (std::strcmp(driver, "x11") == 0 || std::strcmp(driver, "wayland") == 0);
}

// Closes the system windows but keeps the PlatformWindow objects live, with title, rectangle and
// style. Showing one later starts video again and opens a new system window.
void PlatformShutdownWindowing()
{
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0)
        return;
    std::vector<SDL_Window*> systemWindows;
    {
        std::lock_guard<std::mutex> lock(WindowSystemLock());
        for (PlatformWindow* window : Windows())
        {
            if (window->systemWindow != nullptr)
                systemWindows.push_back(window->systemWindow);
            // Cleared under the lock before the SDL windows are destroyed, so PlatformSystemWindow
            // does not hand out a pointer about to be freed.
            window->systemWindow = nullptr;
            window->visible = false;
        }
    }
    for (SDL_Window* systemWindow : systemWindows)
        SDL_DestroyWindow(systemWindow);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_Quit();
    s_VideoThread = std::thread::id();
}
