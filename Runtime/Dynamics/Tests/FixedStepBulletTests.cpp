// The fixed step on the real kit: a body falls, lands, rests and is written back into its Transform; both sides of
// the contact hear it through the engine's messages.
#include "Runtime/Dynamics/RaycastHit.h"
#include "Runtime/Dynamics/Tests/BodyTestSupport.h"

#include <algorithm>
#include <limits>
#include <memory>

namespace
{
class FixedStepBulletTest : public PhysicsBulletTest
{
};

TEST_F(FixedStepBulletTest, ABoxDroppedOntoTheGroundLandsRestsAndIsWrittenBack)
{
    GameObject& ground = NewObject("Ground", Vector3f(0, -1, 0));
    Add<BoxCollider>(ground).SetSize(Vector3f(40, 1, 40));
    PhysicsListener& groundEars = Add<PhysicsListener>(ground);
    groundEars.m_Mask = 2; // start and end only
    ground.InvalidateMessageMask();
    GameObject& crate = NewObject("Crate", Vector3f(0, 3, 0));
    Add<BoxCollider>(crate);
    Rigidbody& body = Add<Rigidbody>(crate);
    PhysicsListener& crateEars = Add<PhysicsListener>(crate);
    crateEars.m_Mask = 2;
    crate.InvalidateMessageMask();

    int landedAt = -1;
    for (int step = 0; step < 150; ++step)
    {
        PhysicsSimulate();
        if (landedAt < 0 && !crateEars.heard.empty())
            landedAt = step;
    }
    // It falls 3 units in about sqrt(2 * 3 / 9.81) = 0.78 s, some 39 steps of 0.02 s.
    EXPECT_GE(landedAt, 34);
    EXPECT_LE(landedAt, 44);
    std::string heard;
    for (const HeardMessage& message : crateEars.heard)
        heard += message.message + " ";
    ASSERT_EQ(crateEars.heard.size(), 1u) << heard;
    EXPECT_EQ(crateEars.heard[0].message, "OnCollisionEnter");
    EXPECT_EQ(crateEars.heard[0].other, "Ground");
    EXPECT_GT(crateEars.heard[0].relativeVelocity.y, 6.0f);
    ASSERT_EQ(groundEars.heard.size(), 1u);
    EXPECT_EQ(groundEars.heard[0].otherBody, "Crate");
    EXPECT_FLOAT_EQ(groundEars.heard[0].relativeVelocity.y, -crateEars.heard[0].relativeVelocity.y);
    // At rest on the Ground's top face (y = -0.5): the Transform shows where the kit holds it, and it sleeps.
    const Vector3f rest = TransformOf(crate).GetPosition();
    EXPECT_NEAR(rest.y, 0.0f, 0.05f);
    EXPECT_NEAR(rest.x, 0.0f, 0.01f);
    EXPECT_NEAR(body.GetPosition().y, rest.y, 1e-5f);
    EXPECT_TRUE(body.IsSleeping());
}

TEST_F(FixedStepBulletTest, AConstantForceLiftsABodyWithoutGravity)
{
    GameObject& probe = NewObject("Probe", Vector3f::zero);
    Add<SphereCollider>(probe);
    Rigidbody& body = Add<Rigidbody>(probe);
    body.SetUseGravity(false);
    ConstantForce& force = Add<ConstantForce>(probe);
    force.SetForce(Vector3f(0, 10, 0));
    // Ten steps of 0.02 s at 10 units/s^2: 2 units/s upwards.
    for (int step = 0; step < 10; ++step)
    {
        GetFixedUpdateBehaviourList().Run();
        PhysicsSimulate();
    }
    EXPECT_NEAR(body.GetVelocity().y, 2.0f, 0.02f);
    EXPECT_NEAR(body.GetVelocity().x, 0.0f, 1e-5f);
}

TEST_F(FixedStepBulletTest, AKinematicBodyMovedByScriptPushesAndIsWrittenBack)
{
    GameObject& pusher = NewObject("Pusher", Vector3f(-2, 0, 0));
    Add<BoxCollider>(pusher);
    Rigidbody& kinematic = Add<Rigidbody>(pusher);
    kinematic.SetIsKinematic(true);
    kinematic.SetUseGravity(false);
    GameObject& ball = NewObject("Ball", Vector3f(0, 0, 0));
    Add<SphereCollider>(ball);
    Rigidbody& pushed = Add<Rigidbody>(ball);
    pushed.SetUseGravity(false);

    for (int step = 1; step <= 40; ++step)
    {
        kinematic.MovePosition(Vector3f(-2.0f + 0.05f * step, 0, 0));
        PhysicsSimulate();
    }
    EXPECT_NEAR(TransformOf(pusher).GetPosition().x, 0.0f, 1e-4f);
    EXPECT_GT(TransformOf(ball).GetPosition().x, 0.5f);
}
} // namespace

namespace
{
TEST_F(FixedStepBulletTest, ABodySweepsItsShapesAgainstWhatLiesAhead)
{
    GameObject& floor = NewObject("Floor", Vector3f(0, -0.5f, 0));
    BoxCollider& floorBox = Add<BoxCollider>(floor);
    floorBox.SetSize(Vector3f(10, 1, 10));
    GameObject& shelf = NewObject("Shelf", Vector3f(0, 2, 0));
    Add<BoxCollider>(shelf).SetSize(Vector3f(10, 0.2f, 10));
    GameObject& crate = NewObject("Crate", Vector3f(0, 4, 0));
    Add<BoxCollider>(crate);
    Rigidbody& body = Add<Rigidbody>(crate);

    // The crate's bottom (y = 3.5) is 1.4 above the shelf's top (y = 2.1); an infinite sweep finds it first.
    RaycastHit hit;
    ASSERT_TRUE(body.SweepTest(Vector3f(0, -1, 0), std::numeric_limits<float>::infinity(), hit));
    EXPECT_NEAR(hit.distance, 1.4f, 0.05f);
    EXPECT_LE(hit.distance, 1000000.0f);
    ASSERT_NE(hit.collider, nullptr);
    EXPECT_STREQ(hit.collider->GetName(), "Shelf");
    EXPECT_FALSE(body.SweepTest(Vector3f(0, -1, 0), 1.0f, hit));
    EXPECT_FALSE(body.SweepTest(Vector3f(0, 1, 0), 100.0f, hit));

    // Asking for all hits finds the floor below the shelf too.
    const EngineVector<RaycastHit>& all = body.SweepTestAll(Vector3f(0, -1, 0), 10.0f);
    ASSERT_EQ(all.size(), 2u);
    std::vector<std::string> names;
    for (const RaycastHit& each : all)
        names.push_back(each.collider != nullptr ? each.collider->GetName() : "");
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Floor", "Shelf"}));
}
} // namespace
