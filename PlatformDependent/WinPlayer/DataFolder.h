#pragma once
// Where the game's data lives: "<executable without extension>_Data" beside the executable, else "Data" beside it;
// a candidate counts only when it holds "mainData". UTF-8 with forward slashes.

#include "Runtime/Utilities/EngineString.h"

// The data folder for an executable path; empty when neither candidate holds "mainData".
EngineString FindDataFolderForExecutable(const EngineString& executablePath);
// The data folder of the running executable.
EngineString FindDataFolder();
// FindDataFolder computed on the first call and kept for the run (an empty answer is kept too).
EngineString GetDataFolder();
// Why FindDataFolderForExecutable found nothing, for the start-up error's details: the folder that should be beside
// the executable, or the path that could not be handed to the system at all.
EngineString MissingDataFolderDetail(const EngineString& executablePath);
// Registers the folders scripts see (ApplicationFolders.h): the data folder, and the company and product names of the
// loaded player settings, which name the persistent-data and temporary-cache folders.
void InstallApplicationFolderHooks();
