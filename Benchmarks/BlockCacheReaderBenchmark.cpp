// The reading cursor against the cheapest possible reader of the same bytes. Small values through the cursor over
// memory blocks against memcpy from one flat buffer (the inline path should cost a comparison more), and a large
// array of a real file read through the file cache's bulk path against one read of the same range. Each figure is
// reported next to its baseline from the same run; "ratio" < 1 means the engine's side is faster.

#include "Benchmarks/Support/BenchmarkClock.h"
#include "Runtime/Serialize/BlockCacheReader.h"
#include "Runtime/Serialize/FileCacheReader.h"
#include "Runtime/Serialize/MemoryBlockCacheReader.h"
#include "Runtime/Utilities/File.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

std::vector<std::uint8_t> Pattern(std::size_t size)
{
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = std::uint8_t(i * 7);
    return bytes;
}

// 4-byte values through the cursor over web-stream-sized memory blocks.
void BM_SmallReadsAgainstFlatBuffer(benchmark::State& state)
{
    const std::size_t size = std::size_t(state.range(0));
    const std::vector<std::uint8_t> flat = Pattern(size);
    const std::uint32_t blockSize = MemoryBlockCacheReader::kWebStreamBlockSize;
    std::vector<std::vector<std::uint8_t>> storage;
    std::vector<std::uint8_t*> blocks;
    for (std::size_t start = 0; start < size; start += blockSize)
    {
        storage.emplace_back(flat.begin() + start, flat.begin() + std::min<std::size_t>(size, start + blockSize));
        storage.back().resize(blockSize);
        blocks.push_back(storage.back().data());
    }
    MemoryBlockCacheReader source(blocks.data(), size, blockSize);

    double cursorSeconds = 0, flatSeconds = 0;
    std::int64_t values = 0;
    for (auto _ : state)
    {
        std::uint32_t sum = 0, value = 0;
        Clock::time_point start = Clock::now();
        BlockCacheReader reader;
        reader.Init(source, 0, size);
        for (std::size_t i = 0; i < size / 4; ++i)
        {
            reader.ReadValue(value);
            sum += value;
        }
        reader.End();
        Clock::time_point middle = Clock::now();
        const std::uint8_t* cursor = flat.data();
        for (std::size_t i = 0; i < size / 4; ++i)
        {
            std::memcpy(&value, cursor, 4);
            cursor += 4;
            benchmark::DoNotOptimize(cursor);
            sum += value;
        }
        Clock::time_point end = Clock::now();
        benchmark::DoNotOptimize(sum);
        cursorSeconds += Seconds(middle - start);
        flatSeconds += Seconds(end - middle);
        values += std::int64_t(size / 4);
    }
    state.counters["cursor_ns"] = cursorSeconds * 1e9 / double(values);
    state.counters["flat_ns"] = flatSeconds * 1e9 / double(values);
    state.counters["ratio"] = cursorSeconds / flatSeconds;
}
BENCHMARK(BM_SmallReadsAgainstFlatBuffer)->Arg(1 << 20);

// A texture-sized array from a real file: the cursor's bulk path against one read of the same range.
void BM_FileBulkReadAgainstOneRead(benchmark::State& state)
{
    const std::size_t size = std::size_t(state.range(0));
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "tavix-BlockCacheReaderBenchmark";
    std::filesystem::create_directories(folder);
    const EngineString path((folder / "level0").string().c_str());
    {
        const std::vector<std::uint8_t> bytes = Pattern(size);
        File file;
        file.Open(path, File::kWritePermission);
        file.Write(bytes.data(), bytes.size());
        file.Close();
    }
    FileCacheReader source(path, FileCacheReader::kSerializedFileBlockSize, FileCacheReader::kPlayerCacheBlockCount);
    std::vector<std::uint8_t> target(size);

    double cursorSeconds = 0, oneReadSeconds = 0;
    std::int64_t bytesRead = 0;
    for (auto _ : state)
    {
        Clock::time_point start = Clock::now();
        BlockCacheReader reader;
        reader.Init(source, 6, size - 6);
        reader.ReadBulk(target.data(), size - 6);
        reader.End();
        Clock::time_point middle = Clock::now();
        ReadFileRange(path, target.data(), 6, size - 6);
        Clock::time_point end = Clock::now();
        benchmark::DoNotOptimize(target.data());
        cursorSeconds += Seconds(middle - start);
        oneReadSeconds += Seconds(end - middle);
        bytesRead += std::int64_t(size - 6);
    }
    state.counters["cursor_MB_per_s"] = double(bytesRead) / cursorSeconds / 1e6;
    state.counters["one_read_MB_per_s"] = double(bytesRead) / oneReadSeconds / 1e6;
    state.counters["ratio"] = cursorSeconds / oneReadSeconds;
    std::error_code error;
    std::filesystem::remove_all(folder, error);
}
BENCHMARK(BM_FileBulkReadAgainstOneRead)->Arg(4 << 20);
} // namespace

BENCHMARK_MAIN();
