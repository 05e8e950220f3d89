#pragma once
// Starting another program and following it: the tools and tests that run the player executable use it. The child's
// standard output and standard error go to one file; its environment is the parent's with the changes given.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct PlatformChildProcessOptions
{
    std::vector<std::string> arguments; // the program first
    // Variables to set ("" is set as empty); names in unset are removed.
    std::vector<std::pair<std::string, std::string>> environment;
    std::vector<std::string> unset;
    std::string outputPath;    // standard output and error, created or truncated; empty: inherited
    std::string workingFolder; // empty: the parent's
};

// How a child ended.
struct PlatformChildExit
{
    bool exited = false; // ended through exit with exitCode
    int exitCode = -1;
    int signal = 0; // the signal that ended it, when it did not exit
};

enum PlatformChildSignal
{
    kPlatformSignalInterrupt, // as Ctrl+C in a terminal
    kPlatformSignalTerminate,
    kPlatformSignalKill,
    kPlatformSignalHangUp, // as a closed terminal
};

// Starts the program; the child's process ID, or -1 when it cannot be started.
int PlatformStartChildProcess(const PlatformChildProcessOptions& options);
// Whether the running child has a handler of its own for the signal (so sending it ends nothing by itself).
bool PlatformChildHandlesSignal(int processID, PlatformChildSignal signal);
// Whether the signal was sent to the running child and waits to be delivered.
bool PlatformChildSignalPending(int processID, PlatformChildSignal signal);
// Sends the signal to the child; false when it is gone.
bool PlatformSignalChildProcess(int processID, PlatformChildSignal signal);
// The most memory the running child has held resident so far, in bytes; 0 when it is gone or the system does not say.
std::uint64_t PlatformChildPeakResidentBytes(int processID);
// Waits until the child ends and says how.
PlatformChildExit PlatformWaitChildProcess(int processID);
// Whether the child has ended; when it has, fills exit (the child is then reaped and its ID no longer valid).
bool PlatformPollChildProcess(int processID, PlatformChildExit& exit);
