// GfxDeviceGL's render-surface operations: they check what the capabilities allow and hand over to the render
// surfaces of RenderTextureGL with the device's record of what is bound.

#include "Runtime/GfxDevice/DeviceCaps.h"
#include "Runtime/GfxDevice/opengl/GLCaps.h"
#include "Runtime/GfxDevice/opengl/GfxDeviceGL.h"

// Creates, binds, copies and frees render surfaces while keeping the memory statistics in step.
// Both creators return null for a refused request before anything is made, and pass what was made
// through CountSurface, so a surface's storageBytes enters renderTextureBytes at creation and
// leaves it in FreeRenderSurface. The creators and the screen copy call EnsureGLFramebuffer before
// doing anything else.
RenderSurfaceHandle GfxDeviceGL::NewColorSurface(TextureID texture, int width, int height, RenderTextureFormat format,
                                                 UInt32 flags)
{
    EnsureGLFramebuffer(m_RenderTargets);
    const DeviceCaps& caps = GetDeviceCaps();
    if (format == kRTFormatDefault)
        format = DefaultRenderTextureFormat();
    // The range test has to come before the lookup, because format is used as an index into
    // supportsRenderTextureFormat.
    if (!caps.supportsRenderTextures || format < 0 || format >= kRenderTextureFormatCount ||
        !caps.supportsRenderTextureFormat[format])
        return nullptr;
    return CountSurface(CreateGLColorSurface(*this, texture, width, height, format, flags));
}

RenderSurfaceHandle GfxDeviceGL::NewDepthSurface(TextureID depthTexture, int width, int height, int depthFormat,
                                                 UInt32 flags)
{
    EnsureGLFramebuffer(m_RenderTargets);
    if (!GetDeviceCaps().supportsRenderTextures)
        return nullptr;
    return CountSurface(CreateGLDepthSurface(*this, depthTexture, width, height, depthFormat, flags));
}

RenderSurfaceHandle GfxDeviceGL::CountSurface(RenderSurfaceHandle surface)
{
    if (surface != nullptr)
        m_MemoryStats.renderTextureBytes += static_cast<GLRenderSurface*>(surface)->storageBytes;
    return surface;
}

void GfxDeviceGL::FreeRenderSurface(RenderSurfaceHandle* handle)
{
    if (handle == nullptr)
        return;
    // The size is subtracted while the surface still exists, since the next call destroys it. An
    // empty handle subtracts nothing.
    if (*handle != nullptr)
        m_MemoryStats.renderTextureBytes -= static_cast<GLRenderSurface*>(*handle)->storageBytes;
    DestroyGLRenderSurface(*this, m_RenderTargets, *handle);
}

bool GfxDeviceGL::BindRenderTargets(int count, RenderSurfaceHandle* colors, RenderSurfaceHandle depth, int face)
{
    if (!GLBindRenderTargets(*this, m_RenderTargets, count, colors, depth, face))
        return false;
    // Only a successful bind drops the record of the applied blend state; a failed one has already
    // returned and leaves it alone.
    m_AppliedStates.blend = nullptr;
    return true;
}

RenderSurfaceHandle GfxDeviceGL::ActiveColorSurface(int index)
{
    // An index out of range gives null, just as an empty slot does.
    return index >= 0 && index < kGLMaxColorSurfaces ? m_RenderTargets.colors[index] : nullptr;
}

void GfxDeviceGL::CopyScreenToSurface(RenderSurfaceHandle surface, int face, int x, int y, int width, int height)
{
    EnsureGLFramebuffer(m_RenderTargets);
    GLCopyScreenToSurface(*this, surface, face, x, y, width, height);
}
