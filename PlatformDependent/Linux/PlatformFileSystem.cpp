/*
 * Wraps the system's calls for standard folders, path kinds, listing, creation, removal, durable
 * moves and named pipes. The path-kind query underlies the directory test and settles listed
 * entries whose type the file system does not give; the durable move builds on the listing and the
 * flush helper. Failures come back as false, an empty string or the missing kind. The only state
 * shared between calls is errno, which PlatformLastError reads as it stands.
 */
#include "PlatformDependent/PlatformFileSystem.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <limits.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

// Breaks the build if the limit in the engine-facing header drifts from the system's own.
static_assert(kPlatformMaximumPathLength == PATH_MAX);

namespace
{
std::string EnvironmentValue(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

std::string WithoutTrailingSlashes(std::string path)
{
    // Stopping at one character keeps the root: "///" becomes "/", while "/tmp//" becomes "/tmp".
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
    return PlatformPathKindOf(path, true) == kPlatformPathDirectory;
}

bool PlatformCreateDirectoryRecursive(const char* path)
{
    if (path == nullptr || path[0] == '\0')
        return false;
    std::error_code error;
    std::filesystem::create_directories(path, error);
    // The outcome is judged by what stands at the path, since create_directories also answers
    // false when the folder was already there.
    return std::filesystem::is_directory(path, error);
}

// Creates one level only: a missing parent or an existing folder is a failure, with the reason in
// errno. The empty path sets errno by hand because no system call runs to do it.
bool PlatformCreateDirectory(const char* path)
{
    if (path == nullptr || path[0] == '\0')
    {
        errno = ENOENT;
        return false;
    }
    return ::mkdir(path, 0777) == 0;
}

PlatformPathKind PlatformPathKindOf(const char* path, bool followLinks)
{
    struct stat info;
    // A link whose target is gone is missing when links are followed, but a file when they are
    // not.
    if (path == nullptr || path[0] == '\0' || (followLinks ? ::stat(path, &info) : ::lstat(path, &info)) != 0)
        return kPlatformPathMissing;
    if (S_ISDIR(info.st_mode))
        return kPlatformPathDirectory;
    // A link gets here only when links are not followed, and then counts as a file even if it
    // points to a folder.
    return S_ISREG(info.st_mode) || S_ISLNK(info.st_mode) ? kPlatformPathFile : kPlatformPathOther;
}

bool PlatformListDirectory(const char* path, std::vector<PlatformDirectoryEntry>& entries)
{
    if (path == nullptr || path[0] == '\0')
        return false;
    DIR* folder = ::opendir(path);
    if (folder == nullptr)
        return false;
    const std::string prefix = std::string(path) + "/";
    bool complete = true;
    for (;;)
    {
        // A null from readdir means either the end or an error, and only errno tells them apart.
        // It is cleared on each pass because the type lookup below may have set it.
        errno = 0;
        const dirent* entry = ::readdir(folder);
        if (entry == nullptr)
        {
            // After a read error the entries gathered so far stay in the caller's vector, though
            // the result is false.
            complete = errno == 0;
            break;
        }
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        bool isDirectory = entry->d_type == DT_DIR;
        // Some file systems leave the type unknown, so the entry is looked up without following
        // links; a link to a folder is thus not a directory on either route.
        if (entry->d_type == DT_UNKNOWN)
            isDirectory = PlatformPathKindOf((prefix + entry->d_name).c_str(), false) == kPlatformPathDirectory;
        entries.push_back(PlatformDirectoryEntry{entry->d_name, isDirectory});
    }
    ::closedir(folder);
    return complete;
}

bool PlatformDeleteFile(const char* path)
{
    return path != nullptr && path[0] != '\0' && ::unlink(path) == 0;
}

bool PlatformRemoveDirectory(const char* path)
{
    return path != nullptr && path[0] != '\0' && ::rmdir(path) == 0;
}

namespace
{
// Flushes a file or folder to disk; false when it cannot be opened or flushed.
bool SyncPath(const char* path, bool directory)
{
    const int handle = ::open(path, (directory ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC);
    if (handle < 0)
        return false;
    const bool synced = ::fsync(handle) == 0;
    ::close(handle);
    return synced;
}

std::string ParentFolder(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    // "a" gives ".", "/a" gives "/" and "/x/a" gives "/x".
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}
} // namespace

bool PlatformMoveFolderDurably(const char* from, const char* to)
{
    if (from == nullptr || to == nullptr || from[0] == '\0' || to[0] == '\0')
        return false;
    struct stat info;
    // Without this, rename would silently replace an empty folder at the target. lstat also
    // notices a dangling link there.
    if (::lstat(to, &info) == 0)
        return false;
    std::vector<PlatformDirectoryEntry> entries;
    if (!PlatformListDirectory(from, entries))
        return false;
    for (const PlatformDirectoryEntry& entry : entries)
    {
        if (!entry.isDirectory && !SyncPath((std::string(from) + "/" + entry.name).c_str(), false))
            return false;
    }
    // File contents and then the folder's own entries are flushed ahead of the rename, so the new
    // name does not reach the disk before them.
    if (!SyncPath(from, true) || ::rename(from, to) != 0)
        return false;
    // A false from here comes after the rename: the folder already has its new name, but that
    // change may not be on disk yet.
    return SyncPath(ParentFolder(to).c_str(), true) && SyncPath(ParentFolder(from).c_str(), true);
}

bool PlatformMakeWritable(const char* path)
{
    struct stat info;
    // chmod follows links, so a link is refused rather than having its target changed.
    if (path == nullptr || ::lstat(path, &info) != 0 || S_ISLNK(info.st_mode))
        return false;
    // The mask drops the file-type bits and keeps the permissions: 0100444 becomes 0444, then 0644
    // with the owner's write bit.
    return (info.st_mode & S_IWUSR) != 0 || ::chmod(path, (info.st_mode & 07777) | S_IWUSR) == 0;
}

std::string PlatformExecutablePath()
{
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof(buffer));
    // readlink cuts a long path without an error and adds no terminator, so a completely filled
    // buffer is treated as cut.
    if (length <= 0 || std::size_t(length) >= sizeof(buffer))
        return std::string();
    return std::string(buffer, std::size_t(length));
}

bool PlatformMakeNamedPipe(const char* path)
{
    return path != nullptr && ::mkfifo(path, 0666) == 0;
}

bool PlatformNamedPipeHasReader(const char* path)
{
    // A non-blocking open for writing succeeds exactly when the pipe has a reader.
    const int handle = ::open(path, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (handle < 0)
        return false;
    ::close(handle);
    return true;
}

int PlatformLastError()
{
    // Read this straight after the failed call; a later library call may overwrite the value.
    return errno;
}

std::string PlatformErrorText(int errorNumber)
{
    // Unlike strerror, this answers null for numbers the system has no text for.
    const char* text = ::strerrordesc_np(errorNumber);
    return text != nullptr ? std::string(text) : std::string();
}
