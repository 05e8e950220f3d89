// libmono-tavix.so: the managed runtime library that the player binds from the data folder's "Mono" folder. It links
// the system's runtime (libmonosgen-2.0), so every runtime export is found through this library's own dependency,
// and it adds the embedding calls that runtime does not export, each doing what the player relies on. Three calls of
// the runtime are wrapped: the assembly search path takes the player's ';'-separated list, setting the folders also
// reads the runtime's configuration from the configuration folder, and the clean-up first releases what this library
// holds of the runtime's.

#include <mono/jit/jit.h>
#include <mono/metadata/appdomain.h>
#include <mono/metadata/assembly.h>
#include <mono/metadata/class.h>
#include <mono/metadata/mono-config.h>
#include <mono/metadata/object.h>
#include <mono/metadata/threads.h>
#include <mono/utils/mono-dl-fallback.h>

#include <dlfcn.h>
#include <malloc.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#define TAVIX_ADAPTER_EXPORT extern "C" __attribute__((visibility("default")))

namespace
{
// What the player hands to calls that have no counterpart in this runtime; kept so the calls are not lost.
struct AdapterSettings
{
    int verifierMode = 1;
    int securityMode = 0;
    mono_bool socketSecurityEnabled = 1;
    int unhandledExceptionPolicy = 1;
    mono_bool ignoreVersionAndKey = 0;
    std::string embeddingHostName;
};
AdapterSettings gSettings;

// The system runtime, for the calls this library wraps under the same name.
void* RuntimeSymbol(const char* name)
{
    static void* runtime = dlopen("libmonosgen-2.0.so.1", RTLD_NOW | RTLD_NOLOAD);
    return runtime != nullptr ? dlsym(runtime, name) : nullptr;
}

// The runtime's native helper library (culture data, files, time zones for the core library) is loaded by the
// runtime and expects the runtime's exports in the process's global scope, as the system's own launcher provides
// them. The player loads this library, and with it the runtime, locally, so the runtime is made global on load.
__attribute__((constructor)) void ShareRuntimeExports()
{
    dlopen("libmonosgen-2.0.so.1", RTLD_NOW | RTLD_NOLOAD | RTLD_GLOBAL);
}

// --- Native plug-in lookup: the runtime's library-loading fallback asks the player's callback for a path ---
using FindPluginCallback = const char* (*)(const char* libraryName);
FindPluginCallback gFindPlugin = nullptr;
MonoDlFallbackHandler* gFallback = nullptr;

void* LoadPlugin(const char* name, int, char** error, void*)
{
    const char* path = gFindPlugin != nullptr ? gFindPlugin(name) : nullptr;
    if (path == nullptr || path[0] == '\0')
        return nullptr;
    void* library = dlopen(path, RTLD_LAZY | RTLD_LOCAL);
    if (library == nullptr && error != nullptr)
    {
        // The runtime releases the text with its own allocator, which is malloc.
        const char* text = dlerror();
        *error = strdup(text != nullptr ? text : "plug-in could not be loaded");
    }
    return library;
}

void* PluginSymbol(void* library, const char* name, char** error, void*)
{
    void* symbol = dlsym(library, name);
    if (symbol == nullptr && error != nullptr)
    {
        const char* text = dlerror();
        *error = strdup(text != nullptr ? text : "symbol not found");
    }
    return symbol;
}

void* ClosePlugin(void* library, void*)
{
    dlclose(library);
    return nullptr;
}

// --- Assembly folders whose names hold ':', which the runtime's own search path cannot hold ---
std::vector<std::string> gColonFolders;

// The assembly of that name (with or without its ".dll") from the first such folder that holds it.
MonoAssembly* PreloadFromColonFolders(MonoAssemblyName* name, char**, void*)
{
    const char* simpleName = mono_assembly_name_get_name(name);
    if (simpleName == nullptr || simpleName[0] == '\0' || std::strchr(simpleName, '/') != nullptr)
        return nullptr;
    std::string fileName(simpleName);
    if (fileName.size() < 4 || fileName.compare(fileName.size() - 4, 4, ".dll") != 0)
        fileName += ".dll";
    for (const std::string& folder : gColonFolders)
    {
        const std::string path = folder + "/" + fileName;
        if (access(path.c_str(), R_OK) != 0)
            continue;
        MonoImageOpenStatus status = MONO_IMAGE_OK;
        if (MonoAssembly* assembly = mono_assembly_open_full(path.c_str(), &status, 0))
            return assembly;
    }
    return nullptr;
}

// --- Parsed assembly names: the strings the caller's copy points at stay owned here, one record per text ---
std::mutex gParsedNamesMutex;
std::map<std::string, MonoAssemblyName*> gParsedNames;

// Released while the runtime still runs, just before it is cleaned up.
void ReleaseParsedNames()
{
    std::lock_guard<std::mutex> lock(gParsedNamesMutex);
    for (auto& entry : gParsedNames)
    {
        mono_assembly_name_free(entry.second);
        mono_free(entry.second);
    }
    gParsedNames.clear();
}
} // namespace

// Storage the player provides for an assembly name (MonoAssemblyNameStorage on its side).
constexpr std::size_t kAssemblyNameStorageSize = 256;

TAVIX_ADAPTER_EXPORT void mono_thread_suspend_all_other_threads()
{
    // Cleaning up the root domain stops the runtime's threads and waits for the scripts' own foreground threads.
}

TAVIX_ADAPTER_EXPORT void mono_thread_pool_cleanup()
{
    // The thread pool is torn down with the root domain.
}

TAVIX_ADAPTER_EXPORT void mono_threads_set_shutting_down()
{
    // Cleaning up the root domain marks the runtime's threads as shutting down.
}

TAVIX_ADAPTER_EXPORT void mono_verifier_set_mode(int mode)
{
    // This runtime does not verify code when loading: mode 0 (off) is its only behaviour.
    gSettings.verifierMode = mode;
}

TAVIX_ADAPTER_EXPORT void mono_security_set_mode(int mode)
{
    // This runtime has no code-access security: mode 0 (none) is its only behaviour.
    gSettings.securityMode = mode;
}

TAVIX_ADAPTER_EXPORT void mono_tavix_socket_security_enabled_set(mono_bool enabled)
{
    gSettings.socketSecurityEnabled = enabled;
}

TAVIX_ADAPTER_EXPORT void mono_set_commandline_arguments(int argc, const char* argv[], const char*)
{
    // What Environment.GetCommandLineArgs answers; the runtime copies the texts.
    mono_runtime_set_main_args(argc, const_cast<char**>(argv));
}

TAVIX_ADAPTER_EXPORT mono_bool mono_class_is_inflated(MonoClass* klass)
{
    // An inflated class is a generic class with its type arguments filled in.
    return klass != nullptr && mono_type_get_type(mono_class_get_type(klass)) == MONO_TYPE_GENERICINST;
}

TAVIX_ADAPTER_EXPORT mono_bool mono_class_is_generic(MonoClass* klass)
{
    // A generic type definition (open type arguments); the runtime answers it through reflection.
    if (klass == nullptr || mono_class_is_inflated(klass))
        return 0;
    static MonoMethod* getter = []
    {
        MonoClass* typeClass = mono_class_from_name(mono_get_corlib(), "System", "Type");
        MonoProperty* property =
            typeClass != nullptr ? mono_class_get_property_from_name(typeClass, "IsGenericTypeDefinition") : nullptr;
        return property != nullptr ? mono_property_get_get_method(property) : nullptr;
    }();
    if (getter == nullptr)
        return 0;
    MonoObject* type =
        reinterpret_cast<MonoObject*>(mono_type_get_object(mono_domain_get(), mono_class_get_type(klass)));
    MonoMethod* method = type != nullptr ? mono_object_get_virtual_method(type, getter) : nullptr;
    if (method == nullptr)
        return 0;
    MonoObject* exception = nullptr;
    MonoObject* result = mono_runtime_invoke(method, type, nullptr, &exception);
    if (result == nullptr || exception != nullptr)
        return 0;
    return *static_cast<MonoBoolean*>(mono_object_unbox(result)) != 0;
}

TAVIX_ADAPTER_EXPORT void mono_set_find_plugin_callback(FindPluginCallback callback)
{
    gFindPlugin = callback;
    if (gFallback == nullptr && callback != nullptr)
        gFallback = mono_dl_fallback_register(&LoadPlugin, &PluginSymbol, &ClosePlugin, nullptr);
}

TAVIX_ADAPTER_EXPORT void mono_runtime_unhandled_exception_policy_set(int policy)
{
    // This runtime keeps its own policy: an exception nobody catches on a script's thread ends the process.
    gSettings.unhandledExceptionPolicy = policy;
}

TAVIX_ADAPTER_EXPORT void mono_set_ignore_version_and_key_when_finding_assemblies_already_loaded(mono_bool ignore)
{
    gSettings.ignoreVersionAndKey = ignore;
}

TAVIX_ADAPTER_EXPORT mono_bool mono_assembly_name_parse(const char* name, MonoAssemblyName* assemblyName)
{
    if (name == nullptr || assemblyName == nullptr)
        return 0;
    std::lock_guard<std::mutex> lock(gParsedNamesMutex);
    auto found = gParsedNames.find(name);
    if (found == gParsedNames.end())
    {
        MonoAssemblyName* parsed = mono_assembly_name_new(name);
        if (parsed == nullptr)
            return 0;
        found = gParsedNames.emplace(name, parsed).first;
    }
    // The runtime's record is a plain block from malloc; its size is what malloc holds for it.
    std::size_t size = malloc_usable_size(found->second);
    if (size > kAssemblyNameStorageSize)
        return 0;
    std::memcpy(assemblyName, found->second, size);
    return 1;
}

TAVIX_ADAPTER_EXPORT void mono_tavix_set_embeddinghostname(const char* name)
{
    gSettings.embeddingHostName = name != nullptr ? name : "";
}

TAVIX_ADAPTER_EXPORT mono_bool mono_gchandle_is_in_domain(uint32_t handle, MonoDomain* domain)
{
    // The player runs one domain; a handle whose object is gone belongs to it.
    MonoObject* target = mono_gchandle_get_target(handle);
    return (target != nullptr ? mono_object_get_domain(target) : mono_get_root_domain()) == domain;
}

TAVIX_ADAPTER_EXPORT void mono_thread_push_appdomain_ref(MonoDomain*)
{
    // Only one domain ever exists, and it is never unloaded: there is nothing to keep alive.
}

TAVIX_ADAPTER_EXPORT void mono_thread_pop_appdomain_ref() {}

TAVIX_ADAPTER_EXPORT void g_free(void* memory)
{
    mono_free(memory);
}

TAVIX_ADAPTER_EXPORT void mono_set_assemblies_path(const char* path)
{
    // The player separates folders with ';'; this runtime's search path uses ':', which a folder's own name may hold
    // too. Such folders are searched by the preload hook, which this runtime asks before its own search; the others
    // go into its search path. The player's folders share the data folder's path, so either all of them hold a ':'
    // or none does, and the search order stays the player's.
    static auto runtimeSetAssembliesPath = reinterpret_cast<void (*)(const char*)>(RuntimeSymbol(__func__));
    if (runtimeSetAssembliesPath == nullptr)
        return;
    gColonFolders.clear();
    if (path == nullptr)
    {
        runtimeSetAssembliesPath(nullptr);
        return;
    }
    std::string list;
    const std::string folders(path);
    for (std::size_t start = 0; start <= folders.size();)
    {
        std::size_t end = folders.find(';', start);
        if (end == std::string::npos)
            end = folders.size();
        const std::string folder = folders.substr(start, end - start);
        if (folder.find(':') != std::string::npos)
            gColonFolders.push_back(folder);
        else if (!folder.empty())
            list += (list.empty() ? "" : ":") + folder;
        start = end + 1;
    }
    static const bool hookInstalled = (mono_install_assembly_preload_hook(&PreloadFromColonFolders, nullptr), true);
    (void)hookInstalled;
    runtimeSetAssembliesPath(list.c_str());
}

TAVIX_ADAPTER_EXPORT void mono_set_dirs(const char* assemblyFolder, const char* configurationFolder)
{
    static auto runtimeSetDirs = reinterpret_cast<void (*)(const char*, const char*)>(RuntimeSymbol(__func__));
    if (runtimeSetDirs == nullptr)
        return;
    runtimeSetDirs(assemblyFolder, configurationFolder);
    // The library maps of "<configuration folder>/mono/config".
    mono_config_parse(nullptr);
}

TAVIX_ADAPTER_EXPORT void mono_jit_cleanup(MonoDomain* domain)
{
    static auto runtimeJitCleanup = reinterpret_cast<void (*)(MonoDomain*)>(RuntimeSymbol(__func__));
    ReleaseParsedNames();
    if (runtimeJitCleanup != nullptr)
        runtimeJitCleanup(domain);
}
