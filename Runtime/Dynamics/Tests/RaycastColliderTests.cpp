// Raycast colliders: the swept capsule they hand the kit (length under the scale, where it starts, its radius), and a
// body standing on four of them on the real kit.

#include "Runtime/Dynamics/Tests/BodyTestSupport.h"
#include "Runtime/Dynamics/Tests/RecordingPhysKit.h"
#include "Runtime/Math/FloatConversion.h"
#include "Testing/Serialize/TransferRoundTrip.h"

#include <cmath>

using namespace transfertest;

namespace
{
class RaycastColliderTest : public PhysicsBodyTest
{
protected:
    void SetUp() override { StartPhysics(m_Kit); }
    void TearDown() override { StopPhysics(); }

    // The reference belongs to the kit's current shape. Disabling and enabling a collider replaces
    // that shape, so the descriptor must be fetched again afterwards. The collider must have a
    // shape, as null is not checked.
    static const PhysKitShapeDesc& DescOf(Collider& collider)
    {
        return RecordingPhysKit::AsShape(collider.GetShapeIfExists())->desc;
    }

    RecordingPhysKit m_Kit;
};

// The empty class gives the simulated tests a suite name of their own while they use the base
// fixture's kit.
class RaycastColliderBulletTest : public PhysicsBulletTest
{
};

void ExpectNear(const Vector3f& a, const Vector3f& b, float tolerance)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}
} // namespace

TEST_F(RaycastColliderTest, TheSegmentFollowsTheYScaleAndStartsHalfItsLengthBelowTheCentre)
{
    struct Case
    {
        float length;
        Vector3f scale;
        float kitHeight;
        float originBelowCentre; // in world units along the Transform's Y axis
    };
    // Height is the absolute length times the Y scale, and the start lies half the signed product
    // below the centre. So 2 * 3 gives 6 and 3, while -1 * 2 gives 2 and a start 1 above. Length 0
    // is raised to a tiny height so that the capsule stays valid.
    const Case cases[] = {
        {2.0f, Vector3f(1, 3, 1), 6.0f, 3.0f},
        {2.0f, Vector3f(5, 1, 7), 2.0f, 1.0f}, // X and Z scale nothing
        {-1.0f, Vector3f(1, 2, 1), 2.0f, -1.0f},
        {0.0f, Vector3f(1, 1, 1), 0.00001f, 0.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.length);
        GameObject& gameObject = NewObject("Ray", Vector3f(0, 10, 0));
        Transform& transform = TransformOf(gameObject);
        transform.SetLocalScale(c.scale);
        transform.SetRotation(AxisAngleToQuaternion(Vector3f::zAxis, kPI * 0.5f)); // local Y points to world -X
        RaycastCollider& ray = Add<RaycastCollider>(gameObject);
        ray.SetLength(c.length);
        ASSERT_NE(ray.GetShapeIfExists(), nullptr);
        const PhysKitShapeDesc& desc = DescOf(ray);
        EXPECT_EQ(desc.type, kPhysKitShapeCapsule);
        EXPECT_EQ(desc.capsuleFlags, UInt32(kPhysKitCapsuleSwept));
        EXPECT_FLOAT_EQ(m_Kit.GetCapsuleHeight(ray.GetShapeIfExists()), c.kitHeight);
        const PhysKitPose pose = m_Kit.GetShapeGlobalPose(ray.GetShapeIfExists());
        // After the quarter turn, down along the Transform is world +X. In the first case the
        // start is therefore at (3, 10, 0), with the height of 10 unchanged.
        ExpectNear(pose.position, Vector3f(c.originBelowCentre, 10, 0), 1e-4f);
        // The kit casts along its own Y: the Transform's down.
        ExpectNear(pose.rotation * Vector3f::yAxis, Vector3f(1, 0, 0), 1e-5f);
    }
}

TEST_F(RaycastColliderTest, RadiusIsFixedAtCreation)
{
    RaycastCollider& ray = Add<RaycastCollider>(NewObject("Ray", Vector3f::zero));
    EXPECT_FLOAT_EQ(DescOf(ray).radius, 0.00001f);
    ray.SetIsTrigger(true);
    EXPECT_FLOAT_EQ(DescOf(ray).radius, 0.00001f);
    // Turning the collider off and on makes a new shape. Only then does the trigger setting choose
    // the wider radius of 0.05; changing it on the live shape left 0.00001 in place.
    ray.SetEnabled(false);
    ray.SetEnabled(true);
    EXPECT_FLOAT_EQ(DescOf(ray).radius, 0.05f);
}

TEST_F(RaycastColliderTest, StoredFormRoundTripsThroughEveryReader)
{
    RaycastCollider& ray = Add<RaycastCollider>(NewObject("Ray", Vector3f::zero));
    ray.SetCenter(Vector3f(1, 2, 3));
    ray.SetLength(4.5f);
    const TypeTree tree = TreeOf(ray);
    // Just the last two fields are checked, since those before them come from the base classes.
    EXPECT_EQ(std::prev(tree.m_Children.end(), 2)->m_Name, "m_Center");
    EXPECT_EQ(std::prev(tree.m_Children.end(), 1)->m_Name, "m_Length");
    for (Reader reader : kEveryReader)
    {
        SCOPED_TRACE(NameOf(reader));
        RaycastCollider* copy = NewResetObject<RaycastCollider>();
        EXPECT_TRUE(ReadThrough(reader, *copy, Store(ray)));
        EXPECT_EQ(copy->GetCenter(), Vector3f(1, 2, 3));
        EXPECT_EQ(copy->GetLength(), 4.5f);
    }
}

TEST_F(RaycastColliderBulletTest, ABodyComesToRestOnItsRaycastCollidersAtTheirLength)
{
    GameObject& ground = NewObject("Ground", Vector3f(0, -0.5f, 0));
    // The box is 1 high and centred at -0.5, so its top is at y = 0 and heights below can be read
    // as distances to the ground.
    Add<BoxCollider>(ground).SetSize(Vector3f(20, 1, 20));

    GameObject& sled = NewObject("Sled", Vector3f(0, 3, 0));
    Add<BoxCollider>(sled).SetSize(Vector3f(2, 0.2f, 2));
    Rigidbody& body = Add<Rigidbody>(sled);
    // The mass is noted before the legs are added, to compare with afterwards.
    const float mass = m_Kit->GetMass(body.GetActor());
    const float length = 1.0f;
    // The legs stand near the corners of the 2 by 2 sled, at its own height of 3, so the support
    // is even and the sled should stay level.
    for (float x : {-0.8f, 0.8f})
        for (float z : {-0.8f, 0.8f})
        {
            GameObject& leg = NewObject("Leg", Vector3f(x, 3, z), &TransformOf(sled));
            RaycastCollider& ray = Add<RaycastCollider>(leg);
            ray.SetLength(length);
        }
    // The segments weigh nothing and move no centre of mass.
    EXPECT_FLOAT_EQ(m_Kit->GetMass(body.GetActor()), mass);
    EXPECT_NEAR(Magnitude(m_Kit->GetCMassLocalPosition(body.GetActor())), 0.0f, 1e-5f);

    for (int i = 0; i < 250; ++i)
        PhysicsSimulate();
    // Each segment starts half its length below the leg and reaches a whole length further down to the ground.
    EXPECT_NEAR(TransformOf(sled).GetPosition().y, 1.5f * length, 0.02f);
    EXPECT_NEAR(m_Kit->GetLinearVelocity(body.GetActor()).y, 0.0f, 0.05f);
    ExpectNear(TransformOf(sled).GetRotation() * Vector3f::yAxis, Vector3f::yAxis, 0.01f);
}
