/*
 * Time stands still at 0.0: two readings differ by zero, so a loop waiting on this clock alone
 * would not end.
 */
#include "PlatformDependent/PlatformClock.h"

double PlatformClockSeconds()
{
    return 0.0;
}
