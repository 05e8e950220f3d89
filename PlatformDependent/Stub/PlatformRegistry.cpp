/*
 * A registry without keys: opening and creating both give null, so callers receive no key to pass
 * on, and each operation on one fails without looking at it. The hooks are dropped and no message
 * is reported for a refusal.
 */
#include "PlatformDependent/PlatformRegistry.h"

void SetPlatformRegistryHooks(const PlatformRegistryHooks*) {}

PlatformRegistryKey* PlatformOpenRegistryKey(const std::string&)
{
    return nullptr;
}

PlatformRegistryKey* PlatformCreateRegistryKey(const std::string&)
{
    return nullptr;
}

void PlatformCloseRegistryKey(PlatformRegistryKey*) {}

PlatformRegistryResult PlatformSetRegistryValue(PlatformRegistryKey*, const std::string&, std::uint32_t, const void*,
                                                std::size_t)
{
    return kPlatformRegistryFailed;
}

// Neither *type nor *size is written, so a size query leaves the caller's own number in place. The
// answer is a failure, not kPlatformRegistryNotFound, so code that tests only for a missing value
// will not match it.
PlatformRegistryResult PlatformQueryRegistryValue(PlatformRegistryKey*, const std::string&, std::uint32_t*, void*,
                                                  std::size_t*)
{
    return kPlatformRegistryFailed;
}

PlatformRegistryResult PlatformDeleteRegistryValue(PlatformRegistryKey*, const std::string&)
{
    return kPlatformRegistryFailed;
}

PlatformRegistryResult PlatformDeleteRegistryKey(PlatformRegistryKey*, const std::string&)
{
    return kPlatformRegistryFailed;
}

// True because sets are refused, which leaves no unwritten change that could fail to land.
bool PlatformFlushRegistry()
{
    return true;
}
