/*
 * Starts no child: PlatformStartChildProcess answers -1, and the calls that take a child's number
 * ignore it and answer false, 0 or a value-initialised exit record.
 */
#include "PlatformDependent/PlatformChildProcess.h"

int PlatformStartChildProcess(const PlatformChildProcessOptions&)
{
    return -1;
}

bool PlatformChildHandlesSignal(int, PlatformChildSignal)
{
    return false;
}

bool PlatformChildSignalPending(int, PlatformChildSignal)
{
    return false;
}

bool PlatformSignalChildProcess(int, PlatformChildSignal)
{
    return false;
}

std::uint64_t PlatformChildPeakResidentBytes(int)
{
    return 0;
}

PlatformChildExit PlatformWaitChildProcess(int)
{
    return {};
}

// The exit record passed by reference is not written, so it says nothing after the false.
bool PlatformPollChildProcess(int, PlatformChildExit&)
{
    return false;
}
