// Throughput of the engine's heap and temporary stack allocators next to the C library's malloc/free on the same
// allocation traces, measured in the same run. Counters "*_vs_glibc" are glibc time divided by ours: above 1 means
// ours is faster.
#include "Runtime/Allocator/DynamicHeapAllocator.h"
#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Allocator/StackAllocator.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace
{
constexpr std::size_t kMiB = 1024 * 1024;
constexpr int kSlots = 2048;
constexpr int kTraceSteps = 200000;

// One step touches a random slot: an empty slot gets a block of a random size from 16 B to 4 KiB, a full one is
// freed, so lifetimes are random too.
struct Trace
{
    std::vector<std::uint16_t> slots;
    std::vector<std::uint16_t> sizes;
};

Trace MakeTrace(unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> slot(0, kSlots - 1);
    std::uniform_int_distribution<int> size(16, 4096);
    Trace trace;
    for (int i = 0; i < kTraceSteps; ++i)
    {
        trace.slots.push_back(std::uint16_t(slot(random)));
        trace.sizes.push_back(std::uint16_t(size(random)));
    }
    return trace;
}

const Trace& TraceFor(int thread)
{
    static const Trace traces[2] = {MakeTrace(1), MakeTrace(2)};
    return traces[thread % 2];
}

template <typename Allocate, typename Free> double RunTrace(const Trace& trace, Allocate allocate, Free free)
{
    void* slots[kSlots] = {};
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kTraceSteps; ++i)
    {
        void*& slot = slots[trace.slots[i]];
        if (slot != nullptr)
        {
            free(slot);
            slot = nullptr;
        }
        else
        {
            slot = allocate(trace.sizes[i]);
            static_cast<char*>(slot)[0] = 1;
        }
    }
    for (void*& slot : slots)
        if (slot != nullptr)
            free(slot);
    benchmark::ClobberMemory();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Keeps the threads of one benchmark in the same phase, so that ours and glibc each run with both threads busy.
class PhaseBarrier
{
public:
    void Wait(int threads)
    {
        int generation = m_Generation.load();
        if (m_Arrived.fetch_add(1) + 1 == threads)
        {
            m_Arrived = 0;
            m_Generation.fetch_add(1);
        }
        else
        {
            while (m_Generation.load() == generation)
            {
            }
        }
    }

private:
    std::atomic<int> m_Arrived{0};
    std::atomic<int> m_Generation{0};
};

void ReportRatio(benchmark::State& state, const char* name, double ours, double glibc, double operations)
{
    auto average = benchmark::Counter::kAvgThreads;
    state.counters["ours_ns_op"] = benchmark::Counter(ours * 1e9 / operations, average);
    state.counters["glibc_ns_op"] = benchmark::Counter(glibc * 1e9 / operations, average);
    state.counters[name] = benchmark::Counter(glibc / ours, average);
}

// The heap allocator itself, shared by all threads of the benchmark.
void BM_HeapMixedSizes(benchmark::State& state)
{
    static DynamicHeapAllocator heap(32 * kMiB, "ALLOC_BENCHMARK", HeapBlockSource::kPools);
    static PhaseBarrier barrier;
    const Trace& trace = TraceFor(state.thread_index());
    double ours = 0, glibc = 0;
    for (auto _ : state)
    {
        barrier.Wait(state.threads());
        ours += RunTrace(
            trace, [](std::size_t size) { return heap.Allocate(size, 16); }, [](void* p) { heap.Deallocate(p); });
        barrier.Wait(state.threads());
        glibc += RunTrace(
            trace, [](std::size_t size) { return std::malloc(size); }, [](void* p) { std::free(p); });
    }
    ReportRatio(state, "heap_vs_glibc", ours, glibc, double(state.iterations()) * kTraceSteps);
}
BENCHMARK(BM_HeapMixedSizes)->Threads(1)->Threads(2)->UseRealTime()->Unit(benchmark::kMillisecond);

// The same trace through the engine's entry points (label routing and the owner check on free included).
void BM_HeapThroughManagerMixedSizes(benchmark::State& state)
{
    static PhaseBarrier barrier;
    const Trace& trace = TraceFor(state.thread_index());
    double ours = 0, glibc = 0;
    for (auto _ : state)
    {
        barrier.Wait(state.threads());
        ours += RunTrace(
            trace, [](std::size_t size) { return TAVIX_MALLOC(kMemDefault, size); },
            [](void* p) { TAVIX_FREE(kMemDefault, p); });
        barrier.Wait(state.threads());
        glibc += RunTrace(
            trace, [](std::size_t size) { return std::malloc(size); }, [](void* p) { std::free(p); });
    }
    ReportRatio(state, "manager_vs_glibc", ours, glibc, double(state.iterations()) * kTraceSteps);
}
BENCHMARK(BM_HeapThroughManagerMixedSizes)->Threads(1)->Threads(2)->UseRealTime()->Unit(benchmark::kMillisecond);

// Short-lived temporaries: four scratch blocks of 16 B to 1 KiB, used and freed in reverse order, again and again.
template <typename Allocate, typename Free>
double RunTemporaries(const std::vector<std::uint16_t>& sizes, Allocate allocate, Free free)
{
    constexpr int count = 4;
    void* live[count];
    auto start = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i + count <= sizes.size(); i += count)
    {
        for (int j = 0; j < count; ++j)
        {
            live[j] = allocate(sizes[i + j]);
            static_cast<char*>(live[j])[0] = 1;
        }
        benchmark::ClobberMemory();
        for (int j = count - 1; j >= 0; --j)
            free(live[j]);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::vector<std::uint16_t> TemporarySizes()
{
    std::mt19937 random(7);
    std::uniform_int_distribution<int> size(16, 1024);
    std::vector<std::uint16_t> sizes(kTraceSteps);
    for (auto& s : sizes)
        s = std::uint16_t(size(random));
    return sizes;
}

double TemporaryOperations(const std::vector<std::uint16_t>& sizes)
{
    return double(sizes.size() / 4 * 4);
}

void BM_TempStackShortLived(benchmark::State& state)
{
    static const std::vector<std::uint16_t> sizes = TemporarySizes();
    StackAllocator stack(131072, "ALLOC_TEMP_THREAD");
    double ours = 0, glibc = 0;
    for (auto _ : state)
    {
        ours += RunTemporaries(
            sizes, [&stack](std::size_t size) { return stack.Allocate(size, 16); },
            [&stack](void* p) { stack.Deallocate(p); });
        glibc += RunTemporaries(
            sizes, [](std::size_t size) { return std::malloc(size); }, [](void* p) { std::free(p); });
    }
    ReportRatio(state, "stack_vs_glibc", ours, glibc, double(state.iterations()) * TemporaryOperations(sizes));
}
BENCHMARK(BM_TempStackShortLived)->UseRealTime()->Unit(benchmark::kMillisecond);

// The same through the engine's entry points with a temporary label on a thread that has its stack allocator.
void BM_TempLabelThroughManagerShortLived(benchmark::State& state)
{
    static const std::vector<std::uint16_t> sizes = TemporarySizes();
    MemoryManager::CreateThreadTempAllocator(131072);
    double ours = 0, glibc = 0;
    for (auto _ : state)
    {
        ours += RunTemporaries(
            sizes, [](std::size_t size) { return TAVIX_MALLOC(kMemTempAlloc, size); },
            [](void* p) { TAVIX_FREE(kMemTempAlloc, p); });
        glibc += RunTemporaries(
            sizes, [](std::size_t size) { return std::malloc(size); }, [](void* p) { std::free(p); });
    }
    MemoryManager::DestroyThreadTempAllocator();
    ReportRatio(state, "temp_vs_glibc", ours, glibc, double(state.iterations()) * TemporaryOperations(sizes));
}
BENCHMARK(BM_TempLabelThroughManagerShortLived)->UseRealTime()->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
