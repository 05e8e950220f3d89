#pragma once
// The file system by path: the user's standard folders, the executable's path, kinds of paths, folder creation and
// removal, file deletion, folder listing and the text of system error numbers. Paths are UTF-8 std::string or C
// strings: this layer knows no engine type. Nothing here follows a symbolic link unless it says so.

#include <cstddef>
#include <string>
#include <vector>

// The local application-data folder: $XDG_DATA_HOME when it is absolute, else $HOME/.local/share; empty without both.
std::string PlatformLocalAppDataFolder();
// The temporary folder: $TMPDIR when set and not empty, else "/tmp"; never ends with "/" (except the root itself).
std::string PlatformTempFolder();
// True when the path names an existing directory (symbolic links followed).
bool PlatformDirectoryExists(const char* path);
// Creates the folder and its missing parents; true when the folder exists afterwards. Refuses the empty path.
bool PlatformCreateDirectoryRecursive(const char* path);
// Creates one folder (parents are not created); false when it cannot, with the system's error number kept for
// PlatformLastError.
bool PlatformCreateDirectory(const char* path);

// The longest path, in bytes with its terminator, that this system's calls take; longer ones fail.
constexpr std::size_t kPlatformMaximumPathLength = 4096;

enum PlatformPathKind
{
    kPlatformPathMissing = 0,
    kPlatformPathFile, // a regular file, or a symbolic link when links are not followed
    kPlatformPathDirectory,
    kPlatformPathOther, // a named pipe, a device or a socket
};
// What the path names; followLinks decides whether a symbolic link counts as what it points to or as a file.
PlatformPathKind PlatformPathKindOf(const char* path, bool followLinks);

struct PlatformDirectoryEntry
{
    std::string name;
    bool isDirectory; // a real directory; a link to one is not
};
// The entries of a folder, "." and ".." left out, in the order the system gives them. False when the folder cannot
// be opened or the listing stops on an error; the entries read until then are kept.
bool PlatformListDirectory(const char* path, std::vector<PlatformDirectoryEntry>& entries);
// Deletes a file or a symbolic link (never what it points to); false when it cannot.
bool PlatformDeleteFile(const char* path);
// Removes an empty folder; false when it cannot.
bool PlatformRemoveDirectory(const char* path);
// Moves a folder to a path on the same file system, durably: its files and the folder are flushed to disk first, and
// both parent folders after the move, so a crash leaves either the old state or the whole moved folder. False when
// the target exists or the move fails.
bool PlatformMoveFolderDurably(const char* from, const char* to);
// Gives the owner write permission on a file, the state in which it can be changed again.
bool PlatformMakeWritable(const char* path);

// The full path of the running executable; empty when the system cannot say.
std::string PlatformExecutablePath();

// Test support: makes a named pipe at path; false when it cannot.
bool PlatformMakeNamedPipe(const char* path);
// Test support: whether some reader holds the named pipe at path open (or waits in its open); the probe closes at
// once, so such a reader sees the end of the data rather than waiting on.
bool PlatformNamedPipeHasReader(const char* path);

// The error number of the last failed call on this thread.
int PlatformLastError();
// The system's text for an error number; empty when it has none.
std::string PlatformErrorText(int errorNumber);
