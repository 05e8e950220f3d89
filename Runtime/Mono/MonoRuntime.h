#pragma once
// Starting and stopping the managed runtime once its library is bound (MonoRuntimeBinding.h): the search folders,
// the root domain "Tavix Root Domain", the main thread, the internal calls of the script bindings.

#include "Runtime/Utilities/EngineContainers.h"
#include "Runtime/Utilities/EngineString.h"

// How the runtime reaches the script bindings, which sit in a library above this one and register the hooks at its
// initialization; with nothing registered (or a null entry) no internal call is registered.
struct InternalCallHooks
{
    // Registers every internal call of the script bindings (through mono_add_internal_call).
    void (*InstallInternalCalls)();
};
// Registers the hooks (the table must outlive its use); null removes them.
void SetInternalCallHooks(const InternalCallHooks* hooks);

// Configures and starts the runtime: search folders and configuration folder, abort handler, signal chaining,
// default optimizations, command line, root domain, main thread, host name, unhandled-exception policy, internal
// calls. False when the runtime creates no root domain. Main thread, once per process.
bool InitializeMonoRuntime(const EngineVector<EngineString>& assemblyFolders, const EngineString& configurationFolder,
                           int argumentCount, const char* const* arguments);
// Logs the assembly folders and hands them and the configuration folder to the runtime; remembers the folders'
// absolute forms as the platform-assembly folders.
void SetMonoSearchPaths(const EngineVector<EngineString>& assemblyFolders, const EngineString& configurationFolder);
// Stops the runtime; no managed code may run afterwards. Called once by the quit sequence.
void ShutdownMonoRuntime();
// Writes the abort notice to the log output.
void AbortSignalHandler();

// The absolute forms (forward slashes) of every assembly folder given at start-up, in order.
const EngineVector<EngineString>& PlatformAssemblyFolders();
// The absolute form of a path, resolved against the working folder and normalised, with forward slashes; empty when
// it would not fit the system's path limit.
EngineString AbsolutePathForRuntime(const EngineString& path);
