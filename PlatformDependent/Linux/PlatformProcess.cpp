/*
 * Gives the process access to its own command line, environment, abort signal and terminal through
 * procfs, libc and POSIX calls. The argument reader passes each piece through the UTF-8 check
 * before returning it. The abort callback lives in one global, which the signal function reads
 * when SIGABRT arrives.
 */
#include "PlatformDependent/PlatformProcess.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <utility>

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
        std::string argument(all, start, end - start);
        // Text that is not UTF-8 becomes an empty string instead of being dropped, so later
        // arguments keep their positions.
        arguments.push_back(PlatformIsUtf8Text(argument) ? std::move(argument) : std::string());
        // Steps over the NUL: "a\0\0b\0" yields "a", "" and "b", and the final NUL adds no extra
        // argument.
        start = end + 1;
    }
    return arguments;
}

bool PlatformIsUtf8Text(const std::string& bytes)
{
    const auto* text = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t size = bytes.size();
    std::size_t i = 0;
    while (i < size)
    {
        const unsigned char lead = text[i];
        std::size_t length;
        char32_t value;
        char32_t smallest; // below it the form is overlong
        if (lead < 0x80)
        {
            ++i;
            continue;
        }
        if ((lead & 0xE0) == 0xC0)
            length = 2, value = lead & 0x1F, smallest = 0x80;
        else if ((lead & 0xF0) == 0xE0)
            length = 3, value = lead & 0x0F, smallest = 0x800;
        else if ((lead & 0xF8) == 0xF0)
            length = 4, value = lead & 0x07, smallest = 0x10000;
        else
            return false;
        // A sequence cut short by the end fails here, before the loop could read past the buffer.
        if (size - i < length)
            return false;
        for (std::size_t k = 1; k < length; ++k)
        {
            if ((text[i + k] & 0xC0) != 0x80)
                return false;
            value = value << 6 | (text[i + k] & 0x3F);
        }
        // Bytes C0 80 decode to 0, below 0x80, so they fail as overlong; surrogates fail too.
        if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

void PlatformInstallAbortHandler(void (*handler)())
{
    // Stored before the signal action is set, so the first signal already finds it.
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
    // Consumes the whole line, so leftover characters cannot answer the next pause.
    do
        character = std::fgetc(stdin);
    while (character != '\n' && character != EOF);
}

bool PlatformSetEnvironmentVariable(const char* name, const char* value)
{
    // The 1 replaces an existing value.
    return setenv(name, value, 1) == 0;
}

void PlatformUnsetEnvironmentVariable(const char* name)
{
    unsetenv(name);
}
