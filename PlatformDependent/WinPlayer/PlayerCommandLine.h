#pragma once
// The player's reading of its command line at start-up: the arguments go to the command-line store, then the
// options that the shell itself acts on set the player flags (batch mode, adapter, popup window), the device
// options, the dialog switch and the cleaned log. The log file options are read later, once the data folder is
// known (PlayerLog.h).

// Stores the arguments (they must outlive the process's use of them, as main's argv does) and applies the options.
// Answers whether start-up goes on.
bool ParsePlayerCommandLine(int argc, const char* const* argv);
