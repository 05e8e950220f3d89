#pragma once
// Render surfaces of the OpenGL device. A colour surface is a texture (2D or cube map) or, for a depth render
// texture, a plain RGBA8 renderbuffer that its depth is drawn with; a depth surface is a depth texture or a depth
// renderbuffer, with stencil packed in when the card has it. Every render target is made by attaching surfaces to
// the one framebuffer object the device shares between all of them; the window is framebuffer 0.
//
// The device owns a GLRenderTargets record (what is bound, and the shared framebuffer object) and hands it to these
// functions; they run on the thread that has the device's context current.

#include "Runtime/GfxDevice/GfxDeviceTypes.h"

class GfxDevice;

enum
{
    kGLMaxColorSurfaces = 4,
};

// A surface's API objects beyond its texture: the renderbuffer it owns (0 when none).
struct GLRenderSurface : RenderSurfaceBase
{
    unsigned renderBuffer = 0;
    SInt64 storageBytes = 0; // what its storage takes, counted into the device's memory statistics
};
// Flags are the creation flags (cube map, mip levels, sRGB); format is the RenderTextureFormat.
struct GLColorSurface : GLRenderSurface
{
};
// Format is the depth format: 0 none, 1 16-bit, 2 24-bit with stencil.
struct GLDepthSurface : GLRenderSurface
{
};

// What the device has bound, and the framebuffer object all render targets share. It starts with the window bound
// the way the back buffer is asked for (one empty colour surface, no depth, no face).
struct GLRenderTargets
{
    unsigned framebuffer = 0; // made on first use; 0 until then
    RenderSurfaceHandle colors[kGLMaxColorSurfaces] = {};
    int colorCount = 1;
    RenderSurfaceHandle depth = nullptr;
    int face = -1;
    int attachedColors = 0; // colour attachment points of the shared object that may hold a surface
};

// Makes the shared framebuffer object when there is none and the device supports render textures.
void EnsureGLFramebuffer(GLRenderTargets& targets);
// Deletes the shared framebuffer object (the device goes); the bound record is left alone.
void DeleteGLFramebuffer(GLRenderTargets& targets);

// A colour surface of a format the caller checked, with its storage: the texture's level 0 (every face of a cube
// map; the other levels generated from it for a mipmapped one), or for a depth format an RGBA8 renderbuffer when
// depth targets need a colour buffer and nothing otherwise. Null for a format without colour storage.
RenderSurfaceHandle CreateGLColorSurface(GfxDevice& device, TextureID texture, int width, int height,
                                         RenderTextureFormat format, UInt32 flags);
// A depth surface: a depth texture when texture is not 0, else a renderbuffer (none for depth format 0).
RenderSurfaceHandle CreateGLDepthSurface(GfxDevice& device, TextureID texture, int width, int height, int depthFormat,
                                         UInt32 flags);
// Binds colour surfaces (null entries attach nothing) and a depth surface; the window when the first colour surface
// or the depth surface is null. False, with nothing sent, when the binding is the one in place or the count is not
// 1 to kGLMaxColorSurfaces. Leaving a mipmapped surface regenerates its levels.
bool GLBindRenderTargets(GfxDevice& device, GLRenderTargets& targets, int count, const RenderSurfaceHandle* colors,
                         RenderSurfaceHandle depth, int face);
// Destroys a surface and nulls the handle; a bound one is reported and the window bound instead.
void DestroyGLRenderSurface(GfxDevice& device, GLRenderTargets& targets, RenderSurfaceHandle& surface);
// Copies a rectangle of the current read buffer into level 0 of the surface's texture at (0, 0) (the face's image
// of a cube map). Nothing for a null surface or one without a texture.
void GLCopyScreenToSurface(GfxDevice& device, RenderSurfaceHandle surface, int face, int x, int y, int width,
                           int height);
