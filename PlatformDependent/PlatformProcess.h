#pragma once
// The process itself: its own command line, the abort signal, and a pause for attaching a debugger.

#include <string>
#include <vector>

// The arguments the process was started with, the program first, as UTF-8 text. The kernel holds them as bytes in
// whatever encoding they were given; one that is not UTF-8 comes back empty, as rejected text does.
std::vector<std::string> PlatformProcessArguments();
// Whether the bytes are UTF-8 text: no overlong forms, encoded surrogates, values beyond U+10FFFF or cut sequences.
bool PlatformIsUtf8Text(const std::string& bytes);
// Installs a handler for the abort signal; the handler runs and returns, and the process then ends as abort does.
void PlatformInstallAbortHandler(void (*handler)());
// Sets an environment variable of the process (an empty value is still set); false on failure.
bool PlatformSetEnvironmentVariable(const char* name, const char* value);
// Removes an environment variable of the process.
void PlatformUnsetEnvironmentVariable(const char* name);
// Shows the text and waits until the user answers (a line on standard input, or its end).
void PlatformWaitForUser(const char* caption, const char* text);
