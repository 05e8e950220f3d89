#pragma once
// The one log call. Every diagnostic of the engine goes through LogMessage, which maps its mode flags to one of
// five log types, hands it to the script log callback, the cleaned log and the log output.
//
// Engine code logs through the macros at the end of this file (ErrorString, WarningString, LogString, AssertString,
// their ...Object forms, and TAVIX_LOG_AT for any other mode). They stamp the entry with the file and line of the
// call itself, so the "(Filename: ... Line: ...)" of an entry always leads to the code that wrote it; a position is
// never spelled out by hand. Checks that log and return are in Check.h.
//
// The call takes no lock: any thread may log, and a log call made while the same thread is already inside one
// (from the script callback, or an allocation failure while logging) is dropped, so the log never recurses.
// Where the log output goes is managed in LogFile.h.

#include "Runtime/Utilities/EngineString.h"

#include <cstddef>
#include <cstdio>

// Mode flags that engine code passes to the log call.
enum LogMessageFlags
{
    kError = 1 << 0,
    kAssert = 1 << 1,
    kLog = 1 << 2,
    kScriptingWarning = 1 << 9,    // 0x200: a warning
    kOutOfMemoryError = 0x8011,    // out of memory and allocator inconsistencies: an error
    kScriptingException = 0x20104, // exceptions raised by scripts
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

// The log type of a set of mode flags: the first of exception, error, assert, warning that matches, else log.
LogType LogTypeForMode(int mode);

// Writes one entry: message, error number (0 for none), source position, mode flags, the instance ID of the object
// concerned (0 for none) and an identifier; the last two change nothing that is written.
void LogMessage(const char* message, int errorNum, const char* file, int line, int mode, int instanceID = 0,
                int identifier = 0);
// LogMessage with the message as a string.
void LogMessageString(const EngineString& message, int errorNum, const char* file, int line, int mode,
                      int instanceID = 0, int identifier = 0);
// The core of the log call. The script callback gets callbackStack; the log output gets the message followed by a
// line feed and consoleStack when consoleStack is not null (even when empty), else the message alone.
void WriteLogEntry(const char* message, const char* callbackStack, const char* consoleStack, int errorNum,
                   const char* file, int line, int mode, int instanceID, int identifier);

// printf to the log output, flushed after every call.
void ConsolePrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Prints each line of the text with "%s\n"; the line breaks between lines are skipped, so empty lines disappear.
void PrintTextLines(const char* text);

// Receives every log entry (message, stack text, log type) for the scripts.
typedef void (*ScriptLogCallback)(const EngineString& message, const EngineString& stack, int type);
// Sets the script log callback (null removes it). It runs on the main thread only unless callOnAnyThread is set;
// entries of other threads then reach only the log output and the cleaned log.
void SetScriptLogCallback(ScriptLogCallback callback, bool callOnAnyThread);

// Keeps the stream as the cleaned log: every later entry's message (no source position) is written to it and
// flushed. The stream stays the caller's: it is never closed here.
void SetCleanedLogFile(std::FILE* stream);
// Removes every cleaned-log sink; later entries reach no cleaned log. The stream is not closed.
void ClearCleanedLogSinks();

// A source path without its extension, computed at compile time: log entries name "Runtime/Threads/Thread".
// Only the last path component loses its extension.
template <std::size_t N> struct SourcePathWithoutExtension
{
    char text[N] = {};

    consteval SourcePathWithoutExtension(const char (&path)[N])
    {
        std::size_t end = N - 1;
        for (std::size_t i = N - 1; i > 0 && path[i - 1] != '/'; --i)
        {
            if (path[i - 1] == '.')
            {
                end = i - 1;
                break;
            }
        }
        for (std::size_t i = 0; i < end; ++i)
            text[i] = path[i];
    }
};
template <SourcePathWithoutExtension Path> inline constexpr const char* kSourcePathWithoutExtension = Path.text;
#define TAVIX_SOURCE_FILE (kSourcePathWithoutExtension<__FILE__>)

// The text of a message: a C string, or a string that has c_str() (kept alive until the log call returns).
inline const char* LogMessageText(const char* text)
{
    return text;
}
template <typename String> auto LogMessageText(const String& text) -> decltype(text.c_str())
{
    return text.c_str();
}

// The instance ID a log entry names for an object (0 for none).
template <typename Object> int LogInstanceID(const Object* object)
{
    return object != nullptr ? object->GetInstanceID() : 0;
}

// Logs the message with these mode flags about the object with this instance ID (0 for none), from this line.
#define TAVIX_LOG_AT(message, mode, instanceID)                                                                        \
    LogMessage(LogMessageText(message), 0, TAVIX_SOURCE_FILE, __LINE__, (mode), (instanceID), 0)
#define ErrorString(message) TAVIX_LOG_AT(message, kError, 0)
#define ErrorStringObject(message, object) TAVIX_LOG_AT(message, kError, LogInstanceID(object))
#define WarningString(message) TAVIX_LOG_AT(message, kScriptingWarning, 0)
#define WarningStringObject(message, object) TAVIX_LOG_AT(message, kScriptingWarning, LogInstanceID(object))
#define LogString(message) TAVIX_LOG_AT(message, kLog, 0)
#define AssertString(message) TAVIX_LOG_AT(message, kAssert, 0)
