/*
 * Opens no file, so callers get no usable handle from here; sizes, positions and transfers answer
 * -1, which stays distinct from the 0 of an empty file.
 */
#include "PlatformDependent/PlatformFile.h"

int PlatformFileOpen(const char*, int)
{
    return kPlatformInvalidFile;
}

bool PlatformFileClose(int)
{
    return false;
}

std::int64_t PlatformFileSeek(int, std::int64_t)
{
    return -1;
}

std::int64_t PlatformFileSeekToEnd(int)
{
    return -1;
}

// The buffer is not written, and -1 rather than 0 keeps the failure apart from an end of file.
std::int64_t PlatformFileRead(int, void*, std::size_t)
{
    return -1;
}

std::int64_t PlatformFileWrite(int, const void*, std::size_t)
{
    return -1;
}

std::int64_t PlatformFileSizeOfHandle(int)
{
    return -1;
}

std::int64_t PlatformFileSizeOf(const char*)
{
    return -1;
}

bool PlatformFileInUse(const char*)
{
    return false;
}

// Refused seeks are not counted, so this stays 0.
std::uint64_t PlatformFileSeekCount()
{
    return 0;
}
