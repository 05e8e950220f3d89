#pragma once
// Shared by the scripting host's tests: the test data folder, a capture of the log output and the one start of the
// managed runtime per test process.

#include "Runtime/Utilities/EngineString.h"

#include <cstdio>
#include <string>

// A path inside the test data folder (TestData/ of the build), or the folder itself for an empty path.
EngineString TestDataPath(const char* relative);

// Sends the log output to a temporary file for its lifetime.
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Everything written since the capture began.
    std::string Text();

private:
    std::FILE* m_File;
};

// Loads and starts the runtime from the test data folder on first call (internal calls of the test game installed)
// and shuts it down when the test program ends; true once it runs.
bool StartTestRuntime();

// True when the function table holds no entry and no library.
bool EveryMonoEntryIsNull();
