#pragma once
// The process's standard output descriptors, for redirecting standard output and standard error into the log file
// and putting them back afterwards.

#include <cstdio>

// The descriptor behind a stream; -1 for null or a stream without one.
int PlatformStreamDescriptor(std::FILE* stream);
// A new descriptor for the same open file as `descriptor`; -1 on failure.
int PlatformDuplicateDescriptor(int descriptor);
// Makes `target` refer to the same open file as `source` (closing what `target` had); false on failure.
bool PlatformCopyDescriptor(int source, int target);
// Closes a descriptor; negative values are ignored.
void PlatformCloseDescriptor(int descriptor);
