// The cloth renderer over an interactive cloth on the real kit: which channels it uploads and reports missing, when
// it pulls results and refills its buffer, the pause it holds while invisible, a renderer with nothing to draw, and
// on the software driver a flat cloth covering exactly the rectangle its particles span.

#include "Runtime/Dynamics/ClothRendering/Tests/ClothRenderingTestSupport.h"

using namespace clothtest;

namespace
{
// Runs each test on a device that records buffer uploads and draws, so the tests can count them
// and inspect their arguments.
class ClothRendererTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_Device = TAVIX_NEW(WatchingDevice, kMemRenderer)();
        // Installed before the scene starts, because a renderer asks the current device for its
        // buffer when it awakes.
        SetGfxDevice(m_Device);
        m_Scene.Start();
    }
    void TearDown() override
    {
        // The scene goes first, as a renderer's destructor frees its buffer through the device.
        m_Scene.Stop();
        DestroyGfxDevice();
    }

    ClothScene m_Scene;
    WatchingDevice* m_Device = nullptr;
};
} // namespace

// Draws one new cloth per case and compares the renderer's own masks with what reached the device.
TEST_F(ClothRendererTest, UploadsWhatTheClothHasAndReportsTheRestMissing)
{
    struct Case
    {
        const char* name;
        bool uv;
        UInt32 requested, missing;
    };
    const UInt32 uv0 = 1u << kVertexChannelTexCoord0, uv1 = 1u << kVertexChannelTexCoord1;
    const UInt32 tangent = 1u << kVertexChannelTangent;
    // The grid has a first UV set at most, so the second set and the tangents are missing whenever
    // they are requested. Colour is never missing, since the cloth supplies white.
    const Case cases[] = {
        {"all channels, first uv present", true, kAllChannels, uv1 | tangent},
        {"all channels, no uv", false, kAllChannels, uv0 | uv1 | tangent},
        {"position only", false, 1u << kVertexChannelPosition, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ClothRenderer& renderer = m_Scene.NewClothObject(&NewFlatGrid(3, 0, 0, 1, 1, c.uv));
        InteractiveCloth& cloth = ClothScene::ClothOf(renderer);
        WatchedVBO& vbo = *m_Device->m_VBO;
        // Each case makes a new renderer, so this makes sure the buffer being watched belongs to
        // the current one.
        ASSERT_EQ(renderer.GetVBO(), &vbo);

        renderer.Render(0, BindingsFor(c.requested));
        EXPECT_EQ(renderer.GetUploadedChannels(), c.requested);
        EXPECT_EQ(renderer.GetMissingChannels(), c.missing);
        ASSERT_EQ(vbo.m_Draws.size(), 1u);
        // Every index the buffer holds is drawn, over every drawn vertex.
        EXPECT_EQ(vbo.m_Draws[0].indexCount, int(cloth.GetRenderIndexCount()));
        // Three vertices a side make 2 by 2 quads, which is 8 triangles, 24 indices and 9
        // vertices.
        EXPECT_EQ(vbo.m_Draws[0].indexCount, 24);
        EXPECT_EQ(vbo.m_Draws[0].triangleCount, 8);
        EXPECT_EQ(vbo.m_Draws[0].vertexCount, 9);
        EXPECT_EQ(vbo.m_Indices.count, 24);
        EXPECT_EQ(vbo.m_Draws[0].missing, c.missing);
        EXPECT_EQ(vbo.m_Draws[0].present, c.requested & ~c.missing);
        // A channel pointer must be set exactly when its bit is in the present mask; the shift
        // binds before the bitwise and.
        for (int channel = 0; channel < kVertexChannelCount; channel++)
            EXPECT_EQ(vbo.m_Input.channels[channel] != nullptr, ((c.requested & ~c.missing) >> channel & 1u) != 0)
                << "channel " << channel;

        // Without colours of its own the cloth draws white.
        if ((c.requested & (1u << kVertexChannelColor)) != 0)
        {
            const auto* colours = static_cast<const ColorRGBA32*>(vbo.m_Input.channels[kVertexChannelColor]);
            for (int i = 0; i < vbo.m_Input.vertexCount; i++)
                EXPECT_EQ(colours[i], ColorRGBA32(255, 255, 255, 255)) << "vertex " << i;
        }
        DestroyObjectImmediately(&renderer.GetGameObject());
    }
}

// Walks through Render's branches on one renderer and counts uploads after each draw. The steps
// build on each other, so their order matters.
TEST_F(ClothRendererTest, PullsEachResultOnceAndRefillsALostBuffer)
{
    ClothRenderer& renderer = m_Scene.NewClothObject(&NewFlatGrid(3, 0, 0, 1, 1, true));
    InteractiveCloth& cloth = ClothScene::ClothOf(renderer);
    WatchedVBO& vbo = *m_Device->m_VBO;
    const UInt32 positions = 1u << kVertexChannelPosition;
    const VertexChannelBindings bindings = BindingsFor(positions);

    // The channel mask starts empty, so the first draw has to upload.
    renderer.Render(0, bindings);
    EXPECT_EQ(vbo.m_Uploads, 1);
    EXPECT_EQ(cloth.GetKitVertexCount(), 0u) << "the results are taken";
    renderer.Render(0, bindings);
    EXPECT_EQ(vbo.m_Uploads, 1) << "nothing new: the buffer is drawn as it is";

    // There has been no simulation and no new channel since the last draw, which leaves the lost
    // buffer as the only reason to upload.
    vbo.m_Lost = true;
    renderer.Render(0, bindings);
    EXPECT_EQ(vbo.m_Uploads, 2) << "a lost buffer is refilled";

    PhysicsSimulate();
    // Checked first, so that a simulation without results is not mistaken for a renderer that
    // failed to upload.
    ASSERT_NE(cloth.GetKitVertexCount(), 0u);
    renderer.Render(0, bindings);
    EXPECT_EQ(vbo.m_Uploads, 3) << "a new result is uploaded";
    // The cloth fell under gravity, and the bounds followed it.
    AABB bounds;
    renderer.GetWorldAABB(bounds);
    const Vector3f* drawn = cloth.GetRenderVertices();
    // The grid starts with its lower edge at y 0, so a negative value shows that it fell, and the
    // lower bound has to match the fallen vertex.
    EXPECT_LT(drawn[0].y, 0.0f);
    EXPECT_NEAR(bounds.GetMin().y, drawn[0].y, 1e-5f);
    EXPECT_NEAR(bounds.GetMax().x, 1.0f, 1e-3f);

    // Asking for a channel not uploaded uploads again, without a new result.
    renderer.Render(0, BindingsFor(positions | (1u << kVertexChannelNormal)));
    EXPECT_EQ(vbo.m_Uploads, 4);
    // Five draws against four uploads: only the second draw reused the buffer.
    EXPECT_EQ(vbo.m_Draws.size(), 5u);
}

TEST_F(ClothRendererTest, BoundsAreTheClothsInWorldSpaceUnderTheIdentity)
{
    ClothRenderer& renderer = m_Scene.NewClothObject(&NewFlatGrid(4, -1, 2, 3, 4, false), Vector3f(10, 0, 0));
    // No Render comes before this, so the bounds have to be right before anything is drawn.
    const TransformInfo& info = renderer.GetTransformInfo();
    // The object stands at x 10, yet the matrix is the identity: the vertices already contain that
    // offset, and a second one would move them twice.
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(info.worldMatrix.GetPtr()[i], Matrix4x4f::identity.GetPtr()[i]) << "element " << i;
    // The grid's x range of -1 to 3 moves by 10 to 9 to 13, while y stays at 2 to 4.
    EXPECT_NEAR(info.worldAABB.GetMin().x, 9.0f, 1e-5f);
    EXPECT_NEAR(info.worldAABB.GetMax().x, 13.0f, 1e-5f);
    EXPECT_NEAR(info.worldAABB.GetMin().y, 2.0f, 1e-5f);
    EXPECT_NEAR(info.worldAABB.GetMax().y, 4.0f, 1e-5f);
    // Local bounds are relative to the game object's position.
    EXPECT_NEAR(info.localAABB.GetMin().x, -1.0f, 1e-5f);
    EXPECT_NEAR(info.localAABB.GetMax().x, 3.0f, 1e-5f);
}

TEST_F(ClothRendererTest, InvisibleRendererHoldsOnePauseUntilSeenAgain)
{
    ClothRenderer& renderer = m_Scene.NewClothObject(&NewFlatGrid(3, 0, 0, 1, 1, false));
    InteractiveCloth& cloth = ClothScene::ClothOf(renderer);
    // No pause is held yet, so this call must not release one; the count of 1 below would
    // otherwise be off.
    renderer.OnBecameVisible();
    renderer.OnBecameInvisible();
    EXPECT_EQ(cloth.GetPauseCount(), 1);
    EXPECT_TRUE(cloth.IsPutToSleep());
    renderer.OnBecameInvisible();
    EXPECT_EQ(cloth.GetPauseCount(), 1) << "one pause, however often it is told";

    // Switching the setting off while invisible leaves the pause until the renderer is seen.
    renderer.SetPauseWhenNotVisible(false);
    EXPECT_EQ(cloth.GetPauseCount(), 1);
    renderer.OnBecameVisible();
    EXPECT_EQ(cloth.GetPauseCount(), 0);
    EXPECT_FALSE(cloth.IsPutToSleep());
    // With the setting off, going invisible takes no new pause and leaves the flag unset.
    renderer.OnBecameInvisible();
    EXPECT_EQ(cloth.GetPauseCount(), 0);
    EXPECT_FALSE(renderer.IsPausedByVisibility());
}

TEST_F(ClothRendererTest, NothingToDrawWithoutAClothOrItsMesh)
{
    struct Case
    {
        const char* name;
        bool withCloth;
    };
    // The first case makes GetCloth return null; the second gives a cloth with no vertices and no
    // results. Render returns before any upload in both.
    for (const Case& c : {Case{"no cloth component", false}, Case{"a cloth without a mesh", true}})
    {
        SCOPED_TRACE(c.name);
        ClothRenderer& renderer = m_Scene.NewClothObject(nullptr, Vector3f::zero, c.withCloth);
        renderer.Render(0, BindingsFor(kAllChannels));
        // Runs the visibility pair too, which must cope with having no cloth to pause or release.
        renderer.OnBecameInvisible();
        renderer.OnBecameVisible();
        EXPECT_TRUE(m_Device->m_VBO->m_Draws.empty());
        EXPECT_EQ(m_Device->m_VBO->m_Uploads, 0);
        AABB bounds;
        renderer.GetWorldAABB(bounds);
        EXPECT_EQ(bounds.m_Extent, Vector3f::zero);
        DestroyObjectImmediately(&renderer.GetGameObject());
    }
}

namespace
{
class ClothRendererGLTest : public ShaderGLTest
{
protected:
    void SetUp() override
    {
        ShaderGLTest::SetUp();
        // A fatal assertion in the base SetUp returns only from that function, so it is tested
        // here before the scene starts on a device that may not be ready.
        if (HasFatalFailure())
            return;
        m_Scene.Start();
    }
    void TearDown() override
    {
        m_Scene.Stop();
        ShaderGLTest::TearDown();
    }
    ClothScene m_Scene;
};
} // namespace

TEST_F(ClothRendererGLTest, FlatClothCoversTheRectangleItsParticlesSpan)
{
    // The cloth's particles are in world space, which the clip-space camera maps to the surface: the mesh's rectangle
    // moved by the game object's position. Edges fall between pixel centres.
    const Vector3f position(0.25f, -0.25f, 0.0f);
    // Adding the position gives a rectangle from -0.5 to 0.5 in x and from -0.25 to 0.5 in y. It
    // is off centre in y, so an upside-down image would fail.
    const float x0 = -0.75f, y0 = 0.0f, x1 = 0.25f, y1 = 0.75f;
    ClothRenderer& renderer = m_Scene.NewClothObject(&NewFlatGrid(5, x0, y0, x1, y1, false), position);
    // A fixed colour without culling or depth rejection makes the covered pixels depend on the
    // vertex positions alone, not on winding or earlier depth.
    Material* material = Material::CreateWithShaderText(
        EngineString("Shader \"Test/Solid\" { SubShader { Pass { ZTest Always Cull Off Color (0.2, 0.6, 1, 1) } } }"),
        0);
    renderer.SetMaterial(PPtr<Material>(material), 0);

    ClearSurface();
    LoadClipSpaceCamera();
    const TransformInfo& info = renderer.GetTransformInfo();
    // Uses the renderer's own matrix, so a matrix that repeated the object's position would shift
    // the rectangle and fail the test.
    m_Device->SetWorldMatrixAndKind(info.worldMatrix.GetPtr(), info.transformType);
    const VertexChannelBindings* bindings = material->SetPass(0, 0, false);
    ASSERT_NE(bindings, nullptr);
    renderer.Render(0, *bindings);

    // The shader's colour in bytes: 0.2, 0.6 and 1 times 255 are 51, 153 and 255.
    const std::array<int, 4> colour = {51, 153, 255, 255};
    EXPECT_TRUE(
        ShowsRects(ReadSurface(), {{x0 + position.x, y0 + position.y, x1 + position.x, y1 + position.y, colour}}));
}
