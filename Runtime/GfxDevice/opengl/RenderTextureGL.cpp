/*
 * Creates, binds and frees the surfaces that rendering can be directed to. A surface record pairs
 * a texture or a renderbuffer with its size, format and flags, and one framebuffer object, kept in
 * GLRenderTargets, has surfaces attached and detached as targets change. GLBindRenderTargets
 * compares a request with the targets recorded there, attaches what is new, rebuilds the mip
 * levels of the surfaces it leaves and then updates the record. A null first colour or null depth
 * selects the window, which is how DestroyGLRenderSurface takes a bound surface out of use before
 * freeing it.
 */
#include "Runtime/GfxDevice/opengl/RenderTextureGL.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/DeviceCaps.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/opengl/GLCaps.h"
#include "Runtime/GfxDevice/opengl/GLContext.h"
#include "Runtime/GfxDevice/opengl/GLFunctions.h"
#include "Runtime/Utilities/LogAssert.h"

#include <iterator>

namespace
{
// Arguments for glTexImage2D. Format and type must form a legal pair even though no pixels are
// passed: GL_UNSIGNED_SHORT_5_6_5, for one, is accepted with GL_RGB but not with GL_BGRA.
struct GLColorFormat
{
    GLenum internalFormat;
    GLenum srgbInternalFormat; // formats without an sRGB form repeat the linear one
    GLenum format;
    GLenum type;
};

// Indexed by RenderTextureFormat. The depth formats (1 and 3) have no colour storage.
const GLColorFormat kColorFormats[] = {
    {GL_RGBA, GL_SRGB8_ALPHA8_EXT, GL_BGRA, GL_UNSIGNED_BYTE},
    {0, 0, 0, 0},
    {GL_RGBA16F_ARB, GL_RGBA16F_ARB, GL_BGRA, GL_HALF_FLOAT_ARB},
    {0, 0, 0, 0},
    {GL_RGB5, GL_RGB5, GL_RGB, GL_UNSIGNED_SHORT_5_6_5},
    {GL_RGBA4, GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4},
    {GL_RGB5_A1, GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_5_5_5_1},
};

bool IsDepthFormat(RenderTextureFormat format)
{
    return format == kRTFormatDepth || format == kRTFormatShadowMap;
}

bool IsCubeMap(const RenderSurfaceBase* surface)
{
    return (surface->flags & kSurfaceCreateCubemap) != 0;
}

// The cast requires that surfaces handed to this module were made by its own create functions.
// Null yields 0, the same as a surface without a renderbuffer.
unsigned RenderBufferOf(const RenderSurfaceBase* surface)
{
    return surface != nullptr ? static_cast<const GLRenderSurface*>(surface)->renderBuffer : 0;
}

// The image of a cube map that a face selects. A face outside 0-5 (the "no face" of a plain target) takes the
// first one: an invalid target would leave the previous surface attached and rendering would go there.
GLenum CubeFaceTarget(int face)
{
    // The six face targets have consecutive values in the order +X, -X, +Y, -Y, +Z, -Z, so face 3
    // selects -Y.
    return GL_TEXTURE_CUBE_MAP_POSITIVE_X + GLenum(face >= 0 && face < 6 ? face : 0);
}

// Leaves renderBuffer and storageBytes to the callers, which know what storage they allocate.
void FillRecord(RenderSurfaceBase& surface, TextureID texture, int width, int height, int format, UInt32 flags,
                bool color)
{
    surface.textureID = texture;
    surface.width = width;
    surface.height = height;
    surface.format = format;
    surface.flags = flags;
    surface.colorSurface = color;
}

// The surface's levels follow level 0, which is what rendering wrote.
void RegenerateMipLevels(GfxDevice& device, const RenderSurfaceBase* surface)
{
    const bool cube = IsCubeMap(surface);
    // Mipmap generation works on the bound texture, so the bind has to come first. It goes through
    // the device instead of straight to the GL, which lets the device keep track of unit 0.
    device.BindTextureUnit(0, surface->textureID, cube ? kTexDimCUBE : kTexDim2D);
    GetGLFunctions().glGenerateMipmapEXT(cube ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D);
}

bool IsBoundColor(const GLRenderTargets& targets, const RenderSurfaceBase* surface)
{
    for (int i = 0; i < targets.colorCount; ++i)
    {
        if (targets.colors[i] == surface)
            return true;
    }
    return false;
}
} // namespace

// Made on first need and then reused. Without render texture support the name stays 0, which is
// the window's framebuffer.
void EnsureGLFramebuffer(GLRenderTargets& targets)
{
    if (targets.framebuffer == 0 && GetDeviceCaps().supportsRenderTextures)
        GetGLFunctions().glGenFramebuffersEXT(1, &targets.framebuffer);
}

void DeleteGLFramebuffer(GLRenderTargets& targets)
{
    if (targets.framebuffer == 0)
        return;
    GetGLFunctions().glDeleteFramebuffersEXT(1, &targets.framebuffer);
    targets.framebuffer = 0;
    // A framebuffer made later starts with no attachments, so there will be nothing left over to
    // detach.
    targets.attachedColors = 0;
}

RenderSurfaceHandle CreateGLColorSurface(GfxDevice& device, TextureID texture, int width, int height,
                                         RenderTextureFormat format, UInt32 flags)
{
    const bool depthFormat = IsDepthFormat(format);
    // The range test must precede the table lookup. A refused format returns null before anything
    // is allocated.
    if (!depthFormat &&
        (format < 0 || format >= int(std::size(kColorFormats)) || kColorFormats[format].internalFormat == 0))
        return nullptr;
    GLColorSurface* surface = TAVIX_NEW(GLColorSurface, kMemRenderer)();
    FillRecord(*surface, texture, width, height, format, flags, true);
    const GLFunctions& gl = GetGLFunctions();
    const DeviceCaps& caps = GetDeviceCaps();
    // The colour half of a depth-only target. Unless the driver needs a colour buffer it gets no
    // storage; with no texture either, GLBindRenderTargets turns its draw buffer off.
    if (depthFormat)
    {
        // Some drivers draw nothing into a framebuffer without a colour buffer, depth included.
        if (caps.depthTargetColorBuffer)
        {
            gl.glGenRenderbuffersEXT(1, &surface->renderBuffer);
            gl.glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, surface->renderBuffer);
            gl.glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, GL_RGBA8, width, height);
            surface->storageBytes = SInt64(width) * height * 4;
        }
        return surface;
    }

    const GLColorFormat& glFormat = kColorFormats[format];
    // Without sRGB textures the linear form stands in: an sRGB name the driver refuses would leave no storage.
    const bool srgb = (flags & kSurfaceCreateSRGB) != 0 && caps.supportsSRGB;
    const GLint internalFormat = GLint(srgb ? glFormat.srgbInternalFormat : glFormat.internalFormat);
    // Widened before multiplying: 16384 x 16384 at 8 bytes per pixel is 2147483648, one more than
    // a 32-bit int can hold.
    surface->storageBytes = SInt64(width) * height * RenderTextureFormatBytesPerPixel(format);
    if (IsCubeMap(surface))
    {
        device.BindTextureUnit(0, texture, kTexDimCUBE);
        // All six faces get the same size and format, without which the cube map would be
        // incomplete and could not be sampled.
        for (int face = 0; face < 6; ++face)
            gl.glTexImage2D(CubeFaceTarget(face), 0, internalFormat, width, height, 0, glFormat.format, glFormat.type,
                            nullptr);
        surface->storageBytes *= 6;
        return surface;
    }
    device.BindTextureUnit(0, texture, kTexDim2D);
    gl.glTexImage2D(GL_TEXTURE_2D, 0, internalFormat, width, height, 0, glFormat.format, glFormat.type, nullptr);
    if (flags & kSurfaceCreateMipmap)
    {
        // Allocates the smaller levels now, so that the texture is complete before anything has
        // been rendered to it.
        gl.glGenerateMipmapEXT(GL_TEXTURE_2D);
        // Each level has a quarter of the pixels of the one before, and 1/4 + 1/16 + ...
        // approaches 1/3. A 256 x 256 surface at 4 bytes goes from 262144 to 349525.
        surface->storageBytes += surface->storageBytes / 3;
    }
    return surface;
}

// Depth lives in the caller's texture if there is one, else in a renderbuffer. With texture 0 and
// depthFormat 0 the record has no storage, yet it is not null, so GLBindRenderTargets still picks
// the framebuffer object and not the window.
RenderSurfaceHandle CreateGLDepthSurface(GfxDevice& device, TextureID texture, int width, int height, int depthFormat,
                                         UInt32 flags)
{
    GLDepthSurface* surface = TAVIX_NEW(GLDepthSurface, kMemRenderer)();
    FillRecord(*surface, texture, width, height, depthFormat, flags, false);
    GLenum format = GL_DEPTH_COMPONENT;
    GLenum type = GL_UNSIGNED_BYTE;
    GLenum internalFormat = depthFormat == 1 ? GL_DEPTH_COMPONENT16 : GL_DEPTH_COMPONENT24;
    // Stencil needs depthFormat 2 as well as driver support. GLBindRenderTargets repeats this test
    // to decide on the stencil attachment, so the two must change together.
    if (GetDeviceCaps().supportsPackedDepthStencil && depthFormat == 2)
    {
        format = GL_DEPTH_STENCIL_EXT;
        internalFormat = GL_DEPTH24_STENCIL8_EXT;
        type = GL_UNSIGNED_INT_24_8_EXT;
    }
    const GLFunctions& gl = GetGLFunctions();
    // Two bytes per pixel for 16-bit depth and four for the rest, as 24-bit depth is counted with
    // its spare or stencil byte: 512 x 512 gives 524288 or 1048576.
    if (texture != 0 || depthFormat != 0)
        surface->storageBytes = SInt64(width) * height * (depthFormat == 1 ? 2 : 4);
    if (texture != 0)
    {
        device.BindTextureUnit(0, texture, kTexDim2D);
        gl.glTexImage2D(GL_TEXTURE_2D, 0, GLint(internalFormat), width, height, 0, format, type, nullptr);
    }
    else if (depthFormat != 0)
    {
        gl.glGenRenderbuffersEXT(1, &surface->renderBuffer);
        gl.glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, surface->renderBuffer);
        gl.glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, internalFormat, width, height);
    }
    return surface;
}

// True means that the targets changed; false covers both a refused request and one that matches
// what is bound.
bool GLBindRenderTargets(GfxDevice& device, GLRenderTargets& targets, int count, const RenderSurfaceHandle* colors,
                         RenderSurfaceHandle depth, int face)
{
    // Framebuffer objects are not shared between contexts: they must be made and bound where the device renders.
    GraphicsContextHandle master = GetMasterGraphicsContext();
    GraphicsContextHandle active = GetActiveGLContextHandle();
    // Done ahead of the early returns, so the context is switched even when the request turns out
    // to change nothing.
    if (master != nullptr && active != nullptr && active != master && GetCurrentWGLContext().context == master->context)
        ActivateGLContextRaw(active, 0);

    // Limits: 1 <= count <= kGLMaxColorSurfaces, the slots the record keeps.
    if (count <= 0 || count > kGLMaxColorSurfaces || colors == nullptr)
        return false;
    // The face is part of the comparison because another face of the same cube map has to be
    // attached anew. Equal counts are checked first, so the loop reads only slots in use.
    bool same = count == targets.colorCount && depth == targets.depth && face == targets.face;
    for (int i = 0; same && i < count; ++i)
        same = colors[i] == targets.colors[i];
    if (same)
        return false;

    device.GetFrameStats().AddRenderTargetChange();
    EnsureGLFramebuffer(targets);
    const GLFunctions& gl = GetGLFunctions();
    const DeviceCaps& caps = GetDeviceCaps();
    // Both are needed for off-screen rendering; if either is null, the window is bound and the
    // other surface is recorded but not attached.
    if (colors[0] != nullptr && depth != nullptr)
    {
        gl.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, targets.framebuffer);
        GLenum drawBuffers[kGLMaxColorSurfaces];
        GLenum readBuffer = GL_COLOR_ATTACHMENT0_EXT;
        for (int i = 0; i < count; ++i)
        {
            const RenderSurfaceBase* surface = colors[i];
            const GLenum attachment = GL_COLOR_ATTACHMENT0_EXT + GLenum(i);
            drawBuffers[i] = attachment;
            if (surface != nullptr && surface->textureID != 0)
            {
                gl.glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, attachment,
                                             IsCubeMap(surface) ? CubeFaceTarget(face) : GL_TEXTURE_2D,
                                             surface->textureID, 0);
            }
            else if (RenderBufferOf(surface) != 0)
            {
                gl.glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, attachment, GL_RENDERBUFFER_EXT,
                                                RenderBufferOf(surface));
            }
            else
            {
                gl.glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, attachment, GL_TEXTURE_2D, 0, 0);
                // An empty slot keeps its place so that later outputs stay aligned: with colors[1]
                // null among three, the list is attachment 0, GL_NONE, attachment 2. Reading is
                // turned off with slot 0, since a read buffer naming an empty attachment makes the
                // framebuffer incomplete.
                drawBuffers[i] = GL_NONE;
                if (i == 0)
                    readBuffer = GL_NONE;
            }
        }
        // Surfaces of a wider binding before would stay attached: a smaller one would clip what is drawn, and a
        // destroyed one would keep its memory.
        for (int i = count; i < targets.attachedColors; ++i)
            gl.glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT + GLenum(i), GL_TEXTURE_2D, 0, 0);
        // Kept apart from colorCount because the two diverge when the window is bound: colorCount
        // then describes the window request, while the framebuffer object keeps its old
        // attachments. Going from 4 surfaces to the window and then to 2 still detaches slots 2
        // and 3.
        targets.attachedColors = count;
        // Draw and read buffers are state of the framebuffer object, so they are set while it is
        // bound.
        if (count < 2 || caps.supportedRenderTargetCount < 2)
            gl.glDrawBuffer(drawBuffers[0]);
        else
            gl.glDrawBuffersARB(count, drawBuffers);
        gl.glReadBuffer(readBuffer);

        const bool stencil = caps.supportsPackedDepthStencil && depth->format == 2;
        if (depth->textureID != 0)
        {
            gl.glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_TEXTURE_2D, depth->textureID,
                                         0);
            // Attaching 0 is deliberate: it removes a stencil attachment left by an earlier depth
            // surface that had one.
            gl.glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_STENCIL_ATTACHMENT_EXT, GL_TEXTURE_2D,
                                         stencil ? depth->textureID : 0, 0);
        }
        else
        {
            const unsigned renderBuffer = RenderBufferOf(depth);
            gl.glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT,
                                            renderBuffer);
            gl.glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_STENCIL_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT,
                                            stencil ? renderBuffer : 0);
        }
    }
    else
    {
        gl.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    }

    // Every mipmapped surface that rendering leaves, not only the first: a second target's levels would go stale.
    for (int i = 0; i < targets.colorCount; ++i)
    {
        // The record still holds the old targets here. This loop must stay after the new binding,
        // so that the levels are not rebuilt while the surface is being drawn to, and before the
        // update below.
        const RenderSurfaceBase* previous = targets.colors[i];
        if (previous != nullptr && previous->textureID != 0 && (previous->flags & kSurfaceCreateMipmap) != 0)
            RegenerateMipLevels(device, previous);
    }

    // Unused slots are cleared too, so the record keeps no pointer to a surface that may later be
    // destroyed.
    for (int i = 0; i < kGLMaxColorSurfaces; ++i)
        targets.colors[i] = i < count ? colors[i] : nullptr;
    targets.colorCount = count;
    targets.depth = depth;
    targets.face = face;
    return true;
}

// Frees the record together with its texture and renderbuffer, and sets the caller's handle to
// null. Other copies of the handle are left dangling.
void DestroyGLRenderSurface(GfxDevice& device, GLRenderTargets& targets, RenderSurfaceHandle& surface)
{
    if (surface == nullptr)
        return;
    bool bound = false;
    if (surface == targets.depth)
    {
        AssertString("RenderTexture warning: Destroying active render texture. Switching to main context.");
        bound = true;
    }
    else if (IsBoundColor(targets, surface))
    {
        AssertString("RenderTexture warning: Destroying active render texture. Switching to main context.");
        bound = true;
    }
    // The window goes in before the texture is freed: leaving a mipmapped surface binds its texture, which would
    // bring a freed name back to life as an empty texture.
    if (bound)
    {
        RenderSurfaceHandle window = nullptr;
        // One null colour and a null depth take the window branch, which also replaces the
        // record's pointers to the surface about to be deleted.
        GLBindRenderTargets(device, targets, 1, &window, nullptr, -1);
    }
    if (surface->textureID != 0)
        device.FreeTexture(surface->textureID);
    GLRenderSurface* record = static_cast<GLRenderSurface*>(surface);
    if (record->renderBuffer != 0)
        GetGLFunctions().glDeleteRenderbuffersEXT(1, &record->renderBuffer);
    TAVIX_DELETE(record, kMemRenderer);
    surface = nullptr;
    ReactivateActiveGLContext();
    // Comes last, after the deletions and the context call, so that later draws do not build on
    // state noted before them.
    device.InvalidateState();
}

// Copies from the current read buffer, starting at (x, y), to the lower left corner of level 0.
// Nothing is scaled, so width and height must fit the surface, and other mip levels keep their old
// content. A surface without a texture is ignored.
void GLCopyScreenToSurface(GfxDevice& device, RenderSurfaceHandle surface, int face, int x, int y, int width,
                           int height)
{
    if (surface == nullptr || surface->textureID == 0)
        return;
    const GLFunctions& gl = GetGLFunctions();
    // A cube map cannot be bound as a 2D texture: its face is the destination instead.
    const bool cube = IsCubeMap(surface);
    device.BindTextureUnit(0, surface->textureID, cube ? kTexDimCUBE : kTexDim2D);
    gl.glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl.glCopyTexSubImage2D(cube ? CubeFaceTarget(face) : GL_TEXTURE_2D, 0, 0, 0, x, y, width, height);
}
