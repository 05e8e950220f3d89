#pragma once
// Stop requests from outside the process (SIGINT, SIGTERM, SIGHUP) taken as a user closing the player's windows, so
// a player without a window on screen (batch mode, a terminal session) still stops through its quit sequence. The
// handler only records the signal; the message queue of the thread that installed it (PlatformMessageQueue.h)
// turns the record into WM_CLOSE for each top-level window of that thread, or WM_QUIT when there is none.
//
// A thread blocked elsewhere never reads the record, so a second stop signal that arrives while the first is still
// unanswered ends the process at once, with the status a shell gives a program such a signal ends: 128 plus its
// number (130 for SIGINT, 143 for SIGTERM, 129 for SIGHUP).

// Installs the handlers for the stop signals and makes the calling thread the one whose queue takes them; false
// when the system refuses.
bool PlatformInstallCloseSignalHandlers();
// Puts the handlers that were there before back.
void PlatformRemoveCloseSignalHandlers();
// Whether a signal arrived since the last call; clears the record. The queue calls this; tests may too.
bool PlatformTakeCloseSignal();
