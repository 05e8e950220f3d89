/*
 * Contexts are created, switched and destroyed here through one GLPlatform, with file-level
 * handles for the master and the active context and a set of the registered ones. StartGLBackend
 * must come first: it makes the master current, loads the function table and fills the
 * capabilities, each step needing the one before. Later switches go through SetActiveGLContext,
 * which handles device ownership, down to ActivateGLContextRaw, which makes the platform call and
 * resets bindings and cached state. Making a context current and recording it as active are
 * separate steps, and callers that want both do both.
 */
#include "Runtime/GfxDevice/opengl/GLContext.h"

#include "PlatformDependent/Linux/GL/GLPlatform.h"
#include "PlatformDependent/PlatformWindow.h"
#include "Runtime/GfxDevice/DeviceCaps.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/opengl/GLCaps.h"
#include "Runtime/GfxDevice/opengl/GLVertexArrayState.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Utilities/LogAssert.h"

#include <cstdint>

namespace
{
std::unique_ptr<GLPlatform> s_Platform;
GraphicsContextHandle s_Master = nullptr;
GraphicsContextHandle s_Active = nullptr;

// StartGLBackend passes the platform itself as the user pointer when the caller gives no loader of
// its own.
void* PlatformProcAddress(const char* name, void* user)
{
    return static_cast<GLPlatform*>(user)->GetProcAddress(name);
}

unsigned long long HandleNumber(const void* pointer)
{
    return static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(pointer));
}

// Master failures leave nothing behind: the record is unregistered and the platform context destroyed.
bool FailStart()
{
    DestroyMasterGLContext();
    return false;
}
} // namespace

void SetGLPlatform(std::unique_ptr<GLPlatform> platform)
{
    s_Platform = std::move(platform);
}

GLPlatform* GetGLPlatform()
{
    return s_Platform.get();
}

GLPlatformFeatures GetGLPlatformFeatures()
{
    return s_Platform != nullptr ? s_Platform->Features() : GLPlatformFeatures();
}

GraphicsContextHandle GetMasterGraphicsContext()
{
    return s_Master;
}

void SetMasterGraphicsContext(GraphicsContextHandle context)
{
    s_Master = context;
}

GraphicsContextHandle GetActiveGLContextHandle()
{
    return s_Active;
}

// Only the record changes; the context current on the thread stays as it is until
// SetActiveGLContext is called.
void SetActiveGLContextHandle(GraphicsContextHandle context)
{
    s_Active = context;
}

std::set<GraphicsContextHandle>& GetGLContexts()
{
    // A function-local static is built on first use, so the set exists even for a caller that runs
    // during static initialisation.
    static std::set<GraphicsContextHandle> contexts;
    return contexts;
}

bool StartGLBackend(GLProcAddressFunction getProcAddress, void* user)
{
    // A platform chosen earlier through SetGLPlatform is kept.
    if (s_Platform == nullptr)
        s_Platform = CreateGLPlatform();
    if (s_Platform == nullptr)
    {
        ErrorString(("GLContext: failed to create offscreen window: " + GLPlatformErrorText()).c_str());
        return false;
    }
    GLPlatformContext* masterContext = s_Platform->CreateMasterContext();
    if (masterContext == nullptr)
    {
        ErrorString(("GLContext: failed to create offsceen context: " + GLPlatformErrorText()).c_str());
        return false;
    }
    // The record is stored and registered before the first step that can fail after it, because
    // FailStart finds what to tear down through s_Master.
    GraphicsContextHandle master = new GraphicsContextRecord{masterContext, nullptr};
    SetMasterGraphicsContext(master);
    GetGLContexts().insert(master);
    SetActiveGLContextHandle(master);
    if (!SetActiveGLContext(master, true))
        return FailStart();

    if (getProcAddress == nullptr)
    {
        getProcAddress = PlatformProcAddress;
        user = s_Platform.get();
    }
    // Loading waits until the master is current, since a platform may resolve entry points only
    // for a current context.
    LoadGLExtensionEntryPoints(getProcAddress, user);
    // Nothing can be asked of the context without these two.
    GLFunctions& gl = GetGLFunctions();
    // glGetString is checked by itself first, because the full check needs the extension text that
    // it returns. A null text is treated as an empty list.
    const char* missing = gl.glGetString == nullptr ? "glGetString" : nullptr;
    if (missing == nullptr)
    {
        const GLubyte* extensions = gl.glGetString(GL_EXTENSIONS);
        missing = FindMissingGLEntryPoint(extensions != nullptr ? reinterpret_cast<const char*>(extensions) : "");
    }
    if (missing != nullptr)
    {
        ConsolePrintf("GL: the driver lacks the entry point %s\n", missing);
        return FailStart();
    }

    InitGLCaps(GetDeviceCaps());
    // ApplyGLDriverWorkarounds sets this flag for drivers that cannot be used at all; the master
    // then goes away again.
    if (GetDeviceCaps().brokenGL)
    {
        ConsolePrintf("GL: OpenGL implementation totally broken, disable\n");
        return FailStart();
    }
    return true;
}

// The result tells only whether the switch on the calling thread worked. On the main thread,
// ownership is held just for that switch and given back before the device is asked to activate the
// context on its side. The active handle is not touched.
bool SetActiveGLContext(GraphicsContextHandle context, bool localOnly)
{
    const bool mainThread = Thread::IsMainThread();
    if (mainThread && HasGfxDevice())
        CurrentGfxDevice().AcquireDeviceOwnership();
    const bool activated = ActivateGLContextRaw(context, 0);
    if (mainThread && HasGfxDevice())
        CurrentGfxDevice().ReleaseDeviceOwnership();
    if (!localOnly && HasGfxDevice() && mainThread)
        CurrentGfxDevice().ActivateGraphicsContext(context);
    return activated;
}

bool ActivateGLContextRaw(GraphicsContextHandle context, UInt32 flags)
{
    // Before a device exists there are no bindings or cached state to reset, so the flag matters
    // only once there is one.
    const bool resetState = (flags & kGLActivateKeepState) == 0 && HasGfxDevice();
    if (resetState)
        ReleaseGLBindings();
    bool activated = false;
    // A null handle is valid here and asks the platform to make no context current.
    if (s_Platform != nullptr)
        activated = s_Platform->MakeCurrent(context != nullptr ? context->context : nullptr);
    if (!activated)
    {
        char text[512];
        std::snprintf(text, sizeof(text), "GLContext: failed to activate %llx: %s\n",
                      HandleNumber(context != nullptr ? context->context : nullptr),
                      s_Platform != nullptr ? GLPlatformErrorText().c_str() : "no GL platform");
        ConsolePrintf("%s", text);
    }
    if (resetState)
    {
        // The first release cleaned the context being left, this one cleans the context now
        // current. The cached state described the old context, so keeping it would let the device
        // skip calls the new one needs. This also runs after a failed switch.
        ReleaseGLBindings();
        BackendGfxDevice().InvalidateState();
    }
    return activated;
}

bool ReactivateMasterGLContext()
{
    // Without a master there is nothing to reactivate; making no context current is not a success.
    if (s_Master == nullptr)
    {
        AssertString("!ctx.IsValid()");
        return false;
    }
    return SetActiveGLContext(s_Master, false);
}

bool ReactivateActiveGLContext()
{
    if (s_Active == nullptr)
        return false;
    return SetActiveGLContext(s_Active, false);
}

void ReturnToMasterGLContext()
{
    GfxDeviceOwnershipScope ownership;
    if (s_Active != s_Master && s_Active != nullptr)
    {
        // The GPU has to finish with the window context before that context is destroyed.
        if (GetGLFunctions().glFinish != nullptr)
            GetGLFunctions().glFinish();
        SetActiveGLContext(s_Master, false);
        // DestroyGLContext takes its handle by reference and resets s_Active on the way. Passing
        // s_Active itself would make the argument turn into the master halfway through, and the
        // master would be deleted instead.
        GraphicsContextHandle active = s_Active;
        DestroyGLContext(active);
    }
    SetActiveGLContextHandle(s_Master);
}

void DestroyGLContext(GraphicsContextHandle& context)
{
    GfxDeviceOwnershipScope ownership;
    if (context != nullptr && context == s_Master)
    {
        // The master lives until DestroyMasterGLContext; destroying it here would leave every other context
        // without the objects they share.
        AssertString("GetMasterGraphicsContext () == contextHandle");
        return;
    }
    if (context == nullptr)
        return;
    // The active handle must leave this record before it is deleted, so it falls back to the
    // master.
    if (context == s_Active)
        SetActiveGLContextHandle(s_Master);
    GetGLContexts().erase(context);
    if (HasGfxDevice() && s_Platform != nullptr)
    {
        // Bindings can be released only in the current context, so the doomed one is made current
        // for a moment. Afterwards the previous context returns, unless it was this very one; then
        // none is left current, so that no destroyed context stays in use.
        GLPlatformContext* previous = s_Platform->CurrentContext();
        if (s_Platform->MakeCurrent(context->context))
            ReleaseGLBindings();
        s_Platform->MakeCurrent(previous != context->context ? previous : nullptr);
    }
    if (s_Platform != nullptr)
        s_Platform->DestroyContext(context->context);
    delete context;
    context = nullptr;
}

void DestroyMasterGLContext()
{
    GfxDeviceOwnershipScope ownership;
    if (s_Master == nullptr)
        return;
    GetGLContexts().erase(s_Master);
    if (s_Platform != nullptr)
    {
        // The context is released from the thread before it is destroyed.
        s_Platform->MakeCurrent(nullptr);
        s_Platform->DestroyContext(s_Master->context);
    }
    // Without this the active handle would point at the record deleted below.
    if (s_Active == s_Master)
        s_Active = nullptr;
    delete s_Master;
    s_Master = nullptr;
}

GraphicsContextRecord GetCurrentWGLContext()
{
    GraphicsContextRecord record;
    record.context = s_Platform != nullptr ? s_Platform->CurrentContext() : nullptr;
    return record;
}

void SwapGLContextBuffers(GraphicsContextHandle context)
{
    if (context != nullptr && s_Platform != nullptr)
        s_Platform->SwapBuffers(context->context);
}

void ReleaseGLBindings()
{
    const GLFunctions& gl = GetGLFunctions();
    const DeviceCaps& caps = GetDeviceCaps();
    // Until the function table is loaded there is nothing to call.
    if (gl.glDisable == nullptr)
        return;
    const int units = caps.supportsMultitexture && gl.glActiveTextureARB != nullptr ? caps.maxTextureUnits : 1;
    // Counting down leaves unit 0 selected at the end: with 4 units the order is 3, 2, 1, 0. With
    // a single unit the selector is not called, as it may be absent.
    for (int unit = units - 1; unit >= 0; --unit)
    {
        if (units > 1)
            gl.glActiveTextureARB(GL_TEXTURE0_ARB + unit);
        gl.glDisable(GL_TEXTURE_1D);
        gl.glDisable(GL_TEXTURE_2D);
        // Disabling a target the driver does not know would raise an OpenGL error, hence the
        // capability checks.
        if (caps.supports3DTextures)
            gl.glDisable(GL_TEXTURE_3D);
        if (caps.supportsCubeMaps)
            gl.glDisable(GL_TEXTURE_CUBE_MAP_ARB);
    }
    if (HasGfxDevice())
        BackendGfxDevice().BindGpuPrograms(nullptr, nullptr, nullptr);
    UnbindGLBuffers();
}

bool QueryWGLExtension(const char* name)
{
    static bool s_Fetched = false;
    static EngineString s_Extensions;
    if (!s_Fetched)
    {
        // The flag is set before the fetch, so an empty result is remembered and logged once as
        // well; a platform set later is not asked again.
        s_Fetched = true;
        if (s_Platform != nullptr)
            s_Extensions = s_Platform->Extensions().c_str();
        if (s_Extensions.empty())
            ConsolePrintf("    WGL extensions: none!\n");
        else
            ConsolePrintf("    WGL extensions: %s\n", s_Extensions.c_str());
    }
    return !s_Extensions.empty() && ExtensionListContains(s_Extensions.c_str(), name);
}

GraphicsContextHandle CreateGLContextForWindow(PlatformWindow* window, int samples, int swapInterval,
                                               int* actualSamples)
{
    // Cleared first, so each failure return below reports 0 samples.
    if (actualSamples != nullptr)
        *actualSamples = 0;
    void* systemWindow = PlatformRealizeWindow(window) ? PlatformSystemWindow(window) : nullptr;
    if (systemWindow == nullptr || s_Platform == nullptr)
    {
        ErrorString(("GLContext: failed to get DC for window: " + PlatformWindowErrorText()).c_str());
        return nullptr;
    }
    int obtained = 0;
    GLPlatformContext* context = s_Platform->CreateWindowContext(systemWindow, samples, &obtained);
    if (context == nullptr)
    {
        ErrorString(("GLContext: failed to create context for window: " + GLPlatformErrorText()).c_str());
        return nullptr;
    }
    if (GetGLPlatformFeatures().swapControl)
        s_Platform->SetSwapInterval(swapInterval);
    GraphicsContextHandle record = new GraphicsContextRecord{context, window};
    // Not local only, so an existing device is told to use the new context too; the record becomes
    // the active one right after.
    SetActiveGLContext(record, false);
    SetActiveGLContextHandle(record);
    // The platform may grant fewer samples than asked: a request for 4 that obtains 2 enables
    // multisampling and reports 2, while 0 obtained leaves it off and reports 0.
    if (obtained > 0)
    {
        GetGLFunctions().glEnable(GL_MULTISAMPLE_ARB);
        if (actualSamples != nullptr)
            *actualSamples = obtained;
    }
    GetGLContexts().insert(record);
    return record;
}
