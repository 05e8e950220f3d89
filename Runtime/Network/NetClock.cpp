/*
 * Measures steady time from a start fixed on first use, unless an override pointer is set, in
 * which case the number behind it is the time.
 */
#include "Runtime/Network/NetClock.h"

#include <atomic>
#include <chrono>

namespace
{
std::atomic<const UInt64*> gOverride{nullptr};

std::chrono::steady_clock::time_point ClockStart()
{
    static const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    return start;
}
} // namespace

UInt64 GetNetTimeMS()
{
    if (const UInt64* fake = gOverride.load(std::memory_order_acquire))
        return *fake;
    const auto elapsed = std::chrono::steady_clock::now() - ClockStart();
    return static_cast<UInt64>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

ScopedNetClockOverride::ScopedNetClockOverride(const UInt64* milliseconds)
    : m_Previous(gOverride.exchange(milliseconds, std::memory_order_acq_rel))
{
}

// Puts back what the constructor swapped out, so nested overrides must end in reverse order.
ScopedNetClockOverride::~ScopedNetClockOverride()
{
    gOverride.store(m_Previous, std::memory_order_release);
}
