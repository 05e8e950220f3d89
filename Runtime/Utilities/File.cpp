/*
 * Wraps the platform file calls in a File object that tracks its position, and builds path-based
 * helpers for reading, writing, listing, testing and deleting on top. Paths from callers pass
 * through SystemPath before they reach the platform layer. The whole-file and range helpers open a
 * local File, go through ReadAt or Write, and close it again. m_Position mirrors the system's file
 * pointer, with -1 for unknown, so that consecutive accesses need no seek. MakeAbsolutePath
 * resolves relative paths against one base folder, which threads share under a lock.
 */
#include "Runtime/Utilities/File.h"

#include "PlatformDependent/PlatformFile.h"
#include "PlatformDependent/PlatformFileSystem.h"
#include "Runtime/Threads/Mutex.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Utilities/Check.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Runtime/Utilities/StringUtility.h"
#include "Runtime/Utilities/SystemError.h"

#include <cstring>
#include <limits>
#include <vector>

namespace
{
constexpr int kOpenAttempts = 5;
constexpr double kOpenRetryDelaySeconds = 0.2;

// The base folder is set at start-up and read by any thread that resolves a path.
Mutex s_BaseFolderLock;
// Returns a reference to the shared string, so callers hold s_BaseFolderLock for as long as they
// use it. Assigning to it keeps its kMemFile label.
EngineString& BaseFolder()
{
    static EngineString folder{STLAllocator<char>(kMemFile)};
    return folder;
}

EngineString SystemPath(const EngineString& path)
{
    return Utf8PathToSystem(path);
}

// A folder cache filled on the first call that finds the folder; later calls answer from it.
class FolderCache
{
public:
    explicit FolderCache(std::string (*find)()) : m_Find(find), m_Path(STLAllocator<char>(kMemFile)) {}
    // An empty m_Path means not found yet, so a failed search is repeated on the next call. The
    // lock is held during the search, so simultaneous first callers run it once, and callers get a
    // copy.
    EngineString Get()
    {
        Mutex::AutoLock lock(m_Lock);
        if (m_Path.empty())
        {
            const std::string found = m_Find();
            m_Path.assign(found.c_str(), found.size());
            ConvertToForwardSlashes(m_Path);
        }
        return m_Path;
    }

private:
    std::string (*m_Find)();
    Mutex m_Lock;
    EngineString m_Path;
};

bool EndsWithIgnoreCase(const std::string& name, const char* suffix)
{
    const std::size_t length = std::strlen(suffix);
    // The length test comes first because the subtraction would wrap around for a name shorter
    // than the suffix. For "a.TMP" and ".tmp" the comparison starts at index 5 - 4 = 1.
    return name.size() >= length && CompareIgnoreCase(name.c_str() + name.size() - length, suffix) == 0;
}

// Names that listings leave out: hidden, version-control and editor leftovers.
bool IsIgnoredName(const std::string& name)
{
    // The empty test must stay first, since back() needs at least one character. Names such as
    // ".git", "CVS", "notes.txt~" and "a.TMP" are left out.
    return name.empty() || name[0] == '.' || CompareIgnoreCase(name.c_str(), "cvs") == 0 || name.back() == '~' ||
           EndsWithIgnoreCase(name, ".tmp");
}

// Deletes a real folder and everything in it; links inside are deleted as links.
bool RemoveDirectoryTree(const EngineString& folder)
{
    // A folder without write permission could not lose its entries: give it back, as clearing read-only does.
    PlatformMakeWritable(folder.c_str());
    std::vector<PlatformDirectoryEntry> entries;
    const bool listed = PlatformListDirectory(folder.c_str(), entries);
    bool removed = true;
    for (const PlatformDirectoryEntry& entry : entries)
    {
        const EngineString child = JoinPath(folder, EngineString(entry.name.c_str(), entry.name.size()));
        // A failed entry is remembered but does not stop the loop, so as much as possible is
        // deleted before the function reports false.
        if (entry.isDirectory ? !RemoveDirectoryTree(child) : !PlatformDeleteFile(child.c_str()))
            removed = false;
    }
    if (!listed)
        return false;
    // The removal stands before the && so that it is attempted even after an entry failed; the
    // result is true only when both went well.
    return PlatformRemoveDirectory(folder.c_str()) && removed;
}
} // namespace

File::File() : m_Handle(kPlatformInvalidFile), m_Position(0), m_Path(STLAllocator<char>(kMemFile)) {}

File::~File()
{
    if (IsOpen())
        Close();
}

// Reuses the object: a file still open is closed first. With kRetryOnFailure a file that stays
// unavailable costs five attempts with four sleeps of 0.2 seconds between them, so the calling
// thread can block for about 0.8 seconds; without the flag there is one attempt and no sleep.
bool File::Open(const EngineString& path, int mode, int flags)
{
    if (IsOpen())
        Close();
    m_Path = path;
    m_Position = 0;
    const EngineString systemPath = SystemPath(path);
    const int attempts = (flags & kRetryOnFailure) ? kOpenAttempts : 1;
    for (int attempt = 0; attempt < attempts && !IsOpen(); ++attempt)
    {
        if (attempt > 0)
            Thread::SleepSeconds(kOpenRetryDelaySeconds);
        m_Handle = PlatformFileOpen(systemPath.c_str(), mode);
    }
    if (!IsOpen())
        return false;
    // Append mode starts at the end of the file, so the tracked position has to start there as
    // well instead of at 0.
    if (mode == kAppendPermission)
        m_Position = PlatformFileSeekToEnd(m_Handle);
    return true;
}

// Closing a File that is not open succeeds and does nothing.
bool File::Close()
{
    bool closed = true;
    if (IsOpen() && !PlatformFileClose(m_Handle))
    {
        ErrorString(("Closing file " + m_Path).c_str());
        closed = false;
    }
    // The handle is dropped even when the system reported a failure, so the destructor does not
    // close it a second time. The path is cleared only now because the error message above needs
    // it.
    m_Handle = kPlatformInvalidFile;
    m_Path.clear();
    return closed;
}

std::int64_t File::GetFileLength() const
{
    return IsOpen() ? PlatformFileSizeOfHandle(m_Handle) : -1;
}

// Moves the file pointer only when it is not already there. After ReadAt(100, buffer, 20) the
// position is 120, so a read at 120 makes no system call. An unknown position of -1 never matches
// and forces a real seek.
bool File::SeekTo(std::uint64_t position)
{
    if (m_Position >= 0 && std::uint64_t(m_Position) == position)
        return true;
    // Positions above the signed 64-bit maximum are refused before the cast, which would turn them
    // negative.
    if (position > std::uint64_t(std::numeric_limits<std::int64_t>::max()) ||
        PlatformFileSeek(m_Handle, std::int64_t(position)) != std::int64_t(position))
    {
        m_Position = -1;
        return false;
    }
    m_Position = std::int64_t(position);
    return true;
}

// All or nothing: the result is count or 0, and a short read counts as a failure although part of
// the buffer may have been filled.
std::size_t File::ReadAt(std::uint64_t position, void* buffer, std::size_t count)
{
    TAVIX_CHECK_OR_RETURN(IsOpen(), "Reading failed because the file was not opened", 0);
    if (!SeekTo(position))
        return 0;
    if (PlatformFileRead(m_Handle, buffer, count) != std::int64_t(count))
    {
        // How far the pointer moved is unknown here, so the next positioned access must seek.
        m_Position = -1;
        return 0;
    }
    m_Position += std::int64_t(count);
    return count;
}

// Seeks like ReadAt and shares its position rules: a partial write returns false and leaves the
// position unknown.
bool File::WriteAt(std::uint64_t position, const void* bytes, std::size_t count)
{
    TAVIX_CHECK_OR_RETURN(IsOpen(), "Writing failed because the file was not opened", false);
    if (!SeekTo(position))
        return false;
    if (PlatformFileWrite(m_Handle, bytes, count) != std::int64_t(count))
    {
        m_Position = -1;
        return false;
    }
    m_Position += std::int64_t(count);
    return true;
}

// Writes wherever the file pointer stands, without a seek. After a failed access, callers that
// care about the place should use WriteAt, which seeks again.
bool File::Write(const void* bytes, std::size_t count)
{
    TAVIX_CHECK_OR_RETURN(IsOpen(), "Writing failed because the file was not opened", false);
    if (PlatformFileWrite(m_Handle, bytes, count) != std::int64_t(count))
    {
        // The pointer moved by however much was written: only a seek can say where it is.
        m_Position = -1;
        return false;
    }
    // After a failed access the pointer is somewhere unknown, and so is the position after these bytes.
    if (m_Position >= 0)
        m_Position += std::int64_t(count);
    return true;
}

void SetBaseFolder(const EngineString& folder)
{
    Mutex::AutoLock lock(s_BaseFolderLock);
    // The slashes are converted under the same lock, so no reader sees the folder half converted.
    BaseFolder() = folder;
    ConvertToForwardSlashes(BaseFolder());
}

bool IsAbsolutePath(const EngineString& path)
{
    if (path.empty())
        return false;
    // A leading slash of either kind or a colon as second character decides: "/a", "\a" and "C:/a"
    // are absolute, "a/b" is not.
    return path[0] == '/' || path[0] == '\\' || (path.size() >= 2 && path[1] == ':');
}

EngineString MakeAbsolutePath(const EngineString& path)
{
    if (IsAbsolutePath(path))
        return path;
    // The lock covers the join because JoinPath reads the shared string; the result is built
    // before the lock is released.
    Mutex::AutoLock lock(s_BaseFolderLock);
    return JoinPath(BaseFolder(), path);
}

std::uint32_t FileSizeOf(const EngineString& path)
{
    const std::int64_t size = PlatformFileSizeOf(SystemPath(path).c_str());
    // 0 stands for an empty file, a failed query and a size above 4294967295 alike, so a 4 GiB
    // file answers 0.
    if (size < 0 || std::uint64_t(size) > std::numeric_limits<std::uint32_t>::max())
        return 0;
    return std::uint32_t(size);
}

// Succeeds only when the full count was read. The size test rejects requests larger than the whole
// file; a range that starts inside and runs past the end, such as 20 bytes at 90 of a 100-byte
// file, fails in ReadAt as a short read.
bool ReadFileRange(const EngineString& path, void* buffer, std::uint64_t position, std::size_t count)
{
    File file;
    if (!file.Open(path, File::kReadPermission))
        return false;
    const std::int64_t size = file.GetFileLength();
    // A read of nothing succeeds on any file that opens.
    const bool read =
        size >= 0 && std::uint64_t(size) >= count && (count == 0 || file.ReadAt(position, buffer, count) == count);
    file.Close();
    return read;
}

// When the file cannot be opened, out keeps its old text; when a later step fails, out is emptied
// so that no partial content remains. An empty file is a success with an empty result.
bool ReadWholeFile(EngineString& out, const EngineString& path)
{
    File file;
    if (!file.Open(path, File::kReadPermission))
        return false;
    const std::int64_t size = file.GetFileLength();
    bool read = size >= 0;
    if (read)
    {
        out.resize(std::size_t(size));
        read = size == 0 || file.ReadAt(0, out.data(), std::size_t(size)) == std::size_t(size);
    }
    if (!read)
        out.clear();
    file.Close();
    return read;
}

bool WriteWholeFile(const void* buffer, std::size_t count, const EngineString& path)
{
    File file;
    if (!file.Open(path, File::kWritePermission))
        return false;
    const bool written = count == 0 || file.Write(buffer, count);
    // Close comes first so that it runs whether or not the write worked, and its failure makes the
    // whole call fail. Leaving it to the destructor would lose that result.
    return file.Close() && written;
}

bool FileExists(const EngineString& path)
{
    return PlatformPathKindOf(SystemPath(MakeAbsolutePath(path)).c_str(), true) == kPlatformPathFile;
}

bool DirectoryExists(const EngineString& path)
{
    return PlatformPathKindOf(SystemPath(MakeAbsolutePath(path)).c_str(), true) == kPlatformPathDirectory;
}

// A folder that already exists counts as success, a file of that name as failure. Only the last
// component is asked for, through a single create call.
bool CreateDirectoryChecked(const EngineString& path)
{
    if (FileExists(path))
        return false;
    if (DirectoryExists(path))
        return true;
    if (!PlatformCreateDirectory(SystemPath(path).c_str()))
    {
        // The error code is read before anything else, since building the message makes further
        // calls that could overwrite it.
        const int error = LastSystemError();
        ConsolePrintf("CreateDirectory '%s' failed: %s\n", MakeAbsolutePath(path).c_str(),
                      SystemErrorText(error).c_str());
        return false;
    }
    return true;
}

bool ChangeFileAttributes(const EngineString& path, int mask, int values)
{
    // Neither attribute has a counterpart here: a temporary file is an ordinary file, and nothing indexes content.
    (void)mask;
    (void)values;
    // The result tells only whether something exists at the path.
    return PlatformPathKindOf(SystemPath(MakeAbsolutePath(path)).c_str(), true) != kPlatformPathMissing;
}

bool MoveFolderWriteThrough(const EngineString& from, const EngineString& to)
{
    return PlatformMoveFolderDurably(SystemPath(from).c_str(), SystemPath(to).c_str());
}

// A missing path returns false, so callers that merely want it gone must not take false as proof
// that something remains.
bool RemovePathRecursive(const EngineString& path)
{
    const EngineString systemPath = SystemPath(path);
    switch (PlatformPathKindOf(systemPath.c_str(), false))
    {
    case kPlatformPathDirectory:
        return RemoveDirectoryTree(systemPath);
    case kPlatformPathFile:
    case kPlatformPathOther:
        return PlatformDeleteFile(systemPath.c_str());
    default:
        return false;
    }
}

// Adds to out without clearing it, and keeps entries gathered before a listing failed. Each entry
// is prefixed with the folder as the caller gave it, so it can be passed straight back to these
// functions, as AnyFileLocked does.
bool ListDirectory(const EngineString& folder, EngineSet<EngineString>& out)
{
    std::vector<PlatformDirectoryEntry> entries;
    const bool listed = PlatformListDirectory(SystemPath(folder).c_str(), entries);
    EngineString prefix(folder);
    ConvertToForwardSlashes(prefix);
    for (const PlatformDirectoryEntry& entry : entries)
    {
        if (!IsIgnoredName(entry.name))
            out.insert(JoinPath(prefix, EngineString(entry.name.c_str(), entry.name.size())));
    }
    return listed;
}

bool AnyFileLocked(const EngineString& path)
{
    const EngineString systemPath = SystemPath(path);
    if (PlatformPathKindOf(systemPath.c_str(), false) == kPlatformPathDirectory)
    {
        EngineSet<EngineString> entries;
        ListDirectory(path, entries);
        for (const EngineString& entry : entries)
        {
            // One file in use settles the answer for the whole tree, so the walk stops there; an
            // empty folder gives false.
            if (AnyFileLocked(entry))
                return true;
        }
        return false;
    }
    return PlatformFileInUse(systemPath.c_str());
}

EngineString ExecutablePath()
{
    const std::string path = PlatformExecutablePath();
    return EngineString(path.c_str(), path.size());
}

EngineString ExecutableFolder()
{
    return DeleteLastPathComponent(ExecutablePath());
}

EngineString KnownFolderPath()
{
    // One cache serves the whole process; the language makes the construction of a local static
    // safe between threads, and FolderCache's own lock covers the later calls.
    static FolderCache cache(&PlatformLocalAppDataFolder);
    return cache.Get();
}

EngineString TempFolderPath()
{
    static FolderCache cache(&PlatformTempFolder);
    return cache.Get();
}
