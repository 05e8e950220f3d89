// Throughput of the two-thread stream ring buffer next to memcpy of the same bytes, measured in the same run. A
// writer thread sends 256 MiB as items of a given size through a 1 MiB ring to the reader, which copies each item
// out. Counter "vs_memcpy" is the ring's throughput divided by memcpy's (one thread copying the same bytes through
// a buffer of the item's size).
#include "Benchmarks/Support/BenchmarkClock.h"
#include "Runtime/Threads/StreamRingBuffer.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace
{
constexpr std::size_t kStreamBytes = 256u * 1024 * 1024;
constexpr std::uint32_t kRingSize = 1024 * 1024;
// Items are submitted and released in batches of about this many bytes, as a command stream would be.
constexpr std::size_t kSubmitBytes = 16 * 1024;

void BM_RingThroughput(benchmark::State& state)
{
    const std::uint32_t itemSize = std::uint32_t(state.range(0));
    const std::size_t itemCount = kStreamBytes / itemSize;
    const std::size_t itemsPerSubmit = kSubmitBytes / itemSize > 0 ? kSubmitBytes / itemSize : 1;
    std::vector<char> source(itemSize, 'x');
    std::vector<char> destination(itemSize);
    StreamRingBuffer ring;
    ring.Create(StreamRingBuffer::kModeThreaded, kRingSize);

    double throughRing = 0, throughMemcpy = 0;
    for (auto _ : state)
    {
        ring.ResetPositions();
        auto start = std::chrono::steady_clock::now();
        std::thread writer(
            [&]
            {
                for (std::size_t n = 0; n < itemCount; ++n)
                {
                    std::memcpy(ring.GetWriteDataPointer(itemSize, 16), source.data(), itemSize);
                    if ((n + 1) % itemsPerSubmit == 0 || n + 1 == itemCount)
                        ring.SubmitWrittenData();
                }
            });
        for (std::size_t n = 0; n < itemCount; ++n)
        {
            std::memcpy(destination.data(), ring.GetReadDataPointer(itemSize, 16), itemSize);
            if ((n + 1) % itemsPerSubmit == 0 || n + 1 == itemCount)
                ring.ReleaseReadData();
        }
        writer.join();
        benchmark::DoNotOptimize(destination.data());
        const double ringSeconds = SecondsSince(start);
        throughRing += ringSeconds;
        state.SetIterationTime(ringSeconds);

        // The same bytes copied twice (in and out), as the ring's writer and reader each copy them once.
        std::vector<char> middle(itemSize);
        start = std::chrono::steady_clock::now();
        for (std::size_t n = 0; n < itemCount; ++n)
        {
            std::memcpy(middle.data(), source.data(), itemSize);
            benchmark::ClobberMemory();
            std::memcpy(destination.data(), middle.data(), itemSize);
            benchmark::ClobberMemory();
        }
        throughMemcpy += SecondsSince(start);
    }
    const double bytes = double(kStreamBytes) * double(state.iterations());
    state.counters["ring_GiB_s"] = bytes / throughRing / (1024.0 * 1024 * 1024);
    state.counters["memcpy_GiB_s"] = bytes / throughMemcpy / (1024.0 * 1024 * 1024);
    state.counters["vs_memcpy"] = throughMemcpy / throughRing;
    state.counters["writer_wait_s"] = ring.GetWriterWaitTime();
    state.counters["reader_wait_s"] = ring.GetReaderWaitTime();
}
} // namespace

BENCHMARK(BM_RingThroughput)->Arg(16)->Arg(64)->Arg(1024)->Arg(16384)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
