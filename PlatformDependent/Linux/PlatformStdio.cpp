/*
 * Thin wrappers over POSIX descriptor calls in which a null stream or a negative descriptor gives
 * -1, false or no action.
 */
#include "PlatformDependent/PlatformStdio.h"

#include <cerrno>
#include <unistd.h>

int PlatformStreamDescriptor(std::FILE* stream)
{
    return stream != nullptr ? fileno(stream) : -1;
}

int PlatformDuplicateDescriptor(int descriptor)
{
    return descriptor >= 0 ? dup(descriptor) : -1;
}

bool PlatformCopyDescriptor(int source, int target)
{
    if (source < 0 || target < 0)
        return false;
    int result;
    // dup2 can be interrupted by a signal, so EINTR means try again.
    do
        result = dup2(source, target);
    while (result < 0 && errno == EINTR);
    return result >= 0;
}

void PlatformCloseDescriptor(int descriptor)
{
    if (descriptor >= 0)
        close(descriptor);
}
