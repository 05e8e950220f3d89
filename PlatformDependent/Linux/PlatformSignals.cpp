#include "PlatformDependent/PlatformSignals.h"

#include "PlatformDependent/Linux/PlatformWindowSystem.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace
{
constexpr int kCloseSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kCloseSignalCount = int(sizeof(kCloseSignals) / sizeof(kCloseSignals[0]));
// A shell reports a program ended by signal N with this status plus N.
constexpr int kSignalExitStatusBase = 128;

std::atomic<bool> s_Pending{false};
// Written by the handler so that a queue blocked in its wait wakes up; both ends non-blocking.
int s_WakePipe[2] = {-1, -1};
bool s_Installed = false;
std::atomic<std::thread::id> s_Thread{};
struct sigaction s_Previous[kCloseSignalCount];

// Only what is safe in a signal handler: an atomic exchange, a write and _exit.
void OnCloseSignal(int signalNumber)
{
    // The first request is still unanswered: whoever should take it is stuck, so the user's repeat ends the process.
    if (s_Pending.exchange(true))
        _exit(kSignalExitStatusBase + signalNumber);
    const int savedErrno = errno;
    const char byte = 1;
    if (s_WakePipe[1] >= 0)
        (void)!write(s_WakePipe[1], &byte, 1);
    errno = savedErrno;
}
} // namespace

bool PlatformInstallCloseSignalHandlers()
{
    if (s_Installed)
    {
        s_Thread = std::this_thread::get_id();
        return true;
    }
    if (s_WakePipe[0] < 0 && pipe2(s_WakePipe, O_NONBLOCK | O_CLOEXEC) != 0)
        return false;
    struct sigaction action = {};
    action.sa_handler = OnCloseSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < kCloseSignalCount; ++i)
    {
        if (sigaction(kCloseSignals[i], &action, &s_Previous[i]) != 0)
        {
            for (int j = 0; j < i; ++j)
                sigaction(kCloseSignals[j], &s_Previous[j], nullptr);
            return false;
        }
    }
    s_Thread = std::this_thread::get_id();
    s_Installed = true;
    return true;
}

void PlatformRemoveCloseSignalHandlers()
{
    if (!s_Installed)
        return;
    for (int i = 0; i < kCloseSignalCount; ++i)
        sigaction(kCloseSignals[i], &s_Previous[i], nullptr);
    s_Installed = false;
    s_Thread = std::thread::id();
}

bool PlatformTakeCloseSignal()
{
    char drained[16];
    while (s_WakePipe[0] >= 0 && read(s_WakePipe[0], drained, sizeof(drained)) > 0)
    {
    }
    return s_Pending.exchange(false);
}

int CloseSignalWakeFd()
{
    return s_Installed ? s_WakePipe[0] : -1;
}

bool IsCloseSignalThread()
{
    return s_Installed && s_Thread.load() == std::this_thread::get_id();
}
