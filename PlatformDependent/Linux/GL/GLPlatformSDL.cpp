// GL contexts on a display through SDL2. The master is the context of a hidden 32 x 32 OpenGL window: a window
// context can share objects only with a context of the same display connection, and SDL keeps one connection.

#include "PlatformDependent/Linux/GL/GLPlatform.h"

#include "PlatformDependent/PlatformWindow.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>

#include <cstring>

// Implements the platform interface through SDL's window and GL calls. Opening takes a reference
// on the video system and loads the GL library; after that the master must be made before any
// window context, which is created while the master is current so that the two share objects.
// SDL's GL attributes are global state, so they are set again before each creation. A thread-local
// pointer tracks the current record and is compared with SDL's own answer when read. The feature
// flags come mostly from searching the GLX extension string.
struct GLPlatformContext
{
    SDL_GLContext context = nullptr;
    // For a window context this is the caller's window; DestroyContext leaves it open unless
    // ownsWindow is set.
    SDL_Window* window = nullptr;
    bool ownsWindow = false; // the master's hidden window
};

namespace
{
// Appends SDL's last error, so it has to run before another SDL call can replace that text.
bool Fail(const char* what)
{
    SetGLPlatformErrorText(std::string(what) + ": " + SDL_GetError());
    return false;
}

GLPlatformContext* FailNull(const char* what)
{
    Fail(what);
    return nullptr;
}

// For refusals decided here rather than by SDL: SDL's error text would then be empty or belong to
// an earlier call, so it is left out.
GLPlatformContext* RefuseNull(const char* text)
{
    SetGLPlatformErrorText(text);
    return nullptr;
}

// The attributes every context of ours asks for; SDL applies them to the next window and context it makes.
void SetCommonAttributes(bool doubleBuffered, int samples)
{
    // Clears whatever the previous creation left behind, including the sharing flag that
    // CreateWindowContext sets. Without it a later master would also ask to share.
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, doubleBuffered ? 1 : 0);
    // A request for 4 samples sets one multisample buffer with 4 samples; zero or a negative count
    // sets both values to 0.
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, samples > 0 ? 1 : 0);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, samples > 0 ? samples : 0);
}

class SDLGLPlatform final : public GLPlatform
{
public:
    // Undoes just the steps of Open that succeeded, in reverse order: the GL library is unloaded
    // while the video system that loaded it is still running.
    ~SDLGLPlatform() override
    {
        if (m_LibraryLoaded)
            SDL_GL_UnloadLibrary();
        if (m_VideoStarted)
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    bool Open()
    {
        // PlatformHasDisplay starts the video system the way the window layer wants it; our own reference keeps
        // it alive for as long as the platform lives.
        if (!PlatformHasDisplay())
        {
            SetGLPlatformErrorText("No display for OpenGL windows");
            return false;
        }
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
            return Fail("Cannot start the video system");
        // Set right after its step succeeded, so that a failure further down still gives this
        // reference back.
        m_VideoStarted = true;
        if (SDL_GL_LoadLibrary(nullptr) != 0)
            return Fail("Cannot load the OpenGL library");
        m_LibraryLoaded = true;
        // The driver name exists only once the video system runs. With the driver "x11" the name
        // becomes "SDL2 x11"; a name too long for the buffer is cut.
        std::snprintf(m_Name, sizeof(m_Name), "SDL2 %s", SDL_GetCurrentVideoDriver());
        return true;
    }

    const char* Name() const override { return m_Name; }

    GLPlatformContext* CreateMasterContext() override
    {
        if (m_Master != nullptr)
        {
            SetGLPlatformErrorText("A master context exists already");
            return nullptr;
        }
        // Must come before the window is created, because SDL chooses the window's pixel format
        // from these attributes. The master is never presented, so it asks for a single buffer.
        SetCommonAttributes(false, 0);
        SDL_Window* window = SDL_CreateWindow("TavixHiddenWindow", 0, 0, 32, 32, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (window == nullptr)
            return FailNull("Cannot create the hidden OpenGL window");
        SDL_GLContext context = SDL_GL_CreateContext(window);
        if (context == nullptr)
        {
            // The reason is recorded before the window is destroyed, which could change SDL's
            // error text.
            Fail("Cannot create the master context");
            SDL_DestroyWindow(window);
            return nullptr;
        }
        m_Master = new GLPlatformContext{context, window, true};
        t_Current = m_Master; // SDL makes a new context current
        return m_Master;
    }

    // Refuses without a master or an OpenGL window before touching any GL state. Past those checks
    // the thread's current context changes, first to the master and then to the new one, so a
    // caller must not expect its previous context back.
    GLPlatformContext* CreateWindowContext(void* systemWindow, int samples, int* actualSamples) override
    {
        if (actualSamples != nullptr)
            *actualSamples = 0;
        SDL_Window* window = static_cast<SDL_Window*>(systemWindow);
        if (m_Master == nullptr)
            return RefuseNull("No master context to share with");
        if (window == nullptr || (SDL_GetWindowFlags(window) & SDL_WINDOW_OPENGL) == 0)
            return RefuseNull("The window was not opened for OpenGL");
        // Sharing is with the context current at creation.
        if (!MakeCurrent(m_Master))
            return nullptr;
        SetCommonAttributes(true, samples);
        // Has to follow SetCommonAttributes, whose reset would turn sharing off again.
        SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 1);
        SDL_GLContext context = SDL_GL_CreateContext(window);
        if (context == nullptr)
            return FailNull("Cannot create a context for the window");
        auto* record = new GLPlatformContext{context, window, false};
        // SDL has already made the new context current, so only the record needs to follow.
        t_Current = record;
        if (samples > 0 && actualSamples != nullptr)
        {
            // The attribute is read from the current context, which is why this waits until after
            // creation. If the query fails, or no samples were asked for, the count stays at the 0
            // written on entry.
            int obtained = 0;
            if (SDL_GL_GetAttribute(SDL_GL_MULTISAMPLESAMPLES, &obtained) == 0)
                *actualSamples = obtained;
        }
        return record;
    }

    // The record is updated only after SDL reports success, so a failed switch leaves it
    // unchanged.
    bool MakeCurrent(GLPlatformContext* context) override
    {
        const int result = context != nullptr ? SDL_GL_MakeCurrent(context->window, context->context)
                                              : SDL_GL_MakeCurrent(nullptr, nullptr);
        if (result != 0)
            return Fail("Cannot make the context current");
        t_Current = context;
        return true;
    }

    GLPlatformContext* CurrentContext() const override
    {
        // Answers null when SDL holds a different context than the record, as after a switch made
        // outside this class.
        if (t_Current != nullptr && SDL_GL_GetCurrentContext() != t_Current->context)
            return nullptr;
        return t_Current;
    }

    void SwapBuffers(GLPlatformContext* context) override
    {
        if (context != nullptr && !context->ownsWindow)
            SDL_GL_SwapWindow(context->window);
    }

    bool SetSwapInterval(int interval) override
    {
        return SDL_GL_SetSwapInterval(interval) == 0 ? true : Fail("Cannot set the swap interval");
    }

    void DestroyContext(GLPlatformContext* context) override
    {
        if (context == nullptr)
            return;
        // The second test catches a context that SDL still has current although the record says
        // otherwise. Unbinding also keeps t_Current from pointing at the deleted record.
        if (t_Current == context || SDL_GL_GetCurrentContext() == context->context)
            MakeCurrent(nullptr);
        SDL_GL_DeleteContext(context->context);
        // The window goes after the context that was made on it.
        if (context->ownsWindow)
            SDL_DestroyWindow(context->window);
        if (context == m_Master)
            m_Master = nullptr;
        delete context;
    }

    void* GetProcAddress(const char* name) const override
    {
        return name != nullptr ? SDL_GL_GetProcAddress(name) : nullptr;
    }

    std::string Extensions() const override
    {
        // SDL has no call for the platform's own list; on X11 it is GLX's, asked of SDL's display connection.
        if (m_Master == nullptr)
            return "";
        SDL_SysWMinfo info;
        // SDL reads this version to learn the layout of the structure, so it must be filled in
        // before the call.
        SDL_VERSION(&info.version);
        if (!SDL_GetWindowWMInfo(m_Master->window, &info) || info.subsystem != SDL_SYSWM_X11)
            return "";
        using QueryExtensionsString = const char* (*)(Display*, int);
        // Looked up by name, like the other GL functions, and asked for screen 0. The master's
        // window supplies the display connection, hence the need for a master.
        auto query = reinterpret_cast<QueryExtensionsString>(SDL_GL_GetProcAddress("glXQueryExtensionsString"));
        const char* text = query != nullptr ? query(info.info.x11.display, 0) : nullptr;
        return text != nullptr ? text : "";
    }

    std::string DriverDescription() const override { return m_Name; }

    // Call this after the master exists: before that, or away from X11, the extension string is
    // empty and the flags that depend on it stay false.
    GLPlatformFeatures Features() const override
    {
        GLPlatformFeatures features;
        const std::string extensions = Extensions();
        auto has = [&](const char* name)
        {
            // The added blanks make the search match whole names, at the ends of the list too:
            // "GLX_EXT_swap_control" is not found in a list holding just
            // "GLX_EXT_swap_control_tear".
            const std::string padded = " " + extensions + " ";
            return padded.find(std::string(" ") + name + " ") != std::string::npos;
        };
        features.swapControl =
            has("GLX_EXT_swap_control") || has("GLX_MESA_swap_control") || has("GLX_SGI_swap_control");
        features.pixelFormatChoice = true; // SDL chooses formats from attributes
        features.multisample = has("GLX_ARB_multisample");
        if (has("GLX_MESA_query_renderer"))
        {
            // The renderer query answers for the context current on this thread.
            constexpr int kRendererVideoMemory = 0x8187;
            using QueryRendererInteger = int (*)(int, unsigned*);
            auto query =
                reinterpret_cast<QueryRendererInteger>(SDL_GL_GetProcAddress("glXQueryCurrentRendererIntegerMESA"));
            unsigned megabytes = 0;
            // Answers above 16777216 megabytes are dropped and the field stays 0, meaning unknown;
            // anything accepted fits an int.
            if (query != nullptr && query(kRendererVideoMemory, &megabytes) && megabytes <= 1u << 24)
                features.videoMemoryMB = int(megabytes);
        }
        return features;
    }

private:
    // One value per thread, shared by all instances of this class.
    static thread_local GLPlatformContext* t_Current;
    GLPlatformContext* m_Master = nullptr;
    bool m_VideoStarted = false;
    bool m_LibraryLoaded = false;
    char m_Name[48] = "SDL2";
};

thread_local GLPlatformContext* SDLGLPlatform::t_Current = nullptr;
} // namespace

std::unique_ptr<GLPlatform> CreateSDLGLPlatform()
{
    auto platform = std::make_unique<SDLGLPlatform>();
    // A failed Open is cleaned up by the destructor, which leaves the error text in place for the
    // caller.
    if (!platform->Open())
        return nullptr;
    return platform;
}
