/*
 * Answers each question as unknown, with an empty string or 0, which leaves the choice of a
 * fallback to the caller. The hash does not read its data.
 */
#include "PlatformDependent/PlatformSystemInfo.h"

std::string PlatformOperatingSystemName()
{
    return std::string();
}

std::string PlatformProcessorName()
{
    return std::string();
}

std::uint64_t PlatformPhysicalMemoryBytes()
{
    return 0;
}

std::string PlatformComputerName()
{
    return std::string();
}

std::string PlatformSha1Hex(const void*, std::size_t)
{
    return std::string();
}
