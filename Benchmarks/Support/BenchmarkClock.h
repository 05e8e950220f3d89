#pragma once

// The one clock the benchmarks time their engine and baseline runs with. Header-only and in a folder of its own, so
// a benchmark that links no support library can include it.

#include <chrono>

// Seconds elapsed since start on the steady clock.
inline double SecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A measured steady-clock span in seconds.
inline double Seconds(std::chrono::steady_clock::duration duration)
{
    return std::chrono::duration<double>(duration).count();
}
