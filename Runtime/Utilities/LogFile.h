#pragma once
// Where the log output goes: the player's log file (standard output and standard error redirected into it) or
// standard output. The log path is set once at start-up; the output is decided on first use, once the player
// settings can say whether the player log is wanted; CloseLog puts the standard streams back at the end.

#include "Runtime/Utilities/EngineString.h"

#include <cstdio>

// Keeps the log path (empty: no log file) and returns the path in use: when the path is not empty and the
// environment variable "TAVIX_LOG_FILE" is set and not empty, its value replaces the path.
EngineString SetLogPath(const char* path);
// The log path in use.
EngineString GetLogPath();

// What the log output asks of the player settings, which register the hooks when they exist; with nothing
// registered (or a null entry) the log output stays undecided.
struct LogFileHooks
{
    // Whether the player settings ask for the player log: 1 yes, 0 no, -1 when no player settings exist yet.
    int (*UsePlayerLog)();
};
// Registers the hooks (the table must outlive its use); null removes them.
void SetLogFileHooks(const LogFileHooks* hooks);

// The log output stream, decided on first use: while the player settings cannot answer, standard output is used
// without deciding; with the player log wanted the output is redirected into the log file, else standard output.
std::FILE* GetLogFile();
// Reopens standard output and standard error on the log path (append, unbuffered, one shared descriptor), saving
// the old descriptors. A failure undoes it. Standard output becomes the log output in every case.
void RedirectOutputToLogFile();
// Forgets the log output and puts the saved descriptors back on standard output and standard error.
void CloseLog();

// Points the log output at another stream (tests); null goes back to the normal decision.
void SetLogOutputOverride(std::FILE* stream);
