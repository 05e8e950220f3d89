#pragma once
// The process-wide flags of the running player, which start-up, the message loop, the window procedure and the
// player loop read and write. Plain values: everything that touches them runs on the main thread.
//
// Lifecycle: running is false until start-up has finished and is cleared while a quit request is processed and when
// the device goes; quitting is set once a quit was accepted or the window was destroyed and never cleared again.

struct PlatformWindow;

struct PlayerState
{
    bool batchMode = false;               // "-batchmode": null device, hidden batch-mode window, no main window
    bool running = false;                 // the window procedure forwards input and paints only while set
    bool quitting = false;                // a quit was accepted or the window destroyed; nothing clears it
    bool deviceDestroyed = false;         // the render device was destroyed for the quit (once)
    bool windowActive = true;             // cleared and set by the main window's activation messages
    PlatformWindow* mainWindow = nullptr; // null in batch mode and once the window is destroyed
    bool popupWindow = false;             // "-popupwindow"
    int adapterIndex = 0;                 // "-adapter"
};

PlayerState& GetPlayerState();
// Back to the values of a fresh process (tests).
void ResetPlayerState();
