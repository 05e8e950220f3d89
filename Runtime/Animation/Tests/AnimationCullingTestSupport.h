#pragma once
// What the culling fixtures share: the classes a camera's cull of mesh renderers needs, and a scene seen by one camera
// at the origin looking along +z, drawn on a null device into a 32 by 32 window.

#include "Runtime/Animation/Tests/AnimationTestSupport.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/TavixScene.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Filters/Renderer/MeshRenderer.h"
#include "Runtime/Filters/Renderer/Renderer.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Testing/ObjectTestCleanup.h"
#include "Testing/ObjectsOfClassCleanup.h"
#include "Testing/ScopedManager.h"

namespace anitest
{
// For a fixture's RegisterMoreClasses.
inline void CullingClasses()
{
    for (RegisterClassFunction registerClass :
         {&RegisterClass_RenderManager, &RegisterClass_Camera, &RegisterClass_TavixScene, &RegisterClass_Renderer,
          &RegisterClass_MeshRenderer, &RegisterClass_Pipeline, &RegisterClass_Mesh, &RegisterClass_MeshFilter,
          &RegisterClass_Material, &RegisterClass_Shader, &RegisterClass_Texture, &RegisterClass_Texture2D,
          &RegisterClass_RenderTexture})
        registerClass();
}

// Started once the classes are registered; stopped before the registry goes, and the device is destroyed after it.
struct CullingScene
{
    void Start()
    {
        device = TAVIX_NEW(NullGfxDevice, kMemRenderer)();
        SetGfxDevice(device);
        renderManager.Make(kRenderManagerSlot);
        renderManager->SetWindowRect(Rectf(0.0f, 0.0f, 32.0f, 32.0f));
        scene.Make(kSceneSlot);
        GameObject* cameraObject = NewBone("Camera", nullptr);
        camera = NewResetObject<Camera>();
        cameraObject->AttachComponent(*camera);
        cameraObject->MakeActive();
    }
    // The camera's cull of one frame: last frame's visibility ends, then the camera culls inside the scene's bracket.
    void Cull()
    {
        UpdateQueuedRenderers();
        scene->NotifyBecameInvisible();
        scene->BeginCameraRender();
        camera->CullForFrame();
        scene->EndCameraRender();
    }
    // Renderers and cameras go first, while the scene that lists them is still there.
    void Stop()
    {
        UpdateQueuedRenderers();
        DestroyObjectsOfClassForTests(kClassIDRenderer);
        DestroyObjectsOfClassForTests(kClassIDCamera);
        DestroyLeftoverObjectsForTests();
        scene.Reset();
        renderManager.Reset();
        Shader::CleanupClass();
        SetSceneAnimationHooks(nullptr);
        SetRendererHooks(nullptr);
    }

    ScopedManager<RenderManager> renderManager;
    ScopedManager<TavixScene> scene;
    NullGfxDevice* device = nullptr;
    Camera* camera = nullptr;
};
} // namespace anitest
