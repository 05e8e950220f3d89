#pragma once
// The one log call. Every diagnostic of the engine goes through LogMessage, which maps its mode flags to one of
// five log types, hands it to the script log callback, the cleaned log and the log output.

// Mode flags that engine code passes to the log call.
enum LogMessageFlags
{
    kError = 1 << 0,
    kAssert = 1 << 1,
    kLog = 1 << 2,
    kScriptingWarning = 1 << 9,        // 0x200: a warning
    kOutOfMemoryError = 0x8011,        // out of memory and allocator inconsistencies: an error
    kScriptingException = 0x20104,     // exceptions raised by scripts
};

// Log types as the script log callback receives them.
enum LogType
{
    LogType_Error = 0,
    LogType_Assert = 1,
    LogType_Warning = 2,
    LogType_Log = 3,
    LogType_Exception = 4,
};

// Writes one entry: message, error number (0 for none), source position, mode flags, the instance ID of the object
// concerned (0 for none) and an identifier; the last two change nothing that is written.
void LogMessage(const char* message, int errorNum, const char* file, int line, int mode, int instanceID = 0,
                int identifier = 0);

// printf to the log output, flushed after every call.
void ConsolePrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

#define TAVIX_LOG_AT(message, mode, instanceID) LogMessage((message), 0, __FILE__, __LINE__, (mode), (instanceID), 0)
#define ErrorString(message) TAVIX_LOG_AT(message, kError, 0)
#define ErrorStringObject(message, object) TAVIX_LOG_AT(message, kError, (object) ? (object)->GetInstanceID() : 0)
#define WarningString(message) TAVIX_LOG_AT(message, kScriptingWarning, 0)
#define WarningStringObject(message, object)                                                                          \
    TAVIX_LOG_AT(message, kScriptingWarning, (object) ? (object)->GetInstanceID() : 0)
#define LogString(message) TAVIX_LOG_AT(message, kLog, 0)
#define AssertString(message) TAVIX_LOG_AT(message, kAssert, 0)
