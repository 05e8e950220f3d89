#pragma once
// The user's standard folders and folder creation, for the application-folder utilities. Paths are UTF-8
// std::string: this layer knows no engine type.

#include <string>

// The local application-data folder: $XDG_DATA_HOME when it is absolute, else $HOME/.local/share; empty without both.
std::string PlatformLocalAppDataFolder();
// The temporary folder: $TMPDIR when set and not empty, else "/tmp"; never ends with "/" (except the root itself).
std::string PlatformTempFolder();
// True when the path names an existing directory (symbolic links followed).
bool PlatformDirectoryExists(const char* path);
// Creates the folder and its missing parents; true when the folder exists afterwards. Refuses the empty path.
bool PlatformCreateDirectoryRecursive(const char* path);
