#pragma once
// The process itself: its own command line, the abort signal, and a pause for attaching a debugger.

#include <string>
#include <vector>

// The arguments the process was started with, the program first, as the kernel holds them.
std::vector<std::string> PlatformProcessArguments();
// Installs a handler for the abort signal; the handler runs and returns, and the process then ends as abort does.
void PlatformInstallAbortHandler(void (*handler)());
// Sets an environment variable of the process (an empty value is still set); false on failure.
bool PlatformSetEnvironmentVariable(const char* name, const char* value);
// Removes an environment variable of the process.
void PlatformUnsetEnvironmentVariable(const char* name);
// Shows the text and waits until the user answers (a line on standard input, or its end).
void PlatformWaitForUser(const char* caption, const char* text);
