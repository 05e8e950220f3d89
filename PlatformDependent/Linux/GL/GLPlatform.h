#pragma once
// GLPlatform: where OpenGL contexts come from. The OpenGL back end renders with one hidden master context, made
// first and kept for the whole run, and one context per game window; every window context shares its objects
// (textures, buffers, programs) with the master, so what was uploaded before a screen-mode change survives it.
//
// Two implementations:
// - SDL2 (CreateSDLGLPlatform), when a display exists: compatibility-profile contexts; the master is the context of
//   a hidden 32 x 32 SDL window. Contexts share objects only within one display connection, which is why the master
//   is an SDL context too and not a headless one.
// - EGL on Mesa's surfaceless platform (CreateEGLSurfacelessGLPlatform), without a display: the master draws into
//   a small pbuffer; there are no window contexts. The player uses it when no display exists, and tests use it to
//   render headless.
//
// All GL functions, core ones included, are reached through GetProcAddress: nothing links the GL library itself,
// and a function the driver lacks shows up as null where the caller can check it.
//
// Every operation runs on the thread that made the platform, except MakeCurrent, CurrentContext and
// GetProcAddress, which the render thread uses too. Failures answer false or null and leave their reason in
// GLPlatformErrorText(); nothing here logs.
//
// A worked example (compiled and run by PlatformDependent/Linux/Tests/GLPlatformTests.cpp):
//
//     std::unique_ptr<GLPlatform> platform = CreateGLPlatform();  // SDL2 with a display, else EGL
//     GLPlatformContext* master = platform ? platform->CreateMasterContext() : nullptr;
//     if (master == nullptr || !platform->MakeCurrent(master))
//         return false;                                           // the caller falls back to another device
//     auto getString = reinterpret_cast<const unsigned char* (*)(unsigned)>(platform->GetProcAddress("glGetString"));
//     const char* version = reinterpret_cast<const char*>(getString(0x1F02 /* GL_VERSION */));
//     ...
//     // A window: its system window must have been opened for OpenGL (SDL_WINDOW_OPENGL).
//     GLPlatformContext* windowContext = platform->CreateWindowContext(sdlWindow);  // shares master's objects
//     platform->MakeCurrent(windowContext);
//     platform->SetSwapInterval(1);
//     ... draw ...
//     platform->SwapBuffers(windowContext);
//     platform->MakeCurrent(nullptr);
//     platform->DestroyContext(windowContext);
//     platform->DestroyContext(master);

#include <memory>
#include <string>

// A context made by a GLPlatform; valid until DestroyContext.
struct GLPlatformContext;

// What the platform offers beyond plain contexts.
struct GLPlatformFeatures
{
    bool swapControl = false;       // SetSwapInterval works
    bool pixelFormatChoice = false; // window contexts can ask for a multisampled format
    bool multisample = false;       // multisampled window formats exist
    int videoMemoryMB = 0;          // what the driver's renderer query reports for the current context; 0: unknown
};

class GLPlatform
{
public:
    virtual ~GLPlatform() = default;

    // The platform's name for the log ("SDL2 x11", "EGL surfaceless").
    virtual const char* Name() const = 0;
    // Makes the hidden master context (compatibility profile, 32 x 32, RGBA8, depth 24, stencil 8); null on failure.
    // At most one master exists at a time.
    virtual GLPlatformContext* CreateMasterContext() = 0;
    // Makes a double-buffered context on a system window (an SDL_Window* opened with SDL_WINDOW_OPENGL) sharing
    // the master's objects, asking for the given multisample count (0: none) and writing the count obtained;
    // null without a master, for a window that is not an OpenGL window, or on a platform without windows. The
    // context is current on the calling thread afterwards.
    virtual GLPlatformContext* CreateWindowContext(void* systemWindow, int samples, int* actualSamples) = 0;
    // Makes the context current on the calling thread (null: none); false when the switch failed, in which case
    // the previous context may be gone too.
    virtual bool MakeCurrent(GLPlatformContext* context) = 0;
    // The context of this platform current on the calling thread, or null.
    virtual GLPlatformContext* CurrentContext() const = 0;
    // Presents the context's back buffer; nothing for a context without one (the master).
    virtual void SwapBuffers(GLPlatformContext* context) = 0;
    // How many vertical blanks a swap of the current context waits for (0: none); false when unsupported.
    virtual bool SetSwapInterval(int interval) = 0;
    // Destroys a context; when it is current, no context is current afterwards. Null is ignored.
    virtual void DestroyContext(GLPlatformContext* context) = 0;
    // The address of a GL (or platform) function by name, or null. Needs no current context; an address is only
    // valid for contexts of this platform. A dispatching GL library may answer any "gl" name with a stub, so
    // whether a function works follows from the context's version and extensions, not from a non-null address.
    virtual void* GetProcAddress(const char* name) const = 0;
    // The platform's extension string (EGL or GLX), blank-separated; empty when there is none.
    virtual std::string Extensions() const = 0;
    // The driver behind the platform ("Mesa Project 1.5"), for the log.
    virtual std::string DriverDescription() const = 0;
    // What the platform offers.
    virtual GLPlatformFeatures Features() const = 0;
};

// The platform this process should use: SDL2 when a display exists, otherwise EGL surfaceless; null when neither
// can make contexts here.
std::unique_ptr<GLPlatform> CreateGLPlatform();
// EGL on Mesa's surfaceless platform; null when EGL or the surfaceless platform is missing.
std::unique_ptr<GLPlatform> CreateEGLSurfacelessGLPlatform();
// SDL2 contexts on the display; null without a display.
std::unique_ptr<GLPlatform> CreateSDLGLPlatform();

// Why the calling thread's last failing platform call (creation included) failed.
std::string GLPlatformErrorText();
// Sets that text; for the implementations.
void SetGLPlatformErrorText(std::string text);
