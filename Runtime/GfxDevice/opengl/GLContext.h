#pragma once
// The OpenGL contexts of the back end: one hidden master context made first and kept for the whole run, and one
// context per game window sharing the master's objects; which of them the device renders with (the active one);
// switching contexts on the main thread or the render thread; and the start of the back end, which makes the
// master, loads the function table and reads the capabilities. Contexts come from the GLPlatform; everything here
// runs on the main thread unless said otherwise, and nothing takes a lock.

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/opengl/GLFunctions.h"

#include <memory>
#include <set>

class GLPlatform;
struct GLPlatformContext;
struct GLPlatformFeatures;
struct PlatformWindow;

// A context record: the platform's context and the window it draws into (null for the master).
struct GraphicsContextRecord
{
    GLPlatformContext* context = nullptr;
    PlatformWindow* window = nullptr;
};

// Chooses the GL platform (tests pick one; otherwise StartGLBackend makes the one CreateGLPlatform picks).
void SetGLPlatform(std::unique_ptr<GLPlatform> platform);
// The platform in use; null before one is set or made.
GLPlatform* GetGLPlatform();
// What the platform in use offers; nothing without one.
GLPlatformFeatures GetGLPlatformFeatures();

GraphicsContextHandle GetMasterGraphicsContext();
void SetMasterGraphicsContext(GraphicsContextHandle context);
// The context the device renders with and presents: a window's once one exists, else the master.
GraphicsContextHandle GetActiveGLContextHandle();
void SetActiveGLContextHandle(GraphicsContextHandle context);
// Every live context.
std::set<GraphicsContextHandle>& GetGLContexts();

// Everything the back end's factory does before it builds the device: makes the platform (when none is set) and
// the master context, makes the master active and current, loads the function table (through getProcAddress when
// given, else the platform's) and checks it, and fills GetDeviceCaps(). False, with the master torn down again,
// when any step fails or the capabilities mark the driver as broken; device selection then falls back.
bool StartGLBackend(GLProcAddressFunction getProcAddress = nullptr, void* user = nullptr);

// Makes a context current on the calling thread; from the main thread it takes device ownership around the switch
// and, unless localOnly, asks the device to make it current on the render thread too.
bool SetActiveGLContext(GraphicsContextHandle context, bool localOnly);
// Makes a context current; with flag bit 0 clear the device's bindings are released around the switch and its
// cached state forgotten afterwards. Logs and answers false when the switch fails.
bool ActivateGLContextRaw(GraphicsContextHandle context, UInt32 flags);
enum : UInt32
{
    kGLActivateKeepState = 1,
};
bool ReactivateMasterGLContext();
bool ReactivateActiveGLContext();
// Destroys the active window context (after the GPU finished with it) and makes the master active again.
void ReturnToMasterGLContext();
// Destroys a window context and clears the handle; refuses the master.
void DestroyGLContext(GraphicsContextHandle& context);
void DestroyMasterGLContext();
// The calling thread's current platform context, window empty.
GraphicsContextRecord GetCurrentWGLContext();
// Presents the context's back buffer.
void SwapGLContextBuffers(GraphicsContextHandle context);
// Puts the back end's bindings into a neutral state before its context changes: every texture unit disabled, no
// GPU program, no vertex or index buffer.
void ReleaseGLBindings();
// Whole-word test in the platform's extension string; the string is fetched and logged on the first call.
bool QueryWGLExtension(const char* name);

// Makes a context for a window's system window (opened for OpenGL), sharing the master's objects, with the swap
// interval given and multisampling when samples were obtained; it becomes the active context and is registered.
// Null (logged) when the window has no OpenGL system window or the platform refuses.
GraphicsContextHandle CreateGLContextForWindow(PlatformWindow* window, int samples, int swapInterval,
                                               int* actualSamples);
