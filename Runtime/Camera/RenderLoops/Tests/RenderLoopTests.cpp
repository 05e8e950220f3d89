// A camera's render loop on the recording device: the order of DrawCulledScene's steps, which pass calls the queue
// renderables, the vertex-lit path, and the temporary textures the loop gives back.

#include "Runtime/Camera/RenderLoops/RenderLoop.h"

#include "Runtime/Camera/CameraHooks.h"
#include "Runtime/Camera/ImageFilters.h"
#include "Runtime/Camera/LightProbes.h"
#include "Runtime/Camera/Projector.h"
#include "Runtime/Camera/RenderLoops/Tests/RenderLoopGLTestSupport.h"
#include "Runtime/Camera/RenderLoops/Tests/RenderLoopTestSupport.h"
#include "Runtime/Camera/RenderLoops/VertexLitLoop.h"
#include "Runtime/Graphics/BuiltinTextures.h"
#include "Runtime/Graphics/CubemapTexture.h"
#include "Runtime/Graphics/LightmapSettings.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/Texture3D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Graphics/TextureSettings.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Shaders/BuiltinShaders.h"
#include "Runtime/Shaders/Tests/ShaderGLTestSupport.h"
#include "Testing/ScopedManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

using namespace renderlooptest;

namespace
{
class DrawCulledSceneTest : public RenderLoopTest
{
protected:
    void SetUp() override
    {
        RenderLoopTest::SetUp();
        static CameraHooks hooks{};
        hooks.RenderImageFilters = [](Camera&, RenderTexture*, bool afterOpaque)
        { Events().push_back(afterOpaque ? "filters after opaque" : "filters"); };
        SetCameraHooks(&hooks);
        m_Light = NewPoint(Vector3f(0.0f, 0.0f, 3.0f), 1.0f);
        m_Opaque = NewQuad(Vector3f(0.0f, 0.0f, 5.0f), MaterialWithPasses(PassOf("ALWAYS", "1, 0, 0, 1")));
        m_Transparent = NewQuad(Vector3f(0.0f, 0.0f, 6.0f), MaterialWithPasses("Tags { \"Queue\"=\"Transparent\" } " +
                                                                               PassOf("ALWAYS", "0, 1, 0, 1")));
        m_Projector.action = [] {
            Events().push_back("projector, lights culled: " +
                               std::to_string(GetLightRegistry().GetVisibleLights().size()));
        };
        m_Overlay.action = [] { Events().push_back("overlay"); };
        m_Manager->AddRenderable(2450, &m_Projector);
        m_Manager->AddRenderable(5000, &m_Overlay);
    }
    void TearDown() override
    {
        SetCameraHooks(nullptr);
        RenderLoopTest::TearDown();
    }

    // The events with the skybox's own (its projection and its draws) folded into one "skybox".
    static std::vector<std::string> FoldedEvents()
    {
        std::vector<std::string> folded;
        for (const std::string& e : Events())
        {
            const bool skybox = e == "projection" || e == "draw [0.5 0.5 0.5 1]";
            const std::string name = skybox ? "skybox" : e;
            if (!(skybox && !folded.empty() && folded.back() == "skybox"))
                folded.push_back(name);
        }
        return folded;
    }

    Light* m_Light = nullptr;
    MeshRenderer* m_Opaque = nullptr;
    MeshRenderer* m_Transparent = nullptr;
    TestRenderable m_Projector;
    TestRenderable m_Overlay;
};
} // namespace

TEST_F(DrawCulledSceneTest, StepsRunInOrderAndQueueRenderablesOnceInTheirPass)
{
    SetCurrentColorSpace(kLinearColorSpace);
    m_Settings->SetSkyboxMaterial(MaterialWithPasses(PassOf("ALWAYS", "0.5, 0.5, 0.5, 1")));
    ASSERT_EQ(m_Camera->GetClearFlags(), UInt32(kCameraClearSkybox));

    DrawCulledScene(*m_Loop, kRenderingPathForward, Output({m_Transparent, m_Opaque}), false);

    EXPECT_EQ(FoldedEvents(), (std::vector<std::string>{"srgb on", "draw [1 0 0 1]", "projector, lights culled: 1",
                                                        "srgb off", // opaque
                                                        "srgb on", "skybox", "srgb off", "filters after opaque", //
                                                        "srgb on", "draw [0 1 0 1]", "srgb off"})); // transparent
    // The camera is over: its lights are forgotten.
    EXPECT_TRUE(GetLightRegistry().GetVisibleLights().empty());

    // Skipping queue renderables; and in gamma space nothing writes through sRGB.
    SetCurrentColorSpace(kGammaColorSpace);
    Events().clear();
    DrawCulledScene(*m_Loop, kRenderingPathForward, Output({m_Transparent, m_Opaque}), true);
    EXPECT_EQ(FoldedEvents(),
              (std::vector<std::string>{"srgb off", "draw [1 0 0 1]", "srgb off", "srgb off", "skybox", "srgb off",
                                        "filters after opaque", "srgb off", "draw [0 1 0 1]", "srgb off"}));
}

TEST_F(DrawCulledSceneTest, AProjectorAfterTheLastOpaqueObjectStillRendersInTheOpaquePass)
{
    // Every object transparent: the 2450 registration runs when the opaque pass ends, not with the objects.
    DrawCulledScene(*m_Loop, kRenderingPathForward, Output({m_Transparent}), false);
    EXPECT_EQ(std::count(Events().begin(), Events().end(), "projector, lights culled: 1"), 1);
    EXPECT_LT(std::find(Events().begin(), Events().end(), "projector, lights culled: 1") - Events().begin(),
              std::find(Events().begin(), Events().end(), "draw [0 1 0 1]") - Events().begin());
    EXPECT_EQ(std::count(Events().begin(), Events().end(), "overlay"), 0);
}

TEST_F(DrawCulledSceneTest, ACameraRenderedInsideAnotherLeavesTheOuterCamerasLightsInPlace)
{
    // The inner camera looks away from the light; its own cull and end must not touch the outer camera's records.
    GameObject* innerObject = NewPlacedObject("Inner", Vector3f(0.0f, 0.0f, -50.0f));
    Camera* inner = NewResetObject<Camera>();
    innerObject->AttachComponent(*inner);
    innerObject->MakeActive();
    bool insideInner = false;
    m_Projector.action = [&]
    {
        if (insideInner)
            return;
        insideInner = true;
        inner->RenderFromScript(0, nullptr, EngineString());
        insideInner = false;
    };
    std::vector<std::size_t> lightsSeen;
    TestRenderable transparentPass;
    transparentPass.action = [&] { lightsSeen.push_back(GetLightRegistry().GetVisibleLights().size()); };
    m_Manager->AddRenderable(3000, &transparentPass);

    m_Camera->CullForFrame();
    m_Camera->Render(0, nullptr, EngineString());

    m_Manager->RemoveRenderable(&transparentPass);
    // The inner camera's pass came first, then the outer camera's, which still sees its one light.
    ASSERT_FALSE(lightsSeen.empty());
    EXPECT_EQ(lightsSeen.back(), 1u);
    EXPECT_TRUE(GetLightRegistry().GetVisibleLights().empty());
}

TEST_F(DrawCulledSceneTest, ADeferredCameraDrawsItsOpaqueObjectsOneByOneThroughTheForwardPath)
{
    // Two objects whose draws would share a batch on a forward camera.
    Material* material = MaterialWithPasses(PassOf("FORWARDBASE", "1, 1, 0, 1"));
    MeshRenderer* a = NewQuad(Vector3f(-1.0f, 0.0f, 5.0f), material);
    MeshRenderer* b = NewQuad(Vector3f(1.0f, 0.0f, 5.0f), material);
    for (int path : {kRenderingPathForward, kRenderingPathPrePass})
    {
        m_Device->ClearCalls();
        Events().clear();
        DrawCulledScene(*m_Loop, path, Output({a, b, m_Transparent}), false);
        // One pass set-up for the batch, or one per object as the deferred path's leftovers; then the transparent one.
        EXPECT_EQ(m_Device->CallsNamed("SetVertexColor").size(), path == kRenderingPathForward ? 2u : 3u) << path;
        EXPECT_EQ(std::count(Events().begin(), Events().end(), "projector, lights culled: 1"), 1) << path;
        EXPECT_TRUE(GetLightRegistry().GetVisibleLights().empty()) << path;
    }
}

TEST_F(DrawCulledSceneTest, TheVertexLitPathLightsObjectsWithFixedFunctionLights)
{
    Material* vertexLit = MaterialWithPasses(PassOf("VERTEX", "1, 1, 0, 1"));
    Material* forwardOnly = MaterialWithPasses(PassOf("FORWARDBASE", "1, 0, 1, 1"));
    MeshRenderer* lit = NewQuad(Vector3f(-1.0f, 0.0f, 5.0f), vertexLit);
    MeshRenderer* unlit = NewQuad(Vector3f(1.0f, 0.0f, 5.0f), forwardOnly);
    static bool s_ActiveDuringProjector;
    s_ActiveDuringProjector = true;
    m_Projector.action = [] { s_ActiveDuringProjector = VertexLitLoopActive(); };

    DrawCulledScene(*m_Loop, kRenderingPathVertexLit, Output({m_Transparent, lit, unlit, m_Opaque}), false);

    // The forward-only shader draws nothing on a vertex-lit camera; the opaque objects go first, in material order.
    std::vector<std::string> colours = DrawnColours();
    ASSERT_EQ(colours.size(), 3u);
    std::sort(colours.begin(), colours.begin() + 2);
    EXPECT_EQ(colours, (std::vector<std::string>{"[1 0 0 1]", "[1 1 0 1]", "[0 1 0 1]"}));
    EXPECT_FALSE(m_Device->CallsNamed("SetFixedLight").empty());
    EXPECT_FALSE(s_ActiveDuringProjector);
    EXPECT_FALSE(VertexLitLoopActive());
}

TEST_F(RenderLoopTest, TheLoopGivesBackEveryTemporaryTextureItListed)
{
    DeviceCaps& caps = GetDeviceCaps();
    caps.supportsRenderTextures = true;
    caps.supportsRenderTextureFormat[kRTFormatARGB32] = true;
    RenderBufferManager::InitRenderBufferManager();
    RenderBufferManager& pool = *RenderBufferManager::Instance();
    RenderLoop& loop = *m_Loop;
    // More than the eight slots a loop starts with.
    for (int i = 0; i < 10; ++i)
        loop.AddTempRenderTexture(
            pool.GetTempBuffer(16 + i, 16, 0, kRTFormatARGB32, false, false, kRTReadWriteDefault));
    ASSERT_EQ(pool.GetTakenCount(), 10);
    EXPECT_EQ(loop.GetTempRenderTextureCount(), 10);
    loop.ReleaseTempRenderTextures();
    EXPECT_EQ(pool.GetTakenCount(), 0);
    EXPECT_EQ(loop.GetTempRenderTextureCount(), 0);

    // What a render leaves listed goes back when the next one starts.
    loop.AddTempRenderTexture(pool.GetTempBuffer(16, 16, 0, kRTFormatARGB32, false, false, kRTReadWriteDefault));
    DrawCulledScene(loop, kRenderingPathForward, Output({}), false);
    EXPECT_EQ(pool.GetTakenCount(), 0);
    RenderBufferManager::CleanupInstance();
    RenderBufferManager::CleanupRenderBufferManager();
}

// The diffuse shader's Lambert term of the light plus the ambient.
TEST_F(RenderLoopGLTest, ADirectionalLightLightsADiffuseQuadByLambert)
{
    // The camera at the origin looks along +z at a 2 x 2 quad 5 ahead, whose normal faces it.
    Camera* camera = NewForwardCamera();
    ASSERT_EQ(camera->GetActualRenderingPath(), kRenderingPathForward);

    MeshRenderer* quad = NewDiffuseQuad();
    ASSERT_NE(quad, nullptr);

    // The light turned 60 degrees about y from the camera's direction: N.L = cos 60.
    const float angle = 60.0f * kPI / 180.0f;
    NewDirectional(0.5f, AxisAngleToQuaternion(Vector3f(0.0f, 1.0f, 0.0f), angle),
                   [](Light& light) { light.SetColor(ColorRGBA(0.8f, 0.6f, 0.4f, 1.0f)); });
    const ColorRGBA ambient(0.2f, 0.1f, 0.3f, 1.0f);
    m_Settings->SetAmbientLight(ambient);

    UpdateQueuedRenderers();
    camera->CullForFrame();
    camera->Render(kRenderFlagSetRenderTarget, nullptr, EngineString());

    // The shader counts the light twice its colour (colour times intensity) and the ambient once; white albedo.
    const float lambert = std::cos(angle);
    const float expected[4] = {ambient.r + 2.0f * 0.8f * 0.5f * lambert, ambient.g + 2.0f * 0.6f * 0.5f * lambert,
                               ambient.b + 2.0f * 0.4f * 0.5f * lambert, 1.0f};
    const std::vector<UInt8> pixels = ReadSurface();
    const UInt8* p = &pixels[(std::size_t(kSize / 2) * kSize + kSize / 2) * 4];
    ExpectColour({p[0], p[1], p[2], p[3]}, expected, 2);
    // Outside the quad the clear colour stays.
    EXPECT_EQ(int(pixels[0]) + int(pixels[1]) + int(pixels[2]), 0);
}

// A probe-lit sphere lit by nothing but the scene's probes: every probe holds the same set (a constant and a linear
// term), so each pixel shows that set's diffuse light at the normal of the sphere point it sees: the constant term
// times Y00, and the linear terms times the cosine lobe's 2/3, with the real basis of degree 1 (sqrt(3 / (4 pi))
// times -y, z and -x).
TEST_F(RenderLoopGLTest, AProbeLitSphereShowsTheProbesLightAtEachNormal)
{
    Camera* camera = NewForwardCamera();

    // A sphere of radius 1.5, 5 ahead, finely cut so that its interpolated normals stay close to the true ones.
    constexpr float kRadius = 1.5f, kDepth = 5.0f;
    constexpr int kStacks = 24, kSlices = 48;
    std::vector<Vector3f> positions;
    std::vector<Vector3f> normals;
    for (int stack = 0; stack <= kStacks; ++stack)
    {
        const float theta = kPI * float(stack) / kStacks;
        for (int slice = 0; slice <= kSlices; ++slice)
        {
            const float phi = 2.0f * kPI * float(slice) / kSlices;
            const Vector3f n(std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi));
            normals.push_back(n);
            positions.push_back(n * kRadius);
        }
    }
    std::vector<UInt16> indices;
    auto addTriangle = [&](int a, int b, int c)
    {
        // Front faces wind so that the cross product points out of the sphere.
        const Vector3f centre = positions[a] + positions[b] + positions[c];
        if (Dot(Cross(positions[b] - positions[a], positions[c] - positions[a]), centre) < 0.0f)
            std::swap(b, c);
        indices.insert(indices.end(), {UInt16(a), UInt16(b), UInt16(c)});
    };
    for (int stack = 0; stack < kStacks; ++stack)
        for (int slice = 0; slice < kSlices; ++slice)
        {
            const int a = stack * (kSlices + 1) + slice, b = a + kSlices + 1;
            if (stack > 0)
                addTriangle(a, b, a + 1);
            if (stack < kStacks - 1)
                addTriangle(a + 1, b, b + 1);
        }
    Mesh* mesh = rendertest::NewMesh(positions, {indices});
    for (std::size_t i = 0; i < normals.size(); ++i)
        mesh->GetNormalBegin()[int(i)] = normals[i];
    mesh->SetChannelsDirty(1u << kVertexChannelNormal, false);
    auto* shader =
        static_cast<Shader*>(Object::CreateObjectOfClass(kClassIDShader, 0, kMemBaseObject, kCreateObjectDefault));
    ASSERT_TRUE(shader->SetScript(EngineString(FindBuiltinShaderText(kDefaultDiffuseShaderResource))));
    MeshRenderer* sphere = rendertest::NewMeshRendererAt(mesh, Vector3f(0.0f, 0.0f, kDepth));
    sphere->SetMaterialCount(1);
    sphere->SetMaterial(PPtr<Material>(Material::CreateWithShader(shader, 0)), 0);
    sphere->SetUseLightProbes(true);
    m_Settings->SetAmbientLight(ColorRGBA(0.0f, 0.0f, 0.0f, 1.0f));

    // Probes around the sphere, each with the constant term c and the linear terms l (coefficients 1 to 3) per
    // channel.
    const float c[3] = {1.2f, 0.9f, 0.6f};
    const float l[3][3] = {{0.3f, -0.3f, 0.2f}, {0.2f, -0.4f, 0.1f}, {0.25f, -0.2f, 0.15f}}; // [coefficient][channel]
    ScopedManager<LightmapSettings> lightmaps(kLightmapSettingsSlot);
    SetUniformProbes(*lightmaps, Vector3f(-3, -3, 2), Vector3f(3, 3, 8), c, l);

    UpdateQueuedRenderers();
    camera->CullForFrame();
    camera->Render(kRenderFlagSetRenderTarget, nullptr, EngineString());

    const std::vector<UInt8> pixels = ReadSurface();
    const float tanHalf = std::tan(30.0f * kPI / 180.0f);
    int checked = 0;
    for (int row = 0; row < kSize; row += 2)
        for (int x = 0; x < kSize; x += 2)
        {
            // The ray through the pixel's centre meets the sphere at the point whose normal it sees.
            const Vector3f ray = NormalizeSafe(Vector3f(((float(x) + 0.5f) / kSize * 2.0f - 1.0f) * tanHalf,
                                                        ((float(row) + 0.5f) / kSize * 2.0f - 1.0f) * tanHalf, 1.0f));
            const Vector3f centre(0.0f, 0.0f, kDepth);
            const float along = Dot(ray, centre);
            const float miss = Dot(centre, centre) - along * along;
            if (miss > kRadius * kRadius)
                continue;
            const Vector3f n = (ray * (along - std::sqrt(kRadius * kRadius - miss)) - centre) / kRadius;
            // Near the rim a pixel's few normals differ too much to compare with one.
            if (n.z > -0.4f)
                continue;
            float expected[4];
            UniformProbeLight(c, l, n, expected);
            SCOPED_TRACE(testing::Message()
                         << "pixel " << x << "," << row << " normal " << n.x << "," << n.y << "," << n.z);
            const UInt8* p = &pixels[(std::size_t(row) * kSize + std::size_t(x)) * 4];
            ExpectColour({p[0], p[1], p[2], p[3]}, expected, 3);
            ++checked;
        }
    EXPECT_GE(checked, 20);
}

// A projector whose material multiplies what lies below by its texture darkens the quad it shines on by the texture's
// colour inside its footprint, and leaves the quad's own colour outside it: the texture's border texels are white
// and it clamps, so only the inner texels darken.
TEST_F(RenderLoopGLTest, AMultiplyProjectorDarkensItsFootprintOnTheQuadBelow)
{
    Camera* camera = NewForwardCamera();
    // A 5 x 5 quad 5 ahead in an unlit colour.
    constexpr float kHalf = 2.5f, kDepth = 5.0f;
    Mesh* mesh = rendertest::NewMesh(
        {{-kHalf, -kHalf, 0.0f}, {-kHalf, kHalf, 0.0f}, {kHalf, kHalf, 0.0f}, {kHalf, -kHalf, 0.0f}},
        {{0, 1, 2, 0, 2, 3}});
    MeshRenderer* quad = rendertest::NewMeshRendererAt(mesh, Vector3f(0.0f, 0.0f, kDepth));
    quad->SetMaterialCount(1);
    quad->SetMaterial(PPtr<Material>(Material::CreateWithShaderText(
                          "Shader \"Test/Unlit\" { SubShader { Pass { Color (0.8, 0.6, 0.4, 1) } } }", 0)),
                      0);

    // 16 x 16 texels, point-sampled and clamped: white on the border, the darkening colour inside.
    constexpr int kTexels = 16;
    const ColorRGBA inner(128.0f / 255.0f, 192.0f / 255.0f, 64.0f / 255.0f, 1.0f);
    auto* cookie = static_cast<Texture2D*>(
        Object::CreateObjectOfClass(kClassIDTexture2D, 0, kMemBaseObject, kCreateObjectDefault));
    ASSERT_TRUE(cookie->InitTexture(kTexels, kTexels, kTexFormatRGBA32, 0, 1));
    for (int y = 0; y < kTexels; ++y)
        for (int x = 0; x < kTexels; ++x)
        {
            const bool border = x == 0 || y == 0 || x == kTexels - 1 || y == kTexels - 1;
            cookie->SetPixel(0, x, y, border ? ColorRGBA(1, 1, 1, 1) : inner);
        }
    cookie->SetFilterMode(kTexFilterNearest);
    cookie->SetWrapMode(kTexWrapClamp);
    cookie->UpdateImageData();
    Material* multiply =
        Material::CreateWithShaderText("Shader \"Test/ProjectorMultiply\" {\n"
                                       "  Properties { _ShadowTex (\"Cookie\", 2D) = \"\" { TexGen ObjectLinear } }\n"
                                       "  SubShader { Pass {\n"
                                       "    ZWrite Off Blend DstColor Zero\n"
                                       "    SetTexture [_ShadowTex] { combine texture Matrix [_Projector] }\n"
                                       "  } }\n"
                                       "}",
                                       0);
    multiply->SetTexture(FastPropertyName("_ShadowTex"), cookie);

    // An orthographic projector at the camera, looking the same way, 3 units across.
    constexpr float kProjectorSize = 1.5f;
    GameObject* projectorObject = NewPlacedObject("Projector", Vector3f::zero);
    Projector* projector = NewResetObject<Projector>();
    projector->SetMaterial(PPtr<Material>(multiply));
    projector->SetOrthographic(true);
    projector->SetOrthographicSize(kProjectorSize);
    projectorObject->AttachComponent(*projector);
    projectorObject->MakeActive();

    UpdateQueuedRenderers();
    camera->CullForFrame();
    camera->Render(kRenderFlagSetRenderTarget, nullptr, EngineString());

    // Along the middle row: the world x a pixel centre sees on the quad, through the camera's 60 degrees.
    const std::vector<UInt8> pixels = ReadSurface();
    const float halfWidth = kDepth * std::tan(30.0f * kPI / 180.0f);
    const float quadColour[3] = {0.8f, 0.6f, 0.4f};
    const float innerColour[3] = {inner.r, inner.g, inner.b};
    const float innerEdge = kProjectorSize * float(kTexels - 2) / float(kTexels);
    int darkened = 0, plain = 0;
    for (int x = 0; x < kSize; ++x)
    {
        const float worldX = ((float(x) + 0.5f) / float(kSize) * 2.0f - 1.0f) * halfWidth;
        const float distance = std::fabs(worldX);
        // Pixels near the footprint's inner and outer edges could go either way.
        const bool inside = distance < innerEdge - 0.15f;
        const bool outside = distance > kProjectorSize + 0.15f && distance < kHalf - 0.15f;
        if (!inside && !outside)
            continue;
        float expected[4] = {0, 0, 0, 1};
        for (int c = 0; c < 3; ++c)
            expected[c] = quadColour[c] * (inside ? innerColour[c] : 1.0f);
        SCOPED_TRACE(testing::Message() << "pixel " << x);
        const UInt8* p = &pixels[(std::size_t(kSize / 2) * kSize + std::size_t(x)) * 4];
        ExpectColour({p[0], p[1], p[2], p[3]}, expected, 2);
        ++(inside ? darkened : plain);
    }
    EXPECT_GE(darkened, 10);
    EXPECT_GE(plain, 4);
}

// A filter that runs after the opaque objects copies the scene into the chain's next texture, which draws with the
// scene's depth buffer: a transparent quad behind an opaque one stays hidden where the opaque one covers it. Without
// the shared depth the transparent quad would cover the whole picture.
namespace
{
Material* s_CopyMaterial = nullptr;

void CopyFilter(Object*, RenderTexture* source, RenderTexture* destination)
{
    ImageFilters::Blit(source, destination, *s_CopyMaterial, -1, true);
}

const CameraHooks kFilterChainHooks = []
{
    CameraHooks hooks{};
    FillImageFilterCameraHooks(hooks);
    return hooks;
}();

MeshRenderer* NewUnlitQuad(float left, float right, float depth, const char* colour, bool transparent)
{
    Mesh* mesh = rendertest::NewMesh(
        {{left, -3.0f, 0.0f}, {left, 3.0f, 0.0f}, {right, 3.0f, 0.0f}, {right, -3.0f, 0.0f}}, {{0, 1, 2, 0, 2, 3}});
    std::string text = std::string("Shader \"Test/Unlit\" { SubShader { Tags { \"Queue\" = \"") +
                       (transparent ? "Transparent" : "Geometry") + "\" } Pass { " +
                       (transparent ? "ZWrite Off " : "") + "Color " + colour + " } } }";
    MeshRenderer* quad = rendertest::NewMeshRendererAt(mesh, Vector3f(0.0f, 0.0f, depth));
    quad->SetMaterialCount(1);
    quad->SetMaterial(PPtr<Material>(Material::CreateWithShaderText(EngineString(text.c_str()), 0)), 0);
    return quad;
}
} // namespace

TEST_F(RenderLoopGLTest, TheTransparentQueuesAfterAnOpaqueFilterDrawWithTheScenesDepth)
{
    SetCameraHooks(&kFilterChainHooks);
    RenderBufferManager::InitRenderBufferManager();
    struct Restore
    {
        ~Restore()
        {
            RenderTexture::SetActive(nullptr);
            RenderBufferManager::CleanupInstance();
            RenderBufferManager::CleanupRenderBufferManager();
            SetCameraHooks(nullptr);
            s_CopyMaterial = nullptr;
        }
    } restore;
    s_CopyMaterial = Material::CreateWithShaderText(
        EngineString("Shader \"Test/Copy\" { Properties { _MainTex (\"\", 2D) = \"white\" {} } SubShader { Pass {"
                     " ZTest Always Cull Off ZWrite Off SetTexture [_MainTex] { combine texture } } } }"),
        0);

    Camera* camera = NewForwardCamera();
    // Red and opaque over the left half, 3 ahead; green and transparent over everything, 6 ahead.
    NewUnlitQuad(-5.0f, 0.0f, 3.0f, "(1, 0, 0, 1)", false);
    NewUnlitQuad(-8.0f, 8.0f, 6.0f, "(0, 1, 0, 1)", true);
    Light* component = NewResetObject<Light>();
    camera->GetGameObject().AttachComponent(*component);
    ImageFilter filter;
    filter.component = component;
    filter.render = &CopyFilter;
    filter.afterOpaque = true;
    camera->AddImageFilter(filter);

    UpdateQueuedRenderers();
    camera->CullForFrame();
    camera->Render(kRenderFlagSetRenderTarget, nullptr, EngineString());
    RenderTexture::SetActive(nullptr);

    const std::vector<UInt8> pixels = ReadSurface();
    const float red[4] = {1, 0, 0, 1}, green[4] = {0, 1, 0, 1};
    for (int row : {4, 16, 27})
        for (int x : {2, 8, 13, 18, 24, 29})
        {
            SCOPED_TRACE(testing::Message() << "pixel " << x << "," << row);
            const UInt8* p = &pixels[(std::size_t(row) * kSize + std::size_t(x)) * 4];
            ExpectColour({p[0], p[1], p[2], p[3]}, x < kSize / 2 ? red : green, 2);
        }
    camera->RemoveImageFilter(filter);
    EXPECT_EQ(RenderBufferManager::Instance()->GetTakenCount(), 0);
}
