#include "PlatformDependent/PlatformDynamicLibrary.h"

#include <dlfcn.h>

void* PlatformLoadDynamicLibrary(const char* path)
{
    // Resolve everything at once so a library with an unresolvable import fails here, not at its first call.
    return dlopen(path, RTLD_NOW | RTLD_LOCAL);
}

void* PlatformDynamicLibrarySymbol(void* library, const char* name)
{
    return library != nullptr ? dlsym(library, name) : nullptr;
}

void PlatformFreeDynamicLibrary(void* library)
{
    if (library != nullptr)
        dlclose(library);
}

std::string PlatformDynamicLibraryError()
{
    const char* error = dlerror();
    return error != nullptr ? std::string(error) : std::string();
}
