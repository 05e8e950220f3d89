#include "Runtime/Camera/RenderManager.h"

#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/GrabPass.h"
#include "Runtime/Camera/TavixScene.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Misc/TaggedGameObjects.h"
#include "Runtime/Utilities/LogAssert.h"

#include <cstring>

namespace
{
const RenderObjectHooks* s_RenderObjectHooks = nullptr;

// Render textures below this library ask which viewport the back buffer gets back and how large the current camera
// is (temporaries of size -1).
bool CurrentViewport(int viewport[4])
{
    const RenderManager* manager = RenderManager::Instance();
    if (manager == nullptr)
        return false;
    std::memcpy(viewport, manager->GetCurrentViewport(), sizeof(int) * 4);
    return true;
}

bool CurrentCameraPixelSize(float& width, float& height)
{
    const RenderManager* manager = RenderManager::Instance();
    const Camera* camera = manager != nullptr ? manager->GetCurrentCamera() : nullptr;
    if (camera == nullptr)
        return false;
    const Rectf rect = camera->GetPixelRect();
    width = rect.width;
    height = rect.height;
    return true;
}

const RenderTextureHooks kRenderTextureHooks = {&CurrentViewport, &CurrentCameraPixelSize};

void InitializeRenderManagerClass()
{
    SetRenderTextureHooks(&kRenderTextureHooks);
    InstallGrabPassHooks(true);
}

void CleanupRenderManagerClass()
{
    SetRenderTextureHooks(nullptr);
    InstallGrabPassHooks(false);
}

// The camera of an instance ID when it is alive right now; never loads. A camera's script may destroy it (or another
// camera) in the middle of its cull or render, so the loops look again after each call before they touch it.
Camera* LiveCamera(SInt32 instanceID)
{
    Object* object = Object::FindByInstanceID(instanceID);
    return Object::ClassDerivesFrom(object, kClassIDCamera) ? static_cast<Camera*>(object) : nullptr;
}

void RemoveEntries(RenderManager::CameraContainer& cameras, const PPtr<Camera>& camera)
{
    cameras.remove(camera);
}

// Culls and renders the camera when it exists and is enabled; a camera disabled or destroyed by its own cull is not
// rendered.
void CullAndRender(Camera* camera)
{
    if (camera == nullptr || !camera->GetEnabled())
        return;
    const SInt32 instanceID = camera->GetInstanceID();
    // Culling already belongs to this camera: what it calls (the terrains' cull) asks for the current camera.
    if (RenderManager* manager = RenderManager::Instance())
        manager->SetCurrentCamera(camera);
    camera->CullForFrame();
    camera = LiveCamera(instanceID);
    if (camera != nullptr && camera->GetEnabled())
        camera->Render(kRenderFlagSetRenderTarget, nullptr, EngineString());
}
} // namespace

TAVIX_IMPLEMENT_OBJECT_CLASS_WITH_HOOKS(RenderManager, kConcreteClass, &InitializeRenderManagerClass,
                                        &CleanupRenderManagerClass)

void SetRenderObjectHooks(const RenderObjectHooks* hooks)
{
    s_RenderObjectHooks = hooks;
}

RenderManager::RenderManager(MemLabel label, SInt32 creationMode) : GlobalGameManager(label, creationMode) {}

RenderManager::~RenderManager() = default;

RenderManager* RenderManager::Instance()
{
    GameManager* manager = GetManagerSlot(kRenderManagerSlot);
    return Object::ClassDerivesFrom(manager, kClassIDRenderManager) ? static_cast<RenderManager*>(manager) : nullptr;
}

// --- Cameras ---

void RenderManager::AddCamera(Camera* camera)
{
    if (camera == nullptr)
        return;
    const PPtr<Camera> entry(camera);
    if (m_InsideRenderOrCull)
    {
        RemoveEntries(m_CamerasToRemove, entry);
        m_CamerasToAdd.push_back(entry);
        return;
    }
    RemoveEntries(m_CamerasToAdd, entry);
    RemoveEntries(m_CamerasToRemove, entry);
    RemoveEntries(m_Cameras, entry);
    RemoveEntries(m_OffScreenCameras, entry);

    const PPtr<RenderTexture> target = camera->GetTargetTexture();
    CameraContainer& cameras = target.Get() != nullptr ? m_OffScreenCameras : m_Cameras;
    // After every camera of equal depth: cameras of one depth render in the order they were added.
    const float depth = camera->GetDepth();
    for (auto it = cameras.begin(); it != cameras.end(); ++it)
    {
        Camera* other = it->Get();
        if (other != nullptr && other->GetDepth() > depth)
        {
            cameras.insert(it, entry);
            return;
        }
    }
    cameras.push_back(entry);
}

void RenderManager::RemoveCamera(Camera* camera)
{
    if (camera == nullptr)
        return;
    const PPtr<Camera> entry(camera);
    RemoveEntries(m_CamerasToAdd, entry);
    RemoveEntries(m_CamerasToRemove, entry);
    if (m_InsideRenderOrCull)
        m_CamerasToRemove.push_back(entry);
    else
    {
        RemoveEntries(m_Cameras, entry);
        RemoveEntries(m_OffScreenCameras, entry);
    }

    if (m_CurrentCamera == camera)
    {
        // During a loop the removed camera is still listed until the loop ends; it must not stay current, since it
        // may be leaving because it is being destroyed.
        m_CurrentCamera = nullptr;
        for (const PPtr<Camera>& onscreen : m_Cameras)
        {
            if (onscreen == entry)
                continue;
            m_CurrentCamera = onscreen.Get();
            break;
        }
    }
}

void RenderManager::ProcessPendingCameraChanges()
{
    // Swapped out first: removing or adding may itself be asked to note changes.
    CameraContainer toRemove;
    toRemove.swap(m_CamerasToRemove);
    for (const PPtr<Camera>& entry : toRemove)
    {
        if (Camera* camera = entry.Get())
            RemoveCamera(camera);
        else
        {
            // A camera that no longer resolves leaves the lists all the same.
            RemoveEntries(m_Cameras, entry);
            RemoveEntries(m_OffScreenCameras, entry);
        }
    }
    CameraContainer toAdd;
    toAdd.swap(m_CamerasToAdd);
    for (const PPtr<Camera>& entry : toAdd)
        AddCamera(entry.Get());
}

void RenderManager::DrawOffscreenCameras()
{
    m_InsideRenderOrCull = true;
    int viewport[4];
    std::memcpy(viewport, m_CurrentViewport, sizeof(viewport));

    for (const PPtr<Camera>& entry : m_OffScreenCameras)
    {
        Camera* camera = entry.Get();
        m_CurrentCamera = camera;
        CullAndRender(camera);
    }

    std::memcpy(m_CurrentViewport, viewport, sizeof(viewport));
    m_InsideRenderOrCull = false;
    ProcessPendingCameraChanges();
}

void RenderManager::DrawOnscreenCameras()
{
    m_InsideRenderOrCull = true;
    for (const PPtr<Camera>& entry : m_Cameras)
    {
        Camera* camera = entry.Get();
        // The scene bracket is opened and closed for every entry, also for a camera that renders nothing.
        if (TavixScene* scene = TavixScene::Instance())
            scene->BeginCameraRender();
        m_CurrentCamera = camera;
        CullAndRender(camera);
        if (TavixScene* scene = TavixScene::Instance())
            scene->EndCameraRender();
    }

    m_InsideRenderOrCull = false;
    ProcessPendingCameraChanges();
}

void RenderManager::GetAllCameras(EngineVector<Camera*>& cameras) const
{
    for (const CameraContainer* list : {&m_Cameras, &m_OffScreenCameras})
    {
        for (const PPtr<Camera>& entry : *list)
        {
            if (Camera* camera = entry.Get())
                cameras.push_back(camera);
        }
    }
}

// --- Window ---

void RenderManager::SetWindowRect(const Rectf& rect)
{
    SetWindowRect(rect, rect);
}

void RenderManager::SetWindowRect(const Rectf& rect, const Rectf& cameraRect)
{
    m_WindowRect = rect;
    m_CameraRenderingRect = cameraRect;
    for (const PPtr<Camera>& entry : m_Cameras)
    {
        if (Camera* camera = entry.Get())
            camera->WindowSizeChanged();
    }
}

// --- Renderables and OnRenderObject ---

void RenderManager::AddRenderable(int queue, QueueRenderable* renderable)
{
    // A multimap inserts after the entries of an equal key, which keeps equal queues in the order added.
    m_Renderables.insert({queue, renderable});
}

void RenderManager::RemoveRenderable(QueueRenderable* renderable)
{
    for (auto it = m_Renderables.begin(); it != m_Renderables.end();)
    {
        if (it->second == renderable)
            it = m_Renderables.erase(it);
        else
            ++it;
    }
}

void RenderManager::InvokeOnRenderObject()
{
    if (m_OnRenderObjectCallbacks.empty())
        return;
    // Each node goes back into the manager's list before its behaviour runs, so whatever the behaviour unlinks (itself
    // or others) leaves the walk intact, and a behaviour unlinked before its turn is not called.
    List<Behaviour> detached;
    detached.Swap(m_OnRenderObjectCallbacks);
    while (!detached.empty())
    {
        auto& node = static_cast<ListNode<Behaviour>&>(*detached.First());
        m_OnRenderObjectCallbacks.Append(node);
        if (s_RenderObjectHooks != nullptr && s_RenderObjectHooks->InvokeOnRenderObject != nullptr)
            s_RenderObjectHooks->InvokeOnRenderObject(*node);
    }
}

Camera* MainCameraLookup()
{
    return static_cast<Camera*>(FindFirstEnabledBehaviourWithTag(kMainCameraTag, kClassIDCamera));
}

// --- Small render-state operations ---

void SetDeviceWorldMatrix(const Matrix4x4f& matrix, int transformKind)
{
    CurrentGfxDevice().SetWorldMatrixAndKind(matrix.m_Data, transformKind);
}

void SetDeviceWorldMatrixFromTransform(const Transform& transform)
{
    Matrix4x4f world;
    Matrix4x4f scale;
    float uniformScale = 1.0f;
    const int kind = transform.GetRenderMatrices(world, scale, uniformScale);
    SetDeviceWorldMatrix(world, kind);
}

bool IsSoftVegetationEnabled()
{
    const QualitySettings* quality = QualitySettings::Instance();
    return quality != nullptr && quality->GetCurrent().softVegetation;
}
