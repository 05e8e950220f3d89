#pragma once
// The engine's file layer: File, a handle with a path and a cached position, and the path-level operations on files
// and folders that loaders, caches, downloads and the player shell use. Paths are UTF-8 with "/" as the separator;
// every path reaches the system through Utf8PathToSystem, so one too long for the system fails there. Only regular
// files count as files: a named pipe or a device in a file's place is treated as missing, and nothing waits on one.
// Relative paths are resolved against the base folder (the data folder) only by FileExists, DirectoryExists,
// ChangeFileAttributes and the message of CreateDirectoryChecked; every other operation takes the path as given, so
// callers pass absolute paths. Failures are answered with the return value; the few that are logged say so.

#include "Runtime/Utilities/EngineContainers.h"
#include "Runtime/Utilities/EngineString.h"

#include <cstddef>
#include <cstdint>

// A file handle with a path and a cached position. The position is where the next access happens without a seek;
// it is -1 (unknown) after a failed seek, read or write, so the next positioned access seeks again. Owns its
// handle: the destructor closes a file still open, so a forgotten Close cannot leak a descriptor. One thread at a
// time.
class File
{
public:
    enum Mode
    {
        kReadPermission = 0,      // read an existing file; others may read and write it meanwhile
        kWritePermission = 1,     // create or truncate, then write; not shared
        kReadWritePermission = 2, // read and write, created when missing; not shared
        kAppendPermission = 3,    // write at the end, created when missing; not shared
    };
    enum Flags
    {
        kRetryOnFailure = 1 << 1, // a failed open is tried again, 5 attempts in all, 0.2 s apart
    };

    File();
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Closes what is open, keeps the path and opens it in the mode; position 0, the end for append. False when no
    // handle was obtained. The other flag bits are accepted and change nothing.
    bool Open(const EngineString& path, int mode, int flags = 0);
    // Closes the handle (the error "Closing file " with the path when the system reports a failure, and then false)
    // and clears the path.
    bool Close();
    // Reads count bytes at position, seeking only when it differs from the cached one: count when every byte was
    // read, else 0 (a short read at the end of the file too). On a file that is not open it logs "Reading failed
    // because the file was not opened".
    std::size_t ReadAt(std::uint64_t position, void* buffer, std::size_t count);
    // Writes count bytes at position, seeking only when needed; true when every byte was written. On a file that is
    // not open it logs "Writing failed because the file was not opened".
    bool WriteAt(std::uint64_t position, const void* bytes, std::size_t count);
    // Writes count bytes where the file pointer stands, without seeking; true when every byte was written. A short
    // or failed write leaves the position unknown, and an unknown position stays unknown. Not open: as WriteAt.
    bool Write(const void* bytes, std::size_t count);

    bool IsOpen() const { return m_Handle >= 0; }
    const EngineString& GetPath() const { return m_Path; }
    // The cached position; -1 when unknown.
    std::int64_t GetPosition() const { return m_Position; }
    // The size of the open file in bytes; -1 when not open or the system cannot say.
    std::int64_t GetFileLength() const;

private:
    // Moves the file pointer to position unless the cached position is already there; false (position unknown) when
    // the seek fails.
    bool SeekTo(std::uint64_t position);

    int m_Handle;
    std::int64_t m_Position;
    EngineString m_Path;
};

// Sets the folder against which relative paths are made absolute, with every "\" turned into "/" (start-up passes
// the data folder).
void SetBaseFolder(const EngineString& folder);
// True when the path begins with "/" or "\", or has a ":" as its second character (a drive); the empty path is not.
bool IsAbsolutePath(const EngineString& path);
// The path itself when absolute, else the base folder joined with it by exactly one "/".
EngineString MakeAbsolutePath(const EngineString& path);

// The size in bytes of the file; 0 when it cannot be opened or holds 4 GiB or more, which no 32-bit size can state.
std::uint32_t FileSizeOf(const EngineString& path);
// Reads count bytes at position into buffer; false when the file cannot be opened for reading, is shorter than
// count, or fewer than count bytes arrive.
bool ReadFileRange(const EngineString& path, void* buffer, std::uint64_t position, std::size_t count);
// Reads the whole file into out; a failed or short read empties out and answers false. When the file cannot be
// opened out is left as it was.
bool ReadWholeFile(EngineString& out, const EngineString& path);
// Creates or truncates the file and writes count bytes; true when all were written and the file closed cleanly.
bool WriteWholeFile(const void* buffer, std::size_t count, const EngineString& path);

// True when the path (made absolute) names an existing regular file.
bool FileExists(const EngineString& path);
// True when the path (made absolute) names an existing folder.
bool DirectoryExists(const EngineString& path);
// Creates one folder (parents are not created); true when it exists afterwards. A file of that name in the way
// answers false silently; a failed creation prints "CreateDirectory '%s' failed: %s\n" with the absolute path and
// the system's reason.
bool CreateDirectoryChecked(const EngineString& path);
// Attribute flags of ChangeFileAttributes.
enum FileAttributeFlags
{
    kFileAttributeTemporary = 1 << 0,         // a short-lived file the system may keep in memory (files only)
    kFileAttributeNotContentIndexed = 1 << 1, // kept out of the desktop's content index
};
// Sets the attributes selected by mask to those in values. This system keeps neither attribute, so the call only
// checks that the path (made absolute) exists; false when it does not.
bool ChangeFileAttributes(const EngineString& path, int mask, int values);
// Deletes the file, or the folder with everything in it. Symbolic links are deleted as links, never followed, so
// nothing outside the folder is touched. Entries that cannot be deleted make the result false without stopping the
// others; a folder whose listing fails is kept.
bool RemovePathRecursive(const EngineString& path);
// Moves a folder into place with write-through: its files and both parent folders reach the disk, so a crash leaves
// either nothing or the whole folder at the target. False when the target exists or the move fails.
bool MoveFolderWriteThrough(const EngineString& from, const EngineString& to);
// Inserts the full path of each entry of the folder (not recursively) into out, leaving out names that are empty,
// begin with "." (the hidden files of this system), are "cvs" in any case, end with "~" or end with ".tmp" in any
// case. True when the listing completed.
bool ListDirectory(const EngineString& folder, EngineSet<EngineString>& out);
// True when the file, or any file below the folder, is open through another handle or cannot be opened for reading
// and writing. A missing file is not in use and is not created.
bool AnyFileLocked(const EngineString& path);

// The full path of the running executable, "/" separated; empty when the system cannot say.
EngineString ExecutablePath();
// The folder of the running executable.
EngineString ExecutableFolder();
// The user's local application-data folder; empty when it cannot be found. Cached once found.
EngineString KnownFolderPath();
// The user's temporary folder. Cached once found.
EngineString TempFolderPath();
