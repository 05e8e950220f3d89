#include "Runtime/Utilities/File.h"

#include "PlatformDependent/Linux/PlatformFile.h"
#include "Runtime/Threads/Mutex.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/PathNameUtility.h"

#include <chrono>
#include <thread>

namespace
{
constexpr int kOpenAttempts = 5;
constexpr auto kOpenRetryDelay = std::chrono::milliseconds(200);

// The base folder is set at start-up and read by any thread that resolves a path.
Mutex s_BaseFolderLock;
EngineString& BaseFolder()
{
    static EngineString folder{STLAllocator<char>(kMemFile)};
    return folder;
}

bool IsAbsolutePath(const EngineString& path)
{
    if (path.empty())
        return false;
    if (path[0] == '/' || path[0] == '\\')
        return true;
    const char first = path[0];
    const bool letter = (first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z');
    return letter && path.size() >= 2 && path[1] == ':';
}
} // namespace

File::File() : m_Handle(kPlatformInvalidFile), m_Position(0), m_Path(STLAllocator<char>(kMemFile)) {}

File::~File()
{
    if (IsOpen())
        Close();
}

bool File::Open(const EngineString& path, int mode, int flags)
{
    if (IsOpen())
        Close();
    const int attempts = (flags & kRetryOnFailure) ? kOpenAttempts : 1;
    for (int attempt = 0; attempt < attempts; ++attempt)
    {
        if (attempt > 0)
            std::this_thread::sleep_for(kOpenRetryDelay);
        m_Handle = PlatformFileOpen(path.c_str(), mode);
        if (m_Handle != kPlatformInvalidFile)
            break;
    }
    if (!IsOpen())
        return false;
    m_Path = path;
    m_Position = 0;
    if (mode == kAppendPermission)
    {
        const std::int64_t size = PlatformFileSizeOfHandle(m_Handle);
        m_Position = size > 0 ? std::uint64_t(size) : 0;
    }
    return true;
}

bool File::Close()
{
    bool closed = true;
    if (IsOpen() && !PlatformFileClose(m_Handle))
    {
        ErrorString(("Closing file " + m_Path).c_str());
        closed = false;
    }
    m_Handle = kPlatformInvalidFile;
    m_Path.clear();
    m_Position = 0;
    return closed;
}

std::size_t File::ReadAt(std::uint64_t position, void* buffer, std::size_t count)
{
    if (!IsOpen())
    {
        ErrorString("Reading failed because the file was not opened");
        return 0;
    }
    const std::int64_t got = PlatformFileReadAt(m_Handle, position, buffer, count);
    if (got < 0 || std::uint64_t(got) != count)
        return 0;
    m_Position = position + count;
    return count;
}

bool File::Write(const void* bytes, std::size_t count)
{
    if (!IsOpen() || !PlatformFileWriteAt(m_Handle, m_Position, bytes, count))
        return false;
    m_Position += count;
    return true;
}

bool File::WriteAt(std::uint64_t position, const void* bytes, std::size_t count)
{
    if (!IsOpen() || !PlatformFileWriteAt(m_Handle, position, bytes, count))
    {
        ErrorString(("Writing to file " + m_Path).c_str());
        return false;
    }
    m_Position = position + count;
    return true;
}

void SetBaseFolder(const EngineString& folder)
{
    Mutex::AutoLock lock(s_BaseFolderLock);
    BaseFolder() = folder;
}

EngineString MakeAbsolutePath(const EngineString& path)
{
    if (IsAbsolutePath(path))
        return path;
    Mutex::AutoLock lock(s_BaseFolderLock);
    return JoinPath(BaseFolder(), path);
}

std::uint32_t FileSizeOf(const EngineString& path)
{
    const std::int64_t size = PlatformFileSizeOf(MakeAbsolutePath(path).c_str());
    if (size < 0 || std::uint64_t(size) > UINT32_MAX)
        return 0;
    return std::uint32_t(size);
}

bool ReadFileRange(const EngineString& path, void* buffer, std::uint64_t position, std::size_t size)
{
    File file;
    if (!file.Open(MakeAbsolutePath(path), File::kReadPermission))
        return false;
    // A read of nothing succeeds on any file that opens.
    const bool read = size == 0 || file.ReadAt(position, buffer, size) == size;
    file.Close();
    return read;
}
