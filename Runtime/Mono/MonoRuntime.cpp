/*
 * Starts the Mono runtime, connects the engine to it and shuts it down. Start-up has a strict
 * order: search paths, signal handling, defaults and arguments come before the root domain is
 * created, while bindings and hooks come after it. The assembly folders are also stored in
 * normalised form in a process-wide list, which IsPlatformAssembly compares with an assembly's
 * folder. Shutdown removes the hooks and bindings before the runtime cleans up.
 */
#include "Runtime/Mono/MonoRuntime.h"

#include "PlatformDependent/PlatformProcess.h"
#include "Runtime/Mono/ManagedCall.h"
#include "Runtime/Mono/ManagedThreadState.h"
#include "Runtime/Mono/MonoFunctionTable.h"
#include "Runtime/Mono/ScriptWrapper.h"
#include "Runtime/Persistence/GarbageCollectSharedAssets.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/PathNameUtility.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace
{
const InternalCallHooks* gInternalCallHooks = nullptr;

EngineVector<EngineString>& PlatformAssemblyFolderList()
{
    // Built on first use, so it does not depend on the order in which static objects are
    // initialised.
    static EngineVector<EngineString> folders;
    return folders;
}

void CollectAllManagedGarbage()
{
    gMono.mono_gc_collect(gMono.mono_gc_max_generation());
}
} // namespace

// InitializeMonoRuntime reads the hooks once, as its last step, so they must be set before it
// runs.
void SetInternalCallHooks(const InternalCallHooks* hooks)
{
    gInternalCallHooks = hooks;
}

const EngineVector<EngineString>& PlatformAssemblyFolders()
{
    return PlatformAssemblyFolderList();
}

// Gives an absolute path with forward slashes, or an empty string on failure. With the current
// directory "/game", "Data\Managed\..\Lib" becomes "/game/Data/Lib". The clean-up works on the
// text alone, so symbolic links are not resolved.
EngineString AbsolutePathForRuntime(const EngineString& path)
{
    if (!IsConvertibleToSystemPath(path))
        return EngineString();
    std::string text(path.c_str(), path.size());
    for (char& character : text)
        if (character == '\\')
            character = '/';
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(std::filesystem::path(text), error);
    if (error)
        return EngineString();
    const std::string normal = absolute.lexically_normal().generic_string();
    const EngineString result(normal.c_str(), normal.size());
    // Checked again because making the path absolute may have added the current directory, which
    // the first check did not see.
    return IsConvertibleToSystemPath(result) ? result : EngineString();
}

void SetMonoSearchPaths(const EngineVector<EngineString>& assemblyFolders, const EngineString& configurationFolder)
{
    EngineString searchPath;
    for (std::size_t i = 0; i < assemblyFolders.size(); ++i)
    {
        ConsolePrintf("Mono path[%d] = '%s'\n", int(i), assemblyFolders[i].c_str());
        if (i != 0)
            searchPath += ';';
        searchPath += assemblyFolders[i];
    }
    // Only the first folder becomes the runtime's library directory. The full list goes into the
    // search path, where folders "A" and "B" become "A;B".
    gMono.mono_set_dirs(assemblyFolders.empty() ? "" : assemblyFolders[0].c_str(), configurationFolder.c_str());
    gMono.mono_set_assemblies_path(searchPath.c_str());

    EngineVector<EngineString>& platformFolders = PlatformAssemblyFolderList();
    platformFolders.reserve(platformFolders.size() + assemblyFolders.size());
    // IsPlatformAssembly runs its folder through the same function and compares exact strings. A
    // trailing slash survives normalising, so folders should be passed in without one.
    for (const EngineString& folder : assemblyFolders)
        platformFolders.push_back(AbsolutePathForRuntime(folder));
}

void AbortSignalHandler()
{
    ConsolePrintf("Received abort signal from the operating system\n");
}

bool InitializeMonoRuntime(const EngineVector<EngineString>& assemblyFolders, const EngineString& configurationFolder,
                           int argumentCount, const char* const* arguments)
{
    // Set, even to nothing, it gives a developer the moment to attach before any managed code runs.
    if (std::getenv("TAVIX_GIVE_CHANCE_TO_ATTACH_DEBUGGER") != nullptr)
        PlatformWaitForUser("Debug", "You can attach a debugger now if you want");

    // The runtime looks for its core library while it starts, so the paths must be set before the
    // domain is created.
    SetMonoSearchPaths(assemblyFolders, configurationFolder);

    // Installed before the runtime's own handlers, which pass on signals that are not theirs.
    PlatformInstallAbortHandler(&AbortSignalHandler);
    // Chaining has to be switched on before the runtime starts, since that is when it installs its
    // handlers.
    gMono.mono_set_signal_chaining(true);

    gMono.mono_set_defaults(0, gMono.mono_parse_default_optimizations(nullptr));

    // With no arguments the caller's pointer may be null, so the runtime gets a valid array that
    // holds only the terminator.
    static const char* const kNoArguments[] = {nullptr};
    gMono.mono_set_commandline_arguments(
        argumentCount, const_cast<const char**>(argumentCount > 0 ? arguments : kNoArguments), nullptr);

    // On failure the function returns before anything is bound or hooked.
    MonoDomain* domain = gMono.mono_jit_init_version("Tavix Root Domain", "v2.0.50727");
    if (domain == nullptr)
        return false;

    gMono.mono_thread_set_main(gMono.mono_thread_current());
    // The runtime's thread states exist once it has started; it hands the main thread back in the safe state.
    BindManagedThreadStateCalls(gMono.module);
    BindManagedMethodEntries(gMono.module);
    gMono.mono_tavix_set_embeddinghostname("Tavix");
    gMono.mono_runtime_unhandled_exception_policy_set(0);

    InstallScriptWrapperHooks();
    InstallManagedCallBatchHooks();
    // Unloading unused assets keeps what scripts still hold: it lets the runtime collect first.
    static const ManagedGarbageHooks kGarbageHooks = {&CollectAllManagedGarbage};
    // The hooks are passed by address, so the table is static and outlives this call.
    SetManagedGarbageHooks(&kGarbageHooks);
    if (gInternalCallHooks != nullptr && gInternalCallHooks->InstallInternalCalls != nullptr)
        gInternalCallHooks->InstallInternalCalls();
    return true;
}

void ShutdownMonoRuntime()
{
    // The hooks go first, while the runtime still works, so that engine code stops calling into
    // it.
    UninstallScriptWrapperHooks();
    UninstallManagedCallBatchHooks();
    SetManagedGarbageHooks(nullptr);
    gMono.mono_runtime_set_shutting_down();
    gMono.mono_threads_set_shutting_down();
    gMono.mono_thread_pool_cleanup();
    // Other threads are stopped before the bindings are removed and the runtime is cleaned up, so
    // they do not run managed code during either step.
    gMono.mono_thread_suspend_all_other_threads();
    // The runtime cleans up from the state it handed the main thread back in.
    MonoDomain* rootDomain = gMono.mono_get_root_domain();
    UnbindManagedMethodEntries();
    UnbindManagedThreadStateCalls();
    gMono.mono_jit_cleanup(rootDomain);
}
