#pragma once
// The batch-mode window: a hidden top-level window of its own class that gives a player without rendering the
// window handle the screen manager and the message loop need. Closing it (the user's close, a stop signal) runs the
// player's quit sequence, which scripts may refuse; destroying it ends the message loop. It never appears on
// screen and needs no display.
//
// The class "Tavix.BatchModeWindow" is registered while at least one batch-mode window exists.

#include "PlatformDependent/PlatformMessage.h"

// One batch-mode window; the window is null once destroyed. Owned by whoever created it, freed by
// DestroyBatchModeWindow; the window keeps a pointer to it as its user data.
struct BatchModeWindow
{
    PlatformWindow* window = nullptr;
};

// Creates the window with the name (UTF-8, the form every window title takes here). Null on failure, each reported
// with ReportError.
BatchModeWindow* CreateBatchModeWindow(const char* name);
// Destroys the window when it still exists, frees the record and releases the class; failures are only logged.
// Null is ignored.
void DestroyBatchModeWindow(BatchModeWindow* record);
// The class's window procedure.
PlatformResult BatchModeWindowProc(PlatformWindow* window, std::uint32_t message, PlatformWParam wParam,
                                   PlatformLParam lParam);
