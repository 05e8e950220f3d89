#pragma once
// The check of the core library before the managed runtime starts. The runtime loads "mscorlib.dll" from the first
// assembly folder that holds one and ends the process when that file is damaged or lacks the types everything else
// is built on, so the player looks at it first and refuses to start with an error that names the file.

#include "Runtime/Utilities/EngineContainers.h"
#include "Runtime/Utilities/EngineString.h"

// The file the runtime takes its core library from.
inline constexpr const char* kCoreLibraryFileName = "mscorlib.dll";
// The core library's native half, which the runtime loads from the core library's folder as it starts.
inline constexpr const char* kCoreLibraryNativeHelperName = "libmono-native.so";

// Checks the core library of the first assembly folder that holds one: its structure (AssemblyImageCheck.h), that
// it defines System.Object and the other built-in types, and that the native helper beside it, when there is one,
// is a library the system loader can map (a damaged one faults inside the loader). True when the runtime may start,
// also when no folder holds a core library (the runtime then reports that itself); false with `problem` set to one
// line naming the file and the fault.
bool CheckCoreLibrary(const EngineVector<EngineString>& assemblyFolders, EngineString& problem);
