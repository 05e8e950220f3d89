#pragma once
// Loading shared libraries at run time and looking up their exports (the managed runtime, native plug-ins).

#include <string>

// Loads the library at the path with its own symbol scope; null on failure (PlatformDynamicLibraryError says why).
void* PlatformLoadDynamicLibrary(const char* path);
// The address of an export of a loaded library, null when it has none.
void* PlatformDynamicLibrarySymbol(void* library, const char* name);
// Releases a library that PlatformLoadDynamicLibrary loaded; null is ignored.
void PlatformFreeDynamicLibrary(void* library);
// The loader's text for the last failure on this thread, empty when there was none.
std::string PlatformDynamicLibraryError();
