#include "Runtime/Utilities/Check.h"

#include <cstdio>
#include <cstdlib>

void AssertionFailed(const char* condition, const char* file, int line)
{
    // Straight to standard error: the log may be the thing that is broken, and it drops calls made inside a call.
    std::fprintf(stderr, "Assertion failed: %s (Filename: %s Line: %d)\n", condition, file, line);
    std::fflush(stderr);
    std::abort();
}
