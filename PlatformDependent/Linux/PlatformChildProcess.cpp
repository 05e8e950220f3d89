/*
 * Starts child processes with fork and exec, signals them, reads their state from /proc and
 * collects their exit. The process id returned by the start call is the handle for the other
 * functions. A child's exit can be collected only once, by either the waiting or the polling call.
 */
#include "PlatformDependent/PlatformChildProcess.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
PlatformChildExit ExitFromStatus(int status)
{
    PlatformChildExit exit;
    if (WIFEXITED(status))
    {
        exit.exited = true;
        exit.exitCode = WEXITSTATUS(status);
    }
    else if (WIFSIGNALED(status))
    {
        exit.signal = WTERMSIG(status);
    }
    return exit;
}

int SignalNumber(PlatformChildSignal signal)
{
    switch (signal)
    {
    case kPlatformSignalInterrupt:
        return SIGINT;
    case kPlatformSignalTerminate:
        return SIGTERM;
    case kPlatformSignalKill:
        return SIGKILL;
    case kPlatformSignalHangUp:
        return SIGHUP;
    }
    return SIGTERM;
}

// Whether the signal mask of the process's status line with this label holds the signal. The kernel writes the masks
// in hexadecimal, bit N - 1 for signal N.
bool StatusMaskHolds(int processID, const std::string& label, int signalNumber)
{
    std::ifstream status("/proc/" + std::to_string(processID) + "/status");
    std::string line;
    while (std::getline(status, line))
    {
        // Matches the label only at the start of a line. For SIGTERM, number 15, a mask of 4000
        // hexadecimal shifted right by 14 leaves 1, so the signal is held.
        if (line.rfind(label, 0) == 0)
            return (std::stoull(line.substr(label.size()), nullptr, 16) >> (signalNumber - 1) & 1) != 0;
    }
    return false;
}
} // namespace

int PlatformStartChildProcess(const PlatformChildProcessOptions& options)
{
    if (options.arguments.empty())
        return -1;
    // Everything the child needs is prepared before the fork: after it only async-signal-safe calls are allowed.
    std::vector<char*> argv;
    // The pointers refer to the strings in options, which outlive the fork. The first argument
    // must be a path, since execv does not search PATH.
    for (const std::string& argument : options.arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    int output = -1;
    if (!options.outputPath.empty())
    {
        output = ::open(options.outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (output < 0)
            return -1;
    }

    // A child that cannot be set up or executed ends with code 127, so the caller sees that
    // failure as an exit code and not as -1.
    const pid_t child = ::fork();
    if (child == 0)
    {
        // setenv is not async-signal-safe, but the child is a fresh copy about to exec and runs no other thread.
        for (const auto& [name, value] : options.environment)
            ::setenv(name.c_str(), value.c_str(), 1);
        for (const std::string& name : options.unset)
            ::unsetenv(name.c_str());
        if (!options.workingFolder.empty() && ::chdir(options.workingFolder.c_str()) != 0)
            ::_exit(127);
        // The duplicates stay open across exec, while the original descriptor closes itself there.
        if (output >= 0 && (::dup2(output, 1) < 0 || ::dup2(output, 2) < 0))
            ::_exit(127);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    if (output >= 0)
        ::close(output);
    return child > 0 ? int(child) : -1;
}

bool PlatformChildHandlesSignal(int processID, PlatformChildSignal signal)
{
    // Only signals with a handler count; ignored ones do not, and SIGKILL can never be caught.
    return StatusMaskHolds(processID, "SigCgt:", SignalNumber(signal));
}

bool PlatformChildSignalPending(int processID, PlatformChildSignal signal)
{
    // This mask covers signals sent to the process as a whole, not those aimed at one thread.
    return StatusMaskHolds(processID, "ShdPnd:", SignalNumber(signal));
}

bool PlatformSignalChildProcess(int processID, PlatformChildSignal signal)
{
    return ::kill(pid_t(processID), SignalNumber(signal)) == 0;
}

std::uint64_t PlatformChildPeakResidentBytes(int processID)
{
    // The kernel's high-water mark of the resident set, in kB.
    std::ifstream status("/proc/" + std::to_string(processID) + "/status");
    // For "VmHWM: 1234 kB" the number parser skips the blanks and stops at the unit, giving 1234 *
    // 1024 = 1263616 bytes.
    const std::string label = "VmHWM:";
    std::string line;
    while (std::getline(status, line))
    {
        if (line.rfind(label, 0) == 0)
            return std::stoull(line.substr(label.size())) * 1024;
    }
    return 0;
}

PlatformChildExit PlatformWaitChildProcess(int processID)
{
    int status = 0;
    while (::waitpid(pid_t(processID), &status, 0) < 0)
    {
        // An interrupted wait is repeated; any other error gives a default result.
        if (errno != EINTR)
            return PlatformChildExit();
    }
    return ExitFromStatus(status);
}

bool PlatformPollChildProcess(int processID, PlatformChildExit& exit)
{
    int status = 0;
    const pid_t ended = ::waitpid(pid_t(processID), &status, WNOHANG);
    // 0 means still running and -1 an error; both leave exit untouched.
    if (ended != pid_t(processID))
        return false;
    exit = ExitFromStatus(status);
    return true;
}
