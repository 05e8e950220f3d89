// The raycast collider, wheel collider and cloth bindings on the real kit: scripts set and read every setting, a
// wheel's ground hit before and after it lands, a cloth's particles and forces, attaching to a destroyed collider,
// and a skinned cloth's coefficients refused at the wrong count.
#include "Runtime/Dynamics/BoxCollider.h"
#include "Runtime/Dynamics/ClothRendering/Tests/ClothRenderingTestSupport.h"
#include "Runtime/Dynamics/RaycastCollider.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Dynamics/WheelCollider.h"
#include "Runtime/Export/Tests/PhysicsBindingTestSupport.h"
#include "Runtime/Mono/ScriptWrapper.h"
#include "Testing/LogCapture.h"
#include "Testing/ObjectTestCleanup.h"

namespace bindingtest
{
namespace
{
class ClothWheelBindingTest : public PhysicsWorldBindingTest
{
protected:
    void RegisterMoreClasses() override
    {
        PhysicsWorldBindingTest::RegisterMoreClasses();
        RegisterClass_Behaviour();
        RegisterClass_RaycastCollider();
        RegisterClass_WheelCollider();
        RegisterClass_Mesh();
        RegisterClass_Cloth();
        RegisterClass_InteractiveCloth();
        RegisterClass_Renderer();
        RegisterClass_ClothRenderer();
        RegisterClass_Material();
        RegisterClass_Shader();
        RegisterClass_SkinnedMeshRenderer();
        RegisterClass_SkinnedCloth();
    }
    void SetUp() override
    {
        // The cloth renderer makes its vertex buffer through the device.
        SetGfxDevice(TAVIX_NEW(NullGfxDevice, kMemRenderer)());
        ASSERT_NO_FATAL_FAILURE(PhysicsWorldBindingTest::SetUp());
        m_Time->ChangeFixedTimestep(0.02f);
    }
    void TearDown() override
    {
        // Whole game objects first: a skinned cloth lets go of its renderer while that still exists.
        DestroyGameObjectsForTests();
        PhysicsWorldBindingTest::TearDown();
        Shader::CleanupClass();
        DestroyGfxDevice();
    }

    template <class T> T& Add(GameObject& gameObject)
    {
        T* component = NewResetObject<T>();
        gameObject.AttachComponent(*component);
        return *component;
    }
    // A body with one wheel of radius 0.3 and travel 0.3 whose centre is at the height, above a ground box.
    WheelCollider& NewWheeledBody(float height, BoxCollider*& ground)
    {
        ground = &NewBox("Ground", Vector3f(0, -0.5f, 0), Vector3f(20, 1, 20));
        GameObject& cart = NewTransform("Cart", nullptr, Vector3f(0, height, 0))->GetGameObject();
        Add<BoxCollider>(cart).SetSize(Vector3f(0.5f, 0.2f, 0.5f));
        Rigidbody& body = AddBody(cart);
        body.SetMass(10.0f);
        WheelCollider& wheel = Add<WheelCollider>(cart);
        MakeSmallStiffWheel(wheel);
        return wheel;
    }
    // An active game object at the position with an interactive cloth of the mesh (none: no mesh) and its renderer.
    ClothRenderer& NewCloth(Mesh* mesh, const Vector3f& position)
    {
        GameObject& gameObject = NewTransform("Cloth", nullptr, position)->GetGameObject();
        InteractiveCloth& cloth = Add<InteractiveCloth>(gameObject);
        if (mesh != nullptr)
            cloth.SetMesh(PPtr<Mesh>(mesh));
        cloth.AwakeObject(kAwakeFromCode);
        ClothRenderer& renderer = Add<ClothRenderer>(gameObject);
        renderer.AwakeObject(kAwakeFromCode);
        return renderer;
    }
    static void Steps(int count)
    {
        for (int i = 0; i < count; ++i)
            PhysicsSimulate();
    }
    static MonoObject* W(Object* object) { return GetScriptWrapper(object); }
};
} // namespace

TEST_F(ClothWheelBindingTest, ScriptsSetAndReadRaycastAndWheelColliders)
{
    GameObject& stand = NewTransform("Stand", nullptr, Vector3f(5, 2, 0))->GetGameObject();
    RaycastCollider& ray = Add<RaycastCollider>(stand);
    BoxCollider* ground = nullptr;
    WheelCollider& wheel = NewWheeledBody(2.0f, ground);
    ASSERT_NE(wheel.GetShapeIfExists(), nullptr);

    const std::vector<float> expected = {0.5f, 2.5f,  0.25f, 0.4f, 0.2f, 3000, 50, 0.5f,
                                         2,    0.75f, 0.5f,  5000, 30,   5,    15};
    ASSERT_EQ(Floats("WheelSettings", {W(&ray), W(&wheel)}), expected) << m_LastException;
    EXPECT_EQ(ray.GetLength(), 2.5f);
    EXPECT_EQ(wheel.GetSuspensionSpring().targetPosition, 0.5f);
    EXPECT_EQ(wheel.GetForwardFriction().extremumValue, WheelFrictionCurve().extremumValue) << "untouched fields kept";
    EXPECT_EQ(wheel.GetSidewaysFriction().asymptoteValue, 5000.0f);
    EXPECT_EQ(wheel.GetMotorTorque(), 30.0f);

    // A destroyed wheel raises before anything is read.
    MonoObject* wrapper = W(&wheel);
    DestroyObjectImmediately(&wheel);
    EXPECT_TRUE(Floats("WheelGround", {wrapper, W(ground)}).empty());
    EXPECT_EQ(m_LastException, "System.NullReferenceException: ");
}

TEST_F(ClothWheelBindingTest, GroundHitLeavesTheRecordInTheAirAndNamesTheGroundOnceLanded)
{
    BoxCollider* ground = nullptr;
    WheelCollider& wheel = NewWheeledBody(3.0f, ground);
    std::vector<float> airborne = Floats("WheelGround", {W(&wheel), W(ground)});
    ASSERT_EQ(airborne.size(), 9u) << m_LastException;
    EXPECT_EQ(airborne[0], 0.0f);
    EXPECT_EQ(airborne[1], 0.0f);
    EXPECT_EQ(airborne[3], -1.0f) << "the script's record is left as it was";

    Steps(200);
    std::vector<float> landed = Floats("WheelGround", {W(&wheel), W(ground)});
    ASSERT_EQ(landed.size(), 9u);
    EXPECT_EQ(landed[0], 1.0f);
    EXPECT_EQ(landed[1], 1.0f);
    // The one wheel carries the whole weight once the body settles on it.
    EXPECT_NEAR(landed[3], 10.0f * 9.81f, 10.0f * 9.81f * 0.05f);
    EXPECT_NEAR(landed[4], 0.0f, 1e-3f);
    EXPECT_NEAR(landed[5], 1.0f, 1e-4f);
    EXPECT_NEAR(landed[6], 1.0f, 1e-3f);
    EXPECT_NEAR(landed[7], 1.0f, 1e-3f);
    EXPECT_EQ(landed[8], 1.0f) << "the hit's collider is the ground's script object";
}

TEST_F(ClothWheelBindingTest, ScriptsSetClothSettingsReadParticlesAndPushThem)
{
    Mesh& grid = clothtest::NewFlatGrid(3, 0, 0, 1, 1, true);
    ClothRenderer& renderer = NewCloth(&grid, Vector3f(0, 5, 0));
    InteractiveCloth& cloth = *renderer.GetGameObject().FindComponent<InteractiveCloth>();
    ASSERT_NE(cloth.GetKitCloth(), nullptr);

    const std::vector<float> expected = {0.5f, 0.75f, 0.25f,  0.1f, 2,      3,      0, 1, 1, 0.125f,
                                         2,    1.5f,  0.375f, 4,    0.625f, 0.875f, 0, 0, 1};
    EXPECT_EQ(Floats("ClothSettings", {W(&cloth), W(&renderer), W(&grid)}), expected) << m_LastException;
    EXPECT_FALSE(renderer.GetPauseWhenNotVisible());
    EXPECT_EQ(cloth.GetAttachmentResponse(), 0.875f);

    // Nine particles in world space, as the kit holds them, and a normal each.
    std::vector<float> particles = Floats("ClothParticles", {W(&cloth)});
    ASSERT_EQ(particles.size(), 28u);
    EXPECT_EQ(particles[27], 9.0f);
    EXPECT_NEAR(particles[3 * 8 + 0], 1.0f, 1e-5f);
    EXPECT_NEAR(particles[3 * 8 + 1], 6.0f, 1e-5f);

    // A push on the corner at the origin moves it along the force; the far corner is out of reach.
    Vector3f force(0, 0, 5), at(0, 5, 0);
    float radius = 0.1f;
    Call("PushCloth", {W(&cloth), &force, &at, &radius});
    ASSERT_EQ(m_LastException, "");
    Steps(1);
    particles = Floats("ClothParticles", {W(&cloth)});
    EXPECT_GT(particles[2], 0.05f);
    EXPECT_NEAR(particles[3 * 8 + 2], 0.0f, 0.05f);

    // A cloth without a mesh has no particles.
    ClothRenderer& bare = NewCloth(nullptr, Vector3f(5, 0, 0));
    EXPECT_EQ(Floats("ClothParticles", {W(bare.GetGameObject().FindComponent<InteractiveCloth>())}),
              std::vector<float>{0.0f});
}

TEST_F(ClothWheelBindingTest, AttachingToADestroyedColliderPassesNothingAndDisablingPauses)
{
    Mesh& grid = clothtest::NewFlatGrid(3, 0, 0, 1, 1, false);
    ClothRenderer& renderer = NewCloth(&grid, Vector3f(0, 5, 0));
    InteractiveCloth& cloth = *renderer.GetGameObject().FindComponent<InteractiveCloth>();
    BoxCollider& pole = NewBox("Pole", Vector3f(0, 5.5f, 0), Vector3f(0.2f, 2, 0.2f));
    MonoObject* poleWrapper = W(&pole);
    DestroyObjectImmediately(&pole.GetGameObject());

    // The cloth sees no collider: nothing is attached, so it falls freely; no exception reaches the script.
    Call("AttachCloth", {W(&cloth), poleWrapper});
    EXPECT_EQ(m_LastException, "");
    Call("DetachCloth", {W(&cloth), nullptr});
    EXPECT_EQ(m_LastException, "");
    Steps(10);
    std::vector<float> particles = Floats("ClothParticles", {W(&cloth)});
    ASSERT_EQ(particles.size(), 28u);
    EXPECT_LT(particles[1], 5.0f - 0.1f);

    // A live collider around the bottom row holds it where a free fall would have taken it more than a unit lower.
    const float held = particles[1];
    BoxCollider& bar = NewBox("Bar", Vector3f(0.5f, held, 0), Vector3f(2, 0.3f, 0.3f));
    Call("AttachCloth", {W(&cloth), W(&bar)});
    ASSERT_EQ(m_LastException, "");
    Steps(20);
    particles = Floats("ClothParticles", {W(&cloth)});
    EXPECT_NEAR(particles[1], held, 0.15f);

    Call("DisableCloth", {W(&cloth)});
    ASSERT_EQ(m_LastException, "");
    EXPECT_FALSE(cloth.GetEnabled());
    EXPECT_GT(cloth.GetPauseCount(), 0);
    // A destroyed cloth raises.
    MonoObject* clothWrapper = W(&cloth);
    DestroyObjectImmediately(&renderer.GetGameObject());
    Call("DisableCloth", {clothWrapper});
    EXPECT_EQ(m_LastException, "System.NullReferenceException: ");
}

TEST_F(ClothWheelBindingTest, SkinnedCoefficientsAtTheWrongCountAreRefusedWithAnError)
{
    Mesh& grid = clothtest::NewFlatGrid(2, 0, 0, 1, 1, false);
    GameObject& gameObject = NewTransform("Skinned", nullptr, Vector3f::zero)->GetGameObject();
    SkinnedMeshRenderer& skin = Add<SkinnedMeshRenderer>(gameObject);
    skin.SetSharedMesh(PPtr<Mesh>(&grid));
    skin.AwakeObject(kAwakeFromCode);
    SkinnedCloth& cloth = Add<SkinnedCloth>(gameObject);
    cloth.AwakeObject(kAwakeFromCode);
    ASSERT_EQ(cloth.GetCoefficients().size(), 4u);

    int same = 0;
    EXPECT_EQ(Floats("SkinnedCoefficients", {W(&cloth), &same}),
              (std::vector<float>{0.5f, 1.0f, 1.5f, 2.0f, 0.125f, 0.25f}))
        << m_LastException;
    EXPECT_EQ(cloth.GetCoefficients()[3].collisionSphereRadius, 0.25f);

    for (int extra : {1, -1})
    {
        SCOPED_TRACE(extra);
        LogCapture log;
        EXPECT_EQ(Floats("SkinnedCoefficients", {W(&cloth), &extra}),
                  (std::vector<float>{0.5f, 1.0f, 1.5f, 2.0f, 0.125f, 0.25f}));
        const std::string text = log.Text();
        const std::string message = "Number of coefficients must match number of vertices!";
        const std::size_t at = text.find(message);
        EXPECT_NE(at, std::string::npos) << text;
        EXPECT_EQ(text.find(message, at + 1), std::string::npos) << "logged once";
    }

    bool off = false;
    float time = 0.5f;
    Call("FadeSkinnedCloth", {W(&cloth), &off, &time});
    ASSERT_EQ(m_LastException, "");
    EXPECT_EQ(cloth.GetFadeTarget(), 0.0f);
}
} // namespace bindingtest
