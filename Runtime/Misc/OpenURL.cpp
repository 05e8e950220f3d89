#include "Runtime/Misc/OpenURL.h"

#include "PlatformDependent/PlatformChildProcess.h"
#include "PlatformDependent/PlatformFileSystem.h"
#include "Runtime/Utilities/EngineContainers.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/StringUtility.h"
#include "Runtime/Utilities/WideStringFromUTF8.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace
{
// The handler takes URLs of up to 2083 units: its buffer holds 2084 with the terminator.
constexpr std::size_t kMaximumURLUnits = 2084;
constexpr int kHandlerNotFound = 2; // the "file not found" number

// The scheme before the first ":" in lower case; empty when the text does not start with one.
std::string URLScheme(const EngineString& url)
{
    std::string scheme;
    for (char c : url)
    {
        if (c == ':')
            return scheme;
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
        if (!letter && (scheme.empty() || !other))
            return std::string();
        scheme += char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return std::string();
}

bool HoldsControlCharacters(const EngineString& url)
{
    for (char c : url)
    {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F)
            return true;
    }
    return false;
}

// The full path of the program in the first folder of PATH that has it as an executable file; empty when none does.
std::string FindOnPath(const char* program)
{
    const char* path = std::getenv("PATH");
    if (path == nullptr)
        return std::string();
    const std::string folders(path);
    std::size_t start = 0;
    while (start <= folders.size())
    {
        std::size_t end = folders.find(':', start);
        if (end == std::string::npos)
            end = folders.size();
        // An empty entry would mean the working folder, which is never searched for a program that opens URLs.
        if (end > start && folders[start] == '/')
        {
            const std::filesystem::path candidate = std::filesystem::path(folders.substr(start, end - start)) / program;
            std::error_code error;
            const std::filesystem::file_status status = std::filesystem::status(candidate, error);
            const auto executable = std::filesystem::perms::owner_exec | std::filesystem::perms::group_exec |
                                    std::filesystem::perms::others_exec;
            if (!error && std::filesystem::is_regular_file(status) &&
                (status.permissions() & executable) != std::filesystem::perms::none)
                return candidate.string();
        }
        start = end + 1;
    }
    return std::string();
}

// Handlers started and not yet seen to end. The handler may stay until the browser it started ends, so it is never
// waited for; those that have ended are reaped (and a failure logged) at the next call.
EngineVector<int>& RunningHandlers()
{
    static EngineVector<int> s_Handlers;
    return s_Handlers;
}

void ReapEndedHandlers()
{
    EngineVector<int>& handlers = RunningHandlers();
    for (auto it = handlers.begin(); it != handlers.end();)
    {
        PlatformChildExit exit;
        if (!PlatformPollChildProcess(*it, exit))
        {
            ++it;
            continue;
        }
        if (!exit.exited || exit.exitCode != 0)
            ErrorString(FormatString("OpenURL failed with error %i\n", exit.exited ? exit.exitCode : -exit.signal));
        it = handlers.erase(it);
    }
}
} // namespace

void OpenURL(const EngineString& url)
{
    ReapEndedHandlers();
    const WideStringFromUTF8 wide(url);
    if (wide.Get() == nullptr || wide.Length() > kMaximumURLUnits)
    {
        ErrorString("OpenURL refused the URL: it is not UTF-8 text of at most 2083 characters");
        return;
    }
    const std::string scheme = URLScheme(url);
    if (scheme != "http" && scheme != "https" && scheme != "mailto" && scheme != "file")
    {
        ErrorString("OpenURL refused the URL: only http, https, mailto and file URLs are opened");
        return;
    }
    if (HoldsControlCharacters(url))
    {
        ErrorString("OpenURL refused the URL: it holds control characters");
        return;
    }

    PlatformChildProcessOptions options;
    options.arguments.push_back(FindOnPath("xdg-open"));
    if (options.arguments[0].empty())
    {
        ErrorString(FormatString("OpenURL failed with error %i\n", kHandlerNotFound));
        return;
    }
    options.arguments.push_back(std::string(url.data(), url.size()));
    const int process = PlatformStartChildProcess(options);
    if (process < 0)
    {
        ErrorString(FormatString("OpenURL failed with error %i\n", PlatformLastError()));
        return;
    }
    RunningHandlers().push_back(process);
}
