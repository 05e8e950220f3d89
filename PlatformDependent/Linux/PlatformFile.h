#pragma once
// Files by handle, for the engine's File: open, positioned reads and writes, close, sizes. Paths are UTF-8; this
// layer knows no engine type. Handles are plain integers so the engine side includes no system header.

#include <cstddef>
#include <cstdint>

// Open modes, in the engine's numbering.
enum PlatformFileMode
{
    kPlatformFileRead = 0,      // existing file, reading only
    kPlatformFileWrite = 1,     // created or truncated, writing only
    kPlatformFileReadWrite = 2, // created when missing, reading and writing
    kPlatformFileAppend = 3,    // created when missing, writing only (the caller starts at the end)
};

constexpr int kPlatformInvalidFile = -1;

// Opens the file in the mode; a handle, or kPlatformInvalidFile (unknown mode, a directory, or a system refusal).
int PlatformFileOpen(const char* path, int mode);
// Closes the handle; false when the system reports a failure (the handle is released either way).
bool PlatformFileClose(int handle);
// Reads up to count bytes at position, retrying interrupted and partial reads; the number read (fewer than count
// only at the end of the file), or -1 on an error.
std::int64_t PlatformFileReadAt(int handle, std::uint64_t position, void* buffer, std::size_t count);
// Writes count bytes at position, retrying interrupted and partial writes; false on an error.
bool PlatformFileWriteAt(int handle, std::uint64_t position, const void* buffer, std::size_t count);
// The size of an open file in bytes, or -1.
std::int64_t PlatformFileSizeOfHandle(int handle);
// The size of the regular file at path in bytes, or -1 when it is missing, not a regular file or cannot be read.
std::int64_t PlatformFileSizeOf(const char* path);
