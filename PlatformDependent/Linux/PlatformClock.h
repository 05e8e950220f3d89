#pragma once
// The high-resolution clock of the platform layer.

// Seconds since the first call, from a monotonic high-resolution counter.
double PlatformClockSeconds();
