#include "Runtime/Camera/LightRegistry.h"

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Camera/ShadowCullData.h"
#include "Runtime/Camera/Tests/LitSceneTestSupport.h"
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
using namespace litscene;

// A directional light of the colour, intensity and shadows, set after it joined the level.
Light* NewDirectional(const ColorRGBA& color, float intensity, int shadows = kShadowNone)
{
    Light* light = NewLight(kLightDirectional);
    light->SetColor(color);
    light->SetIntensity(intensity);
    light->SetShadows(shadows);
    return light;
}

const ColorRGBA kWhite(1.0f, 1.0f, 1.0f, 1.0f);

// The lit level and its camera at the origin, with a quality level of shadows out to 50 (close fit unless a test
// says otherwise).
class LightRegistryTest : public LitSceneTest
{
protected:
    void SetUp() override
    {
        LitSceneTest::SetUp();
        m_Quality->AssignShadowDistance(50.0f);
        m_Quality->AssignShadowProjection(0);
    }

    // Culls the level's lights for the camera, inline.
    const VisibleLights& Cull()
    {
        SetupShadowCullData(*m_Camera, Vector3f::zero, m_CullData);
        GetLightRegistry().CullForCamera(m_CullData, false);
        return GetLightRegistry().GetVisibleLights();
    }

    ShadowCullData m_CullData;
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
    shadowed->GetGameObject().MakeInactive(kDeactivateByCode);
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

// --- Culling ---

struct CullCase
{
    const char* name;
    int type;
    Vector3f position;
    Quaternionf rotation;
    int lightmapping; // with the light marked as baked
    float shadowDistance;
    bool expectRecord;
    bool expectVisible;
    bool expectInShadowRange;
};

TEST_F(LightRegistryTest, CullRecordsOneCaseAtATime)
{
    const Quaternionf forward = Quaternionf::identity();
    const Quaternionf backward = AxisAngleToQuaternion(Vector3f::yAxis, kPI);
    const CullCase cases[] = {
        {"point ahead", kLightPoint, {0, 0, 10}, forward, kLightmappingRealtimeOnly, 50, true, true, true},
        {"point behind the camera",
         kLightPoint,
         {0, 0, -20},
         forward,
         kLightmappingRealtimeOnly,
         50,
         true,
         false,
         true},
        {"point off to the side", kLightPoint, {200, 0, 10}, forward, kLightmappingRealtimeOnly, 50, true, false, true},
        {"spot ahead", kLightSpot, {0, 0, 10}, forward, kLightmappingRealtimeOnly, 50, true, true, true},
        // Its cone points away, so its nearest point lies past the far plane although its sphere reaches in.
        {"spot beyond far", kLightSpot, {0, 0, 103}, forward, kLightmappingRealtimeOnly, 50, true, false, false},
        {"spot beyond far facing the camera",
         kLightSpot,
         {0, 0, 103},
         backward,
         kLightmappingRealtimeOnly,
         50,
         true,
         true,
         false},
        {"auto beyond the shadow distance",
         kLightPoint,
         {0, 0, 80},
         forward,
         kLightmappingAuto,
         50,
         true,
         false,
         false},
        {"realtime beyond the shadow distance",
         kLightPoint,
         {0, 0, 80},
         forward,
         kLightmappingRealtimeOnly,
         50,
         true,
         true,
         false},
        {"auto within the shadow distance", kLightPoint, {0, 0, 30}, forward, kLightmappingAuto, 50, true, true, true},
        {"point without shadow distance",
         kLightPoint,
         {0, 0, 10},
         forward,
         kLightmappingRealtimeOnly,
         0,
         true,
         true,
         false},
        {"spot without shadow distance",
         kLightSpot,
         {0, 0, 10},
         forward,
         kLightmappingRealtimeOnly,
         0,
         true,
         true,
         false},
        {"auto without shadow distance", kLightPoint, {0, 0, 10}, forward, kLightmappingAuto, 0, true, false, false},
        {"baked only", kLightPoint, {0, 0, 10}, forward, kLightmappingBakedOnly, 50, false, false, false},
        {"area", kLightArea, {0, 0, 10}, forward, kLightmappingRealtimeOnly, 50, false, false, false},
    };
    for (const CullCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_Quality->AssignShadowDistance(c.shadowDistance);
        Light* light = NewLight(c.type, c.position, c.rotation);
        light->SetRange(5.0f);
        light->SetLightmapping(c.lightmapping);
        light->SetActuallyLightmapped(true);
        const VisibleLights& lights = Cull();
        ASSERT_EQ(lights.size(), c.expectRecord ? 1u : 0u);
        if (c.expectRecord)
        {
            const VisibleLight& record = lights[0];
            EXPECT_EQ(record.light, light);
            EXPECT_EQ(record.visible, c.expectVisible);
            EXPECT_EQ(record.inShadowRange, c.expectInShadowRange);
            EXPECT_NEAR(record.depth, c.position.z, 1e-4f);
            if (c.type == kLightPoint)
            {
                EXPECT_EQ(record.bounds.m_Center, c.position);
                EXPECT_EQ(record.bounds.m_Extent, Vector3f(5.0f, 5.0f, 5.0f));
            }
        }
        GetLightRegistry().EndCamera();
        EXPECT_TRUE(GetLightRegistry().GetVisibleLights().empty());
        DestroyGameObjectHierarchy(light->GetGameObject());
    }
}

TEST_F(LightRegistryTest, CullRecordsDirectionalLightsAsInfiniteAndSkipsWhatCannotLight)
{
    EXPECT_TRUE(Cull().empty());
    GetLightRegistry().EndCamera();

    Light* sun = NewLight(kLightDirectional, Vector3f(0, 0, -500));
    // A light of no culling layers or of no reach lights nothing.
    NewLight(kLightPoint, Vector3f(0, 0, 10))->SetCullingMask(0);
    NewLight(kLightPoint, Vector3f(0, 0, 10))->SetRange(0.0f);
    NewLight(kLightSpot, Vector3f(0, 0, 10))->SetRange(0.0f);
    m_Quality->AssignShadowDistance(0.0f);
    const VisibleLights& lights = Cull();
    ASSERT_EQ(lights.size(), 1u);
    EXPECT_EQ(lights[0].light, sun);
    EXPECT_TRUE(lights[0].visible);
    EXPECT_TRUE(lights[0].inShadowRange);
    EXPECT_EQ(lights[0].depth, -kInfinity);
    EXPECT_EQ(lights[0].bounds.m_Center, Vector3f::zero);
    EXPECT_EQ(lights[0].bounds.m_Extent, Vector3f::infinityVec);
    GetLightRegistry().EndCamera();
}

TEST_F(LightRegistryTest, SpotBoundsHoldItsConeAndTheStableShadowSphereLimitsShadowRange)
{
    // A 90 degree spot of range 4 pointing along +z: its far corners lie at (+-4, +-4, 14).
    Light* spot = NewLight(kLightSpot, Vector3f(0, 0, 10));
    spot->SetRange(4.0f);
    spot->SetSpotAngle(90.0f);
    // Behind the camera, within the close-fit shadow distance but outside the stable-fit shadow sphere.
    Light* behind = NewLight(kLightPoint, Vector3f(0, 0, -40));
    behind->SetRange(5.0f);

    const VisibleLights& closeFit = Cull();
    ASSERT_EQ(closeFit.size(), 2u);
    EXPECT_TRUE(CompareApproximately(closeFit[0].bounds.GetMin(), Vector3f(-4, -4, 10), 1e-4f));
    EXPECT_TRUE(CompareApproximately(closeFit[0].bounds.GetMax(), Vector3f(4, 4, 14), 1e-4f));
    EXPECT_TRUE(closeFit[1].inShadowRange);
    GetLightRegistry().EndCamera();

    // Stable fit: the sphere's centre lies 50 * 0.4 * (2/3) ahead, its radius is the rest of the 50.
    m_Quality->AssignShadowProjection(1);
    const VisibleLights& stableFit = Cull();
    ASSERT_EQ(stableFit.size(), 2u);
    EXPECT_TRUE(m_CullData.hasShadowSphere);
    EXPECT_TRUE(stableFit[0].inShadowRange);
    EXPECT_FALSE(stableFit[1].inShadowRange);
    GetLightRegistry().EndCamera();
}

// --- Screen rectangles ---

TEST_F(LightRegistryTest, LightScreenRectangles)
{
    const Matrix4x4f& worldToClip = m_Camera->GetWorldToClipMatrix();
    auto rectOf = [&](Light* light)
    {
        Matrix4x4f lightToWorld;
        InvertMatrix4x4General(light->GetWorldToLocalMatrix(), lightToWorld);
        return CalculateLightScreenRect(worldToClip, *light, lightToWorld);
    };
    auto viewportPoint = [&](const Vector3f& p)
    {
        Vector3f clip;
        worldToClip.TransformPointProjective(p, clip);
        return Vector3f((clip.x + 1.0f) * 0.5f, (clip.y + 1.0f) * 0.5f, 0.0f);
    };

    const Rectf full = rectOf(NewLight(kLightDirectional));
    EXPECT_EQ(full, Rectf(0, 0, 1, 1));

    // In front: the rectangle holds the projection of every corner of the light's cube.
    Light* ahead = NewLight(kLightPoint, Vector3f(1, 0.5f, 10));
    ahead->SetRange(2.0f);
    const Rectf aheadRect = rectOf(ahead);
    float minX = 1, minY = 1, maxX = 0, maxY = 0;
    for (int corner = 0; corner < 8; ++corner)
    {
        const Vector3f p =
            viewportPoint(Vector3f(corner & 1 ? 3.0f : -1.0f, corner & 2 ? 2.5f : -1.5f, corner & 4 ? 12.0f : 8.0f));
        minX = std::min(minX, p.x), minY = std::min(minY, p.y), maxX = std::max(maxX, p.x), maxY = std::max(maxY, p.y);
    }
    EXPECT_NEAR(aheadRect.x, minX, 1e-4f);
    EXPECT_NEAR(aheadRect.y, minY, 1e-4f);
    EXPECT_NEAR(aheadRect.x + aheadRect.width, maxX, 1e-4f);
    EXPECT_NEAR(aheadRect.y + aheadRect.height, maxY, 1e-4f);

    // Straddling the near plane to the right: the part behind the camera is cut away, so the rectangle starts at the
    // cube's inner face at its far depth and runs to the viewport's right edge.
    Light* straddling = NewLight(kLightPoint, Vector3f(3, 0, 0.5f));
    straddling->SetRange(2.0f);
    const Rectf straddlingRect = rectOf(straddling);
    EXPECT_NEAR(straddlingRect.x, viewportPoint(Vector3f(1, 0, 2.5f)).x, 1e-4f);
    EXPECT_NEAR(straddlingRect.x + straddlingRect.width, 1.0f, 1e-4f);

    // The camera inside the cube: clipped at the near plane, the whole viewport.
    Light* around = NewLight(kLightPoint, Vector3f(0, 0, 1));
    around->SetRange(2.0f);
    EXPECT_EQ(rectOf(around), Rectf(0, 0, 1, 1));

    // Wholly behind the camera: no pixel.
    Light* behind = NewLight(kLightPoint, Vector3f(0, 0, -10));
    behind->SetRange(2.0f);
    EXPECT_EQ(rectOf(behind), Rectf(0, 0, 0, 0));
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

// --- Culling as a job ---

bool SameRecords(const VisibleLights& a, const VisibleLights& b)
{
    if (a.size() != b.size())
        return false;
    for (std::uint32_t i = 0; i < a.size(); ++i)
        if (a[i].light != b[i].light || a[i].visible != b[i].visible || a[i].inShadowRange != b[i].inShadowRange ||
            a[i].depth != b[i].depth || a[i].bounds.m_Center != b[i].bounds.m_Center ||
            a[i].bounds.m_Extent != b[i].bounds.m_Extent)
            return false;
    return true;
}

TEST_F(LightRegistryTest, CullingThreadJobMatchesInlineAndEndCameraWaitsForIt)
{
    CreateJobScheduler(3);
    m_Quality->AssignShadowProjection(1);
    // Lights of every kind scattered around and behind the camera.
    for (int i = 0; i < 600; ++i)
    {
        const int type = i % 7 == 0 ? kLightDirectional : (i % 2 == 0 ? kLightSpot : kLightPoint);
        const Vector3f position(float((i * 37) % 121) - 60.0f, float((i * 17) % 41) - 20.0f,
                                float((i * 53) % 241) - 80.0f);
        Light* light = NewLight(type, position, AxisAngleToQuaternion(Vector3f::yAxis, float(i) * 0.1f));
        light->SetRange(1.0f + float(i % 9));
        light->SetSpotAngle(20.0f + float(i % 5) * 30.0f);
        light->SetLightmapping(i % 3);
        light->SetActuallyLightmapped(i % 4 != 0);
    }
    LightRegistry& registry = GetLightRegistry();
    SetupShadowCullData(*m_Camera, Vector3f::zero, m_CullData);

    registry.CullForCamera(m_CullData, false);
    const VisibleLights inlineRecords = registry.GetVisibleLights();
    ASSERT_GT(inlineRecords.size(), 300u);
    registry.EndCamera();

    registry.CullForCamera(m_CullData, true);
    registry.WaitForCulling();
    EXPECT_TRUE(SameRecords(registry.GetVisibleLights(), inlineRecords));
    registry.WaitForCulling();
    EXPECT_TRUE(SameRecords(registry.GetVisibleLights(), inlineRecords));
    registry.EndCamera();
    EXPECT_TRUE(registry.GetVisibleLights().empty());

    // Ending the camera while the job may still be writing, and culling again before waiting: each waits first.
    for (int round = 0; round < 20; ++round)
    {
        registry.CullForCamera(m_CullData, true);
        if (round % 2 == 0)
            registry.CullForCamera(m_CullData, true);
        registry.EndCamera();
        EXPECT_TRUE(registry.GetVisibleLights().empty());
    }

    // Another registry's culling waits for the job in flight, which still delivers its records; a registry that
    // goes away with its job running waits for it too.
    {
        LightRegistry other;
        registry.CullForCamera(m_CullData, true);
        other.CullForCamera(m_CullData, true);
        registry.WaitForCulling();
        EXPECT_TRUE(SameRecords(registry.GetVisibleLights(), inlineRecords));
        other.WaitForCulling();
        EXPECT_TRUE(other.GetVisibleLights().empty());
        registry.EndCamera();
        other.CullForCamera(m_CullData, true);
    }
    DestroyJobScheduler();
}
} // namespace
