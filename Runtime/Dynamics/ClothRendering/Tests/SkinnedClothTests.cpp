// Skinned cloth on the real kit, fed skinned vertices as the renderer hands them over: its coefficients padded and
// cut to the particles and refused at a wrong count, the fade in and out, drag and inertia from the root's movement,
// and particles kept within their limits of the skin and written back in the root's rotated space.

#include "Runtime/Dynamics/ClothRendering/Tests/ClothRenderingTestSupport.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Testing/LogCapture.h"

#include <cmath>

using namespace clothtest;

namespace
{
// A skinned vertex as the renderer's CPU output holds it: position then normal.
struct SkinnedVertex
{
    Vector3f position, normal;
};

class SkinnedClothTest : public testing::Test
{
protected:
    void SetUp() override
    {
        SetGfxDevice(TAVIX_NEW(NullGfxDevice, kMemRenderer)());
        m_Scene.Start();
        m_Scene.m_Time->SetCaptureFramerate(50);
        m_Scene.m_Time->AdvanceFrameTime();
    }
    void TearDown() override
    {
        m_Scene.m_Time->SetCaptureFramerate(0);
        m_Scene.Stop();
        DestroyGfxDevice();
    }

    // An active game object whose skinned mesh renderer draws the mesh, with a skinned cloth.
    SkinnedCloth& NewSkinnedCloth(Mesh& mesh)
    {
        GameObject* gameObject = NewTestGameObject("Skinned", false);
        m_Root = NewResetObject<Transform>();
        gameObject->AttachComponent(*m_Root);
        m_Renderer = NewResetObject<SkinnedMeshRenderer>();
        gameObject->AttachComponent(*m_Renderer);
        m_Renderer->SetSharedMesh(PPtr<Mesh>(&mesh));
        SkinnedCloth* cloth = NewResetObject<SkinnedCloth>();
        gameObject->AttachComponent(*cloth);
        gameObject->MakeActive();
        return *cloth;
    }

    // The mesh's own vertices as the skin, moved by the offset.
    static std::vector<SkinnedVertex> SkinOf(Mesh& mesh, const Vector3f& offset = Vector3f::zero)
    {
        std::vector<SkinnedVertex> skin;
        for (int i = 0; i < mesh.GetVertexCount(); i++)
            skin.push_back({mesh.GetVertexBegin()[i] + offset, mesh.GetNormalBegin()[i]});
        return skin;
    }

    // One frame as the player runs it: late update, then the extra scenes with the skin handed over first.
    void Frame(SkinnedCloth& cloth, std::vector<SkinnedVertex>& skin)
    {
        m_Scene.m_Time->AdvanceFrameTime();
        cloth.LateUpdate();
        cloth.SetSkinnedVertices(&skin[0].position, &skin[0].normal, nullptr, int(sizeof(SkinnedVertex)));
        m_Scene.m_Physics->StepExtraScenes();
    }

    ClothScene m_Scene;
    Transform* m_Root = nullptr;
    SkinnedMeshRenderer* m_Renderer = nullptr;
};
} // namespace

TEST_F(SkinnedClothTest, CoefficientsFollowTheParticlesAndAWrongCountIsRefused)
{
    Mesh& big = NewFlatGrid(4, 0, 0, 1, 1, false);
    SkinnedCloth& cloth = NewSkinnedCloth(big);
    ASSERT_NE(cloth.GetKitCloth(), nullptr);
    // Padded with the defaults up to the particles.
    ASSERT_EQ(cloth.GetCoefficients().size(), 16u);
    EXPECT_FLOAT_EQ(cloth.GetCoefficients()[15].maxDistance, 0.05f);
    EXPECT_FLOAT_EQ(cloth.GetCoefficients()[15].collisionSphereRadius, 0.5f);

    std::vector<ClothConstrainCoefficients> set(16);
    set[3].maxDistance = 0.25f;
    EXPECT_TRUE(cloth.SetCoefficients(set.data(), 16));
    EXPECT_FLOAT_EQ(cloth.GetCoefficients()[3].maxDistance, 0.25f);
    {
        LogCapture log;
        set.push_back(ClothConstrainCoefficients());
        set[3].maxDistance = 1.0f;
        EXPECT_FALSE(cloth.SetCoefficients(set.data(), 17));
        EXPECT_TRUE(log.Holds("Number of coefficients must match number of vertices!",
                              "Runtime/Dynamics/ClothRendering/SkinnedCloth"))
            << log.Text();
    }
    EXPECT_FLOAT_EQ(cloth.GetCoefficients()[3].maxDistance, 0.25f) << "the old ones are kept";

    // A mesh of fewer vertices makes the cloth again at the next skinning, and the coefficients are cut.
    Mesh& small = NewFlatGrid(3, 0, 0, 1, 1, false);
    m_Renderer->SetSharedMesh(PPtr<Mesh>(&small));
    std::vector<SkinnedVertex> skin = SkinOf(small);
    cloth.SetSkinnedVertices(&skin[0].position, &skin[0].normal, nullptr, int(sizeof(SkinnedVertex)));
    EXPECT_EQ(cloth.GetVertexCount(), 9u);
    ASSERT_EQ(cloth.GetCoefficients().size(), 9u);
    EXPECT_FLOAT_EQ(cloth.GetCoefficients()[3].maxDistance, 0.25f);
}

TEST_F(SkinnedClothTest, FadingOutDisablesAndFadingInAtOnceSnaps)
{
    SkinnedCloth& cloth = NewSkinnedCloth(NewFlatGrid(3, 0, 0, 1, 1, false));
    // A fresh cloth fades its limits in over 0.1 s: five frames of 0.02 s.
    std::vector<SkinnedVertex> skin = SkinOf(NewFlatGrid(3, 0, 0, 1, 1, false));
    for (int i = 0; i < 5; i++)
        Frame(cloth, skin);
    EXPECT_FLOAT_EQ(cloth.GetFadeWeight(), 1.0f);

    cloth.SetEnabledFading(false, 2.0f);
    for (int i = 0; i < 50; i++)
        Frame(cloth, skin);
    EXPECT_NEAR(cloth.GetFadeWeight(), 0.5f, 1e-4f);
    EXPECT_TRUE(cloth.GetEnabled());
    for (int i = 0; i < 51; i++)
        Frame(cloth, skin);
    EXPECT_EQ(cloth.GetFadeWeight(), 0.0f);
    EXPECT_FALSE(cloth.GetEnabled()) << "faded out: the component disables itself";

    cloth.SetEnabledFading(true, 0.0f);
    EXPECT_TRUE(cloth.GetEnabled());
    cloth.LateUpdate();
    EXPECT_EQ(cloth.GetFadeWeight(), 1.0f);
}

TEST_F(SkinnedClothTest, StillRootGivesOnlyTheSetAccelerationAndSteadyMotionOnlyDrag)
{
    SkinnedCloth& cloth = NewSkinnedCloth(NewFlatGrid(3, 0, 0, 1, 1, false));
    cloth.SetExternalAcceleration(Vector3f(1, 0, 0));
    m_Scene.m_Time->AdvanceFrameTime();
    cloth.LateUpdate();
    EXPECT_EQ(cloth.GetLastAcceleration(), Vector3f(1, 0, 0));

    // 0.1 per frame of 0.02 s: 5 units a second along z. The first frame also feels the start (inertia); from the
    // second on only the drag against the velocity is left: v |v| times the velocity scale.
    const float speed = 5.0f;
    for (int frame = 1; frame <= 3; frame++)
    {
        m_Root->SetPosition(Vector3f(0, 0, 0.1f * float(frame)));
        m_Scene.m_Time->AdvanceFrameTime();
        cloth.LateUpdate();
    }
    const Vector3f expected(1, 0, -speed * speed * cloth.GetWorldVelocityScale());
    EXPECT_NEAR(cloth.GetLastAcceleration().x, expected.x, 1e-3f);
    EXPECT_NEAR(cloth.GetLastAcceleration().z, expected.z, 1e-2f);
}

TEST_F(SkinnedClothTest, ParticlesStayWithinTheirLimitsAndReturnInTheRootsSpace)
{
    Mesh& mesh = NewFlatGrid(3, -1, 0, 1, 2, false);
    SkinnedCloth& cloth = NewSkinnedCloth(mesh);
    // The root turned a quarter about y: what comes back is turned back by it.
    const Quaternionf turn = AxisAngleToQuaternion(Vector3f(0, 1, 0), 1.5707963f);
    m_Root->SetRotation(turn);
    std::vector<SkinnedVertex> skin = SkinOf(mesh, Vector3f(0, 3, 0));
    for (int i = 0; i < 30; i++)
    {
        skin = SkinOf(mesh, Vector3f(0, 3, 0));
        Frame(cloth, skin);
    }
    // Gravity pulls each particle to the bottom of its sphere of 0.05 around the skinned position.
    for (int i = 0; i < mesh.GetVertexCount(); i++)
    {
        const Vector3f skinned = mesh.GetVertexBegin()[i] + Vector3f(0, 3, 0);
        const Vector3f expected = Inverse(turn) * (skinned - Vector3f(0, 0.05f, 0));
        EXPECT_NEAR(skin[i].position.x, expected.x, 2e-3f) << "vertex " << i;
        EXPECT_NEAR(skin[i].position.y, expected.y, 2e-3f) << "vertex " << i;
        EXPECT_NEAR(skin[i].position.z, expected.z, 2e-3f) << "vertex " << i;
    }
}

TEST_F(SkinnedClothTest, ADeviceReloadDropsTheSkinTheClothWroteInto)
{
    Mesh& grid = NewFlatGrid(3, 0, 0, 1, 1, false);
    SkinnedCloth& cloth = NewSkinnedCloth(grid);
    std::vector<SkinnedVertex> skin = SkinOf(grid);
    Frame(cloth, skin);
    const Vector3f untouched(100, 100, 100);
    auto stepOnOldSkin = [&]
    {
        for (SkinnedVertex& vertex : skin)
            vertex.position = untouched;
        m_Scene.m_Time->AdvanceFrameTime();
        m_Scene.m_Physics->StepExtraScenes();
    };
    // Until the device reloads, each step writes the simulated vertices into the skin it was last handed.
    stepOnOldSkin();
    EXPECT_NE(skin[0].position, untouched);

    // The player's reload hook lets go of that skin: a step before the next one is handed over writes nothing.
    GfxDeviceSetupHooks hooks{};
    hooks.RefreshSkinnedClothBindings = &PhysicsManager::RefreshExtraSceneCloths;
    SetGfxDeviceSetupHooks(&hooks);
    ReloadGraphicsResources(0);
    SetGfxDeviceSetupHooks(nullptr);
    stepOnOldSkin();
    for (const SkinnedVertex& vertex : skin)
        EXPECT_EQ(vertex.position, untouched);
    ASSERT_NE(cloth.GetKitCloth(), nullptr);
}
