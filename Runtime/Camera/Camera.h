#pragma once
// Camera: the component that looks at the scene. It holds the projection (perspective or orthographic), the
// normalized viewport rectangle, the clear settings, the culling mask and per-layer cull distances, the rendering
// path and an optional target texture, and caches the matrices it derives from its Transform.
//
// Matrices are rebuilt lazily through three dirty flags. A script may set an explicit view or projection matrix or an
// explicit aspect; those stay until the matching Reset call, whatever else changes.
//
// A camera is in the render manager's lists exactly while it is in the update lists (game object active, enabled).
// What it does when drawn (depth textures, set-up, clear, scene, after-scene layers, GUI, script renders, cube maps)
// is in CameraRendering.cpp; the free matrix and rectangle helpers are in CameraUtil.h. Main thread only.

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/GameCode/Behaviour.h"
#include "Runtime/Geometry/Plane.h"
#include "Runtime/Geometry/Ray.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Utilities/EngineString.h"

class Cubemap;
class Culler;
class Material;
class RenderLoop;
class RenderTexture;
class Shader;
class Transform;
struct CameraCullOutput;
struct FastPropertyName;
struct ImageFilter;
struct IntermediateRenderers;
struct RenderObjectEntry;
struct SceneCullSetup;
template <typename T> class dynamic_array;

// A 32-bit layer mask as stored ("BitField" version 2 {m_Bits}). Masks of version 1 that include layer 5 get layers
// 16 to 31 as well: those layers did not exist then and were all drawn.
struct BitField
{
    DECLARE_SERIALIZE(BitField)
    UInt32 m_Bits = 0;

    BitField() = default;
    explicit BitField(UInt32 bits) : m_Bits(bits) {}
};

template <class TransferFunction> void BitField::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(2);
    const bool version1 = transfer.StoredVersionIs(1);
    transfer.Transfer(m_Bits, "m_Bits", TransferMetaFlags(0x400001));
    if (version1 && (m_Bits & (1u << 5)) != 0)
        m_Bits |= 0xFFFF0000u;
}

// Rendering paths: -1 takes the player settings' path.
enum RenderingPath
{
    kRenderingPathUsePlayerSettings = -1,
    kRenderingPathVertexLit = 0,
    kRenderingPathForward = 1,
    kRenderingPathPrePass = 2,
};

// What the camera clears before it draws.
enum CameraClearFlags
{
    kCameraClearSkybox = 1,
    kCameraClearSolidColor = 2,
    kCameraClearDepthOnly = 3,
    kCameraClearDontClear = 4,
};

// Bits of the flags passed to Camera::Render and Camera::ApplyRenderState.
enum CameraRenderFlags
{
    kRenderFlagStandalone = 1,          // render even when the camera is disabled (script renders)
    kRenderFlagSetRenderTarget = 2,     // make the camera's target current and set the viewport
    kRenderFlagPrepareImageFilters = 4, // prepare the image-filter chain
    kRenderFlagDontRestore = 8,         // a script render keeps the render state it leaves behind
};

// Bits of the depth texture mode.
enum DepthTextureModeFlags
{
    kDepthTexDepthBit = 1,
    kDepthTexDepthNormalsBit = 2,
};

class Camera : public Behaviour
{
    TAVIX_DECLARE_OBJECT_CLASS(Camera, Behaviour, kClassIDCamera)
    TAVIX_DECLARE_TRANSFER(Camera)
public:
    enum
    {
        kNumLayers = 32,
    };

    // Run-time defaults: all layers, identity matrices, every dirty and implicit flag set, occlusion culling on,
    // cube-map face -1.
    Camera(MemLabel label, SInt32 creationMode);

    // --- Object and Behaviour overrides ---
    void AwakeObject(AwakeMode awakeMode) override;
    // Rendering path clamped to -1..2; a perspective near below 0.01 raised to it; far at least near + 0.01.
    void CheckConsistency() override;
    // The serialized defaults; sets the three dirty flags.
    void Reset() override;
    // Joining the update lists: into the render manager; implicit aspect recomputed; velocity measured afresh.
    void JoinUpdateLists() override { AddToManager(); }
    void LeaveUpdateLists() override { RemoveFromManager(); }
    void AddToManager();
    void RemoveFromManager();

    // Registers the transform-changed handler and the old name of "orthographic".
    static void InitializeClass();

    // --- Settings ---
    float GetFov() const { return m_FieldOfView; }
    void SetFov(float fov);
    float GetNear() const { return m_NearClip; }
    void SetNear(float nearClip);
    float GetFar() const { return m_FarClip; }
    void SetFar(float farClip);
    float GetOrthographicSize() const { return m_OrthographicSize; }
    void SetOrthographicSize(float size);
    bool GetOrthographic() const { return m_Orthographic; }
    void SetOrthographic(bool orthographic);
    float GetAspect() const { return m_Aspect; }
    // Explicit aspect: no longer follows the pixel rectangle until ResetAspect.
    void SetAspect(float aspect);
    // Aspect from the pixel rectangle, implicit again.
    void ResetAspect();
    // Recomputes an implicit aspect after the window changed size.
    void WindowSizeChanged();

    int GetRenderingPath() const { return m_RenderingPath; }
    void SetRenderingPath(int path) { m_RenderingPath = path; }
    // The path the camera really renders with, after falling back over what the device can do.
    int GetActualRenderingPath() const;

    float GetDepth() const { return m_Depth; }
    // Stores the depth and re-sorts the camera among the render manager's cameras when it is in the lists.
    void SetDepth(float depth);
    UInt32 GetCullingMask() const { return m_CullingMask.m_Bits; }
    void SetCullingMask(UInt32 mask) { m_CullingMask.m_Bits = mask; }
    const ColorRGBA& GetBackgroundColor() const { return m_BackGroundColor; }
    void SetBackgroundColor(const ColorRGBA& color) { m_BackGroundColor = color; }
    UInt32 GetClearFlags() const { return m_ClearFlags; }
    void SetClearFlags(UInt32 flags) { m_ClearFlags = flags; }

    const Rectf& GetNormalizedViewportRect() const { return m_NormalizedViewPortRect; }
    void SetNormalizedViewportRect(const Rectf& rect);
    // Stores the pixel rectangle as fractions of the target's (or the window's) size.
    void SetPixelRect(const Rectf& rect);

    PPtr<RenderTexture> GetTargetTexture() const { return m_TargetTexture; }
    // Moves the camera between the render manager's onscreen and offscreen lists when the texture changes.
    void SetTargetTexture(RenderTexture* texture);

    bool GetHDR() const { return m_HDR; }
    void SetHDR(bool hdr) { m_HDR = hdr; }
    // The flag computed at the last render set-up.
    bool GetUsingHDR() const { return m_UsingHDR; }

    PPtr<Shader> GetReplacementShader() const { return m_ReplacementShader; }
    const EngineString& GetReplacementTag() const { return m_ReplacementTag; }
    void SetReplacementShader(Shader* shader, const EngineString& tag);
    void ResetReplacementShader();

    int GetDepthTextureMode() const { return m_DepthTextureMode; }
    void SetDepthTextureMode(int mode) { m_DepthTextureMode = mode; }
    bool GetUseOcclusionCulling() const { return m_UseOcclusionCulling; }
    void SetUseOcclusionCulling(bool use) { m_UseOcclusionCulling = use; }
    const float* GetLayerCullDistances() const { return m_LayerCullDistances; }
    void SetLayerCullDistances(const float distances[kNumLayers]);
    bool GetLayerCullSpherical() const { return m_LayerCullSpherical; }
    void SetLayerCullSpherical(bool spherical) { m_LayerCullSpherical = spherical; }
    const Vector3f& GetVelocity() const { return m_Velocity; }
    int GetCubemapFace() const { return m_CubemapFace; }

    // Forward to the image-filter chain of the render loop.
    void AddImageFilter(const ImageFilter& filter);
    void RemoveImageFilter(const ImageFilter& filter);

    // --- Matrices ---
    const Matrix4x4f& GetProjectionMatrix() const;
    // The projection from the camera's settings with other distances (explicit projections are not consulted).
    Matrix4x4f GetProjectionMatrixWithNear(float nearClip) const;
    Matrix4x4f GetProjectionMatrixWithNearFar(float nearClip, float farClip) const;
    void SetProjectionMatrix(const Matrix4x4f& matrix);
    void ResetProjectionMatrix();
    const Matrix4x4f& GetWorldToCameraMatrix() const;
    Matrix4x4f GetCameraToWorldMatrix() const;
    void SetWorldToCameraMatrix(const Matrix4x4f& matrix);
    void ResetWorldToCameraMatrix();
    const Matrix4x4f& GetWorldToClipMatrix() const;
    bool IsImplicitProjection() const { return m_ImplicitProjectionMatrix; }
    bool IsImplicitView() const { return m_ImplicitWorldToCameraMatrix; }
    bool IsImplicitAspect() const { return m_ImplicitAspect; }
    // Near and far as the projection matrix really has them (read back from an explicit matrix when possible).
    float GetProjectionNear() const;
    float GetProjectionFar() const;
    // The six normalized planes of the world-to-clip matrix: left, right, bottom, top, near, far.
    void ExtractFrustumPlanes(Plane planes[6]) const;
    // The culling planes of worldToClip. Near and far are rebuilt from the transform (far at farDistance) unless
    // the view matrix is explicit and forceRebuild is off. baseDistance: the far plane's distance term minus
    // farDistance, which per-layer distances are added to.
    void ExtractFrustumPlanes(Plane planes[6], const Matrix4x4f& worldToClip, float farDistance, float& baseDistance,
                              bool forceRebuild) const;
    // Per-layer far plane distance terms: base plus the layer's cull distance, or the far clip distance where that
    // is 0.
    void CalculateFarPlaneDistances(float distances[kNumLayers], float baseDistance) const;

    // --- Rectangles ---
    // The viewport in pixels of the target texture or the window, clipped to it.
    Rectf GetPixelRect() const;
    // As GetPixelRect, but measured against the render manager's camera-rendering rectangle with its origin.
    Rectf GetRenderRectangle() const;
    // The whole current target when rendering into an intermediate texture, else GetRenderRectangle.
    Rectf GetCameraRect() const;
    // False for an empty or off-target rectangle or a degenerate projection: such a camera renders nothing.
    bool IsViewportValid() const;

    // The material of an enabled skybox on the game object, else the render settings' skybox, else null.
    Material* GetSkyboxMaterial() const;

    // --- Coordinate conversions ---
    Vector3f WorldToScreenPoint(const Vector3f& p, bool* success = nullptr) const;
    Vector3f WorldToViewportPoint(const Vector3f& p) const;
    Vector3f ScreenToWorldPoint(const Vector3f& p) const;
    Vector3f ViewportToWorldPoint(const Vector3f& p) const;
    Vector3f ScreenToViewportPoint(const Vector3f& p) const;
    Vector3f ViewportToScreenPoint(const Vector3f& p) const;
    Ray ScreenPointToRay(float x, float y) const;
    Ray ViewportPointToRay(float x, float y) const;
    Vector3f ViewportToCameraPoint(const Vector3f& p) const;
    float GetFarPlaneWorldWidth() const;

    // --- Lifecycle ---
    // Legacy clear-flag values of old files become one of 1..4.
    void ValidateClearFlags();
    // Warns when HDR cannot be used with the current settings or device.
    void CheckHDRSupport();
    // Takes over the other camera's pose, layer and settings (not its path, cull distances or HDR).
    void CopyFrom(const Camera& other);

    // --- Culling ---
    // The frame's cull: RunCulling without force, with the camera's occlusion flag.
    void CullForFrame();
    // Empties the output; for a valid viewport sends "OnPreCull" and, when the camera is active and enabled or
    // force is on, culls the scene into the output.
    void RunCulling(bool force, bool useOcclusionCulling);
    void FillCullSetup(SceneCullSetup& setup, bool useOcclusionCulling) const;
    CameraCullOutput* GetCullOutput() const { return m_CullOutput; }
    Culler* GetCuller() const { return m_Culler; }
    RenderLoop* GetRenderLoop() const { return m_RenderLoop; }
    // The one-frame renderers only this camera draws, made on first use; null until then.
    IntermediateRenderers& GetIntermediateRenderers();
    IntermediateRenderers* FindIntermediateRenderers() const { return m_IntermediateRenderers; }

    // --- Rendering sequence (CameraRendering.cpp) ---
    // Draws the camera with the given flags; a replacement shader suppresses the script messages.
    void Render(int renderFlags, Shader* replacementShader, const EngineString& replacementTag);
    // A script render: culls and renders, saving and restoring the render state unless kRenderFlagDontRestore.
    void RenderFromScript(int renderFlags, Shader* replacementShader, const EngineString& replacementTag);
    // Makes the camera current with its target, viewport, matrices and shader parameters; draws nothing.
    void SetupCurrent();
    // Clears as the camera's flags say, then the skybox; sets no target, viewport or matrices.
    void DoClear();
    // Clears to the background colour in the active colour space, written through sRGB where the target is; leaves
    // sRGB writes as the target wants them.
    void ClearToBackground(bool skyboxPresent);
    // Clears the rectangle with the device mask that the flags call for.
    void Clear(UInt32 clearFlags, const Rectf& rect, const ColorRGBA& color, bool skyboxPresent, float depth,
               int stencil);
    void ApplyRenderState(int renderFlags);
    void SetCameraShaderProps();
    // Draws the skybox when the camera clears with one; the render loop calls it after the opaque objects.
    void RenderSkybox();
    bool RenderToCubemap(RenderTexture* cubeTarget, int faceMask);
    bool RenderToCubemap(Cubemap* cubemap, int faceMask);
    // The texture drawn into right now (the target, an intermediate texture, or null for the screen).
    RenderTexture* GetCurrentTargetTexture() const { return m_CurrentTargetTexture; }
    void SetCurrentTargetTexture(RenderTexture* texture) { m_CurrentTargetTexture = texture; }
    // Adds the forward-drawn objects of the list to the deferred path's depth and depth-normals textures (null for
    // every other path: nothing is drawn). opaque: only the depth-normals texture, the deferred path having drawn
    // the objects' depth itself. separateDepth: the depth texture has its own depth buffer rather than sharing the
    // target's. Restores the camera's target and viewport after each texture it draws into.
    void DrawDepthTextures(RenderTexture* depthTexture, RenderTexture* depthNormalsTexture,
                           const dynamic_array<RenderObjectEntry>& list, bool separateDepth, bool opaque);

protected:
    ~Camera() override;

private:
    void DrawScene(bool suppressMessages, Shader* replacementShader, const EngineString& replacementTag);
    void RenderLayersAfterScene();
    void RenderGUILayer();
    void PrepareForRender();
    void RenderDepthTexture(RenderTexture*& slot, RenderTextureFormat format, Shader* shader,
                            const ColorRGBA& clearColor, const FastPropertyName& propertyName);
    void ReleaseDepthTextures();

    Transform* GetTransformPtr() const;
    // Width and height that the pixel rectangle measures against: the target texture's, else the window's.
    bool GetTargetSize(float& width, float& height) const;
    Matrix4x4f MakeProjection(float nearClip, float farClip) const;
    void SetDirty() { m_DirtyProjectionMatrix = m_DirtyWorldToCameraMatrix = m_DirtyWorldToClipMatrix = true; }
    // Transform-changed handler.
    static void OnTransformChanged(Object* receiver, int messageIndex, MessageArgument* argument);

    // Stored.
    UInt32 m_ClearFlags = kCameraClearSkybox;
    ColorRGBA m_BackGroundColor;
    Rectf m_NormalizedViewPortRect{0.0f, 0.0f, 1.0f, 1.0f};
    float m_NearClip = 0.3f;
    float m_FarClip = 1000.0f;
    float m_FieldOfView = 60.0f;
    bool m_Orthographic = false;
    float m_OrthographicSize = 100.0f;
    float m_Depth = 0.0f;
    BitField m_CullingMask{0xFFFFFFFFu};
    SInt32 m_RenderingPath = kRenderingPathUsePlayerSettings;
    PPtr<RenderTexture> m_TargetTexture;
    bool m_HDR = false;

    // Run time.
    Vector3f m_Velocity;
    Vector3f m_LastPosition;
    float m_LayerCullDistances[kNumLayers] = {};
    bool m_LayerCullSpherical = false;
    float m_Aspect = 1.0f;
    Culler* m_Culler = nullptr;
    RenderLoop* m_RenderLoop = nullptr;
    CameraCullOutput* m_CullOutput = nullptr;
    IntermediateRenderers* m_IntermediateRenderers = nullptr;
    mutable Matrix4x4f m_WorldToCameraMatrix = Matrix4x4f::identity;
    mutable Matrix4x4f m_ProjectionMatrix = Matrix4x4f::identity;
    mutable Matrix4x4f m_WorldToClipMatrix = Matrix4x4f::identity;
    mutable bool m_DirtyWorldToCameraMatrix = true;
    mutable bool m_DirtyProjectionMatrix = true;
    mutable bool m_DirtyWorldToClipMatrix = true;
    bool m_ImplicitWorldToCameraMatrix = true;
    bool m_ImplicitProjectionMatrix = true;
    bool m_ImplicitAspect = true;
    bool m_UseOcclusionCulling = true;
    bool m_UsingHDR = false;
    RenderTexture* m_CurrentTargetTexture = nullptr;
    int m_CubemapFace = -1;
    PPtr<Shader> m_ReplacementShader;
    EngineString m_ReplacementTag;
    int m_DepthTextureMode = 0;
    RenderTexture* m_DepthTexture = nullptr;
    RenderTexture* m_DepthNormalsTexture = nullptr;
};

// Clears depth when asked and draws the camera's skybox, whatever its clear flags; nothing without a skybox material.
// Sets no target and no viewport.
void ClearWithSkybox(bool clearDepth, Camera* camera);

// Raised for the duration of every cull, camera render and depth-texture render; culling reads it.
int GetRenderInProgressCounter();
class RenderInProgressScope
{
public:
    RenderInProgressScope();
    ~RenderInProgressScope();
    RenderInProgressScope(const RenderInProgressScope&) = delete;
    RenderInProgressScope& operator=(const RenderInProgressScope&) = delete;
};

// Registers the class with its hooks.
void RegisterClass_Camera();
