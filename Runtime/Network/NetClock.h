#pragma once
// The peer layer's millisecond clock: the process's steady time since the clock was first read, so that every
// peer in one process reads the same time. Tests replace it with a clock they advance by hand.

#include "Runtime/Utilities/Types.h"

UInt64 GetNetTimeMS();

// Replaces the clock for the lifetime of the object; the override reads `*milliseconds`.
class ScopedNetClockOverride
{
public:
    explicit ScopedNetClockOverride(const UInt64* milliseconds);
    ~ScopedNetClockOverride();
    ScopedNetClockOverride(const ScopedNetClockOverride&) = delete;
    ScopedNetClockOverride& operator=(const ScopedNetClockOverride&) = delete;

private:
    const UInt64* m_Previous;
};
