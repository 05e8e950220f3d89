// Opening a 50 MB serialized file of small objects from disk and reading every object, as a scene load does, next
// to memcpy of the file's bytes. The file is written by DataForge and read through the player's block cache (7168-
// byte blocks, two cached).
//
// Counters: MB/s of the direct read (the stored layout equals the class's), of the read by name of the same file
// (the class then claims a layout of its own, so every field is looked up in the stored tree) and of memcpy;
// "direct_vs_memcpy" and "safe_vs_memcpy", each read's share of memcpy's speed, and "safe_vs_direct".

#include "Benchmarks/Support/BenchmarkClock.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/Persistence/SerializedFile.h"
#include "Runtime/Serialize/FileCacheReader.h"
#include "Tools/DataForge/DataForge.h"
#include "Tools/DataForge/ForgeFixtures.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace
{
constexpr std::size_t kFileBytes = 50u * 1024u * 1024u;

// The benchmark file: one small item stored under many path IDs, about 80 bytes of data and 20 of table each.
struct BenchmarkFile
{
    BenchmarkFile()
    {
        RegisterForgeFixtureClasses();
        InitializeAllClassRecords();
        auto* item = static_cast<ForgeItem*>(
            Object::CreateObjectOfClass(ForgeItem::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        item->m_Value = 7;
        item->m_Scale = 2.0f;
        item->m_Name = "item";
        for (SInt32 n = 0; n < 8; ++n)
            item->m_Numbers.push_back(n);
        DataForge forge;
        const std::size_t perObject = 80 + 20;
        for (std::size_t i = 0; i < kFileBytes / perObject; ++i)
            forge.AddObject(SInt32(i + 1), *item);
        DataForgeOptions options;
        forge.WriteToMemory(options, bytes);
        DestroyObjectInstance(item);

        path = (std::filesystem::temp_directory_path() / "tavix-serializedfile-benchmark").string();
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    ~BenchmarkFile() { std::filesystem::remove(path); }

    dynamic_array<UInt8> bytes;
    std::string path;
};

// Opens the file and reads every object into one reused object; returns the number of objects read.
std::size_t ReadWholeFile(const std::string& path, Object*& object)
{
    SerializedFile file;
    if (!file.InitializeRead(path.c_str(), nullptr, FileCacheReader::kSerializedFileBlockSize,
                             FileCacheReader::kPlayerCacheBlockCount, 0, 0))
        return 0;
    for (const SerializedObjectEntry& entry : file.GetObjects())
        file.ReadObject(entry.m_PathID, 0, kCreateObjectDefault, false, nullptr, nullptr, object);
    return file.GetObjects().size();
}

void BM_SerializedFileReadEveryObject(benchmark::State& state)
{
    static BenchmarkFile file;
    std::vector<UInt8> copy(file.bytes.size());
    Object* object = nullptr;
    double directSeconds = 0;
    double safeSeconds = 0;
    double copySeconds = 0;
    std::size_t objects = 0;
    for (auto _ : state)
    {
        auto start = std::chrono::steady_clock::now();
        objects = ReadWholeFile(file.path, object);
        benchmark::DoNotOptimize(object);
        directSeconds += SecondsSince(start);

        ForgeItem::s_PerInstanceLayout = true;
        start = std::chrono::steady_clock::now();
        objects = ReadWholeFile(file.path, object);
        benchmark::DoNotOptimize(object);
        safeSeconds += SecondsSince(start);
        ForgeItem::s_PerInstanceLayout = false;

        start = std::chrono::steady_clock::now();
        std::memcpy(copy.data(), file.bytes.data(), file.bytes.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
        copySeconds += SecondsSince(start);
    }
    DestroyObjectInstance(object);
    const double megabytes = double(file.bytes.size()) * double(state.iterations()) / (1024.0 * 1024.0);
    state.counters["objects"] = double(objects);
    state.counters["direct_MBps"] = megabytes / directSeconds;
    state.counters["memcpy_MBps"] = megabytes / copySeconds;
    state.counters["safe_MBps"] = megabytes / safeSeconds;
    state.counters["direct_vs_memcpy"] = copySeconds / directSeconds;
    state.counters["safe_vs_memcpy"] = copySeconds / safeSeconds;
    state.counters["safe_vs_direct"] = directSeconds / safeSeconds;
}
BENCHMARK(BM_SerializedFileReadEveryObject)->Unit(benchmark::kMillisecond)->MinTime(2.0);
} // namespace

BENCHMARK_MAIN();
