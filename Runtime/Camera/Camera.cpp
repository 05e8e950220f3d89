/*
 * Turns a camera's settings, its transform and its target size into matrices, pixel rectangles,
 * frustum planes and a culling request. Setters and the transform message raise dirty flags, and
 * the const getters rebuild the cached matrices on demand, so the caches have to be read through
 * those getters. An explicitly set matrix stays in force until its matching reset. A cull pass
 * checks the viewport, notifies sibling components, fills a setup from these values and hands it
 * to the culler, which writes into an output the camera owns. The render manager files listed
 * cameras by depth and target, so a change to either removes the camera and adds it again.
 */
#include "Runtime/Camera/Camera.h"

#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Camera/CameraHooks.h"
#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/Camera/Culler.h"
#include "Runtime/Camera/IntermediateRenderer.h"
#include "Runtime/Camera/LegacyViewport.h"
#include "Runtime/Camera/RenderLoops/RenderLoop.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Camera/SceneCullSetup.h"
#include "Runtime/Camera/Skybox.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/GfxDevice/DeviceCaps.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Serialize/SerializeTraitsEngineTypes.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Serialize/TransferImplementation.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// Carried into trees and files unchanged; the reader does not act on it.
constexpr TransferMetaFlags kCameraMetaFlags = TransferMetaFlags(0x800);

const ColorRGBA kDefaultBackgroundColor(49.0f / 255.0f, 77.0f / 255.0f, 121.0f / 255.0f, 5.0f / 255.0f);

bool RenderTexturesUsable()
{
    return RenderTexture::IsEnabled();
}

// The range check has to come first because the format indexes the capability array; a value
// outside the range counts as unsupported.
bool DeviceSupportsRenderTextureFormat(RenderTextureFormat format)
{
    return format >= 0 && format < kRenderTextureFormatCount && GetDeviceCaps().supportsRenderTextureFormat[format];
}

// The rendering path of the player settings; forward without them.
int PlayerRenderingPath()
{
    PlayerSettings* settings = PlayerSettings::Instance();
    return settings != nullptr ? settings->m_RenderingPath : kRenderingPathForward;
}

// Without quality settings the level is 0, so CheckHDRSupport gives no antialiasing warning.
int CurrentAntiAliasing()
{
    QualitySettings* quality = QualitySettings::Instance();
    return quality != nullptr ? quality->GetCurrent().antiAliasing : 0;
}

bool IsSkyboxComponentEnabled(GameObject& gameObject)
{
    Component* skybox = gameObject.FindComponentDerived(kClassIDSkybox);
    return skybox != nullptr && static_cast<Behaviour*>(skybox)->GetEnabled();
}
} // namespace

Camera::Camera(MemLabel label, SInt32 creationMode) : Behaviour(label, creationMode)
{
    // The loop receives this camera while its constructor is still running; the destructor
    // releases it.
    m_RenderLoop = CreateRenderLoop(*this);
}

Camera::~Camera()
{
    ReleaseDepthTextures();
    // The camera leaves the manager's lists before its parts are freed, so the manager can't reach
    // a half-destroyed camera through them.
    if (RenderManager* manager = RenderManager::Instance())
        manager->RemoveCamera(this);
    // The renderers are cleared while their container still exists; the container itself is freed
    // next.
    ClearIntermediateRenderers(*this);
    DeleteWithLabel(m_IntermediateRenderers, kMemRenderer);
    DeleteWithLabel(m_Culler, kMemRenderer);
    DeleteRenderLoop(m_RenderLoop);
    ReleaseCameraCullOutput(m_CullOutput);
}

// The order of the calls and the name strings make up the stored layout. Moving, renaming or
// retyping a field changes that layout and calls for a new version with a branch for the old one.
template <class TransferFunction> void Camera::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(2);
    if (!transfer.StoredVersionIs(2))
    {
        // Only the name-matching reader gets here, for files older than this layout.
        LegacyViewport viewport;
        transfer.TransferAsInt(m_ClearFlags, "m_ClearFlags", kCameraMetaFlags);
        transfer.Transfer(m_NormalizedViewPortRect, "m_NormalizedViewPortRect");
        transfer.Transfer(m_BackGroundColor, "m_BackGroundColor", kCameraMetaFlags);
        transfer.Transfer(viewport, "m_Viewport");
        transfer.Transfer(m_Depth, "m_Depth");
        transfer.Transfer(m_CullingMask, "m_CullingMask");
        // The old layout kept these five values in a nested viewport, so they are copied out by
        // hand. The rendering path, target texture and HDR flag are not read on this path and keep
        // the values they had.
        m_NearClip = viewport.nearClip;
        m_FarClip = viewport.farClip;
        m_FieldOfView = viewport.fov;
        m_Orthographic = viewport.orthographic;
        m_OrthographicSize = viewport.orthographicSize;
        return;
    }
    transfer.TransferAsInt(m_ClearFlags, "m_ClearFlags", kCameraMetaFlags);
    transfer.Transfer(m_BackGroundColor, "m_BackGroundColor", kCameraMetaFlags);
    transfer.Transfer(m_NormalizedViewPortRect, "m_NormalizedViewPortRect");
    // The names with spaces are the stored field names, not the member names; data is matched
    // against them, so they have to stay as they are.
    transfer.Transfer(m_NearClip, "near clip plane");
    transfer.Transfer(m_FarClip, "far clip plane");
    transfer.Transfer(m_FieldOfView, "field of view", kCameraMetaFlags);
    transfer.Transfer(m_Orthographic, "orthographic");
    // The flag before this takes less than a full word, so the stream is padded before the next
    // float.
    transfer.Align();
    transfer.Transfer(m_OrthographicSize, "orthographic size");
    transfer.Transfer(m_Depth, "m_Depth");
    transfer.Transfer(m_CullingMask, "m_CullingMask");
    transfer.TransferAsInt(m_RenderingPath, "m_RenderingPath");
    transfer.Transfer(m_TargetTexture, "m_TargetTexture");
    transfer.Transfer(m_HDR, "m_HDR");
}

TAVIX_IMPLEMENT_TRANSFER(Camera)

void Camera::OnTransformChanged(Object* receiver, int, MessageArgument*)
{
    // The transform affects the view matrix and the product built from it, while the projection
    // stays valid. With an explicit view matrix the first flag stays raised without effect until
    // ResetWorldToCameraMatrix.
    Camera* camera = static_cast<Camera*>(receiver);
    camera->m_DirtyWorldToCameraMatrix = true;
    camera->m_DirtyWorldToClipMatrix = true;
}

void Camera::InitializeClass()
{
    AddClassMessageHandler(kClassID, kOnTransformChanged, &Camera::OnTransformChanged,
                           MessageIdentifier::kIntParameter);
    // Files that stored the flag under the old name load it into the field now called
    // "orthographic".
    SafeBinaryRead::RegisterRenamedField("Camera", "is ortho graphic", "orthographic");
}

// --- Lifecycle ---

void Camera::Reset()
{
    // Puts settings back to their defaults. The culling mask, the target texture and any explicit
    // matrices are not assigned here.
    Super::Reset();
    m_ClearFlags = kCameraClearSkybox;
    m_BackGroundColor = kDefaultBackgroundColor;
    m_NormalizedViewPortRect = Rectf(0.0f, 0.0f, 1.0f, 1.0f);
    m_Depth = 0.0f;
    m_Velocity = Vector3f::zero;
    m_LastPosition = Vector3f::zero;
    m_OrthographicSize = 100.0f;
    m_FieldOfView = 60.0f;
    m_NearClip = 0.3f;
    m_FarClip = 1000.0f;
    m_RenderingPath = kRenderingPathUsePlayerSettings;
    // In planar mode zero means that a layer has no distance of its own and uses the far clip
    // plane; see CalculateFarPlaneDistances.
    std::fill(std::begin(m_LayerCullDistances), std::end(m_LayerCullDistances), 0.0f);
    m_LayerCullSpherical = false;
    // A starting value: while the aspect is implicit, AwakeObject and AddToManager replace it with
    // the one of the pixel rectangle.
    m_Aspect = 1.0f;
    m_Orthographic = false;
    m_HDR = false;
    SetDirty();
}

void Camera::AwakeObject(AwakeMode awakeMode)
{
    Super::AwakeObject(awakeMode);
    // Reset or filled by code while in the lists: file it again under its present depth and target.
    if ((awakeMode & kAwakeReadFromFileBit) == 0 && IsInUpdateLists())
    {
        if (RenderManager* manager = RenderManager::Instance())
        {
            manager->RemoveCamera(this);
            manager->AddCamera(this);
        }
    }
    SetDirty();
    // The viewport rectangle and target may just have changed, so an aspect derived from them is
    // computed again; an explicit one is kept.
    if (m_ImplicitAspect)
        ResetAspect();
    ValidateClearFlags();
    if (m_HDR)
        CheckHDRSupport();
}

// The near plane is settled first because the far plane is then measured from it: a perspective
// camera with near 0 and far 0 ends up with 0.01 and 0.02. An orthographic camera may keep a zero
// or negative near plane.
void Camera::CheckConsistency()
{
    Super::CheckConsistency();
    m_RenderingPath = std::clamp<SInt32>(m_RenderingPath, kRenderingPathUsePlayerSettings, kRenderingPathPrePass);
    if (!m_Orthographic && m_NearClip < 0.01f)
        m_NearClip = 0.01f;
    if (m_FarClip < m_NearClip + 0.01f)
        m_FarClip = m_NearClip + 0.01f;
}

// Besides listing the camera, this restarts its motion tracking: the last position becomes the
// present one and the velocity zero, so a later difference does not include movement from before
// the camera was listed. SetDepth runs through here as well.
void Camera::AddToManager()
{
    if (RenderManager* manager = RenderManager::Instance())
        manager->AddCamera(this);
    if (m_ImplicitAspect)
        ResetAspect();
    if (Transform* transform = GetTransformPtr())
        m_LastPosition = transform->GetPosition();
    m_Velocity = Vector3f::zero;
}

void Camera::RemoveFromManager()
{
    // The culler is made by the first cull that needs it, so a camera that has not culled yet has
    // none to flush.
    if (m_Culler != nullptr)
        m_Culler->Flush();
    if (RenderManager* manager = RenderManager::Instance())
        manager->RemoveCamera(this);
}

// Values already in range return at once, so a converted value is not converted again. Otherwise a
// perspective camera with an enabled skybox component and a skybox material in the render settings
// gets the skybox, whatever the mask. Without that, 256 becomes depth only, 16384 and 16640 (16384
// + 256) become solid colour, 0 becomes "don't clear", and other values become skybox.
void Camera::ValidateClearFlags()
{
    if (m_ClearFlags >= kCameraClearSkybox && m_ClearFlags <= kCameraClearDontClear)
        return;
    // Files of the era before these four values stored a bit mask; a set-up skybox decides first.
    GameObject* gameObject = ResolveGameObject();
    RenderSettings* settings = RenderSettings::Instance();
    const bool skyboxSetUp = gameObject != nullptr && IsSkyboxComponentEnabled(*gameObject) && settings != nullptr &&
                             settings->GetSkyboxMaterial() != nullptr;
    if (skyboxSetUp && !m_Orthographic)
        m_ClearFlags = kCameraClearSkybox;
    else if (m_ClearFlags == 256)
        m_ClearFlags = kCameraClearDepthOnly;
    else if (m_ClearFlags == 16384 || m_ClearFlags == 16640)
        m_ClearFlags = kCameraClearSolidColor;
    else if (m_ClearFlags != 0)
        m_ClearFlags = kCameraClearSkybox;
    else
        m_ClearFlags = kCameraClearDontClear;
}

// This warns but leaves m_HDR as it is, so the stored choice survives a change of quality level or
// platform. Both warnings can appear in one call.
void Camera::CheckHDRSupport()
{
    if (CurrentAntiAliasing() > 0 && GetActualRenderingPath() == kRenderingPathForward)
        WarningStringObject("HDR and MultisampleAntiAliasing (in Forward Rendering Path) is not supported. This camera "
                            "will render without HDR buffers. Disable Antialiasing in the Quality settings if you want "
                            "to use HDR.",
                            this);
    // The device test comes first because the default HDR format is asked of the current device;
    // without a device the format counts as unsupported.
    const bool hdrFormat =
        HasGfxDevice() && DeviceSupportsRenderTextureFormat(CurrentGfxDevice().DefaultHDRRenderTextureFormat());
    if (!hdrFormat)
        WarningStringObject(
            "HDR RenderTexture format is not supported on this platform. This camera will render without HDR buffers.",
            this);
}

// The transform and layer steps are skipped when either camera lacks the object they need. The
// transform is moved first: that can raise this camera's dirty flags, and the matrices and flags
// copied further down then replace them with the other camera's state.
void Camera::CopyFrom(const Camera& other)
{
    Transform* transform = GetTransformPtr();
    Transform* otherTransform = other.GetTransformPtr();
    if (transform != nullptr && otherTransform != nullptr)
    {
        transform->SetLocalScale(otherTransform->GetLocalScale());
        transform->SetPosition(otherTransform->GetPosition());
        transform->SetRotationRaw(otherTransform->GetRotation());
    }
    GameObject* gameObject = ResolveGameObject();
    GameObject* otherGameObject = other.ResolveGameObject();
    if (gameObject != nullptr && otherGameObject != nullptr)
        gameObject->SetLayer(otherGameObject->GetLayer());

    m_ClearFlags = other.m_ClearFlags;
    m_BackGroundColor = other.m_BackGroundColor;
    m_NormalizedViewPortRect = other.m_NormalizedViewPortRect;
    m_CullingMask = other.m_CullingMask;
    m_Depth = other.m_Depth;
    m_Velocity = other.m_Velocity;
    m_LastPosition = other.m_LastPosition;
    m_OrthographicSize = other.m_OrthographicSize;
    m_FieldOfView = other.m_FieldOfView;
    m_NearClip = other.m_NearClip;
    m_FarClip = other.m_FarClip;
    m_Aspect = other.m_Aspect;
    // Each cached matrix travels with its dirty flag. Copying a stale matrix without its raised
    // flag would let the getters return it as current.
    m_WorldToCameraMatrix = other.m_WorldToCameraMatrix;
    m_ProjectionMatrix = other.m_ProjectionMatrix;
    m_WorldToClipMatrix = other.m_WorldToClipMatrix;
    m_DirtyWorldToCameraMatrix = other.m_DirtyWorldToCameraMatrix;
    m_DirtyProjectionMatrix = other.m_DirtyProjectionMatrix;
    m_DirtyWorldToClipMatrix = other.m_DirtyWorldToClipMatrix;
    m_ImplicitWorldToCameraMatrix = other.m_ImplicitWorldToCameraMatrix;
    m_ImplicitAspect = other.m_ImplicitAspect;
    m_Orthographic = other.m_Orthographic;
    m_TargetTexture = other.m_TargetTexture;
    m_CurrentTargetTexture = other.m_CurrentTargetTexture;
    m_ReplacementShader = other.m_ReplacementShader;
    m_ReplacementTag = other.m_ReplacementTag;
    m_DepthTextureMode = other.m_DepthTextureMode;
}

// --- Settings ---

void Camera::SetFov(float fov)
{
    // The projection depends on this value and the combined matrix on the projection, so both
    // flags go up; the view matrix is unaffected. The other lens setters follow the same pattern.
    m_FieldOfView = fov;
    m_DirtyProjectionMatrix = m_DirtyWorldToClipMatrix = true;
}

// The value is stored as given, without the limits of CheckConsistency. If near reaches far,
// IsViewportValid refuses the camera and the cull returns with nothing visible.
void Camera::SetNear(float nearClip)
{
    m_NearClip = nearClip;
    m_DirtyProjectionMatrix = m_DirtyWorldToClipMatrix = true;
}

void Camera::SetFar(float farClip)
{
    m_FarClip = farClip;
    m_DirtyProjectionMatrix = m_DirtyWorldToClipMatrix = true;
}

void Camera::SetOrthographicSize(float size)
{
    m_OrthographicSize = size;
    m_DirtyProjectionMatrix = m_DirtyWorldToClipMatrix = true;
}

void Camera::SetOrthographic(bool orthographic)
{
    m_Orthographic = orthographic;
    m_DirtyProjectionMatrix = m_DirtyWorldToClipMatrix = true;
}

// An explicit aspect stays through window, viewport and awake changes until ResetAspect is called.
void Camera::SetAspect(float aspect)
{
    m_Aspect = aspect;
    m_DirtyProjectionMatrix = m_DirtyWorldToClipMatrix = true;
    m_ImplicitAspect = false;
}

// Derives the aspect from the clipped pixel rectangle and makes it follow later changes again. A
// viewport covering the left half of an 800 by 600 target is 400 by 600 pixels, which gives 0.667.
void Camera::ResetAspect()
{
    const Rectf rect = GetPixelRect();
    m_Aspect = rect.width / rect.height;
    m_DirtyProjectionMatrix = m_DirtyWorldToClipMatrix = true;
    m_ImplicitAspect = true;
}

void Camera::WindowSizeChanged()
{
    if (m_ImplicitAspect)
        ResetAspect();
}

// Falls back in steps, and the order matters: an impossible pre-pass path becomes forward, and the
// forward test after it catches that result too. An orthographic pre-pass camera ends at forward
// with shader level 30 and fragment programs, but at vertex lit with level 10.
int Camera::GetActualRenderingPath() const
{
    int path = m_RenderingPath == kRenderingPathUsePlayerSettings ? PlayerRenderingPath() : m_RenderingPath;
    const DeviceCaps& caps = GetDeviceCaps();
    if (path == kRenderingPathPrePass)
    {
        const bool deferredPossible = !m_Orthographic && caps.graphicsShaderLevel >= 30 && RenderTexturesUsable() &&
                                      DeviceSupportsRenderTextureFormat(kRTFormatDepth) &&
                                      caps.supportsPackedDepthStencil && caps.supportsTwoSidedStencil;
        if (!deferredPossible)
            path = kRenderingPathForward;
    }
    if (path == kRenderingPathForward)
    {
        if (caps.graphicsShaderLevel < 20 || !caps.supportsFragmentPrograms)
            path = kRenderingPathVertexLit;
    }
    return path;
}

// The manager files cameras by depth, so a listed camera has to be filed again. The round trip
// also flushes the culler, recomputes an implicit aspect and zeroes the velocity.
void Camera::SetDepth(float depth)
{
    m_Depth = depth;
    if (IsActive() && GetEnabled())
    {
        RemoveFromManager();
        AddToManager();
    }
}

void Camera::SetNormalizedViewportRect(const Rectf& rect)
{
    m_NormalizedViewPortRect = rect;
    // An implicit aspect comes from this rectangle and would be stale otherwise.
    if (m_ImplicitAspect)
        ResetAspect();
}

// Converts pixels to fractions of the target: x 200 and width 400 on an 800 wide target become
// 0.25 and 0.5. A target without area gives an empty rectangle, which IsViewportValid rejects.
void Camera::SetPixelRect(const Rectf& rect)
{
    float width = 0.0f;
    float height = 0.0f;
    GetTargetSize(width, height);
    if (width > 0.0f && height > 0.0f)
        SetNormalizedViewportRect(Rectf(rect.x / width, rect.y / height, rect.width / width, rect.height / height));
    else
        SetNormalizedViewportRect(Rectf(0.0f, 0.0f, 0.0f, 0.0f));
}

void Camera::SetTargetTexture(RenderTexture* texture)
{
    const PPtr<RenderTexture> newTarget(texture);
    // Setting the same target again returns here, so the camera's place in the lists does not
    // change.
    if (newTarget == m_TargetTexture)
        return;
    RenderManager* manager = RenderManager::Instance();
    // Has to be read before RemoveCamera below, which can change the answer.
    Camera* current = manager != nullptr ? manager->GetCurrentCamera() : nullptr;
    RenderTexture* oldTexture = m_TargetTexture;
    m_TargetTexture = newTarget;
    // A camera outside the lists just stores the new target; AddToManager files it under that
    // target later.
    if (manager != nullptr && IsInUpdateLists())
    {
        manager->RemoveCamera(this);
        manager->AddCamera(this);
        // Removing the current camera hands "current" to another one; a camera moving between two textures is
        // still the one being rendered.
        if (current == this && oldTexture != nullptr && texture != nullptr)
            manager->SetCurrentCamera(this);
    }
}

void Camera::SetReplacementShader(Shader* shader, const EngineString& tag)
{
    m_ReplacementShader = PPtr<Shader>(shader);
    m_ReplacementTag = tag;
}

void Camera::ResetReplacementShader()
{
    m_ReplacementShader = PPtr<Shader>();
    m_ReplacementTag.clear();
}

void Camera::SetLayerCullDistances(const float distances[kNumLayers])
{
    // The size is that of the member array. The parameter is a plain pointer, so the caller has to
    // supply kNumLayers floats.
    std::memcpy(m_LayerCullDistances, distances, sizeof(m_LayerCullDistances));
}

// The filter goes to the registered hook; without one the call does nothing.
void Camera::AddImageFilter(const ImageFilter& filter)
{
    const CameraHooks& hooks = GetCameraHooks();
    if (hooks.AddImageFilter != nullptr)
        hooks.AddImageFilter(*this, filter);
}

void Camera::RemoveImageFilter(const ImageFilter& filter)
{
    const CameraHooks& hooks = GetCameraHooks();
    if (hooks.RemoveImageFilter != nullptr)
        hooks.RemoveImageFilter(*this, filter);
}

// --- Matrices ---

Matrix4x4f Camera::MakeProjection(float nearClip, float farClip) const
{
    // The orthographic size is half the height of the view: size 5 with aspect 2 spans -10 to 10
    // across and -5 to 5 upwards.
    Matrix4x4f matrix;
    if (m_Orthographic)
        matrix.MakeOrtho(-m_OrthographicSize * m_Aspect, m_OrthographicSize * m_Aspect, -m_OrthographicSize,
                         m_OrthographicSize, nearClip, farClip);
    else
        matrix.MakePerspective(m_FieldOfView, m_Aspect, nearClip, farClip);
    return matrix;
}

// Rebuilds the cache when it is stale and the matrix is implicit; an explicit matrix is returned
// as set, even with the dirty flag raised. The reference points at the cache, so a later rebuild
// changes what the caller sees.
const Matrix4x4f& Camera::GetProjectionMatrix() const
{
    if (m_DirtyProjectionMatrix && m_ImplicitProjectionMatrix)
    {
        m_ProjectionMatrix = MakeProjection(m_NearClip, m_FarClip);
        m_DirtyProjectionMatrix = false;
    }
    return m_ProjectionMatrix;
}

// Built from the lens settings each time: an explicit projection matrix is ignored and the cache
// is left alone.
Matrix4x4f Camera::GetProjectionMatrixWithNear(float nearClip) const
{
    return MakeProjection(nearClip, m_FarClip);
}

Matrix4x4f Camera::GetProjectionMatrixWithNearFar(float nearClip, float farClip) const
{
    return MakeProjection(nearClip, farClip);
}

void Camera::SetProjectionMatrix(const Matrix4x4f& matrix)
{
    m_ProjectionMatrix = matrix;
    // From here on, lens setters still raise the dirty flag, but GetProjectionMatrix no longer
    // rebuilds.
    m_ImplicitProjectionMatrix = false;
    m_DirtyWorldToClipMatrix = true;
}

void Camera::ResetProjectionMatrix()
{
    m_ImplicitProjectionMatrix = true;
    // The cache still holds the explicit matrix, so it has to be marked stale along with the
    // product.
    m_DirtyProjectionMatrix = m_DirtyWorldToClipMatrix = true;
}

const Matrix4x4f& Camera::GetWorldToCameraMatrix() const
{
    if (m_DirtyWorldToCameraMatrix && m_ImplicitWorldToCameraMatrix)
    {
        // The camera looks down -z: flip the transform's forward axis.
        Matrix4x4f flip;
        flip.MakeScale(Vector3f(1.0f, 1.0f, -1.0f));
        Transform* transform = GetTransformPtr();
        // The flip stands on the left and so acts after the move into local space: a point 5 units
        // ahead gets z = -5. Without a transform the flip alone remains, as for a camera at the
        // origin.
        m_WorldToCameraMatrix = transform != nullptr ? flip * transform->GetRigidWorldToLocalMatrix() : flip;
        m_DirtyWorldToCameraMatrix = false;
    }
    return m_WorldToCameraMatrix;
}

// Inverts the view matrix instead of asking the transform, so an explicit view matrix counts and
// the z flip is included. The resulting z axis therefore points backwards from the view direction.
// The inverse is computed on each call.
Matrix4x4f Camera::GetCameraToWorldMatrix() const
{
    Matrix4x4f inverse;
    InvertMatrix4x4General(GetWorldToCameraMatrix(), inverse);
    return inverse;
}

void Camera::SetWorldToCameraMatrix(const Matrix4x4f& matrix)
{
    m_WorldToCameraMatrix = matrix;
    m_ImplicitWorldToCameraMatrix = false;
    // The projection is untouched by a new view matrix, but the cached product is stale.
    m_DirtyWorldToClipMatrix = true;
}

void Camera::ResetWorldToCameraMatrix()
{
    m_ImplicitWorldToCameraMatrix = true;
    m_DirtyWorldToCameraMatrix = m_DirtyWorldToClipMatrix = true;
}

// This looks at its own flag and not at those of the two factors, so code that makes either factor
// stale has to raise this flag too. The getters then refresh their own caches before the product
// is taken.
const Matrix4x4f& Camera::GetWorldToClipMatrix() const
{
    if (m_DirtyWorldToClipMatrix)
    {
        m_WorldToClipMatrix = GetProjectionMatrix() * GetWorldToCameraMatrix();
        m_DirtyWorldToClipMatrix = false;
    }
    return m_WorldToClipMatrix;
}

namespace
{
// An explicit matrix with skew or an off-centre frustum does not carry its distances in rows 2 and 3 alone.
bool HasOffDiagonal3x3(const Matrix4x4f& m)
{
    // The comparison with zero is exact, so even a tiny rounding remainder off the diagonal makes
    // the callers use the distances of the settings.
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            if (row != column && m.Get(row, column) != 0.0f)
                return true;
    return false;
}
} // namespace

// For an explicit matrix the near plane is row 3 plus row 2, and its offset over the length of its
// normal is the distance. With (2,2) = -0.2, (2,3) = -1.2, (3,2) = 0 and (3,3) = 1, the normal is
// (0, 0, -0.2) and d is -0.2, which gives 1.
float Camera::GetProjectionNear() const
{
    if (m_ImplicitProjectionMatrix)
        return m_NearClip;
    const Matrix4x4f& m = GetProjectionMatrix();
    if (HasOffDiagonal3x3(m))
        return m_NearClip;
    const Vector3f normal(m.Get(3, 0) + m.Get(2, 0), m.Get(3, 1) + m.Get(2, 1), m.Get(3, 2) + m.Get(2, 2));
    const float d = m.Get(3, 3) + m.Get(2, 3);
    return -d / Magnitude(normal);
}

// The far plane is row 3 minus row 2. The example matrix of GetProjectionNear gives the normal (0,
// 0, 0.2) and d = 2.2, so the distance is 11.
float Camera::GetProjectionFar() const
{
    if (m_ImplicitProjectionMatrix)
        return m_FarClip;
    const Matrix4x4f& m = GetProjectionMatrix();
    if (HasOffDiagonal3x3(m))
        return m_FarClip;
    const Vector3f normal(m.Get(3, 0) - m.Get(2, 0), m.Get(3, 1) - m.Get(2, 1), m.Get(3, 2) - m.Get(2, 2));
    const float d = m.Get(3, 3) - m.Get(2, 3);
    return d / Magnitude(normal);
}

void Camera::ExtractFrustumPlanes(Plane planes[6]) const
{
    ExtractProjectionPlanes(GetWorldToClipMatrix(), planes);
}

// Planes 4 and 5 are near and far, rebuilt from the camera position unless the view matrix is
// explicit. Either way plane 5 has d = baseDistance + farDistance, the relation
// CalculateFarPlaneDistances builds on. A camera at z = 10 looking along +z with near 1 and far
// 100 gets d = -11 and 110, and baseDistance 10.
void Camera::ExtractFrustumPlanes(Plane planes[6], const Matrix4x4f& worldToClip, float farDistance,
                                  float& baseDistance, bool forceRebuild) const
{
    ExtractProjectionPlanes(worldToClip, planes);
    // A script's view matrix brings its own near and far planes.
    if (!m_ImplicitWorldToCameraMatrix && !forceRebuild)
    {
        baseDistance = planes[5].d - farDistance;
        return;
    }
    const Matrix4x4f cameraToWorld = GetCameraToWorldMatrix();
    // The z axis of the camera matrix points backwards, hence the minus sign.
    const Vector3f forward = -cameraToWorld.GetAxisZ();
    const Vector3f position = cameraToWorld.GetPosition();
    const float along = Dot(forward, position);
    planes[4] = Plane(forward, -along - m_NearClip);
    planes[5] = Plane(-forward, along + farDistance);
    baseDistance = along;
}

// The results are plane offsets, not distances from the camera. With baseDistance 10 and far clip
// 1000, a layer set to 50 gets 60 and a layer left at 0 gets 1010.
void Camera::CalculateFarPlaneDistances(float distances[kNumLayers], float baseDistance) const
{
    for (int layer = 0; layer < kNumLayers; ++layer)
        distances[layer] =
            baseDistance + (m_LayerCullDistances[layer] != 0.0f ? m_LayerCullDistances[layer] : m_FarClip);
}

// --- Rectangles ---

Transform* Camera::GetTransformPtr() const
{
    // Null without a game object; the callers here then use the origin or skip the step.
    GameObject* gameObject = ResolveGameObject();
    return gameObject != nullptr ? gameObject->FindComponent<Transform>() : nullptr;
}

// The size is filled in either way; the result tells whether it came from a render texture.
// Without a manager the window counts as 128 by 128.
bool Camera::GetTargetSize(float& width, float& height) const
{
    if (RenderTexture* target = m_TargetTexture)
    {
        width = float(target->GetWidth());
        height = float(target->GetHeight());
        return true;
    }
    RenderManager* manager = RenderManager::Instance();
    const Rectf window = manager != nullptr ? manager->GetWindowRect() : Rectf(0.0f, 0.0f, 128.0f, 128.0f);
    width = window.width;
    height = window.height;
    return false;
}

// Pixels relative to the target's own origin. Parts outside the target are cut off: x = -0.25 with
// width 1 on an 800 wide target runs from -200 to 600 and leaves 0 to 600.
Rectf Camera::GetPixelRect() const
{
    float width = 0.0f;
    float height = 0.0f;
    GetTargetSize(width, height);
    const Rectf& n = m_NormalizedViewPortRect;
    Rectf rect(n.x * width, n.y * height, n.width * width, n.height * height);
    rect.Clip(Rectf(0.0f, 0.0f, width, height));
    return rect;
}

// Differs from GetPixelRect for a camera without a target texture: the manager's camera rendering
// rectangle may start away from zero, so its origin is added and it is the clipping bound.
Rectf Camera::GetRenderRectangle() const
{
    RenderTexture* target = m_TargetTexture;
    if (target != nullptr)
        return GetPixelRect();
    RenderManager* manager = RenderManager::Instance();
    const Rectf base = manager != nullptr ? manager->GetCameraRenderingRect() : Rectf(0.0f, 0.0f, 128.0f, 128.0f);
    const Rectf& n = m_NormalizedViewPortRect;
    Rectf rect(base.x + n.x * base.width, base.y + n.y * base.height, n.width * base.width, n.height * base.height);
    rect.Clip(base);
    return rect;
}

Rectf Camera::GetCameraRect() const
{
    RenderTexture* target = m_TargetTexture;
    // While the camera draws into a texture other than its own target, the whole of that texture
    // is used and the normalized viewport is ignored.
    if (m_CurrentTargetTexture != nullptr && m_CurrentTargetTexture != target)
        return Rectf(0.0f, 0.0f, float(m_CurrentTargetTexture->GetWidth()), float(m_CurrentTargetTexture->GetHeight()));
    return GetRenderRectangle();
}

// The rectangle needs to overlap the unit square, not lie inside it: x = -0.5 with width 1 passes,
// x = 1 does not. The negated comparisons also reject NaN, which would slip through if they were
// turned round. An orthographic camera may have a near plane at or behind zero, a perspective one
// may not.
bool Camera::IsViewportValid() const
{
    const Rectf& n = m_NormalizedViewPortRect;
    if (!(n.width > 0.00001f && n.height > 0.00001f))
        return false;
    if (!(n.x < 1.0f && n.x + n.width > 0.0f && n.y < 1.0f && n.y + n.height > 0.0f))
        return false;
    if (!(m_NearClip < m_FarClip))
        return false;
    if (m_Orthographic)
        return std::fabs(m_OrthographicSize) >= 0.000001f;
    return m_NearClip > 0.0f && std::fabs(m_FieldOfView) >= 0.000001f;
}

Material* Camera::GetSkyboxMaterial() const
{
    GameObject* gameObject = ResolveGameObject();
    Skybox* skybox = gameObject != nullptr ? gameObject->FindComponent<Skybox>() : nullptr;
    if (skybox != nullptr && skybox->GetEnabled())
    {
        // An enabled skybox component without a material falls through to the material of the
        // render settings.
        if (Material* material = skybox->GetMaterial())
            return material;
    }
    RenderSettings* settings = RenderSettings::Instance();
    return settings != nullptr ? settings->GetSkyboxMaterial() : nullptr;
}

// --- Coordinate conversions ---

Vector3f Camera::ScreenToViewportPoint(const Vector3f& p) const
{
    // In a rectangle at x = 400 that is 400 wide, pixel 600 becomes 0.5. z is a depth, not a
    // screen coordinate, and passes through unchanged.
    const Rectf r = GetPixelRect();
    return Vector3f((p.x - r.x) / r.width, (p.y - r.y) / r.height, p.z);
}

Vector3f Camera::ViewportToScreenPoint(const Vector3f& p) const
{
    const Rectf r = GetPixelRect();
    return Vector3f(p.x * r.width + r.x, p.y * r.height + r.y, p.z);
}

// The point is returned whether or not the projection worked, so a caller that needs to know has
// to pass success.
Vector3f Camera::WorldToScreenPoint(const Vector3f& p, bool* success) const
{
    Vector3f out;
    const bool ok =
        CameraProject(p, GetCameraToWorldMatrix(), GetWorldToClipMatrix(), RoundRectToInt(GetPixelRect()), out);
    if (success != nullptr)
        *success = ok;
    return out;
}

Vector3f Camera::WorldToViewportPoint(const Vector3f& p) const
{
    const Rectf r = GetPixelRect();
    const Vector3f s = WorldToScreenPoint(p);
    return Vector3f((s.x - r.x) / r.width, (s.y - r.y) / r.height, s.z);
}

// p.z is the depth at which the pixel is placed. Both matrices come from the getters, so explicit
// ones are honoured; the inverse is worked out anew for each point.
Vector3f Camera::ScreenToWorldPoint(const Vector3f& p) const
{
    Matrix4x4f clipToWorld;
    InvertMatrix4x4General(GetWorldToClipMatrix(), clipToWorld);
    Vector3f out;
    CameraUnProject(p, GetCameraToWorldMatrix(), clipToWorld, RoundRectToInt(GetPixelRect()), out);
    return out;
}

Vector3f Camera::ViewportToWorldPoint(const Vector3f& p) const
{
    const Rectf r = GetPixelRect();
    return ScreenToWorldPoint(Vector3f(p.x * r.width + r.x, p.y * r.height + r.y, p.z));
}

// Places the same pixel at two depths one unit apart and runs the ray through both points. This
// suits orthographic cameras too, as it does not assume that rays meet at the camera position. The
// ray starts at the near distance.
Ray Camera::ScreenPointToRay(float x, float y) const
{
    const Matrix4x4f cameraToWorld = GetCameraToWorldMatrix();
    Matrix4x4f clipToWorld;
    InvertMatrix4x4General(GetWorldToClipMatrix(), clipToWorld);
    const RectInt viewport = RoundRectToInt(GetPixelRect());
    const float nearClip = GetNear();
    Vector3f a;
    Vector3f b;
    if (CameraUnProject(Vector3f(x, y, nearClip), cameraToWorld, clipToWorld, viewport, a) &&
        CameraUnProject(Vector3f(x, y, nearClip + 1.0f), cameraToWorld, clipToWorld, viewport, b))
        return Ray(a, Normalize(b - a));
    // When a point can't be unprojected, the ray starts at the camera position, or the origin
    // without a transform, and points along the world's +z.
    Transform* transform = GetTransformPtr();
    const Vector3f position = transform != nullptr ? transform->GetPosition() : Vector3f::zero;
    return Ray(position, Vector3f(0.0f, 0.0f, 1.0f));
}

Ray Camera::ViewportPointToRay(float x, float y) const
{
    const Rectf r = GetPixelRect();
    return ScreenPointToRay(x * r.width + r.x, y * r.height + r.y);
}

Vector3f Camera::ViewportToCameraPoint(const Vector3f& p) const
{
    // The depth term divides by the far distance, not by far - near; the deferred path's corner rays expect that.
    const Vector3f normalized(2.0f * p.x - 1.0f, 2.0f * p.y - 1.0f, 2.0f * (p.z - m_NearClip) / m_FarClip - 1.0f);
    Matrix4x4f inverseProjection;
    InvertMatrix4x4General(GetProjectionMatrix(), inverseProjection);
    Vector3f out;
    inverseProjection.TransformPointProjective(normalized, out);
    // The caller's depth is put back unchanged, so a point ahead keeps a positive z although
    // camera space looks down -z. The inverse projection thus decides x and y alone.
    out.z = p.z;
    return out;
}

// Measures the world distance between two corners of the pixel rectangle at far clip depth. With
// far 100, a 90 degree field of view and aspect 1 this is about 200.
float Camera::GetFarPlaneWorldWidth() const
{
    const Rectf r = GetPixelRect();
    const Vector3f left = ScreenToWorldPoint(Vector3f(r.x, r.y, m_FarClip));
    const Vector3f right = ScreenToWorldPoint(Vector3f(r.x + r.width, r.y, m_FarClip));
    return Magnitude(left - right);
}

// --- Culling ---

void Camera::CullForFrame()
{
    // Without force, an inactive or disabled camera ends up with an empty visible list.
    RunCulling(false, m_UseOcclusionCulling);
}

// Made on first request. RunCulling passes the bare pointer on, so the culler receives null for a
// camera whose renderers nobody has asked for.
IntermediateRenderers& Camera::GetIntermediateRenderers()
{
    if (m_IntermediateRenderers == nullptr)
        m_IntermediateRenderers = TAVIX_NEW(IntermediateRenderers, kMemRenderer)();
    return *m_IntermediateRenderers;
}

void Camera::RunCulling(bool force, bool useOcclusionCulling)
{
    if (m_CullOutput == nullptr)
        m_CullOutput = TAVIX_NEW(CameraCullOutput, kMemRenderer)();
    // Cleared before any check, so each early return below leaves an empty list instead of the
    // previous frame's.
    m_CullOutput->visible.clear();
    if (!IsViewportValid())
        return;

    RenderInProgressScope inProgress;
    // Kept in a local because the object may be gone after the message; the lookup below then
    // compares pointers without reading a member.
    const SInt32 instanceID = GetInstanceID();
    MessageArgument none;
    SendMessageToSiblings(kOnPreCull, none);
    // A script's "OnPreCull" may destroy the camera.
    if (Object::FindByInstanceID(instanceID) != this)
        return;

    SceneCullSetup setup;
    // Filled after the message, so changes that "OnPreCull" makes to the camera count in this
    // cull.
    FillCullSetup(setup, useOcclusionCulling);
    const CameraHooks& hooks = GetCameraHooks();
    // Terrains are culled before the active test, so this hook also runs for a camera whose own
    // cull is then skipped. An empty mask leaves it out.
    if (setup.m_CullingMask != 0 && hooks.CullAllTerrains != nullptr)
        hooks.CullAllTerrains(setup.m_CullingMask);
    if ((IsActive() && GetEnabled()) || force)
    {
        if (m_Culler == nullptr)
            m_Culler = TAVIX_NEW(Culler, kMemRenderer)();
        m_Culler->Run(setup, m_IntermediateRenderers, *m_CullOutput);
    }
}

void Camera::FillCullSetup(SceneCullSetup& setup, bool useOcclusionCulling) const
{
    const Matrix4x4f& worldToClip = GetWorldToClipMatrix();
    Transform* transform = GetTransformPtr();
    const Vector3f position = transform != nullptr ? transform->GetPosition() : Vector3f::zero;
    float baseDistance = 0.0f;
    // With forceRebuild false, an explicit view matrix keeps the near and far planes taken from
    // the combined matrix.
    ExtractFrustumPlanes(setup.m_Planes, worldToClip, m_FarClip, baseDistance, false);

    setup.m_CameraPosition = position;
    setup.m_FieldOfView = m_FieldOfView;
    setup.m_OrthoSize = m_OrthographicSize;
    setup.m_RenderHeight = int(GetRenderRectangle().height);
    setup.m_PlaneCount = 6;
    setup.m_CullingMask = m_CullingMask.m_Bits;
    setup.m_Orthographic = m_Orthographic;
    setup.m_UseOcclusionCulling = useOcclusionCulling;
    setup.m_LODMasks = nullptr;
    setup.m_OcclusionWorkArea = nullptr;
    setup.m_WorldToClip = worldToClip;
    setup.m_Position = position;
    if (m_LayerCullSpherical)
    {
        // Spherical mode hands over the raw distances: zero stays zero, and neither the base
        // distance nor the far clip is mixed in as in planar mode.
        std::memcpy(setup.m_LayerFarDistances, m_LayerCullDistances, sizeof(m_LayerCullDistances));
        setup.m_LayerCullMode = kLayerCullSpherical;
    }
    else
    {
        CalculateFarPlaneDistances(setup.m_LayerFarDistances, baseDistance);
        setup.m_LayerCullMode = kLayerCullPlanar;
    }
}

// InitializeClass goes in as a class hook, which is how the transform handler and the renamed
// field get registered.
TAVIX_IMPLEMENT_OBJECT_CLASS_WITH_HOOKS(Camera, kConcreteClass, &Camera::InitializeClass, nullptr)
