#pragma once
// The player's log files: the log path chosen from the options at start-up ("nolog", "logfile", the default
// "output_log.txt" in the data folder, the "TAVIX_LOG_FILE" override), the old log removed so each run starts a new
// one, the cleaned log of "-cleanedLogFile", and closing both at exit.

#include "Runtime/Utilities/EngineString.h"

// The log file's name in the data folder.
inline constexpr const char* kPlayerLogFileName = "output_log.txt";

// The path the options ask for: empty with "nolog"; else the value of "logfile", or the data folder's
// "output_log.txt" when that option is missing or has no value.
EngineString PlayerLogPathFromOptions(const EngineString& dataFolder);
// Hands the path of the options to the log, which may move it to "TAVIX_LOG_FILE", deletes the file at the final
// path and returns that path (empty: no log file). Until ApplyPlayerLogSetting the log writes to standard output.
EngineString SetupPlayerLog(const EngineString& dataFolder);
// The player settings' choice, once they are loaded: the log then goes to the log file, or stays on standard output.
void ApplyPlayerLogSetting(bool usePlayerLog);

// Opens the file for writing and installs it as the cleaned log; a path that cannot be opened (or none) installs
// nothing and logs a warning, so later entries never write to a missing file.
bool OpenCleanedLog(const EngineString& path);
// Closes the cleaned log and puts standard output and standard error back.
void ClosePlayerLogOutputs();
