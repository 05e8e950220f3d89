// What a camera does when it is drawn: depth textures, render set-up, clear, the scene, the after-scene layers, the
// image filters and the GUI layer, with the script messages in between; and how scripts render a camera themselves
// (into its target, with a replacement shader, into a cube map). The camera's render loop draws the culled scene;
// replacement shaders, the filters, flares and the GUI layer are reached through CameraHooks.

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraHooks.h"
#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/Camera/Culler.h"
#include "Runtime/Camera/IntermediateRenderer.h"
#include "Runtime/Camera/LightRegistry.h"
#include "Runtime/Camera/RenderLoops/RenderLoop.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/Skybox.h"

#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/GfxDevice/ColorSpace.h"
#include "Runtime/GfxDevice/DeviceCaps.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/ShaderKeywords.h"
#include "Runtime/Graphics/CubemapTexture.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Math/ColorSpaceConversion.h"
#include "Runtime/Math/FloatConversion.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/RuntimePropertySheet.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Utilities/LogAssert.h"

#include <chrono>
#include <cmath>

namespace
{
// A depth rather than a flag, because renders nest: a depth-texture pass runs inside
// Camera::Render, and a script called from there may render another camera. Zero means that no
// render is running.
int s_RenderInProgress = 0;

// Flushes of culling outputs asked during a render wait until no render walks them any more.
void LowerRenderInProgress()
{
    // Only the outermost exit applies the flushes. A camera render takes the count to 1, its depth
    // pass to 2 and back to 1, which flushes nothing; the end of the camera render reaches 0 and
    // does.
    if (--s_RenderInProgress == 0)
        Culler::ApplyDeferredFlushes();
}

// The first three rows of each cube face's world-to-camera rotation, faces +X, -X, +Y, -Y, +Z, -Z.
const Vector3f kCubemapFaceBasis[6][3] = {
    {Vector3f(0, 0, -1), Vector3f(0, -1, 0), Vector3f(-1, 0, 0)},
    {Vector3f(0, 0, 1), Vector3f(0, -1, 0), Vector3f(1, 0, 0)},
    {Vector3f(1, 0, 0), Vector3f(0, 0, 1), Vector3f(0, -1, 0)},
    {Vector3f(1, 0, 0), Vector3f(0, 0, -1), Vector3f(0, 1, 0)},
    {Vector3f(1, 0, 0), Vector3f(0, -1, 0), Vector3f(0, 0, -1)},
    {Vector3f(-1, 0, 0), Vector3f(0, -1, 0), Vector3f(0, 0, 1)},
};

// The view of cube face f from a camera at the translation's opposite.
Matrix4x4f CubemapFaceView(int face, const Matrix4x4f& translation)
{
    // Only the upper three by three block is filled below, so the fourth row and column keep their
    // identity values.
    Matrix4x4f rotation = Matrix4x4f::identity;
    for (int row = 0; row < 3; ++row)
    {
        const Vector3f& basis = kCubemapFaceBasis[face][row];
        rotation.Get(row, 0) = basis.x;
        rotation.Get(row, 1) = basis.y;
        rotation.Get(row, 2) = basis.z;
    }
    // The translation acts first, then the rotation. With the camera at (5, 0, 0) the world point
    // (7, 0, 0) becomes (2, 0, 0), and face +X turns that into (0, 0, -2): straight ahead, down
    // the negative z axis.
    return rotation * translation;
}

// What a script render saves and gives back, so a camera rendered from inside another camera's callbacks leaves
// the device and the render manager as the outer camera had them. Objects are kept by instance ID: either may be
// destroyed by the inner render's scripts.
class CameraRenderState
{
public:
    // Call it before the inner camera is made current, since it records whichever camera and
    // texture are current at that moment.
    void Save()
    {
        GfxDevice& device = CurrentGfxDevice();
        device.GetViewport(m_Viewport);
        m_ActiveRenderTexture = LogInstanceID(RenderTexture::GetActive());
        RenderManager* manager = RenderManager::Instance();
        m_CurrentCamera = manager != nullptr ? LogInstanceID(manager->GetCurrentCamera()) : 0;
        std::copy_n(device.ReadViewMatrix(), 16, m_View.GetPtr());
        std::copy_n(device.ReadWorldMatrix(), 16, m_World.GetPtr());
        std::copy_n(device.ReadProjectionMatrix(), 16, m_Projection.GetPtr());
    }

    void Restore() const
    {
        // Resolving the ID gives null when the inner render's scripts destroyed the outer camera;
        // the manager is then left without a current camera and the set-up below is skipped.
        Camera* camera = PPtr<Camera>(m_CurrentCamera);
        if (RenderManager* manager = RenderManager::Instance())
            manager->SetCurrentCamera(camera);
        // Flags of 0 bring back the outer camera's shader parameters and its record of the current
        // target without touching the active texture or the viewport and without preparing its
        // filter chain a second time.
        if (camera != nullptr)
            camera->ApplyRenderState(0);
        RenderTexture::SetActive(PPtr<RenderTexture>(m_ActiveRenderTexture), -1);
        GfxDevice& device = CurrentGfxDevice();
        device.SetViewport(m_Viewport[0], m_Viewport[1], m_Viewport[2], m_Viewport[3]);
        // The saved matrices must be loaded after ApplyRenderState, which loads the camera's own.
        // They differ when a script had put other matrices on the device before it started the
        // inner render.
        device.LoadViewMatrix(m_View.GetPtr());
        device.LoadWorldMatrix(m_World.GetPtr());
        device.LoadProjectionMatrix(m_Projection.GetPtr(), false);
    }

private:
    int m_Viewport[4] = {};
    SInt32 m_ActiveRenderTexture = 0;
    SInt32 m_CurrentCamera = 0;
    Matrix4x4f m_View;
    Matrix4x4f m_World;
    Matrix4x4f m_Projection;
};

void SetCurrentCamera(Camera* camera)
{
    if (RenderManager* manager = RenderManager::Instance())
        manager->SetCurrentCamera(camera);
}

// Null when there are no quality settings; the callers then act as if soft particles and
// anti-aliasing were off.
const QualitySetting* CurrentQuality()
{
    QualitySettings* settings = QualitySettings::Instance();
    return settings != nullptr ? &settings->GetCurrent() : nullptr;
}

// Writes the value straight into the device's table of built-in parameters, at the index that the
// name resolves to. A name that is not a built-in vector is ignored without a message.
void SetBuiltinVector(GfxDevice& device, const char* name, const Vector4f& value)
{
    const FastPropertyName property(name);
    if (property.IsBuiltinVector())
        device.GetBuiltinParamValues().GetVector(property.BuiltinIndex()) = value;
}

void SetBuiltinMatrix(GfxDevice& device, const char* name, const Matrix4x4f& value)
{
    const FastPropertyName property(name);
    if (property.IsBuiltinMatrix())
        device.GetBuiltinParamValues().GetMatrix(property.BuiltinIndex()) = value;
}

// Scripts run during a render (its messages, filters and render-object callbacks) may destroy the camera; the render
// stops at the first sign of that instead of touching freed memory.
bool IsAlive(const Camera* camera, SInt32 instanceID)
{
    // The pointer is compared and not followed, so it may already dangle. The caller must fetch
    // the ID before any script can run, because reading it from a destroyed camera would itself
    // touch freed memory.
    return Object::FindByInstanceID(instanceID) == camera;
}

// Clears the caller's pointer as well, so a second call on the same slot does nothing. The pointer
// is dropped even when the buffer manager is already gone.
void ReleaseTemporary(RenderTexture*& texture)
{
    if (texture == nullptr)
        return;
    if (RenderBufferManager* pool = RenderBufferManager::Instance())
        pool->ReleaseTempBuffer(texture);
    texture = nullptr;
}

// What both cube-map renders change on the camera, and put back.
struct CubemapCameraSettings
{
    PPtr<RenderTexture> targetTexture;
    int renderingPath;
    float fieldOfView;
    float aspect;
    bool implicitAspect;
};
} // namespace

int GetRenderInProgressCounter()
{
    return s_RenderInProgress;
}

RenderInProgressScope::RenderInProgressScope()
{
    ++s_RenderInProgress;
}

RenderInProgressScope::~RenderInProgressScope()
{
    // Goes through the shared helper instead of just decrementing, so the last scope to close also
    // applies the flushes that were put off meanwhile.
    LowerRenderInProgress();
}

namespace
{
// What an outer camera's render keeps in process-wide state: the light registry's cull and the filter chain's source
// and destination.
void PushOuterRenderState()
{
    GetLightRegistry().PushCullState();
    if (GetCameraHooks().PushRenderState != nullptr)
        GetCameraHooks().PushRenderState();
}

void PopOuterRenderState()
{
    // Undoes PushOuterRenderState in reverse order: the filter chain was pushed last and is popped
    // first, the light registry's cull goes last.
    if (GetCameraHooks().PopRenderState != nullptr)
        GetCameraHooks().PopRenderState();
    GetLightRegistry().PopCullState();
}
} // namespace

// Goes through velocity, depth textures, render state, scene, after-scene layers, image filters
// and GUI layer in that order. Once the counter is raised, an early return must go through
// endDestroyedRender; otherwise the counter stays up, deferred flushes never run and a nested
// render leaves its pushed state behind.
void Camera::Render(int renderFlags, Shader* replacementShader, const EngineString& replacementTag)
{
    if (!IsViewportValid())
        return;

    const CameraHooks& hooks = GetCameraHooks();
    const SInt32 instanceID = GetInstanceID();
    const bool hasReplacement = replacementShader != nullptr;
    Shader* shader = replacementShader;
    EngineString tag = replacementTag;
    // A shader passed in wins over the one stored on the camera, and the two behave differently
    // later. The passed one suppresses messages, image filters and the GUI layer. The stored one
    // leaves hasReplacement false, so those still run, and only the flares and render-object
    // callbacks are left out.
    if (!hasReplacement)
    {
        shader = m_ReplacementShader;
        tag = m_ReplacementTag;
    }

    // A camera rendered from inside another's render keeps the outer one's light cull and filter chain intact.
    const bool nested = s_RenderInProgress != 0;
    // The test is made before this render raises the counter, so the outermost camera sees 0 and
    // pushes nothing. The result is kept in a local so that the pop matches the push whatever the
    // counter says later.
    if (nested)
        PushOuterRenderState();
    ++s_RenderInProgress;
    // A camera destroyed by a script mid-render took its temporaries and one-frame renderers with it.
    auto endDestroyedRender = [&]
    {
        // Uses only a local and process-wide state, since the camera itself may already be freed
        // here. No member may be read in this lambda.
        LowerRenderInProgress();
        if (nested)
            PopOuterRenderState();
    };

    if (Transform* transform = GetTransformPtr())
    {
        const Vector3f position = transform->GetPosition();
        const TimeManager* time = TimeManager::Instance();
        const float invDeltaTime = time != nullptr ? time->GetInvDeltaTime() : 1.0f;
        // Displacement since the previous render over the frame time: 0.5 units in a 0.02 second
        // frame, an inverse of 50, give 25 units per second. Without a time manager it is the bare
        // displacement. A second render in the same frame from the same place yields zero.
        m_Velocity = (position - m_LastPosition) * invDeltaTime;
        m_LastPosition = position;
    }

    SetCurrentCamera(this);
    // Must come before ApplyRenderState: drawing the depth textures makes other textures active
    // and loads state of its own, and the call below then sets the device up for the scene itself.
    PrepareForRender();
    ApplyRenderState(renderFlags | (hasReplacement ? 0 : kRenderFlagPrepareImageFilters));
    DrawScene(hasReplacement, shader, tag);
    if (!IsAlive(this, instanceID))
        return endDestroyedRender();

    // A disabled camera rendered without the standalone flag still draws its scene, but gets no
    // after-scene layers, image filters or GUI layer.
    const bool drawLayers = (renderFlags & kRenderFlagStandalone) != 0 || GetEnabled();
    if (drawLayers)
    {
        if (shader == nullptr)
        {
            // Render-object callbacks run scripts, so the camera has to be checked again before
            // the next member is read.
            RenderLayersAfterScene();
            if (!IsAlive(this, instanceID))
                return endDestroyedRender();
        }
        if (!hasReplacement && hooks.RenderImageFilters != nullptr)
        {
            hooks.RenderImageFilters(*this, m_TargetTexture, false);
            if (!IsAlive(this, instanceID))
                return endDestroyedRender();
        }
    }
    // The filters have ended in the camera's own target, so from here on the GUI layer draws there
    // and no longer into the chain's intermediate texture.
    m_CurrentTargetTexture = m_TargetTexture;
    if (drawLayers && !hasReplacement)
        RenderGUILayer();

    LowerRenderInProgress();
    // One-frame renderers, the loop's temporary textures and the depth textures serve this single
    // render. They are given back here, or the next render of the camera would still find them.
    ClearIntermediateRenderers(*this);
    m_RenderLoop->ReleaseTempRenderTextures();
    ReleaseDepthTextures();
    if (nested)
        PopOuterRenderState();
}

// Chooses the target, publishes the viewport, loads matrices and shader parameters and then
// decides on HDR. Target and viewport reach the device only with kRenderFlagSetRenderTarget;
// callers that have already made a texture active, such as the depth pass and the cube-map
// renders, leave that bit out.
void Camera::ApplyRenderState(int renderFlags)
{
    const CameraHooks& hooks = GetCameraHooks();
    GfxDevice& device = CurrentGfxDevice();

    const bool intoTexture = hooks.GetRenderIntoTexture != nullptr && hooks.GetRenderIntoTexture(*this);
    // The chain takes the HDR decision of the previous set-up: the flag is only computed at the end of this one.
    if ((renderFlags & kRenderFlagPrepareImageFilters) != 0 && hooks.PrepareImageFilters != nullptr)
        hooks.PrepareImageFilters(*this, intoTexture, m_HDR && m_UsingHDR);

    // Null stands for the screen. A camera that composites on the screen keeps null even if it has
    // a target texture; any other takes the chain's first target and, failing that, its own
    // texture.
    RenderTexture* target = nullptr;
    if (hooks.GetUsesScreenForCompositing == nullptr || !hooks.GetUsesScreenForCompositing(*this, intoTexture))
    {
        target = hooks.GetImageFilterTarget != nullptr ? hooks.GetImageFilterTarget(*this) : nullptr;
        if (target == nullptr)
            target = m_TargetTexture;
    }
    // Must be stored before GetCameraRect is asked below, whose answer depends on whether the
    // current target is an intermediate texture.
    m_CurrentTargetTexture = target;

    RenderManager* manager = RenderManager::Instance();
    const RectInt renderRect = RoundRectToInt(GetRenderRectangle());
    if (manager != nullptr)
    {
        // The manager's copy is updated on every call, even when the device viewport is left
        // alone. It holds the render rectangle as x, y, width and height, before any flip to the
        // device's origin.
        int* current = manager->GetCurrentViewportWritable();
        current[0] = renderRect.x;
        current[1] = renderRect.y;
        current[2] = renderRect.width;
        current[3] = renderRect.height;
    }

    if ((renderFlags & kRenderFlagSetRenderTarget) != 0)
    {
        RectInt viewport;
        if (target == nullptr)
        {
            RenderTexture::SetActive(nullptr, -1);
            viewport = renderRect;
        }
        else
        {
            // A cube target needs the face being drawn, which RenderToCubemap leaves in
            // m_CubemapFace; for a flat texture the face is -1.
            RenderTexture::SetActive(target, target->IsCubemap() ? m_CubemapFace : -1);
            viewport = RoundRectToInt(GetCameraRect());
        }
        viewport = FlipRectToDeviceOrigin(device, viewport);
        device.SetViewport(viewport.x, viewport.y, viewport.width, viewport.height);
    }

    device.LoadProjectionMatrix(GetProjectionMatrix().GetPtr(), m_Orthographic);
    device.LoadViewMatrix(GetWorldToCameraMatrix().GetPtr());
    SetCameraShaderProps();

    const RenderTextureFormat hdrFormat = device.DefaultHDRRenderTextureFormat();
    // The range test comes first because the format is used as an index into the caps table; a
    // value at or past the count would read beyond its end.
    const bool hdrSupported =
        hdrFormat < kRenderTextureFormatCount && GetDeviceCaps().supportsRenderTextureFormat[hdrFormat];
    const QualitySetting* quality = CurrentQuality();
    const bool noAntiAliasing = quality == nullptr || quality->antiAliasing == 0;
    // Says only that HDR could be used, not that the camera asks for it; the filter set-up above
    // combines it with m_HDR. With 4x anti-aliasing a forward camera gets false and a deferred one
    // true; without anti-aliasing the device's support alone decides.
    m_UsingHDR = hdrSupported && (noAntiAliasing || GetActualRenderingPath() == kRenderingPathPrePass);
}

// Publishes the per-camera values that shaders read. They go into the device's built-in table,
// apart from _Reflection, which is set on the global property sheet. Without a transform the
// position is the origin and both matrices are identity.
void Camera::SetCameraShaderProps()
{
    GfxDevice& device = CurrentGfxDevice();

    Matrix4x4f worldToLocal = Matrix4x4f::identity;
    Matrix4x4f localToWorld = Matrix4x4f::identity;
    Vector3f position(0.0f, 0.0f, 0.0f);
    if (Transform* transform = GetTransformPtr())
    {
        position = transform->GetPosition();
        // Both matrices come from the transform and not from the camera's view matrix, so an
        // explicit view, or that of a cube face, does not show in them.
        worldToLocal = transform->GetRigidWorldToLocalMatrix();
        localToWorld = transform->GetRigidWorldMatrix();
    }
    SetBuiltinVector(device, "_WorldSpaceCameraPos", Vector4f(position.x, position.y, position.z, 0.0f));
    SetBuiltinMatrix(device, "_WorldToCamera", worldToLocal);
    SetBuiltinMatrix(device, "_CameraToWorld", localToWorld);
    if (GlobalPropertySheet != nullptr)
    {
        Matrix4x4f flipY;
        // The flip applies before the camera's own transform: a point one unit up in camera space,
        // (0, 1, 0), becomes (0, -1, 0) and is then taken to world space.
        flipY.MakeScale(Vector3f(1.0f, -1.0f, 1.0f));
        GlobalPropertySheet->SetMatrix(FastPropertyName("_Reflection"), localToWorld * flipY);
    }

    const TimeManager* time = TimeManager::Instance();
    const float t = time != nullptr ? float(time->GetTimeSinceLevelLoad()) : 0.0f;
    const float pi = 3.14159265358979f;
    // Scaled copies of the time since the level was loaded: at 40 seconds the vector is (2, 40,
    // 80, 120).
    SetBuiltinVector(device, "_Time", Vector4f(t / 20.0f, t, t * 2.0f, t * 3.0f));
    SetBuiltinVector(device, "_SinTime",
                     Vector4f(std::sin(t / 8.0f), std::sin(t / 4.0f), std::sin(t / 2.0f), std::sin(t)));
    SetBuiltinVector(device, "_CosTime",
                     Vector4f(std::cos(t / 8.0f), std::cos(t / 4.0f), std::cos(t / 2.0f), std::cos(t)));
    // The remainders keep each component below pi however long the level runs. At 10 seconds they
    // are about 0.575, 1.150, 1.726 and 2.301.
    SetBuiltinVector(
        device, "_PiTime",
        Vector4f(std::fmod(t, pi), std::fmod(t * 2.0f, pi), std::fmod(t * 3.0f, pi), std::fmod(t * 4.0f, pi)));

    // Read back from the projection in use, so an explicit matrix brings its own distances rather
    // than the camera's near and far settings.
    const float nearClip = GetProjectionNear();
    const float farClip = GetProjectionFar();
    SetBuiltinVector(device, "_ProjectionParams",
                     Vector4f(device.GetFlipProjectionY() ? -1.0f : 1.0f, nearClip, farClip, 1.0f / farClip));
    const Rectf pixels = GetPixelRect();
    // The last two components are one plus the size of a pixel: 800 by 600 gives 1.00125 and about
    // 1.00167.
    SetBuiltinVector(device, "_ScreenParams",
                     Vector4f(pixels.width, pixels.height, 1.0f + 1.0f / pixels.width, 1.0f + 1.0f / pixels.height));
    const float farOverNear = farClip / nearClip;
    // Factors that turn a depth buffer value d into a distance: 1 / (z * d + w) is the distance
    // from the camera and 1 / (x * d + y) its fraction of far. With near 1 and far 100 the vector
    // is (-99, 100, -0.99, 1), so d = 0 gives distance 1 and d = 1 gives 100.
    SetBuiltinVector(device, "_ZBufferParams",
                     Vector4f(1.0f - farOverNear, farOverNear, (1.0f - farOverNear) / farClip, farOverNear / farClip));

    // Middle grey as the active colour space stores it: 0.5 in gamma space, roughly 0.2 in linear
    // space. The fourth component stays 0.5 in both.
    float grey = 0.5f;
    if (CurrentColorSpace() == kLinearColorSpace)
        grey = GammaToLinearSpace(grey);
    SetBuiltinVector(device, "tavix_ColorSpaceGrey", Vector4f(grey, grey, grey, 0.5f));
}

void Camera::DrawScene(bool suppressMessages, Shader* replacementShader, const EngineString& replacementTag)
{
    if (!IsViewportValid())
        return;
    const SInt32 instanceID = GetInstanceID();
    MessageArgument none;
    if (!suppressMessages)
    {
        // Sent before the clear, so a script can still change the background colour, the clear
        // flags or the skybox for this very render.
        SendMessageToSiblings(kOnPreRender, none);
        if (!IsAlive(this, instanceID))
            return;
    }

    GfxDevice& device = CurrentGfxDevice();
    // With a replacement shader no skybox counts as present, so a camera that clears with a skybox
    // clears colour too; otherwise old pixels would remain where no object is drawn.
    ClearToBackground(replacementShader == nullptr && GetSkyboxMaterial() != nullptr);
    // ClearToBackground leaves sRGB writes as the target wants them; the scene starts with them
    // off.
    device.EnableSRGBWrite(false);

    const CameraHooks& hooks = GetCameraHooks();
    if (replacementShader != nullptr)
    {
        if (hooks.DrawReplacementShader != nullptr)
            hooks.DrawReplacementShader(*this, *replacementShader, replacementTag);
    }
    else
    {
        // A camera rendered before its first cull draws an empty scene.
        if (m_CullOutput == nullptr)
            m_CullOutput = TAVIX_NEW(CameraCullOutput, kMemRenderer)();
        DrawCulledScene(*m_RenderLoop, GetActualRenderingPath(), *m_CullOutput, false);
    }
    // Returns the device to its neutral normalization and flip setting, so that whatever the last
    // object drawn had set does not reach later drawing. The depth pass does the same.
    device.SetNormalizationAndFlip(0, false);

    if (!suppressMessages && IsAlive(this, instanceID))
        SendMessageToSiblings(kOnPostRender, none);
}

// Starts from a full clear and narrows it by flag, so the solid colour flag and values outside the
// enumeration clear colour, depth and stencil alike.
void Camera::Clear(UInt32 clearFlags, const Rectf& rect, const ColorRGBA& color, bool skyboxPresent, float depth,
                   int stencil)
{
    UInt32 mask = kGfxClearAll;
    switch (clearFlags)
    {
    case kCameraClearSkybox:
        // The skybox will cover the colour, so clearing depth and stencil is enough. Without a
        // material nothing would cover it, and the colour is cleared as well.
        mask = skyboxPresent ? kGfxClearDepth | kGfxClearStencil : kGfxClearAll;
        break;
    case kCameraClearDepthOnly:
        mask = kGfxClearDepth | kGfxClearStencil;
        break;
    case kCameraClearDontClear:
        return;
    default:
        break;
    }

    GfxDevice& device = CurrentGfxDevice();
    const RectInt scissor = FlipRectToDeviceOrigin(device, RoundRectToInt(rect));
    // The scissor confines the clear to the camera's rectangle, so cameras that share a target do
    // not wipe each other's part. It is switched off afterwards, or later draws would be cut to
    // the same rectangle.
    device.SetScissorRect(scissor.x, scissor.y, scissor.width, scissor.height);
    const float rgba[4] = {color.r, color.g, color.b, color.a};
    const auto start = std::chrono::steady_clock::now();
    device.Clear(mask, rgba, depth, stencil);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    device.GetFrameStats().AddDrawTime(UInt64(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count()));
    device.DisableScissor();
}

void Camera::RenderSkybox()
{
    if (m_ClearFlags != kCameraClearSkybox)
        return;
    Skybox::RenderSkybox(GetSkyboxMaterial(), *this);
}

void Camera::ClearToBackground(bool skyboxPresent)
{
    GfxDevice& device = CurrentGfxDevice();
    RenderTexture* active = RenderTexture::GetActive();
    // Set before the clear because the clear itself is written through this state. In linear space
    // a stored grey of 0.5 is converted to roughly 0.2, and an sRGB target encodes that back to
    // 0.5. The screen has no texture to ask, so the active colour space decides.
    device.EnableSRGBWrite(active != nullptr ? active->GetSRGBReadWrite() : CurrentColorSpace() == kLinearColorSpace);
    Clear(m_ClearFlags, GetCameraRect(), GammaToActiveColorSpace(m_BackGroundColor), skyboxPresent, 1.0f, 0);
}

// A script's clear leaves the bytes the camera's own clear leaves. Sending the stored colour unconverted would do so
// only on targets written without sRGB: in linear space a script that made an sRGB render texture active writes
// through sRGB, and the stored colour would come out lighter. The script's sRGB write state is given back.
void Camera::DoClear()
{
    GfxDevice& device = CurrentGfxDevice();
    const bool sRGBWrite = device.IsSRGBWriteEnabled();
    ClearToBackground(GetSkyboxMaterial() != nullptr);
    device.EnableSRGBWrite(sRGBWrite);
    // Drawn after the script's sRGB state is back, so the skybox is written the way the script had
    // set the device up.
    RenderSkybox();
}

void ClearWithSkybox(bool clearDepth, Camera* camera)
{
    if (camera == nullptr)
        return;
    Material* skybox = camera->GetSkyboxMaterial();
    // Returns before the depth clear, so without a skybox material even clearDepth has no effect.
    if (skybox == nullptr)
        return;
    GfxDevice& device = CurrentGfxDevice();
    // Unlike Camera::RenderSkybox, this loads the camera's matrices itself, so it does not depend
    // on the camera having been set up before. They stay on the device afterwards.
    device.LoadProjectionMatrix(camera->GetProjectionMatrix().GetPtr(), camera->GetOrthographic());
    device.LoadViewMatrix(camera->GetWorldToCameraMatrix().GetPtr());
    if (clearDepth)
    {
        const float black[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        // The mask leaves colour out, so the black passed here is not written.
        device.Clear(kGfxClearDepth | kGfxClearStencil, black, 1.0f, 0);
    }
    Skybox::RenderSkybox(skybox, *camera);
}

void Camera::RenderLayersAfterScene()
{
    const CameraHooks& hooks = GetCameraHooks();
    if (hooks.RenderLensFlares != nullptr)
        hooks.RenderLensFlares(*this);
    if (RenderManager* manager = RenderManager::Instance())
        manager->InvokeOnRenderObject();
}

void Camera::RenderGUILayer()
{
    const CameraHooks& hooks = GetCameraHooks();
    if (hooks.RenderGUILayer != nullptr)
        hooks.RenderGUILayer(*this);
}

void Camera::PrepareForRender()
{
    static const EngineString kSoftParticles("SOFTPARTICLES_ON");
    // The keyword outlives a single camera, so it is switched off first; otherwise a camera
    // without soft particles would inherit it from the one drawn before.
    DisableShaderKeyword(kSoftParticles);
    const QualitySetting* quality = CurrentQuality();
    const bool softParticles = quality != nullptr && quality->softParticles;
    const int path = GetActualRenderingPath();
    if (softParticles && path == kRenderingPathPrePass)
        EnableShaderKeyword(kSoftParticles);

    // Works on a copy, so the mode a script has set stays as it is. On the deferred path a mode of
    // 2 (normals only) becomes 3 and then 1; on the forward path 2 stays 2.
    int mode = m_DepthTextureMode;
    if (path == kRenderingPathPrePass)
    {
        // The deferred path makes its own normals; depth it must draw unless the device reads its depth buffer,
        // which no back end here does.
        mode |= kDepthTexDepthBit;
        mode &= ~kDepthTexDepthNormalsBit;
    }

    const DeviceCaps& caps = GetDeviceCaps();
    if (mode == 0 || !RenderTexture::IsEnabled() || caps.graphicsShaderLevel < 20 ||
        !caps.supportsRenderTextureFormat[kRTFormatDepth])
        return;
    // On the other paths soft particles need a depth texture that was asked for and that the
    // device can draw, so the keyword waits until after the support checks.
    if (softParticles && (mode & kDepthTexDepthBit) != 0)
        EnableShaderKeyword(kSoftParticles);
    if (!IsViewportValid())
        return;

    // Drawing the depth textures changes the target; a render that does not set its own target afterwards (a
    // cube-map face) gets back the one it was drawing into.
    RenderTexture* previous = RenderTexture::GetActive();
    if ((mode & kDepthTexDepthBit) != 0)
        RenderDepthTexture(m_DepthTexture, kRTFormatDepth, FindSupportedShader("Hidden/Camera-DepthTexture"),
                           ColorRGBA(1.0f, 1.0f, 1.0f, 1.0f), FastPropertyName("_CameraDepthTexture"));
    if ((mode & kDepthTexDepthNormalsBit) != 0)
        RenderDepthTexture(m_DepthNormalsTexture, kRTFormatARGB32,
                           FindSupportedShader("Hidden/Camera-DepthNormalTexture"), ColorRGBA(0.5f, 0.5f, 1.0f, 1.0f),
                           FastPropertyName("_CameraDepthNormalsTexture"));
    RenderTexture::SetActive(previous, previous != nullptr && previous->IsCubemap() ? m_CubemapFace : -1);
}

// Draws the scene once with the given shader into a temporary texture of the viewport's size and
// publishes it under the property name. On success the slot owns the texture until
// ReleaseDepthTextures; without a shader, pool or buffer the property is left alone.
void Camera::RenderDepthTexture(RenderTexture*& slot, RenderTextureFormat format, Shader* shader,
                                const ColorRGBA& clearColor, const FastPropertyName& propertyName)
{
    if (shader == nullptr)
        return;
    // Gives back a texture still held in the slot, which would otherwise leak when the slot is
    // overwritten.
    ReleaseTemporary(slot);
    RenderBufferManager* pool = RenderBufferManager::Instance();
    if (pool == nullptr)
        return;
    const Rectf pixels = GetPixelRect();
    RenderTexture* texture = pool->GetTempBuffer(FloatToPixel(pixels.width), FloatToPixel(pixels.height),
                                                 kDepthFormat24, format, false, false, kRTReadWriteLinear);
    if (texture == nullptr)
        return;
    slot = texture;

    GfxDevice& device = CurrentGfxDevice();
    RenderTexture::SetActive(texture, -1);
    const float rgba[4] = {clearColor.r, clearColor.g, clearColor.b, clearColor.a};
    device.Clear(kGfxClearAll, rgba, 1.0f, 0);
    // Loads the camera's matrices and parameters. The flags are 0 so that the depth texture made
    // active above stays the target.
    ApplyRenderState(0);
    {
        RenderInProgressScope rendering;
        const CameraHooks& hooks = GetCameraHooks();
        if (hooks.DrawReplacementShader != nullptr)
            hooks.DrawReplacementShader(*this, *shader, EngineString("RenderType"));
    }
    device.SetNormalizationAndFlip(0, false);
    // Published only after the drawing is done, so the pass does not find under this name the
    // texture it is still writing.
    texture->SetGlobalShaderProperty(propertyName);
}

void Camera::ReleaseDepthTextures()
{
    ReleaseTemporary(m_DepthTexture);
    ReleaseTemporary(m_DepthNormalsTexture);
}

void Camera::RenderFromScript(int renderFlags, Shader* replacementShader, const EngineString& replacementTag)
{
    renderFlags |= kRenderFlagStandalone;
    UpdateQueuedRenderers();

    const bool restore = (renderFlags & kRenderFlagDontRestore) == 0;
    CameraRenderState state;
    // Has to precede SetCurrentCamera, or the state would record this camera instead of the outer
    // one.
    if (restore)
        state.Save();

    SetCurrentCamera(this);
    // The pixel rectangle may have changed since the aspect was last computed, and the cull below
    // already needs the right frustum.
    if (m_ImplicitAspect)
        ResetAspect();
    const SInt32 instanceID = GetInstanceID();
    // Culling sends "OnPreCull", whose scripts may destroy the camera; that is why the ID is taken
    // first and the render depends on IsAlive.
    RunCulling(true, m_UseOcclusionCulling);
    if (IsAlive(this, instanceID))
        Render(renderFlags, replacementShader, replacementTag);

    // Runs even when the camera is gone, since the saved state is a local that does not refer to
    // it.
    if (restore)
        state.Restore();
}

void Camera::SetupCurrent()
{
    SetCurrentCamera(this);
    ApplyRenderState(kRenderFlagStandalone | kRenderFlagSetRenderTarget);
}

namespace
{
// Points the camera as a 90 degree square camera into its cube target; the returned settings undo it.
CubemapCameraSettings BeginCubemapRender(Camera& camera, PPtr<RenderTexture>& targetField, RenderTexture* target,
                                         int& renderingPath, float& fieldOfView, float& aspect, bool& implicitAspect)
{
    // The values follow the struct's field order. The fields arrive by reference because a free
    // function cannot reach the camera's private members. These writes bypass the setters, so the
    // caller must mark the projection and world-to-clip matrices dirty.
    CubemapCameraSettings saved{targetField, renderingPath, fieldOfView, aspect, implicitAspect};
    targetField = target;
    // At 90 degrees and aspect 1 the half angle is 45 degrees, so the edges of neighbouring faces
    // meet exactly and six faces cover every direction.
    fieldOfView = 90.0f;
    aspect = 1.0f;
    implicitAspect = false;
    // Only a camera that would really render deferred is moved to forward; vertex-lit and forward
    // cameras keep their setting.
    if (camera.GetActualRenderingPath() == kRenderingPathPrePass)
        renderingPath = kRenderingPathForward;
    return saved;
}
} // namespace

bool Camera::RenderToCubemap(RenderTexture* cubeTarget, int faceMask)
{
    if (cubeTarget == nullptr || !cubeTarget->IsCubemap())
    {
        ErrorString("Render texture must be a cubemap");
        return false;
    }
    const DeviceCaps& caps = GetDeviceCaps();
    if (!caps.supportsCubeMaps || !caps.supportsRenderTextures || !caps.supportsRenderToCubemap)
        return false;

    const SInt32 instanceID = GetInstanceID();
    CameraRenderState state;
    state.Save();
    SetCurrentCamera(this);
    const CubemapCameraSettings saved = BeginCubemapRender(*this, m_TargetTexture, cubeTarget, m_RenderingPath,
                                                           m_FieldOfView, m_Aspect, m_ImplicitAspect);
    m_DirtyProjectionMatrix = m_DirtyWorldToClipMatrix = true;

    Matrix4x4f translation;
    // The position is read once, so all faces share one centre even if a script moves the camera
    // between them.
    translation.MakeTranslation(-(GetTransformPtr() != nullptr ? GetTransformPtr()->GetPosition() : Vector3f(0, 0, 0)));
    GfxDevice& device = CurrentGfxDevice();
    for (int face = 0; face < 6; ++face)
    {
        // Bit n selects face n: a mask of 5 draws faces 0 and 2, which are +X and +Y. Bits above
        // the sixth are ignored, and a mask of 0 draws nothing yet returns true.
        if ((faceMask & (1 << face)) == 0)
            continue;
        m_CubemapFace = face;
        RenderTexture::SetActive(cubeTarget, face);
        // The face bases turn the image upside down; the second row for +Z, for instance, is (0,
        // -1, 0). Such a mirrored view reverses the winding of triangles, so the back-face test
        // must be reversed too.
        device.SetRevertBackfacing(true);
        m_WorldToCameraMatrix = CubemapFaceView(face, translation);
        // Marked explicit, or the getter would rebuild the view from the transform and lose the
        // face's direction.
        m_ImplicitWorldToCameraMatrix = false;
        m_DirtyWorldToClipMatrix = true;
        // Each face looks another way, so each needs a cull of its own.
        RunCulling(true, m_UseOcclusionCulling);
        // Leaves out kRenderFlagSetRenderTarget, so the face made active above stays the target.
        if (IsAlive(this, instanceID))
            Render(kRenderFlagStandalone, nullptr, EngineString());
        if (!IsAlive(this, instanceID))
        {
            // Only the device and the manager are put back here; the saved settings belong to a
            // camera that no longer exists.
            state.Restore();
            device.SetRevertBackfacing(false);
            return false;
        }
    }

    m_FieldOfView = saved.fieldOfView;
    m_Aspect = saved.aspect;
    m_ImplicitAspect = saved.implicitAspect;
    m_RenderingPath = saved.renderingPath;
    m_ImplicitWorldToCameraMatrix = true;
    SetDirty();
    m_TargetTexture = saved.targetTexture;
    // Comes after the camera's fields are back, because it applies the render state of the camera
    // that was current before, which may be this very one.
    state.Restore();
    device.SetRevertBackfacing(false);
    return true;
}

bool Camera::RenderToCubemap(Cubemap* cubemap, int faceMask)
{
    if (cubemap == nullptr)
    {
        ErrorString("Cubemap is null");
        return false;
    }
    const TextureFormat format = cubemap->GetTextureFormat();
    if (format != kTexFormatARGB32 && format != kTexFormatRGB24)
    {
        ErrorString("Unsupported cubemap format - needs to be ARGB32 or RGB24");
        return false;
    }
    // Needs no support for rendering into cube maps, since each face is drawn into a flat texture
    // and copied over.
    const DeviceCaps& caps = GetDeviceCaps();
    if (!caps.supportsCubeMaps || !caps.supportsRenderTextures)
        return false;

    UpdateQueuedRenderers();
    const int size = cubemap->GetDataWidth();
    RenderBufferManager* pool = RenderBufferManager::Instance();
    RenderTexture* temporary = pool != nullptr ? pool->GetTempBuffer(size, size, kDepthFormat24, kRTFormatARGB32, false,
                                                                     false, kRTReadWriteDefault)
                                               : nullptr;
    // Leaves before any camera setting has changed, so there is nothing to undo.
    if (temporary == nullptr)
    {
        ErrorString("Error while rendering to cubemap - failed to get temporary render texture");
        return false;
    }

    const SInt32 instanceID = GetInstanceID();
    CameraRenderState state;
    state.Save();
    SetCurrentCamera(this);
    const CubemapCameraSettings saved = BeginCubemapRender(*this, m_TargetTexture, temporary, m_RenderingPath,
                                                           m_FieldOfView, m_Aspect, m_ImplicitAspect);
    m_DirtyProjectionMatrix = m_DirtyWorldToClipMatrix = true;

    Matrix4x4f translation;
    translation.MakeTranslation(-(GetTransformPtr() != nullptr ? GetTransformPtr()->GetPosition() : Vector3f(0, 0, 0)));
    GfxDevice& device = CurrentGfxDevice();
    // One flat texture serves all faces, so it is made active once, with no face index.
    RenderTexture::SetActive(temporary, -1);
    device.SetRevertBackfacing(true);
    for (int face = 0; face < 6; ++face)
    {
        if ((faceMask & (1 << face)) == 0)
            continue;
        m_WorldToCameraMatrix = CubemapFaceView(face, translation);
        m_ImplicitWorldToCameraMatrix = false;
        m_DirtyWorldToClipMatrix = true;
        RunCulling(true, m_UseOcclusionCulling);
        if (IsAlive(this, instanceID))
            Render(kRenderFlagStandalone, nullptr, EngineString());
        if (!IsAlive(this, instanceID))
        {
            state.Restore();
            device.SetRevertBackfacing(false);
            ReleaseTemporary(temporary);
            return false;
        }
        // The copy must happen before the next pass of the loop, which draws over the same
        // temporary texture. Faces left out of the mask are not written.
        cubemap->ReadPixels(face, 0, 0, size, size, 0, 0, device.GetFlipProjectionY(), false);
    }

    m_FieldOfView = saved.fieldOfView;
    m_Aspect = saved.aspect;
    m_ImplicitAspect = saved.implicitAspect;
    m_RenderingPath = saved.renderingPath;
    m_ImplicitWorldToCameraMatrix = true;
    SetDirty();
    m_TargetTexture = saved.targetTexture;
    state.Restore();
    device.SetRevertBackfacing(false);
    // Given back only after Restore has made the earlier texture active again, so the pool does
    // not receive a texture that is still the current target.
    ReleaseTemporary(temporary);
    cubemap->SetStoredColorSpace(kLinearColorSpace);
    // Done once after the loop, when the selected faces hold their new pixels, rather than after
    // each face.
    cubemap->UpdateImageDataWithMipmaps();
    return true;
}
