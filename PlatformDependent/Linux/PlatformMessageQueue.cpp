#include "PlatformDependent/PlatformMessageQueue.h"

#include "PlatformDependent/Linux/PlatformWindowSystem.h"
#include "PlatformDependent/PlatformSignals.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace
{
// While the video system runs, its events have no descriptor to wait on, so a waiting queue looks again this often.
constexpr int kSystemEventPollMilliseconds = 5;

std::uint32_t MessageTime()
{
    using namespace std::chrono;
    return std::uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void DrainWake(PlatformMessageQueue& queue)
{
    std::uint64_t count;
    while (read(queue.wakeFd, &count, sizeof(count)) > 0)
    {
    }
}

// A caught close signal becomes WM_CLOSE for every top-level window, so each closes as if its user had asked;
// with no window to close the thread's loop is simply told to quit.
void TakeCloseSignal()
{
    if (!IsCloseSignalThread() || !PlatformTakeCloseSignal())
        return;
    std::vector<PlatformWindow*> topLevel;
    {
        std::lock_guard<std::mutex> lock(WindowSystemLock());
        for (PlatformWindow* window : LiveWindowsLocked())
            if (window->parent == nullptr && !window->destroying)
                topLevel.push_back(window);
    }
    bool posted = false;
    for (PlatformWindow* window : topLevel)
        posted = PlatformPostMessage(window, WM_CLOSE, 0, 0) || posted;
    if (!posted)
        PlatformPostQuitMessage(0);
}

// The first window of this thread waiting to be painted, if any.
PlatformWindow* WindowNeedingPaint(const std::shared_ptr<PlatformMessageQueue>& queue)
{
    std::lock_guard<std::mutex> lock(WindowSystemLock());
    for (PlatformWindow* window : LiveWindowsLocked())
        if (window->owner == queue && window->needsPaint && window->visible && !window->destroying)
            return window;
    return nullptr;
}

bool TakeMessage(PlatformMessage* message, bool remove)
{
    const std::shared_ptr<PlatformMessageQueue>& queue = CurrentMessageQueue();
    DrainWake(*queue);
    if (IsVideoThread())
        PumpSystemEvents();
    TakeCloseSignal();
    {
        std::lock_guard<std::mutex> lock(queue->lock);
        if (!queue->posted.empty())
        {
            *message = queue->posted.front();
            if (remove)
                queue->posted.pop_front();
            return true;
        }
        if (queue->quitPosted)
        {
            *message = {nullptr, WM_QUIT, PlatformWParam(queue->quitCode), 0, MessageTime()};
            if (remove)
                queue->quitPosted = false;
            return true;
        }
    }
    // Painting waits for an empty queue, and stays due until the window is validated.
    if (PlatformWindow* window = WindowNeedingPaint(queue))
    {
        *message = {window, WM_PAINT, 0, 0, MessageTime()};
        return true;
    }
    return false;
}
} // namespace

PlatformMessageQueue::~PlatformMessageQueue()
{
    if (wakeFd >= 0)
        close(wakeFd);
}

const std::shared_ptr<PlatformMessageQueue>& CurrentMessageQueue()
{
    thread_local const std::shared_ptr<PlatformMessageQueue> queue = []
    {
        auto made = std::make_shared<PlatformMessageQueue>();
        made->wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        return made;
    }();
    return queue;
}

void PostToQueue(PlatformMessageQueue& queue, const PlatformMessage& message)
{
    {
        std::lock_guard<std::mutex> lock(queue.lock);
        queue.posted.push_back(message);
    }
    const std::uint64_t one = 1;
    if (queue.wakeFd >= 0)
        (void)!write(queue.wakeFd, &one, sizeof(one));
}

void DropWindowMessages(PlatformMessageQueue& queue, PlatformWindow* window)
{
    std::lock_guard<std::mutex> lock(queue.lock);
    queue.posted.erase(std::remove_if(queue.posted.begin(), queue.posted.end(),
                                      [window](const PlatformMessage& m) { return m.window == window; }),
                       queue.posted.end());
}

bool PlatformPeekMessage(PlatformMessage* message, unsigned flags)
{
    if (message == nullptr)
        return false;
    return TakeMessage(message, (flags & PM_REMOVE) != 0);
}

int PlatformGetMessage(PlatformMessage* message)
{
    if (message == nullptr)
        return -1;
    while (!TakeMessage(message, true))
        PlatformWaitMessage(-1);
    return message->message == WM_QUIT ? 0 : 1;
}

bool PlatformWaitMessage(int timeoutMilliseconds)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(std::max(timeoutMilliseconds, 0));
    const std::shared_ptr<PlatformMessageQueue>& queue = CurrentMessageQueue();
    for (;;)
    {
        PlatformMessage waiting;
        if (TakeMessage(&waiting, false))
            return true;
        int wait = -1;
        if (timeoutMilliseconds >= 0)
        {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
            if (left <= 0)
                return false;
            wait = int(left);
        }
        if (IsVideoThread())
            wait = wait < 0 ? kSystemEventPollMilliseconds : std::min(wait, kSystemEventPollMilliseconds);
        pollfd descriptors[2] = {{queue->wakeFd, POLLIN, 0}, {-1, POLLIN, 0}};
        nfds_t count = 1;
        if (IsCloseSignalThread() && CloseSignalWakeFd() >= 0)
            descriptors[count++] = {CloseSignalWakeFd(), POLLIN, 0};
        if (poll(descriptors, count, wait) < 0 && errno != EINTR)
            return false;
    }
}

bool PlatformTranslateMessage(const PlatformMessage* message)
{
    if (message == nullptr)
        return false;
    switch (message->message)
    {
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
        return true;
    default:
        return false;
    }
}

PlatformResult PlatformDispatchMessage(const PlatformMessage* message)
{
    if (message == nullptr || message->window == nullptr)
        return 0;
    return PlatformSendMessage(message->window, message->message, message->wParam, message->lParam);
}

bool PlatformPostMessage(PlatformWindow* window, std::uint32_t message, PlatformWParam wParam, PlatformLParam lParam)
{
    std::shared_ptr<PlatformMessageQueue> owner;
    if (window == nullptr)
    {
        owner = CurrentMessageQueue();
    }
    else
    {
        std::lock_guard<std::mutex> lock(WindowSystemLock());
        if (FindLiveWindowLocked(window) == nullptr)
        {
            SetWindowErrorText("Invalid window handle.");
            return false;
        }
        owner = window->owner;
    }
    PostToQueue(*owner, {window, message, wParam, lParam, MessageTime()});
    return true;
}

void PlatformPostQuitMessage(int exitCode)
{
    const std::shared_ptr<PlatformMessageQueue>& queue = CurrentMessageQueue();
    std::lock_guard<std::mutex> lock(queue->lock);
    queue->quitPosted = true;
    queue->quitCode = exitCode;
}

namespace
{
// The calling thread's timer slack before the outermost PlatformBeginTimerPeriod, and how deep the calls nest.
thread_local unsigned long t_SavedTimerSlack = 0;
thread_local int t_TimerPeriodDepth = 0;
} // namespace

// Sleeps here wake within a fraction of a millisecond, but the kernel may still defer a wake-up by the thread's timer
// slack (50 microseconds by default), which is a good part of a short frame. While a period is requested the thread
// asks for the least slack, so the frame limiter's sleeps end close to when they were asked to.
void PlatformBeginTimerPeriod(unsigned milliseconds)
{
    (void)milliseconds;
    if (t_TimerPeriodDepth++ > 0)
        return;
    const int slack = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
    t_SavedTimerSlack = slack > 0 ? static_cast<unsigned long>(slack) : 0;
    prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
}

void PlatformEndTimerPeriod(unsigned milliseconds)
{
    (void)milliseconds;
    if (t_TimerPeriodDepth == 0 || --t_TimerPeriodDepth > 0)
        return;
    // 0 gives the thread its default slack back.
    prctl(PR_SET_TIMERSLACK, t_SavedTimerSlack, 0, 0, 0);
}
