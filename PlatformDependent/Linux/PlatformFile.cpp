#include "PlatformDependent/Linux/PlatformFile.h"

#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Positions beyond what off_t holds cannot name a byte of any file.
bool FitsOffset(std::uint64_t position, std::size_t count)
{
    const std::uint64_t limit = std::uint64_t(std::numeric_limits<off_t>::max());
    return position <= limit && count <= limit - position;
}
} // namespace

int PlatformFileOpen(const char* path, int mode)
{
    if (path == nullptr || path[0] == '\0')
        return kPlatformInvalidFile;
    int flags;
    switch (mode)
    {
    case kPlatformFileRead:
        flags = O_RDONLY;
        break;
    case kPlatformFileWrite:
        flags = O_WRONLY | O_CREAT | O_TRUNC;
        break;
    case kPlatformFileReadWrite:
        flags = O_RDWR | O_CREAT;
        break;
    case kPlatformFileAppend:
        flags = O_WRONLY | O_CREAT;
        break;
    default:
        return kPlatformInvalidFile;
    }
    int handle;
    do
        handle = ::open(path, flags | O_CLOEXEC, 0666);
    while (handle < 0 && errno == EINTR);
    if (handle < 0)
        return kPlatformInvalidFile;
    // A directory opens for reading on this system; the engine's files never name one.
    struct stat info;
    if (::fstat(handle, &info) != 0 || S_ISDIR(info.st_mode))
    {
        ::close(handle);
        return kPlatformInvalidFile;
    }
    return handle;
}

bool PlatformFileClose(int handle)
{
    // The descriptor is released even when close reports an error; retrying could close a reused descriptor.
    return handle >= 0 && ::close(handle) == 0;
}

std::int64_t PlatformFileReadAt(int handle, std::uint64_t position, void* buffer, std::size_t count)
{
    if (handle < 0 || !FitsOffset(position, count))
        return -1;
    char* out = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < count)
    {
        const ssize_t got = ::pread(handle, out + done, count - done, off_t(position + done));
        if (got < 0)
        {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (got == 0)
            break;
        done += std::size_t(got);
    }
    return std::int64_t(done);
}

bool PlatformFileWriteAt(int handle, std::uint64_t position, const void* buffer, std::size_t count)
{
    if (handle < 0 || !FitsOffset(position, count))
        return false;
    const char* in = static_cast<const char*>(buffer);
    std::size_t done = 0;
    while (done < count)
    {
        const ssize_t put = ::pwrite(handle, in + done, count - done, off_t(position + done));
        if (put < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (put == 0)
            return false;
        done += std::size_t(put);
    }
    return true;
}

std::int64_t PlatformFileSizeOfHandle(int handle)
{
    struct stat info;
    if (handle < 0 || ::fstat(handle, &info) != 0)
        return -1;
    return std::int64_t(info.st_size);
}

std::int64_t PlatformFileSizeOf(const char* path)
{
    const int handle = PlatformFileOpen(path, kPlatformFileRead);
    if (handle == kPlatformInvalidFile)
        return -1;
    struct stat info;
    const bool regular = ::fstat(handle, &info) == 0 && S_ISREG(info.st_mode);
    PlatformFileClose(handle);
    return regular ? std::int64_t(info.st_size) : -1;
}
