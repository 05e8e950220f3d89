#include "Runtime/Utilities/LogFile.h"

#include "PlatformDependent/PlatformStdio.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

namespace
{
// Guards the log path and every change of the log output; the fast path of GetLogFile reads only the atomics.
std::mutex s_LogFileLock;
EngineString s_LogPath;
std::atomic<std::FILE*> s_LogOutput{nullptr};
std::atomic<std::FILE*> s_LogOutputOverride{nullptr};
std::atomic<const LogFileHooks*> s_Hooks{nullptr};
// Duplicates of what standard output and standard error had before the redirection; -1 when not saved.
int s_SavedStandardOutput = -1;
int s_SavedStandardError = -1;

constexpr int kStandardOutput = 1;
constexpr int kStandardError = 2;

void RestoreDescriptor(int& saved, int descriptor)
{
    if (saved < 0)
        return;
    PlatformCopyDescriptor(saved, descriptor);
    PlatformCloseDescriptor(saved);
    saved = -1;
}

// Caller holds s_LogFileLock.
void CloseLogLocked()
{
    s_LogOutput.store(nullptr, std::memory_order_release);
    std::fflush(stdout);
    std::fflush(stderr);
    RestoreDescriptor(s_SavedStandardOutput, kStandardOutput);
    RestoreDescriptor(s_SavedStandardError, kStandardError);
}

// Caller holds s_LogFileLock. The log file is opened on its own and its descriptor copied onto 1 and 2, rather
// than reopening the standard streams in place: a failed reopen would leave them closed, while this way a failure
// changes nothing that CloseLogLocked cannot put back.
void RedirectLocked()
{
    if (s_LogPath.empty() || s_SavedStandardOutput >= 0)
        return;
    std::FILE* logFile = std::fopen(s_LogPath.c_str(), "a");
    if (logFile == nullptr)
        return;
    std::fflush(stdout);
    std::fflush(stderr);
    s_SavedStandardOutput = PlatformDuplicateDescriptor(kStandardOutput);
    s_SavedStandardError = PlatformDuplicateDescriptor(kStandardError);
    bool redirected = s_SavedStandardOutput >= 0 && s_SavedStandardError >= 0 &&
                      PlatformCopyDescriptor(PlatformStreamDescriptor(logFile), kStandardOutput) &&
                      PlatformCopyDescriptor(kStandardOutput, kStandardError);
    std::fclose(logFile);
    if (!redirected)
    {
        CloseLogLocked();
        return;
    }
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::setvbuf(stderr, nullptr, _IONBF, 0);
}
} // namespace

EngineString SetLogPath(const char* path)
{
    std::lock_guard<std::mutex> lock(s_LogFileLock);
    s_LogPath = path != nullptr ? path : "";
    // The variable only moves a log that is on; it never turns logging on.
    const char* overridePath = std::getenv("TAVIX_LOG_FILE");
    if (!s_LogPath.empty() && overridePath != nullptr && overridePath[0] != '\0')
        s_LogPath = overridePath;
    return s_LogPath;
}

EngineString GetLogPath()
{
    std::lock_guard<std::mutex> lock(s_LogFileLock);
    return s_LogPath;
}

void SetLogFileHooks(const LogFileHooks* hooks)
{
    s_Hooks.store(hooks, std::memory_order_release);
}

std::FILE* GetLogFile()
{
    if (std::FILE* override = s_LogOutputOverride.load(std::memory_order_acquire))
        return override;
    if (std::FILE* output = s_LogOutput.load(std::memory_order_acquire))
        return output;
    const LogFileHooks* hooks = s_Hooks.load(std::memory_order_acquire);
    int usePlayerLog = hooks != nullptr && hooks->UsePlayerLog != nullptr ? hooks->UsePlayerLog() : -1;
    if (usePlayerLog < 0)
        return stdout;

    std::lock_guard<std::mutex> lock(s_LogFileLock);
    if (std::FILE* output = s_LogOutput.load(std::memory_order_acquire))
        return output;
    if (usePlayerLog > 0)
        RedirectLocked();
    s_LogOutput.store(stdout, std::memory_order_release);
    return stdout;
}

void RedirectOutputToLogFile()
{
    std::lock_guard<std::mutex> lock(s_LogFileLock);
    RedirectLocked();
    s_LogOutput.store(stdout, std::memory_order_release);
}

void CloseLog()
{
    std::lock_guard<std::mutex> lock(s_LogFileLock);
    CloseLogLocked();
}

void SetLogOutputOverride(std::FILE* stream)
{
    s_LogOutputOverride.store(stream, std::memory_order_release);
}
