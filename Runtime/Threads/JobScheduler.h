#pragma once
// The engine's pool of worker threads. A caller opens a job group, adds jobs to it and finishes it: the finishing
// thread runs the group's jobs that have not started itself, then waits until every job of the group is done, after
// which their results are visible to it. Among pending jobs the oldest of the group with the highest priority runs
// first; jobs of one priority run in the order they were added, across groups. Without workers every job runs at
// once on the thread that adds it.
//
// Owns the worker threads, the group table and the job records; one lock guards the table, the lists and the job
// counter, and the jobs run outside it.

#include "Runtime/Threads/Mutex.h"
#include "Runtime/Threads/Semaphore.h"

#include <atomic>
#include <cstdint>
#include <memory>

class Thread;

class JobScheduler
{
public:
    using JobFunction = std::uint32_t (*)(void* userData);
    using JobGroupID = int;

    static constexpr int kGroupCount = 4;
    static constexpr const char* kWorkerName = "TavixWorker";

    // Starts workerCount workers (none for 0). Job identifiers start at firstJobIdentifier and wrap.
    explicit JobScheduler(int workerCount, std::uint32_t firstJobIdentifier = 0);
    // Stops and joins the workers; jobs never finished are dropped.
    ~JobScheduler();
    JobScheduler(const JobScheduler&) = delete;
    JobScheduler& operator=(const JobScheduler&) = delete;

    // The process's scheduler between CreateJobScheduler and DestroyJobScheduler, null otherwise.
    static JobScheduler* Instance();

    // Takes the first free group and gives it the priority; -1, with an error, when all groups are open.
    JobGroupID OpenGroup(int priority);
    // Queues function(userData) in the group; its result goes to *result when given. False, with an error, for a
    // group index out of range or a job record that cannot be allocated. Without workers the job runs before this
    // returns.
    bool AddJob(JobGroupID group, JobFunction function, void* userData, std::uint32_t* result = nullptr);
    // Runs the group's pending jobs on this thread, waits for those running elsewhere and frees the group.
    void FinishGroup(JobGroupID group);

    int GetWorkerCount() const { return m_WorkerCount; }

private:
    struct Job;
    // A doubly linked list of jobs, newest at the front.
    struct JobList
    {
        Job* front = nullptr;
        Job* back = nullptr;
    };
    struct JobGroup
    {
        bool free = true;
        std::int16_t priority = 0;
        JobList pending;
        JobList running;
        Semaphore completion{1}; // auto-reset: set whenever one of the group's jobs finishes
    };

    static void* WorkerThread(void* scheduler);
    static void PushFront(JobList& list, Job* job);
    static void Unlink(JobList& list, Job* job);
    bool IsValidGroup(JobGroupID group) const { return group >= 0 && group < kGroupCount; }
    // Moves the best pending job to its group's running list; null when nothing is pending. Lock held.
    Job* TakeJob();
    void RunJob(Job* job);

    JobGroup m_Groups[kGroupCount];
    const int m_WorkerCount;
    std::unique_ptr<Thread[]> m_Threads;
    std::uint32_t m_NextJobIdentifier;
    std::atomic<bool> m_Quit{false};
    Mutex m_Lock;
    Semaphore m_WorkAvailable;
};

// Builds the process's scheduler with one worker fewer than there are processors.
void CreateJobScheduler();
// Builds the process's scheduler with the given number of workers.
void CreateJobScheduler(int workerCount);
// Stops the workers and destroys the process's scheduler.
void DestroyJobScheduler();
