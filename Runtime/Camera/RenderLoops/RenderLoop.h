#pragma once
// RenderLoop: a camera's per-frame drawing context. It owns the camera's render queues (the opaque and transparent
// entry lists with the view the entries were built for), the light-culling record of the camera, the loops of the
// rendering paths, and the temporary textures a path takes for the camera and gives back when the camera is done.
// DrawCulledScene draws what the camera culled: lights culled, entries built, opaque objects, skybox, the filters
// that run after opaque objects, transparent objects.
//
// One per camera, made and freed with it. Lists and loops keep their storage between frames. Main thread only.

#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RenderQueue.h"
#include "Runtime/Camera/ShadowCullData.h"
#include "Runtime/Utilities/dynamic_array.h"

class Camera;
class ForwardLoop;
class PrePassLoop;
struct PrePassOutput;
class ImageFilters;
class VertexLitLoop;
class RenderTexture;
struct CameraCullOutput;

class RenderLoop
{
public:
    explicit RenderLoop(Camera& camera);
    // Gives back the temporary textures still listed.
    ~RenderLoop();
    RenderLoop(const RenderLoop&) = delete;
    RenderLoop& operator=(const RenderLoop&) = delete;

    // Takes the camera's view, position and projection kind and fills the light-culling record; empties the lists.
    void PrepareForCamera(bool skipQueueRenderables);

    // Lists a texture taken from the pool for this camera's render.
    void AddTempRenderTexture(RenderTexture* texture);
    // Gives every listed texture back to the pool and empties the list (the camera calls it when it is done).
    void ReleaseTempRenderTextures();
    int GetTempRenderTextureCount() const { return int(m_TempTextures.size()); }

    Camera& GetCamera() const { return m_Camera; }
    RenderQueues& GetQueues() { return m_Queues; }
    const RenderQueueContext& GetContext() const { return m_Queues.context; }
    RenderQueueContext& GetContext() { return m_Queues.context; }
    const ShadowCullData& GetShadowCullData() const { return m_ShadowCullData; }
    ForwardLoop& GetForwardLoop() { return *m_ForwardLoop; }
    VertexLitLoop& GetVertexLitLoop() { return *m_VertexLitLoop; }
    PrePassLoop& GetPrePassLoop() { return *m_PrePassLoop; }
    // What the deferred path handed back this frame (its leftovers keep their storage between frames).
    PrePassOutput& GetPrePassOutput() { return *m_PrePassOutput; }
    // The camera's chain of image effects.
    ImageFilters& GetImageFilters() { return *m_ImageFilters; }

private:
    Camera& m_Camera;
    ShadowCullData m_ShadowCullData;
    RenderQueues m_Queues;
    ForwardLoop* m_ForwardLoop;
    VertexLitLoop* m_VertexLitLoop;
    PrePassLoop* m_PrePassLoop;
    PrePassOutput* m_PrePassOutput;
    ImageFilters* m_ImageFilters;
    dynamic_array<RenderTexture*> m_TempTextures;
};

RenderLoop* CreateRenderLoop(Camera& camera);
void DeleteRenderLoop(RenderLoop* loop);

// Draws everything the camera culled, through the loop of the rendering path (0 vertex-lit, 1 forward, 2 deferred
// lighting). With skipQueueRenderables the render manager's queue renderables are not called.
void DrawCulledScene(RenderLoop& loop, int renderingPath, CameraCullOutput& output, bool skipQueueRenderables);

// --- What the path loops share ---
// Linear rendering writes through sRGB conversion when the camera draws into the back buffer or an sRGB texture.
bool RenderLoopSRGBWrite(const Camera& camera, bool linear);
// The device draws RGBM lightmap passes: it has the capability and the three texture units they use.
bool DeviceUsesRGBMLightmaps();
// The render manager's queue renderables; none without a render manager.
const RenderManager::Renderables& CurrentQueueRenderables();
