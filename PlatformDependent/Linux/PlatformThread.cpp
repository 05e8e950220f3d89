/*
 * Creates, joins, names and prioritises threads on top of pthreads and the Linux per-thread nice
 * value. Creation hands a heap record to the new thread, which publishes its kernel id there
 * before running the routine; the creator waits for that id, because later priority calls address
 * the thread by it. Joining frees the record, so each successful creation needs exactly one join.
 */
#include "PlatformDependent/PlatformThread.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

struct PlatformThread
{
    pthread_t handle;
    PlatformThreadRoutine routine;
    void* argument;
    std::atomic<std::uint32_t> id{0}; // set by the new thread; the creator waits for it
};

namespace
{
// How many coming creations must fail; zero or less lets them through.
std::atomic<int> s_FailingCreations{0};

void* StartPlatformThread(void* argument)
{
    PlatformThread* thread = static_cast<PlatformThread*>(argument);
    thread->id.store(PlatformCurrentThreadId());
    thread->id.notify_all();
    return thread->routine(thread->argument);
}

// Nice steps per step of the relative scale: lowest and highest land 10 below and above the process's own level,
// and idle and time critical at the ends of the nice range.
constexpr int kNicePerPriorityStep = 5;
constexpr int kIdlePriority = -15;
constexpr int kTimeCriticalPriority = 15;

// Accepts -2 to 2 and the two extremes; a value between them, such as 7, is refused before any
// system call.
bool IsOnPriorityScale(int relativePriority)
{
    return (relativePriority >= -2 && relativePriority <= 2) || relativePriority == kIdlePriority ||
           relativePriority == kTimeCriticalPriority;
}

// Relative priorities are measured from the main thread's nice value, so a player started with `nice` keeps its
// threads in the same relation to each other.
int NiceForPriority(int relativePriority)
{
    if (relativePriority == kIdlePriority)
        return 19;
    if (relativePriority == kTimeCriticalPriority)
        return -20;
    const int base = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
    // Higher priority means lower nice: with base 0, priority 2 gives -10. With base 15, priority
    // -2 gives 25, which is clamped to 19.
    return std::clamp(base - relativePriority * kNicePerPriorityStep, -20, 19);
}

bool SetNiceOfThread(std::uint32_t id, int relativePriority)
{
    if (!IsOnPriorityScale(relativePriority))
        return false;
    // Linux applies PRIO_PROCESS to a single thread when given a thread id. Lowering nice normally
    // needs a privilege, so raising a priority can fail here.
    return setpriority(PRIO_PROCESS, static_cast<id_t>(id), NiceForPriority(relativePriority)) == 0;
}
} // namespace

PlatformThread* PlatformCreateThread(PlatformThreadRoutine routine, void* argument, std::size_t stackSize,
                                     int* errorNumber)
{
    int failing = s_FailingCreations.load();
    // A failed exchange reloads the count, so threads creating at the same time each use up a
    // separate failure.
    while (failing > 0 && !s_FailingCreations.compare_exchange_weak(failing, failing - 1))
    {
    }
    if (failing > 0)
    {
        *errorNumber = EAGAIN;
        return nullptr;
    }

    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    int result = 0;
    if (stackSize != 0)
    {
        const std::size_t pageSize = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        stackSize = std::max<std::size_t>(stackSize, PTHREAD_STACK_MIN);
        // Rounds up to whole pages: with 4096-byte pages, 20000 becomes 20480.
        stackSize = (stackSize + pageSize - 1) / pageSize * pageSize;
        result = pthread_attr_setstacksize(&attributes, stackSize);
    }
    PlatformThread* thread = new PlatformThread;
    thread->routine = routine;
    thread->argument = argument;
    if (result == 0)
        result = pthread_create(&thread->handle, &attributes, StartPlatformThread, thread);
    pthread_attr_destroy(&attributes);
    if (result != 0)
    {
        delete thread;
        *errorNumber = result;
        return nullptr;
    }
    // Returns once the id is no longer 0, so PlatformGetThreadId is valid as soon as the caller
    // has the pointer.
    thread->id.wait(0);
    return thread;
}

void* PlatformJoinThread(PlatformThread* thread)
{
    void* result = nullptr;
    pthread_join(thread->handle, &result);
    // The pointer is dead from here on; the id and priority functions must not be given it again.
    delete thread;
    return result;
}

std::uint32_t PlatformGetThreadId(const PlatformThread* thread)
{
    return thread->id.load();
}

std::uint32_t PlatformCurrentThreadId()
{
    return static_cast<std::uint32_t>(gettid());
}

void PlatformSetCurrentThreadName(const char* name)
{
    // The kernel keeps 15 characters and the terminating zero; longer names are refused whole, so cut them.
    char truncated[16];
    std::strncpy(truncated, name, sizeof(truncated) - 1);
    truncated[sizeof(truncated) - 1] = '\0';
    pthread_setname_np(pthread_self(), truncated);
}

bool PlatformSetThreadPriority(const PlatformThread* thread, int relativePriority)
{
    return SetNiceOfThread(PlatformGetThreadId(thread), relativePriority);
}

bool PlatformSetCurrentThreadPriority(int relativePriority)
{
    return SetNiceOfThread(PlatformCurrentThreadId(), relativePriority);
}

int PlatformGetCurrentThreadPriority()
{
    const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(PlatformCurrentThreadId()));
    // Clamping can give several priorities the same nice value, and the one nearest normal is
    // tried first: with base 19, both 0 and -2 map to 19, and 0 is returned.
    for (int relativePriority : {0, -1, 1, -2, 2, kIdlePriority, kTimeCriticalPriority})
    {
        if (NiceForPriority(relativePriority) == nice)
            return relativePriority;
    }
    const int base = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
    // A nice value set by other means may fit no step; base 0 and nice 7 give -1, as the division
    // drops the remainder.
    return (base - nice) / kNicePerPriorityStep;
}

int CountProcessors()
{
    cpu_set_t set;
    // The affinity mask comes first so that a process confined to some processors counts only
    // those.
    if (sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) > 0)
        return CPU_COUNT(&set);
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<int>(online) : 1;
}

void PlatformFailNextThreadCreations(int count)
{
    s_FailingCreations.store(count);
}
