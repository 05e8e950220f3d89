#include "Runtime/Utilities/LogAssert.h"

#include "Runtime/Threads/Thread.h"
#include "Runtime/Utilities/LogFile.h"

#include <atomic>
#include <cstdarg>
#include <cstring>

namespace
{
// Set while the calling thread is inside the log call; nested calls on the same thread are dropped.
thread_local bool t_InsideLogCall = false;

// Clears the guard however the call ends, so a failed allocation inside the callback cannot silence the thread.
struct LogCallGuard
{
    LogCallGuard() { t_InsideLogCall = true; }
    ~LogCallGuard() { t_InsideLogCall = false; }
};

std::atomic<ScriptLogCallback> s_ScriptLogCallback{nullptr};
std::atomic<bool> s_ScriptLogCallbackOnAnyThread{false};

// A receiver of cleaned-log lines: (log type, format, arguments).
typedef void (*CleanedLogSink)(LogType type, const char* format, va_list arguments);

// The sinks live in a fixed table of atomics so that any thread may log while start-up or shutdown changes them,
// without a lock in the log call.
constexpr int kMaxCleanedLogSinks = 4;
std::atomic<CleanedLogSink> s_CleanedLogSinks[kMaxCleanedLogSinks];
std::atomic<int> s_CleanedLogSinkCount{0};
std::atomic<std::FILE*> s_CleanedLogStream{nullptr};

void WriteToCleanedLogStream(LogType, const char* format, va_list arguments)
{
    std::FILE* stream = s_CleanedLogStream.load(std::memory_order_acquire);
    if (stream == nullptr)
        return;
    std::vfprintf(stream, format, arguments);
    std::fflush(stream);
}

void AddCleanedLogSink(CleanedLogSink sink)
{
    int count = s_CleanedLogSinkCount.load(std::memory_order_acquire);
    for (int i = 0; i < count; ++i)
    {
        // One sink per function: adding it again would write every line twice.
        if (s_CleanedLogSinks[i].load(std::memory_order_relaxed) == sink)
            return;
    }
    if (count == kMaxCleanedLogSinks)
        return;
    s_CleanedLogSinks[count].store(sink, std::memory_order_relaxed);
    s_CleanedLogSinkCount.store(count + 1, std::memory_order_release);
}

void PrintToCleanedLogSink(CleanedLogSink sink, LogType type, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    sink(type, format, arguments);
    va_end(arguments);
}
} // namespace

LogType LogTypeForMode(int mode)
{
    if (mode & 0x20000)
        return LogType_Exception;
    if (mode & 0x2951)
        return LogType_Error;
    if (mode & 0x2)
        return LogType_Assert;
    if (mode & 0x1280)
        return LogType_Warning;
    return LogType_Log;
}

void WriteLogEntry(const char* message, const char* callbackStack, const char* consoleStack, int errorNum,
                   const char* file, int line, int mode, int, int)
{
    LogType type = LogTypeForMode(mode);
    if (t_InsideLogCall)
        return;
    LogCallGuard guard;

    if (message == nullptr)
        message = "";
    if (file == nullptr)
        file = "";

    ScriptLogCallback callback = s_ScriptLogCallback.load(std::memory_order_acquire);
    if (callback != nullptr &&
        (s_ScriptLogCallbackOnAnyThread.load(std::memory_order_acquire) || Thread::IsMainThread()))
    {
        // The strings for the callback are the log's only allocations. When memory has run out they fail (the
        // report of that is dropped by the guard); the entry must still reach the output and the log call must
        // not throw into the code that reported.
        try
        {
            callback(EngineString(message), EngineString(callbackStack != nullptr ? callbackStack : ""), type);
        }
        catch (...)
        {
        }
    }

    int sinkCount = s_CleanedLogSinkCount.load(std::memory_order_acquire);
    for (int i = 0; i < sinkCount; ++i)
    {
        CleanedLogSink sink = s_CleanedLogSinks[i].load(std::memory_order_relaxed);
        if (sink == nullptr)
            continue;
        if (errorNum != 0)
            PrintToCleanedLogSink(sink, type, "%s (Error: %d)\n\n", message, errorNum);
        else
            PrintToCleanedLogSink(sink, type, "%s\n\n", message);
    }

    // The console text is the message, then a line feed and the console stack when one is given. It is written in
    // one call without being assembled, so the log allocates nothing on its way to the output.
    long errorNumber = errorNum;
    long lineNumber = line;
    if (consoleStack != nullptr)
    {
        if (errorNum != 0)
            ConsolePrintf("%s\n%s \n(Error: %li Filename: %s Line: %li)\n\n", message, consoleStack, errorNumber, file,
                          lineNumber);
        else
            ConsolePrintf("%s\n%s \n(Filename: %s Line: %li)\n\n", message, consoleStack, file, lineNumber);
    }
    else if (std::strchr(message, '\n') != nullptr)
    {
        if (errorNum != 0)
            ConsolePrintf("%s \n(Error: %li Filename: %s Line: %li)\n\n", message, errorNumber, file, lineNumber);
        else
            ConsolePrintf("%s \n(Filename: %s Line: %li)\n\n", message, file, lineNumber);
    }
    else
    {
        if (errorNum != 0)
            ConsolePrintf("%s (Error: %li Filename: %s Line: %li)\n", message, errorNumber, file, lineNumber);
        else
            ConsolePrintf("%s (Filename: %s Line: %li)\n", message, file, lineNumber);
    }
}

void LogMessage(const char* message, int errorNum, const char* file, int line, int mode, int instanceID, int identifier)
{
    WriteLogEntry(message, "", "", errorNum, file, line, mode, instanceID, identifier);
}

void LogMessageString(const EngineString& message, int errorNum, const char* file, int line, int mode, int instanceID,
                      int identifier)
{
    LogMessage(message.c_str(), errorNum, file, line, mode, instanceID, identifier);
}

void ConsolePrintf(const char* format, ...)
{
    std::FILE* output = GetLogFile();
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(output, format, arguments);
    va_end(arguments);
    std::fflush(output);
}

void PrintTextLines(const char* text)
{
    if (text == nullptr)
        return;
    const char* cursor = text;
    while (*cursor != '\0')
    {
        while (*cursor == '\r' || *cursor == '\n')
            ++cursor;
        const char* lineEnd = cursor + std::strcspn(cursor, "\r\n");
        if (lineEnd != cursor)
            ConsolePrintf("%.*s\n", static_cast<int>(lineEnd - cursor), cursor);
        cursor = lineEnd;
    }
}

void SetScriptLogCallback(ScriptLogCallback callback, bool callOnAnyThread)
{
    s_ScriptLogCallbackOnAnyThread.store(callOnAnyThread, std::memory_order_release);
    s_ScriptLogCallback.store(callback, std::memory_order_release);
}

void SetCleanedLogFile(std::FILE* stream)
{
    s_CleanedLogStream.store(stream, std::memory_order_release);
    AddCleanedLogSink(WriteToCleanedLogStream);
}

void ClearCleanedLogSinks()
{
    s_CleanedLogSinkCount.store(0, std::memory_order_release);
    for (std::atomic<CleanedLogSink>& sink : s_CleanedLogSinks)
        sink.store(nullptr, std::memory_order_relaxed);
}
