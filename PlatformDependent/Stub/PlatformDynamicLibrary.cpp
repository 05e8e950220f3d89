/*
 * Loads nothing: libraries and symbols come back null, and the error text stays empty even after
 * such a failure.
 */
#include "PlatformDependent/PlatformDynamicLibrary.h"

void* PlatformLoadDynamicLibrary(const char*)
{
    return nullptr;
}

void* PlatformDynamicLibrarySymbol(void*, const char*)
{
    return nullptr;
}

void PlatformFreeDynamicLibrary(void*) {}

std::string PlatformDynamicLibraryError()
{
    return {};
}

// True does not promise a successful load, which still gives null; the string is left as it was.
bool PlatformCheckDynamicLibraryFile(const char*, std::string&)
{
    return true;
}
