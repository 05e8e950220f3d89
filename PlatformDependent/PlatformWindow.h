#pragma once
// Windows and window classes of the player shell. A class is registered by name with its window procedure and
// style; a window is created from a class with a title, a style and a size, and every message for it goes to the
// class's procedure on the thread that dispatches it. A window owns a system window only once it has been shown
// (or realized for a rendering context): a hidden window, such as the batch-mode window, never touches the display
// and works on a machine without one. System window events reach the procedures as the messages of
// PlatformMessage.h through the owning thread's queue (PlatformMessageQueue.h).
//
// Failures return false or null and leave their reason in PlatformWindowErrorText(); nothing here logs.

#include "PlatformDependent/PlatformMessage.h"

#include <cstdint>
#include <string>
#include <vector>

// A live window; the handle is valid from its creation until PlatformDestroyWindow returns.
struct PlatformWindow;

using PlatformWindowProc = PlatformResult (*)(PlatformWindow* window, std::uint32_t message, PlatformWParam wParam,
                                              PlatformLParam lParam);

// Class styles.
constexpr std::uint32_t CS_VREDRAW = 0x0001;
constexpr std::uint32_t CS_HREDRAW = 0x0002;
constexpr std::uint32_t CS_DBLCLKS = 0x0008; // button presses in quick succession become WM_*BUTTONDBLCLK
constexpr std::uint32_t CS_OWNDC = 0x0020;

// Window styles.
constexpr std::uint32_t WS_POPUP = 0x80000000u;   // no frame
constexpr std::uint32_t WS_VISIBLE = 0x10000000u; // shown at creation
constexpr std::uint32_t WS_CAPTION = 0x00C00000u;
constexpr std::uint32_t WS_SYSMENU = 0x00080000u;
constexpr std::uint32_t WS_THICKFRAME = 0x00040000u; // resizable
constexpr std::uint32_t WS_MINIMIZEBOX = 0x00020000u;
constexpr std::uint32_t WS_MAXIMIZEBOX = 0x00010000u;
constexpr int CW_USEDEFAULT = int(0x80000000u);

// Show commands.
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_SHOWMAXIMIZED = 3;
constexpr int SW_SHOW = 5;
constexpr int SW_MINIMIZE = 6;
constexpr int SW_RESTORE = 9;

// What a window procedure receives with WM_CREATE (through lParam).
struct PlatformCreateStruct
{
    void* createParam;
    PlatformWindow* parent;
    int x, y, width, height;
    std::uint32_t style;
    const char* title;
    const char* className;
};

struct PlatformRect
{
    int left = 0, top = 0, right = 0, bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
};

// Registers a window class; returns its atom (never 0), or 0 when the name is empty, already registered or the
// procedure is null.
std::uint16_t PlatformRegisterWindowClass(const char* className, PlatformWindowProc procedure, std::uint32_t style);
// Removes a class; false when it is not registered or windows of it still exist.
bool PlatformUnregisterWindowClass(const char* className);
// Whether a class of this name is registered.
bool PlatformIsWindowClassRegistered(const char* className);

// Creates a window of a registered class (title UTF-8; CW_USEDEFAULT for any of the four placements) owned by the
// calling thread. Sends WM_CREATE before it returns; an answer of -1 destroys the window again and gives null. A
// window created without WS_VISIBLE stays hidden and needs no display.
PlatformWindow* PlatformCreateWindow(const char* className, const char* title, std::uint32_t style, int x, int y,
                                     int width, int height, PlatformWindow* parent, void* createParam);
// Sends WM_DESTROY, closes the system window, drops the window's queued messages and frees the handle; false for
// a handle that is not a live window.
bool PlatformDestroyWindow(PlatformWindow* window);
// Whether the handle names a live window.
bool PlatformIsWindow(PlatformWindow* window);
// How many live top-level windows (no parent) the calling thread owns.
int PlatformTopLevelWindowCount();

// The class procedure's answer to a message, called on the calling thread; 0 for a handle that is not a window.
PlatformResult PlatformSendMessage(PlatformWindow* window, std::uint32_t message, PlatformWParam wParam,
                                   PlatformLParam lParam);
// What a window does with a message its procedure leaves alone: WM_CLOSE destroys the window, WM_ACTIVATE moves
// the keyboard focus to (or away from) it, WM_PAINT validates it, WM_ERASEBKGND answers 1, WM_SYSKEYUP of Alt or
// F10 sends SC_KEYMENU, SC_CLOSE sends WM_CLOSE; the answer is 0 otherwise.
PlatformResult PlatformDefWindowProc(PlatformWindow* window, std::uint32_t message, PlatformWParam wParam,
                                     PlatformLParam lParam);

// Sets the title (UTF-8); false for a handle that is not a window.
bool PlatformSetWindowText(PlatformWindow* window, const char* title);
// The title (UTF-8); empty for a handle that is not a window.
std::string PlatformGetWindowText(PlatformWindow* window);
// Shows, hides, minimizes or maximizes; returns whether the window was visible before. Showing the first time
// opens the system window (false with an error text when there is no display; the window then stays hidden).
bool PlatformShowWindow(PlatformWindow* window, int showCommand);
bool PlatformIsWindowVisible(PlatformWindow* window);
// Opens the window's system window now, hidden unless the window is visible, so that a rendering context can be
// made for it; false when there is no display. With forOpenGL the system window is opened for OpenGL contexts;
// false when it was already opened without.
bool PlatformRealizeWindow(PlatformWindow* window, bool forOpenGL = false);
// The system window (an SDL_Window*) once realized, else null.
void* PlatformSystemWindow(PlatformWindow* window);
// Gives the keyboard focus to a window (null: to none). The window losing it gets WM_KILLFOCUS, then the window
// gaining it WM_SETFOCUS, both sent at once; nothing happens when it already has the focus. Returns the window
// that had the focus.
PlatformWindow* PlatformSetFocus(PlatformWindow* window);
PlatformWindow* PlatformGetFocus();
// Raises a realized window above the others and asks the system to activate it; the activation then arrives as
// WM_ACTIVATE. False for a window without a system window.
bool PlatformSetForegroundWindow(PlatformWindow* window);

// Placement in screen pixels (the client area; frames are the system's). False for a handle that is not a window.
bool PlatformGetWindowRect(PlatformWindow* window, PlatformRect* rect);
bool PlatformSetWindowPosition(PlatformWindow* window, int x, int y);
bool PlatformSetWindowSize(PlatformWindow* window, int width, int height);
PlatformWindow* PlatformGetParent(PlatformWindow* window);
// The window's style (WS_* bits, without WS_VISIBLE); 0 for a handle that is not a window.
std::uint32_t PlatformGetWindowStyle(PlatformWindow* window);
// Replaces the window's style. The system window follows what it can show: WS_POPUP gives no frame, WS_THICKFRAME
// a resizable one; the other bits are kept for the caller. False for a handle that is not a window.
bool PlatformSetWindowStyle(PlatformWindow* window, std::uint32_t style);
// The bounds of the first display; false when there is no display.
bool PlatformGetDesktopRect(PlatformRect* rect);

// One display mode of the screen.
struct PlatformDisplayMode
{
    int width = 0, height = 0;
    int refreshRate = 0; // Hz; 0 when not known
    int bitsPerPixel = 0;
};

// The first display's mode as the desktop uses it; false when no display is running.
bool PlatformGetDesktopDisplayMode(PlatformDisplayMode* mode);
// Replaces the list with the first display's full-screen modes in the system's order; false (and an empty list)
// when no display is running or it lists none.
bool PlatformGetDisplayModes(std::vector<PlatformDisplayMode>* modes);
// Shows the window full screen in the display mode closest to the given one (the refresh rate 0: any), or back in
// its window; opens the system window first. False when there is no display or the system refuses, with the
// window's placement as it was.
bool PlatformSetWindowFullscreen(PlatformWindow* window, bool fullscreen, const PlatformDisplayMode* mode);
// The window's outer rectangle in screen pixels: the client area with the system's frame around it.
bool PlatformGetWindowOuterRect(PlatformWindow* window, PlatformRect* rect);

// Cursor. Like the system's, the cursor has a display counter: showing adds one, hiding takes one away, and the
// cursor is visible while the counter is 0 or more (it starts at 0). Returns the new counter.
int PlatformShowCursor(bool show);
// The display counter as it stands.
int PlatformCursorDisplayCount();
// Moves the cursor to a point in screen pixels; false when no display is running.
bool PlatformSetCursorPos(int x, int y);
// The cursor's position in screen pixels; false when no display is running.
bool PlatformGetCursorPos(int* x, int* y);
// Confines the cursor to a rectangle in screen pixels (an empty one holds it at its top-left point); null releases
// it. Applies to the windows of this process that hold the rectangle, as others cannot be confined to.
void PlatformClipCursor(const PlatformRect* rect);
// The rectangle the cursor is confined to; false when it is free.
bool PlatformGetCursorClip(PlatformRect* rect);

// The window's one word of user data (the creator's record). Get gives false for a handle that is not a window.
bool PlatformSetWindowUserData(PlatformWindow* window, void* data);
bool PlatformGetWindowUserData(PlatformWindow* window, void** data);

// Marks the window as needing a WM_PAINT, or as painted.
void PlatformInvalidateWindow(PlatformWindow* window);
void PlatformValidateWindow(PlatformWindow* window);

// Whether a display can show windows (a real video driver, not the headless ones). Starts the video system on
// first use.
bool PlatformHasDisplay();
// Closes every system window and stops the video system; windows stay valid and open their system window again
// when next shown.
void PlatformShutdownWindowing();

// Why the calling thread's last failing window call failed.
std::string PlatformWindowErrorText();
