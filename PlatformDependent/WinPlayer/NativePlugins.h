#pragma once
// Native render plug-ins: shared libraries in the data folder's "Plugins" folder that scripts import. Each loaded
// library is recorded once, in load order, with its two optional entry points ("TavixSetGraphicsDevice" and
// "TavixRenderEvent"), and then hears about the render device (initialize, shutdown, resets) and the render events
// that scripts issue. Records are never removed and libraries never unloaded.
//
// Threads: imports may be resolved on any thread that calls a script, while render events arrive on the thread that
// executes device commands; one re-entrant lock covers the table and every call into a plug-in, so the table never
// grows under a reader and a plug-in hears its initialize event before any render event.

#include "Runtime/Utilities/EngineString.h"

// The entry points a plug-in may export.
typedef void (*PluginSetGraphicsDeviceFunc)(void* nativeDevice, int deviceKind, int eventType);
typedef void (*PluginRenderEventFunc)(int eventId);

// Records a library loaded with PlatformLoadDynamicLibrary and returns its index; a library already recorded keeps
// its index. When a render device exists, the new plug-in's set-device entry gets the initialize event at once.
// -1 when the table cannot grow (the memory manager has reported it).
int RegisterNativePluginModule(void* module);
// The number of recorded plug-ins.
int NativePluginCount();

// Calls every set-device entry, in load order, with the three values (the render device back ends call this).
void SendDeviceEventToPlugins(void* nativeDevice, int deviceKind, int eventType);
// Calls every render-event entry, in load order, with the device state invalidated before and after each call, so
// neither the plug-in nor the engine trusts state the other changed. Nothing without a render device.
void SendRenderEventToPlugins(int eventId);

// The plug-in file of a library name, "Plugins/<name>.so" under the data folder (the base folder), when that file
// exists; otherwise the name unchanged. The extension is always appended. A name that would leave the folder
// (empty, absolute, "." or "..", separators, control characters) is never joined and comes back unchanged.
EngineString FindPluginPath(const EngineString& name);

// The managed runtime's resolver for the library of a script import: the name itself when FindPluginPath finds no
// plug-in file (the runtime then tries the system loader), else the plug-in's path after loading and recording the
// library (a library that fails to load is ignored; its path is still returned). Null for null. The path returned
// stays valid until the calling thread's next call.
const char* LoadNativePluginByName(const char* name);
