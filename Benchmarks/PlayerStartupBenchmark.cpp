// The player executable started in batch mode (the null device, no window) on the demo game beside it, as a player
// machine starts it: the time from starting the process to the first line a script logs, and the peak of its
// resident memory once the game has idled for two seconds, its managed garbage collected along the way.
//
// Each iteration is one run of the player, stopped with an interrupt as Ctrl+C would. Counters: "first_line_ms" (the
// mean time to the first script line) and "peak_mib" (the mean peak resident memory, in MiB).

#include "PlatformDependent/PlatformChildProcess.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>

namespace
{
// Every line a script logs is followed by this location line.
const char* const kScriptLineMarker = "(Filename: Runtime/Export/TavixEngineDebug";
constexpr auto kIdleTime = std::chrono::seconds(2);
constexpr auto kStartTimeout = std::chrono::seconds(30);

bool LogHoldsScriptLine(const std::string& logPath)
{
    std::ifstream log(logPath);
    std::stringstream text;
    text << log.rdbuf();
    return text.str().find(kScriptLineMarker) != std::string::npos;
}

void BM_PlayerBatchModeStartup(benchmark::State& state)
{
    // The run's log and output, in a folder of its own.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("tavix-startup-" + std::to_string(std::random_device()()));
    std::filesystem::create_directories(folder);
    const std::string logPath = (folder / "player_log.txt").string();
    double firstLineSeconds = 0;
    double peakBytes = 0;
    for (auto _ : state)
    {
        PlatformChildProcessOptions options;
        options.arguments = {TAVIX_PLAYER_EXECUTABLE, "-batchmode", "-logfile", logPath};
        options.outputPath = (folder / "player_output.txt").string();
        // Batch mode whatever display the machine has.
        options.unset = {"DISPLAY", "WAYLAND_DISPLAY"};
        std::remove(logPath.c_str());
        const auto start = std::chrono::steady_clock::now();
        const int child = PlatformStartChildProcess(options);
        if (child < 0)
        {
            state.SkipWithError("the player does not start");
            break;
        }
        bool seen = false;
        PlatformChildExit exit;
        while (!(seen = LogHoldsScriptLine(logPath)) && std::chrono::steady_clock::now() - start < kStartTimeout)
        {
            if (PlatformPollChildProcess(child, exit))
                break;
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        const auto firstLine = std::chrono::steady_clock::now();
        if (seen)
            std::this_thread::sleep_for(kIdleTime);
        const std::uint64_t peak = PlatformChildPeakResidentBytes(child);
        PlatformSignalChildProcess(child, kPlatformSignalInterrupt);
        PlatformWaitChildProcess(child);
        if (!seen)
        {
            state.SkipWithError("no script line in the player's log");
            break;
        }
        firstLineSeconds += std::chrono::duration<double>(firstLine - start).count();
        peakBytes += double(peak);
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    const double runs = double(state.iterations());
    state.counters["first_line_ms"] = firstLineSeconds / runs * 1e3;
    state.counters["peak_mib"] = peakBytes / runs / (1024.0 * 1024.0);
}
BENCHMARK(BM_PlayerBatchModeStartup)->Unit(benchmark::kMillisecond)->Iterations(5);
} // namespace

BENCHMARK_MAIN();
