// Joints on the real kit through the fixed step: each kind holds what it promises under gravity, and a joint gives way
// past its break force with the message reaching the game object after the step.
#include "Runtime/Dynamics/Tests/BodyTestSupport.h"

#include <cmath>

namespace
{
class JointSimulationTest : public PhysicsBulletTest
{
protected:
    // A game object with a box of the size and a body.
    GameObject& NewBody(const char* name, const Vector3f& position, const Vector3f& size = Vector3f(0.5f, 0.5f, 0.5f))
    {
        GameObject& gameObject = NewObject(name, position);
        Add<BoxCollider>(gameObject).SetSize(size);
        Add<Rigidbody>(gameObject);
        return gameObject;
    }
    static void Steps(int count)
    {
        for (int i = 0; i < count; ++i)
            PhysicsSimulate();
    }
};

TEST_F(JointSimulationTest, AHingeMotorReachesItsSpeedAndLimitsStopItAtThirtyDegrees)
{
    // A bar turning about x through its centre, so that gravity does not turn it.
    GameObject& bar = NewBody("Bar", Vector3f(0, 3, 0), Vector3f(0.2f, 2, 0.2f));
    HingeJoint& hinge = Add<HingeJoint>(bar);
    JointMotor motor;
    motor.targetVelocity = 60.0f;
    motor.force = 50.0f;
    hinge.SetMotor(motor);
    hinge.SetUseMotor(true);
    Steps(40);
    EXPECT_NEAR(hinge.GetVelocity(), 60.0f, 3.0f);

    JointLimits limits;
    limits.min = -30.0f;
    limits.max = 30.0f;
    hinge.SetLimits(limits);
    hinge.SetUseLimits(true);
    Steps(60);
    EXPECT_NEAR(hinge.GetAngle(), 30.0f, 2.0f);
    motor.targetVelocity = -60.0f;
    hinge.SetMotor(motor);
    Steps(100);
    EXPECT_NEAR(hinge.GetAngle(), -30.0f, 2.0f);
    EXPECT_NEAR(TransformOf(bar).GetPosition().y, 3.0f, 0.01f);
}

TEST_F(JointSimulationTest, FixedSpringAndLockedJointsHoldUnderGravity)
{
    GameObject& welded = NewBody("Welded", Vector3f(0, 2, 0), Vector3f(2, 0.2f, 0.2f));
    Add<FixedJoint>(welded).SetAnchor(Vector3f(-1, 0, 0));

    GameObject& locked = NewBody("Locked", Vector3f(4, 2, 0));
    ConfigurableJoint& configurable = Add<ConfigurableJoint>(locked);
    for (int motion = 0; motion < 6; ++motion)
        configurable.SetMotion(motion, 0);

    // A spring joint to the world point where the bob starts: the bob falls and hangs no further than 1.5 away.
    GameObject& bob = NewBody("Bob", Vector3f(8, 2, 0));
    SpringJoint& spring = Add<SpringJoint>(bob);
    spring.SetMinDistance(0.5f);
    spring.SetMaxDistance(1.5f);

    float farthest = 0.0f;
    for (int i = 0; i < 100; ++i)
    {
        PhysicsSimulate();
        farthest = std::max(farthest, Magnitude(TransformOf(bob).GetPosition() - Vector3f(8, 2, 0)));
    }
    EXPECT_NEAR(TransformOf(welded).GetPosition().y, 2.0f, 0.02f);
    EXPECT_NEAR(std::fabs(TransformOf(welded).GetRotation().w), 1.0f, 0.001f);
    EXPECT_NEAR(TransformOf(locked).GetPosition().y, 2.0f, 0.02f);
    EXPECT_LT(farthest, 1.55f);
    EXPECT_GT(farthest, 1.4f);
}

TEST_F(JointSimulationTest, ARagdollLimbStopsAtItsTwistLimit)
{
    GameObject& torso = NewBody("Torso", Vector3f(0, 3, 0));
    Add<FixedJoint>(torso);
    GameObject& limb = NewBody("Limb", Vector3f(0, 2, 0), Vector3f(0.2f, 1, 0.2f));
    CharacterJoint& joint = Add<CharacterJoint>(limb);
    joint.SetConnectedBody(torso.FindComponent<Rigidbody>());
    joint.SetAnchor(Vector3f(0, 0.5f, 0));
    // Twisting about the limb's length leaves gravity out of it.
    joint.SetAxis(Vector3f(0, 1, 0));
    joint.SetSwingAxis(Vector3f(1, 0, 0));
    limb.FindComponent<Rigidbody>()->SetAngularVelocity(Vector3f(0, 5, 0));
    float largest = 0.0f;
    for (int i = 0; i < 60; ++i)
    {
        PhysicsSimulate();
        const Quaternionf q = TransformOf(limb).GetRotation();
        largest = std::max(largest, 2.0f * std::atan2(q.y, q.w) * 57.29578f);
    }
    EXPECT_NEAR(largest, 70.0f, 4.0f);
}

TEST_F(JointSimulationTest, AJointBreaksPastItsForceAndScriptsHearTheImpulse)
{
    GameObject& crate = NewBody("Crate", Vector3f(0, 2, 0));
    PhysicsListener& ears = Add<PhysicsListener>(crate);
    FixedJoint& weld = Add<FixedJoint>(crate);
    weld.SetBreakForce(20.0f);
    const SInt32 id = weld.GetInstanceID();
    Steps(5);
    EXPECT_TRUE(ears.heard.empty());
    // Ten times its weight pulls it off.
    crate.FindComponent<Rigidbody>()->SetMass(10.0f);
    Steps(2);
    ASSERT_EQ(ears.heard.size(), 1u);
    EXPECT_EQ(ears.heard[0].message, "OnJointBreak");
    EXPECT_GT(ears.heard[0].relativeVelocity.x, 20.0f * 0.02f);
    EXPECT_EQ(Object::FindByInstanceID(id), nullptr);
    Steps(10);
    EXPECT_LT(TransformOf(crate).GetPosition().y, 1.9f);
}
} // namespace
