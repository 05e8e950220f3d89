/*
 * Presents a file system in which no path exists and nothing can be created, moved or deleted.
 * Folder and executable paths are empty strings, so a caller must test them before appending a
 * name: "" plus "/log" would name the root folder.
 */
#include "PlatformDependent/PlatformFileSystem.h"

std::string PlatformLocalAppDataFolder()
{
    return {};
}

std::string PlatformTempFolder()
{
    return {};
}

bool PlatformDirectoryExists(const char*)
{
    return false;
}

bool PlatformCreateDirectoryRecursive(const char*)
{
    return false;
}

bool PlatformCreateDirectory(const char*)
{
    return false;
}

PlatformPathKind PlatformPathKindOf(const char*, bool)
{
    return kPlatformPathMissing;
}

// The entries vector is not cleared, so after false it still holds whatever the caller had in it.
bool PlatformListDirectory(const char*, std::vector<PlatformDirectoryEntry>&)
{
    return false;
}

bool PlatformDeleteFile(const char*)
{
    return false;
}

bool PlatformRemoveDirectory(const char*)
{
    return false;
}

bool PlatformMoveFolderDurably(const char*, const char*)
{
    return false;
}

bool PlatformMakeWritable(const char*)
{
    return false;
}

std::string PlatformExecutablePath()
{
    return {};
}

bool PlatformMakeNamedPipe(const char*)
{
    return false;
}

bool PlatformNamedPipeHasReader(const char*)
{
    return false;
}

// Stays 0 after the failures above too; only their return values tell that something went wrong.
int PlatformLastError()
{
    return 0;
}

std::string PlatformErrorText(int)
{
    return {};
}
