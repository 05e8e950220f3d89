/*
 * Expands the entry-point list twice over one shared table: once to fill each member by name, once
 * to find the first member that is required but null. Loading has to come first, because the check
 * reads the pointers that loading stored.
 */
#include "Runtime/GfxDevice/opengl/GLFunctions.h"

#include "Runtime/GfxDevice/DeviceCaps.h"

GLFunctions& GetGLFunctions()
{
    // Built on the first call with each pointer null; every caller gets this same object, so a
    // later load is seen everywhere.
    static GLFunctions functions;
    return functions;
}

void LoadGLExtensionEntryPoints(GLProcAddressFunction getProcAddress, void* user)
{
    GLFunctions& gl = GetGLFunctions();
// Each entry is assigned whatever the lookup returns, null included, so a second load keeps no
// address from the first.
#define TAVIX_GL_LOAD(name, extension, otherExtension)                                                                 \
    gl.name = reinterpret_cast<decltype(gl.name)>(getProcAddress(#name, user));
    TAVIX_GL_ENTRY_POINTS(TAVIX_GL_LOAD)
#undef TAVIX_GL_LOAD
}

const char* FindMissingGLEntryPoint(const char* extensions)
{
    const GLFunctions& gl = GetGLFunctions();
// A null first extension marks a core function, which is always needed. Otherwise either extension
// is enough: with only GL_ARB_fragment_program listed, glGetProgramivARB is needed, and if its
// pointer is null its name is returned. An entry with neither extension listed is passed over even
// when null.
#define TAVIX_GL_CHECK(name, extension, otherExtension)                                                                \
    {                                                                                                                  \
        const char* first = extension;                                                                                 \
        const char* second = otherExtension;                                                                           \
        const bool needed = first == nullptr || ExtensionListContains(extensions, first) ||                            \
                            (second != nullptr && ExtensionListContains(extensions, second));                          \
        if (needed && gl.name == nullptr)                                                                              \
            return #name;                                                                                              \
    }
    TAVIX_GL_ENTRY_POINTS(TAVIX_GL_CHECK)
#undef TAVIX_GL_CHECK
    return nullptr;
}
