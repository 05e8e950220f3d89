#pragma once
// What the tests of lit scenes share: the classes a level of cameras, lights and mesh renderers needs; objects made
// as code makes them (placed game objects, a camera at the origin, lights configured before they join the level, a
// unit cube); and LitSceneTest, a window of 64 x 32 pixels with a level (render manager, quality and render settings,
// scene and light registry) on a recording device, seen by a camera at the origin looking along +z (60 degrees, near
// 0.3, far 100).

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/Culler.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/LightProbes.h"
#include "Runtime/Camera/LightRegistry.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Filters/Renderer/Tests/RendererTestSupport.h"
#include "Runtime/GfxDevice/ColorSpace.h"
#include "Runtime/GfxDevice/DeviceCaps.h"
#include "Runtime/GfxDevice/ShaderKeywords.h"
#include "Runtime/Graphics/LightmapSettings.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Testing/ObjectsOfClassCleanup.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace litscene
{

// The render settings' class without its start-up, which would generate the built-in textures.
inline void DeclareRenderSettings()
{
    RegisterClassCallbacks(RenderSettings::kClassID, &RenderSettings::DeclareClass, nullptr, nullptr);
}

// Registers the classes of a lit level; one entry of a StartTestClassRegistry list.
inline void RegisterLitSceneClasses()
{
    for (RegisterClassFunction registerClass : {&RegisterClass_EditorExtension,
                                                &RegisterClass_NamedObject,
                                                &RegisterClass_GameObject,
                                                &RegisterClass_Component,
                                                &RegisterClass_Transform,
                                                &RegisterClass_Behaviour,
                                                &RegisterClass_GameManager,
                                                &RegisterClass_GlobalGameManager,
                                                &RegisterClass_LevelGameManager,
                                                &RegisterClass_RenderManager,
                                                &RegisterClass_Camera,
                                                &RegisterClass_TavixScene,
                                                &RegisterClass_Renderer,
                                                &RegisterClass_MeshRenderer,
                                                &RegisterClass_Pipeline,
                                                &RegisterClass_Mesh,
                                                &RegisterClass_MeshFilter,
                                                &RegisterClass_Material,
                                                &RegisterClass_Shader,
                                                &RegisterClass_Texture,
                                                &RegisterClass_Texture2D,
                                                &RegisterClass_RenderTexture,
                                                &RegisterClass_PlayerSettings,
                                                &RegisterClass_QualitySettings,
                                                &RegisterClass_Light,
                                                &RegisterClass_LightmapSettings,
                                                &RegisterClass_LightProbes,
                                                &RegisterClass_ScriptMapper,
                                                &DeclareRenderSettings})
        registerClass();
}

// An inactive game object with a Transform at the pose and scale.
inline GameObject* NewPlacedObject(const char* name, const Vector3f& position,
                                   const Quaternionf& rotation = Quaternionf::identity(),
                                   const Vector3f& scale = Vector3f(1.0f, 1.0f, 1.0f))
{
    GameObject* gameObject = NewTestGameObject(name, false);
    Transform* transform = NewResetObject<Transform>();
    gameObject->AttachComponent(*transform);
    transform->SetLocalPosition(position);
    transform->SetLocalRotation(rotation);
    transform->SetLocalScale(scale);
    return gameObject;
}

// An active camera at the origin looking along +z: 60 degrees, near 0.3, far 100.
inline Camera* NewCameraAtOrigin()
{
    Camera* camera = NewResetObject<Camera>();
    GameObject* gameObject = NewPlacedObject("Camera", Vector3f::zero);
    gameObject->AttachComponent(*camera);
    gameObject->MakeActive();
    camera->SetFov(60.0f);
    camera->SetNear(0.3f);
    camera->SetFar(100.0f);
    return camera;
}

// An active light of the type at the pose (lights point along their +z); `configure` sets it up before it joins the
// level. Lights start white, of intensity 1 and range 10.
inline Light* NewLight(int type, const Vector3f& position = Vector3f::zero,
                       const Quaternionf& rotation = Quaternionf::identity(),
                       const std::function<void(Light&)>& configure = {})
{
    GameObject* gameObject = NewPlacedObject("Light", position, rotation);
    Light* light = NewResetObject<Light>();
    light->SetType(type);
    if (configure)
        configure(*light);
    gameObject->AttachComponent(*light);
    gameObject->MakeActive();
    return light;
}

inline Light* NewPoint(const Vector3f& position, float intensity, int renderMode = kLightRenderModeAuto)
{
    return NewLight(kLightPoint, position, Quaternionf::identity(),
                    [&](Light& light)
                    {
                        light.SetIntensity(intensity);
                        light.SetRenderMode(renderMode);
                    });
}

inline Light* NewDirectional(float intensity, const Quaternionf& rotation = Quaternionf::identity(),
                             const std::function<void(Light&)>& configure = {})
{
    return NewLight(kLightDirectional, Vector3f::zero, rotation,
                    [&](Light& light)
                    {
                        light.SetIntensity(intensity);
                        if (configure)
                            configure(light);
                    });
}

// A unit cube about its origin for the bounds; only its face towards -z is drawn.
inline Mesh* NewUnitCube()
{
    return rendertest::NewMesh({{-0.5f, -0.5f, -0.5f},
                                {0.5f, -0.5f, -0.5f},
                                {0.5f, 0.5f, -0.5f},
                                {-0.5f, 0.5f, -0.5f},
                                {-0.5f, -0.5f, 0.5f},
                                {0.5f, -0.5f, 0.5f},
                                {0.5f, 0.5f, 0.5f},
                                {-0.5f, 0.5f, 0.5f}},
                               {{0, 1, 2, 0, 2, 3}});
}

// The renderers of the camera's last cull, in output order; empty before its first.
inline std::vector<BaseRenderer*> CulledRenderers(const Camera& camera)
{
    std::vector<BaseRenderer*> renderers;
    if (const CameraCullOutput* output = camera.GetCullOutput())
        for (const VisibleRendererNode& node : output->visible)
            renderers.push_back(node.renderer);
    return renderers;
}

// The managers of a lit level: the render manager with its window, quality and render settings, and the scene.
class LitLevel
{
protected:
    void StartLevel(float width, float height)
    {
        m_Manager.Make(kRenderManagerSlot);
        m_Manager->SetWindowRect(Rectf(0.0f, 0.0f, width, height));
        m_Quality.Make(kQualitySettingsSlot);
        m_Quality->Reset();
        m_Settings.Make(kRenderSettingsSlot);
        m_Scene.Make(kSceneSlot);
    }
    // The camera's light records go, then the lights and renderers, then the managers.
    void EndLevel()
    {
        GetLightRegistry().EndCamera();
        UpdateQueuedRenderers();
        DestroyObjectsOfClassForTests(Light::kClassID);
        DestroyObjectsOfClassForTests(kClassIDRenderer);
        m_Settings.Reset();
        m_Scene.Reset();
        m_Quality.Reset();
        m_Manager.Reset();
    }

    ScopedManager<RenderManager> m_Manager;
    ScopedManager<QualitySettings> m_Quality;
    ScopedManager<RenderSettings> m_Settings;
    ScopedManager<TavixScene> m_Scene;
};

// The lit level on a recording device of the type; the device caps, colour space and keywords a test changes are put
// back afterwards.
template <class Device> class LitSceneTestOn : public ::testing::Test, protected LitLevel
{
protected:
    void SetUp() override
    {
        m_SavedCaps = GetDeviceCaps();
        StartTestClassRegistry({&RegisterLitSceneClasses});
        StartTestMessageHandling();
        m_Device = TAVIX_NEW(Device, kMemRenderer)();
        SetGfxDevice(m_Device);
        StartLevel(64.0f, 32.0f);
        m_Camera = NewCameraAtOrigin();
    }
    void TearDown() override
    {
        EndLevel();
        DestroyObjectsOfClassForTests(Object::kClassID);
        Shader::CleanupClass();
        SetGfxDevice(nullptr);
        TAVIX_DELETE(m_Device, kMemRenderer);
        GetDeviceCaps() = m_SavedCaps;
        SetCurrentColorSpace(kGammaColorSpace);
        CleanupShaderKeywords();
        CleanupAllClassRecords();
    }

    Device* m_Device = nullptr;
    Camera* m_Camera = nullptr;
    DeviceCaps m_SavedCaps;
};

using LitSceneTest = LitSceneTestOn<RecordingGfxDevice>;
} // namespace litscene
