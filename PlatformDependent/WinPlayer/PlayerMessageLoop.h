#pragma once
// Keeping the player alive between start-up and exit: the message loop that either waits for messages or runs
// frames, the idle step that turns an empty queue into one frame, and the quit sequence that window closes, stop
// signals and scripts go through. Main thread only.
//
// The loop polls (and so runs frames as fast as the frame limiter allows) while the window is active, while the
// player runs in the background and is not quitting, or while a pause is pending; otherwise it sleeps in the
// queue until a message arrives. Batch mode always polls: only the main window's activation changes the active flag.

// Runs until the quit message and returns its exit code.
int PlayerMessageLoop();
// One idle iteration: honours a quit a script asked for, completes a pending pause and runs one frame.
void PlayerIdleStep();

// The quit sequence: holds the player paused while the scripts hear "OnApplicationQuit"; when none cancelled (or
// the quit is forced) it stops the loading queue, shuts the engine and the managed runtime down when asked, and
// deletes the persistent manager. True when the player is now quitting; a cancelled quit leaves the player running.
bool RequestPlayerQuit(bool shutdownEngine, bool force);
// The quit sequence for a window that is being closed: true when the player quits (or already does), with the quit
// message posted when asked; false when a script cancelled, the player then running on.
bool RequestQuitFromWindow(bool postQuitMessage);
// Destroys the render device once, for the quit.
void DestroyDeviceForQuit();
