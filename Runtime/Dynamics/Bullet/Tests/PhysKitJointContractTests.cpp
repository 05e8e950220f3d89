// The kit contract for joints: descriptions kept and checked, each kind holding what it promises under gravity,
// breaking after the step, and joints outliving a released actor.

#include "Runtime/Dynamics/Bullet/Tests/PhysKitContractTestSupport.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <vector>

namespace
{
using kittest::Box;

// Joins small box bodies to the world or to each other, runs the scene in fixed steps and compares
// the poses, speeds, states and counts the kit then answers with what the settings promise. Body
// makes the bodies and ToWorld fills in a description whose two anchors already meet, so a joint
// starts without strain. A test adds the settings of its kind, creates the joint and calls Step
// before it reads anything that depends on motion. Breaks arrive through the report that the
// fixture installs on the scene, and tests steer its answer through a shared flag.
constexpr float kStep = 0.02f;
constexpr float kDegree = 3.1415927f / 180.0f;

// Keeps the reported breaks in parallel vectors: impulses[i] is the impulse that broke joints[i].
struct Breaks : PhysKitJointBreakReport
{
    bool OnJointBreak(float impulse, PhysKitJoint* joint) override
    {
        impulses.push_back(impulse);
        joints.push_back(joint);
        return release;
    }
    // The answer to the kit: true lets it release the broken joint, after which the pointer kept
    // in joints may only be compared, not used. Set it to false before stepping when a test still
    // has to query the joint.
    bool release = true;
    std::vector<float> impulses;
    std::vector<PhysKitJoint*> joints;
};

class PhysKitJointContract : public kittest::KitSceneTest
{
protected:
    void SetUp() override
    {
        // A fatal assertion leaves only the function it stands in, so a failure in the base set-up
        // is caught here before kit and scene are used.
        ASSERT_NO_FATAL_FAILURE(KitSceneTest::SetUp());
        kit->SetJointBreakReport(scene, &breaks);
    }

    PhysKitActor* Body(const Vector3f& position, const Vector3f& halfExtents = Vector3f(0.25f, 0.25f, 0.25f))
    {
        PhysKitBodyDesc body;
        PhysKitActorDesc desc;
        desc.globalPose.position = position;
        // The description points at the local body, which must therefore live until CreateActor
        // has returned. Setting it is what makes the actor dynamic.
        desc.body = &body;
        PhysKitActor* actor = kit->CreateActor(scene, desc);
        kit->CreateShape(actor, Box(halfExtents));
        // Comes after the shape, because the mass properties are worked out from it. Density 0
        // with total mass 1 gives a body of any size 1 kg, and the forces in the break test count
        // on that.
        kit->UpdateMassFromShapes(actor, 0.0f, 1.0f);
        return actor;
    }

    // A joint of `type` holding `actor` to the world at the actor's own origin, axis along world x.
    PhysKitJointDesc ToWorld(PhysKitJointType type, PhysKitActor* actor, const Vector3f& anchorInActor = Vector3f())
    {
        PhysKitJointDesc desc;
        desc.type = type;
        desc.actors[0] = actor;
        desc.localAnchor[0] = anchorInActor;
        // The anchor is added without being rotated, which is right for an unrotated actor such as
        // Body makes. An actor at (0, 2, 0) with anchor (-1, 0, 0) is held at the world point (-1,
        // 2, 0). The second actor stays null, which stands for the world.
        desc.localAnchor[1] = kit->GetGlobalPosition(actor) + anchorInActor;
        return desc;
    }

    // Runs whole steps: results are fetched before the next step starts, so getters called after
    // Step see a finished one. Fifty steps are one second.
    void Step(int count = 1)
    {
        for (int i = 0; i < count; i++)
        {
            kit->Simulate(scene, kStep);
            kit->FlushStream(scene);
            kit->FetchResults(scene);
        }
    }

    Breaks breaks;
};

TEST_F(PhysKitJointContract, KeepsItsDescriptionAndRefusesInvalidOnes)
{
    PhysKitActor* body = Body(Vector3f(0, 2, 0));
    PhysKitJointDesc desc = ToWorld(kPhysKitJointRevolute, body);
    desc.revolute.flags = kPhysKitRevoluteLimitEnabled | kPhysKitRevoluteSpringEnabled;
    desc.revolute.low.value = -0.5f;
    desc.revolute.spring.damper = 3.0f;
    desc.maxTorque = 12.0f;
    int userData = 0;
    desc.userData = &userData;
    PhysKitJoint* joint = kit->CreateJoint(scene, desc);
    ASSERT_NE(joint, nullptr);
    EXPECT_EQ(kit->GetJointCount(scene), 1);
    EXPECT_EQ(kit->GetJointState(joint), kPhysKitJointSimulating);
    EXPECT_EQ(kit->GetJointType(joint), kPhysKitJointRevolute);
    EXPECT_EQ(kit->GetJointUserData(joint), &userData);

    PhysKitJointDesc saved;
    kit->SaveJointToDesc(joint, saved);
    EXPECT_EQ(saved.actors[0], body);
    EXPECT_EQ(saved.actors[1], nullptr);
    EXPECT_EQ(saved.revolute.flags, desc.revolute.flags);
    EXPECT_EQ(saved.revolute.low.value, -0.5f);
    EXPECT_EQ(saved.revolute.spring.damper, 3.0f);
    EXPECT_EQ(saved.maxTorque, 12.0f);
    // Not set above, so this is the default of the description.
    EXPECT_EQ(saved.maxForce, FLT_MAX);

    saved.revolute.motor.maxForce = 4.0f;
    kit->LoadJointFromDesc(joint, saved);
    // Replaces both thresholds at once: the torque of 12 from the first description gives way to
    // FLT_MAX.
    kit->SetJointBreakable(joint, 7.0f, FLT_MAX);
    PhysKitJointDesc reloaded;
    kit->SaveJointToDesc(joint, reloaded);
    EXPECT_EQ(reloaded.revolute.motor.maxForce, 4.0f);
    EXPECT_EQ(reloaded.maxForce, 7.0f);
    EXPECT_EQ(reloaded.maxTorque, FLT_MAX);
    // Checked here so that the count of four messages further down starts from zero.
    EXPECT_TRUE(errors.messages.empty());

    // Refused: a zero axis, a NaN limit, no moving side, another kind on load.
    PhysKitJointDesc zeroAxis = desc;
    zeroAxis.localAxis[1] = Vector3f();
    PhysKitJointDesc nanLimit = desc;
    nanLimit.revolute.high.value = NAN;
    PhysKitJointDesc worldOnly = desc;
    // ToWorld left the second actor null, so clearing the first leaves two world sides.
    worldOnly.actors[0] = nullptr;
    for (const PhysKitJointDesc* bad : {&zeroAxis, &nanLimit, &worldOnly})
        EXPECT_EQ(kit->CreateJoint(scene, *bad), nullptr);
    PhysKitJointDesc otherKind = desc;
    otherKind.type = kPhysKitJointD6;
    kit->LoadJointFromDesc(joint, otherKind);
    kit->SaveJointToDesc(joint, reloaded);
    // The refused load must leave the joint as it was, still a revolute one.
    EXPECT_EQ(reloaded.type, kPhysKitJointRevolute);
    // Three refused creations and one refused load, with one message apiece.
    EXPECT_EQ(errors.messages.size(), 4u);
    EXPECT_EQ(kit->GetJointCount(scene), 1);

    kit->ReleaseJoint(joint);
    EXPECT_EQ(kit->GetJointCount(scene), 0);
}

TEST_F(PhysKitJointContract, RevoluteMotorReachesItsSpeedAndLimitsStopIt)
{
    // A bar turning about world x through its centre, gravity balanced about the axis.
    PhysKitActor* bar = Body(Vector3f(0, 3, 0), Vector3f(0.1f, 1.0f, 0.1f));
    PhysKitJointDesc desc = ToWorld(kPhysKitJointRevolute, bar);
    desc.revolute.flags = kPhysKitRevoluteMotorEnabled;
    desc.revolute.motor.velTarget = 1.0f;
    desc.revolute.motor.maxForce = 50.0f;
    PhysKitJoint* joint = kit->CreateJoint(scene, desc);
    ASSERT_NE(joint, nullptr);
    // One second, enough for the motor to bring the bar from rest to 1 rad/s.
    Step(50);
    EXPECT_NEAR(kit->GetRevoluteVelocity(joint), 1.0f, 0.05f);
    Vector3f spin = kit->GetAngularVelocity(bar);
    EXPECT_NEAR(spin.x, 1.0f, 0.05f);
    EXPECT_NEAR(spin.y, 0.0f, 0.01f);
    EXPECT_NEAR(spin.z, 0.0f, 0.01f);
    EXPECT_NEAR(Magnitude(kit->GetGlobalPosition(bar) - Vector3f(0, 3, 0)), 0.0f, 0.01f);

    // Limits at +-30 degrees: the motor pushes against the upper one, then the lower one.
    desc.revolute.flags |= kPhysKitRevoluteLimitEnabled;
    desc.revolute.low.value = -30 * kDegree;
    desc.revolute.high.value = 30 * kDegree;
    // By now the bar has turned by up to about 1 rad, or 57 degrees, which lies outside the limits
    // about to be enabled. Turning it back and stopping it lets the limited run start from the
    // middle of the range.
    kit->SetGlobalOrientation(bar, Quaternionf());
    kit->SetAngularVelocity(bar, Vector3f());
    kit->LoadJointFromDesc(joint, desc);
    // 30 degrees are 0.52 rad, reached in about half a second at 1 rad/s. The rest of the two
    // seconds shows the motor being held at the limit.
    Step(100);
    EXPECT_NEAR(kit->GetRevoluteAngle(joint), 30 * kDegree, 2 * kDegree);
    desc.revolute.motor.velTarget = -1.0f;
    kit->LoadJointFromDesc(joint, desc);
    // The bar starts from the upper limit without a reset, so it has 60 degrees or 1.05 rad to
    // cross, about one of the three seconds.
    Step(150);
    EXPECT_NEAR(kit->GetRevoluteAngle(joint), -30 * kDegree, 2 * kDegree);
}

TEST_F(PhysKitJointContract, LockedJointHoldsItsPoseAndDistanceJointItsRange)
{
    // A fixed joint to the world, anchored off-centre so that gravity pulls with a lever.
    PhysKitActor* fixed = Body(Vector3f(0, 2, 0), Vector3f(1, 0.1f, 0.1f));
    // The anchor is the left end of the bar, one unit from its centre, so the joint has to resist
    // a torque of about 9.81 as well as the weight.
    PhysKitJointDesc locked = ToWorld(kPhysKitJointD6, fixed, Vector3f(-1, 0, 0));
    locked.d6.xMotion = locked.d6.yMotion = locked.d6.zMotion = kPhysKitMotionLocked;
    locked.d6.swing1Motion = locked.d6.swing2Motion = locked.d6.twistMotion = kPhysKitMotionLocked;
    ASSERT_NE(kit->CreateJoint(scene, locked), nullptr);

    // A distance joint from a world point 1 above: the body falls and hangs no further than 1.5 away.
    PhysKitActor* hanging = Body(Vector3f(5, 3, 0));
    PhysKitJointDesc range;
    range.type = kPhysKitJointDistance;
    range.actors[0] = hanging;
    range.localAnchor[1] = Vector3f(5, 4, 0);
    range.distance.minDistance = 1.5f; // given the wrong way round: the kit orders them
    range.distance.maxDistance = 0.5f;
    range.distance.flags = kPhysKitDistanceMinEnabled | kPhysKitDistanceMaxEnabled;
    ASSERT_NE(kit->CreateJoint(scene, range), nullptr);

    float farthest = 0.0f;
    for (int i = 0; i < 150; i++)
    {
        Step();
        // Tracks the peak over the run, because the last position alone would miss an overshoot at
        // the moment the falling body is caught.
        farthest = std::max(farthest, Magnitude(kit->GetGlobalPosition(hanging) - Vector3f(5, 4, 0)));
    }
    EXPECT_NEAR(Magnitude(kit->GetGlobalPosition(fixed) - Vector3f(0, 2, 0)), 0.0f, 0.02f);
    Quaternionf rotation = kit->GetGlobalOrientation(fixed);
    // q and -q are the same rotation, hence the absolute value. A w of 0.999 still allows about 5
    // degrees.
    EXPECT_NEAR(std::fabs(rotation.w), 1.0f, 0.001f);
    EXPECT_LT(farthest, 1.55f);
    EXPECT_NEAR(Magnitude(kit->GetGlobalPosition(hanging) - Vector3f(5, 4, 0)), 1.5f, 0.05f);
}

TEST_F(PhysKitJointContract, SixAxisTwistLimitStopsALimb)
{
    // A hanging limb spun about its twist axis (its length, world y): the twist stops at 20 degrees.
    PhysKitActor* upper = Body(Vector3f(0, 3, 0));
    PhysKitActor* limb = Body(Vector3f(0, 2, 0), Vector3f(0.1f, 0.5f, 0.1f));
    PhysKitJointDesc desc;
    desc.actors[0] = limb;
    desc.actors[1] = upper;
    desc.localAnchor[0] = Vector3f(0, 0.5f, 0);
    // Both anchors meet at y = 2.5: the limb's centre at 2 plus 0.5, the upper body's at 3 minus
    // 0.5.
    desc.localAnchor[1] = Vector3f(0, -0.5f, 0);
    for (int side = 0; side < 2; side++)
    {
        // Equal axes and normals on two unrotated bodies make the joint frames coincide, so the
        // twist starts at zero.
        desc.localAxis[side] = Vector3f(0, 1, 0);
        desc.localNormal[side] = Vector3f(1, 0, 0);
    }
    desc.d6.xMotion = desc.d6.yMotion = desc.d6.zMotion = kPhysKitMotionLocked;
    desc.d6.twistMotion = desc.d6.swing1Motion = desc.d6.swing2Motion = kPhysKitMotionLimited;
    // The two limits differ in size, so a swapped pair or a reversed sign would stop the limb near
    // 10 degrees and fail the lower bound below.
    desc.d6.twistLimitLow.value = -10 * kDegree;
    desc.d6.twistLimitHigh.value = 20 * kDegree;
    PhysKitJoint* joint = kit->CreateJoint(scene, desc);
    ASSERT_NE(joint, nullptr);
    // Pins the upper body to the world so that it cannot turn along. The limb's world rotation can
    // then be read as the twist.
    PhysKitJointDesc pin = ToWorld(kPhysKitJointD6, upper);
    pin.d6.xMotion = pin.d6.yMotion = pin.d6.zMotion = kPhysKitMotionLocked;
    pin.d6.twistMotion = pin.d6.swing1Motion = pin.d6.swing2Motion = kPhysKitMotionLocked;
    ASSERT_NE(kit->CreateJoint(scene, pin), nullptr);
    // At 4 rad/s the 20 degrees, 0.35 rad, are reached within about five steps.
    kit->SetAngularVelocity(limb, Vector3f(0, 4, 0));
    float largest = 0.0f;
    for (int i = 0; i < 100; i++)
    {
        Step();
        Quaternionf q = kit->GetGlobalOrientation(limb);
        // A pure turn by a about y has y = sin(a/2) and w = cos(a/2), so this gives back a.
        largest = std::max(largest, 2.0f * std::atan2(q.y, q.w));
    }
    EXPECT_LT(largest, 23 * kDegree);
    EXPECT_GT(largest, 17 * kDegree);
}

TEST_F(PhysKitJointContract, JointBreaksAfterTheStepPastItsForce)
{
    // A 1 kg body held by a joint that gives way above 5 N: gravity needs 9.81.
    PhysKitActor* weak = Body(Vector3f(0, 2, 0));
    PhysKitActor* strong = Body(Vector3f(3, 2, 0));
    PhysKitJointDesc desc = ToWorld(kPhysKitJointD6, weak);
    desc.d6.xMotion = desc.d6.yMotion = desc.d6.zMotion = kPhysKitMotionLocked;
    desc.maxForce = 5.0f;
    PhysKitJoint* breaking = kit->CreateJoint(scene, desc);
    PhysKitJointDesc kept = ToWorld(kPhysKitJointD6, strong);
    kept.d6.xMotion = kept.d6.yMotion = kept.d6.zMotion = kPhysKitMotionLocked;
    // About twice the weight of 9.81 N, so this joint must survive the same steps.
    kept.maxForce = 20.0f;
    PhysKitJoint* holding = kit->CreateJoint(scene, kept);
    // Keeps the broken joint alive, as its state is read and it is reloaded below.
    breaks.release = false;
    Step(3);
    ASSERT_EQ(breaks.joints.size(), 1u);
    EXPECT_EQ(breaks.joints[0], breaking);
    // The impulse that broke it: about m g dt.
    EXPECT_NEAR(breaks.impulses[0], 9.81f * kStep, 0.05f);
    EXPECT_EQ(kit->GetJointState(breaking), kPhysKitJointBroken);
    EXPECT_EQ(kit->GetJointState(holding), kPhysKitJointSimulating);
    Step(10);
    // Ten steps of free fall are 0.2 s and drop the body by about 0.2, to roughly 1.8.
    EXPECT_LT(kit->GetGlobalPosition(weak).y, 1.9f);
    EXPECT_NEAR(kit->GetGlobalPosition(strong).y, 2.0f, 0.01f);
    EXPECT_EQ(breaks.joints.size(), 1u);

    // A broken joint stays broken when reloaded; answering true lets the kit release it.
    kit->LoadJointFromDesc(breaking, desc);
    EXPECT_EQ(kit->GetJointState(breaking), kPhysKitJointBroken);
    breaks.release = true;
    // 1 N is far below the weight, so the joint that held so far now breaks too.
    kit->SetJointBreakable(holding, 1.0f, FLT_MAX);
    Step(2);
    ASSERT_EQ(breaks.joints.size(), 2u);
    // The joint left is the first one, whose report was answered with false; the second was
    // released.
    EXPECT_EQ(kit->GetJointCount(scene), 1);
}

TEST_F(PhysKitJointContract, ReleasedActorLeavesTheJointUnboundUntilReloaded)
{
    PhysKitActor* a = Body(Vector3f(0, 2, 0));
    PhysKitActor* b = Body(Vector3f(1, 2, 0));
    PhysKitJointDesc desc;
    desc.type = kPhysKitJointDistance;
    desc.actors[0] = a;
    desc.actors[1] = b;
    desc.distance.maxDistance = 1.0f;
    desc.distance.flags = kPhysKitDistanceMaxEnabled;
    PhysKitJoint* joint = kit->CreateJoint(scene, desc);
    ASSERT_NE(joint, nullptr);
    kit->ReleaseActor(b);
    EXPECT_EQ(kit->GetJointState(joint), kPhysKitJointUnbound);
    PhysKitJointDesc saved;
    kit->SaveJointToDesc(joint, saved);
    EXPECT_EQ(saved.actors[1], nullptr);
    Step(5); // nothing left refers to the released actor

    PhysKitActor* again = Body(Vector3f(1, 2, 0));
    // Fills the slot emptied by the release, so the same joint binds again instead of a new one
    // being made.
    saved.actors[1] = again;
    kit->LoadJointFromDesc(joint, saved);
    EXPECT_EQ(kit->GetJointState(joint), kPhysKitJointSimulating);
    Step(50);
    // The first body has been falling for five steps and is about 1 unit/s faster than the new
    // one, which starts at rest. Without the rebound joint they would be about 1.4 apart after
    // this second.
    EXPECT_LT(Magnitude(kit->GetGlobalPosition(a) - kit->GetGlobalPosition(again)), 1.05f);
}
} // namespace
