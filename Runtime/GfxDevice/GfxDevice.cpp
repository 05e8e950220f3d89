/*
 * Implements the part of the render device that is common to the back ends, plus the process-wide
 * pointers to the current device and to the back end behind a threaded client. State calls record
 * their values in the base object and then pass them to a Send hook, and the blend, depth, stencil
 * and world-matrix calls send nothing when the value is already in place. Calls that take shader
 * properties first evaluate them through the shader hooks and then use the plain-value call. The
 * remaining virtual defaults do nothing or return a fixed answer, for devices that have no use for
 * them. The back-end pointer, the render thread's identifier and the texture counter are atomic;
 * the current-device pointer is not.
 */
#include "Runtime/GfxDevice/GfxDevice.h"

#include "PlatformDependent/PlatformClock.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/DeviceCaps.h"
#include "Runtime/GfxDevice/GfxDeviceHooks.h"
#include "Runtime/GfxDevice/LustrelRecords.h"
#include "Runtime/Math/Vector4.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>

namespace
{
// A plain pointer without synchronisation, so it has to be set before other threads use it and
// cleared after they stop.
GfxDevice* s_CurrentDevice = nullptr;
std::atomic<GfxDevice*> s_BackendDevice{nullptr};
std::atomic<ThreadId> s_RenderThread{0};
// Texture names are handed out from any thread (textures are made on loading threads too).
std::atomic<TextureID> s_TextureIDCounter{0};
} // namespace

GfxDevice::GfxDevice()
{
    // Both entries point at the no-program table from the start, so they can be followed before a
    // program has supplied its own indices.
    m_BuiltinMatrixIndices[0] = &m_NoProgramMatrixIndices;
    m_BuiltinMatrixIndices[1] = &m_NoProgramMatrixIndices;
    if (GetGfxDeviceShaderHooks().CreateBuiltinTexEnvs != nullptr)
        GetGfxDeviceShaderHooks().CreateBuiltinTexEnvs(m_BuiltinParamValues.GetTexEnvs());
}

GfxDevice::~GfxDevice()
{
    // Buffers still alive belong to their meshes: detach them, never delete them.
    m_VBOList.Clear();
    if (GetGfxDeviceShaderHooks().DestroyBuiltinTexEnvs != nullptr)
        GetGfxDeviceShaderHooks().DestroyBuiltinTexEnvs(m_BuiltinParamValues.GetTexEnvs());
}

void GfxDevice::SetMaxQueuedFrames(int frames)
{
    m_MaxQueuedFrames = frames;
}

void GfxDevice::OnRenderLoopStart() {}

void GfxDevice::SetFlipProjectionY(bool) {}

bool GfxDevice::GetFlipProjectionY() const
{
    return false;
}

void GfxDevice::ApplyBlendStateWithRefProperty(const DeviceBlendState* state, const LustrelFloat& alphaRef,
                                               const RuntimePropertySheet* props)
{
    // Without the hook there is no reference value, so the whole state is skipped, not just its
    // alpha reference.
    auto evaluate = GetGfxDeviceShaderHooks().EvaluateFloat;
    if (evaluate == nullptr)
        return;
    ApplyBlendState(state, evaluate(alphaRef, props));
}

void GfxDevice::EnableSRGBWrite(bool) {}

void GfxDevice::ApplyBlendState(const DeviceBlendState* state, float alphaRef)
{
    // The comparison is by pointer, not content: a state object edited in place under the same
    // address is not sent again. A changed reference alone is enough to send.
    if (state == m_AppliedStates.blend && alphaRef == m_AppliedStates.alphaRef)
        return;
    // Null is recorded but not sent. Applying A, then null, then A again therefore sends A twice,
    // which is how a caller forces a resend.
    m_AppliedStates.blend = state;
    if (state == nullptr)
        return;
    m_AppliedStates.alphaRef = alphaRef;
    SendBlendState(state, alphaRef);
}

void GfxDevice::ApplyDepthState(const DeviceDepthState* state)
{
    if (state == m_AppliedStates.depth)
        return;
    // As with blending, null only forgets the last state, so that the next real one is sent.
    m_AppliedStates.depth = state;
    if (state != nullptr)
        SendDepthState(state);
}

void GfxDevice::ApplyStencilState(const DeviceStencilState* state, int stencilRef)
{
    if (state == m_AppliedStates.stencil && stencilRef == m_AppliedStates.stencilRef)
        return;
    // A null state leaves the recorded reference as it was; the null pointer alone makes the next
    // real state differ.
    m_AppliedStates.stencil = state;
    if (state == nullptr)
        return;
    m_AppliedStates.stencilRef = stencilRef;
    SendStencilState(state, stencilRef);
}

bool GfxDevice::IsSRGBWriteEnabled() const
{
    return false;
}

void GfxDevice::SetWorldMatrixAndKind(const float world[16], int transformKind)
{
    LoadWorldMatrix(world);
    // Bits 1 and 2 of the kind select the normalisation and bit 3 the flip; bit 0 is not used
    // here. Kind 10 (binary 1010) gives normalisation 2 with the flip on.
    SetNormalizationAndFlip(transformKind & 6, ((transformKind >> 3) & 1) != 0);
}

void GfxDevice::LoadWorldMatrix(const float world[16])
{
    // The API holds view x world already (an object's further passes): sending it again would only make the driver
    // recompute every transform derived from it.
    if (std::memcmp(world, m_WorldMatrix.GetPtr(), sizeof(Matrix4x4f)) == 0)
        return;
    m_WorldMatrix = Matrix4x4f(world);
    SendWorldMatrix(world);
}

void GfxDevice::LoadViewMatrix(const float view[16])
{
    m_ViewMatrix = Matrix4x4f(view);
    // A new view discards the loaded world matrix, so the view must be loaded before the world.
    // Loading an identity world right afterwards sends nothing, which means SendViewMatrix has to
    // leave the API holding the view alone.
    m_WorldMatrix = Matrix4x4f::identity;
    SendViewMatrix(view);
}

void GfxDevice::LoadProjectionMatrix(const float proj[16], bool)
{
    m_ProjectionMatrix = Matrix4x4f(proj);
    SendProjectionMatrix(proj);
}

void GfxDevice::ReadWorldViewMatrix(float out[16]) const
{
    // Multiplied afresh on each call from the two recorded matrices, so it needs no read-back from
    // the API.
    Matrix4x4f worldView;
    MatrixProduct4x4(m_ViewMatrix, m_WorldMatrix, worldView);
    CopyMatrix16(worldView.GetPtr(), out);
}

const float* GfxDevice::ReadWorldMatrix() const
{
    return m_WorldMatrix.GetPtr();
}

const float* GfxDevice::ReadViewMatrix() const
{
    return m_ViewMatrix.GetPtr();
}

const float* GfxDevice::ReadProjectionMatrix() const
{
    return m_ProjectionMatrix.GetPtr();
}

const float* GfxDevice::ReadDeviceProjectionMatrix() const
{
    // The default hands back the matrix as loaded; a device that converts its projection has to
    // override this to return the converted one.
    return ReadProjectionMatrix();
}

void GfxDevice::SetScaleParamW(float invScale)
{
    m_BuiltinParamValues.GetVector(kBuiltinVecScale).Set(0.0f, 0.0f, 0.0f, invScale);
}

void GfxDevice::SetFixedMaterialFromProperties(const LustrelVector& ambient, const LustrelVector& diffuse,
                                               const LustrelVector& specular, const LustrelVector& emission,
                                               const LustrelFloat& shininess, const RuntimePropertySheet* props)
{
    const GfxDeviceShaderHooks& hooks = GetGfxDeviceShaderHooks();
    // Both evaluators are required, as the material is set whole or not at all.
    if (hooks.EvaluateFloat == nullptr || hooks.EvaluateVector == nullptr)
        return;
    // The locals keep the evaluated values alive while SetFixedMaterial reads them through
    // pointers.
    Vector4f a = hooks.EvaluateVector(ambient, props);
    Vector4f d = hooks.EvaluateVector(diffuse, props);
    Vector4f s = hooks.EvaluateVector(specular, props);
    Vector4f e = hooks.EvaluateVector(emission, props);
    SetFixedMaterial(a.GetPtr(), d.GetPtr(), s.GetPtr(), e.GetPtr(), hooks.EvaluateFloat(shininess, props));
}

void GfxDevice::SetVertexColorFromProperty(const LustrelVector& color, const RuntimePropertySheet* props)
{
    auto evaluate = GetGfxDeviceShaderHooks().EvaluateVector;
    if (evaluate == nullptr)
        return;
    Vector4f value = evaluate(color, props);
    SetVertexColor(value.GetPtr());
}

void GfxDevice::SetFogFromProperties(int mode, const LustrelFloat& start, const LustrelFloat& end,
                                     const LustrelFloat& density, const LustrelVector& color,
                                     const RuntimePropertySheet* props)
{
    const GfxDeviceShaderHooks& hooks = GetGfxDeviceShaderHooks();
    if (hooks.EvaluateFloat == nullptr || hooks.EvaluateVector == nullptr)
        return;
    // Filled in a local and handed to SetFogParams, so the cached m_FogParams is not touched here.
    FogParams fog;
    fog.mode = mode;
    Vector4f value = hooks.EvaluateVector(color, props);
    std::copy(value.GetPtr(), value.GetPtr() + 4, fog.color);
    fog.start = hooks.EvaluateFloat(start, props);
    fog.end = hooks.EvaluateFloat(end, props);
    fog.density = hooks.EvaluateFloat(density, props);
    SetFogParams(fog);
}

void GfxDevice::SetViewport(int x, int y, int width, int height)
{
    m_Viewport[0] = x;
    m_Viewport[1] = y;
    m_Viewport[2] = width;
    m_Viewport[3] = height;
    SendViewport(x, y, width, height);
}

void GfxDevice::GetViewport(int out[4]) const
{
    std::memcpy(out, m_Viewport, sizeof(m_Viewport));
}

void GfxDevice::SetScissorRect(int x, int y, int width, int height)
{
    m_ScissorRect[0] = x;
    m_ScissorRect[1] = y;
    m_ScissorRect[2] = width;
    m_ScissorRect[3] = height;
    // Setting a rectangle also turns the scissor on; there is no separate enabling call.
    m_ScissorEnabled = true;
    SendScissorRect(x, y, width, height);
}

void GfxDevice::DisableScissor()
{
    // The rectangle is kept, so GetScissorRect still returns the last one; check IsScissorEnabled
    // to know whether it applies.
    m_ScissorEnabled = false;
    SendScissorOff();
}

bool GfxDevice::IsScissorEnabled() const
{
    return m_ScissorEnabled;
}

void GfxDevice::GetScissorRect(int out[4]) const
{
    std::memcpy(out, m_ScissorRect, sizeof(m_ScissorRect));
}

void GfxDevice::FreeVBO(VBO* vbo)
{
    if (vbo == nullptr)
        return;
    // Unlink before the delete, or the live list would keep a node inside freed memory.
    vbo->m_DeviceListNode.Unlink();
    TAVIX_DELETE(vbo, kMemVertexData);
}

bool GfxDevice::BindRenderTarget(int count, RenderSurfaceHandle* colors, RenderSurfaceHandle depth, int face, UInt32)
{
    // The flags argument is dropped here; a back end that needs it overrides this call.
    return BindRenderTargets(count, colors, depth, face);
}

void GfxDevice::ResolveDepthToTexture(RenderSurfaceHandle) {}

bool GfxDevice::FitsRenderTargetLimit(int width, int height, int, int) const
{
    // The limit is inclusive and holds for each side separately: with a limit of 128, 128 x 128
    // fits and 129 x 64 does not. The last two arguments play no part in the default.
    int limit = GetDeviceCaps().maxRenderTextureSize;
    return width <= limit && height <= limit;
}

void GfxDevice::SetSurfaceState(RenderSurfaceHandle, int, int) {}

TextureID GfxDevice::NewTextureID()
{
    // fetch_add returns the value before the increment, so the first name is 1 and 0 is not given
    // to a texture. Concurrent callers get different names.
    return s_TextureIDCounter.fetch_add(1) + 1;
}

void GfxDevice::ReleaseTextureID(TextureID) {}

void GfxDevice::BeginFrameFlagged(bool)
{
    // A virtual call, so a back end that overrides only BeginFrame is reached through here too.
    BeginFrame();
}

void GfxDevice::BeginFrame() {}

void GfxDevice::EndFrame() {}

bool GfxDevice::NeedsBeginFrame() const
{
    return false;
}

bool GfxDevice::IsValidState() const
{
    return true;
}

bool GfxDevice::HandleInvalidState()
{
    return true;
}

void GfxDevice::ResetDynamicResources() {}

UInt32 GfxDevice::PostCPUFence()
{
    // Fences are all 0 by default and WaitForCPUFence returns at once, so a caller can run the
    // same post-and-wait sequence on a device without them.
    return 0;
}

UInt32 GfxDevice::PeekNextCPUFence()
{
    return 0;
}

void GfxDevice::WaitForCPUFence(UInt32) {}

void GfxDevice::AcquireDeviceOwnership() {}

void GfxDevice::ReleaseDeviceOwnership() {}

bool GfxDevice::BeginCommandCapture(bool)
{
    return false;
}

bool GfxDevice::EndCommandCapture(CapturedCommandList** out)
{
    // Clears the caller's pointer even though nothing was captured, so a caller that ignores the
    // result does not pick up an uninitialised one.
    if (out != nullptr)
        *out = nullptr;
    return false;
}

void GfxDevice::Reserved115() {}

bool GfxDevice::NeedsPositionForTexGen() const
{
    return false;
}

bool GfxDevice::NeedsPositionForTexGenUnit(int) const
{
    return false;
}

bool GfxDevice::NeedsNormalForTexGen() const
{
    return false;
}

bool GfxDevice::NeedsNormalForTexGenUnit(int) const
{
    return false;
}

void GfxDevice::ActivateGraphicsContext(GraphicsContextHandle) {}

void GfxDevice::ClearFrameStats()
{
    m_Stats.ClearFrameStats();
}

void GfxDevice::StartFrameStats()
{
    // Start and stop must read the same clock, since the frame time comes from the two readings.
    m_Stats.StartFrameStats(PlatformClockSeconds());
}

void GfxDevice::StopFrameStats()
{
    m_Stats.StopFrameStats(PlatformClockSeconds());
}

void GfxDevice::PushDrawStats()
{
    // Push and pop share the single m_SavedStats record; there is no stack behind them, so a
    // nested push works on the same record as the outer one.
    m_Stats.PushDrawStats(m_SavedStats);
}

void GfxDevice::PopDrawStats()
{
    m_Stats.PopDrawStats(m_SavedStats);
}

void GfxDevice::PullStatsFromBackend() {}

int GfxDevice::GetRenderTargetState() const
{
    return 0;
}

void GfxDevice::SetRenderTargetState(int) {}

void GfxDevice::SetRenderTargetStateAndDefault(int) {}

RenderTextureFormat GfxDevice::DefaultRenderTextureFormat() const
{
    return 0;
}

RenderTextureFormat GfxDevice::DefaultHDRRenderTextureFormat() const
{
    return 2;
}

void* GfxDevice::NativeDeviceHandle()
{
    return nullptr;
}

void GfxDevice::IssuePluginEvent(int eventId)
{
    if (GetGfxDevicePluginHooks().IssuePluginEvent != nullptr)
        GetGfxDevicePluginHooks().IssuePluginEvent(eventId);
}

void GfxDevice::RegisterVBO(VBO* vbo)
{
    // The node is part of the buffer itself, so linking allocates nothing, and the buffer must
    // stay at its address while it is listed.
    m_VBOList.Append(vbo->m_DeviceListNode);
}

void GfxDevice::RecreateAllVBOs()
{
    for (VBO& vbo : m_VBOList)
        vbo.Recreate();
    // The chunked buffer is handled apart from the walk over the list, and GetChunkedVBO must not
    // return null here.
    GetChunkedVBO()->Recreate();
}

void GfxDevice::ReleaseAllVBOBuffers()
{
    for (VBO& vbo : m_VBOList)
        vbo.ReleaseBuffers();
}

void GfxDevice::DisableFogParams()
{
    // Only the mode and density change; colour, start and end keep their cached values.
    m_FogParams.density = 0.0f;
    m_FogParams.mode = kFogDisabled;
}

void GfxDevice::InvalidateFogParams()
{
    // Puts -1 in every field, a value that ordinary fog settings do not use, so that the cache
    // does not pass for the fog now in force.
    m_FogParams.mode = -1;
    std::fill(std::begin(m_FogParams.color), std::end(m_FogParams.color), -1.0f);
    m_FogParams.start = -1.0f;
    m_FogParams.end = -1.0f;
    m_FogParams.density = -1.0f;
}

GfxDevice& CurrentGfxDevice()
{
    // Dereferences without a check: code that may run before start-up or after shutdown must ask
    // HasGfxDevice first.
    return *s_CurrentDevice;
}

bool HasGfxDevice()
{
    return s_CurrentDevice != nullptr;
}

void SetGfxDevice(GfxDevice* device)
{
    // Only stores the pointer. A device already set is not deleted, so destroy it first.
    s_CurrentDevice = device;
}

void DestroyGfxDevice()
{
    GfxDevice* device = s_CurrentDevice;
    // The global is cleared before the delete, so HasGfxDevice already answers false while the
    // destructor runs.
    s_CurrentDevice = nullptr;
    TAVIX_DELETE(device, kMemRenderer);
}

void ApplyTexEnvStage(int unit, const TexEnvStageState& state)
{
    // Goes to the back end directly, past a threaded client, so it belongs on the thread that
    // drives the back end.
    GfxDevice& device = BackendGfxDevice();
    device.BindTextureUnit(unit, state.textureID, state.Dimension());
    // The fixed-function texture matrices exist for the first eight units only.
    if (unit < 8)
        device.SetUnitTexTransform(unit, state.Dimension(), state.TexGen(), state.IsIdentity(), state.matrix.m_Data);
    device.SetUnitMipBias(unit, state.mipBias);
}

GfxDevice& BackendGfxDevice()
{
    // Loaded once into a local, so the test and the dereference see the same pointer even if
    // another thread swaps it. This does not keep the device alive.
    GfxDevice* backend = s_BackendDevice.load();
    return backend != nullptr ? *backend : *s_CurrentDevice;
}

void SetBackendGfxDevice(GfxDevice* device)
{
    s_BackendDevice.store(device);
    // Records the calling thread, so this must be called on the render thread itself, not on the
    // thread that starts it.
    SetRenderThread();
}

void SetRenderThread()
{
    s_RenderThread.store(Thread::CurrentThreadId());
}

void DestroyBackendGfxDevice()
{
    // The exchange hands the pointer to one caller only, so two calls cannot delete the same
    // device. The recorded render thread stays as it was.
    GfxDevice* device = s_BackendDevice.exchange(nullptr);
    TAVIX_DELETE(device, kMemRenderer);
}

bool IsRenderThread(ThreadId renderThread)
{
    return Thread::CurrentThreadId() == renderThread;
}

ThreadId GetRenderThreadId()
{
    return s_RenderThread.load();
}

GfxDeviceOwnershipScope::GfxDeviceOwnershipScope()
{
    // Ownership is needed only with a back end behind a client and when called from another
    // thread. The request goes to the current device, the client, and not to the back end.
    if (s_BackendDevice.load() != nullptr && !IsRenderThread(s_RenderThread.load()) && s_CurrentDevice != nullptr)
    {
        s_CurrentDevice->AcquireDeviceOwnership();
        m_Acquired = true;
    }
}

GfxDeviceOwnershipScope::~GfxDeviceOwnershipScope()
{
    // Follows the recorded flag instead of testing the conditions again, so the release matches
    // the acquire even if the back end or render thread changed meanwhile. The null check covers a
    // device destroyed inside the scope.
    if (m_Acquired && s_CurrentDevice != nullptr)
        s_CurrentDevice->ReleaseDeviceOwnership();
}

void MakeDeviceProjectionMatrix(const float in[16], float out[16], bool usesOpenGLConventions, bool flipY)
{
    // Working on a copy lets in and out be the same array.
    float m[16];
    std::memcpy(m, in, sizeof(m));
    if (!usesOpenGLConventions)
    {
        for (int column = 0; column < 4; ++column)
        {
            // Columns are stored one after another, so c[0] to c[3] are the X, Y, Z and W rows of
            // this column.
            float* c = m + column * 4;
            if (flipY)
                c[1] = -c[1];
            // The near plane, where z = -w, becomes -0.5w + 0.5w = 0, and the far plane, where z =
            // w, becomes w, which is depth 1 after the divide. The W row must still be unchanged
            // when it is read here.
            c[2] = 0.5f * c[2] + 0.5f * c[3];
        }
    }
    std::memcpy(out, m, sizeof(m));
}

int DepthBitsToFormat(int bits)
{
    if (bits <= 0)
        return 0;
    // For example 16 bits give 1, while 17, 24 and 32 all give 2.
    return bits <= 16 ? 1 : 2;
}
