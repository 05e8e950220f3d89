#pragma once
// The message queue of a thread: posted messages in order, then the quit message once asked for, then WM_PAINT for
// windows that need painting. A thread's queue exists from its first call here. The thread that opened the display
// also turns the system's window, keyboard and mouse events into messages for their windows, and the thread that
// installed the close-signal handlers (PlatformSignals.h) turns a caught signal into WM_CLOSE for each of its
// top-level windows, or into the quit message when it has none; both happen whenever that thread peeks or waits.

#include "PlatformDependent/PlatformMessage.h"

// PlatformPeekMessage flags.
constexpr unsigned PM_NOREMOVE = 0x0000;
constexpr unsigned PM_REMOVE = 0x0001;

// The next message of the calling thread's queue, if any; removed when flags hold PM_REMOVE. Never waits.
bool PlatformPeekMessage(PlatformMessage* message, unsigned flags);
// Waits for the next message and removes it. Returns 0 for WM_QUIT (the message still filled in), 1 for any other
// message and -1 when message is null.
int PlatformGetMessage(PlatformMessage* message);
// Waits until the calling thread's queue holds a message, at most timeoutMilliseconds (negative: no limit);
// whether one is there.
bool PlatformWaitMessage(int timeoutMilliseconds);
// Characters typed arrive as WM_CHAR messages of their own, in order after their key, so translating has nothing
// to add; true for key messages, as the shell's loop expects.
bool PlatformTranslateMessage(const PlatformMessage* message);
// Hands a message to its window's class procedure and returns the answer; 0 for thread messages and for windows
// destroyed since the message was posted.
PlatformResult PlatformDispatchMessage(const PlatformMessage* message);
// Appends a message to the queue of the thread that owns the window (null: the calling thread's, as a thread
// message). Any thread may post. False for a handle that is not a live window.
bool PlatformPostMessage(PlatformWindow* window, std::uint32_t message, PlatformWParam wParam, PlatformLParam lParam);
// Asks the calling thread's queue to hand out WM_QUIT with the exit code once its posted messages are taken.
void PlatformPostQuitMessage(int exitCode);

// The system timer resolution, raised around the message loop so that the frame limiter's short sleeps end on time.
// Calls nest; the calling thread's own setting is restored by the outermost end.
void PlatformBeginTimerPeriod(unsigned milliseconds);
void PlatformEndTimerPeriod(unsigned milliseconds);
