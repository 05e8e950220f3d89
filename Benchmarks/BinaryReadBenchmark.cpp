// The direct binary reader against memcpy of the same bytes: a large buffer of small objects (a transform-like
// record with a byte flag and padding), read field by field through the block cache as a file's objects are.
// Counters: MB/s of each, and "read_vs_memcpy", the reader's share of memcpy's speed (1 would be memcpy's speed).

#include "Benchmarks/Support/BenchmarkClock.h"
#include "Runtime/Serialize/MemoryCacheReader.h"
#include "Runtime/Serialize/MemoryCacheWriter.h"
#include "Runtime/Serialize/TransferFunctions/BinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/BinaryWrite.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

namespace
{
struct SmallObject
{
    DECLARE_SERIALIZE(SmallObject)
    SInt32 m_ID = 0;
    float m_Position[3] = {};
    float m_Scale = 1.0f;
    UInt8 m_Flags = 0;
    SInt32 m_Parent = 0;
};

template <class TransferFunction> void SmallObject::Transfer(TransferFunction& transfer)
{
    TRANSFER(m_ID);
    transfer.Transfer(m_Position[0], "x");
    transfer.Transfer(m_Position[1], "y");
    transfer.Transfer(m_Position[2], "z");
    TRANSFER(m_Scale);
    TRANSFER(m_Flags);
    transfer.Align();
    TRANSFER(m_Parent);
}

constexpr int kObjectCount = 200000;

dynamic_array<UInt8> MakeBuffer()
{
    dynamic_array<UInt8> buffer;
    MemoryCacheWriter sink(buffer);
    BinaryWrite writer(0);
    writer.GetCache().Init(&sink);
    for (int i = 0; i < kObjectCount; ++i)
    {
        SmallObject object;
        object.m_ID = i;
        object.m_Position[0] = float(i);
        object.m_Flags = UInt8(i);
        object.m_Parent = i - 1;
        writer.Transfer(object, "Base");
    }
    writer.GetCache().CompleteWriting();
    return buffer;
}

void BM_BinaryReadSmallObjects(benchmark::State& state)
{
    const dynamic_array<UInt8> buffer = MakeBuffer();
    std::vector<SmallObject> objects(kObjectCount);
    std::vector<UInt8> copy(buffer.size());
    double readSeconds = 0;
    double copySeconds = 0;
    for (auto _ : state)
    {
        auto start = std::chrono::steady_clock::now();
        MemoryCacheReader source(buffer);
        BinaryRead reader(0);
        reader.GetCache().Init(source, 0, buffer.size());
        for (SmallObject& object : objects)
            reader.Transfer(object, "Base");
        reader.GetCache().End();
        benchmark::DoNotOptimize(objects.data());
        readSeconds += SecondsSince(start);

        start = std::chrono::steady_clock::now();
        std::memcpy(copy.data(), buffer.data(), buffer.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
        copySeconds += SecondsSince(start);
    }
    double megabytes = double(buffer.size()) * double(state.iterations()) / (1024.0 * 1024.0);
    state.counters["read_MBps"] = megabytes / readSeconds;
    state.counters["memcpy_MBps"] = megabytes / copySeconds;
    state.counters["read_vs_memcpy"] = copySeconds / readSeconds;
}
BENCHMARK(BM_BinaryReadSmallObjects)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
