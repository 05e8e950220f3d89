#include "PlatformDependent/Linux/GL/GLPlatform.h"

#include "PlatformDependent/PlatformWindow.h"

namespace
{
thread_local std::string t_ErrorText;
}

std::string GLPlatformErrorText()
{
    return t_ErrorText;
}

void SetGLPlatformErrorText(std::string text)
{
    t_ErrorText = std::move(text);
}

std::unique_ptr<GLPlatform> CreateGLPlatform()
{
    // Window contexts must share with the master, and sharing stops at the display connection: with a display,
    // every context including the master comes from SDL.
    if (PlatformHasDisplay())
        return CreateSDLGLPlatform();
    return CreateEGLSurfacelessGLPlatform();
}
