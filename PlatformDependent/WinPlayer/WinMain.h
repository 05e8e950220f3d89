#pragma once
// The player's entry: reads the command line, finds the data folder, opens the log, binds the managed runtime,
// starts the engine, makes the render device and the window, loads the first level, runs the message loop until
// the quit message and shuts down. A start-up failure ends the process through FatalError (exit code 1); every
// other way out returns 0. Main thread only.

// instance: the module handle kept for window classes; argv as the process got it (kept: it must outlive the run).
int WinMain(void* instance, int argc, const char* const* argv, int showCommand);

// Creates the main window (hidden until the message loop starts) and keeps it in the player state; a failure ends
// start-up.
void CreateMainWindow();
