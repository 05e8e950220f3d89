/*
 * Refuses any size, even 0, and leaves the buffer unwritten, so its bytes must not serve as an
 * identifier.
 */
#include "PlatformDependent/PlatformRandom.h"

bool PlatformRandomBytes(void*, std::size_t)
{
    return false;
}
