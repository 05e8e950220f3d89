// Bootstrap log call: the entry formats on standard output, so that the tree builds before the log lands.
#include "Runtime/Utilities/LogAssert.h"

#include <cstdarg>
#include <cstdio>

void LogMessage(const char* message, int errorNum, const char* file, int line, int, int, int)
{
    if (errorNum != 0)
        ConsolePrintf("%s \n(Error: %i Filename: %s Line: %i)\n\n", message, errorNum, file, line);
    else
        ConsolePrintf("%s \n(Filename: %s Line: %i)\n\n", message, file, line);
}

void ConsolePrintf(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stdout, format, arguments);
    va_end(arguments);
    std::fflush(stdout);
}
