/*
 * A queue that holds no messages and takes none: peeks, posts and waits answer false at once,
 * without blocking.
 */
#include "PlatformDependent/PlatformMessageQueue.h"

bool PlatformPeekMessage(PlatformMessage*, unsigned)
{
    return false;
}

// Reports a quit on the first call, so a loop that runs while the result is above 0 ends instead
// of hanging.
int PlatformGetMessage(PlatformMessage* message)
{
    if (message == nullptr)
        return -1;
    *message = PlatformMessage();
    // The reset above clears the other fields, so an exit code given to PlatformPostQuitMessage
    // does not show up here.
    message->message = WM_QUIT;
    return 0;
}

bool PlatformWaitMessage(int)
{
    return false;
}

bool PlatformTranslateMessage(const PlatformMessage*)
{
    return false;
}

PlatformResult PlatformDispatchMessage(const PlatformMessage*)
{
    return 0;
}

bool PlatformPostMessage(PlatformWindow*, std::uint32_t, PlatformWParam, PlatformLParam)
{
    return false;
}

void PlatformPostQuitMessage(int) {}

void PlatformBeginTimerPeriod(unsigned) {}

void PlatformEndTimerPeriod(unsigned) {}
