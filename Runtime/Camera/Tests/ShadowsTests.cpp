#include "Runtime/Camera/Shadows.h"

#include "Runtime/Camera/CameraHooks.h"
#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/Camera/ImageFilters.h"
#include "Runtime/Camera/IntermediateRenderer.h"
#include "Runtime/Camera/Tests/LitSceneTestSupport.h"
#include "Runtime/Filters/Renderer/MeshRenderer.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/GfxDevice/GfxDeviceStats.h"
#include "Runtime/GfxDevice/opengl/Tests/GfxDeviceGLTestSupport.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Graphics/TextureSettings.h"
#include "Runtime/Shaders/BuiltinShaders.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/RuntimePropertySheet.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderGlobals.h"
#include "Testing/Gfx/RecordingGfxDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
using namespace litscene;

// The scene hands nodes over in its own order; the tests compare sets.
std::vector<BaseRenderer*> Sorted(std::vector<BaseRenderer*> renderers)
{
    std::sort(renderers.begin(), renderers.end());
    return renderers;
}

// --- Map sizes and memory ---

TEST(ShadowMapSizeTest, SizeFollowsTheScreenTheShiftAndTheDeviceLimits)
{
    DeviceCaps caps;
    caps.maxRenderTextureSize = 8192;
    caps.maxCubeMapSize = 8192;
    struct Case
    {
        int type;
        float lightPixels, viewportPixels;
        int shift;
        float memoryMB;
        int expected;
    };
    const Case cases[] = {
        // p2(3.8 * 1920) = 8192, capped at 4096 with 1 GB and at 2048 with less than 480 MB.
        {kLightDirectional, 0, 1920, 0, 1024, 4096},
        {kLightDirectional, 0, 1920, 0, 256, 2048},
        {kLightDirectional, 0, 1920, 2, 1024, 2048},
        {kLightDirectional, 0, 4, 3, 1024, 32},
        // p2(300) = 512 >> 1.
        {kLightPoint, 300, 1920, 1, 1024, 256},
        {kLightPoint, 3000, 1920, 0, 1024, 1024},
        {kLightPoint, 3000, 1920, 0, 64, 512},
        {kLightPoint, 1, 1920, 3, 64, 16},
        // p2(2 * 300) = 1024 >> 1.
        {kLightSpot, 300, 1920, 1, 1024, 512},
        {kLightSpot, 3000, 1920, 0, 1024, 2048},
        {kLightSpot, 3000, 1920, 0, 64, 1024},
        {kLightArea, 300, 1920, 0, 1024, 128},
    };
    for (const Case& c : cases)
    {
        caps.graphicsMemorySize = c.memoryMB;
        EXPECT_EQ(ShadowMapSizeFor(c.type, c.lightPixels, c.viewportPixels, c.shift, caps), c.expected)
            << "type " << c.type << " pixels " << c.lightPixels << " shift " << c.shift;
    }
    caps.graphicsMemorySize = 1024;
    caps.maxRenderTextureSize = 1024;
    caps.maxCubeMapSize = 256;
    EXPECT_EQ(ShadowMapSizeFor(kLightDirectional, 0, 1920, 0, caps), 1024);
    EXPECT_EQ(ShadowMapSizeFor(kLightPoint, 3000, 1920, 0, caps), 256);
}

// The memory estimate reads the process-wide capabilities; the test puts them back.
class ShadowMapMemoryTest : public ::testing::Test
{
protected:
    void TearDown() override { GetDeviceCaps() = m_Saved; }
    const DeviceCaps m_Saved = GetDeviceCaps();
};

TEST_F(ShadowMapMemoryTest, MapIsHalvedUntilItFitsTheMemoryLeft)
{
    DeviceCaps& caps = GetDeviceCaps();
    caps.nativeDepthTexture = true; // depth maps then take only their 16-bit depth: 2 bytes a texel
    caps.graphicsMemorySize = 64;   // budget 0.3 * 65536 KB = 19660 KB
    int width = 4096, height = 4096;
    EXPECT_TRUE(FitShadowMapToMemory(width, height, kRTFormatDepth, false, caps, 0));
    EXPECT_EQ(width, 2048); // 32768 KB is over, 8192 KB is not
    EXPECT_EQ(height, 2048);

    // 60 MB in use leave 4096 KB, so a budget of 1228 KB: 2048 KB is over, 512 KB is not.
    width = height = 2048;
    EXPECT_TRUE(FitShadowMapToMemory(width, height, kRTFormatDepth, false, caps, SInt64(60) << 20));
    EXPECT_EQ(width, 512);
    // A cube map counts its six faces of colour.
    width = height = 512;
    EXPECT_TRUE(FitShadowMapToMemory(width, height, kRTFormatARGB32, true, caps, SInt64(60) << 20));
    EXPECT_EQ(width, 128);

    // Nothing left: halving reaches 4 and the light casts no shadow.
    width = height = 64;
    EXPECT_FALSE(FitShadowMapToMemory(width, height, kRTFormatDepth, false, caps, SInt64(64) << 20));
}

// --- Splits and cascades ---

TEST(ShadowCascadeTest, SplitsDivideTheShadowDistance)
{
    float distances[5] = {}, fractions[5] = {};
    CalculateSplits(0.3f, 150.0f, 4, distances, fractions);
    const float expected[5] = {0.3f, 10.28f, 30.24f, 70.16f, 150.0f};
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR(distances[i], expected[i], 1e-3f) << i;
    EXPECT_FLOAT_EQ(fractions[2], 0.2f);

    CalculateSplits(1.0f, 31.0f, 2, distances, fractions);
    EXPECT_FLOAT_EQ(distances[0], 1.0f);
    EXPECT_NEAR(distances[1], 11.0f, 1e-4f);
    EXPECT_FLOAT_EQ(distances[2], 31.0f);
    EXPECT_FLOAT_EQ(fractions[2], 1.0f);
}

class ShadowsTest : public LitSceneTest
{
protected:
    void SetUp() override
    {
        LitSceneTest::SetUp();
        m_Quality->AssignShadowDistance(50.0f);
        m_Quality->AssignShadowProjection(0);
        m_Cube = NewUnitCube();
        m_CasterMaterial =
            Material::CreateWithShaderText(EngineString("Shader \"Test/Caster\" { SubShader { Pass { Color (1,1,1,1) } "
                                                        "Pass { Tags { LightMode = ShadowCaster } } } }"),
                                           0);
        m_PlainMaterial = rendertest::SolidColourMaterial("1, 1, 1, 1");
    }

    MeshRenderer* NewCube(const Vector3f& position, Material* material, int layer = 0, float size = 1.0f)
    {
        GameObject* gameObject = NewPlacedObject("Cube", position, Quaternionf::identity(), Vector3f(size, size, size));
        gameObject->SetLayer(UInt32(layer));
        MeshRenderer* renderer = NewResetObject<MeshRenderer>();
        gameObject->AttachComponent(*renderer);
        gameObject->MakeActive();
        renderer->SetSharedMesh(PPtr<Mesh>(m_Cube));
        renderer->SetMaterial(PPtr<Material>(material), 0);
        return renderer;
    }

    std::vector<BaseRenderer*> Casters(const Light& light)
    {
        UpdateQueuedRenderers();
        SetupShadowCullData(*m_Camera, Vector3f::zero, m_CullData);
        m_List.Clear();
        CullShadowCasters(light, m_CullData, false, m_List);
        std::vector<BaseRenderer*> renderers;
        for (const ShadowCaster& caster : m_List.casters)
            renderers.push_back(caster.renderer);
        return renderers;
    }

    Mesh* m_Cube = nullptr;
    Material* m_CasterMaterial = nullptr;
    Material* m_PlainMaterial = nullptr;
    ShadowCullData m_CullData;
    ShadowCasterList m_List;
};

TEST_F(ShadowsTest, CascadesComeFromTheQualityLevelForDirectionalLightsOnly)
{
    m_Quality->AssignShadowCascades(4);
    Light* sun = NewDirectional(1.0f);
    Light* spot = NewLight(kLightSpot);
    SetupShadowCullData(*m_Camera, Vector3f::zero, m_CullData);
    Matrix4x4f matrices[kMaxShadowCascades];

    SetupShadowCascades(*sun, m_CullData, matrices);
    EXPECT_EQ(m_CullData.cascadeCount, 4);
    EXPECT_FLOAT_EQ(m_CullData.splitDistances[4], 50.0f);
    EXPECT_EQ(m_CullData.resolutionShift, 3 - m_Quality->GetCurrent().shadowResolution);
    EXPECT_TRUE(std::isinf(m_CullData.splitSpheres[3].w));

    // One cascade: the unused splits keep growing by a tenth, the unused matrices are zero.
    matrices[1] = Matrix4x4f::identity;
    sun->GetShadowSettingsForEdit().m_Resolution = 1;
    SetupShadowCascades(*spot, m_CullData, matrices);
    EXPECT_EQ(m_CullData.cascadeCount, 1);
    EXPECT_FLOAT_EQ(m_CullData.splitDistances[0], 0.3f);
    EXPECT_FLOAT_EQ(m_CullData.splitDistances[1], 50.0f);
    EXPECT_FLOAT_EQ(m_CullData.splitDistances[2], 55.0f);
    EXPECT_FLOAT_EQ(m_CullData.splitFractions[2], 1.1f);
    EXPECT_EQ(matrices[1][0], 0.0f);
    EXPECT_EQ(matrices[1][15], 0.0f);
    SetupShadowCascades(*sun, m_CullData, matrices);
    EXPECT_EQ(m_CullData.resolutionShift, 2);

    m_Quality->AssignShadowCascades(2);
    SetupShadowCascades(*sun, m_CullData, matrices);
    EXPECT_EQ(m_CullData.cascadeCount, 2);
    EXPECT_NEAR(m_CullData.splitDistances[1], 0.3f + 49.7f / 3.0f, 1e-3f);
}

// --- Caster culling planes ---

// Whether the point is on the inner side of every plane.
bool Inside(const Plane* planes, int count, const Vector3f& p)
{
    for (int i = 0; i < count; ++i)
        if (planes[i].GetDistanceToPoint(p) < 0.0f)
            return false;
    return true;
}

TEST_F(ShadowsTest, CasterPlanesBoundWhatCanShadowTheFrustum)
{
    SetupShadowCullData(*m_Camera, Vector3f::zero, m_CullData);
    const ShadowCullData& c = m_CullData;
    Plane planes[kMaxCasterCullPlanes];
    auto build = [&](int type, const Vector3f& light, UInt32 skip = 0)
    {
        return BuildCasterCullingPlanes(c.shadowFrustumPlanes, c.clipToWorld, c.cameraPosition, 1.0f,
                                        c.shadowDistanceRatio, type, light, skip, planes);
    };

    // Light along the view: only the far plane faces it, and its four edges are swept along the light.
    int count = build(kLightDirectional, Vector3f(0, 0, 1));
    EXPECT_EQ(count, 5);
    EXPECT_TRUE(Inside(planes, count, Vector3f(0, 0, 10)));
    EXPECT_TRUE(Inside(planes, count, Vector3f(0, 0, -100))) << "behind the camera, it shadows what is ahead";
    EXPECT_FALSE(Inside(planes, count, Vector3f(0, 0, 60))) << "beyond the shadow distance";
    EXPECT_FALSE(Inside(planes, count, Vector3f(100, 0, 10)));

    // Light towards the camera: the sides and the near plane face it; casters beyond the far plane still count.
    count = build(kLightDirectional, Vector3f(0, 0, -1));
    EXPECT_EQ(count, 9);
    EXPECT_TRUE(Inside(planes, count, Vector3f(0, 0, 500)));
    EXPECT_FALSE(Inside(planes, count, Vector3f(0, 0, -1)));
    EXPECT_FALSE(Inside(planes, count, Vector3f(0, 200, 500)));

    // Light from above: a caster above the frustum shadows it, one above and far off to the side does not.
    count = build(kLightDirectional, Normalize(Vector3f(0, -1, 0.2f)));
    EXPECT_LE(count, kMaxCasterCullPlanes);
    EXPECT_TRUE(Inside(planes, count, Vector3f(0, 100, 20)));
    EXPECT_FALSE(Inside(planes, count, Vector3f(500, 100, 20)));
    EXPECT_FALSE(Inside(planes, count, Vector3f(0, -100, 20)));

    // A point light inside the frustum keeps the frustum as it is.
    count = build(kLightPoint, Vector3f(0, 0, 10));
    EXPECT_EQ(count, 6);
    // Beyond the right side: that plane gives way to four planes through its edges and the light.
    count = build(kLightPoint, Vector3f(200, 0, 20));
    EXPECT_EQ(count, 9);
    EXPECT_TRUE(Inside(planes, count, Vector3f(100, 0, 20))) << "between the light and the frustum";
    EXPECT_FALSE(Inside(planes, count, Vector3f(100, 80, 20)));
    for (int i = 0; i < count; ++i)
        EXPECT_NEAR(Magnitude(planes[i].normal), 1.0f, 1e-4f);

    // Skipped planes are left out, their edges stay.
    EXPECT_EQ(build(kLightPoint, Vector3f(0, 0, 10), 0xF), 2);
    EXPECT_EQ(build(kLightDirectional, Vector3f(0, 0, 1), 1u << 5), 4);

    // However the light turns, never more than ten planes and the frustum's centre stays inside.
    for (int i = 0; i < 64; ++i)
    {
        const float a = float(i) * 0.7f, b = float(i) * 1.3f;
        const Vector3f direction(std::cos(a) * std::sin(b), std::sin(a) * std::sin(b), std::cos(b));
        count = build(kLightDirectional, direction);
        EXPECT_LE(count, kMaxCasterCullPlanes);
        EXPECT_TRUE(Inside(planes, count, Vector3f(0, 0, 20))) << i;
    }
}

// --- Caster culling ---

TEST_F(ShadowsTest, CullShadowCastersFindsRenderersThatCastIntoTheShadowDistance)
{
    // The sun shines straight down; the camera looks along +z.
    Light* sun = NewDirectional(1.0f, AxisAngleToQuaternion(Vector3f(1, 0, 0), 1.5707964f));
    MeshRenderer* seen = NewCube(Vector3f(0, 0, 10), m_CasterMaterial);
    MeshRenderer* above = NewCube(Vector3f(0, 40, 10), m_CasterMaterial);
    MeshRenderer* aside = NewCube(Vector3f(200, 0, 10), m_CasterMaterial);
    MeshRenderer* beyond = NewCube(Vector3f(0, 0, 80), m_CasterMaterial);
    MeshRenderer* noCaster = NewCube(Vector3f(1, 0, 10), m_PlainMaterial);
    MeshRenderer* noShadows = NewCube(Vector3f(-1, 0, 10), m_CasterMaterial);
    noShadows->SetCastShadows(false);
    MeshRenderer* culledLayer = NewCube(Vector3f(0, 1, 30), m_CasterMaterial, 5);
    MeshRenderer* keptLayer = NewCube(Vector3f(0, 1, 5), m_CasterMaterial, 5);
    float distances[32] = {};
    distances[5] = 20.0f;
    m_Camera->SetLayerCullDistances(distances);

    std::vector<BaseRenderer*> found = Casters(*sun);
    EXPECT_EQ(Sorted(found), Sorted({seen, above, keptLayer}));
    (void)aside, (void)beyond, (void)noCaster, (void)culledLayer;
    ASSERT_EQ(m_List.pairs.size(), 3u);
    EXPECT_EQ(m_List.pairs[0].material, m_CasterMaterial);
    EXPECT_EQ(m_List.casters[1].cascadeMask, 1u);
    // Only the casters the camera sees bound the receivers.
    ASSERT_TRUE(m_List.castersBounds.IsValid());
    EXPECT_FLOAT_EQ(m_List.castersBounds.max.y, 1.5f);

    // Spherical layer culling measures from the camera.
    m_Camera->SetLayerCullSpherical(true);
    distances[5] = 31.0f;
    m_Camera->SetLayerCullDistances(distances);
    EXPECT_EQ(Casters(*sun).size(), 4u);

    // The light's and the camera's culling masks both apply.
    sun->SetCullingMask(1u << 5);
    EXPECT_EQ(Sorted(Casters(*sun)), Sorted({culledLayer, keptLayer}));
    m_Camera->SetCullingMask(1u);
    EXPECT_TRUE(Casters(*sun).empty());
    m_Camera->SetCullingMask(~0u);

    // Near clip at or beyond the shadow distance: nothing.
    m_Quality->AssignShadowDistance(0.2f);
    EXPECT_TRUE(Casters(*sun).empty());
}

TEST_F(ShadowsTest, PointAndSpotCastersMustBeWithinTheLightsReach)
{
    Light* point =
        NewLight(kLightPoint, Vector3f(0, 0, 10), Quaternionf::identity(), [](Light& light) { light.SetRange(5.0f); });
    MeshRenderer* near = NewCube(Vector3f(0, 0, 13), m_CasterMaterial);
    MeshRenderer* far = NewCube(Vector3f(0, 0, 17), m_CasterMaterial);
    EXPECT_EQ(Casters(*point), (std::vector<BaseRenderer*>{near}));
    (void)far;

    // The spot looks along +z from z = 8 with a narrow cone: the cube ahead is in it, one beside is not.
    Light* spot = NewLight(kLightSpot, Vector3f(0, 0, 8), Quaternionf::identity(),
                           [](Light& light)
                           {
                               light.SetRange(20.0f);
                               light.SetSpotAngle(20.0f);
                           });
    MeshRenderer* beside = NewCube(Vector3f(6, 0, 13), m_CasterMaterial);
    EXPECT_EQ(Sorted(Casters(*spot)), Sorted({near, far}));
    (void)beside;
}

// --- Parameters and keywords ---

TEST_F(ShadowsTest, FadeParametersFollowTheProjection)
{
    Vector4f data, fade;
    SetShadowFadeParams(*m_Camera, 0.75f, data, fade);
    // Close fit: centre at the camera, radius the shadow distance 50.
    EXPECT_FLOAT_EQ(data.x, 0.25f);
    EXPECT_FLOAT_EQ(data.y, 100.0f / 50.0f);
    EXPECT_FLOAT_EQ(data.z, 1.0f / 10.0f);
    EXPECT_FLOAT_EQ(data.w, -40.0f / 10.0f);
    EXPECT_EQ(fade, Vector4f(0, 0, 0, 0));

    // Stable fit: the shadow sphere, fade factor 0.4 * (1 - 60 / 180).
    m_Quality->AssignShadowProjection(1);
    SetShadowFadeParams(*m_Camera, 1.0f, data, fade);
    const float f = 0.4f * (1.0f - 60.0f / 180.0f);
    EXPECT_NEAR(fade.z, f * 50.0f, 1e-4f);
    EXPECT_EQ(fade.w, 1.0f);
    const float radius = (1.0f - f) * 50.0f, start = radius - 10.0f;
    EXPECT_NEAR(data.w, -start / (radius - start), 1e-4f);

    // No shadow distance: nothing fades.
    m_Quality->AssignShadowProjection(0);
    m_Quality->AssignShadowDistance(0.0f);
    SetShadowFadeParams(*m_Camera, 1.0f, data, fade);
    EXPECT_TRUE(std::isinf(data.y));
    EXPECT_EQ(data.z, 0.0f);
    EXPECT_EQ(data.w, 1.0f);
}

TEST_F(ShadowsTest, CascadeParametersReachTheBuiltinValues)
{
    Matrix4x4f matrices[kMaxShadowCascades];
    for (int i = 0; i < kMaxShadowCascades; ++i)
        matrices[i].MakeScale(Vector3f(float(i + 1), 1.0f, 1.0f));
    const float splits[5] = {1, 2, 3, 4, 5};
    const Vector4f spheres[4] = {{0, 0, 1, 4}, {0, 0, 2, 9}, {0, 0, 3, 16}, {0, 0, 4, 25}};
    SetCascadeShaderParams(matrices, splits, spheres);
    BuiltinParams& params = m_Device->GetBuiltinParamValues();
    auto vector = [&](const char* name) { return params.GetVector(FastPropertyName(name).BuiltinIndex()); };
    EXPECT_EQ(vector("_LightSplitsNear"), Vector4f(1, 2, 3, 4));
    EXPECT_EQ(vector("_LightSplitsFar"), Vector4f(2, 3, 4, 5));
    EXPECT_EQ(vector("tavix_ShadowSplitSpheres2"), spheres[2]);
    EXPECT_EQ(vector("tavix_ShadowSplitSqRadii"), Vector4f(4, 9, 16, 25));
    EXPECT_EQ(params.GetMatrix(FastPropertyName("_World2Shadow3").BuiltinIndex())[0], 4.0f);
}

TEST_F(ShadowsTest, ShadowKeywordsNameHowTheMapIsRead)
{
    auto on = [](const char* name) { return GlobalShaderKeywords().IsEnabled(ShaderKeywordIndex(EngineString(name))); };
    struct Case
    {
        int type, shadows;
        bool screen, soft, native, stable;
        const char* expected; // the keywords on, in table order
    };
    const Case cases[] = {
        {kLightDirectional, kShadowSoft, true, true, false, true, "SCREEN SOFT SPLIT_SPHERES"},
        {kLightDirectional, kShadowSoft, true, false, false, false, "SCREEN"},
        {kLightPoint, kShadowHard, false, true, true, true, "CUBE"},
        {kLightSpot, kShadowHard, false, true, false, false, "DEPTH"},
        {kLightSpot, kShadowSoft, false, true, true, false, "DEPTH SOFT NATIVE"},
    };
    const char* const names[] = {"OFF", "DEPTH", "SCREEN", "CUBE", "SOFT", "SPLIT_SPHERES", "NATIVE"};
    SetNoShadowKeywords();
    EXPECT_TRUE(on("SHADOWS_OFF"));
    for (const Case& c : cases)
    {
        GetDeviceCaps().nativeShadowMap = c.native;
        m_Quality->AssignShadowProjection(c.stable ? 1 : 0);
        SetShadowKeywords(c.type, c.shadows, c.screen, c.soft);
        std::string got;
        for (const char* name : names)
            if (on((std::string("SHADOWS_") + name).c_str()))
                got += (got.empty() ? "" : " ") + std::string(name);
        EXPECT_EQ(got, c.expected) << "type " << c.type;
    }
    SetNoShadowKeywords();
    for (const char* name : names)
        EXPECT_EQ(on((std::string("SHADOWS_") + name).c_str()), std::string(name) == "OFF") << name;
}

TEST_F(ShadowsTest, ScreenSpaceShadowsNeedEveryCapability)
{
    DeviceCaps& caps = GetDeviceCaps();
    caps.supportsRenderTextures = caps.supportsShadows = caps.supportsRenderToCubemap = true;
    caps.supportsImageEffects = true;
    caps.graphicsShaderLevel = 20;
    EXPECT_TRUE(ScreenSpaceShadowsSupported());
    for (bool* flag : {&caps.supportsRenderTextures, &caps.supportsShadows, &caps.supportsRenderToCubemap,
                       &caps.supportsImageEffects})
    {
        *flag = false;
        EXPECT_FALSE(ScreenSpaceShadowsSupported());
        *flag = true;
    }
    caps.graphicsShaderLevel = 5;
    EXPECT_FALSE(ScreenSpaceShadowsSupported());
}
} // namespace

namespace
{
// --- Drawing the map (recording device) ---

// A box of 1 above a ground plate, seen by the camera; render textures and the temporary pool are on.
class ShadowMapTest : public ShadowsTest
{
protected:
    void SetUp() override
    {
        ShadowsTest::SetUp();
        DeviceCaps& caps = GetDeviceCaps();
        caps.supportsRenderTextures = caps.supportsRenderToCubemap = caps.supportsCubeMaps = true;
        caps.supportsRenderTextureFormat[kRTFormatARGB32] = caps.supportsRenderTextureFormat[kRTFormatDepth] = true;
        caps.maxRenderTextureSize = caps.maxCubeMapSize = 4096;
        caps.graphicsMemorySize = 256;
        RenderBufferManager::InitRenderBufferManager();
        m_Box = NewCube(Vector3f(0, 0, 10), m_CasterMaterial);
        m_Ground = NewCube(Vector3f(0, -2, 10), m_CasterMaterial, 0, 1.0f);
        m_Ground->GetGameObject().FindComponent<Transform>()->SetLocalScale(Vector3f(20, 0.2f, 20));
        UpdateQueuedRenderers();
        m_Receivers.Encapsulate(AABB(Vector3f(0, -2, 10), Vector3f(10, 0.1f, 10)));
        m_Receivers.Encapsulate(AABB(Vector3f(0, 0, 10), Vector3f(0.5f, 0.5f, 0.5f)));
    }
    void TearDown() override
    {
        RenderBufferManager::CleanupRenderBufferManager();
        ShadowsTest::TearDown();
    }

    Light* NewSun()
    {
        return NewDirectional(1.0f, AxisAngleToQuaternion(Vector3f(1, 0, 0), 1.5707964f),
                              [](Light& light)
                              {
                                  light.SetShadows(kShadowHard);
                                  light.GetShadowSettingsForEdit().m_Resolution = 3;
                              });
    }

    RenderTexture* Draw(const Light& light)
    {
        SetupShadowCullData(*m_Camera, Vector3f::zero, m_CullData);
        m_Device->ClearCalls();
        return Shadows::DrawLightShadowMap(m_CullData, m_Receivers, false, light, m_Matrices);
    }

    // The map coordinates (x, y in [0, 1], depth) of a world point under matrix i.
    Vector3f MapPoint(int i, const Vector3f& world) const
    {
        Vector3f out;
        m_Matrices[i].TransformPointProjective(world, out);
        return out;
    }

    MeshRenderer* m_Box = nullptr;
    MeshRenderer* m_Ground = nullptr;
    ShadowBounds m_Receivers;
    Matrix4x4f m_Matrices[kMaxShadowCascades];
};

TEST_F(ShadowMapTest, DirectionalCascadesTileTheMapAndSeeTheBoxAboveTheGround)
{
    Light* sun = NewSun();
    struct Case
    {
        int cascades, width, height;
        int boxCascade;     // the cascade whose slice holds the box, 10 units ahead
        float tileX, tileY; // its tile's lower corner in map coordinates
        std::vector<std::string> viewports;
    };
    // 64 pixels wide: p2(3.8 * 64) = 256. Making the map the target sets its whole viewport first. Splits of four
    // cascades: 0.3, 3.6, 10.24, 23.5, 50; the last reaches no receiver under close fit and is skipped.
    const Case cases[] = {
        {1, 256, 256, 0, 0.0f, 0.0f, {"SetViewport(0, 0, 256, 256)", "SetViewport(1, 1, 254, 254)"}},
        {2,
         256,
         128,
         0,
         0.0f,
         0.0f,
         {"SetViewport(0, 0, 256, 128)", "SetViewport(0, 0, 128, 128)", "SetViewport(128, 0, 128, 128)"}},
        {4,
         256,
         256,
         1,
         0.5f,
         0.0f,
         {"SetViewport(0, 0, 256, 256)", "SetViewport(0, 0, 128, 128)", "SetViewport(128, 0, 128, 128)",
          "SetViewport(0, 128, 128, 128)"}},
    };
    for (const Case& c : cases)
    {
        m_Quality->AssignShadowCascades(c.cascades);
        RenderTexture* map = Draw(*sun);
        ASSERT_NE(map, nullptr) << c.cascades;
        EXPECT_EQ(map->GetWidth(), c.width);
        EXPECT_EQ(map->GetHeight(), c.height);
        EXPECT_EQ(map->GetColorFormat(), kRTFormatDepth);
        EXPECT_EQ(m_Device->CallsNamed("SetViewport"), c.viewports);
        EXPECT_EQ(m_Device->CallsNamed("Clear").size(), 1u);

        // The sun shines straight down: the box top and the ground under it fall on one texel, the top nearer.
        const Vector3f top = MapPoint(c.boxCascade, Vector3f(0.2f, 0.5f, 10.0f));
        const Vector3f ground = MapPoint(c.boxCascade, Vector3f(0.2f, -1.9f, 10.0f));
        EXPECT_NEAR(top.x, ground.x, 1e-4f);
        EXPECT_NEAR(top.y, ground.y, 1e-4f);
        EXPECT_LT(top.z, ground.z);
        for (const Vector3f& p : {top, ground})
        {
            EXPECT_GT(p.z, 0.0f);
            EXPECT_LT(p.z, 1.0f);
        }
        // Inside its cascade's tile.
        const float tileWidth = c.cascades == 1 ? 1.0f : 0.5f, tileHeight = c.cascades == 4 ? 0.5f : 1.0f;
        EXPECT_GE(top.x, c.tileX);
        EXPECT_LE(top.x, c.tileX + tileWidth);
        EXPECT_GE(top.y, c.tileY);
        EXPECT_LE(top.y, c.tileY + tileHeight);
        RenderBufferManager::Instance()->ReleaseTempBuffer(map);
    }
}

TEST_F(ShadowMapTest, StableFitCascadesKeepTheirSpheresAndMoveInWholeTexels)
{
    m_Quality->AssignShadowProjection(1);
    m_Quality->AssignShadowCascades(2);
    Light* sun = NewSun();
    RenderTexture* map = Draw(*sun);
    ASSERT_NE(map, nullptr);
    // Each cascade's sphere sits ahead of the camera, the second beyond the first and larger.
    const Vector4f first = m_CullData.splitSpheres[0], second = m_CullData.splitSpheres[1];
    EXPECT_GT(first.w, 0.0f);
    EXPECT_GT(second.w, first.w);
    EXPECT_GT(first.z, 0.0f);
    EXPECT_GT(second.z, first.z);
    const Vector3f fixedPoint(0.3f, -1.9f, 10.0f);
    const Vector3f before = MapPoint(0, fixedPoint);
    RenderBufferManager::Instance()->ReleaseTempBuffer(map);

    // A camera moved by a fraction of a texel moves the map by whole texels only: a fixed point keeps its place
    // within its texel.
    for (float step : {0.013f, 0.27f, 1.9f})
    {
        m_Camera->GetGameObject().FindComponent<Transform>()->SetLocalPosition(Vector3f(step, 0.0f, 0.0f));
        map = Draw(*sun);
        ASSERT_NE(map, nullptr);
        const Vector3f after = MapPoint(0, fixedPoint);
        const float texels = (after.x - before.x) * float(map->GetWidth());
        EXPECT_NEAR(texels, std::round(texels), 0.01f) << "camera at x = " << step;
        EXPECT_NEAR(after.z, before.z, 1e-4f);
        RenderBufferManager::Instance()->ReleaseTempBuffer(map);
    }
}

TEST_F(ShadowMapTest, SpotAndPointMapsAndTheLightsThatCastNone)
{
    Light* spot = NewLight(kLightSpot, Vector3f(0, 5, 10), AxisAngleToQuaternion(Vector3f(1, 0, 0), 1.5707964f),
                           [](Light& light)
                           {
                               light.SetRange(20.0f);
                               light.SetSpotAngle(90.0f);
                               light.SetShadows(kShadowHard);
                           });
    RenderTexture* map = Draw(*spot);
    ASSERT_NE(map, nullptr);
    EXPECT_FALSE(map->IsCubemap());
    // The spot looks down on the box: its top is nearer than the ground below, both inside the map.
    const Vector3f top = MapPoint(0, Vector3f(0.0f, 0.5f, 10.0f)), ground = MapPoint(0, Vector3f(0.0f, -1.9f, 10.0f));
    EXPECT_NEAR(top.x, 0.5f, 1e-4f);
    EXPECT_NEAR(ground.y, 0.5f, 1e-4f);
    EXPECT_LT(top.z, ground.z);
    RenderBufferManager::Instance()->ReleaseTempBuffer(map);

    Light* point = NewLight(kLightPoint, Vector3f(0, 5, 10), Quaternionf::identity(),
                            [](Light& light)
                            {
                                light.SetRange(20.0f);
                                light.SetShadows(kShadowHard);
                            });
    map = Draw(*point);
    ASSERT_NE(map, nullptr);
    EXPECT_TRUE(map->IsCubemap());
    EXPECT_EQ(map->GetColorFormat(), kRTFormatARGB32);
    EXPECT_EQ(m_Device->CallsNamed("Clear").size(), 6u);
    RenderBufferManager::Instance()->ReleaseTempBuffer(map);

    // No cube render targets, no receivers, no casters: no map, and nothing kept from the pool.
    GetDeviceCaps().supportsRenderToCubemap = false;
    EXPECT_EQ(Draw(*point), nullptr);
    EXPECT_EQ(Shadows::DrawLightShadowMap(m_CullData, ShadowBounds(), false, *spot, m_Matrices), nullptr);
    spot->SetRange(0.0f);
    EXPECT_EQ(Draw(*spot), nullptr);
    spot->SetRange(20.0f);
    spot->SetCullingMask(0);
    EXPECT_EQ(Draw(*spot), nullptr);
    EXPECT_EQ(RenderBufferManager::Instance()->GetTakenCount(), 0);
}
} // namespace

namespace
{
// The terrain system's casters reach the light's map as the camera's one-frame renderers and leave with it; with
// no hook registered the map is drawn as before.
struct TerrainHookState
{
    Camera* camera = nullptr;
    Mesh* mesh = nullptr;
    Material* material = nullptr;
    const Light* calledFor = nullptr;
};
TerrainHookState s_TerrainHook;

TEST_F(ShadowMapTest, TerrainCastersJoinTheLightsMapOnly)
{
    m_Quality->AssignShadowCascades(1); // each caster counts once
    Light* sun = NewSun();
    GfxDeviceStats& stats = m_Device->GetFrameStats();
    const auto castersDrawn = [&]
    {
        const int before = stats.m_StateCounters[kShadowCasterStatsCounter];
        stats.StartFrameStats(0.0);
        RenderTexture* map = Draw(*sun);
        EXPECT_NE(map, nullptr);
        stats.StopFrameStats(0.0);
        RenderBufferManager::Instance()->ReleaseTempBuffer(map);
        return stats.m_StateCounters[kShadowCasterStatsCounter] - before;
    };
    const int plain = castersDrawn();
    EXPECT_EQ(plain, 2); // the box and the ground

    // The camera already holds one one-frame renderer of its own; it stays.
    Matrix4x4f placed;
    placed.MakeTranslation(Vector3f(3, 0, 10));
    AddIntermediateRenderer(
        IntermediateRenderer::Create(placed, m_Cube, PPtr<Material>(m_CasterMaterial), 0, true, true, 0), m_Camera);
    s_TerrainHook = {m_Camera, m_Cube, m_CasterMaterial, nullptr};
    CameraHooks hooks{};
    hooks.CullTerrainShadowCasters = [](const Light& light)
    {
        s_TerrainHook.calledFor = &light;
        Matrix4x4f patch;
        patch.MakeTranslation(Vector3f(-3, 0, 10));
        AddIntermediateRenderer(IntermediateRenderer::Create(patch, s_TerrainHook.mesh,
                                                             PPtr<Material>(s_TerrainHook.material), 0, true, true, 0),
                                s_TerrainHook.camera);
    };
    SetCameraHooks(&hooks);
    const int withTerrain = castersDrawn();
    SetCameraHooks(nullptr);
    EXPECT_EQ(s_TerrainHook.calledFor, sun);
    EXPECT_EQ(withTerrain, plain + 2); // the camera's own one-frame renderer and the terrain's
    EXPECT_EQ(m_Camera->FindIntermediateRenderers()->renderers.size(), 1u);
    ClearIntermediateRenderers(*m_Camera);
}
} // namespace

namespace
{
// --- Shadow maps on the OpenGL device ---

// A box of 1 standing 1.4 above a ground slab, drawn into real shadow maps with the built-in diffuse shader's
// caster pass; the test reads the map back and compares with the depth it computes for each texel.
class ShadowMapGLTest : public gltest::GfxDeviceGLTest, protected LitLevel
{
protected:
    void SetUp() override
    {
        GfxDeviceGLTest::SetUp();
        if (HasFatalFailure())
            return;
        StartTestClassRegistry({&RegisterLitSceneClasses});
        StartTestMessageHandling();
        Shader::CreateErrorShader();
        StartLevel(float(kSize), float(kSize));
        m_Quality->AssignShadowDistance(50.0f);
        m_Quality->AssignShadowProjection(0);
        m_Quality->AssignShadowCascades(1);
        RenderBufferManager::InitRenderBufferManager();
        m_Camera = NewCameraAtOrigin();
        auto* shader = NewResetObject<Shader>();
        ASSERT_TRUE(shader->SetScript(FindBuiltinShaderText(kDefaultDiffuseShaderResource)));
        ASSERT_NE(shader->GetShadowCasterPass(), nullptr);
        Material* material = Material::CreateWithShader(shader, 0);
        Mesh* cube = FullCube();
        NewRenderer(cube, material, Vector3f(0, 0, 10), Vector3f(1, 1, 1));
        NewRenderer(cube, material, Vector3f(0, -2, 10), Vector3f(20, 0.2f, 20));
        UpdateQueuedRenderers();
        m_Receivers.Encapsulate(AABB(Vector3f(0, -2, 10), Vector3f(10, 0.1f, 10)));
    }
    void TearDown() override
    {
        if (RenderBufferManager::Instance() != nullptr)
        {
            RenderTexture::SetActive(nullptr);
            RenderBufferManager::CleanupRenderBufferManager();
        }
        EndLevel();
        DestroyObjectsOfClassForTests(Object::kClassID);
        Shader::CleanupClass();
        CleanupLustrelGlobals();
        CleanupShaderKeywords();
        ResetClassRegistry();
        GfxDeviceGLTest::TearDown();
    }

    // A unit cube with all six faces.
    static Mesh* FullCube()
    {
        std::vector<Vector3f> corners;
        for (int i = 0; i < 8; ++i)
            corners.emplace_back(i & 1 ? 0.5f : -0.5f, i & 2 ? 0.5f : -0.5f, i & 4 ? 0.5f : -0.5f);
        const std::vector<UInt16> faces = {0, 1, 3, 0, 3, 2, 4, 6, 7, 4, 7, 5, 0, 4, 5, 0, 5, 1,
                                           2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4, 1, 5, 7, 1, 7, 3};
        return rendertest::NewMesh(corners, {faces});
    }
    static void NewRenderer(Mesh* mesh, Material* material, const Vector3f& position, const Vector3f& scale)
    {
        GameObject* gameObject = NewPlacedObject("Caster", position, Quaternionf::identity(), scale);
        auto* renderer = NewResetObject<MeshRenderer>();
        gameObject->AttachComponent(*renderer);
        gameObject->MakeActive();
        renderer->SetSharedMesh(PPtr<Mesh>(mesh));
        renderer->SetMaterial(PPtr<Material>(material), 0);
    }

    // Draws the light's map and reads its depth back, bottom row first.
    RenderTexture* DrawAndRead(const Light& light, std::vector<float>& depth)
    {
        SetupShadowCullData(*m_Camera, Vector3f::zero, m_CullData);
        RenderTexture* map = Shadows::DrawLightShadowMap(m_CullData, m_Receivers, false, light, m_Matrices);
        if (map == nullptr)
            return nullptr;
        depth.assign(std::size_t(map->GetWidth()) * map->GetHeight(), -1.0f);
        GetGLFunctions().glReadPixels(0, 0, map->GetWidth(), map->GetHeight(), GL_DEPTH_COMPONENT, GL_FLOAT,
                                      depth.data());
        return map;
    }

    // Where the ray through the texel, from the light's side towards the ground, first meets the box top or the
    // ground top; false when it meets neither. `band` is set when the hit lies within `margin` of an edge.
    static bool FirstHit(const Vector3f& from, const Vector3f& to, float nearMargin, float farMargin, Vector3f& hit,
                         bool& band)
    {
        struct Surface
        {
            float y, halfX, centerZ, halfZ;
        };
        const Surface surfaces[] = {{0.5f, 0.5f, 10.0f, 0.5f}, {-1.9f, 10.0f, 10.0f, 10.0f}};
        band = false;
        for (const Surface& s : surfaces)
        {
            if ((from.y - s.y) * (to.y - s.y) > 0.0f)
                continue;
            const float along = (from.y - s.y) / (from.y - to.y);
            const Vector3f p = LerpVector3(from, to, along);
            const float margin = nearMargin + (farMargin - nearMargin) * along;
            const float dx = s.halfX - std::fabs(p.x), dz = s.halfZ - std::fabs(p.z - s.centerZ);
            if (std::fabs(dx) < margin || std::fabs(dz) < margin)
                band = true;
            if (dx >= 0.0f && dz >= 0.0f)
            {
                hit = p;
                return true;
            }
        }
        return false;
    }

    // Compares every texel away from edges with the depth of what the light sees there; `border` texels at the map's
    // edge must stay cleared.
    void ExpectMapShowsTheScene(const RenderTexture& map, const std::vector<float>& depth, int border)
    {
        const int width = map.GetWidth(), height = map.GetHeight();
        Matrix4x4f mapToWorld;
        ASSERT_TRUE(InvertMatrix4x4General(m_Matrices[0], mapToWorld));
        int compared = 0, onBox = 0;
        for (int j = 0; j < height; ++j)
        {
            for (int i = 0; i < width; ++i)
            {
                const float value = depth[std::size_t(j) * width + i];
                if (i < border || j < border || i >= width - border || j >= height - border)
                {
                    ASSERT_EQ(value, 1.0f) << i << ", " << j;
                    continue;
                }
                const float u = (float(i) + 0.5f) / float(width), v = (float(j) + 0.5f) / float(height);
                Vector3f from, to, nextNear, nextFar;
                mapToWorld.TransformPointProjective(Vector3f(u, v, 0.0f), from);
                mapToWorld.TransformPointProjective(Vector3f(u, v, 1.0f), to);
                mapToWorld.TransformPointProjective(Vector3f(u + 1.0f / float(width), v, 0.0f), nextNear);
                mapToWorld.TransformPointProjective(Vector3f(u + 1.0f / float(width), v, 1.0f), nextFar);
                // Texels within two texels of an edge may show either side of it.
                Vector3f hit;
                bool band = false;
                const bool found =
                    FirstHit(from, to, 2.0f * Magnitude(nextNear - from), 2.0f * Magnitude(nextFar - to), hit, band);
                if (band)
                    continue;
                float expected = 1.0f;
                if (found)
                {
                    Vector3f mapped;
                    m_Matrices[0].TransformPointProjective(hit, mapped);
                    expected = mapped.z;
                    onBox += hit.y > 0.0f ? 1 : 0;
                }
                ASSERT_NEAR(value, expected, 2e-3f) << "texel " << i << ", " << j << " hit " << found;
                ++compared;
            }
        }
        EXPECT_GT(onBox, 4);
        EXPECT_GT(compared, width * height / 2);
    }

    Camera* m_Camera = nullptr;
    ShadowCullData m_CullData;
    ShadowBounds m_Receivers;
    Matrix4x4f m_Matrices[kMaxShadowCascades];
};

TEST_F(ShadowMapGLTest, DirectionalAndSpotMapsHoldTheDepthOfTheBoxAndTheGround)
{
    Light* sun = NewDirectional(1.0f, AxisAngleToQuaternion(Vector3f(1, 0, 0), 1.3f),
                                [](Light& light)
                                {
                                    light.SetShadows(kShadowHard);
                                    light.GetShadowSettingsForEdit().m_Resolution = 3;
                                    light.GetShadowSettingsForEdit().m_Bias = 0.0f;
                                });
    std::vector<float> depth;
    RenderTexture* map = DrawAndRead(*sun, depth);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->GetWidth(), 128); // p2(3.8 * 32)
    ExpectMapShowsTheScene(*map, depth, 1);
    RenderBufferManager::Instance()->ReleaseTempBuffer(map);

    Light* spot = NewLight(kLightSpot, Vector3f(0, 5, 10), AxisAngleToQuaternion(Vector3f(1, 0, 0), 1.5707964f),
                           [](Light& light)
                           {
                               light.SetRange(20.0f);
                               light.SetSpotAngle(90.0f);
                               light.SetShadows(kShadowHard);
                               light.GetShadowSettingsForEdit().m_Resolution = 3;
                               light.GetShadowSettingsForEdit().m_Bias = 0.0f;
                           });
    map = DrawAndRead(*spot, depth);
    EXPECT_EQ(map->GetWidth(), 64); // p2(2 * 32): the cone covers the whole view
    ASSERT_NE(map, nullptr);
    ExpectMapShowsTheScene(*map, depth, 0);
    RenderBufferManager::Instance()->ReleaseTempBuffer(map);
}
} // namespace

namespace
{
TEST_F(ShadowMapGLTest, PointMapFacesHoldTheDistanceFromTheLightOverItsRange)
{
    Light* point = NewLight(kLightPoint, Vector3f(0, 2, 10), Quaternionf::identity(),
                            [](Light& light)
                            {
                                light.SetRange(20.0f);
                                light.SetShadows(kShadowHard);
                                light.GetShadowSettingsForEdit().m_Resolution = 3;
                            });
    SetupShadowCullData(*m_Camera, Vector3f::zero, m_CullData);
    RenderTexture* map = Shadows::DrawLightShadowMap(m_CullData, m_Receivers, false, *point, m_Matrices);
    ASSERT_NE(map, nullptr);
    ASSERT_TRUE(map->IsCubemap());
    const int size = map->GetWidth();
    EXPECT_EQ(size, 32);

    // The face below the light (-Y): direction (2s - 1, -1, 1 - 2t) for the texel at (s, t).
    std::vector<UInt8> bytes(std::size_t(size) * size * 4);
    m_Device->BindTextureUnit(0, map->GetTextureID(), kTexDimCUBE);
    GetGLFunctions().glGetTexImage(GL_TEXTURE_CUBE_MAP_NEGATIVE_Y, 0, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
    const Vector3f light(0, 2, 10);
    const float texel = 2.0f / float(size);
    int compared = 0, onBox = 0;
    for (int t = 0; t < size; ++t)
    {
        for (int s = 0; s < size; ++s)
        {
            const Vector3f direction((float(s) + 0.5f) * texel - 1.0f, -1.0f, 1.0f - (float(t) + 0.5f) * texel);
            // The box top (1.5 below) when the ray meets it, else the ground top (3.9 below).
            const Vector3f atBox = light + direction * 1.5f;
            const float edge = std::min(0.5f - std::fabs(atBox.x), 0.5f - std::fabs(atBox.z - 10.0f));
            if (std::fabs(edge) < 2.0f * texel * 1.5f)
                continue;
            const float drop = edge > 0.0f ? 1.5f : 3.9f;
            onBox += edge > 0.0f ? 1 : 0;
            const float expected = Magnitude(direction * drop) / 20.0f;
            const UInt8* p = &bytes[(std::size_t(t) * size + s) * 4];
            const float decoded = p[0] / 255.0f + p[1] / 65025.0f + p[2] / 16581375.0f + p[3] / 4228250625.0f;
            ASSERT_NEAR(decoded, expected, 2e-3f) << "texel " << s << ", " << t;
            ++compared;
        }
    }
    EXPECT_GT(onBox, 4);
    EXPECT_GT(compared, size * size / 2);
    RenderBufferManager::Instance()->ReleaseTempBuffer(map);
}
} // namespace

namespace
{
// --- Screen-space shadow blur ---

TEST(ScreenShadowBlurScaleTest, TheWindowWidensTheBlurUpToTwice)
{
    const float cases[][3] = {{320, 240, 1}, {640, 480, 1}, {960, 480, 1.5f}, {1280, 960, 2}, {2560, 1920, 2}};
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(ScreenShadowBlurScale(c[0], c[1]), c[2]) << c[0] << " x " << c[1];
}

// The blur on the recording device, with stand-in blur shaders registered under the names it looks up.
class ScreenShadowBlurTest : public ShadowsTest
{
protected:
    void SetUp() override
    {
        ShadowsTest::SetUp();
        DeviceCaps& caps = GetDeviceCaps();
        caps.supportsRenderTextures = true;
        caps.supportsRenderTextureFormat[kRTFormatARGB32] = true;
        RenderBufferManager::InitRenderBufferManager();
        m_Mapper.Make(kScriptMapperSlot);
        m_Manager->SetCurrentCamera(m_Camera);
        CreateGlobalPropertySheet();
    }
    void TearDown() override
    {
        RenderTexture::SetActive(nullptr);
        RenderBufferManager::CleanupRenderBufferManager();
        m_Mapper.Reset();
        CleanupLustrelGlobals();
        ShadowsTest::TearDown();
    }
    void AddShader(const char* name)
    {
        Shader* shader = NewResetObject<Shader>();
        ASSERT_TRUE(shader->SetScript(
            EngineString((std::string("Shader \"") + name + "\" { SubShader { Pass { } } }").c_str())));
        m_Mapper->GetMap().m_ObjectToName[PPtr<Shader>(shader)] = name;
        m_Mapper->RebuildNameIndex();
    }
    RenderTexture* Collected()
    {
        return RenderBufferManager::Instance()->GetTempBuffer(64, 32, 0, kRTFormatARGB32, false, false, 1);
    }
    Vector4f Global(const char* name) { return *GlobalPropertySheet->GetVectorOrDefault(FastPropertyName(name)); }

    ScopedManager<ScriptMapper> m_Mapper;
};

TEST_F(ScreenShadowBlurTest, BlurTakesTheRotatedShaderWhenThereAndGivesTheSourceBack)
{
    RenderBufferManager& pool = *RenderBufferManager::Instance();
    // No blur shader: the collected shadows come back as they are.
    RenderTexture* source = Collected();
    EXPECT_EQ(Shadows::BlurScreenShadows(source, 1000.0f, 4.0f, 1.0f), source);
    EXPECT_FLOAT_EQ(Global("tavix_ShadowBlurParams").x, 0.0002f);
    EXPECT_FLOAT_EQ(Global("tavix_ShadowBlurParams").y, 0.004f);
    EXPECT_EQ(pool.GetTakenCount(), 1);

    struct Case
    {
        const char* added;
        const char* used;
        float width; // 64 x 32 window: the factor is 1
    };
    const Case cases[] = {{"Hidden/Shadow-ScreenBlur", "Hidden/Shadow-ScreenBlur", 4.0f},
                          {"Hidden/Shadow-ScreenBlurRotated", "Hidden/Shadow-ScreenBlurRotated", 3.2f}};
    for (const Case& c : cases)
    {
        AddShader(c.added);
        m_Device->ClearCalls();
        RenderTexture* blurred = Shadows::BlurScreenShadows(source, 500.0f, 4.0f, 0.5f);
        ASSERT_NE(blurred, nullptr);
        ASSERT_NE(blurred, source);
        EXPECT_EQ(blurred->GetWidth(), 64); // the camera's pixel rectangle
        EXPECT_EQ(RenderTexture::GetActive(), blurred);
        EXPECT_EQ(pool.GetTakenCount(), 1) << "the source went back";
        EXPECT_FLOAT_EQ(Global("tavix_ShadowBlurParams").x, 0.0004f);
        EXPECT_FLOAT_EQ(Global("tavix_ShadowBlurParams").y, 0.004f);
        EXPECT_EQ(m_Device->CallsNamed("ImmBegin").size(), 1u);

        Material* used = nullptr;
        dynamic_array<Object*> materials(kMemTempAlloc);
        Object::FindObjectsOfClass(Material::kClassID, &materials, false);
        for (Object* object : materials)
        {
            auto* material = static_cast<Material*>(object);
            const Vector4f* offset = material->GetRuntimeSheet().GetVectorOrDefault(FastPropertyName("_BlurOffsets1"));
            if (std::string(material->GetShader()->GetName()) == c.used && offset->x != 0.0f)
                used = material;
        }
        ASSERT_NE(used, nullptr) << c.used;
        const Vector4f tap1 = *used->GetRuntimeSheet().GetVectorOrDefault(FastPropertyName("_BlurOffsets1"));
        EXPECT_FLOAT_EQ(tap1.x, c.width * -0.799006f / 64.0f);
        EXPECT_FLOAT_EQ(tap1.y, c.width * 0.953368f / 32.0f);
        source = blurred;
    }
    pool.ReleaseTempBuffer(source);
}
} // namespace

namespace
{
// The blur shaders on the OpenGL device: a 32 x 32 collection, unlit on the left half and lit on the right, blurred
// with taps whole texels apart along x.
class ShadowBlurGLTest : public ShadowMapGLTest
{
protected:
    // Left half red 0, right half red 255; green is the depth byte of each half.
    Texture2D* Collected(UInt8 leftDepth, UInt8 rightDepth)
    {
        auto* texture = NewResetObject<Texture2D>();
        EXPECT_TRUE(texture->InitTexture(kSize, kSize, kTexFormatRGBA32, 0, 1));
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x)
                texture->SetPixel(0, x, y,
                                  x < kSize / 2 ? ColorRGBA(0.0f, leftDepth / 255.0f, 0.0f, 1.0f)
                                                : ColorRGBA(1.0f, rightDepth / 255.0f, 0.0f, 1.0f));
        texture->GetSettings().m_FilterMode = kTexFilterNearest;
        texture->GetSettings().m_WrapMode = kTexWrapClamp;
        texture->UpdateImageData();
        return texture;
    }
    // Blurs into a render texture and reads the red bytes back, bottom row first.
    std::vector<int> Blur(const char* resource, Texture2D* source)
    {
        auto* shader = NewResetObject<Shader>();
        EXPECT_TRUE(shader->SetScript(FindBuiltinShaderText(resource))) << resource;
        EXPECT_TRUE(shader->IsSupported()) << resource;
        Material* material = Material::CreateWithShader(shader, 0);
        RuntimePropertySheet& sheet = material->GetRuntimeSheet();
        const float taps[8] = {-4, -3, -2, -1, 1, 2, 3, 4};
        for (int i = 0; i < 8; ++i)
            sheet.SetVector(FastPropertyName(("_BlurOffsets" + std::to_string(i)).c_str()),
                            Vector4f(taps[i] / float(kSize), 0.0f, 0.0f, 0.0f));
        sheet.SetVector(FastPropertyName("tavix_ShadowBlurParams"), Vector4f(0.05f, 0.0f, 0.0f, 0.0f));
        RenderTexture* target =
            RenderBufferManager::Instance()->GetTempBuffer(kSize, kSize, 0, kRTFormatARGB32, false, false, 1);
        ImageFilters::Blit(source, target, *material, 0, true);
        std::vector<UInt8> pixels(kSize * kSize * 4);
        EXPECT_TRUE(m_Device->ReadScreenRGBA32(0, 0, kSize, kSize, pixels.data()));
        RenderTexture::SetActive(nullptr);
        RenderBufferManager::Instance()->ReleaseTempBuffer(target);
        std::vector<int> red;
        for (std::size_t i = 0; i < pixels.size(); i += 4)
            red.push_back(pixels[i]);
        return red;
    }
};

TEST_F(ShadowBlurGLTest, PlainBlurAveragesTapsOfTheSameDepthOnly)
{
    // One depth: each pixel is the mean of itself and its eight taps (clamped to the texture's edge).
    std::vector<int> red = Blur(kShadowBlurShaderResource, Collected(128, 128));
    for (int x = 0; x < kSize; ++x)
    {
        int lit = x >= kSize / 2 ? 1 : 0;
        for (int k : {-4, -3, -2, -1, 1, 2, 3, 4})
            lit += std::clamp(x + k, 0, kSize - 1) >= kSize / 2 ? 1 : 0;
        const int expected = int(std::lround(255.0 * lit / 9.0));
        for (int y = 0; y < kSize; ++y)
            ASSERT_NEAR(red[std::size_t(y) * kSize + x], expected, 2) << x << ", " << y;
    }
    // The halves half the depth range apart: nothing crosses.
    red = Blur(kShadowBlurShaderResource, Collected(64, 192));
    for (int x = 0; x < kSize; ++x)
        ASSERT_EQ(red[std::size_t(5) * kSize + x], x >= kSize / 2 ? 255 : 0) << x;
}

TEST_F(ShadowBlurGLTest, RotatedBlurSoftensOnlyNearTheEdgeAndKeepsDepthsApart)
{
    std::vector<int> red = Blur(kShadowBlurRotatedShaderResource, Collected(128, 128));
    int softened = 0;
    for (int y = 0; y < kSize; ++y)
    {
        for (int x = 0; x < kSize; ++x)
        {
            const int value = red[std::size_t(y) * kSize + x];
            // Taps reach at most four texels.
            if (x < kSize / 2 - 4)
                ASSERT_EQ(value, 0) << x << ", " << y;
            else if (x >= kSize / 2 + 4)
                ASSERT_EQ(value, 255) << x << ", " << y;
            else if ((x == kSize / 2 - 1 || x == kSize / 2) && value > 0 && value < 255)
                ++softened;
        }
    }
    EXPECT_GT(softened, kSize);
    red = Blur(kShadowBlurRotatedShaderResource, Collected(64, 192));
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
            ASSERT_EQ(red[std::size_t(y) * kSize + x], x >= kSize / 2 ? 255 : 0) << x << ", " << y;
}
} // namespace
