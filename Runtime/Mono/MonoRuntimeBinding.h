#pragma once
// Binding the managed runtime: loading the runtime library of the data folder, filling the function table
// (MonoFunctionTable.h) with its exports and starting it; and releasing it at exit.

#include "Runtime/Utilities/EngineContainers.h"
#include "Runtime/Utilities/EngineString.h"

// The runtime library inside the data folder's "Mono" folder.
inline constexpr const char* kMonoRuntimeLibraryName = "libmono-tavix.so";

// Where start-up failures go. The player registers its start-up error report (log and error dialog); with nothing
// registered (or a null entry) they are logged as errors.
struct MonoStartupHooks
{
    // Reports one start-up failure.
    void (*ReportStartupError)(const char* message);
};
// Registers the hooks (the table must outlive its use); null removes them.
void SetMonoStartupHooks(const MonoStartupHooks* hooks);

// Loads the runtime library at the path, binds every entry of the table and starts the runtime with the assembly
// folders (the first is the assembly root), the configuration folder and the process's own command line. False
// when the library does not load or any of the paths is not UTF-8 text ("Unable to load mono library from %s", then
// a line with the reason), when any export is missing (one "mono: function %s not found" per missing name, in
// binding order), when the core library or its native helper is damaged or the core library is not one (a line
// naming the file and the fault, then "mono: initialization failed"), or when the runtime does not start ("mono:
// initialization failed"); the library is released in the last three cases.
bool LoadMonoRuntime(const EngineVector<EngineString>& assemblyFolders, const EngineString& configurationFolder,
                     const EngineString& libraryPath);
// Clears every entry and releases the library. It does not stop the runtime: ShutdownMonoRuntime runs first.
void UnloadMonoRuntime();
