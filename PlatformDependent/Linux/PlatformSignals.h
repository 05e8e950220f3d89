#pragma once
// Stop requests from outside the process (SIGINT, SIGTERM) taken as a user closing the player's windows, so a
// player without a window on screen (batch mode, a terminal session) still stops through its quit sequence. The
// handler only records the signal; the message queue of the thread that installed it (PlatformMessageQueue.h)
// turns the record into WM_CLOSE for each top-level window of that thread, or WM_QUIT when there is none.

// Installs the handlers for SIGINT and SIGTERM and makes the calling thread the one whose queue takes them; false
// when the system refuses.
bool PlatformInstallCloseSignalHandlers();
// Puts the handlers that were there before back.
void PlatformRemoveCloseSignalHandlers();
// Whether a signal arrived since the last call; clears the record. The queue calls this; tests may too.
bool PlatformTakeCloseSignal();
