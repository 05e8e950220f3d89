/*
 * Hands out no descriptors; a refused copy leaves the target open on what it had.
 */
#include "PlatformDependent/PlatformStdio.h"

int PlatformStreamDescriptor(std::FILE*)
{
    return -1;
}

int PlatformDuplicateDescriptor(int)
{
    return -1;
}

bool PlatformCopyDescriptor(int, int)
{
    return false;
}

void PlatformCloseDescriptor(int) {}
