#include "PlatformDependent/WinPlayer/PlayerLog.h"

#include "PlatformDependent/PlatformFileSystem.h"
#include "Runtime/Utilities/CommandLine.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/LogFile.h"
#include "Runtime/Utilities/PathNameUtility.h"

#include <atomic>
#include <cstdio>

namespace
{
std::FILE* s_CleanedLog = nullptr;
// The player settings' "usePlayerLog" once the global managers are loaded; -1 before. The log may be written from
// any thread, so it asks this copy rather than the manager.
std::atomic<int> s_UsePlayerLog{-1};

int UsePlayerLog()
{
    return s_UsePlayerLog.load(std::memory_order_acquire);
}
} // namespace

EngineString PlayerLogPathFromOptions(const EngineString& dataFolder)
{
    if (HasCommandLineOption("nolog"))
        return EngineString();
    EngineString path = FirstOptionValue("logfile");
    if (path.empty())
        path = JoinPath(dataFolder, kPlayerLogFileName);
    return path;
}

EngineString SetupPlayerLog(const EngineString& dataFolder)
{
    static const LogFileHooks kHooks = {&UsePlayerLog};
    s_UsePlayerLog.store(-1, std::memory_order_release);
    SetLogFileHooks(&kHooks);
    EngineString path = SetLogPath(PlayerLogPathFromOptions(dataFolder).c_str());
    // The log is opened for appending later; each run starts with an empty one. The path is taken as given, the way
    // the log opens it (relative to the working folder).
    if (!path.empty())
        PlatformDeleteFile(path.c_str());
    return path;
}

void ApplyPlayerLogSetting(bool usePlayerLog)
{
    s_UsePlayerLog.store(usePlayerLog ? 1 : 0, std::memory_order_release);
}

bool OpenCleanedLog(const EngineString& path)
{
    std::FILE* stream = path.empty() ? nullptr : std::fopen(path.c_str(), "w");
    if (stream == nullptr)
    {
        WarningString(("Could not open the cleaned log file '" + path + "'").c_str());
        return false;
    }
    if (s_CleanedLog != nullptr)
    {
        ClearCleanedLogSinks();
        std::fclose(s_CleanedLog);
    }
    s_CleanedLog = stream;
    SetCleanedLogFile(stream);
    return true;
}

void ClosePlayerLogOutputs()
{
    if (s_CleanedLog != nullptr)
    {
        ClearCleanedLogSinks();
        std::fclose(s_CleanedLog);
        s_CleanedLog = nullptr;
    }
    CloseLog();
}
