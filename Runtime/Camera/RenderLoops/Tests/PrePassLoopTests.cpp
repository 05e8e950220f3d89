// The deferred lighting path: its stencil tags and light passes as numbers, then whole frames on the OpenGL device on
// Mesa, whose pixels are compared with the light the test works out from the scene.

#include "Runtime/Camera/RenderLoops/PrePassLoop.h"

#include "Runtime/Camera/RenderLoops/Tests/RenderLoopGLTestSupport.h"
#include "Runtime/Camera/RenderLoops/Tests/RenderLoopTestSupport.h"
#include "Runtime/GfxDevice/DeviceCaps.h"
#include "Runtime/Graphics/LightAttenuation.h"
#include "Runtime/Graphics/LightmapSettings.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Testing/ScopedManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace renderlooptest;

namespace
{
TEST(PrePassStencilTest, TheFirstFourExcludedLayersGetBitsThreeToSixInLayerOrder)
{
    LayerStencilTable table;
    // Five excluded layers: 2, 5, 9, 17 and 30; the fifth gets no bit, so no light can leave it out.
    BuildLayerStencilTable((1u << 2) | (1u << 5) | (1u << 9) | (1u << 17) | (1u << 30), table);
    for (int layer = 0; layer < 32; ++layer)
    {
        const int expected = layer == 2 ? 3 : layer == 5 ? 4 : layer == 9 ? 5 : layer == 17 ? 6 : -1;
        EXPECT_EQ(table.bits[layer], expected) << layer;
    }
}

TEST(PrePassStencilTest, BaseStencilValuesAndTheLightPassesThatMatchThem)
{
    LayerStencilTable table;
    BuildLayerStencilTable(1u << 4, table); // layer 4 gets bit 3

    struct Object
    {
        bool lightmappedOrProbeLit;
        bool within;
        int layer;
        int ref;
    };
    const Object objects[] = {
        {false, true, 0, 3}, {true, true, 0, 1}, {false, false, 0, 7}, {true, false, 0, 5}, {false, true, 4, 3 | 8}};
    for (const Object& o : objects)
        EXPECT_EQ(PrePassBaseStencilRef(o.lightmappedOrProbeLit, o.within, table.bits[o.layer]), o.ref);

    // Which of those objects each light lights, by its lightmapping and the lightmaps mode; the light's culling mask
    // leaves layer 4 out in the last rows.
    struct Case
    {
        int lightmapping;
        bool dual;
        UInt32 cullingMask;
        int passes;
        bool lit[5];
    };
    const Case cases[] = {
        {kLightmappingRealtimeOnly, false, ~0u, 1, {true, true, true, true, true}},
        {kLightmappingAuto, false, ~0u, 1, {true, false, true, false, true}},
        {kLightmappingAuto, true, ~0u, 2, {true, true, true, false, true}},
        {kLightmappingBakedOnly, false, ~0u, 2, {true, true, true, false, true}},
        {kLightmappingRealtimeOnly, false, ~(1u << 4), 1, {true, true, true, true, false}},
        {kLightmappingAuto, true, ~(1u << 4), 2, {true, true, true, false, false}},
    };
    for (const Case& c : cases)
    {
        PrePassLightPass passes[2];
        ASSERT_EQ(PlanPrePassLightPasses(c.lightmapping, c.dual, c.cullingMask, table, passes), c.passes);
        EXPECT_FALSE(passes[0].lightmapFade);
        if (c.passes == 2)
        {
            EXPECT_TRUE(passes[1].lightmapFade);
        }
        for (int i = 0; i < 5; ++i)
        {
            bool lit = false;
            for (int k = 0; k < c.passes; ++k)
                lit = lit || (objects[i].ref & passes[k].readMask) == passes[k].reference;
            EXPECT_EQ(lit, c.lit[i]) << "lightmapping " << c.lightmapping << " dual " << c.dual << " object " << i;
        }
    }
}

TEST(PrePassLightShapeTest, VolumesBeyondTheNearPlaneDrawAsShapesElseAsAQuad)
{
    // Range 2 reaches 2 sqrt 3 + 1.001 near (0.3): 3.7645.
    struct Case
    {
        int type;
        float depth;
        PrePassLightShape shape;
    };
    const Case cases[] = {{kLightPoint, 3.77f, kPrePassShapeSphere},
                          {kLightPoint, 3.76f, kPrePassShapeFullScreen},
                          {kLightSpot, 10.0f, kPrePassShapeBox},
                          {kLightSpot, 1.0f, kPrePassShapeFullScreen},
                          {kLightDirectional, 1e9f, kPrePassShapeFullScreen}};
    for (const Case& c : cases)
        EXPECT_EQ(ChoosePrePassLightShape(c.type, c.depth, 2.0f, 0.3f), c.shape) << c.type << " " << c.depth;
}

TEST(PrePassLightShapeTest, ViewExtentAlongAxisIsTheBoxHalfDepth)
{
    Matrix4x4f view = Matrix4x4f::identity;
    EXPECT_FLOAT_EQ(ViewExtentAlongAxis(view, Vector3f(1.0f, 2.0f, 3.0f)), 3.0f);
    // Turned 90 degrees about y, the view's depth axis runs along world x.
    view.MakeTranslationRotation(Vector3f(0.0f, 0.0f, 0.0f),
                                 AxisAngleToQuaternion(Vector3f(0.0f, 1.0f, 0.0f), kPI / 2));
    EXPECT_NEAR(ViewExtentAlongAxis(view, Vector3f(1.0f, 2.0f, 3.0f)), 1.0f, 1e-5f);
}

// Whole frames: a camera at the origin looking along +z draws into a 32 x 32 texture with a depth-stencil surface.
class PrePassGLTest : public RenderLoopGLTest
{
protected:
    void SetUp() override
    {
        RenderLoopGLTest::SetUp();
        if (HasFatalFailure())
            return;
        RenderBufferManager::InitRenderBufferManager();
        m_Target = NewResetObject<RenderTexture>();
        m_Target->SetWidth(kSize);
        m_Target->SetHeight(kSize);
        m_Target->SetDepthFormat(kDepthFormat24);
        m_Target->AwakeObject(kAwakeFromCode);
        ASSERT_TRUE(m_Target->Create());
    }
    void TearDown() override
    {
        RenderTexture::SetActive(nullptr);
        RenderBufferManager::CleanupInstance();
        RenderBufferManager::CleanupRenderBufferManager();
        RenderLoopGLTest::TearDown();
    }

    Camera* NewCamera(int path, bool hdr = false)
    {
        Camera* camera = NewForwardCamera();
        camera->SetRenderingPath(path);
        camera->SetHDR(hdr);
        camera->SetTargetTexture(m_Target);
        return camera;
    }

    // A square of the given half size facing the camera at the position, in the built-in diffuse shader's white (or the
    // shader of the text); null when the shader does not build.
    static MeshRenderer* NewPlane(const Vector3f& position, float halfSize, const char* shaderText = nullptr)
    {
        const float h = halfSize;
        Mesh* mesh =
            rendertest::NewMesh({{-h, -h, 0.0f}, {-h, h, 0.0f}, {h, h, 0.0f}, {h, -h, 0.0f}}, {{0, 1, 2, 0, 2, 3}});
        for (int i = 0; i < 4; ++i)
            mesh->GetNormalBegin()[i] = Vector3f(0.0f, 0.0f, -1.0f);
        mesh->SetChannelsDirty(1u << kVertexChannelNormal, false);
        auto* shader =
            static_cast<Shader*>(Object::CreateObjectOfClass(kClassIDShader, 0, kMemBaseObject, kCreateObjectDefault));
        const char* text = shaderText != nullptr ? shaderText : FindBuiltinShaderText(kDefaultDiffuseShaderResource);
        if (!shader->SetScript(EngineString(text)))
            return nullptr;
        MeshRenderer* plane = rendertest::NewMeshRendererAt(mesh, position);
        plane->SetMaterialCount(1);
        plane->SetMaterial(PPtr<Material>(Material::CreateWithShader(shader, 0)), 0);
        return plane;
    }

    std::vector<UInt8> RenderAndRead(Camera& camera)
    {
        UpdateQueuedRenderers();
        camera.CullForFrame();
        camera.Render(kRenderFlagSetRenderTarget, nullptr, EngineString());
        RenderTexture::SetActive(m_Target);
        std::vector<UInt8> pixels(kSize * kSize * 4);
        EXPECT_TRUE(m_Device->ReadScreenRGBA32(0, 0, kSize, kSize, pixels.data()));
        RenderTexture::SetActive(nullptr);
        return pixels;
    }

    // Where the centre of pixel (x, y) sees a plane facing the camera at depth z (60 degrees, square target).
    static Vector3f PlanePoint(int x, int y, float z)
    {
        const float tanHalf = std::tan(30.0f * kPI / 180.0f);
        return Vector3f((2.0f * (x + 0.5f) / kSize - 1.0f) * tanHalf, (2.0f * (y + 0.5f) / kSize - 1.0f) * tanHalf,
                        1.0f) *
               z;
    }

    static std::array<int, 4> Pixel(const std::vector<UInt8>& pixels, int x, int y)
    {
        const UInt8* p = &pixels[(std::size_t(y) * kSize + std::size_t(x)) * 4];
        return {p[0], p[1], p[2], p[3]};
    }

    RenderTexture* m_Target = nullptr;
};

TEST_F(PrePassGLTest, ADirectionalLightLightsAWhitePlaneByLambertOnEveryPath)
{
    MeshRenderer* plane = NewPlane(Vector3f(0.0f, 0.0f, 5.0f), 1.0f);
    ASSERT_NE(plane, nullptr);
    // The light turned 60 degrees about y from the camera's direction: N.L = cos 60.
    const float angle = 60.0f * kPI / 180.0f;
    NewDirectional(0.5f, AxisAngleToQuaternion(Vector3f(0.0f, 1.0f, 0.0f), angle),
                   [](Light& light) { light.SetColor(ColorRGBA(0.8f, 0.6f, 0.4f, 1.0f)); });
    const ColorRGBA ambient(0.2f, 0.1f, 0.3f, 1.0f);
    m_Settings->SetAmbientLight(ambient);
    // Lights count twice their colour times intensity, the ambient once.
    const float lambert = std::cos(angle);
    const float expected[4] = {ambient.r + 2.0f * 0.8f * 0.5f * lambert, ambient.g + 2.0f * 0.6f * 0.5f * lambert,
                               ambient.b + 2.0f * 0.4f * 0.5f * lambert, 1.0f};

    struct Case
    {
        int path;
        bool hdr;
    };
    Camera* camera = NewCamera(kRenderingPathForward);
    for (const Case c :
         {Case{kRenderingPathForward, false}, Case{kRenderingPathPrePass, false}, Case{kRenderingPathPrePass, true}})
    {
        camera->SetRenderingPath(c.path);
        camera->SetHDR(c.hdr);
        ASSERT_EQ(camera->GetActualRenderingPath(), c.path);
        const std::vector<UInt8> pixels = RenderAndRead(*camera);
        ExpectColour(Pixel(pixels, kSize / 2, kSize / 2), expected, 3);
        // Outside the plane the clear colour stays.
        const std::array<int, 4> corner = Pixel(pixels, 0, 0);
        EXPECT_EQ(corner[0] + corner[1] + corner[2], 0) << c.path << " hdr " << c.hdr;
        EXPECT_EQ(RenderBufferManager::Instance()->GetTakenCount(), 0) << "the path gave its buffers back";
    }
}

// A point light lights a wide plane by its attenuation over distance: once from near the camera (a full-screen quad)
// and once from beyond its own range of the camera (a sphere shape).
TEST_F(PrePassGLTest, APointLightsAttenuationFallsOffWithDistanceAcrossThePlane)
{
    struct Case
    {
        float lightZ;
        float planeZ;
        float range;
    };
    Camera* camera = NewCamera(kRenderingPathPrePass);
    m_Settings->SetAmbientLight(ColorRGBA(0.0f, 0.0f, 0.0f, 1.0f));
    for (const Case c : {Case{3.0f, 5.0f, 10.0f}, Case{20.0f, 26.0f, 8.0f}})
    {
        MeshRenderer* plane = NewPlane(Vector3f(0.0f, 0.0f, c.planeZ), c.planeZ);
        ASSERT_NE(plane, nullptr);
        Light* light = NewLight(kLightPoint, Vector3f(0.0f, 0.0f, c.lightZ), Quaternionf::identity(),
                                [&](Light& l)
                                {
                                    l.SetIntensity(0.4f);
                                    l.SetRange(c.range);
                                });
        const std::vector<UInt8> pixels = RenderAndRead(*camera);

        for (int y : {3, 16, 25})
            for (int x : {2, 12, 16, 30})
            {
                // The pixel's ray meets the plane; the light falls on it from the light's position.
                const Vector3f point = PlanePoint(x, y, c.planeZ);
                const Vector3f toLight = Vector3f(0.0f, 0.0f, c.lightZ) - point;
                const float distanceSq = Dot(toLight, toLight);
                const float atten = LightAttenuationCurve(distanceSq / (c.range * c.range));
                const float lambert = std::max(-toLight.z / std::sqrt(distanceSq), 0.0f);
                const float value = 2.0f * 0.4f * lambert * atten;
                const float expected[4] = {value, value, value, 1.0f};
                ExpectColour(Pixel(pixels, x, y), expected, 4);
            }
        light->GetGameObject().SetActiveRecursively(false);
        plane->GetGameObject().SetActiveRecursively(false);
    }
}

// An object whose shader has no deferred passes goes back to the forward path, which draws it after the deferred
// objects with its own lights.
TEST_F(PrePassGLTest, AnObjectWithoutDeferredPassesIsDrawnByTheForwardLeftovers)
{
    ASSERT_NE(NewPlane(Vector3f(-1.5f, 0.0f, 5.0f), 1.0f), nullptr);
    MeshRenderer* forward = NewPlane(Vector3f(1.5f, 0.0f, 5.0f), 1.0f, R"(Shader "ForwardOnly" { SubShader { Pass {
        Tags { "LightMode" = "ForwardBase" } Color (1, 0, 0, 1) } } })");
    ASSERT_NE(forward, nullptr);
    NewDirectional(0.5f);
    m_Settings->SetAmbientLight(ColorRGBA(0.0f, 0.0f, 0.0f, 1.0f));
    Camera* camera = NewCamera(kRenderingPathPrePass);
    const std::vector<UInt8> pixels = RenderAndRead(*camera);

    // The directional light looks along the camera's axis: N.L = 1 on the deferred plane.
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    ExpectColour(Pixel(pixels, 9, 16), white, 3);
    ExpectColour(Pixel(pixels, 22, 16), red, 1);
}
} // namespace

namespace
{
// Five lights each leave out one layer, 1 to 5: layers 1 to 4 get the four stencil bits, layer 5 none. An object on
// layer 5 is drawn forward, where the light that leaves layer 5 out does not light it; an object on layer 0 takes
// all five lights through the deferred path. A point light of range 0 beside them lights nothing.
TEST_F(PrePassGLTest, AnExcludedLayerWithoutAStencilBitIsStillLeftOutByItsLight)
{
    m_Quality->AssignPixelLightCount(8);
    m_Settings->SetAmbientLight(ColorRGBA(0.0f, 0.0f, 0.0f, 1.0f));
    MeshRenderer* all = NewPlane(Vector3f(-1.5f, 0.0f, 5.0f), 1.0f);
    MeshRenderer* fifth = NewPlane(Vector3f(1.5f, 0.0f, 5.0f), 1.0f);
    ASSERT_NE(all, nullptr);
    ASSERT_NE(fifth, nullptr);
    fifth->GetGameObject().SetLayer(5);
    for (UInt32 layer = 1; layer <= 5; ++layer)
        NewDirectional(0.1f, Quaternionf::identity(), [&](Light& light) { light.SetCullingMask(~(1u << layer)); });
    NewLight(kLightPoint, Vector3f(0.0f, 0.0f, 4.5f), Quaternionf::identity(),
             [](Light& light) { light.SetRange(0.0f); });
    Camera* camera = NewCamera(kRenderingPathPrePass);
    const std::vector<UInt8> pixels = RenderAndRead(*camera);

    // Each light adds twice its intensity at N.L = 1.
    const float five[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    const float four[4] = {0.8f, 0.8f, 0.8f, 1.0f};
    ExpectColour(Pixel(pixels, 9, 16), five, 3);
    ExpectColour(Pixel(pixels, 22, 16), four, 3);
}
} // namespace

namespace
{
// A deferred camera rendered from a queue renderable of another deferred camera's opaque pass culls and ends its own
// lights; the outer camera's lights come back for the rest of its frame.
TEST_F(PrePassGLTest, ACameraRenderedInsideTheDeferredPathLeavesTheOuterCamerasLightsInPlace)
{
    ASSERT_NE(NewPlane(Vector3f(0.0f, 0.0f, 5.0f), 1.0f), nullptr);
    NewDirectional(0.25f);
    m_Settings->SetAmbientLight(ColorRGBA(0.0f, 0.0f, 0.0f, 1.0f));
    Camera* outer = NewCamera(kRenderingPathPrePass);

    // The inner camera looks back along -z into its own texture, where it sees no object.
    auto* innerTarget = NewResetObject<RenderTexture>();
    innerTarget->SetWidth(kSize);
    innerTarget->SetHeight(kSize);
    innerTarget->SetDepthFormat(kDepthFormat24);
    innerTarget->AwakeObject(kAwakeFromCode);
    GameObject* innerObject =
        NewPlacedObject("Inner", Vector3f(0.0f, 0.0f, 0.0f), AxisAngleToQuaternion(Vector3f(0.0f, 1.0f, 0.0f), kPI));
    Camera* inner = NewResetObject<Camera>();
    innerObject->AttachComponent(*inner);
    innerObject->MakeActive();
    inner->SetRenderingPath(kRenderingPathPrePass);
    inner->SetTargetTexture(innerTarget);
    inner->SetEnabled(false);

    // The inner camera's own pass runs the renderables too: only the outer one renders it.
    bool insideInner = false;
    TestRenderable nested;
    nested.action = [&]
    {
        if (insideInner)
            return;
        insideInner = true;
        inner->CullForFrame();
        inner->RenderFromScript(kRenderFlagSetRenderTarget, nullptr, EngineString());
        insideInner = false;
    };
    std::size_t lightsAfter = 0;
    TestRenderable transparentPass;
    transparentPass.action = [&]
    {
        if (!insideInner)
            lightsAfter = GetLightRegistry().GetVisibleLights().size();
    };
    m_Manager->AddRenderable(2450, &nested);
    m_Manager->AddRenderable(3000, &transparentPass);
    const std::vector<UInt8> pixels = RenderAndRead(*outer);
    m_Manager->RemoveRenderable(&nested);
    m_Manager->RemoveRenderable(&transparentPass);

    EXPECT_EQ(lightsAfter, 1u);
    const float lit[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    ExpectColour(Pixel(pixels, kSize / 2, kSize / 2), lit, 3);
    EXPECT_EQ(RenderBufferManager::Instance()->GetTakenCount(), 0);
}
} // namespace

namespace
{
// A probe-lit quad lit by nothing but the scene's probes, on either path: every probe holds the same set (a constant
// and a linear term), so the quad shows that set's diffuse light at its normal: the constant term times Y00, and the
// linear terms times the cosine lobe's 2/3, with the real basis of degree 1 (sqrt(3 / (4 pi)) times -y, z and -x).
TEST_F(PrePassGLTest, AProbeLitQuadShowsTheProbesLightAtItsNormalOnEveryPath)
{
    const Vector3f normal(0.0f, 0.0f, -1.0f);
    MeshRenderer* quad = NewPlane(Vector3f(0.0f, 0.0f, 5.0f), 1.0f);
    ASSERT_NE(quad, nullptr);
    quad->SetUseLightProbes(true);
    m_Settings->SetAmbientLight(ColorRGBA(0.0f, 0.0f, 0.0f, 1.0f));

    // Probes around the quad, each with the constant term c and the linear terms l (coefficients 1 to 3) per channel.
    const float c[3] = {1.2f, 0.9f, 0.6f};
    const float l[3][3] = {{0.1f, -0.3f, 0.2f}, {0.0f, -0.5f, 0.1f}, {0.2f, -0.2f, 0.0f}}; // [coefficient][channel]
    ScopedManager<LightmapSettings> lightmaps(kLightmapSettingsSlot);
    SetUniformProbes(*lightmaps, Vector3f(-3, -3, 2), Vector3f(3, 3, 3), c, l);

    float expected[4];
    UniformProbeLight(c, l, normal, expected);
    Camera* camera = NewCamera(kRenderingPathForward);
    for (int path : {kRenderingPathForward, kRenderingPathPrePass})
    {
        SCOPED_TRACE(path);
        camera->SetRenderingPath(path);
        ExpectColour(Pixel(RenderAndRead(*camera), kSize / 2, kSize / 2), expected, 2);
    }
}
} // namespace

namespace
{
// A spot light behind the camera's near plane lights the plane through its cookie: a 16 x 16 cookie lit on its left
// half only leaves the plane lit left of the light's axis, inside the cone, by the attenuation and Lambert term, and
// dark on the right and outside the cone.
TEST_F(PrePassGLTest, ASpotLightLightsThroughItsCookieInsideItsCone)
{
    ASSERT_NE(NewPlane(Vector3f(0.0f, 0.0f, 5.0f), 5.0f), nullptr);
    auto* cookie = static_cast<Texture2D*>(
        Object::CreateObjectOfClass(kClassIDTexture2D, 0, kMemBaseObject, kCreateObjectDefault));
    ASSERT_TRUE(cookie->InitTexture(16, 16, kTexFormatRGBA32, 0, 1));
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            cookie->SetPixel(0, x, y, ColorRGBA(1.0f, 1.0f, 1.0f, x < 8 ? 1.0f : 0.0f));
    cookie->GetSettings().m_WrapMode = kTexWrapClamp;
    cookie->GetSettings().m_FilterMode = kTexFilterNearest;
    cookie->UpdateImageData();
    const float spotAngle = 60.0f, range = 10.0f, lightZ = 1.0f;
    NewLight(kLightSpot, Vector3f(0.0f, 0.0f, lightZ), Quaternionf::identity(),
             [&](Light& light)
             {
                 light.SetIntensity(0.4f);
                 light.SetRange(range);
                 light.SetSpotAngle(spotAngle);
                 light.SetCookie(PPtr<Texture>(cookie));
             });
    m_Settings->SetAmbientLight(ColorRGBA(0.0f, 0.0f, 0.0f, 1.0f));
    Camera* camera = NewCamera(kRenderingPathPrePass);
    const std::vector<UInt8> pixels = RenderAndRead(*camera);

    const float tanCone = std::tan(0.5f * spotAngle * kPI / 180.0f);
    int litSeen = 0;
    for (int y : {8, 16, 24})
        for (int x : {4, 10, 13, 19, 22, 28})
        {
            const Vector3f fromLight = PlanePoint(x, y, 5.0f) - Vector3f(0.0f, 0.0f, lightZ);
            // Keep clear of the cone's rim and the cookie's edge, where a texel decides.
            const float across = std::max(std::fabs(fromLight.x), std::fabs(fromLight.y)) / fromLight.z;
            if (std::fabs(across - tanCone) < 0.1f || std::fabs(fromLight.x) < 0.2f)
                continue;
            const bool lit = across < tanCone && fromLight.x < 0.0f;
            const float distanceSq = Dot(fromLight, fromLight);
            const float value = lit ? 2.0f * 0.4f * (fromLight.z / std::sqrt(distanceSq)) *
                                          LightAttenuationCurve(distanceSq / (range * range))
                                    : 0.0f;
            const float expected[4] = {value, value, value, 1.0f};
            SCOPED_TRACE(testing::Message() << x << ", " << y);
            ExpectColour(Pixel(pixels, x, y), expected, 4);
            litSeen += lit ? 1 : 0;
        }
    EXPECT_GT(litSeen, 2);
}
} // namespace

namespace
{
// A point light's cube cookie and a directional light's tiled cookie scale each pixel's light by the cookie texel
// its direction or position picks. The point light at (0, 0, 3) has a cookie lit on its +z face only, so on the
// plane at z = 5 the light falls inside the square where z is the major axis (|x| and |y| below 2); the directional
// cookie of world size 2, lit on the left half of each tile and repeating, lights stripes one unit wide.
TEST_F(PrePassGLTest, PointAndDirectionalCookiesScaleTheLightByTheTexelTheyPick)
{
    ASSERT_NE(NewPlane(Vector3f(0.0f, 0.0f, 5.0f), 5.0f), nullptr);
    m_Settings->SetAmbientLight(ColorRGBA(0.0f, 0.0f, 0.0f, 1.0f));
    auto* cube = NewResetObject<Cubemap>();
    ASSERT_TRUE(cube->InitTexture(16, 16, kTexFormatAlpha8, 0, 6));
    for (int face = 0; face < 6; ++face)
        std::fill_n(cube->GetRawImageData(face), 16 * 16, UInt8(face == 4 ? 255 : 0)); // +z
    cube->GetSettings().m_FilterMode = kTexFilterNearest;
    cube->UpdateImageData();
    auto* stripes = NewResetObject<Texture2D>();
    ASSERT_TRUE(stripes->InitTexture(16, 16, kTexFormatRGBA32, 0, 1));
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            stripes->SetPixel(0, x, y, ColorRGBA(1.0f, 1.0f, 1.0f, x < 8 ? 1.0f : 0.0f));
    stripes->GetSettings().m_WrapMode = kTexWrapRepeat;
    stripes->GetSettings().m_FilterMode = kTexFilterNearest;
    stripes->UpdateImageData();

    const float intensity = 0.4f, range = 10.0f;
    const Vector3f pointAt(0.0f, 0.0f, 3.0f);
    Camera* camera = NewCamera(kRenderingPathPrePass);
    for (int type : {kLightPoint, kLightDirectional})
    {
        SCOPED_TRACE(type == kLightPoint ? "point" : "directional");
        Light* light =
            NewLight(type, type == kLightPoint ? pointAt : Vector3f::zero, Quaternionf::identity(),
                     [&](Light& l)
                     {
                         l.SetIntensity(intensity);
                         l.SetRange(range);
                         l.SetCookieSize(2.0f);
                         l.SetCookie(PPtr<Texture>(type == kLightPoint ? static_cast<Texture*>(cube) : stripes));
                     });
        const std::vector<UInt8> pixels = RenderAndRead(*camera);
        int lit = 0, dark = 0;
        for (int y = 1; y < kSize; y += 3)
            for (int x = 1; x < kSize; x += 3)
            {
                const Vector3f point = PlanePoint(x, y, 5.0f);
                float value = 0.0f;
                if (type == kLightPoint)
                {
                    // Keep clear of the cube's face edges, where a texel of either face decides.
                    if (std::fabs(std::fabs(point.x) - 2.0f) < 0.2f || std::fabs(std::fabs(point.y) - 2.0f) < 0.2f)
                        continue;
                    const Vector3f toLight = pointAt - point;
                    const float distanceSq = Dot(toLight, toLight);
                    const bool inside = std::fabs(point.x) < 2.0f && std::fabs(point.y) < 2.0f;
                    value = inside ? 2.0f * intensity * (-toLight.z / std::sqrt(distanceSq)) *
                                         LightAttenuationCurve(distanceSq / (range * range))
                                   : 0.0f;
                }
                else
                {
                    // The tiles' and the halves' edges lie on whole x.
                    if (std::fabs(point.x - std::round(point.x)) < 0.2f)
                        continue;
                    const float u = point.x / 2.0f + 0.5f;
                    value = u - std::floor(u) < 0.5f ? 2.0f * intensity : 0.0f;
                }
                const float expected[4] = {value, value, value, 1.0f};
                SCOPED_TRACE(testing::Message() << x << ", " << y);
                ExpectColour(Pixel(pixels, x, y), expected, 4);
                ++(value > 0.0f ? lit : dark);
            }
        EXPECT_GT(lit, 10);
        EXPECT_GT(dark, 10);
        light->GetGameObject().SetActiveRecursively(false);
    }
}
} // namespace

namespace
{
// A deferred camera that asks for depth-normals combines its depth and normals buffers into them: a transparent
// object drawn after the opaque pass shows the texture on the whole target, where red and green hold the turned
// plane's view normal projected from the pole behind the camera, and blue and alpha its depth over the far distance.
TEST_F(PrePassGLTest, ADeferredCameraCombinesItsDepthAndNormalsIntoTheDepthNormalsTexture)
{
    const float angle = 0.5f;
    MeshRenderer* plane = NewPlane(Vector3f(0.0f, 0.0f, 10.0f), 20.0f);
    ASSERT_NE(plane, nullptr);
    plane->GetGameObject().FindComponent<Transform>()->SetLocalRotation(
        AxisAngleToQuaternion(Vector3f(0.0f, 1.0f, 0.0f), angle));
    MeshRenderer* reader = NewPlane(Vector3f(0.0f, 0.0f, 5.0f), 1.0f, R"(Shader "ShowDepthNormals" {
        SubShader { Tags { "Queue" = "Transparent" } Pass { ZTest Always ZWrite Off Cull Off
            Program "vp" { SubProgram "opengl " { "!!GLSL
#ifdef VERTEX
void main() { gl_Position = vec4(gl_Vertex.xy, 0.0, 1.0); }
#endif
#ifdef FRAGMENT
uniform sampler2D _CameraDepthNormalsTexture;
void main() { gl_FragColor = texture2D(_CameraDepthNormalsTexture, gl_FragCoord.xy / 32.0); }
#endif
" } } } } })");
    ASSERT_NE(reader, nullptr);
    NewDirectional(0.5f);
    Camera* camera = NewCamera(kRenderingPathPrePass);
    camera->SetDepthTextureMode(kDepthTexDepthNormalsBit);
    const std::vector<UInt8> pixels = RenderAndRead(*camera);

    // The plane's normal faces the camera (-z) before the turn.
    const Vector3f worldNormal =
        QuaternionRotateVector(AxisAngleToQuaternion(Vector3f(0.0f, 1.0f, 0.0f), angle), Vector3f(0.0f, 0.0f, -1.0f));
    const Vector3f viewNormal = Normalize(camera->GetWorldToCameraMatrix().TransformVector(worldNormal));
    ASSERT_GT(viewNormal.z, 0.0f);
    const float encodedX = viewNormal.x / (1.0f + viewNormal.z) * 0.5f + 0.5f;
    const float encodedY = viewNormal.y / (1.0f + viewNormal.z) * 0.5f + 0.5f;
    for (int y = 2; y < kSize; y += 5)
        for (int x = 2; x < kSize; x += 5)
        {
            SCOPED_TRACE(testing::Message() << x << ", " << y);
            // Where the pixel's ray meets the plane through (0, 0, 10).
            const Vector3f ray = PlanePoint(x, y, 1.0f);
            const float viewDepth = ray.z * (Dot(worldNormal, Vector3f(0.0f, 0.0f, 10.0f)) / Dot(worldNormal, ray));
            const std::array<int, 4> p = Pixel(pixels, x, y);
            // The normals buffer keeps the normal in a byte a component.
            EXPECT_NEAR(p[0], encodedX * 255.0f, 2.0f);
            EXPECT_NEAR(p[1], encodedY * 255.0f, 2.0f);
            EXPECT_NEAR(p[2] / 255.0f + p[3] / 65025.0f, viewDepth / camera->GetFar(), 3e-3f);
        }
    EXPECT_EQ(RenderBufferManager::Instance()->GetTakenCount(), 0);
}
} // namespace

namespace
{
// A lightmapped plane shows its baked light plus the realtime lights only, alike on both paths: a directional light
// baked into the lightmap adds nothing more, the same light left realtime-only adds its Lambert term, and a
// realtime point light adds its attenuated light. The ambient is in the lightmap too.
TEST_F(PrePassGLTest, ALightmappedPlaneShowsTheSameBakedAndRealtimeLightOnBothPaths)
{
    MeshRenderer* plane = NewPlane(Vector3f(0.0f, 0.0f, 5.0f), 5.0f);
    ASSERT_NE(plane, nullptr);
    plane->SetLightmapIndex(0);
    m_Settings->SetAmbientLight(ColorRGBA(0.1f, 0.1f, 0.1f, 1.0f));
    // One texel of RGBM: colour times eight times alpha.
    const ColorRGBA texel(0.2f, 0.3f, 0.1f, 0.25f);
    auto* lightmap = NewResetObject<Texture2D>();
    ASSERT_TRUE(lightmap->InitTexture(4, 4, kTexFormatRGBA32, 0, 1));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            lightmap->SetPixel(0, x, y, texel);
    lightmap->UpdateImageData();
    ScopedManager<LightmapSettings> lightmaps(kLightmapSettingsSlot);
    LightmapData set;
    set.m_Lightmap = PPtr<Texture2D>(lightmap);
    set.m_IndirectLightmap = PPtr<Texture2D>(lightmap);
    lightmaps->SetLightmaps({set});
    lightmaps->SetLightmapsMode(kLightmapsModeSingle);
    const float baked[3] = {texel.r * 2.0f, texel.g * 2.0f, texel.b * 2.0f};

    const float sunIntensity = 0.25f, lampIntensity = 0.3f, lampRange = 10.0f;
    const Vector3f lampAt(0.0f, 0.0f, 3.0f);
    Light* sun = NewDirectional(sunIntensity);
    sun->SetActuallyLightmapped(true);
    NewLight(kLightPoint, lampAt, Quaternionf::identity(),
             [&](Light& l)
             {
                 l.SetIntensity(lampIntensity);
                 l.SetRange(lampRange);
             });

    Camera* camera = NewCamera(kRenderingPathForward);
    for (int sunMode : {kLightmappingAuto, kLightmappingRealtimeOnly})
        for (int path : {kRenderingPathForward, kRenderingPathPrePass})
        {
            SCOPED_TRACE(testing::Message() << (path == kRenderingPathForward ? "forward" : "deferred") << ", sun "
                                            << (sunMode == kLightmappingAuto ? "baked" : "realtime"));
            sun->SetLightmapping(sunMode);
            camera->SetRenderingPath(path);
            const std::vector<UInt8> pixels = RenderAndRead(*camera);
            for (int y : {6, 16, 26})
                for (int x : {6, 16, 26})
                {
                    // The sun looks along the camera's axis: N.L = 1.
                    const Vector3f toLamp = lampAt - PlanePoint(x, y, 5.0f);
                    const float distanceSq = Dot(toLamp, toLamp);
                    const float realtime = (sunMode == kLightmappingAuto ? 0.0f : 2.0f * sunIntensity) +
                                           2.0f * lampIntensity * (-toLamp.z / std::sqrt(distanceSq)) *
                                               LightAttenuationCurve(distanceSq / (lampRange * lampRange));
                    const float expected[4] = {baked[0] + realtime, baked[1] + realtime, baked[2] + realtime, 1.0f};
                    SCOPED_TRACE(testing::Message() << x << ", " << y);
                    ExpectColour(Pixel(pixels, x, y), expected, 4);
                }
        }
}
} // namespace

namespace
{
// A point light with shadows fades to nothing at its range on both paths, wherever its lit disc lies on the plane:
// drawn deferred as a full-screen quad from in front of the camera and from behind it, and as a sphere shape.
TEST_F(PrePassGLTest, APointLightFadesToNothingAtItsRangeOnBothPaths)
{
    ASSERT_NE(NewPlane(Vector3f(0.0f, 0.0f, 5.0f), 5.0f), nullptr);
    m_Settings->SetAmbientLight(ColorRGBA(0.0f, 0.0f, 0.0f, 1.0f));
    struct Case
    {
        Vector3f position;
        float range;
    };
    const float intensity = 1.5f;
    Camera* camera = NewCamera(kRenderingPathForward);
    for (const Case c :
         {Case{{0.0f, 0.0f, 3.0f}, 3.0f}, Case{{0.0f, 0.5f, -1.0f}, 6.5f}, Case{{1.5f, 0.5f, 4.5f}, 2.0f}})
    {
        Light* light = NewLight(kLightPoint, c.position, Quaternionf::identity(),
                                [&](Light& l)
                                {
                                    l.SetIntensity(intensity);
                                    l.SetRange(c.range);
                                    l.SetShadows(kShadowHard);
                                });
        for (int path : {kRenderingPathForward, kRenderingPathPrePass})
        {
            SCOPED_TRACE(testing::Message() << (path == kRenderingPathForward ? "forward" : "deferred") << ", light at "
                                            << c.position.z << " range " << c.range);
            camera->SetRenderingPath(path);
            const std::vector<UInt8> pixels = RenderAndRead(*camera);
            int lit = 0, beyond = 0;
            for (int y = 0; y < kSize; ++y)
                for (int x = 0; x < kSize; ++x)
                {
                    const Vector3f toLight = c.position - PlanePoint(x, y, 5.0f);
                    const float distanceSq = Dot(toLight, toLight);
                    const float value = 2.0f * intensity * std::max(-toLight.z / std::sqrt(distanceSq), 0.0f) *
                                        LightAttenuationCurve(distanceSq / (c.range * c.range));
                    const float expected[4] = {value, value, value, 1.0f};
                    SCOPED_TRACE(testing::Message() << x << ", " << y);
                    // The shadow cube map's texels move a pixel close under the light by a step or two more.
                    ExpectColour(Pixel(pixels, x, y), expected, 6);
                    ++(distanceSq < c.range * c.range ? lit : beyond);
                }
            EXPECT_GT(lit, 20);
            EXPECT_GT(beyond, 20);
        }
        light->GetGameObject().SetActiveRecursively(false);
    }
}
} // namespace

namespace
{
// Without a visible light, a small light buffer of the neutral value stands in (white in low dynamic range, black
// with HDR): the plane shows the ambient light alone either way.
TEST_F(PrePassGLTest, WithoutLightsTheNeutralLightBufferLeavesTheAmbient)
{
    ASSERT_NE(NewPlane(Vector3f(0.0f, 0.0f, 5.0f), 1.0f), nullptr);
    const ColorRGBA ambient(0.2f, 0.4f, 0.6f, 1.0f);
    m_Settings->SetAmbientLight(ambient);
    const float expected[4] = {ambient.r, ambient.g, ambient.b, 1.0f};
    Camera* camera = NewCamera(kRenderingPathPrePass);
    for (bool hdr : {false, true})
    {
        SCOPED_TRACE(hdr ? "HDR" : "LDR");
        camera->SetHDR(hdr);
        ExpectColour(Pixel(RenderAndRead(*camera), kSize / 2, kSize / 2), expected, 2);
    }
}
} // namespace

namespace
{
// Two deferred objects of different materials side by side: each pass set-up is made again for the next material, so
// each shows its own colour lit by the light.
TEST_F(PrePassGLTest, EachDeferredObjectDrawsWithItsOwnMaterial)
{
    MeshRenderer* red = NewPlane(Vector3f(-1.5f, 0.0f, 5.0f), 1.0f);
    MeshRenderer* green = NewPlane(Vector3f(1.5f, 0.0f, 5.0f), 1.0f);
    ASSERT_NE(red, nullptr);
    ASSERT_NE(green, nullptr);
    red->GetMaterial(0)->SetColor(FastPropertyName("_Color"), ColorRGBA(1.0f, 0.0f, 0.0f, 1.0f));
    green->GetMaterial(0)->SetColor(FastPropertyName("_Color"), ColorRGBA(0.0f, 1.0f, 0.0f, 1.0f));
    NewDirectional(0.4f);
    m_Settings->SetAmbientLight(ColorRGBA(0.0f, 0.0f, 0.0f, 1.0f));
    Camera* camera = NewCamera(kRenderingPathPrePass);
    const std::vector<UInt8> pixels = RenderAndRead(*camera);

    // N.L = 1: each light counts twice its intensity.
    const float redLit[4] = {0.8f, 0.0f, 0.0f, 1.0f};
    const float greenLit[4] = {0.0f, 0.8f, 0.0f, 1.0f};
    ExpectColour(Pixel(pixels, 9, 16), redLit, 3);
    ExpectColour(Pixel(pixels, 22, 16), greenLit, 3);
}
} // namespace

namespace
{
// A deferred camera on the recording device, drawing into a 32 x 32 texture with a depth-stencil buffer.
class PrePassDepthResolveTest : public RenderLoopTest
{
protected:
    void SetUp() override
    {
        RenderLoopTest::SetUp();
        DeviceCaps& caps = GetDeviceCaps();
        caps.graphicsShaderLevel = 30;
        caps.supportsFragmentPrograms = true;
        caps.supportsRenderTextures = true;
        caps.supportsRenderTextureFormat[kRTFormatARGB32] = true;
        caps.supportsRenderTextureFormat[kRTFormatDepth] = true;
        caps.supportsPackedDepthStencil = true;
        caps.supportsTwoSidedStencil = true;
        caps.renderTextureStencil = true;
        RenderBufferManager::InitRenderBufferManager();
        m_Target = NewResetObject<RenderTexture>();
        m_Target->SetWidth(32);
        m_Target->SetHeight(32);
        m_Target->SetDepthFormat(kDepthFormat24);
        m_Target->AwakeObject(kAwakeFromCode);
        ASSERT_TRUE(m_Target->Create());
        m_Camera->SetTargetTexture(m_Target);
        m_Camera->SetRenderingPath(kRenderingPathPrePass);
    }
    void TearDown() override
    {
        RenderTexture::SetActive(nullptr);
        RenderBufferManager::CleanupInstance();
        RenderBufferManager::CleanupRenderBufferManager();
        RenderLoopTest::TearDown();
    }

    RenderTexture* m_Target = nullptr;
};

// The device that cannot sample its depth buffer in place has it copied into a camera-sized texture of the loop's
// after the base pass and before the final pass; other kinds, or the same kind without the capability, never resolve.
TEST_F(PrePassDepthResolveTest, TheDepthIsResolvedBetweenTheBasePassAndTheFinalPassOnlyWhereTheDeviceAsks)
{
    NewQuad(Vector3f(0.0f, 0.0f, 5.0f),
            MaterialWithPasses(PassOf("PREPASSBASE", "1, 0, 0, 1") + PassOf("PREPASSFINAL", "0, 0, 1, 1")));
    struct Case
    {
        GfxBackendKind kind;
        bool depthReads;
        bool resolve;
        bool resolves;
    };
    const Case cases[] = {{kGfxBackendD3D9, true, true, true},
                          {kGfxBackendD3D9, true, false, false},
                          {kGfxBackendD3D9, false, true, false},
                          {kGfxBackendOpenGL, true, true, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " reads " << c.depthReads << " resolve " << c.resolve);
        m_Device->ReportKind(c.kind);
        GetDeviceCaps().supportsDepthTextureReads = c.depthReads;
        GetDeviceCaps().supportsDepthResolve = c.resolve;
        m_Device->m_Resolves.clear();
        Events().clear();
        UpdateQueuedRenderers();
        m_Camera->CullForFrame();
        m_Camera->Render(kRenderFlagSetRenderTarget, nullptr, EngineString());

        const std::vector<std::string>& events = Events();
        const auto base = std::find(events.begin(), events.end(), "draw [1 0 0 1]");
        const auto final = std::find(events.begin(), events.end(), "draw [0 0 1 1]");
        ASSERT_NE(base, events.end()) << "the object was drawn deferred";
        ASSERT_NE(final, events.end());
        if (!c.resolves)
        {
            EXPECT_TRUE(m_Device->m_Resolves.empty());
            continue;
        }
        ASSERT_EQ(m_Device->m_Resolves.size(), 1u);
        const auto resolve = std::find(events.begin(), events.end(), "resolve depth");
        EXPECT_LT(base - events.begin(), resolve - events.begin());
        EXPECT_LT(resolve - events.begin(), final - events.begin());
        // The target's depth went into a colour texture of the camera's size, not the target's own.
        const DrawLogDevice::Resolve& r = m_Device->m_Resolves[0];
        EXPECT_EQ(r.boundDepth, m_Target->GetDepthSurface());
        ASSERT_NE(r.into, nullptr);
        EXPECT_TRUE(r.into->colorSurface);
        EXPECT_NE(r.into->textureID, m_Target->GetTextureID());
        EXPECT_EQ(r.into->width, 32);
        EXPECT_EQ(r.into->height, 32);
        EXPECT_EQ(RenderBufferManager::Instance()->GetTakenCount(), 0) << "the resolved texture went back";
    }
}
} // namespace
