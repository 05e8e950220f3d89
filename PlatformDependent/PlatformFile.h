#pragma once
// Files by handle, for the engine's File: open with the sharing rules of the engine's open modes, a file pointer
// that reads and writes advance, seeks, close, sizes. Paths are UTF-8; this layer knows no engine type. Handles are
// plain integers so the engine side includes no system header.
//
// Only regular files open: a named pipe, a device or a socket in a file's place is refused like a missing file, and
// asking never waits on one (a pipe without a writer would block an ordinary open for good).
//
// Sharing: a file opened for reading lets others read and write it too; a file opened in any writing mode shares
// with nobody. Both are enforced among the engine's own handles with advisory locks taken at open, so a second
// writer, or a writer while a reader holds the file, is refused, and "in use" can be asked (PlatformFileInUse).

#include <cstddef>
#include <cstdint>

// Open modes, in the engine's numbering.
enum PlatformFileMode
{
    kPlatformFileRead = 0,      // existing file, reading only, shared with readers and writers
    kPlatformFileWrite = 1,     // created or truncated, writing only, not shared
    kPlatformFileReadWrite = 2, // created when missing, reading and writing, not shared
    kPlatformFileAppend = 3,    // created when missing, writing only, not shared (the caller moves to the end)
};

constexpr int kPlatformInvalidFile = -1;

// Opens the regular file in the mode with the pointer at 0; a handle, or kPlatformInvalidFile (unknown mode, anything
// but a regular file, a sharing conflict or a system refusal). A write-mode open that meets a sharing conflict
// truncates nothing.
int PlatformFileOpen(const char* path, int mode);
// Closes the handle; false when the system reports a failure (the handle is released either way).
bool PlatformFileClose(int handle);
// Moves the file pointer to position from the start; the new pointer, or -1 on failure.
std::int64_t PlatformFileSeek(int handle, std::int64_t position);
// Moves the file pointer to the end; the new pointer, or -1 on failure.
std::int64_t PlatformFileSeekToEnd(int handle);
// Reads up to count bytes at the pointer and advances it, retrying interrupted and partial reads; the number read
// (fewer than count only at the end of the file), or -1 on an error.
std::int64_t PlatformFileRead(int handle, void* buffer, std::size_t count);
// Writes count bytes at the pointer and advances it, retrying interrupted and partial writes; the number written
// (fewer than count when the device is full), or -1 on an error before anything was written.
std::int64_t PlatformFileWrite(int handle, const void* buffer, std::size_t count);
// The size of an open file in bytes, or -1.
std::int64_t PlatformFileSizeOfHandle(int handle);
// The size of the regular file at path in bytes, or -1 when it is missing, not a regular file or cannot be read.
std::int64_t PlatformFileSizeOf(const char* path);
// Whether the existing file at path is open through another handle (any mode) or cannot be opened for reading and
// writing; a missing path is not in use. Nothing is created, and a pipe or device is opened without waiting.
bool PlatformFileInUse(const char* path);

// Test support: how many times PlatformFileSeek has been called on this thread.
std::uint64_t PlatformFileSeekCount();
