#include "Runtime/Camera/LightRegistry.h"

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Camera/ShadowCullData.h"
#include "Runtime/GameCode/DestroyObject.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Math/FloatConversion.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Threads/JobScheduler.h"
#include "Testing/Gfx/RecordingGfxDevice.h"
#include "Testing/ObjectsOfClassCleanup.h"
#include "Testing/ScopedManager.h"
#include "Testing/TestClassRegistry.h"
#include "Testing/TestGameObject.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// The render settings' class without its start-up, which would generate the built-in textures.
void DeclareRenderSettings()
{
    RegisterClassCallbacks(RenderSettings::kClassID, &RenderSettings::DeclareClass, nullptr, nullptr);
}

template <class T> T* NewReset()
{
    T* object = static_cast<T*>(Object::CreateObjectOfClass(T::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    object->Reset();
    return object;
}

GameObject* NewPlacedObject(const char* name, const Vector3f& position, const Quaternionf& rotation)
{
    GameObject* gameObject = NewTestGameObject(name, false);
    Transform* transform = NewReset<Transform>();
    gameObject->AttachComponent(*transform);
    transform->SetLocalPosition(position);
    transform->SetLocalRotation(rotation);
    return gameObject;
}

// An active light of the type at the pose; lights point along their +z.
Light* NewLight(int type, const Vector3f& position = Vector3f::zero,
                const Quaternionf& rotation = Quaternionf::identity())
{
    GameObject* gameObject = NewPlacedObject("Light", position, rotation);
    Light* light = NewReset<Light>();
    light->SetType(type);
    gameObject->AttachComponent(*light);
    gameObject->MakeActive();
    return light;
}

Light* NewDirectional(const ColorRGBA& color, float intensity, int shadows = kShadowNone)
{
    Light* light = NewLight(kLightDirectional);
    light->SetColor(color);
    light->SetIntensity(intensity);
    light->SetShadows(shadows);
    return light;
}

const ColorRGBA kWhite(1.0f, 1.0f, 1.0f, 1.0f);

// A window of 64 x 32 pixels, a level with its render settings, a quality level with shadows out to 50 (close fit
// unless a test says otherwise) and a camera at the origin looking along +z (60 degrees, near 0.3, far 100).
class LightRegistryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        StartTestClassRegistry({&RegisterClass_EditorExtension, &RegisterClass_NamedObject, &RegisterClass_GameObject,
                                &RegisterClass_Component, &RegisterClass_Transform, &RegisterClass_Behaviour,
                                &RegisterClass_GameManager, &RegisterClass_GlobalGameManager,
                                &RegisterClass_LevelGameManager, &RegisterClass_RenderManager, &RegisterClass_Camera,
                                &RegisterClass_Texture, &RegisterClass_RenderTexture, &RegisterClass_Material,
                                &RegisterClass_PlayerSettings, &RegisterClass_QualitySettings, &RegisterClass_Light,
                                &DeclareRenderSettings});
        StartTestMessageHandling();
        m_Device = TAVIX_NEW(RecordingGfxDevice, kMemRenderer)();
        SetGfxDevice(m_Device);
        m_Manager.Make(kRenderManagerSlot);
        m_Manager->SetWindowRect(Rectf(0.0f, 0.0f, 64.0f, 32.0f));
        m_Quality.Make(kQualitySettingsSlot);
        m_Quality->Reset();
        m_Quality->AssignShadowDistance(50.0f);
        m_Quality->AssignShadowProjection(0);
        m_Settings.Make(kRenderSettingsSlot);
        m_Camera = NewReset<Camera>();
        GameObject* cameraObject = NewPlacedObject("Camera", Vector3f::zero, Quaternionf::identity());
        cameraObject->AttachComponent(*m_Camera);
        cameraObject->MakeActive();
        m_Camera->SetFov(60.0f);
        m_Camera->SetNear(0.3f);
        m_Camera->SetFar(100.0f);
    }
    void TearDown() override
    {
        DestroyObjectsOfClassForTests(Light::kClassID);
        m_Settings.Reset();
        m_Quality.Reset();
        m_Manager.Reset();
        DestroyObjectsOfClassForTests(Object::kClassID);
        SetGfxDevice(nullptr);
        TAVIX_DELETE(m_Device, kMemRenderer);
        CleanupAllClassRecords();
    }

    RecordingGfxDevice* m_Device = nullptr;
    ScopedManager<RenderManager> m_Manager;
    ScopedManager<QualitySettings> m_Quality;
    ScopedManager<RenderSettings> m_Settings;
    Camera* m_Camera = nullptr;
};

// --- Main light ---

TEST_F(LightRegistryTest, MainLightIsTheMostImportantDirectionalLight)
{
    LightRegistry& registry = GetLightRegistry();
    EXPECT_EQ(registry.GetMainLight(), nullptr);
    NewLight(kLightPoint);
    EXPECT_EQ(registry.GetMainLight(), nullptr);

    // Luminance times intensity; shadows count sixteen times.
    Light* dim = NewDirectional(ColorRGBA(0.0f, 0.0f, 1.0f, 1.0f), 1.0f);
    EXPECT_FLOAT_EQ(MainLightImportance(*dim), 0.11f);
    EXPECT_EQ(registry.GetMainLight(), dim);
    Light* bright = NewDirectional(kWhite, 1.0f);
    EXPECT_EQ(registry.GetMainLight(), bright);
    Light* shadowed = NewDirectional(kWhite, 0.5f, kShadowSoft);
    EXPECT_FLOAT_EQ(MainLightImportance(*shadowed), 8.0f);
    EXPECT_EQ(registry.GetMainLight(), shadowed);

    // Vertex-lit or baked-only directional lights never compete.
    Light* vertex = NewLight(kLightDirectional);
    vertex->SetRenderMode(kLightRenderModeForceVertex);
    vertex->SetIntensity(8.0f);
    vertex->SetShadows(kShadowHard);
    Light* baked = NewLight(kLightDirectional);
    baked->SetLightmapping(kLightmappingBakedOnly);
    baked->SetActuallyLightmapped(true);
    baked->SetIntensity(8.0f);
    EXPECT_FLOAT_EQ(MainLightImportance(*vertex), 0.0f);
    EXPECT_FLOAT_EQ(MainLightImportance(*baked), 0.0f);
    EXPECT_EQ(registry.GetMainLight(), shadowed);

    // Losing its shadows, the main light gives way; an equal rival registered earlier wins the tie.
    shadowed->SetIntensity(1.0f);
    EXPECT_EQ(registry.GetMainLight(), shadowed);
    shadowed->SetShadows(kShadowNone);
    EXPECT_EQ(registry.GetMainLight(), bright);
    // Brightening another light hands it over; moving the main light does not re-elect.
    dim->SetColor(kWhite);
    dim->SetIntensity(2.0f);
    EXPECT_EQ(registry.GetMainLight(), dim);
    dim->GetGameObject().FindComponent<Transform>()->SetLocalPosition(Vector3f(5.0f, 0.0f, 0.0f));
    EXPECT_EQ(registry.GetMainLight(), dim);
    // A type change withdraws the claim.
    dim->SetType(kLightSpot);
    EXPECT_EQ(registry.GetMainLight(), bright);

    // Removing the main light elects the best of the rest; with none left there is none.
    bright->SetEnabled(false);
    EXPECT_EQ(registry.GetMainLight(), shadowed);
    shadowed->GetGameObject().MakeInactive(0);
    EXPECT_EQ(registry.GetMainLight(), nullptr);
    bright->SetEnabled(true);
    EXPECT_EQ(registry.GetMainLight(), bright);
}

TEST_F(LightRegistryTest, EachLevelStartsWithoutLights)
{
    Light* light = NewDirectional(kWhite, 1.0f);
    EXPECT_EQ(GetLightRegistry().Count(), 1u);

    // A new level's settings bring an empty registry; the old one lets go of its lights when it goes.
    m_Settings.Make(kRenderSettingsSlot);
    EXPECT_EQ(GetLightRegistry().Count(), 0u);
    EXPECT_EQ(GetLightRegistry().GetMainLight(), nullptr);
    EXPECT_FALSE(light->GetLightNode().is_attached());

    // Without a level a light joins nothing, and changing, disabling or destroying it stays safe.
    m_Settings.Reset();
    Light* leveless = NewDirectional(kWhite, 2.0f, kShadowHard);
    EXPECT_EQ(GetLightRegistry().Count(), 0u);
    EXPECT_EQ(GetLightRegistry().GetMainLight(), nullptr);
    leveless->SetEnabled(false);
    leveless->SetEnabled(true);
    DestroyGameObjectHierarchy(leveless->GetGameObject());
    light->SetEnabled(false);
    EXPECT_EQ(GetLightRegistry().Count(), 0u);

    // The next level's lights join it.
    m_Settings.Make(kRenderSettingsSlot);
    light->SetEnabled(true);
    EXPECT_EQ(GetLightRegistry().Count(), 1u);
    EXPECT_EQ(GetLightRegistry().GetMainLight(), light);
}
// --- Shadow cull data ---

TEST_F(LightRegistryTest, ShadowCullDataOfAPlainCamera)
{
    m_Quality->AssignShadowProjection(1);
    float distances[Camera::kNumLayers] = {};
    distances[3] = 12.0f;
    m_Camera->SetLayerCullDistances(distances);
    m_Camera->SetLayerCullSpherical(true);
    m_Camera->GetGameObject().FindComponent<Transform>()->SetLocalPosition(Vector3f(0, 0, 5));

    ShadowCullData data;
    SetupShadowCullData(*m_Camera, Vector3f(0, 0, 5), data);
    EXPECT_EQ(data.camera, m_Camera);
    EXPECT_TRUE(CompareApproximately(data.viewDirection, Vector3f(0, 0, 1)));
    EXPECT_FLOAT_EQ(data.shadowDistance, 50.0f);
    EXPECT_FLOAT_EQ(data.cameraNear, 0.3f);
    EXPECT_FLOAT_EQ(data.cameraFar, 100.0f);
    EXPECT_FLOAT_EQ(data.shadowDistanceRatio, 0.5f);
    EXPECT_FLOAT_EQ(data.viewportWidth, 64.0f);
    EXPECT_FLOAT_EQ(data.viewportHeight, 32.0f);
    EXPECT_TRUE(CompareApproximately(data.worldToClip, m_Camera->GetWorldToClipMatrix()));
    EXPECT_TRUE(CompareApproximately(data.clipToWorld * data.worldToClip, Matrix4x4f::identity, 1e-4f));
    EXPECT_FLOAT_EQ(data.layerCullDistances[3], 12.0f);
    EXPECT_TRUE(data.layerCullSpherical);

    // The shadow frustum ends at the shadow distance, the camera frustum at the far plane; the sides agree.
    EXPECT_FLOAT_EQ(data.farPlaneOffset, 5.0f);
    EXPECT_NEAR(data.shadowFrustumPlanes[5].GetDistanceToPoint(Vector3f(0, 0, 55)), 0.0f, 1e-4f);
    EXPECT_NEAR(data.cameraFrustumPlanes[5].GetDistanceToPoint(Vector3f(0, 0, 105)), 0.0f, 1e-4f);
    EXPECT_NEAR(data.cameraFrustumPlanes[4].GetDistanceToPoint(Vector3f(0, 0, 5.3f)), 0.0f, 1e-4f);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(data.cameraFrustumPlanes[i].d, data.shadowFrustumPlanes[i].d);

    // Fade 0.4 * (1 - 60 / 180); the sphere starts that far along and holds the rest of the distance.
    const float fade = 0.4f * (2.0f / 3.0f);
    EXPECT_FLOAT_EQ(GetShadowFadeFactor(*m_Camera), fade);
    EXPECT_TRUE(data.hasShadowSphere);
    EXPECT_TRUE(CompareApproximately(data.shadowSphereCenter, Vector3f(0, 0, 5 + fade * 50.0f), 1e-4f));
    EXPECT_FLOAT_EQ(data.shadowSphereRadius, (1.0f - fade) * 50.0f);
    EXPECT_FLOAT_EQ(data.shadowSphereRadiusSqr, data.shadowSphereRadius * data.shadowSphereRadius);

    // A field of view past 180 fades nothing; close fit gives no sphere and leaves the outputs alone.
    m_Camera->SetFov(200.0f);
    EXPECT_FLOAT_EQ(GetShadowFadeFactor(*m_Camera), 0.0f);
    m_Quality->AssignShadowProjection(0);
    Vector3f center(7, 7, 7);
    float radius = 7.0f;
    EXPECT_FALSE(GetShadowSphere(*m_Camera, center, radius));
    EXPECT_EQ(center, Vector3f(7, 7, 7));
    EXPECT_EQ(radius, 7.0f);
}

TEST_F(LightRegistryTest, ShadowCullDataRebuildsTheFrustumOfAnObliqueCamera)
{
    const Matrix4x4f plain = m_Camera->GetWorldToClipMatrix();
    // Replace the near plane by a tilted clip plane through (0, 0, -2) in camera space, as a mirror does: the third
    // row becomes the plane scaled so that the far plane stays put, minus the fourth row.
    const Matrix4x4f projection = m_Camera->GetProjectionMatrix();
    Matrix4x4f inverse;
    ASSERT_TRUE(InvertMatrix4x4General(projection, inverse));
    const float plane[4] = {0.3f, 0.0f, -1.0f, -2.0f};
    const float corner[4] = {1.0f, 1.0f, 1.0f, 1.0f}; // the far corner on the plane's side, in clip space
    float q[4];
    for (int row = 0; row < 4; ++row)
        q[row] = inverse.Get(row, 0) * corner[0] + inverse.Get(row, 1) * corner[1] + inverse.Get(row, 2) * corner[2] +
                 inverse.Get(row, 3) * corner[3];
    const float scale = 2.0f / (plane[0] * q[0] + plane[1] * q[1] + plane[2] * q[2] + plane[3] * q[3]);
    Matrix4x4f oblique = projection;
    for (int column = 0; column < 4; ++column)
        oblique.Get(2, column) = plane[column] * scale - projection.Get(3, column);
    m_Camera->SetProjectionMatrix(oblique);
    ASSERT_FALSE(CompareApproximately(m_Camera->GetWorldToClipMatrix(), plain, 1e-3f));

    ShadowCullData data;
    SetupShadowCullData(*m_Camera, Vector3f::zero, data);
    EXPECT_TRUE(CompareApproximately(data.worldToClip, plain, 1e-5f));
    EXPECT_TRUE(CompareApproximately(data.clipToWorld * data.worldToClip, Matrix4x4f::identity, 1e-4f));
    EXPECT_NEAR(data.cameraFrustumPlanes[4].GetDistanceToPoint(Vector3f(0, 0, 0.3f)), 0.0f, 1e-4f);
    EXPECT_NEAR(data.shadowFrustumPlanes[5].GetDistanceToPoint(Vector3f(0, 0, 50)), 0.0f, 1e-4f);
}
} // namespace
