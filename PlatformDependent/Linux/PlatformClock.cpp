/*
 * Measures elapsed seconds on a steady clock; the first call fixes the zero point.
 */
#include "PlatformDependent/PlatformClock.h"

#include <chrono>

double PlatformClockSeconds()
{
    static const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
