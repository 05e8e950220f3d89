#pragma once
// Keyboard and mouse state beside the window messages: which keys are held now (with the sides of Shift, Control
// and Alt that the key messages do not tell apart), the mouse capture, and each window's input method (the input
// context that composes text from several key strokes, with its composition and result strings).
//
// Input contexts: every window starts with one. While a window has one, the system's composition reaches it as
// WM_IME_STARTCOMPOSITION, WM_IME_COMPOSITION and WM_IME_ENDCOMPOSITION (PlatformMessage.h), and it is asked where
// to place the candidate window with WM_IME_REQUEST (IMR_QUERYCHARPOSITION); without one, composition events are
// dropped and typed text still arrives as WM_CHAR. Main thread only (the thread that runs the windows).

#include "PlatformDependent/PlatformMessage.h"

#include <cstdint>
#include <string>

struct PlatformWindow;

// The state of a virtual key (PlatformMessageKeys.h) now: the high bit (0x8000) while it is held. VK_LSHIFT to
// VK_RMENU ask for one side, VK_SHIFT, VK_CONTROL and VK_MENU for either; VK_CAPITAL tells whether the key is held,
// not its toggle; VK_LBUTTON, VK_RBUTTON and VK_MBUTTON the mouse buttons. 0 without a display.
std::uint16_t PlatformGetAsyncKeyState(std::uint32_t virtualKey);

// Gives the mouse capture to the window: it keeps receiving the mouse while a button is held outside it. The window
// that had it gets WM_CAPTURECHANGED. Returns the window that had it.
PlatformWindow* PlatformSetCapture(PlatformWindow* window);
// Releases the capture; its holder gets WM_CAPTURECHANGED. False when no window held it.
bool PlatformReleaseCapture();
// The window that holds the capture, or null.
PlatformWindow* PlatformGetCapture();

// Whether the window has an input context; false for a handle that is not a window.
bool PlatformHasInputContext(PlatformWindow* window);
// Gives the window its input context again (true) or takes it away (false); a composition in progress is dropped
// with it. False for a handle that is not a window.
bool PlatformSetInputContext(PlatformWindow* window, bool associated);
// The window's composition string (GCS_COMPSTR) or the result committed since it was last read (GCS_RESULTSTR,
// emptied by reading it), as UTF-16; false when that string is empty or the window has no context.
bool PlatformGetCompositionString(PlatformWindow* window, std::uint32_t which, std::u16string* text);
// Closes the input method's editor: the composition in progress is dropped without being committed.
void PlatformCancelComposition(PlatformWindow* window);
// The input method's conversion status (IME_CMODE_ bits); 0 when the system does not tell.
std::uint32_t PlatformGetConversionStatus(PlatformWindow* window);

// The system's mouse-trail setting (how many cursor images trail the cursor; 0 or 1: none). False when the system
// has no such setting, as on desktops that draw no trails.
bool PlatformGetMouseTrails(int* trails);
bool PlatformSetMouseTrails(int trails);
