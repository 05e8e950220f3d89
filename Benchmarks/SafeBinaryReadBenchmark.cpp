// The by-name reader against the direct reader over the same bytes: 50,000 objects of a transform-like class with
// a name, vectors, a flag with padding and a short list of keys, each read by a reader of its own as a file's
// objects are, once directly and once through SafeBinaryRead with the stored tree equal to the class's own (what a
// file whose trees differ from the running ones pays per object). Counters: nanoseconds per object of each, and
// "safe_vs_direct", the by-name reader's time over the direct reader's.

#include "Benchmarks/Support/BenchmarkClock.h"
#include "Runtime/Serialize/MemoryCacheReader.h"
#include "Runtime/Serialize/MemoryCacheWriter.h"
#include "Runtime/Serialize/SerializeTraitsEngineTypes.h"
#include "Runtime/Serialize/TransferFunctions/BinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/BinaryWrite.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/TypeTreeBuilder.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

namespace
{
struct Key
{
    DECLARE_SERIALIZE(Key)
    float m_Time = 0;
    float m_Value = 0;
    float m_InSlope = 0;
    float m_OutSlope = 0;
};

template <class TransferFunction> void Key::Transfer(TransferFunction& transfer)
{
    TRANSFER(m_Time);
    TRANSFER(m_Value);
    TRANSFER(m_InSlope);
    TRANSFER(m_OutSlope);
}

struct Record
{
    DECLARE_SERIALIZE(Record)
    EngineString m_Name;
    SInt32 m_Layer = 0;
    Quaternionf m_LocalRotation{0, 0, 0, 1};
    Vector3f m_LocalPosition{0, 0, 0};
    Vector3f m_LocalScale{1, 1, 1};
    UInt8 m_Enabled = 1;
    SInt32 m_Parent = 0;
    dynamic_array<Key> m_Keys;
    float m_Weight = 1;
};

template <class TransferFunction> void Record::Transfer(TransferFunction& transfer)
{
    TRANSFER(m_Name);
    TRANSFER(m_Layer);
    TRANSFER(m_LocalRotation);
    TRANSFER(m_LocalPosition);
    TRANSFER(m_LocalScale);
    TRANSFER(m_Enabled);
    transfer.Align();
    TRANSFER(m_Parent);
    TRANSFER(m_Keys);
    TRANSFER(m_Weight);
}

constexpr int kObjectCount = 50000;

// The objects' bytes one after another, and where each starts.
struct StoredObjects
{
    dynamic_array<UInt8> bytes;
    std::vector<std::size_t> starts;
    TypeTree tree;
};

StoredObjects StoreObjects()
{
    StoredObjects stored;
    Record record;
    TypeTreeBuilder builder(stored.tree, 0);
    builder.Transfer(record, "Base");

    MemoryCacheWriter sink(stored.bytes);
    BinaryWrite writer(0);
    writer.GetCache().Init(&sink);
    for (int i = 0; i < kObjectCount; ++i)
    {
        record.m_Name = i % 2 ? "Cube" : "Sphere";
        record.m_Layer = i % 32;
        record.m_LocalPosition = Vector3f(float(i), 1.0f, 2.0f);
        record.m_Parent = i - 1;
        record.m_Keys.resize_zeroed(std::uint32_t(i % 4));
        stored.starts.push_back(writer.GetCache().GetPosition());
        writer.Transfer(record, "Base");
    }
    stored.starts.push_back(writer.GetCache().GetPosition());
    writer.GetCache().CompleteWriting();
    return stored;
}

void BM_SafeReadAgainstDirectRead(benchmark::State& state)
{
    SafeBinaryRead::RegisterRenamedTypesAndConverters();
    const StoredObjects stored = StoreObjects();
    std::vector<Record> records(kObjectCount);
    double directSeconds = 0, safeSeconds = 0;
    for (auto _ : state)
    {
        MemoryCacheReader source(stored.bytes);
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kObjectCount; ++i)
        {
            const std::size_t size = stored.starts[i + 1] - stored.starts[i];
            BinaryRead reader(0);
            reader.GetCache().Init(source, stored.starts[i], size);
            reader.Transfer(records[i], "Base");
            reader.GetCache().End();
        }
        benchmark::DoNotOptimize(records.data());
        directSeconds += SecondsSince(start);

        start = std::chrono::steady_clock::now();
        for (int i = 0; i < kObjectCount; ++i)
        {
            const std::size_t size = stored.starts[i + 1] - stored.starts[i];
            SafeBinaryRead reader;
            reader.Init(stored.tree, stored.starts[i], size, 0);
            reader.GetCache().Init(source, stored.starts[i], size);
            reader.Transfer(records[i], "Base");
            reader.End();
        }
        benchmark::DoNotOptimize(records.data());
        safeSeconds += SecondsSince(start);
    }
    const double objects = double(kObjectCount) * double(state.iterations());
    state.counters["direct_ns_per_object"] = directSeconds * 1e9 / objects;
    state.counters["safe_ns_per_object"] = safeSeconds * 1e9 / objects;
    state.counters["safe_vs_direct"] = safeSeconds / directSeconds;
    if (records[3].m_Parent != 2 || records[3].m_Keys.size() != 3 || records[3].m_Name != "Cube")
        state.SkipWithError("the objects did not read back as written");
}
BENCHMARK(BM_SafeReadAgainstDirectRead)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
