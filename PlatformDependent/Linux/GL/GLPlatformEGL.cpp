// GL contexts without a display: EGL on Mesa's surfaceless platform. The master renders into a 32 x 32 pbuffer so
// that reads of the default framebuffer have pixels to read; there are no windows, so no window contexts. The EGL
// library is loaded when the platform is opened, not linked, so that a player that makes no OpenGL device (batch
// mode) neither maps it nor its dispatcher.

#include "PlatformDependent/Linux/GL/GLPlatform.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstring>
#include <dlfcn.h>

// Implements the platform interface directly on EGL calls held in a table of function pointers.
// Opening loads the table, checks for the surfaceless extension, gets and initialises a display
// and binds desktop OpenGL, in that order, since each step relies on the one before. Context
// records pair an EGL context with its surface, and a thread-local pointer remembers the record
// last made current, which is checked against EGL when it is read. Failures pass through small
// helpers that store a text for the calling thread and answer false or null.
struct GLPlatformContext
{
    EGLContext context = EGL_NO_CONTEXT;
    EGLSurface surface = EGL_NO_SURFACE;
};

namespace
{
// The EGL calls of this platform, by name.
#define TAVIX_EGL_CALLS(X)                                                                                             \
    X(eglGetError)                                                                                                     \
    X(eglQueryString)                                                                                                  \
    X(eglGetProcAddress)                                                                                               \
    X(eglInitialize)                                                                                                   \
    X(eglTerminate)                                                                                                    \
    X(eglReleaseThread)                                                                                                \
    X(eglBindAPI)                                                                                                      \
    X(eglChooseConfig)                                                                                                 \
    X(eglCreateContext)                                                                                                \
    X(eglDestroyContext)                                                                                               \
    X(eglCreatePbufferSurface)                                                                                         \
    X(eglDestroySurface)                                                                                               \
    X(eglMakeCurrent)                                                                                                  \
    X(eglGetCurrentContext)                                                                                            \
    X(eglSwapInterval)

// One pointer per entry of the list above, typed from the declarations in the EGL header. The
// decltype operand is never evaluated, so naming the functions here creates no link dependency on
// the library.
struct EGLCalls
{
#define TAVIX_EGL_MEMBER(name) decltype(&::name) name = nullptr;
    TAVIX_EGL_CALLS(TAVIX_EGL_MEMBER)
#undef TAVIX_EGL_MEMBER
};

// The calls from the EGL library, loaded on the first use and kept for the process; null when the library or one of
// its calls is missing.
const EGLCalls* LoadEGLCalls()
{
    // The initialiser runs once, even with several threads arriving together, and its result is
    // kept either way: after a failed load, later calls answer null without trying again.
    static const EGLCalls* s_Calls = []() -> const EGLCalls*
    {
        void* library = dlopen("libEGL.so.1", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
            return nullptr;
        // Static so that the returned pointer stays valid after the lambda ends. The library
        // handle is not closed either, because these pointers lead into it.
        static EGLCalls calls;
        bool complete = true;
// A missing symbol clears the flag but does not stop the loop, and the flag cannot become true
// again. One missing name out of the fifteen therefore makes the whole load answer null.
#define TAVIX_EGL_LOAD(name)                                                                                           \
    calls.name = reinterpret_cast<decltype(&::name)>(dlsym(library, #name));                                           \
    complete = complete && calls.name != nullptr;
        TAVIX_EGL_CALLS(TAVIX_EGL_LOAD)
#undef TAVIX_EGL_LOAD
        return complete ? &calls : nullptr;
    }();
    return s_Calls;
}

// The loaded calls; only used once the platform is open.
const EGLCalls& Egl()
{
    // Dereferences without a check, so a null table must have been ruled out before; Open does
    // that as its first step.
    return *LoadEGLCalls();
}

// Reads the calling thread's last EGL error, which also resets it, so this must come directly
// after the failing call. An error value of 12296 after eglInitialize gives "eglInitialize failed
// (EGL error 0x3008)". Longer texts are cut at 159 characters. The false result lets callers fail
// in one return statement.
bool Fail(const char* what)
{
    char text[160];
    std::snprintf(text, sizeof(text), "%s (EGL error 0x%04X)", what, unsigned(Egl().eglGetError()));
    SetGLPlatformErrorText(text);
    return false;
}

GLPlatformContext* FailNull(const char* what)
{
    Fail(what);
    return nullptr;
}

// Finds a whole word in a blank-separated list; a plain substring search would also accept a
// longer name that starts the same. Looking for "EGL_A" in "EGL_AB EGL_A", the first hit is
// followed by 'B' and rejected, the second is preceded by a blank and ends the string, so the
// answer is true. A null list contains nothing.
bool HasWord(const char* list, const char* name)
{
    if (list == nullptr)
        return false;
    const std::size_t length = std::strlen(name);
    // The test for the start of the list comes first, so the character before it is never read.
    for (const char* at = std::strstr(list, name); at != nullptr; at = std::strstr(at + length, name))
        if ((at == list || at[-1] == ' ') && (at[length] == ' ' || at[length] == '\0'))
            return true;
    return false;
}

class EGLSurfacelessPlatform final : public GLPlatform
{
public:
    ~EGLSurfacelessPlatform() override
    {
        // A display is stored only after the calls were loaded, so this test also keeps Egl() from
        // dereferencing a null table when Open failed early.
        if (m_Display != EGL_NO_DISPLAY)
        {
            // The context is released before the display is terminated, because EGL keeps a
            // context alive while it is current. This goes straight to EGL and leaves the stored
            // error text alone.
            Egl().eglMakeCurrent(m_Display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            Egl().eglTerminate(m_Display);
            Egl().eglReleaseThread();
        }
    }

    // Must succeed before any other method is used. It may stop halfway; the destructor then
    // undoes what was reached, going by m_Display.
    bool Open()
    {
        if (LoadEGLCalls() == nullptr)
        {
            SetGLPlatformErrorText("The EGL library (libEGL.so.1) or one of its calls is missing");
            return false;
        }
        // Without a display EGL answers with its client extensions, which must be known before a
        // platform display can be requested.
        const char* clientExtensions = Egl().eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
        if (!HasWord(clientExtensions, "EGL_MESA_platform_surfaceless"))
        {
            SetGLPlatformErrorText("EGL has no surfaceless platform (EGL_MESA_platform_surfaceless)");
            return false;
        }
        auto getPlatformDisplay =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(Egl().eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (getPlatformDisplay == nullptr)
            return Fail("eglGetPlatformDisplayEXT is missing");
        m_Display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (m_Display == EGL_NO_DISPLAY)
            return Fail("No surfaceless EGL display");
        EGLint major = 0, minor = 0;
        if (!Egl().eglInitialize(m_Display, &major, &minor))
        {
            // Cleared so that the destructor does not terminate a display that was never
            // initialised. When the bind below fails, the display stays set and is terminated.
            m_Display = EGL_NO_DISPLAY;
            return Fail("eglInitialize failed");
        }
        // The bound API is per-thread state that starts as OpenGL ES. eglCreateContext follows it,
        // so this has to happen on the thread that later makes the master.
        if (!Egl().eglBindAPI(EGL_OPENGL_API))
            return Fail("EGL cannot bind desktop OpenGL");
        return true;
    }

    const char* Name() const override { return "EGL surfaceless"; }

    // Builds config, context and pbuffer in turn and records them only when all three exist. The
    // new context is not made current here; the caller has to call MakeCurrent before using GL.
    GLPlatformContext* CreateMasterContext() override
    {
        if (m_Master != nullptr)
        {
            SetGLPlatformErrorText("A master context exists already");
            return nullptr;
        }
        // The sizes are minimums: a config with more depth bits than 24 also qualifies.
        const EGLint configAttributes[] = {EGL_SURFACE_TYPE,
                                           EGL_PBUFFER_BIT,
                                           EGL_RENDERABLE_TYPE,
                                           EGL_OPENGL_BIT,
                                           EGL_RED_SIZE,
                                           8,
                                           EGL_GREEN_SIZE,
                                           8,
                                           EGL_BLUE_SIZE,
                                           8,
                                           EGL_ALPHA_SIZE,
                                           8,
                                           EGL_DEPTH_SIZE,
                                           24,
                                           EGL_STENCIL_SIZE,
                                           8,
                                           EGL_NONE};
        EGLConfig config = nullptr;
        EGLint count = 0;
        // A call that succeeds with no matching config is still a failure.
        if (!Egl().eglChooseConfig(m_Display, configAttributes, &config, 1, &count) || count < 1)
            return FailNull("No EGL config for an RGBA8 depth 24 stencil 8 OpenGL pbuffer");
        const EGLint contextAttributes[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                            EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, EGL_NONE};
        EGLContext context = Egl().eglCreateContext(m_Display, config, EGL_NO_CONTEXT, contextAttributes);
        if (context == EGL_NO_CONTEXT)
            return FailNull("eglCreateContext failed");
        const EGLint surfaceAttributes[] = {EGL_WIDTH, 32, EGL_HEIGHT, 32, EGL_NONE};
        EGLSurface surface = Egl().eglCreatePbufferSurface(m_Display, config, surfaceAttributes);
        if (surface == EGL_NO_SURFACE)
        {
            // The error is recorded before the context is destroyed, since the destroy call would
            // replace the EGL error that Fail reads.
            Fail("eglCreatePbufferSurface failed");
            Egl().eglDestroyContext(m_Display, context);
            return nullptr;
        }
        m_Master = new GLPlatformContext{context, surface};
        return m_Master;
    }

    GLPlatformContext* CreateWindowContext(void*, int, int* actualSamples) override
    {
        if (actualSamples != nullptr)
            *actualSamples = 0;
        SetGLPlatformErrorText("The surfaceless platform has no windows");
        return nullptr;
    }

    // The pbuffer serves as both draw and read surface. The thread's record changes only after EGL
    // accepted the switch, so a failure leaves it as it was and CurrentContext compares it with
    // EGL.
    bool MakeCurrent(GLPlatformContext* context) override
    {
        const bool made = context != nullptr
                              ? Egl().eglMakeCurrent(m_Display, context->surface, context->surface, context->context)
                              : Egl().eglMakeCurrent(m_Display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (!made)
            return Fail("eglMakeCurrent failed");
        t_Current = context;
        return true;
    }

    GLPlatformContext* CurrentContext() const override
    {
        // Another library may have switched contexts behind our back; only trust ours while EGL agrees.
        if (t_Current != nullptr && Egl().eglGetCurrentContext() != t_Current->context)
            return nullptr;
        return t_Current;
    }

    // A pbuffer has no back buffer to present, so there is nothing to do.
    void SwapBuffers(GLPlatformContext*) override {}

    bool SetSwapInterval(int interval) override
    {
        // EGL applies the interval to the surface of the current context, so without one there is
        // nothing to set.
        if (Egl().eglGetCurrentContext() == EGL_NO_CONTEXT)
            return Fail("No current context");
        return Egl().eglSwapInterval(m_Display, interval) ? true : Fail("eglSwapInterval failed");
    }

    void DestroyContext(GLPlatformContext* context) override
    {
        if (context == nullptr)
            return;
        // Unbinding first lets EGL free the objects at once and clears t_Current, which would
        // otherwise point at the record deleted below.
        if (t_Current == context)
            MakeCurrent(nullptr);
        Egl().eglDestroySurface(m_Display, context->surface);
        Egl().eglDestroyContext(m_Display, context->context);
        // Clearing the pointer allows CreateMasterContext to make a new master.
        if (context == m_Master)
            m_Master = nullptr;
        delete context;
    }

    void* GetProcAddress(const char* name) const override
    {
        return name != nullptr ? reinterpret_cast<void*>(Egl().eglGetProcAddress(name)) : nullptr;
    }

    std::string Extensions() const override
    {
        // These are the extensions of the opened display, a different list from the client one
        // that Open searches.
        const char* text = Egl().eglQueryString(m_Display, EGL_EXTENSIONS);
        return text != nullptr ? text : "";
    }

    std::string DriverDescription() const override
    {
        const char* vendor = Egl().eglQueryString(m_Display, EGL_VENDOR);
        const char* version = Egl().eglQueryString(m_Display, EGL_VERSION);
        // A vendor of "Mesa Project" with version "1.5" gives "Mesa Project EGL 1.5"; a null
        // vendor becomes "unknown" and a null version is left empty.
        return std::string(vendor != nullptr ? vendor : "unknown") + " EGL " + (version != nullptr ? version : "");
    }

    GLPlatformFeatures Features() const override
    {
        // The remaining fields keep their defaults: no window formats to choose, and video memory
        // unknown.
        GLPlatformFeatures features;
        features.swapControl = true; // eglSwapInterval is core EGL
        return features;
    }

private:
    // Static, so it is shared by all instances of this class on a thread; each thread sees its own
    // value.
    static thread_local GLPlatformContext* t_Current;
    // Also tells the destructor whether there is anything to shut down.
    EGLDisplay m_Display = EGL_NO_DISPLAY;
    GLPlatformContext* m_Master = nullptr;
};

thread_local GLPlatformContext* EGLSurfacelessPlatform::t_Current = nullptr;
} // namespace

std::unique_ptr<GLPlatform> CreateEGLSurfacelessGLPlatform()
{
    auto platform = std::make_unique<EGLSurfacelessPlatform>();
    // On failure the unique_ptr destroys the half-opened platform. The destructor sets no error
    // text, so the reason given by Open is still there for the caller.
    if (!platform->Open())
        return nullptr;
    return platform;
}
