#include "PlatformDependent/PlatformFile.h"

#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
thread_local std::uint64_t t_SeekCount = 0;

// The open itself never waits (a named pipe would block it until a peer came) and never takes a terminal as the
// controlling one.
int OpenRetrying(const char* path, int flags)
{
    int handle;
    do
        handle = ::open(path, flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666);
    while (handle < 0 && errno == EINTR);
    return handle;
}

// Opens path only when it is a regular file or, with flags that create, missing. Anything else that exists is
// refused before it is opened, so no pipe sees a reader come and go; a file swapped in meanwhile is refused after.
int OpenRegularFile(const char* path, int flags)
{
    struct stat info;
    if (::stat(path, &info) == 0 && !S_ISREG(info.st_mode))
        return -1;
    const int handle = OpenRetrying(path, flags);
    if (handle < 0)
        return -1;
    // The non-blocking flag means nothing to a regular file; it is cleared so the handle reads as any other.
    if (::fstat(handle, &info) != 0 || !S_ISREG(info.st_mode) ||
        ::fcntl(handle, F_SETFL, ::fcntl(handle, F_GETFL) & ~O_NONBLOCK) != 0)
    {
        ::close(handle);
        return -1;
    }
    return handle;
}

// The lock that stands for a mode's sharing: readers share, every writing mode excludes all others.
bool LockForMode(int handle, int mode)
{
    const int operation = (mode == kPlatformFileRead ? LOCK_SH : LOCK_EX) | LOCK_NB;
    int locked;
    do
        locked = ::flock(handle, operation);
    while (locked != 0 && errno == EINTR);
    return locked == 0;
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
        // Truncated only once the lock is held, so a refused open leaves another writer's bytes alone.
        flags = O_WRONLY | O_CREAT;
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
    const int handle = OpenRegularFile(path, flags);
    if (handle < 0)
        return kPlatformInvalidFile;
    if (!LockForMode(handle, mode) || (mode == kPlatformFileWrite && ::ftruncate(handle, 0) != 0))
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

std::int64_t PlatformFileSeek(int handle, std::int64_t position)
{
    ++t_SeekCount;
    if (handle < 0 || position < 0)
        return -1;
    return std::int64_t(::lseek(handle, off_t(position), SEEK_SET));
}

std::int64_t PlatformFileSeekToEnd(int handle)
{
    if (handle < 0)
        return -1;
    return std::int64_t(::lseek(handle, 0, SEEK_END));
}

std::int64_t PlatformFileRead(int handle, void* buffer, std::size_t count)
{
    if (handle < 0 || count > std::size_t(std::numeric_limits<std::int64_t>::max()))
        return -1;
    char* out = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < count)
    {
        const ssize_t got = ::read(handle, out + done, count - done);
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

std::int64_t PlatformFileWrite(int handle, const void* buffer, std::size_t count)
{
    if (handle < 0 || count > std::size_t(std::numeric_limits<std::int64_t>::max()))
        return -1;
    const char* in = static_cast<const char*>(buffer);
    std::size_t done = 0;
    while (done < count)
    {
        const ssize_t put = ::write(handle, in + done, count - done);
        if (put < 0)
        {
            if (errno == EINTR)
                continue;
            // Bytes already written moved the pointer: report them so the caller knows it is not where it was.
            return done > 0 ? std::int64_t(done) : -1;
        }
        if (put == 0)
            break;
        done += std::size_t(put);
    }
    return std::int64_t(done);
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
    // A plain open without a lock: asking for a size never conflicts with a writer.
    if (path == nullptr || path[0] == '\0')
        return -1;
    const int handle = OpenRegularFile(path, O_RDONLY);
    if (handle < 0)
        return -1;
    const std::int64_t size = PlatformFileSizeOfHandle(handle);
    ::close(handle);
    return size;
}

bool PlatformFileInUse(const char* path)
{
    if (path == nullptr || path[0] == '\0')
        return false;
    const int handle = OpenRetrying(path, O_RDWR);
    if (handle < 0)
        return errno != ENOENT;
    const bool inUse = !LockForMode(handle, kPlatformFileReadWrite);
    ::close(handle);
    return inUse;
}

std::uint64_t PlatformFileSeekCount()
{
    return t_SeekCount;
}
