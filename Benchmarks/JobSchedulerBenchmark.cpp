// Summing 16 million floats in jobs on the job scheduler next to the same loop on one thread, measured in the same
// run. Counter "speedup" is the one-thread time divided by the jobs' time, for the number of workers in "workers"
// (the finishing thread helps as well, so the ideal is workers + 1).
#include "Benchmarks/Support/BenchmarkClock.h"
#include "PlatformDependent/PlatformThread.h"
#include "Runtime/Threads/JobScheduler.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

namespace
{
// Cuts one shared float array into near-equal slices, gives each to the scheduler as a SumJob, and
// adds up the partial sums once FinishGroup has returned; one plain call on the calling thread
// then sums the whole array. Jobs and result slots are passed by address, so both vectors get
// their full size before the first AddJob and must not grow while a group is open.
constexpr std::size_t kFloatCount = 16 * 1024 * 1024;
constexpr int kJobsPerThread = 4;

const std::vector<float>& Values()
{
    static const std::vector<float> values = []
    {
        std::vector<float> filled(kFloatCount);
        for (std::size_t i = 0; i < kFloatCount; ++i)
            filled[i] = float(i % 1000) * 0.001f;
        return filled;
    }();
    return values;
}

float Sum(const float* values, std::size_t count)
{
    float sum = 0.0f;
    for (std::size_t i = 0; i < count; ++i)
        sum += values[i];
    return sum;
}

struct SumJob
{
    const float* values;
    std::size_t count;

    // A job returns 32 bits, so the float travels as its bit pattern; a cast to an integer would
    // drop the fraction. The reader copies the bits back the same way.
    static std::uint32_t Run(void* data)
    {
        const SumJob* job = static_cast<const SumJob*>(data);
        const float sum = Sum(job->values, job->count);
        std::uint32_t bits;
        std::memcpy(&bits, &sum, sizeof(bits));
        return bits;
    }
};

void BM_SumInJobs(benchmark::State& state)
{
    const int workers = int(state.range(0));
    JobScheduler scheduler(workers);
    const std::vector<float>& values = Values();
    const int jobCount = (workers + 1) * kJobsPerThread;
    std::vector<SumJob> jobs(jobCount);
    std::vector<std::uint32_t> results(jobCount);
    for (int i = 0; i < jobCount; ++i)
    {
        // Multiplying before dividing leaves no gap or overlap when the count doesn't divide
        // evenly: with 12 jobs the first slices end at 1398101, 2796202 and 4194304.
        const std::size_t begin = kFloatCount * i / jobCount;
        const std::size_t end = kFloatCount * (i + 1) / jobCount;
        jobs[i] = {values.data() + begin, end - begin};
    }

    double inJobs = 0, oneThread = 0;
    for (auto _ : state)
    {
        auto start = std::chrono::steady_clock::now();
        const JobScheduler::JobGroupID group = scheduler.OpenGroup(0);
        for (int i = 0; i < jobCount; ++i)
            scheduler.AddJob(group, SumJob::Run, &jobs[i], &results[i]);
        scheduler.FinishGroup(group);
        float total = 0.0f;
        for (std::uint32_t bits : results)
        {
            float part;
            std::memcpy(&part, &bits, sizeof(part));
            total += part;
        }
        benchmark::DoNotOptimize(total);
        const double jobsSeconds = SecondsSince(start);
        inJobs += jobsSeconds;
        // Only the jobs' part counts as the iteration's time; the one-thread pass below feeds just
        // the counters.
        state.SetIterationTime(jobsSeconds);

        start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(Sum(values.data(), values.size()));
        oneThread += SecondsSince(start);
    }
    state.counters["workers"] = workers;
    state.counters["jobs_ms"] = inJobs * 1e3 / double(state.iterations());
    state.counters["one_thread_ms"] = oneThread * 1e3 / double(state.iterations());
    state.counters["speedup"] = oneThread / inJobs;
}

void WorkerCounts(benchmark::internal::Benchmark* benchmark)
{
    const int most = CountProcessors() - 1;
    // Counts below the maximum only, so none is registered twice: 8 processors give 0, 1, 3, 7,
    // and 4 give 0, 1, 3.
    for (int workers : {0, 1, 3})
        if (workers < most)
            benchmark->Arg(workers);
    benchmark->Arg(most);
}
} // namespace

BENCHMARK(BM_SumInJobs)->Apply(WorkerCounts)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
