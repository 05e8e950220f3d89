#include "PlatformDependent/Linux/PlatformProcess.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace
{
void (*gAbortHandler)() = nullptr;

void OnAbortSignal(int)
{
    if (gAbortHandler != nullptr)
        gAbortHandler();
}
} // namespace

std::vector<std::string> PlatformProcessArguments()
{
    // The kernel keeps the arguments NUL-separated; an argument may itself be empty.
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<std::string> arguments;
    std::size_t start = 0;
    while (start < all.size())
    {
        std::size_t end = all.find('\0', start);
        if (end == std::string::npos)
            end = all.size();
        arguments.emplace_back(all, start, end - start);
        start = end + 1;
    }
    return arguments;
}

void PlatformInstallAbortHandler(void (*handler)())
{
    gAbortHandler = handler;
    struct sigaction action = {};
    action.sa_handler = &OnAbortSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGABRT, &action, nullptr);
}

void PlatformWaitForUser(const char* caption, const char* text)
{
    std::fprintf(stderr, "%s: %s (press Enter to continue)\n", caption, text);
    std::fflush(stderr);
    int character;
    do
        character = std::fgetc(stdin);
    while (character != '\n' && character != EOF);
}

bool PlatformSetEnvironmentVariable(const char* name, const char* value)
{
    return setenv(name, value, 1) == 0;
}

void PlatformUnsetEnvironmentVariable(const char* name)
{
    unsetenv(name);
}
