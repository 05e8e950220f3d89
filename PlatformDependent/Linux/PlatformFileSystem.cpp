#include "PlatformDependent/Linux/PlatformFileSystem.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace
{
std::string EnvironmentValue(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

std::string WithoutTrailingSlashes(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}
} // namespace

std::string PlatformLocalAppDataFolder()
{
    // A relative XDG value is to be ignored, so a stray setting cannot move the folder under the working directory.
    std::string xdg = EnvironmentValue("XDG_DATA_HOME");
    if (!xdg.empty() && xdg[0] == '/')
        return WithoutTrailingSlashes(xdg);
    std::string home = EnvironmentValue("HOME");
    if (home.empty() || home[0] != '/')
        return std::string();
    return WithoutTrailingSlashes(home) + "/.local/share";
}

std::string PlatformTempFolder()
{
    std::string tmp = EnvironmentValue("TMPDIR");
    return tmp.empty() ? std::string("/tmp") : WithoutTrailingSlashes(tmp);
}

bool PlatformDirectoryExists(const char* path)
{
    std::error_code error;
    return path != nullptr && path[0] != '\0' && std::filesystem::is_directory(path, error);
}

bool PlatformCreateDirectoryRecursive(const char* path)
{
    if (path == nullptr || path[0] == '\0')
        return false;
    std::error_code error;
    std::filesystem::create_directories(path, error);
    return std::filesystem::is_directory(path, error);
}
