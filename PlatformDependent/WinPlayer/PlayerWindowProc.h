#pragma once
// The procedure of the player's main window (class "TavixWndClass"): activation drives the pause state and the
// focus messages, closing runs the quit sequence (a script may refuse it and keep the window), a paused player
// repaints on request, and the system menu, screen saver and monitor power-down are kept away while it runs.

#include "PlatformDependent/PlatformWindow.h"

// The main window's class name.
inline constexpr const char* kPlayerWindowClassName = "TavixWndClass";

PlatformResult PlayerWindowProc(PlatformWindow* window, std::uint32_t message, PlatformWParam wParam,
                                PlatformLParam lParam);
