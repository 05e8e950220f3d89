#pragma once
// Choosing and creating the render device once at start-up: the device options of the command line, direct or
// threaded rendering, the forced or default back end with its fall-backs, and the creation switch from a device
// kind to its back end. Back ends register their factories in a table, so a new back end is added without
// touching the selection. Main thread only.
//
// Start-up order: StoreCommandLine, ParseGfxDeviceOptions, ApplyBatchModeGfxDeviceKind, SetupGfxDevice
// ("Failed to initialize graphics" when it answers false), and DestroyGfxDevice at shutdown.

#include "Runtime/GfxDevice/GfxDeviceTypes.h"

class GfxDevice;

// Creation flags of CreateGfxDeviceWithClient.
enum : UInt32
{
    kGfxCreateThreaded = 1,  // the back end runs on the render thread behind the client
    kGfxCreateReference = 2, // ask Direct3D 9 for its reference rasterizer
    kGfxCreateDirect = 4,    // no client: the back end is the current device
};

// Threading modes chosen by the options.
enum GfxThreadingMode
{
    kGfxThreadingAuto = 0,
    kGfxThreadingForceMT = 1,     // "force-gfx-mt"
    kGfxThreadingForceST = 2,     // "force-gfx-st"
    kGfxThreadingForceDirect = 3, // "force-gfx-direct"
};

// The three settings the options write; set once while the command line is read.
struct GfxDeviceOptions
{
    int forcedKind = -1; // -1: none
    int threadingMode = kGfxThreadingAuto;
    bool referenceDevice = false;
};
GfxDeviceOptions& GetGfxDeviceOptions();

// Makes a back end; null when it cannot be initialised. The flag asks Direct3D 9 for its reference device.
typedef GfxDevice* (*GfxBackendFactory)(bool reference);
// Registers (or, with null, removes) the factory of a device kind; kinds outside 0..10 are ignored. The null
// device (kind 4) is built in.
void RegisterGfxBackendFactory(int kind, GfxBackendFactory factory);

// Calls into systems above the device that start-up and resets need; with nothing registered (or a null entry) each
// falls back as noted, so the device starts alone.
struct GfxDeviceSetupHooks
{
    // Logical processors (unset: the platform's count).
    int (*CountProcessors)();
    // The player settings' wish for multithreaded rendering (unset: false).
    bool (*WantsMultithreadedRendering)();
    // The player settings' active colour space (unset: 0, gamma).
    int (*ActiveColorSpace)();
    // Reports a start-up error for the error dialog (unset: the text is logged with "%s\n").
    void (*ReportError)(const char* text);
    // Builds the threaded client around a back end of the kind (unset: the back end is created directly).
    GfxDevice* (*CreateDeviceClient)(int kind, UInt32 flags);
    // Re-uploads every texture after a device reset (unset: skipped).
    void (*ReloadAllTextures)();
    // Re-creates every shader program after a device reset (unset: skipped).
    void (*RecreateAllShaderPrograms)();
    // Re-binds skinned cloth to its meshes after any reload (unset: skipped).
    void (*RefreshSkinnedClothBindings)();
    // Releases every render texture after a device reset (unset: skipped).
    void (*ReleaseAllRenderTextures)();
};
// Registers the hooks (the table must outlive its use); null removes them.
void SetGfxDeviceSetupHooks(const GfxDeviceSetupHooks* hooks);

// Reads the device options of the stored command line into GetGfxDeviceOptions.
void ParseGfxDeviceOptions();
// In batch mode the forced kind becomes the null device.
void ApplyBatchModeGfxDeviceKind();
// Creates the device and makes it current; true when a device exists afterwards.
bool SetupGfxDevice();
// Creates the device of a kind behind the threaded client, or directly with kGfxCreateDirect.
GfxDevice* CreateGfxDeviceWithClient(int kind, UInt32 flags);
// The back end of a kind from its registered factory; null for a kind without one.
GfxDevice* CreateBackendGfxDevice(int kind, bool reference);

// What ReloadGraphicsResources re-creates.
enum : UInt32
{
    kReloadReleaseRenderTextures = 1,
    kReloadShaderPrograms = 2,
    kReloadTextures = 4,
};
// Re-creates the device-side copies of assets after a device reset: textures (4), shader programs (2), skinned cloth
// bindings (always), render-texture surfaces (1), in that order.
void ReloadGraphicsResources(UInt32 flags);
