#include "PlatformDependent/WinPlayer/NativePlugins.h"

#include "PlatformDependent/PlatformDynamicLibrary.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceHooks.h"
#include "Runtime/Threads/Mutex.h"
#include "Runtime/Utilities/File.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <cstring>

namespace
{
struct NativePlugin
{
    void* module;
    PluginSetGraphicsDeviceFunc setGraphicsDevice; // null when the library lacks it
    PluginRenderEventFunc renderEvent;             // null when the library lacks it
};

// The table and its lock, made on first use and kept for the whole run (plug-ins are never unloaded).
struct NativePluginTable
{
    Mutex mutex;
    dynamic_array<NativePlugin> plugins{kMemUtility};
};

NativePluginTable& Table()
{
    static NativePluginTable table;
    return table;
}

// The longest plug-in path the resolver hands back, terminator included; a longer one is treated as not found.
constexpr std::size_t kPluginPathCapacity = 4096;
// Per thread, since the runtime may resolve imports on several threads at once.
thread_local char t_PluginPath[kPluginPathCapacity];
} // namespace

int RegisterNativePluginModule(void* module)
{
    NativePluginTable& table = Table();
    Mutex::AutoLock lock(table.mutex);
    for (std::uint32_t index = 0; index < table.plugins.size(); ++index)
    {
        if (table.plugins[index].module == module)
            return int(index);
    }
    NativePlugin plugin;
    plugin.module = module;
    plugin.setGraphicsDevice =
        reinterpret_cast<PluginSetGraphicsDeviceFunc>(PlatformDynamicLibrarySymbol(module, "TavixSetGraphicsDevice"));
    plugin.renderEvent =
        reinterpret_cast<PluginRenderEventFunc>(PlatformDynamicLibrarySymbol(module, "TavixRenderEvent"));
    const std::uint32_t index = table.plugins.size();
    table.plugins.push_back(plugin);
    if (table.plugins.size() == index)
        return -1;
    if (HasGfxDevice() && plugin.setGraphicsDevice != nullptr)
    {
        GfxDevice& device = CurrentGfxDevice();
        plugin.setGraphicsDevice(device.NativeDeviceHandle(), device.GetRenderer(), kGfxDeviceEventInitialize);
    }
    return int(index);
}

int NativePluginCount()
{
    NativePluginTable& table = Table();
    Mutex::AutoLock lock(table.mutex);
    return int(table.plugins.size());
}

void SendDeviceEventToPlugins(void* nativeDevice, int deviceKind, int eventType)
{
    NativePluginTable& table = Table();
    Mutex::AutoLock lock(table.mutex);
    for (const NativePlugin& plugin : table.plugins)
    {
        if (plugin.setGraphicsDevice != nullptr)
            plugin.setGraphicsDevice(nativeDevice, deviceKind, eventType);
    }
}

void SendRenderEventToPlugins(int eventId)
{
    if (!HasGfxDevice())
        return;
    GfxDevice& device = BackendGfxDevice();
    NativePluginTable& table = Table();
    Mutex::AutoLock lock(table.mutex);
    for (const NativePlugin& plugin : table.plugins)
    {
        if (plugin.renderEvent == nullptr)
            continue;
        device.InvalidateState();
        plugin.renderEvent(eventId);
        device.InvalidateState();
    }
}

EngineString FindPluginPath(const EngineString& name)
{
    // The name comes from a script assembly, which may have been downloaded: it must not lead out of "Plugins".
    if (!IsConfinedFolderName(name) || IsAbsolutePath(name))
        return name;
    EngineString path = MakeAbsolutePath(AppendPathExtension(JoinPath("Plugins", name), "so"));
    return FileExists(path) ? path : name;
}

const char* LoadNativePluginByName(const char* name)
{
    if (name == nullptr)
        return nullptr;
    const EngineString path = FindPluginPath(name);
    if (path == name || path.size() >= kPluginPathCapacity)
        return name;
    std::memcpy(t_PluginPath, path.c_str(), path.size() + 1);
    if (void* module = PlatformLoadDynamicLibrary(t_PluginPath))
        RegisterNativePluginModule(module);
    return t_PluginPath;
}
