#include "PlatformDependent/Linux/PlatformDialog.h"

#include <cstdio>

void PlatformShowErrorDialog(const char* caption, const char* message, const char* details)
{
    std::fprintf(stderr, "%s: %s\n", caption, message);
    if (details != nullptr && details[0] != '\0')
        std::fprintf(stderr, "Details:\n%s\n", details);
    std::fflush(stderr);
}
