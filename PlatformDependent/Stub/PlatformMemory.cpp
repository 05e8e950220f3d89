/*
 * Declines the advice and does not touch the memory, which stays usable as before.
 */
#include "PlatformDependent/PlatformMemory.h"

bool PlatformAdviseLargePages(void*, std::size_t)
{
    return false;
}
