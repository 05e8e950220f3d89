/*
 * Runs jobs on worker threads, in groups that a caller can wait for. The caller opens a group,
 * adds jobs and then finishes the group, which also gives its slot back. A job moves from its
 * group's pending list to the running list and is deleted after it ran, on a worker or on the
 * thread inside FinishGroup. m_Lock guards the lists, the slots and the identifier counter, but is
 * not held while a job function runs.
 */
#include "Runtime/Threads/JobScheduler.h"

#include "PlatformDependent/PlatformThread.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Utilities/Check.h"
#include "Runtime/Utilities/LogAssert.h"

#include <new>

// New jobs enter a list at the front, so next leads to older jobs and the back of a pending list
// is its oldest job.
struct JobScheduler::Job
{
    Job* next = nullptr;
    Job* previous = nullptr;
    JobFunction function = nullptr;
    void* userData = nullptr;
    std::uint32_t* result = nullptr;
    JobGroup* group = nullptr;
    std::uint32_t identifier = 0;
};

namespace
{
JobScheduler* s_Instance = nullptr;

// Identifiers wrap, so the earlier of two is the one whose distance to the other, as a signed number, is negative.
bool IsEarlier(std::uint32_t identifier, std::uint32_t other)
{
    // Across the wrap, 0xFFFFFFFF is earlier than 1: the difference 0xFFFFFFFE reads as -2.
    return static_cast<std::int32_t>(identifier - other) < 0;
}
} // namespace

JobScheduler::JobScheduler(int workerCount, std::uint32_t firstJobIdentifier)
    : m_WorkerCount(workerCount > 0 ? workerCount : 0), m_NextJobIdentifier(firstJobIdentifier)
{
    if (m_WorkerCount == 0)
        return;
    m_Threads.reset(new Thread[m_WorkerCount]);
    for (int i = 0; i < m_WorkerCount; ++i)
    {
        m_Threads[i].SetName(kWorkerName);
        // A worker that cannot start is reported by Start; the finishing threads then run its share.
        m_Threads[i].Start(&JobScheduler::WorkerThread, this);
    }
}

JobScheduler::~JobScheduler()
{
    // Set before the signals, so that a woken worker sees it and leaves its loop. Jobs still
    // pending after the joins are deleted without being run, and their results stay unwritten.
    m_Quit.store(true, std::memory_order_seq_cst);
    for (int i = 0; i < m_WorkerCount; ++i)
        m_WorkAvailable.Signal();
    for (int i = 0; i < m_WorkerCount; ++i)
        m_Threads[i].Join(true);
    m_Threads.reset();
    for (JobGroup& group : m_Groups)
    {
        while (Job* job = group.pending.back)
        {
            Unlink(group.pending, job);
            TAVIX_DELETE(job, kMemUtility);
        }
    }
}

JobScheduler* JobScheduler::Instance()
{
    return s_Instance;
}

JobScheduler::JobGroupID JobScheduler::OpenGroup(int priority)
{
    Mutex::AutoLock lock(m_Lock);
    for (int index = 0; index < kGroupCount; ++index)
    {
        if (m_Groups[index].free)
        {
            m_Groups[index].free = false;
            m_Groups[index].priority = static_cast<std::int16_t>(priority);
            return index;
        }
    }
    ErrorString("JobScheduler: too many job groups");
    return -1;
}

bool JobScheduler::AddJob(JobGroupID group, JobFunction function, void* userData, std::uint32_t* result)
{
    // Without workers the job runs here on the calling thread, the group is not looked at, and the
    // result is written before the return.
    if (m_WorkerCount == 0)
    {
        const std::uint32_t value = function(userData);
        if (result != nullptr)
            *result = value;
        return true;
    }
    // Negative indices come from a failed OpenGroup; they are as invalid as those past the table.
    TAVIX_CHECK_OR_RETURN(IsValidGroup(group), "Invalid job group ID", false);
    void* memory = AllocateMemory(sizeof(Job), alignof(Job), kMemUtility, kAllocateOptionNone, __FILE__, __LINE__);
    if (memory == nullptr)
        return false;
    Job* job = new (memory) Job;
    job->function = function;
    job->userData = userData;
    job->result = result;
    job->group = &m_Groups[group];
    {
        Mutex::AutoLock lock(m_Lock);
        // Numbering and linking under one lock keeps each pending list in identifier order, so
        // TakeJob need only look at the back.
        job->identifier = m_NextJobIdentifier++;
        PushFront(m_Groups[group].pending, job);
    }
    m_WorkAvailable.Signal();
    return true;
}

void JobScheduler::FinishGroup(JobGroupID groupID)
{
    TAVIX_CHECK_OR_RETURN_VOID(IsValidGroup(groupID), "Invalid job group ID");
    JobGroup& group = m_Groups[groupID];
    m_Lock.Lock();
    if (m_WorkerCount > 0)
    {
        // The finishing thread runs its own group's pending jobs, oldest first, so the group gets
        // done even if no worker takes any of them.
        while (Job* job = group.pending.back)
        {
            Unlink(group.pending, job);
            PushFront(group.running, job);
            m_Lock.Unlock();
            RunJob(job);
            m_Lock.Lock();
        }
        // The event is auto-reset and set once per finished job, so look at the list again after every wake-up.
        while (group.running.front != nullptr)
        {
            // RunJob needs this lock to take its job off the running list, so waiting with it held
            // would deadlock. Jobs run by this thread signalled the event too, so the first wait
            // may return at once.
            m_Lock.Unlock();
            group.completion.WaitForSignal();
            m_Lock.Lock();
        }
    }
    group.free = true;
    m_Lock.Unlock();
}

void* JobScheduler::WorkerThread(void* argument)
{
    JobScheduler* scheduler = static_cast<JobScheduler*>(argument);
    while (!scheduler->m_Quit.load())
    {
        Job* job = nullptr;
        {
            Mutex::AutoLock lock(scheduler->m_Lock);
            job = scheduler->TakeJob();
        }
        if (job != nullptr)
            scheduler->RunJob(job);
        scheduler->m_WorkAvailable.WaitForSignal();
    }
    return nullptr;
}

JobScheduler::Job* JobScheduler::TakeJob()
{
    Job* best = nullptr;
    for (JobGroup& group : m_Groups)
    {
        Job* candidate = group.pending.back;
        if (candidate == nullptr)
            continue;
        // Priority 5 beats priority 2 however long the other job has waited; only between equal
        // priorities does the earlier identifier win.
        if (best == nullptr || group.priority > best->group->priority ||
            (group.priority == best->group->priority && IsEarlier(candidate->identifier, best->identifier)))
            best = candidate;
    }
    if (best != nullptr)
    {
        // Both moves happen under the caller's lock. Otherwise FinishGroup could find the job in
        // neither list and return before it ran.
        Unlink(best->group->pending, best);
        PushFront(best->group->running, best);
    }
    return best;
}

void JobScheduler::RunJob(Job* job)
{
    const std::uint32_t value = job->function(job->userData);
    if (job->result != nullptr)
    {
        std::atomic_thread_fence(std::memory_order_seq_cst);
        *job->result = value;
    }
    // The result is stored before the job leaves the running list, so it is in place once
    // FinishGroup sees that list empty.
    Mutex::AutoLock lock(m_Lock);
    Unlink(job->group->running, job);
    job->group->completion.Signal();
    TAVIX_DELETE(job, kMemUtility);
}

void JobScheduler::PushFront(JobList& list, Job* job)
{
    job->previous = nullptr;
    job->next = list.front;
    if (list.front != nullptr)
        list.front->previous = job;
    else
        list.back = job;
    list.front = job;
}

void JobScheduler::Unlink(JobList& list, Job* job)
{
    if (job->previous != nullptr)
        job->previous->next = job->next;
    else
        list.front = job->next;
    if (job->next != nullptr)
        job->next->previous = job->previous;
    else
        list.back = job->previous;
    job->next = job->previous = nullptr;
}

void CreateJobScheduler()
{
    // One processor gives zero workers, and jobs then run inside AddJob.
    CreateJobScheduler(CountProcessors() - 1);
}

void CreateJobScheduler(int workerCount)
{
    if (s_Instance != nullptr)
        return;
    s_Instance = TAVIX_NEW(JobScheduler, kMemUtility)(workerCount);
}

void DestroyJobScheduler()
{
    JobScheduler* scheduler = s_Instance;
    s_Instance = nullptr;
    TAVIX_DELETE(scheduler, kMemUtility);
}
