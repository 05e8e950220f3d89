// PlayerPrefs against a plain file: 10,000 int preferences set, read back and saved, next to the same key/value
// pairs written with fwrite into one file and read back with fread. Every PlayerPrefs call opens the product key;
// sets stay in memory until Save writes the key's file once (lock, re-read, new file, rename), as the plain file is
// buffered and written once. Counters: microseconds per key of each phase, and "prefs_vs_file", the store's time
// over the plain file's.

#include "Benchmarks/Support/BenchmarkClock.h"
#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/Misc/PlayerPrefs.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Testing/TestClassRegistry.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
constexpr int kKeyCount = 10000;

void BM_PlayerPrefsSetGet(benchmark::State& state)
{
    // A configuration folder of the benchmark's own: the user's real preferences are never touched.
    char pattern[] = "/tmp/tavix-prefs-bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr)
    {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string folder = pattern;
    ::setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    StartTestClassRegistry(
        {&RegisterClass_GameManager, &RegisterClass_GlobalGameManager, &RegisterClass_PlayerSettings});
    PlayerSettings* settings = static_cast<PlayerSettings*>(
        Object::CreateObjectOfClass(PlayerSettings::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    settings->companyName = "Bench";
    settings->productName = "Prefs";
    SetManagerSlot(kPlayerSettingsSlot, settings);

    std::vector<EngineString> keys;
    for (int i = 0; i < kKeyCount; ++i)
        keys.push_back(("key" + std::to_string(i)).c_str());
    const std::string plainPath = folder + "/plain.bin";

    double setSeconds = 0;
    double getSeconds = 0;
    double fileSeconds = 0;
    for (auto _ : state)
    {
        PlayerPrefs::DeleteAll();
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kKeyCount; ++i)
            PlayerPrefs::SetInt(keys[i], i);
        setSeconds += SecondsSince(start);
        start = std::chrono::steady_clock::now();
        long long sum = 0;
        for (int i = 0; i < kKeyCount; ++i)
            sum += PlayerPrefs::GetInt(keys[i], 0);
        PlayerPrefs::Save();
        getSeconds += SecondsSince(start);
        benchmark::DoNotOptimize(sum);

        start = std::chrono::steady_clock::now();
        std::FILE* out = std::fopen(plainPath.c_str(), "wb");
        for (int i = 0; i < kKeyCount; ++i)
        {
            const UInt32 size = UInt32(keys[i].size());
            const SInt32 value = i;
            std::fwrite(&size, sizeof(size), 1, out);
            std::fwrite(keys[i].data(), 1, size, out);
            std::fwrite(&value, sizeof(value), 1, out);
        }
        std::fclose(out);
        std::FILE* in = std::fopen(plainPath.c_str(), "rb");
        long long plainSum = 0;
        char name[64];
        for (int i = 0; i < kKeyCount; ++i)
        {
            UInt32 size = 0;
            SInt32 value = 0;
            if (std::fread(&size, sizeof(size), 1, in) != 1 || size > sizeof(name) ||
                std::fread(name, 1, size, in) != size || std::fread(&value, sizeof(value), 1, in) != 1)
                break;
            plainSum += value;
        }
        std::fclose(in);
        fileSeconds += SecondsSince(start);
        benchmark::DoNotOptimize(plainSum);
    }
    const double keysDone = double(kKeyCount) * double(state.iterations());
    state.counters["set_us_per_key"] = setSeconds * 1e6 / keysDone;
    state.counters["get_us_per_key"] = getSeconds * 1e6 / keysDone;
    state.counters["file_us_per_key"] = fileSeconds * 1e6 / keysDone;
    state.counters["prefs_vs_file"] = (setSeconds + getSeconds) / fileSeconds;

    PlayerPrefs::DeleteAll();
    SetManagerSlot(kPlayerSettingsSlot, nullptr);
    DestroyObjectInstance(settings);
    std::error_code error;
    std::filesystem::remove_all(folder, error);
}
BENCHMARK(BM_PlayerPrefsSetGet)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
