/*
 * Keeps no window, class or cursor state: registrations and creations are refused, and the
 * remaining calls ignore their handle and answer false, null, 0 or an empty string. A caller's
 * start-up therefore stops at the first result it checks, and no window procedure is ever called
 * from here.
 */
#include "PlatformDependent/PlatformWindow.h"

std::uint16_t PlatformRegisterWindowClass(const char*, PlatformWindowProc, std::uint32_t)
{
    return 0;
}

bool PlatformUnregisterWindowClass(const char*)
{
    return false;
}

bool PlatformIsWindowClassRegistered(const char*)
{
    return false;
}

// Even a hidden window is refused. WM_CREATE is not sent, so whatever createParam points to stays
// with the caller unused.
PlatformWindow* PlatformCreateWindow(const char*, const char*, std::uint32_t, int, int, int, int, PlatformWindow*,
                                     void*)
{
    return nullptr;
}

bool PlatformDestroyWindow(PlatformWindow*)
{
    return false;
}

bool PlatformIsWindow(PlatformWindow*)
{
    return false;
}

int PlatformTopLevelWindowCount()
{
    return 0;
}

// The message reaches no procedure; this 0 cannot be told from a procedure that answered 0.
PlatformResult PlatformSendMessage(PlatformWindow*, std::uint32_t, PlatformWParam, PlatformLParam)
{
    return 0;
}

// Does no default handling: WM_CLOSE destroys nothing, and WM_ERASEBKGND gets 0 here, not 1.
PlatformResult PlatformDefWindowProc(PlatformWindow*, std::uint32_t, PlatformWParam, PlatformLParam)
{
    return 0;
}

bool PlatformSetWindowText(PlatformWindow*, const char*)
{
    return false;
}

std::string PlatformGetWindowText(PlatformWindow*)
{
    return {};
}

// False also means "was hidden before", so the result alone does not show that the window failed
// to appear.
bool PlatformShowWindow(PlatformWindow*, int)
{
    return false;
}

bool PlatformIsWindowVisible(PlatformWindow*)
{
    return false;
}

bool PlatformRealizeWindow(PlatformWindow*, bool)
{
    return false;
}

void* PlatformSystemWindow(PlatformWindow*)
{
    return nullptr;
}

PlatformWindow* PlatformSetFocus(PlatformWindow*)
{
    return nullptr;
}

PlatformWindow* PlatformGetFocus()
{
    return nullptr;
}

bool PlatformSetForegroundWindow(PlatformWindow*)
{
    return false;
}

// The rectangle is not written; a default-constructed PlatformRect keeps its zeros, giving a width
// and height of 0.
bool PlatformGetWindowRect(PlatformWindow*, PlatformRect*)
{
    return false;
}

bool PlatformSetWindowPosition(PlatformWindow*, int, int)
{
    return false;
}

bool PlatformSetWindowSize(PlatformWindow*, int, int)
{
    return false;
}

std::uint32_t PlatformGetWindowStyle(PlatformWindow*)
{
    return 0;
}

bool PlatformSetWindowStyle(PlatformWindow*, std::uint32_t)
{
    return false;
}

PlatformWindow* PlatformGetParent(PlatformWindow*)
{
    return nullptr;
}

bool PlatformGetDesktopRect(PlatformRect*)
{
    return false;
}

bool PlatformSetWindowUserData(PlatformWindow*, void*)
{
    return false;
}

// The pointer behind data is left as it was, so it must not be followed after false.
bool PlatformGetWindowUserData(PlatformWindow*, void**)
{
    return false;
}

void PlatformInvalidateWindow(PlatformWindow*) {}

void PlatformValidateWindow(PlatformWindow*) {}

bool PlatformHasDisplay()
{
    return false;
}

void PlatformShutdownWindowing() {}

// Empty even right after a refused call, so a message built from it needs its own wording.
std::string PlatformWindowErrorText()
{
    return {};
}

bool PlatformGetDesktopDisplayMode(PlatformDisplayMode*)
{
    return false;
}

// Emptying the list keeps modes from an earlier call from being taken for current ones; a null
// list is accepted.
bool PlatformGetDisplayModes(std::vector<PlatformDisplayMode>* modes)
{
    if (modes != nullptr)
        modes->clear();
    return false;
}

bool PlatformSetWindowFullscreen(PlatformWindow*, bool, const PlatformDisplayMode*)
{
    return false;
}

bool PlatformGetWindowOuterRect(PlatformWindow*, PlatformRect*)
{
    return false;
}

// The counter does not move: hiding once gives 0 where a counting cursor would give -1, so a loop
// that hides until the result is negative would not end.
int PlatformShowCursor(bool)
{
    return 0;
}

int PlatformCursorDisplayCount()
{
    return 0;
}

bool PlatformSetCursorPos(int, int)
{
    return false;
}

// Neither coordinate is written.
bool PlatformGetCursorPos(int*, int*)
{
    return false;
}

void PlatformClipCursor(const PlatformRect*) {}

// Reads as free even after PlatformClipCursor was given a rectangle, since that call keeps
// nothing.
bool PlatformGetCursorClip(PlatformRect*)
{
    return false;
}
