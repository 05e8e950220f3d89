/*
 * Fills a buffer with kernel random bytes, looping because one call may deliver fewer than asked.
 */
#include "PlatformDependent/PlatformRandom.h"

#include <cerrno>
#include <sys/random.h>

bool PlatformRandomBytes(void* buffer, std::size_t size)
{
    unsigned char* out = static_cast<unsigned char*>(buffer);
    while (size > 0)
    {
        ssize_t got = getrandom(out, size, 0);
        if (got < 0)
        {
            if (errno == EINTR)
                continue;
            // Bytes already written stay in the buffer.
            return false;
        }
        out += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}
