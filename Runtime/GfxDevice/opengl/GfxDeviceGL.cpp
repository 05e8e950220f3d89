/*
 * Carries out the graphics device's work in OpenGL. The Make functions turn state descriptions
 * into objects; applying one compares it with m_State, the record of what GL was last told, and
 * can leave out calls that would change nothing. Code that changes GL in another way must correct
 * m_State and drop the applied object, as Clear does, or a later apply may skip a needed call.
 * InvalidateState marks the record unknown and gives GL known settings, so it needs a current
 * context. Immediate drawing runs from ImmBegin through the vertex calls to ImmEnd, which counts
 * the draw.
 */
#include "Runtime/GfxDevice/opengl/GfxDeviceGL.h"

#include "PlatformDependent/Linux/GL/GLPlatform.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/DeviceCaps.h"
#include "Runtime/GfxDevice/GfxDeviceHooks.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/opengl/GLCaps.h"
#include "Runtime/GfxDevice/opengl/GLContext.h"
#include "Runtime/GfxDevice/opengl/GLFunctions.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{
// The engine's factor value is the index, so the order is fixed: 1 gives GL_ONE and 5 gives
// GL_SRC_ALPHA.
const GLenum kBlendFactors[] = {GL_ZERO,
                                GL_ONE,
                                GL_DST_COLOR,
                                GL_SRC_COLOR,
                                GL_ONE_MINUS_DST_COLOR,
                                GL_SRC_ALPHA,
                                GL_ONE_MINUS_SRC_COLOR,
                                GL_DST_ALPHA,
                                GL_ONE_MINUS_DST_ALPHA,
                                GL_SRC_ALPHA_SATURATE,
                                GL_ONE_MINUS_SRC_ALPHA};
const GLenum kBlendOps[] = {GL_FUNC_ADD, GL_FUNC_SUBTRACT, GL_FUNC_REVERSE_SUBTRACT, GL_MIN, GL_MAX};
// Index 0 turns the test off; its entry is never sent.
const GLenum kCompareFunctions[] = {0,          GL_NEVER,    GL_LESS,   GL_EQUAL, GL_LEQUAL,
                                    GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
const GLenum kStencilOps[] = {GL_KEEP, GL_ZERO, GL_REPLACE, GL_INCR, GL_DECR, GL_INVERT, GL_INCR_WRAP, GL_DECR_WRAP};
const GLenum kPrimitives[] = {GL_TRIANGLES, GL_TRIANGLE_STRIP, GL_QUADS, GL_LINES, GL_LINE_STRIP};
// Must stay the index of GL_LINE_STRIP in kPrimitives; ImmEnd compares the raw primitive number
// with it.
constexpr int kPrimitiveLineStrip = 4;

// Out-of-range enumeration values from data fall back to the first entry rather than reading past a table.
template <std::size_t N> GLenum Translate(const GLenum (&table)[N], int index)
{
    return index >= 0 && index < int(N) ? table[index] : table[0];
}

GfxDevice* CreateGLBackend(bool reference)
{
    return CreateGfxDeviceGL(reference);
}
} // namespace

GfxDevice* CreateGfxDeviceGL(bool)
{
    // The constructor already calls GL through InvalidateState, so the backend has to be running
    // first; if it cannot start, the caller gets null.
    if (!StartGLBackend())
        return nullptr;
    return TAVIX_NEW(GfxDeviceGL, kMemRenderer)();
}

void RegisterGfxDeviceGL()
{
    RegisterGfxBackendFactory(kGfxBackendOpenGL, &CreateGLBackend);
}

GfxDeviceGL::GfxDeviceGL()
    : m_VertexArrays(std::make_unique<GLVertexArrayState>(*this)),
      m_TextureUnits(std::make_unique<GLTextureUnits>(*this))
{
    m_Renderer = kGfxBackendOpenGL;
    m_UsesOpenGLConventions = true;
    // Uses both helper objects, which is why they are built in the initializer list.
    InvalidateState();
}

GfxDeviceGL::~GfxDeviceGL()
{
    // Plugins hear of the shutdown first, while the context and the device's GL objects still
    // exist.
    const GfxDevicePluginHooks& plugins = GetGfxDevicePluginHooks();
    if (plugins.SendDeviceEventToPlugins != nullptr)
        plugins.SendDeviceEventToPlugins(nullptr, kGfxBackendOpenGL, kGfxDeviceEventShutdown);
    DeleteGLFramebuffer(m_RenderTargets);
    // Reset by hand: as a member it would go after the destructor's body, when the contexts its
    // buffers live in are gone.
    m_VertexArrays.reset();
    // Window contexts share the master's objects and must go before it; the registry is left empty.
    std::vector<GraphicsContextHandle> windowContexts;
    // Handles are copied first, so the registry is not walked while contexts are being taken out
    // of it.
    for (GraphicsContextHandle context : GetGLContexts())
    {
        if (context != GetMasterGraphicsContext())
            windowContexts.push_back(context);
    }
    for (GraphicsContextHandle context : windowContexts)
        DestroyGLContext(context);
    DestroyMasterGLContext();
    SetGLPlatform(nullptr);
}

// --- State objects ---

const DeviceBlendState* GfxDeviceGL::MakeBlendState(const BlendStateDesc& desc)
{
    // Only the alpha test function is translated ahead; SendBlendState looks up the factors and
    // operations when the state is sent.
    return m_State.blendStates.Make(desc, [](BlendStateGL& state)
                                    { state.alphaFunc = Translate(kCompareFunctions, state.sourceState.alphaTest); });
}

const DeviceDepthState* GfxDeviceGL::MakeDepthState(const DepthStateDesc& desc)
{
    return m_State.depthStates.Make(desc, [](DepthStateGL& state)
                                    { state.depthFunc = Translate(kCompareFunctions, state.sourceState.depthFunc); });
}

const DeviceStencilState* GfxDeviceGL::MakeStencilState(const StencilStateDesc& desc)
{
    // Both faces are translated on every card; SendStencilState decides whether the back one is
    // used.
    return m_State.stencilStates.Make(desc,
                                      [](StencilStateGL& state)
                                      {
                                          auto translate =
                                              [](const StencilStateDesc::Face& in, StencilStateGL::Face& out)
                                          {
                                              out.func = Translate(kCompareFunctions, in.func);
                                              out.failOp = Translate(kStencilOps, in.failOp);
                                              out.depthFailOp = Translate(kStencilOps, in.depthFailOp);
                                              out.passOp = Translate(kStencilOps, in.passOp);
                                          };
                                          translate(state.sourceState.front, state.front);
                                          translate(state.sourceState.back, state.back);
                                      });
}

const DeviceRasterState* GfxDeviceGL::MakeRasterState(const RasterStateDesc& desc)
{
    return m_State.rasterStates.Make(desc);
}

// A depth surface can stand in the color slot. SendBlendState and Clear then keep color writes
// off; without a surface in slot 0 the answer is false.
bool GfxDeviceGL::IsDepthOnlyColorTarget() const
{
    const RenderSurfaceBase* color = m_RenderTargets.colors[0];
    return color != nullptr && (color->format == kRTFormatDepth || color->format == kRTFormatShadowMap);
}

// The state must come from MakeBlendState, because the cast to BlendStateGL is not checked.
void GfxDeviceGL::SendBlendState(const DeviceBlendState* state, float alphaRef)
{
    GLDeviceStateCache& cache = m_State;
    const BlendStateGL* blend = static_cast<const BlendStateGL*>(state);
    const GLFunctions& gl = GetGLFunctions();
    const DeviceCaps& caps = GetDeviceCaps();
    const BlendStateDesc& desc = blend->sourceState;

    // The mask depends on the target as well as on the state, so the same object can give another
    // mask once the render target changes.
    const int mask = IsDepthOnlyColorTarget() ? 0 : int(desc.renderTargetWriteMask & 15);
    if (mask != cache.colorWriteMask)
    {
        // Bit 8 is red, 4 green, 2 blue and 1 alpha: a mask of 14 writes color and leaves alpha
        // alone.
        gl.glColorMask((mask & 8) != 0, (mask & 4) != 0, (mask & 2) != 0, (mask & 1) != 0);
        cache.colorWriteMask = mask;
    }

    const int src = int(Translate(kBlendFactors, desc.srcBlend));
    const int dst = int(Translate(kBlendFactors, desc.dstBlend));
    const int srcAlpha = int(Translate(kBlendFactors, desc.srcBlendAlpha));
    const int dstAlpha = int(Translate(kBlendFactors, desc.dstBlendAlpha));
    const bool needed = !(src == GL_ONE && dst == GL_ZERO && srcAlpha == src && dstAlpha == dst);
    // With blending off, factors and equation are not sent and the cache keeps the last ones sent;
    // turning it on again with the same values takes just the enable.
    if (needed)
    {
        if (src != cache.srcBlend || dst != cache.dstBlend || srcAlpha != cache.srcBlendAlpha ||
            dstAlpha != cache.dstBlendAlpha)
        {
            // Without separate blending the color factors also act on alpha, though the cache
            // records the alpha factors asked for.
            if (caps.supportsSeparateBlend)
                gl.glBlendFuncSeparateEXT(src, dst, srcAlpha, dstAlpha);
            else
                gl.glBlendFunc(src, dst);
            cache.srcBlend = src;
            cache.dstBlend = dst;
            cache.srcBlendAlpha = srcAlpha;
            cache.dstBlendAlpha = dstAlpha;
        }
        const int op = int(Translate(kBlendOps, desc.blendOp));
        const int opAlpha = int(Translate(kBlendOps, desc.blendOpAlpha));
        if (caps.supportsBlendSubtractMinMax && (op != cache.blendOp || opAlpha != cache.blendOpAlpha))
        {
            if (caps.supportsSeparateBlend)
                gl.glBlendEquationSeparateEXT(op, opAlpha);
            else
                gl.glBlendEquationEXT(op);
            cache.blendOp = op;
            cache.blendOpAlpha = opAlpha;
        }
        if (cache.blending != 1)
        {
            gl.glEnable(GL_BLEND);
            cache.blending = 1;
        }
    }
    else if (cache.blending != 0)
    {
        gl.glDisable(GL_BLEND);
        cache.blending = 0;
    }

    // The cache holds the engine's function number, where disabled is 0 and unknown is -1: the
    // enable below is sent from either, since both are at most kFuncDisabled.
    if (desc.alphaTest != cache.alphaFunc || alphaRef != cache.alphaValue)
    {
        if (desc.alphaTest == kFuncDisabled)
        {
            gl.glDisable(GL_ALPHA_TEST);
        }
        else
        {
            gl.glAlphaFunc(blend->alphaFunc, alphaRef);
            // Already on when a test function was cached: a new reference alone needs no enable.
            if (cache.alphaFunc <= kFuncDisabled)
                gl.glEnable(GL_ALPHA_TEST);
        }
        cache.alphaFunc = desc.alphaTest;
        cache.alphaValue = alphaRef;
    }
}

void GfxDeviceGL::SendDepthState(const DeviceDepthState* state)
{
    GLDeviceStateCache& cache = m_State;
    const DepthStateGL* depth = static_cast<const DepthStateGL*>(state);
    const GLFunctions& gl = GetGLFunctions();
    const DepthStateDesc& desc = depth->sourceState;
    if (desc.depthFunc != cache.depthFunc)
    {
        // GL writes no depth while the test is off, whatever the depth mask says; a state that
        // writes without comparing needs the always function.
        if (desc.depthFunc == kFuncDisabled)
        {
            gl.glDisable(GL_DEPTH_TEST);
        }
        else
        {
            gl.glDepthFunc(depth->depthFunc);
            gl.glEnable(GL_DEPTH_TEST);
        }
        cache.depthFunc = desc.depthFunc;
    }
    // Widened to int so that the unknown value -1 differs from both on and off.
    const int write = desc.depthWrite ? 1 : 0;
    if (write != cache.depthWrite)
    {
        gl.glDepthMask(desc.depthWrite ? GL_TRUE : GL_FALSE);
        cache.depthWrite = write;
    }
}

void GfxDeviceGL::SendStencilState(const DeviceStencilState* state, int stencilRef)
{
    const StencilStateGL* stencil = static_cast<const StencilStateGL*>(state);
    const GLFunctions& gl = GetGLFunctions();
    const StencilStateDesc& desc = stencil->sourceState;
    // Stencil settings have no cache here: each call sends them all, even with the test off.
    if (desc.enabled)
        gl.glEnable(GL_STENCIL_TEST);
    else
        gl.glDisable(GL_STENCIL_TEST);
    if (GetDeviceCaps().supportsTwoSidedStencil)
    {
        gl.glStencilFuncSeparate(GL_FRONT, stencil->front.func, stencilRef, desc.readMask);
        gl.glStencilOpSeparate(GL_FRONT, stencil->front.failOp, stencil->front.depthFailOp, stencil->front.passOp);
        gl.glStencilFuncSeparate(GL_BACK, stencil->back.func, stencilRef, desc.readMask);
        gl.glStencilOpSeparate(GL_BACK, stencil->back.failOp, stencil->back.depthFailOp, stencil->back.passOp);
    }
    else
    {
        // One set of calls covers both faces, so back faces follow the front description and the
        // back one is ignored.
        gl.glStencilFunc(stencil->front.func, stencilRef, desc.readMask);
        gl.glStencilOp(stencil->front.failOp, stencil->front.depthFailOp, stencil->front.passOp);
    }
    gl.glStencilMask(desc.writeMask);
}

void GfxDeviceGL::ApplyRasterState(const DeviceRasterState* state)
{
    GLDeviceStateCache& cache = m_State;
    const RasterStateGL* raster = static_cast<const RasterStateGL*>(state);
    // Remembered even when nothing changes, since UpdateGLFrontFace applies it again. Null clears
    // the memory and leaves GL as it is.
    cache.rasterState = raster;
    if (raster == nullptr)
        return;
    const GLFunctions& gl = GetGLFunctions();
    const RasterStateDesc& desc = raster->sourceState;
    if (desc.cullMode != cache.cullMode)
    {
        switch (desc.cullMode)
        {
        case kCullOff:
            gl.glDisable(GL_CULL_FACE);
            break;
        case kCullFront:
            gl.glCullFace(GL_FRONT);
            gl.glEnable(GL_CULL_FACE);
            break;
        default:
            gl.glCullFace(GL_BACK);
            gl.glEnable(GL_CULL_FACE);
            break;
        }
        cache.cullMode = desc.cullMode;
    }
    const float units = float(desc.depthBias);
    if (desc.slopeScaledDepthBias != cache.slopeDepthBias || units != cache.depthBias)
    {
        gl.glPolygonOffset(desc.slopeScaledDepthBias, units);
        // A slope and bias of 0 turn the offset off; if either is nonzero it is turned on with
        // both.
        if (desc.slopeScaledDepthBias != 0.0f || units != 0.0f)
            gl.glEnable(GL_POLYGON_OFFSET_FILL);
        else
            gl.glDisable(GL_POLYGON_OFFSET_FILL);
        cache.slopeDepthBias = desc.slopeScaledDepthBias;
        cache.depthBias = units;
    }
}

void GfxDeviceGL::EnableSRGBWrite(bool enable)
{
    const GLFunctions& gl = GetGLFunctions();
    if (enable)
        gl.glEnable(GL_FRAMEBUFFER_SRGB_EXT);
    else
        gl.glDisable(GL_FRAMEBUFFER_SRGB_EXT);
}

bool GfxDeviceGL::IsSRGBWriteEnabled() const
{
    // Asked of GL, because EnableSRGBWrite keeps no record.
    return GetGLFunctions().glIsEnabled(GL_FRAMEBUFFER_SRGB_EXT) == GL_TRUE;
}

void GfxDeviceGL::SetRevertBackfacing(bool revert)
{
    if (revert == m_State.revertBackfacing)
        return;
    m_State.revertBackfacing = revert;
    UpdateGLFrontFace();
}

void GfxDeviceGL::UpdateGLFrontFace()
{
    // Two reversals cancel out: with both flags set or both clear the front is clockwise, with
    // just one set it is counterclockwise.
    GetGLFunctions().glFrontFace(m_State.flipBackfacing == m_State.revertBackfacing ? GL_CW : GL_CCW);
    // Culling follows the winding; re-applying the raster state keeps the culled side the same.
    if (m_State.cullMode != -1 && m_State.cullMode != kCullOff && m_State.rasterState != nullptr)
    {
        // Without this the cached mode would equal the object's and ApplyRasterState would skip
        // the cull calls.
        m_State.cullMode = -1;
        ApplyRasterState(m_State.rasterState);
    }
}

// --- Viewport, scissor, clears ---

void GfxDeviceGL::SendViewport(int x, int y, int width, int height)
{
    GetGLFunctions().glViewport(x, y, width, height);
}

void GfxDeviceGL::SendScissorRect(int x, int y, int width, int height)
{
    const GLFunctions& gl = GetGLFunctions();
    if (m_State.scissor != 1)
    {
        gl.glEnable(GL_SCISSOR_TEST);
        m_State.scissor = 1;
    }
    gl.glScissor(x, y, width, height);
}

void GfxDeviceGL::SendScissorOff()
{
    if (m_State.scissor != 0)
    {
        GetGLFunctions().glDisable(GL_SCISSOR_TEST);
        m_State.scissor = 0;
    }
}

// glClear obeys the color and depth write masks, so these are opened first and the cached values
// with them. It also obeys the scissor, which is left alone: while it is on, only its rectangle is
// cleared.
void GfxDeviceGL::Clear(UInt32 flags, const float color[4], float depth, int stencil)
{
    const GLFunctions& gl = GetGLFunctions();
    if (IsDepthOnlyColorTarget())
        flags &= ~kGfxClearColor;
    GLbitfield buffers = 0;
    if (flags & kGfxClearColor)
    {
        if (m_State.colorWriteMask != 15)
        {
            gl.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            m_State.colorWriteMask = 15;
            // The blend object no longer matches the API's mask: the next apply must send it again.
            m_AppliedStates.blend = nullptr;
        }
        gl.glClearColor(color[0], color[1], color[2], color[3]);
        buffers |= GL_COLOR_BUFFER_BIT;
    }
    if (flags & kGfxClearDepth)
    {
        gl.glDepthMask(GL_TRUE);
        m_State.depthWrite = 1;
        // Dropping the applied object makes the next depth apply compare again, and a state with
        // writes off then sends its mask.
        m_AppliedStates.depth = nullptr;
        gl.glClearDepth(depth);
        buffers |= GL_DEPTH_BUFFER_BIT;
    }
    if (flags & kGfxClearStencil)
    {
        gl.glClearStencil(stencil);
        buffers |= GL_STENCIL_BUFFER_BIT;
    }
    gl.glClear(buffers);
}

// --- Invalidation ---

void GfxDeviceGL::InvalidateState()
{
    // The array caches stay unknown although InvalidateGLState binds buffer 0, as it does so
    // directly; the next bind therefore reaches GL.
    m_VertexArrays->ForgetGLClientArrays();
    InvalidateFogParams();
    InvalidateGLState();
    // Fog starts off, with the cache saying so.
    const GLFunctions& gl = GetGLFunctions();
    gl.glFogf(GL_FOG_DENSITY, 0.0f);
    gl.glDisable(GL_FOG);
    DisableFogParams();
}

void GfxDeviceGL::InvalidateGLState()
{
    m_State.Invalidate();
    m_AppliedStates = AppliedStates();
    m_TextureUnits->Invalidate();
    const GLFunctions& gl = GetGLFunctions();
    const DeviceCaps& caps = GetDeviceCaps();
    for (GLProgramSlot& slot : m_ProgramSlots)
        slot = GLProgramSlot();
    m_BuiltinMatrixIndices[0] = m_BuiltinMatrixIndices[1] = &m_NoProgramMatrixIndices;
    if (caps.supportsGLSL && gl.glUseProgramObjectARB != nullptr)
        gl.glUseProgramObjectARB(0);
    if (caps.supportsVertexPrograms)
        gl.glDisable(GL_VERTEX_PROGRAM_ARB);
    if (caps.supportsFragmentPrograms)
        gl.glDisable(GL_FRAGMENT_PROGRAM_ARB);
    gl.glHint(GL_FOG_HINT, GL_NICEST);
    gl.glLightModelf(GL_LIGHT_MODEL_LOCAL_VIEWER, 1.0f);
    // Has to come before the eye planes below: GL transforms a plane by the inverse of the
    // modelview matrix current when it is set, and with the identity it is stored as given.
    gl.glLoadIdentity();
    m_WorldMatrix = Matrix4x4f::identity;
    m_ViewMatrix = Matrix4x4f::identity;
    // This plane makes the generated R equal to eye-space z; GL's own default for R is all zero.
    const float eyePlaneR[4] = {0.0f, 0.0f, 1.0f, 0.0f};
    const bool severalUnits = caps.supportsMultitexture && caps.maxTextureUnits > 1 && gl.glActiveTextureARB != nullptr;
    const int units = severalUnits ? caps.maxTextureUnits : 1;
    for (int unit = 0; unit < units; ++unit)
    {
        if (severalUnits)
            gl.glActiveTextureARB(GL_TEXTURE0_ARB + unit);
        gl.glTexGenfv(GL_R, GL_EYE_PLANE, eyePlaneR);
    }
    if (severalUnits)
        gl.glActiveTextureARB(GL_TEXTURE0_ARB);
    // The winding flags survive Invalidate and must be sent again; the cull mode is unknown here,
    // so no raster state is applied.
    UpdateGLFrontFace();
    if (caps.supportsVBO && gl.glBindBufferARB != nullptr)
    {
        gl.glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
        gl.glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
    }
    m_State.immPrimitive = 0;
    m_State.immVertices = 0;
}

void GLDeviceStateCache::Invalidate()
{
    // Sends nothing to GL. No translated enum and no 0 or 1 flag equals -1, so the next apply
    // sends those again.
    colorWriteMask = -1;
    blending = -1;
    srcBlend = dstBlend = srcBlendAlpha = dstBlendAlpha = -1;
    blendOp = blendOpAlpha = -1;
    alphaFunc = -1;
    alphaValue = -1.0f;
    depthFunc = -1;
    depthWrite = -1;
    // Keeps UpdateGLFrontFace from applying an object from before the invalidation.
    rasterState = nullptr;
    cullMode = -1;
    slopeDepthBias = -1.0f;
    depthBias = -1.0f;
    normalization = -1;
    lighting = -1;
    separateSpecular = -1;
    colorMaterial = -1;
    const Vector4f stale(-1.0f, -1.0f, -1.0f, -1.0f);
    matAmbient = matDiffuse = matSpecular = matEmission = stale;
    matShininess = -1.0f;
    ambient = stale;
    for (int i = 0; i < kGLMaxLights; ++i)
    {
        lightEnabled[i] = -1;
        lightQuadAtten[i] = -1.0f;
        lightSpotAngle[i] = -1000.0f; // -1 is a real value: not a spot light
    }
    scissor = -1;
}

// --- Immediate mode ---

void GfxDeviceGL::ImmBegin(GfxPrimitiveType type)
{
    const GLFunctions& gl = GetGLFunctions();
    // Immediate vertices come from the calls, not from buffers.
    m_VertexArrays->UnbindGLBuffers();
    // GL refuses state changes between glBegin and glEnd, so everything the draw needs is sent
    // before.
    PrepareDrawState(true);
    // Kept untranslated for the count in ImmEnd; an unknown type is drawn as triangles but not
    // counted.
    m_State.immPrimitive = int(type);
    m_State.immVertices = 0;
    gl.glBegin(Translate(kPrimitives, int(type)));
}

void GfxDeviceGL::ImmVertex(float x, float y, float z)
{
    // The vertex takes the color, normal and texture coordinates current at this call, so those
    // come first.
    GetGLFunctions().glVertex3f(x, y, z);
    ++m_State.immVertices;
}

void GfxDeviceGL::ImmNormal(float x, float y, float z)
{
    GetGLFunctions().glNormal3f(x, y, z);
}

void GfxDeviceGL::ImmColor(float r, float g, float b, float a)
{
    GetGLFunctions().glColor4f(r, g, b, a);
}

void GfxDeviceGL::ImmTexCoordAll(float s, float t, float r)
{
    const GLFunctions& gl = GetGLFunctions();
    const DeviceCaps& caps = GetDeviceCaps();
    if (!caps.supportsMultitexture || gl.glMultiTexCoord3fARB == nullptr)
    {
        gl.glTexCoord3f(s, t, r);
        return;
    }
    // Limited by both the card and kGLMaxTextureUnits; if the smaller is 2, units 1 and 0 are set.
    for (int unit = std::min(caps.maxTextureCoords, int(kGLMaxTextureUnits)) - 1; unit >= 0; --unit)
    {
        // Units that generate their coordinates ignore given ones.
        if (m_TextureUnits->Unit(unit).texGen <= kTexGenDisabled)
            gl.glMultiTexCoord3fARB(GL_TEXTURE0_ARB + unit, s, t, r);
    }
}

void GfxDeviceGL::ImmTexCoord(int unit, float s, float t, float r)
{
    const GLFunctions& gl = GetGLFunctions();
    // The unit is not checked, so it has to lie within the card's texture coordinate sets.
    if (GetDeviceCaps().supportsMultitexture && gl.glMultiTexCoord3fARB != nullptr)
        gl.glMultiTexCoord3fARB(GL_TEXTURE0_ARB + unit, s, t, r);
}

void GfxDeviceGL::ImmEnd()
{
    GetGLFunctions().glEnd();
    // Seven vertices make 2 triangles, 5 in a strip, 1 quad counted as 2 triangles, or 3 lines;
    // the vertex figure passed on stays 7.
    const int n = m_State.immVertices;
    int primitives = 0;
    switch (m_State.immPrimitive)
    {
    case kPrimitiveTriangles:
        primitives = n / 3;
        break;
    case kPrimitiveTriangleStrip:
        primitives = n > 2 ? n - 2 : 0;
        break;
    case kPrimitiveQuads:
        primitives = (n / 4) * 2;
        break;
    case kPrimitiveLines:
        primitives = n / 2;
        break;
    case kPrimitiveLineStrip:
    default:
        return; // a line strip is not counted
    }
    m_Stats.AddDrawCall(primitives, primitives, n);
}

// --- Frames, read-back, contexts ---

void GfxDeviceGL::PresentFrame()
{
    SwapGLContextBuffers(GetActiveGLContextHandle());
}

void GfxDeviceGL::WaitForGPU()
{
    // Blocks until GL has finished all earlier commands.
    GetGLFunctions().glFinish();
}

// The buffer must hold four bytes a pixel, 16 for 2 by 2 pixels, and rows arrive bottom first.
// After a refused read it holds zeros; on bad arguments it is untouched. Both return false.
bool GfxDeviceGL::ReadScreenRGBA32(int x, int y, int width, int height, UInt8* out)
{
    if (out == nullptr || width <= 0 || height <= 0)
        return false;
    // The API leaves pixels outside the surface unwritten: they read as zero rather than as whatever the caller's
    // buffer held.
    std::memset(out, 0, std::size_t(width) * std::size_t(height) * 4u);
    const GLFunctions& gl = GetGLFunctions();
    // Earlier errors are not this read's; a lost context may report forever, hence the bound.
    for (int i = 0; i < 64 && gl.glGetError() != GL_NO_ERROR; ++i)
    {
    }
    gl.glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, out);
    // A refused read (no readable buffer, an incomplete framebuffer) wrote nothing.
    return gl.glGetError() == GL_NO_ERROR;
}

void GfxDeviceGL::ActivateGraphicsContext(GraphicsContextHandle context)
{
    ActivateGLContextRaw(context, kGLActivateKeepState | 2u);
}

void GfxDeviceGL::OnCreatedBehindClient()
{
    // Sets the context that is already active once more; no other one is chosen.
    SetActiveGLContext(GetActiveGLContextHandle(), true);
}
