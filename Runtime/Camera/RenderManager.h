#pragma once
// RenderManager: the global manager (slot 6) that owns the set of cameras and renders them once per frame. The player
// loop calls DrawOffscreenCameras, then DrawOnscreenCameras; each walks one list in ascending depth and culls and
// renders every enabled camera of it. It also keeps the window rectangle that cameras measure their viewports
// against, the camera being rendered, the behaviours that receive "OnRenderObject" and the renderables that the
// render loops draw at a given queue position.
//
// Invariants: a list is never changed while a camera loop walks it. AddCamera and RemoveCamera called during a loop
// only note the change, and the changes take effect (removals first) when the loop ends. The lists hold instance IDs
// and resolve them on every use, so a camera that died is skipped rather than dereferenced. The manager owns its
// lists, never the cameras, renderables or behaviours. Main thread only.

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/GameCode/BehaviourUpdateList.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Utilities/EngineContainers.h"
#include "Runtime/Utilities/IntrusiveList.h"

class Camera;
class LightmapSettings;
class Material;
class Matrix4x4f;
class Transform;
class Vector4f;

// Something the render loops draw when they reach its render queue (halos, projectors).
class QueueRenderable
{
public:
    virtual void Render() = 0;

protected:
    ~QueueRenderable() = default;
};

// How the behaviours of the "OnRenderObject" list are called. The scripting side, which owns those behaviours,
// registers it through the player; with nothing registered the walk still runs and calls nothing.
struct RenderObjectHooks
{
    // Calls the behaviour's "OnRenderObject"; it may unlink itself or others from the list.
    void (*InvokeOnRenderObject)(Behaviour& behaviour);
};

// Registers the hooks (the table must outlive its use); null removes them.
void SetRenderObjectHooks(const RenderObjectHooks* hooks);

class RenderManager : public GlobalGameManager
{
    TAVIX_DECLARE_OBJECT_CLASS(RenderManager, GlobalGameManager, kClassIDRenderManager)
public:
    using CameraContainer = EngineList<PPtr<Camera>>;
    // Queue number to renderable; equal queues keep the order in which they were added.
    using Renderables = EngineMultiMap<int, QueueRenderable*>;

    RenderManager(MemLabel label, SInt32 creationMode);

    // The manager in slot 6, or null.
    static RenderManager* Instance();

    // --- Cameras ---
    // Files the camera by depth into the offscreen list (live target texture) or the onscreen list, after the cameras
    // of equal depth; during a loop, notes it for the loop's end.
    void AddCamera(Camera* camera);
    // Takes the camera out of both lists (during a loop, at the loop's end) and out of the pending additions; a
    // current camera that is removed gives way to the first onscreen camera.
    void RemoveCamera(Camera* camera);
    // The two camera loops.
    void DrawOffscreenCameras();
    void DrawOnscreenCameras();
    const CameraContainer& GetOnscreenCameras() const { return m_Cameras; }
    const CameraContainer& GetOffscreenCameras() const { return m_OffScreenCameras; }
    // The live onscreen cameras followed by the live offscreen ones, in list order (the script's "allCameras").
    void GetAllCameras(EngineVector<Camera*>& cameras) const;
    bool IsInsideCameraLoop() const { return m_InsideRenderOrCull; }

    // The camera being culled or rendered (kept after a loop until another takes it); null when none.
    Camera* GetCurrentCamera() const { return m_CurrentCamera; }
    void SetCurrentCamera(Camera* camera) { m_CurrentCamera = camera; }

    // --- Window ---
    // Stores the window rectangle and the camera-rendering rectangle (the window's when not given), then tells every
    // onscreen camera that the window changed size.
    void SetWindowRect(const Rectf& rect);
    void SetWindowRect(const Rectf& rect, const Rectf& cameraRect);
    const Rectf& GetWindowRect() const { return m_WindowRect; }
    const Rectf& GetCameraRenderingRect() const { return m_CameraRenderingRect; }
    // (0, 0, window width, window height).
    Rectf GetWindowRectAtOrigin() const { return Rectf(0.0f, 0.0f, m_WindowRect.width, m_WindowRect.height); }
    // The pixel rectangle x, y, width, height of the camera being rendered, written by its render set-up.
    const int* GetCurrentViewport() const { return m_CurrentViewport; }
    int* GetCurrentViewportWritable() { return m_CurrentViewport; }

    // --- Renderables and OnRenderObject ---
    void AddRenderable(int queue, QueueRenderable* renderable);
    // Erases every entry of the renderable.
    void RemoveRenderable(QueueRenderable* renderable);
    const Renderables& GetRenderables() const { return m_Renderables; }
    // The behaviours whose script defines "OnRenderObject"; they link and unlink their own nodes.
    List<Behaviour>& GetOnRenderObjectList() { return m_OnRenderObjectCallbacks; }
    // Calls every behaviour of the list once; behaviours that unlink themselves or others do not disturb the walk.
    void InvokeOnRenderObject();

protected:
    ~RenderManager() override;

private:
    // Applies the changes noted during a loop: removals, then additions.
    void ProcessPendingCameraChanges();

    Camera* m_CurrentCamera = nullptr;
    CameraContainer m_Cameras;
    CameraContainer m_OffScreenCameras;
    CameraContainer m_CamerasToAdd;
    CameraContainer m_CamerasToRemove;
    bool m_InsideRenderOrCull = false;
    Rectf m_WindowRect{0.0f, 0.0f, 128.0f, 128.0f};
    Rectf m_CameraRenderingRect{0.0f, 0.0f, 128.0f, 128.0f};
    int m_CurrentViewport[4] = {0, 0, 128, 128};
    Renderables m_Renderables;
    List<Behaviour> m_OnRenderObjectCallbacks;
};

// Registers the class with the class registry.
void RegisterClass_RenderManager();

// The scene's main camera (the script's "Camera.main"): the first enabled camera on the active game objects tagged
// "MainCamera", each game object's first camera only; null when none.
Camera* MainCameraLookup();

// Compiles every program variant of every loaded shader by drawing one empty triangle with each, so the first real
// draw does not stall; logs how many shaders and combinations it warmed and how long it took.
void WarmupAllShaders();

// --- Small render-state operations of the render loops ---
// Loads the world matrix with its transform kind (TransformScaleKindBits) into the current device.
void SetDeviceWorldMatrix(const Matrix4x4f& matrix, int transformKind);
// Loads the transform's render matrix and scale kind into the current device.
void SetDeviceWorldMatrixFromTransform(const Transform& transform);
// The soft-vegetation flag of the current quality level; false without quality settings.
bool IsSoftVegetationEnabled();
// Whether the current quality allows the pass of the material's shader: passes that need nothing always, passes that
// need soft vegetation only with it, passes with any other requirement never.
bool PassAllowedByQuality(int passIndex, Material& material);
// Binds the renderer's lightmap set: with a set whose lightmap exists, turns LIGHTMAP_ON (and DIRLIGHTMAP_ON in
// directional mode) on, binds its three maps (black for a missing indirect or third map), stores the tiling and offset
// and, with setMatrix, the same as a texture matrix for fixed-function stages, and answers true. Otherwise turns
// LIGHTMAP_OFF and DIRLIGHTMAP_OFF on and answers false. Null settings count as no lightmaps.
bool SetupLightmapForRenderer(const LightmapSettings* settings, int lightmapIndex, const Vector4f& tilingOffset,
                              bool setMatrix);
// Lightmapped forward shaders read the far lightmap alone unless a dual-lightmap shadow receiver sets the near
// map's fade after this: "tavix_LightmapFade" = (1, 1, 1, 1).
void SetLightmapFadeForForward();
