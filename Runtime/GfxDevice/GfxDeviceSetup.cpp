/*
 * Turns the start-up options into one current render device. The options sit in a shared record
 * that parsing and the batch-mode override write and SetupGfxDevice only reads, so both must run
 * before it. Setup condenses them into a flag word and tries device kinds in turn, a null result
 * moving it on to the next. Each attempt goes through CreateGfxDeviceWithClient, which picks the
 * client hook or the factory table, so hooks and factories must be registered by then.
 */
#include "Runtime/GfxDevice/GfxDeviceSetup.h"

#include "PlatformDependent/PlatformThread.h"
#include "Runtime/GfxDevice/ColorSpace.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/Utilities/CommandLine.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
GfxDevice* CreateNullBackend(bool)
{
    return CreateNullGfxDevice();
}

// Indexed by device kind; slots after the listed ones are null too, which CreateBackendGfxDevice
// treats as a kind without a back end.
GfxBackendFactory s_Factories[kGfxBackendKindCount] = {nullptr, nullptr, nullptr, nullptr, CreateNullBackend};

constexpr GfxDeviceSetupHooks kNoHooks{};
// Never null, so Hooks() can dereference it unchecked and callers test only the single entries.
const GfxDeviceSetupHooks* s_Hooks = &kNoHooks;

const GfxDeviceSetupHooks& Hooks()
{
    return *s_Hooks;
}

void ReportStartupError(const char* text)
{
    if (Hooks().ReportError != nullptr)
        Hooks().ReportError(text);
    else
        ConsolePrintf("%s\n", text);
}
} // namespace

GfxDeviceOptions& GetGfxDeviceOptions()
{
    static GfxDeviceOptions options;
    return options;
}

void SetGfxDeviceSetupHooks(const GfxDeviceSetupHooks* hooks)
{
    s_Hooks = hooks != nullptr ? hooks : &kNoHooks;
}

void RegisterGfxBackendFactory(int kind, GfxBackendFactory factory)
{
    if (kind >= 0 && kind < kGfxBackendKindCount)
        s_Factories[kind] = factory;
}

void ParseGfxDeviceOptions()
{
    GfxDeviceOptions& options = GetGfxDeviceOptions();
    // Only the first threading option present counts.
    if (HasCommandLineOption("force-gfx-direct"))
        options.threadingMode = kGfxThreadingForceDirect;
    else if (HasCommandLineOption("force-gfx-st"))
        options.threadingMode = kGfxThreadingForceST;
    else if (HasCommandLineOption("force-gfx-mt"))
        options.threadingMode = kGfxThreadingForceMT;
    // Every kind option is tested, so the last one present in this order wins.
    if (HasCommandLineOption("force-opengl"))
        options.forcedKind = kGfxBackendOpenGL;
    if (HasCommandLineOption("force-d3d11"))
        options.forcedKind = kGfxBackendD3D11;
    if (HasCommandLineOption("force-gles11"))
        options.forcedKind = kGfxBackendGLES;
    if (HasCommandLineOption("force-gles20"))
        options.forcedKind = kGfxBackendGLES20;
    // Leaves forcedKind alone: with no kind option, setup goes straight to its Direct3D 9 attempt.
    if (HasCommandLineOption("force-d3d9-ref"))
        options.referenceDevice = true;
}

void ApplyBatchModeGfxDeviceKind()
{
    // Overwrites a kind taken from the command line, which holds only if parsing has already run.
    if (InBatchMode())
        GetGfxDeviceOptions().forcedKind = kGfxBackendNull;
}

bool SetupGfxDevice()
{
    const GfxDeviceOptions& options = GetGfxDeviceOptions();
    const GfxDeviceSetupHooks& hooks = Hooks();
    int processors = hooks.CountProcessors != nullptr ? hooks.CountProcessors() : CountProcessors();
    bool wantsMT = hooks.WantsMultithreadedRendering != nullptr && hooks.WantsMultithreadedRendering();
    bool threaded = processors > 1 && IsInteractive() && wantsMT;
    // Forced MT skips all three conditions, even on one processor. Forced direct keeps the
    // automatic result, so flags can become 1 | 4 = 5; the direct bit then wins at creation.
    if (options.threadingMode == kGfxThreadingForceMT)
        threaded = true;
    else if (options.threadingMode == kGfxThreadingForceST)
        threaded = false;

    UInt32 flags = threaded ? UInt32(kGfxCreateThreaded) : 0u;
    if (options.threadingMode == kGfxThreadingForceDirect)
        flags |= kGfxCreateDirect;
    if (options.referenceDevice)
        flags |= kGfxCreateReference;

    GfxDevice* device = nullptr;
    if (options.forcedKind >= 0)
    {
        ConsolePrintf("Forcing GfxDevice: %d\n", options.forcedKind);
        // Only Direct3D 9 may run threaded when forced.
        UInt32 forcedFlags = flags;
        // The extra bit goes into a copy: with flags 1, a forced OpenGL device is tried with 5,
        // while the fall-backs below still use 1.
        if (options.forcedKind != kGfxBackendD3D9 && options.forcedKind != 6)
            forcedFlags |= kGfxCreateDirect;
        device = CreateGfxDeviceWithClient(options.forcedKind, forcedFlags);
    }
    // Reached when no kind was forced and also when the forced one failed.
    if (device == nullptr)
    {
        device = CreateGfxDeviceWithClient(kGfxBackendD3D9, flags);
        // A failed reference request ends here without trying OpenGL, and returns before the
        // current device or colour space is touched.
        if (device == nullptr && (flags & kGfxCreateReference))
        {
            ReportStartupError("Failed to initialize Direct3D 9 REF device.\r\nMake sure you have DX9 SDK installed.");
            return false;
        }
        if (device == nullptr)
        {
            ConsolePrintf("D3D9 initialization failed, trying OpenGL\n");
            device = CreateGfxDeviceWithClient(kGfxBackendOpenGL, flags);
            if (device == nullptr)
                ReportStartupError("Failed to initialize Direct3D 9.\r\nMake sure you have DirectX 9.0c installed, "
                                   "have drivers for your\r\ngraphics card and have not disabled 3D "
                                   "acceleration\r\nin display settings.");
        }
    }

    SetGfxDevice(device);
    SetCurrentColorSpace(hooks.ActiveColorSpace != nullptr ? hooks.ActiveColorSpace() : kGammaColorSpace);
    return device != nullptr;
}

GfxDevice* CreateGfxDeviceWithClient(int kind, UInt32 flags)
{
    bool reference = (flags & kGfxCreateReference) != 0;
    // A back end made directly learns only the reference bit; the client hook gets all flags, and
    // is called even without the threaded bit.
    if ((flags & kGfxCreateDirect) || Hooks().CreateDeviceClient == nullptr)
        return CreateBackendGfxDevice(kind, reference);
    return Hooks().CreateDeviceClient(kind, flags);
}

GfxDevice* CreateBackendGfxDevice(int kind, bool reference)
{
    // The range tests must come before the table lookup, since they keep the index inside the
    // array.
    if (kind < 0 || kind >= kGfxBackendKindCount || s_Factories[kind] == nullptr)
        return nullptr;
    return s_Factories[kind](reference);
}

void ReloadGraphicsResources(UInt32 flags)
{
    const GfxDeviceSetupHooks& hooks = Hooks();
    if ((flags & kReloadTextures) && hooks.ReloadAllTextures != nullptr)
        hooks.ReloadAllTextures();
    if ((flags & kReloadShaderPrograms) && hooks.RecreateAllShaderPrograms != nullptr)
        hooks.RecreateAllShaderPrograms();
    // Depends on no flag, so even a call with 0 refreshes the bindings.
    if (hooks.RefreshSkinnedClothBindings != nullptr)
        hooks.RefreshSkinnedClothBindings();
    if ((flags & kReloadReleaseRenderTextures) && hooks.ReleaseAllRenderTextures != nullptr)
        hooks.ReleaseAllRenderTextures();
}
