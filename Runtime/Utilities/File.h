#pragma once
// The engine's file service: File, a handle with a path and a position, and the path-level operations that the
// loaders use (the base folder of relative paths, sizes, reading a byte range). Paths are UTF-8 with "/" as the
// separator. Everything goes through the platform layer; failures are logged where stated and answered with the
// return value.

#include "Runtime/Utilities/EngineString.h"

#include <cstddef>
#include <cstdint>

// A file handle with a path and a position. Owns its handle: the destructor closes a file still open, so a
// forgotten Close cannot leak a descriptor. Not shared between threads without a lock.
class File
{
public:
    enum Mode
    {
        kReadPermission = 0,      // read an existing file
        kWritePermission = 1,     // create or truncate, then write
        kReadWritePermission = 2, // read and write, created when missing
        kAppendPermission = 3,    // write at the end, created when missing
    };
    enum Flags
    {
        kRetryOnFailure = 1 << 1, // a failed open is tried again, 5 attempts in all, 0.2 s apart
    };

    File();
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Opens the file at an absolute path in the mode; position 0, the end for append. False when it cannot be opened.
    bool Open(const EngineString& path, int mode, int flags = 0);
    // Closes the handle ("Closing file " with the path on failure) and clears the path; false on failure.
    bool Close();
    // Reads count bytes at position: count when exactly that many were read, else 0 (a short read or a failure).
    // On a file that is not open it logs "Reading failed because the file was not opened".
    std::size_t ReadAt(std::uint64_t position, void* buffer, std::size_t count);
    // Writes at the current position and advances it; false when not open or the write fails.
    bool Write(const void* bytes, std::size_t count);
    // Writes at a position and leaves the position after the bytes; false with "Writing to file " on failure.
    bool WriteAt(std::uint64_t position, const void* bytes, std::size_t count);

    bool IsOpen() const { return m_Handle >= 0; }
    const EngineString& GetPath() const { return m_Path; }
    std::uint64_t GetPosition() const { return m_Position; }

private:
    int m_Handle;
    std::uint64_t m_Position;
    EngineString m_Path;
};

// Sets the folder against which relative paths are made absolute (start-up passes the data folder).
void SetBaseFolder(const EngineString& folder);
// The path itself when absolute (leading "\", "/" or a drive letter), else the base folder joined with it.
EngineString MakeAbsolutePath(const EngineString& path);
// The size in bytes of the file at path (made absolute); 0 when it cannot be opened or holds 4 GiB or more, which no
// 32-bit size can state.
std::uint32_t FileSizeOf(const EngineString& path);
// Reads exactly size bytes at position of the file at path (made absolute) into buffer; false when the file is
// missing, too short, or the read fails.
bool ReadFileRange(const EngineString& path, void* buffer, std::uint64_t position, std::size_t size);
