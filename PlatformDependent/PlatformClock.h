#pragma once
// The engine's real-time clock. It reads the system's monotonic clock, which every processor agrees on, so no
// thread needs pinning to one processor and there is no tick frequency to re-read; the start is fixed once, safely,
// by whichever thread calls first, and nothing else is shared between callers.

// Seconds since the first call, from a monotonic high-resolution counter; never decreases.
double PlatformClockSeconds();
