/*
 * Gives no arguments and changes no environment variable; an abort handler is dropped without
 * being called, and PlatformWaitForUser returns immediately.
 */
#include "PlatformDependent/PlatformProcess.h"

std::vector<std::string> PlatformProcessArguments()
{
    return {};
}

// False for any text, plain ASCII and the empty string included.
bool PlatformIsUtf8Text(const std::string&)
{
    return false;
}

void PlatformInstallAbortHandler(void (*)()) {}

bool PlatformSetEnvironmentVariable(const char*, const char*)
{
    return false;
}

void PlatformUnsetEnvironmentVariable(const char*) {}

void PlatformWaitForUser(const char*, const char*) {}
