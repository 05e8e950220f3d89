#pragma once
// Loading shared libraries at run time and looking up their exports (the managed runtime, native plug-ins).

#include <string>

// Loads the library at the path with its own symbol scope; null on failure (PlatformDynamicLibraryError says why).
// A path that names a file (it holds a separator) is checked first with PlatformCheckDynamicLibraryFile, so a
// damaged file is refused here instead of faulting inside the system loader; bare names go to the loader's search.
void* PlatformLoadDynamicLibrary(const char* path);
// The address of an export of a loaded library, null when it has none.
void* PlatformDynamicLibrarySymbol(void* library, const char* name);
// Releases a library that PlatformLoadDynamicLibrary loaded; null is ignored.
void PlatformFreeDynamicLibrary(void* library);
// The text for the last failure of PlatformLoadDynamicLibrary on this thread, empty when there was none.
std::string PlatformDynamicLibraryError();
// Whether the file is a library the system loader can map without reading past the file's end: its header and
// program headers are for this machine, and every part they point into lies within the file's size. What the
// library does once mapped is not judged. False with a one-line reason in `problem`.
bool PlatformCheckDynamicLibraryFile(const char* path, std::string& problem);
