#pragma once
// Calls the render device makes into systems built above it (property evaluation, shader programs, built-in
// texture environments, native render plug-ins). Those systems register them at their initialization; while a
// hook is unset the device skips the call, so the device library builds and runs with nothing above it.

#include "Runtime/GfxDevice/GfxDeviceTypes.h"

class Vector4f;

struct GfxDeviceHooks
{
    // The value of a fixed-function float or vector against a property sheet.
    float (*evaluateFloat)(const LustrelFloat& value, const RuntimePropertySheet* sheet) = nullptr;
    Vector4f (*evaluateVector)(const LustrelVector& value, const RuntimePropertySheet* sheet) = nullptr;
    // Releases a sub-program's contents and deletes it (the devices without programs of their own).
    void (*deleteSubProgram)(SubProgram* program) = nullptr;
    // Creates the device's built-in texture environments into the 14 slots; and their counterpart, which unlinks
    // them from their textures and deletes them.
    void (*createBuiltinTexEnvs)(TexEnv** slots) = nullptr;
    void (*destroyBuiltinTexEnvs)(TexEnv** slots) = nullptr;
    // Hands a render event to every loaded native render plug-in.
    void (*issuePluginEvent)(int eventId) = nullptr;
    // Tells every loaded native render plug-in about the device (a GfxDeviceEventType); back ends call it when the
    // device is destroyed and around resets.
    void (*sendDeviceEventToPlugins)(void* nativeDevice, int deviceKind, int eventType) = nullptr;
};

// What happens to the device, as native render plug-ins are told.
enum GfxDeviceEventType
{
    kGfxDeviceEventInitialize = 0, // sent only when a plug-in is registered while a device exists
    kGfxDeviceEventShutdown = 1,   // the device is being destroyed
    kGfxDeviceEventBeforeReset = 2,
    kGfxDeviceEventAfterReset = 3,
};

// The registered hooks; systems above the device fill in their own entries.
GfxDeviceHooks& GetGfxDeviceHooks();
