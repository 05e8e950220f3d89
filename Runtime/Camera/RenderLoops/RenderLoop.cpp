/*
 * Runs a camera's render from prepared queues to the last transparent object and keeps the pooled
 * textures taken on the way. DrawCulledScene drives it: it prepares the loop, starts light culling
 * from the record filled there, builds the entries and then hands the opaque and transparent lists
 * to the path loops. The deferred path's output lives on the loop between those two steps, because
 * its depth textures are finished only after the transparent objects. Textures listed on the loop
 * stay valid until the camera's release, or until the next prepare if that comes first.
 */
#include "Runtime/Camera/RenderLoops/RenderLoop.h"

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraHooks.h"
#include "Runtime/Camera/Culler.h"
#include "Runtime/Camera/ImageFilters.h"
#include "Runtime/Camera/LightRegistry.h"
#include "Runtime/Camera/RenderLoops/ForwardLoop.h"
#include "Runtime/Camera/RenderLoops/PrePassLoop.h"
#include "Runtime/Camera/RenderLoops/VertexLitLoop.h"
#include "Runtime/GfxDevice/ColorSpace.h"
#include "Runtime/GfxDevice/DeviceCaps.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"

namespace
{
// The deferred path takes at most five per camera; the list grows past that rather than overflow.
constexpr std::uint32_t kReservedTempTextures = 8;
} // namespace

// The path loops receive a reference to a RenderLoop still being built. The texture list is
// declared last and does not exist yet when they are created, so their creation must not list
// textures.
RenderLoop::RenderLoop(Camera& camera)
    : m_Camera(camera), m_ForwardLoop(CreateForwardLoop(*this)), m_VertexLitLoop(CreateVertexLitLoop(*this)),
      m_PrePassLoop(CreatePrePassLoop(*this)), m_PrePassOutput(TAVIX_NEW(PrePassOutput, kMemRenderer)()),
      m_ImageFilters(TAVIX_NEW(ImageFilters, kMemRenderer)())
{
    m_TempTextures.reserve(kReservedTempTextures);
}

RenderLoop::~RenderLoop()
{
    // Done first, while the loop is still whole, so no listed texture stays marked as taken in the
    // pool.
    ReleaseTempRenderTextures();
    DeleteForwardLoop(m_ForwardLoop);
    DeleteVertexLitLoop(m_VertexLitLoop);
    DeletePrePassLoop(m_PrePassLoop);
    TAVIX_DELETE(m_PrePassOutput, kMemRenderer);
    TAVIX_DELETE(m_ImageFilters, kMemRenderer);
}

void RenderLoop::PrepareForCamera(bool skipQueueRenderables)
{
    m_Queues.PrepareForCamera(m_Camera, skipQueueRenderables);
    // Reads the camera position that the line above has just stored in the queue context, so the
    // two cannot be swapped.
    SetupShadowCullData(m_Camera, m_Queues.context.cameraPosition, m_ShadowCullData);
    // Textures a previous render left listed go back to the pool rather than being forgotten there.
    ReleaseTempRenderTextures();
}

void RenderLoop::AddTempRenderTexture(RenderTexture* texture)
{
    // Null is ignored, so callers can pass on a result that may be missing. A texture should be
    // listed once and not released elsewhere, because each entry is given back.
    if (texture != nullptr)
        m_TempTextures.push_back(texture);
}

void RenderLoop::ReleaseTempRenderTextures()
{
    RenderBufferManager* pool = RenderBufferManager::Instance();
    if (pool != nullptr)
        for (RenderTexture* texture : m_TempTextures)
            pool->ReleaseTempBuffer(texture);
    // Cleared even without a pool, so stale pointers are never handed to a pool made later.
    m_TempTextures.clear();
}

bool RenderLoopSRGBWrite(const Camera& camera, bool linear)
{
    const RenderTexture* target = camera.GetCurrentTargetTexture();
    return linear && (target == nullptr || target->GetSRGBReadWrite());
}

bool DeviceUsesRGBMLightmaps()
{
    const DeviceCaps& caps = GetDeviceCaps();
    return caps.maxTextureUnits >= 3 && caps.supportsRGBMLightmapPasses;
}

const RenderManager::Renderables& CurrentQueueRenderables()
{
    // A static empty list, so the returned reference stays valid when there is no manager.
    static const RenderManager::Renderables kNone;
    const RenderManager* manager = RenderManager::Instance();
    return manager != nullptr ? manager->GetRenderables() : kNone;
}

RenderLoop* CreateRenderLoop(Camera& camera)
{
    return TAVIX_NEW(RenderLoop, kMemRenderer)(camera);
}

void DeleteRenderLoop(RenderLoop* loop)
{
    // The label has to match the one CreateRenderLoop allocated with.
    DeleteWithLabel(loop, kMemRenderer);
}

void DrawCulledScene(RenderLoop& loop, int renderingPath, CameraCullOutput& output, bool skipQueueRenderables)
{
    LightRegistry& registry = GetLightRegistry();
    Camera& camera = loop.GetCamera();
    RenderQueues& queues = loop.GetQueues();
    RenderQueueContext& context = loop.GetContext();
    GfxDevice& device = CurrentGfxDevice();

    // Must come before light culling, which reads the shadow cull record filled here.
    loop.PrepareForCamera(skipQueueRenderables);
    // The deferred path culls its lights on a worker while its base pass draws.
    registry.CullForCamera(loop.GetShadowCullData(), renderingPath == kRenderingPathPrePass);
    queues.BuildEntries(output);
    const bool linear = CurrentColorSpace() == kLinearColorSpace;

    // The queue range is shared state on the context; it is set again before the transparent
    // objects.
    context.queueBegin = kOpaquePassQueueBegin;
    context.queueEnd = kOpaquePassQueueEnd;
    switch (renderingPath)
    {
    case kRenderingPathPrePass:
        if (PrePassTargetUsable(camera.GetCurrentTargetTexture()))
        {
            PrePassOutput& prePass = loop.GetPrePassOutput();
            LightPrePassPath::Draw(loop.GetPrePassLoop(), loop, queues.opaque, prePass, linear);
            // Objects the deferred path could not take are drawn forward, using the main light's
            // shadows it collected, and are then added to the depth textures.
            if (!prePass.leftovers.empty())
            {
                ForwardPath::Draw(loop.GetForwardLoop(), loop, prePass.leftovers, true, true, linear,
                                  prePass.mainShadows);
                camera.DrawDepthTextures(prePass.depthTexture, prePass.depthNormalsTexture, prePass.leftovers,
                                         prePass.separateDepth, true);
            }
        }
        else
        {
            // Without a texture target of its own with stencil, the path has no depth to share with its buffers.
            registry.WaitForCulling();
            ForwardPath::Draw(loop.GetForwardLoop(), loop, queues.opaque, true, true, linear);
        }
        break;
    case kRenderingPathVertexLit:
        VertexLitPath::Draw(loop.GetVertexLitLoop(), loop, queues.opaque, true, linear);
        break;
    default:
        ForwardPath::Draw(loop.GetForwardLoop(), loop, queues.opaque, true, false, linear);
        break;
    }

    // Conversion is on for the skybox alone here; the path loops are told through their own linear
    // argument.
    device.EnableSRGBWrite(linear);
    camera.RenderSkybox();
    device.EnableSRGBWrite(false);

    const CameraHooks& hooks = GetCameraHooks();
    if (hooks.RenderImageFilters != nullptr)
    {
        // The ID is taken before the hook runs, because afterwards the camera reference may no
        // longer point to a live object.
        const SInt32 cameraID = camera.GetInstanceID();
        hooks.RenderImageFilters(camera, camera.GetTargetTexture(), true);
        // A filter's script may destroy the camera, and this loop with it: the render ends here.
        if (Object::FindByInstanceID(cameraID) != &camera)
        {
            // The registry is not part of the loop, so it can still be closed for this camera;
            // neither camera nor loop is touched again.
            registry.EndCamera();
            return;
        }
    }

    context.queueBegin = kTransparentPassQueueBegin;
    context.queueEnd = kTransparentPassQueueEnd;
    // The deferred path has no transparent step of its own, so its transparent objects go through
    // the forward loop too.
    if (renderingPath == kRenderingPathVertexLit)
        VertexLitPath::Draw(loop.GetVertexLitLoop(), loop, queues.transparent, false, linear);
    else
        ForwardPath::Draw(loop.GetForwardLoop(), loop, queues.transparent, false, false, linear);
    if (renderingPath == kRenderingPathPrePass)
    {
        PrePassOutput& prePass = loop.GetPrePassOutput();
        camera.DrawDepthTextures(prePass.depthTexture, prePass.depthNormalsTexture, queues.transparent,
                                 prePass.separateDepth, false);
        // The textures stay listed on the loop until the camera is done; the next frame starts without them.
        prePass.depthTexture = prePass.depthNormalsTexture = prePass.mainShadows = nullptr;
        prePass.leftovers.clear();
    }

    registry.EndCamera();
}
