// Shadows on the forward path. On the OpenGL device on Mesa a camera looks down at a box standing above the
// ground; a directional, a spot and a point light cast its shadow. Every ground pixel is compared with what the test
// works out from the geometry: the ambient light alone where the box hides the light, the ambient plus the diffuse
// shader's Lambert term where it does not. Pixels near the shadow's edge, where the map's texels decide, are left out.

#include "Runtime/Camera/RenderLoops/ForwardShadows.h"

#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/RenderLoops/Tests/RenderLoopTestSupport.h"
#include "Runtime/Graphics/BuiltinTextures.h"
#include "Runtime/Graphics/CubemapTexture.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/Texture3D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Graphics/TextureSettings.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Shaders/BuiltinShaders.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Tests/ShaderGLTestSupport.h"
#include "Testing/LogCapture.h"
#include "Testing/ScopedManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>

using namespace renderlooptest;

namespace
{
constexpr int kTarget = 128;
const Vector3f kBoxCenter(0.0f, 2.5f, 10.0f);
constexpr float kBoxHalf = 1.0f;
constexpr float kGroundHalf = 10.0f; // the ground's top is y = 0, centred under the box
constexpr float kAmbient = 0.2f;

// A box with four vertices and one normal per face, front faces clockwise as the device sees them.
Mesh* NewBoxWithNormals()
{
    const Vector3f normals[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    std::vector<Vector3f> vertices;
    std::vector<UInt16> indices;
    for (const Vector3f& n : normals)
    {
        const Vector3f u = std::fabs(n.x) > 0.5f ? Vector3f(0, 1, 0) : Vector3f(1, 0, 0);
        const Vector3f v = Cross(-n, u);
        const UInt16 base = UInt16(vertices.size());
        for (const Vector3f& corner : {-u - v, -u + v, u + v, u - v})
            vertices.push_back((n + corner) * 0.5f);
        for (int i : {0, 1, 2, 0, 2, 3})
            indices.push_back(UInt16(base + i));
    }
    Mesh* mesh = rendertest::NewMesh(vertices, {indices});
    for (int face = 0; face < 6; ++face)
        for (int i = 0; i < 4; ++i)
            mesh->GetNormalBegin()[face * 4 + i] = normals[face];
    mesh->SetChannelsDirty(1u << kVertexChannelNormal, false);
    return mesh;
}

// Where the ray meets the box (slab test), or nothing; the box grown (or shrunk) by `grow` on every side.
std::optional<float> HitBox(const Vector3f& from, const Vector3f& direction, float grow)
{
    float enter = 0.0f, leave = 1e30f;
    for (int axis = 0; axis < 3; ++axis)
    {
        const float lo = kBoxCenter[axis] - kBoxHalf - grow, hi = kBoxCenter[axis] + kBoxHalf + grow;
        if (std::fabs(direction[axis]) < 1e-8f)
        {
            if (from[axis] < lo || from[axis] > hi)
                return std::nullopt;
            continue;
        }
        float a = (lo - from[axis]) / direction[axis], b = (hi - from[axis]) / direction[axis];
        if (a > b)
            std::swap(a, b);
        enter = std::max(enter, a);
        leave = std::min(leave, b);
    }
    if (enter > leave)
        return std::nullopt;
    return enter;
}

class ForwardShadowsGLTest : public ShaderGLTest, protected LitLevel
{
protected:
    void SetUp() override
    {
        ShaderGLTest::SetUp();
        if (HasFatalFailure())
            return;
        StartTestClassRegistry({&RegisterLitSceneClasses, &RegisterClass_Cubemap, &RegisterClass_Texture3D});
        StartTestMessageHandling();
        Shader::CreateErrorShader();
        GenerateBuiltinTextures();
        StartLevel(float(kSize), float(kSize));
        RenderBufferManager::InitRenderBufferManager();
        QualitySetting& level = m_Quality->m_QualitySettings[std::size_t(m_Quality->m_CurrentQuality)];
        level.shadows = 1;
        level.shadowDistance = 50.0f;
        level.shadowProjection = 0;
        level.shadowCascades = 1;
        level.pixelLightCount = 4;
        m_Settings->SetAmbientLight(ColorRGBA(kAmbient, kAmbient, kAmbient, 1.0f));
        // As a loaded scene's settings do: the attenuation texture reaches the spot lights' passes.
        m_Settings->AwakeObject(kAwakeFromCode);

        // Above the ground, looking down at 45 degrees towards the box.
        GameObject* cameraObject = NewPlacedObject("Camera", Vector3f(0.0f, 10.0f, 0.0f),
                                                   AxisAngleToQuaternion(Vector3f(1, 0, 0), kPI / 4.0f));
        m_Camera = NewResetObject<Camera>();
        cameraObject->AttachComponent(*m_Camera);
        cameraObject->MakeActive();
        m_Camera->SetFov(60.0f);
        m_Camera->SetNear(0.3f);
        m_Camera->SetFar(100.0f);
        m_Camera->SetClearFlags(kCameraClearSolidColor);
        m_Camera->SetBackgroundColor(ColorRGBA(0.0f, 0.0f, 0.0f, 1.0f));
        m_Camera->SetRenderingPath(kRenderingPathForward);
        m_Target = NewResetObject<RenderTexture>();
        m_Target->SetWidth(kTarget);
        m_Target->SetHeight(kTarget);
        // With stencil, so that the deferred path can draw into it too.
        m_Target->SetDepthFormat(kDepthFormat24);
        m_Target->AwakeObject(kAwakeFromCode);
        m_Camera->SetTargetTexture(m_Target);

        auto* shader = NewResetObject<Shader>();
        ASSERT_TRUE(shader->SetScript(EngineString(FindBuiltinShaderText(kDefaultDiffuseShaderResource))));
        Material* material = Material::CreateWithShader(shader, 0);
        Mesh* box = NewBoxWithNormals();
        NewRenderer(box, material, kBoxCenter, Vector3f(2 * kBoxHalf, 2 * kBoxHalf, 2 * kBoxHalf));
        NewRenderer(box, material, Vector3f(kBoxCenter.x, -0.1f, kBoxCenter.z),
                    Vector3f(2 * kGroundHalf, 0.2f, 2 * kGroundHalf));
    }
    void TearDown() override
    {
        RenderTexture::SetActive(nullptr);
        if (RenderBufferManager::Instance() != nullptr)
        {
            RenderBufferManager::CleanupInstance();
            RenderBufferManager::CleanupRenderBufferManager();
        }
        EndLevel();
        ReleaseBuiltinTextures();
        DestroyObjectsOfClassForTests(Object::kClassID);
        Shader::CleanupClass();
        CleanupShaderKeywords();
        ResetClassRegistry();
        ShaderGLTest::TearDown();
    }

    static void NewRenderer(Mesh* mesh, Material* material, const Vector3f& position, const Vector3f& scale)
    {
        GameObject* gameObject = NewPlacedObject("Renderer", position, Quaternionf::identity(), scale);
        auto* renderer = NewResetObject<MeshRenderer>();
        gameObject->AttachComponent(*renderer);
        gameObject->MakeActive();
        renderer->SetSharedMesh(PPtr<Mesh>(mesh));
        renderer->SetMaterial(PPtr<Material>(material), 0);
    }

    // Renders the camera into its target and reads the red bytes back, bottom row first.
    std::vector<int> RenderRed()
    {
        UpdateQueuedRenderers();
        m_Camera->CullForFrame();
        m_Camera->Render(kRenderFlagSetRenderTarget, nullptr, EngineString());
        RenderTexture::SetActive(m_Target);
        std::vector<UInt8> pixels(std::size_t(kTarget) * kTarget * 4);
        EXPECT_TRUE(m_Device->ReadScreenRGBA32(0, 0, kTarget, kTarget, pixels.data()));
        RenderTexture::SetActive(nullptr);
        std::vector<int> red;
        for (std::size_t i = 0; i < pixels.size(); i += 4)
            red.push_back(pixels[i]);
        return red;
    }

    // What the light adds at a ground point it reaches (white albedo; the shader counts the light twice).
    using LightAt = std::function<float(const Vector3f& ground)>;
    // The direction from a ground point towards the light and how far the light is (a directional light: far).
    using TowardsLight = std::function<Vector3f(const Vector3f& ground, float& distance)>;

    // Compares every ground pixel away from the shadow's edge; answers how many were shadowed and lit.
    void ExpectShadowOfTheBox(const std::vector<int>& red, const TowardsLight& towards, const LightAt& added,
                              float edgeBand, int& shadowed, int& lit,
                              const std::function<bool(const Vector3f&)>& considered = {})
    {
        Matrix4x4f clipToWorld;
        ASSERT_TRUE(InvertMatrix4x4General(m_Camera->GetWorldToClipMatrix(), clipToWorld));
        const Vector3f eye(0.0f, 10.0f, 0.0f);
        shadowed = lit = 0;
        for (int y = 0; y < kTarget; ++y)
        {
            for (int x = 0; x < kTarget; ++x)
            {
                Vector3f far;
                clipToWorld.TransformPointProjective(Vector3f(2.0f * (float(x) + 0.5f) / kTarget - 1.0f,
                                                              2.0f * (float(y) + 0.5f) / kTarget - 1.0f, 1.0f),
                                                     far);
                const Vector3f ray = far - eye;
                // Pixels on the box or near its outline show either side.
                if (HitBox(eye, ray, 0.05f) || ray.y >= 0.0f)
                    continue;
                const Vector3f ground = eye + ray * (eye.y / -ray.y);
                if (std::fabs(ground.x - kBoxCenter.x) > kGroundHalf - 0.2f ||
                    std::fabs(ground.z - kBoxCenter.z) > kGroundHalf - 0.2f || (considered && !considered(ground)))
                    continue;
                float distance = 0.0f;
                const Vector3f toLight = towards(ground, distance);
                const auto hitGrown = HitBox(ground, toLight, edgeBand);
                const auto hitShrunk = HitBox(ground, toLight, -edgeBand);
                const bool inShadow = hitShrunk && *hitShrunk < distance;
                if (bool(hitGrown && *hitGrown < distance) != inShadow)
                    continue;
                const float expected = std::min(1.0f, kAmbient + (inShadow ? 0.0f : added(ground)));
                ASSERT_NEAR(red[std::size_t(y) * kTarget + x], int(std::lround(expected * 255.0f)), 3)
                    << "pixel " << x << ", " << y << " ground " << ground.x << ", " << ground.z
                    << (inShadow ? " in shadow" : " lit");
                ++(inShadow ? shadowed : lit);
            }
        }
    }

    Camera* m_Camera = nullptr;
    RenderTexture* m_Target = nullptr;
};

TEST_F(ForwardShadowsGLTest, ADirectionalLightsShadowFallsWhereTheBoxHidesIt)
{
    // Pitched 50 degrees down and turned to shine along +x: the shadow falls beside the box.
    const float pitch = 50.0f * kPI / 180.0f;
    const Quaternionf rotation =
        AxisAngleToQuaternion(Vector3f(0, 1, 0), kPI / 2.0f) * AxisAngleToQuaternion(Vector3f(1, 0, 0), pitch);
    NewDirectional(0.35f, rotation,
                   [](Light& light)
                   {
                       light.SetShadows(kShadowHard);
                       light.GetShadowSettingsForEdit().m_Resolution = 3;
                   });
    const Vector3f towardsLight(-std::cos(pitch), std::sin(pitch), 0.0f);
    // The deferred path collects the same shadows on screen from its depth texture.
    for (int path : {kRenderingPathForward, kRenderingPathPrePass})
    {
        SCOPED_TRACE(path == kRenderingPathForward ? "forward" : "deferred");
        m_Camera->SetRenderingPath(path);
        const std::vector<int> red = RenderRed();
        int shadowed = 0, lit = 0;
        ExpectShadowOfTheBox(
            red,
            [&](const Vector3f&, float& distance)
            {
                distance = 1e30f;
                return towardsLight;
            },
            [&](const Vector3f&) { return 2.0f * 0.35f * towardsLight.y; }, 0.3f, shadowed, lit);
        EXPECT_GT(shadowed, 100);
        EXPECT_GT(lit, 1000);
    }
}

// The same light with its map split into cascades, fitted either way, and with soft shadows blurred on the screen:
// the shadow still falls where the box hides the light, its edge only wider when soft; the deferred path collects and
// blurs the same shadows from its own depth.
TEST_F(ForwardShadowsGLTest, CascadedAndSoftShadowsFallWhereTheBoxHidesIt)
{
    ScopedManager<ScriptMapper> mapper(kScriptMapperSlot);
    for (const char* resource : {kShadowBlurShaderResource, kShadowBlurRotatedShaderResource})
    {
        auto* shader = NewResetObject<Shader>();
        ASSERT_TRUE(shader->SetScript(EngineString(FindBuiltinShaderText(resource))));
        mapper->GetMap().m_ObjectToName[PPtr<Shader>(shader)] = shader->GetName();
    }
    mapper->RebuildNameIndex();

    struct Case
    {
        const char* name;
        int cascades, projection, shadows;
        float edgeBand;
        int minShadowed;
    };
    const Case cases[] = {
        {"two cascades", 2, 0, kShadowHard, 0.4f, 60},
        {"four cascades", 4, 0, kShadowHard, 0.4f, 60},
        {"four cascades, the other fit", 4, 1, kShadowHard, 0.4f, 60},
        // The blur reaches well into a shadow as narrow as the box: only its core stays dark.
        {"soft, two cascades", 2, 0, kShadowSoft, 0.8f, 10},
    };
    const float pitch = 50.0f * kPI / 180.0f;
    const Quaternionf rotation =
        AxisAngleToQuaternion(Vector3f(0, 1, 0), kPI / 2.0f) * AxisAngleToQuaternion(Vector3f(1, 0, 0), pitch);
    const Vector3f towardsLight(-std::cos(pitch), std::sin(pitch), 0.0f);
    for (int path : {kRenderingPathForward, kRenderingPathPrePass})
    {
        SCOPED_TRACE(path == kRenderingPathForward ? "forward" : "deferred");
        m_Camera->SetRenderingPath(path);
        int penumbra[2] = {}; // hard (the last hard case), soft
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            QualitySetting& level = m_Quality->m_QualitySettings[std::size_t(m_Quality->m_CurrentQuality)];
            level.shadows = c.shadows;
            level.shadowCascades = c.cascades;
            level.shadowProjection = c.projection;
            Light* sun = NewDirectional(0.35f, rotation,
                                        [&](Light& light)
                                        {
                                            light.SetShadows(c.shadows);
                                            light.GetShadowSettingsForEdit().m_Resolution = 3;
                                        });
            const std::vector<int> red = RenderRed();
            int shadowed = 0, lit = 0;
            ExpectShadowOfTheBox(
                red,
                [&](const Vector3f&, float& distance)
                {
                    distance = 1e30f;
                    return towardsLight;
                },
                [&](const Vector3f&) { return 2.0f * 0.35f * towardsLight.y; }, c.edgeBand, shadowed, lit);
            EXPECT_GT(shadowed, c.minShadowed);
            EXPECT_GT(lit, 1000);
            // Pixels between the shadow's and the light's values: the blur's penumbra.
            const int dark = int(std::lround(kAmbient * 255.0f)) + 6;
            const int bright = int(std::lround((kAmbient + 2.0f * 0.35f * towardsLight.y) * 255.0f)) - 6;
            penumbra[c.shadows == kShadowSoft] =
                int(std::count_if(red.begin(), red.end(), [&](int value) { return value > dark && value < bright; }));
            sun->GetGameObject().MakeInactive(kDeactivateByCode);
        }
        // Hard shadows switch between the two within a pixel; soft ones grade over a band around the whole shadow.
        EXPECT_GT(penumbra[1], std::max(100, 2 * penumbra[0]));
    }
}

TEST_F(ForwardShadowsGLTest, SpotAndPointLightsShadowTheGroundBelowTheBox)
{
    // A white cookie: the spot's light is then its attenuation alone.
    auto* cookie = NewResetObject<Texture2D>();
    ASSERT_TRUE(cookie->InitTexture(4, 4, kTexFormatRGBA32, 0, 1));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            cookie->SetPixel(0, x, y, ColorRGBA(1, 1, 1, 1));
    cookie->GetSettings().m_WrapMode = kTexWrapClamp;
    cookie->UpdateImageData();

    const Vector3f position(2.0f, 6.0f, 10.0f);
    const float range = 20.0f, intensity = 2.0f;
    struct Case
    {
        int type;
        float band;
    };
    for (const auto& run : {std::pair{Case{kLightSpot, 0.35f}, kRenderingPathForward},
                            std::pair{Case{kLightPoint, 0.35f}, kRenderingPathForward},
                            std::pair{Case{kLightSpot, 0.35f}, kRenderingPathPrePass},
                            std::pair{Case{kLightPoint, 0.35f}, kRenderingPathPrePass}})
    {
        // Named copies, not structured bindings: the lambdas below capture them.
        const Case c = run.first;
        const auto path = run.second;
        SCOPED_TRACE(c.type == kLightSpot ? "spot" : "point");
        SCOPED_TRACE(path == kRenderingPathForward ? "forward" : "deferred");
        m_Camera->SetRenderingPath(path);
        // Looking straight down.
        NewLight(c.type, position, AxisAngleToQuaternion(Vector3f(1, 0, 0), kPI / 2.0f),
                 [&](Light& l)
                 {
                     l.SetRange(range);
                     l.SetSpotAngle(120.0f);
                     l.SetIntensity(intensity);
                     l.SetShadows(kShadowHard);
                     l.GetShadowSettingsForEdit().m_Resolution = 3;
                     l.GetShadowSettingsForEdit().m_Bias = 0.005f;
                     if (c.type == kLightSpot)
                         l.SetCookie(PPtr<Texture>(cookie));
                 });
        // A point light's map is a cube map: it reaches the shaders without a complaint about its dimension.
        LogCapture log;
        const std::vector<int> red = RenderRed();
        EXPECT_EQ(log.Text(), "");
        int shadowed = 0, lit = 0;
        ExpectShadowOfTheBox(
            red,
            [&](const Vector3f& ground, float& distance)
            {
                distance = Magnitude(position - ground);
                return (position - ground) / distance;
            },
            [&](const Vector3f& ground)
            {
                const Vector3f toLight = position - ground;
                const float lambert = std::max(0.0f, Normalize(toLight).y);
                return 2.0f * intensity * lambert * LightAttenuationCurve(SqrMagnitude(toLight) / (range * range));
            },
            c.band, shadowed, lit,
            // The spot's map ends with its cone: only the ground well inside it is compared.
            [&](const Vector3f& ground)
            { return c.type != kLightSpot || Normalize(position - ground).y > std::cos(55.0f * kPI / 180.0f); });
        EXPECT_GT(shadowed, 100);
        EXPECT_GT(lit, 1000);
        GetLightRegistry().EndCamera();
        DestroyObjectsOfClassForTests(Light::kClassID);
    }
}
} // namespace
