/*
 * Exercises the job scheduler with real threads: selection order, running without workers,
 * finishing a group, refused misuse and the process-wide instance. Where timing matters, a gate
 * job occupies the single worker while the test thread prepares the next step. Jobs receive raw
 * pointers to locals of the test, so each test finishes its groups before those locals go out of
 * scope.
 */
#include "Runtime/Threads/JobScheduler.h"
#include "Runtime/Threads/Semaphore.h"
#include "Runtime/Threads/Thread.h"
#include "Testing/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Holds the only worker in a job until released, so that jobs added meanwhile queue up and the order in which the
// worker takes them afterwards can be observed.
struct Gate
{
    std::atomic<bool> entered{false};
    std::atomic<bool> open{false};
    // Set as the job's last act before it returns, so a test can tell a finished gate from one
    // merely opened.
    std::atomic<bool> left{false};

    static std::uint32_t Hold(void* data)
    {
        Gate* gate = static_cast<Gate*>(data);
        gate->entered.store(true);
        while (!gate->open.load())
            Thread::SleepSeconds(0.001);
        gate->left.store(true);
        return 1;
    }
    void WaitUntilEntered() const
    {
        while (!entered.load())
            Thread::SleepSeconds(0.001);
    }
};

// Jobs that append their label to a shared record; only the single worker writes it, and the done semaphore makes
// each write visible to the test thread.
struct OrderRecord
{
    std::vector<std::string> labels;
    // The maximum lies far above the four signals a case gives. A dropped signal would leave the
    // test thread waiting forever.
    Semaphore done{1000};
};

struct LabelledJob
{
    OrderRecord* record;
    std::string label;

    static std::uint32_t Run(void* data)
    {
        LabelledJob* job = static_cast<LabelledJob*>(data);
        // The label must be stored before the signal: the test thread reads the vector once it has
        // taken one signal per job, and a push still under way then would be a data race.
        job->record->labels.push_back(job->label);
        job->record->done.Signal();
        return 0;
    }
};

std::uint32_t Square(void* data)
{
    const std::uint32_t value = *static_cast<std::uint32_t*>(data);
    return value * value;
}

std::uint32_t CurrentThreadAsResult(void*)
{
    return Thread::CurrentThreadId();
}
} // namespace

TEST(JobSchedulerThreadTest, SelectionTakesPriorityFirstThenTheOrderOfAdding)
{
    struct Added
    {
        int group; // 0 or 1
        const char* label;
    };
    struct Case
    {
        const char* name;
        int priorities[2];
        std::uint32_t firstIdentifier;
        std::vector<Added> added;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"higher priority group first, whatever the age",
         {1, 2},
         0,
         {{0, "a1"}, {1, "b1"}, {0, "a2"}, {1, "b2"}},
         {"b1", "b2", "a1", "a2"}},
        {"equal priorities: order of adding across groups",
         {1, 1},
         0,
         {{0, "a1"}, {1, "b1"}, {1, "b2"}, {0, "a2"}},
         {"a1", "b1", "b2", "a2"}},
        // The gate takes 4294967293; then 4294967294, 4294967295, 0, 1: 0 is later than 4294967295.
        {"equal priorities across the identifier wrap",
         {1, 1},
         4294967293u,
         {{0, "a1"}, {1, "b1"}, {0, "a2"}, {1, "b2"}},
         {"a1", "b1", "a2", "b2"}},
    };
    for (const Case& testCase : cases)
    {
        SCOPED_TRACE(testCase.name);
        JobScheduler scheduler(1, testCase.firstIdentifier);
        Gate gate;
        const JobScheduler::JobGroupID gateGroup = scheduler.OpenGroup(0);
        ASSERT_TRUE(scheduler.AddJob(gateGroup, Gate::Hold, &gate));
        // Without this wait the gate job could still be pending when the others arrive. Its group
        // has priority 0, below the 1 and 2 used by the cases, so the worker could take labelled
        // jobs before the whole set is queued.
        gate.WaitUntilEntered();

        const JobScheduler::JobGroupID groups[2] = {scheduler.OpenGroup(testCase.priorities[0]),
                                                    scheduler.OpenGroup(testCase.priorities[1])};
        OrderRecord record;
        std::vector<LabelledJob> jobs;
        // The scheduler is handed the address of each element, so the vector must not reallocate
        // while jobs are being added.
        jobs.reserve(testCase.added.size());
        for (const Added& added : testCase.added)
        {
            jobs.push_back({&record, added.label});
            ASSERT_TRUE(scheduler.AddJob(groups[added.group], LabelledJob::Run, &jobs.back()));
        }
        gate.open.store(true);
        // Waits on the semaphore instead of calling FinishGroup, which would run pending jobs on
        // this thread too. Two threads would then append labels, and the order would no longer be
        // the worker's alone.
        for (std::size_t i = 0; i < jobs.size(); ++i)
            record.done.WaitForSignal();
        EXPECT_EQ(testCase.expected, record.labels);
        // All labelled jobs have signalled by now, but the groups are still finished before the
        // record, the jobs and the gate are destroyed at the end of the iteration.
        scheduler.FinishGroup(groups[0]);
        scheduler.FinishGroup(groups[1]);
        scheduler.FinishGroup(gateGroup);
    }
}

TEST(JobSchedulerThreadTest, WithoutWorkersJobsRunAtOnceOnTheCallingThread)
{
    JobScheduler scheduler(0);
    const JobScheduler::JobGroupID group = scheduler.OpenGroup(1);
    std::uint32_t value = 7;
    std::uint32_t squared = 0;
    std::uint32_t ranOn = 0;
    ASSERT_TRUE(scheduler.AddJob(group, Square, &value, &squared));
    // Checked before FinishGroup: with no workers the result, 7 * 7 = 49, is already stored when
    // AddJob returns.
    EXPECT_EQ(49u, squared);
    ASSERT_TRUE(scheduler.AddJob(group, CurrentThreadAsResult, nullptr, &ranOn));
    EXPECT_EQ(Thread::CurrentThreadId(), ranOn);
    EXPECT_TRUE(scheduler.AddJob(group, Square, &value)); // no result slot
    scheduler.FinishGroup(group);
    // FinishGroup freed the group: all four can be opened again.
    for (int i = 0; i < JobScheduler::kGroupCount; ++i)
        EXPECT_EQ(i, scheduler.OpenGroup(0));
}

TEST(JobSchedulerThreadTest, FinishGroupReturnsWithEveryResultVisible)
{
    JobScheduler scheduler(3);
    const JobScheduler::JobGroupID group = scheduler.OpenGroup(2);
    constexpr int kJobCount = 200;
    // Both vectors get their full size up front, because jobs hold pointers to their elements
    // while later ones are added.
    std::vector<std::uint32_t> inputs(kJobCount);
    std::vector<std::uint32_t> results(kJobCount, 0);
    for (int i = 0; i < kJobCount; ++i)
    {
        inputs[i] = static_cast<std::uint32_t>(i);
        ASSERT_TRUE(scheduler.AddJob(group, Square, &inputs[i], &results[i]));
    }
    // Three workers and this thread share the 200 jobs. The results are plain integers, so reading
    // them below relies on FinishGroup alone for completion and visibility.
    scheduler.FinishGroup(group);
    for (int i = 0; i < kJobCount; ++i)
        EXPECT_EQ(static_cast<std::uint32_t>(i * i), results[i]) << i;
}

TEST(JobSchedulerThreadTest, FinishGroupWaitsForAJobRunningOnAWorker)
{
    JobScheduler scheduler(1);
    const JobScheduler::JobGroupID group = scheduler.OpenGroup(0);
    Gate gate;
    std::uint32_t result = 0;
    ASSERT_TRUE(scheduler.AddJob(group, Gate::Hold, &gate, &result));
    gate.WaitUntilEntered(); // nothing pending: the finishing thread can only wait
    std::thread opener(
        [&]
        {
            // The pause gives FinishGroup time to start waiting on the running job. If the gate
            // opened sooner the checks would still hold, but the wait might not be exercised.
            Thread::SleepSeconds(0.05);
            gate.open.store(true);
        });
    scheduler.FinishGroup(group);
    // Had FinishGroup returned while the job was still held, this flag would be false and the
    // result still 0 instead of the 1 that the gate returns.
    EXPECT_TRUE(gate.left.load());
    EXPECT_EQ(1u, result);
    opener.join();
}

TEST(JobSchedulerThreadTest, MisuseIsReportedAndRefused)
{
    JobScheduler scheduler(1);
    LogCapture log;
    for (int i = 0; i < JobScheduler::kGroupCount; ++i)
        EXPECT_EQ(i, scheduler.OpenGroup(i));
    // Groups 0 to 3 are all open, so a fifth request finds none free, whatever its priority.
    EXPECT_EQ(-1, scheduler.OpenGroup(5));
    std::uint32_t value = 3;
    // The valid indices are 0 to 3, so 4 and -1 probe just outside both ends of the range.
    EXPECT_FALSE(scheduler.AddJob(JobScheduler::kGroupCount, Square, &value));
    EXPECT_FALSE(scheduler.AddJob(-1, Square, &value));
    scheduler.FinishGroup(JobScheduler::kGroupCount);
    const std::string text = log.Text();
    const char* source = "Runtime/Threads/JobScheduler";
    EXPECT_TRUE(log.Holds("JobScheduler: too many job groups", source)) << text;
    // Three reports: two from the AddJob calls and one from FinishGroup.
    EXPECT_EQ(log.Count("Invalid job group ID", source), 3u) << text;
    for (int i = 0; i < JobScheduler::kGroupCount; ++i)
        scheduler.FinishGroup(i);
}

TEST(JobSchedulerThreadTest, TheProcessSchedulerExistsBetweenCreateAndDestroy)
{
    // Holds only if no earlier test in the process left a scheduler behind, which is why this test
    // destroys each one it creates.
    EXPECT_EQ(nullptr, JobScheduler::Instance());
    CreateJobScheduler(2);
    ASSERT_NE(nullptr, JobScheduler::Instance());
    EXPECT_EQ(2, JobScheduler::Instance()->GetWorkerCount());
    const JobScheduler::JobGroupID group = JobScheduler::Instance()->OpenGroup(0);
    std::uint32_t value = 5;
    std::uint32_t squared = 0;
    JobScheduler::Instance()->AddJob(group, Square, &value, &squared);
    JobScheduler::Instance()->FinishGroup(group);
    EXPECT_EQ(25u, squared);
    DestroyJobScheduler();
    EXPECT_EQ(nullptr, JobScheduler::Instance());

    CreateJobScheduler();
    ASSERT_NE(nullptr, JobScheduler::Instance());
    // The default is one worker fewer than the processors, so a single-processor machine
    // legitimately gives 0.
    EXPECT_GE(JobScheduler::Instance()->GetWorkerCount(), 0);
    DestroyJobScheduler();
}
