#pragma once
// Mesa's software driver keeps blocks that only its generated code points at, where LeakSanitizer cannot see them,
// and its code generator has no frame pointers, so a suppression cannot name the stacks. Every entry of the GL
// function table is wrapped so that allocations made inside a GL call, which are Mesa's alone, are not reported;
// every allocation of ours, made outside the calls, still is.

#include "Runtime/GfxDevice/opengl/GLFunctions.h"
#include "Runtime/Utilities/SanitizerFeatures.h"

#if defined(TAVIX_ADDRESS_SANITIZER)
#include <sanitizer/lsan_interface.h>
#endif

// Call once the table is loaded; a second call wraps nothing twice.
inline void ShieldMesaAllocations()
{
#if defined(TAVIX_ADDRESS_SANITIZER)
    GLFunctions& gl = GetGLFunctions();
#define TAVIX_GL_SHIELD(name, extension, otherExtension)                                                               \
    {                                                                                                                  \
        static decltype(gl.name) s_Driver = nullptr;                                                                   \
        static decltype(gl.name) s_Shielded = nullptr;                                                                 \
        if (gl.name != nullptr && gl.name != s_Shielded)                                                               \
        {                                                                                                              \
            s_Driver = gl.name;                                                                                        \
            gl.name = [](auto... args)                                                                                 \
            {                                                                                                          \
                __lsan::ScopedDisabler notOurs;                                                                        \
                return s_Driver(args...);                                                                              \
            };                                                                                                         \
            s_Shielded = gl.name;                                                                                      \
        }                                                                                                              \
    }
    TAVIX_GL_ENTRY_POINTS(TAVIX_GL_SHIELD)
#undef TAVIX_GL_SHIELD
#endif
}
