// Joints against the recording kit: the kit descriptions they make (frames, conversions, ordering of limits), when
// they make, reload and release their kit joints, what bodies tell them, and breaking; then their stored forms.
#include "Runtime/Dynamics/Tests/BodyTestSupport.h"
#include "Runtime/Dynamics/Tests/RecordingPhysKit.h"
#include "Runtime/GameCode/DestroyObject.h"
#include "Testing/Serialize/TransferRoundTrip.h"

#include <cfloat>
#include <cmath>
#include <limits>

namespace
{
// Checks joint components by what their kit joints hold, not by how bodies move. A test builds
// bodies with NewBody, changes settings through the component, then reads the result back from the
// kit with DescOf, which needs a kit joint to exist at that moment. Recorded call counts tell a
// kit joint that was reloaded from one that was released and made again. The later tests queue a
// break for a simulation step to deliver, and send joints through storage to compare the copies
// with their sources.
class JointTest : public PhysicsBodyTest
{
protected:
    void SetUp() override { StartPhysics(m_Kit); }
    // TearDown runs before the fixture's members are destroyed, so physics stops while m_Kit still
    // exists.
    void TearDown() override { StopPhysics(); }

    // A game object with a box and a body.
    GameObject& NewBody(const char* name, const Vector3f& position)
    {
        GameObject& gameObject = NewObject(name, position);
        Add<BoxCollider>(gameObject);
        Add<Rigidbody>(gameObject);
        return gameObject;
    }
    // Returns a snapshot taken from the kit joint itself, so a test sees what reached the kit and
    // not what the component stores. It does not follow later changes: call it again after each
    // setter.
    PhysKitJointDesc DescOf(const Joint& joint)
    {
        PhysKitJointDesc desc;
        // A non-fatal check, because the ASSERT macros need a function that returns void. Without
        // a kit joint the test is marked as failed and the description comes back as constructed.
        EXPECT_NE(joint.GetKitJoint(), nullptr);
        if (joint.GetKitJoint() != nullptr)
            m_Kit.SaveJointToDesc(joint.GetKitJoint(), desc);
        return desc;
    }
    // The game object must have a Rigidbody, since the lookup's result is used directly. Ask again
    // after a body was deactivated rather than keep the pointer.
    static PhysKitActor* ActorOf(GameObject& gameObject) { return gameObject.FindComponent<Rigidbody>()->GetActor(); }

    RecordingPhysKit m_Kit;
};

// Compares each component with a tolerance, for vectors that went through a change of frame and
// picked up rounding. A failure names the component that is off.
void ExpectNear(const Vector3f& actual, const Vector3f& expected, float tolerance = 1e-5f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// Follows a hinge without a connected body: its second actor is null, and the frame on that side
// is given in world space.
TEST_F(JointTest, AJointToTheWorldHasWorldFramesOnItsSecondSideAndUnbreakableLimits)
{
    GameObject& door = NewBody("Door", Vector3f(1, 2, 3));
    HingeJoint& hinge = Add<HingeJoint>(door);
    // No renderer: the anchor stays at the origin.
    EXPECT_EQ(hinge.GetAnchor(), Vector3f(0, 0, 0));
    EXPECT_EQ(hinge.GetAxis(), Vector3f(1, 0, 0));
    hinge.SetAnchor(Vector3f(0, 1, 0));
    PhysKitJointDesc desc = DescOf(hinge);
    EXPECT_EQ(desc.type, kPhysKitJointRevolute);
    EXPECT_EQ(desc.actors[0], ActorOf(door));
    EXPECT_EQ(desc.actors[1], nullptr);
    // The kit joint carries the component's address, which links it back to the joint it was made
    // for.
    EXPECT_EQ(desc.userData, &hinge);
    ExpectNear(desc.localAnchor[0], Vector3f(0, 1, 0));
    // The door's position (1, 2, 3) plus its local anchor (0, 1, 0) gives the world point (1, 3,
    // 3). The door is not rotated, so the axis below is the same in both frames.
    ExpectNear(desc.localAnchor[1], Vector3f(1, 3, 3));
    ExpectNear(desc.localAxis[1], Vector3f(1, 0, 0));
    // No break force or torque was set so far; the kit is given the largest finite float for a
    // joint that does not break.
    EXPECT_EQ(desc.maxForce, FLT_MAX);
    EXPECT_EQ(desc.maxTorque, FLT_MAX);

    hinge.SetBreakForce(250.0f);
    // Infinity must not reach the kit as it is: it becomes FLT_MAX, while a finite value such as
    // the 250 above passes unchanged.
    hinge.SetBreakTorque(std::numeric_limits<float>::infinity());
    EXPECT_EQ(DescOf(hinge).maxForce, 250.0f);
    EXPECT_EQ(DescOf(hinge).maxTorque, FLT_MAX);

    // Connected to its own body: the consistency check clears it.
    hinge.SetConnectedBody(door.FindComponent<Rigidbody>());
    hinge.CheckConsistency();
    EXPECT_EQ(hinge.GetConnectedBody(), nullptr);
}

// Tells two ways of updating apart by their calls: another connected body costs a release and a
// creation, while a new axis is loaded into the kit joint that is already there.
TEST_F(JointTest, ConnectedBodyChangesMakeANewKitJointWhileAxisChangesReloadIt)
{
    GameObject& arm = NewBody("Arm", Vector3f(0, 0, 0));
    GameObject& hand = NewBody("Hand", Vector3f(0, -2, 0));
    // The scale is there to show up if it leaks into the anchor: the distance of 1 would then read
    // 0.5 in the hand's frame.
    TransformOf(hand).SetLocalScale(Vector3f(2, 2, 2));
    HingeJoint& hinge = Add<HingeJoint>(arm);
    hinge.SetAnchor(Vector3f(0, -1, 0));
    // Adding the hinge and moving its anchor have already made kit calls, which would spoil the
    // counts below.
    m_Kit.ClearCalls();

    hinge.SetConnectedBody(hand.FindComponent<Rigidbody>());
    EXPECT_EQ(m_Kit.CountCalls("ReleaseJoint"), 1);
    EXPECT_EQ(m_Kit.CountCalls("CreateJoint"), 1);
    PhysKitJointDesc desc = DescOf(hinge);
    EXPECT_EQ(desc.actors[1], ActorOf(hand));
    // The anchor in the hand's frame carries no scale: one unit above its origin.
    ExpectNear(desc.localAnchor[1], Vector3f(0, 1, 0));

    m_Kit.ClearCalls();
    // The axis need not have unit length: (0, 0, 2) reaches the kit as (0, 0, 1).
    hinge.SetAxis(Vector3f(0, 0, 2));
    EXPECT_EQ(m_Kit.CountCalls("CreateJoint"), 0);
    EXPECT_EQ(m_Kit.CountCalls("LoadJointFromDesc"), 1);
    PhysKitJointDesc after = DescOf(hinge);
    ExpectNear(after.localAxis[0], Vector3f(0, 0, 1));
    // The reload must keep the connected side as it was, both the anchor in the hand's frame and
    // the actor.
    ExpectNear(after.localAnchor[1], desc.localAnchor[1]);
    EXPECT_EQ(after.actors[1], ActorOf(hand));
}

// Covers both ends of a joint: the connected body and the joint's own game object can each go
// inactive and return, and the kit joint has to go and come back with them.
TEST_F(JointTest, ABodyTellsItsJointsWhenItsActorGoesAndComesBack)
{
    GameObject& post = NewBody("Post", Vector3f(0, 0, 0));
    GameObject& sign = NewBody("Sign", Vector3f(1, 0, 0));
    FixedJoint& weld = Add<FixedJoint>(sign);
    weld.SetConnectedBody(post.FindComponent<Rigidbody>());
    ASSERT_NE(weld.GetKitJoint(), nullptr);

    // Parking the connected body's actor releases the kit joint before the actor goes.
    post.MakeInactive(kDeactivateByCode);
    EXPECT_EQ(weld.GetKitJoint(), nullptr);
    // Asks the kit as well, since a cleared pointer in the component alone would not show that the
    // kit joint was released.
    EXPECT_EQ(m_Kit.GetJointCount(PhysicsSceneInstance()), 0);
    post.MakeActive();
    ASSERT_NE(weld.GetKitJoint(), nullptr);
    // The post's actor is looked up after the activation, so the check holds whether the post
    // returned with the same actor or a new one.
    EXPECT_EQ(DescOf(weld).actors[1], ActorOf(post));

    // The own game object's deactivation and activation do the same through the joint itself.
    sign.MakeInactive(kDeactivateByCode);
    EXPECT_EQ(weld.GetKitJoint(), nullptr);
    sign.MakeActive();
    ASSERT_NE(weld.GetKitJoint(), nullptr);

    // A destroyed connected body: the joint lets go, and its next creation joins the world.
    DestroyObjectImmediately(&post);
    EXPECT_EQ(weld.GetKitJoint(), nullptr);
    // Destroying the post does not lead to a new kit joint by itself, so the test calls Create to
    // get one.
    weld.Create();
    EXPECT_EQ(DescOf(weld).actors[1], nullptr);
}

TEST_F(JointTest, HingeConvertsToRadiansAndOrdersItsLimits)
{
    GameObject& wheel = NewBody("Wheel", Vector3f(0, 0, 0));
    // Deactivated before the hinge is added, so that the hinge starts without a kit joint. The
    // angle and velocity getters must then answer zero.
    wheel.MakeInactive(kDeactivateByCode);
    HingeJoint& hinge = Add<HingeJoint>(wheel);
    EXPECT_EQ(hinge.GetAngle(), 0.0f);
    EXPECT_EQ(hinge.GetVelocity(), 0.0f);
    // Stored while inactive, applied by the next creation.
    hinge.SetUseMotor(true);
    JointMotor motor;
    motor.targetVelocity = 90.0f;
    motor.force = 5.0f;
    hinge.SetMotor(motor);
    wheel.MakeActive();
    PhysKitJointDesc desc = DescOf(hinge);
    EXPECT_EQ(desc.revolute.flags, (UInt32)kPhysKitRevoluteMotorEnabled);
    // Degrees per second become radians per second: 90 * pi / 180 = 1.5707964. The motor's force
    // has no angle in it and passes as it is.
    EXPECT_FLOAT_EQ(desc.revolute.motor.velTarget, 1.5707964f);
    EXPECT_EQ(desc.revolute.motor.maxForce, 5.0f);

    JointLimits limits;
    // The limits are given in reverse, min 30 above max -30, with a bounce and hardness set on the
    // min side only.
    limits.min = 30.0f;
    limits.minBounce = 0.5f;
    limits.minHardness = 0.25f;
    limits.max = -30.0f;
    hinge.SetLimits(limits);
    hinge.SetUseLimits(true);
    desc = DescOf(hinge);
    // Sorted and converted, the limits are -30 degrees = -0.5235988 and 30 degrees = 0.5235988.
    EXPECT_FLOAT_EQ(desc.revolute.low.value, -0.5235988f);
    EXPECT_FLOAT_EQ(desc.revolute.high.value, 0.5235988f);
    // Bounce and hardness travel with their angle: they were set for min, whose 30 degrees is now
    // the high limit.
    EXPECT_EQ(desc.revolute.high.restitution, 0.5f);
    EXPECT_EQ(desc.revolute.high.hardness, 0.25f);
    EXPECT_EQ(desc.revolute.flags, (UInt32)(kPhysKitRevoluteMotorEnabled | kPhysKitRevoluteLimitEnabled));
    // Sorting happens in the kit description only. The component returns the values as they were
    // set, still reversed.
    EXPECT_EQ(hinge.GetLimits().min, 30.0f);
    EXPECT_EQ(hinge.GetLimits().max, -30.0f);
}

TEST_F(JointTest, SpringJointDefaultsAndOrderedDistances)
{
    GameObject& bob = NewBody("Bob", Vector3f(0, 0, 0));
    SpringJoint& spring = Add<SpringJoint>(bob);
    EXPECT_EQ(spring.GetMinDistance(), 0.0f);
    EXPECT_EQ(spring.GetMaxDistance(), 0.5f);
    EXPECT_EQ(spring.GetSpring(), 2.0f);
    EXPECT_EQ(spring.GetDamper(), 0.2f);
    // Each setter acts alone, so the pair may be out of order between calls: here min is 3 while
    // max is still 0.5. After both calls, 3 and 1 reach the kit as 1 and 3, and the getters keep
    // what was set.
    spring.SetMinDistance(3.0f);
    spring.SetMaxDistance(1.0f);
    spring.SetDamper(0.7f);
    PhysKitJointDesc desc = DescOf(spring);
    EXPECT_EQ(desc.distance.minDistance, 1.0f);
    EXPECT_EQ(desc.distance.maxDistance, 3.0f);
    EXPECT_EQ(desc.distance.spring.damper, 0.7f);
    EXPECT_EQ(desc.distance.flags, 7u);
    EXPECT_EQ(spring.GetMinDistance(), 3.0f);
    EXPECT_EQ(spring.GetMaxDistance(), 1.0f);
}

TEST_F(JointTest, CharacterJointLimitsDrivesAndTargetRotation)
{
    GameObject& limb = NewBody("Limb", Vector3f(0, 0, 0));
    // A quarter turn about y, made before the joint is added because creation takes the target
    // rotation from the body.
    TransformOf(limb).SetRotation(Quaternionf(0, 0.7071068f, 0, 0.7071068f));
    CharacterJoint& joint = Add<CharacterJoint>(limb);
    PhysKitJointDesc desc = DescOf(joint);
    // The default limits, -20 and 70 degrees of twist with 40 and 0 of swing, converted to radians
    // for the kit.
    EXPECT_FLOAT_EQ(desc.d6.twistLimitLow.value, JointDegreesToRadians(-20.0f));
    EXPECT_FLOAT_EQ(desc.d6.twistLimitHigh.value, JointDegreesToRadians(70.0f));
    EXPECT_FLOAT_EQ(desc.d6.swing1Limit.value, JointDegreesToRadians(40.0f));
    EXPECT_EQ(desc.d6.swing2Limit.value, 0.0f);
    EXPECT_EQ(desc.d6.xMotion, kPhysKitMotionLocked);
    EXPECT_EQ(desc.d6.twistMotion, kPhysKitMotionLimited);
    EXPECT_EQ(desc.d6.flags, (UInt32)kPhysKitD6SlerpDrive);
    EXPECT_EQ(desc.d6.slerpDrive.spring, 50.0f);
    EXPECT_EQ(desc.d6.slerpDrive.forceLimit, 20.0f);
    // Creation set the target to the body's rotation.
    EXPECT_NEAR(joint.GetTargetRotation().y, 0.7071068f, 1e-6f);

    SoftJointLimit low, high;
    // A low limit of 50 above a high limit of 10: the kit gets 10 and 50, and the bounciness of
    // 0.3 stays with the 50 and so ends on the high side.
    low.limit = 50.0f;
    low.bounciness = 0.3f;
    high.limit = 10.0f;
    joint.SetLowTwistLimit(low);
    joint.SetHighTwistLimit(high);
    desc = DescOf(joint);
    EXPECT_FLOAT_EQ(desc.d6.twistLimitLow.value, JointDegreesToRadians(10.0f));
    EXPECT_FLOAT_EQ(desc.d6.twistLimitHigh.value, JointDegreesToRadians(50.0f));
    EXPECT_EQ(desc.d6.twistLimitHigh.restitution, 0.3f);

    JointDrive drive;
    drive.mode = 3;
    drive.positionSpring = 9.0f;
    joint.SetRotationDrive(drive);
    // The component keeps the mode it was given, although the kit's swing drive gets type 0. The
    // spring value still goes through.
    EXPECT_EQ(joint.GetRotationDrive().mode, 3);
    EXPECT_EQ(DescOf(joint).d6.swingDrive.driveType, 0);
    EXPECT_EQ(DescOf(joint).d6.swingDrive.spring, 9.0f);

    // Four zeros are not a rotation, so this joint stores the identity in their place.
    // ConfigurableJoint differs: it keeps the zeros and puts the identity only into the kit
    // description.
    joint.SetTargetRotation(Quaternionf(0, 0, 0, 0));
    EXPECT_EQ(joint.GetTargetRotation(), Quaternionf(0, 0, 0, 1));

    SoftJointLimit wide;
    wide.limit = 200.0f;
    joint.SetSwing1Limit(wide);
    wide.limit = -300.0f;
    joint.SetLowTwistLimit(wide);
    // Applies the range of 180 degrees either way: 200 becomes 180 and -300 becomes -180.
    joint.CheckConsistency();
    EXPECT_EQ(joint.GetSwing1Limit().limit, 180.0f);
    EXPECT_EQ(joint.GetLowTwistLimit().limit, -180.0f);
}

// The settings are addressed by index here, and the kit description shows which part of the joint
// each index reaches.
TEST_F(JointTest, ConfigurableJointSettingsReachTheKitAndSwappingOnlyStoresWhileInactive)
{
    GameObject& base = NewBody("Base", Vector3f(0, 0, 0));
    GameObject& slider = NewBody("Slider", Vector3f(2, 0, 0));
    ConfigurableJoint& joint = Add<ConfigurableJoint>(slider);
    PhysKitJointDesc desc = DescOf(joint);
    EXPECT_EQ(desc.d6.xMotion, kPhysKitMotionFree);
    EXPECT_EQ(desc.d6.twistMotion, kPhysKitMotionFree);
    EXPECT_EQ(desc.d6.projectionMode, 0);

    // Index 3 is the twist and value 1 makes it limited, as the description confirms below.
    joint.SetMotion(3, 1);
    SoftJointLimit low, high;
    low.limit = 40.0f;
    high.limit = -40.0f;
    // Limits 1 and 2 are the low and high twist. They are reversed, 40 and -40, and must be sorted
    // for the kit.
    joint.SetLimit(1, low);
    joint.SetLimit(2, high);
    joint.SetRotationDriveMode(1);
    joint.SetProjectionAngle(5.0f);
    joint.SetTargetRotation(Quaternionf(0, 0, 0, 0));
    desc = DescOf(joint);
    EXPECT_EQ(desc.d6.twistMotion, kPhysKitMotionLimited);
    EXPECT_FLOAT_EQ(desc.d6.twistLimitLow.value, JointDegreesToRadians(-40.0f));
    EXPECT_FLOAT_EQ(desc.d6.twistLimitHigh.value, JointDegreesToRadians(40.0f));
    EXPECT_EQ(desc.d6.flags, (UInt32)kPhysKitD6SlerpDrive);
    // The projection angle is converted too: 5 degrees is 0.0872665 radians.
    EXPECT_NEAR(desc.d6.projectionAngle, 0.0872665f, 1e-6f);
    EXPECT_EQ(desc.d6.driveOrientation, Quaternionf(0, 0, 0, 1));
    EXPECT_EQ(joint.GetTargetRotation(), Quaternionf(0, 0, 0, 0));
    joint.SetRotationDriveMode(0);
    // Rotation drive mode 1 set the slerp flag; mode 0 has to take it away again.
    EXPECT_EQ(DescOf(joint).d6.flags, 0u);

    // Swapped bodies: the own body goes to the second slot, with its own frames.
    joint.SetConnectedBody(base.FindComponent<Rigidbody>());
    joint.SetAnchor(Vector3f(-1, 0, 0));
    joint.SetSwapBodies(true);
    desc = DescOf(joint);
    EXPECT_EQ(desc.actors[0], ActorOf(base));
    EXPECT_EQ(desc.actors[1], ActorOf(slider));
    ExpectNear(desc.localAnchor[1], Vector3f(-1, 0, 0));
    // The slider stands at x = 2 and its anchor is at -1, so the joint's world point is x = 1. The
    // base is at the origin, which makes that its local anchor as well.
    ExpectNear(desc.localAnchor[0], Vector3f(1, 0, 0));
    // A frame update keeps the swapped order.
    joint.SetAnchor(Vector3f(-0.5f, 0, 0));
    ExpectNear(DescOf(joint).localAnchor[1], Vector3f(-0.5f, 0, 0));
    // The same sum with the new anchor: 2 - 0.5 = 1.5 in the base's frame.
    ExpectNear(DescOf(joint).localAnchor[0], Vector3f(1.5f, 0, 0));

    // While inactive the setting is only stored: no kit joint pulls inactive bodies into the simulation.
    slider.MakeInactive(kDeactivateByCode);
    joint.SetSwapBodies(false);
    EXPECT_EQ(joint.GetKitJoint(), nullptr);
    slider.MakeActive();
    // The activation builds the kit joint from the stored setting, so the slider is back in the
    // first slot.
    EXPECT_EQ(DescOf(joint).actors[0], ActorOf(slider));
}

TEST_F(JointTest, ABreakReachesScriptsAfterTheStepAndTheJointIsGone)
{
    GameObject& plank = NewBody("Plank", Vector3f(0, 0, 0));
    PhysicsListener& ears = Add<PhysicsListener>(plank);
    FixedJoint& weld = Add<FixedJoint>(plank);
    // Taken before the step, because the break destroys the component and weld must not be used
    // afterwards. The id still allows asking whether the object exists.
    const SInt32 id = weld.GetInstanceID();
    m_Kit.QueueJointBreak(PhysicsSceneInstance(), 12.5f, weld.GetKitJoint());
    PhysicsSimulate();
    ASSERT_EQ(ears.heard.size(), 1u);
    EXPECT_EQ(ears.heard[0].message, "OnJointBreak");
    // The listener keeps the number that came with the break in relativeVelocity.x.
    EXPECT_EQ(ears.heard[0].relativeVelocity.x, 12.5f);
    EXPECT_EQ(Object::FindByInstanceID(id), nullptr);
    EXPECT_EQ(m_Kit.GetJointCount(PhysicsSceneInstance()), 0);
}

TEST_F(JointTest, EveryJointRoundTripsThroughEveryReader)
{
    GameObject& holder = NewBody("Holder", Vector3f(0, 0, 0));
    // Stores the source, reads it back through each reader into a new object of the same type, and
    // runs the given checks on every copy. The source arrives by reference, so the reference is
    // stripped to name the type to create.
    auto check = [](auto& source, auto same)
    {
        auto trip = transfertest::RoundTripThroughEveryReader(
            source, [] { return NewResetObject<std::remove_reference_t<decltype(source)>>(); });
        trip.ForEachCopy([&](auto& copy) { same(copy); });
        // The copies sit on no game object that would take them along, so they are destroyed here.
        for (const auto& copy : trip.copies)
            DestroyObjectImmediately(copy.object);
    };
    HingeJoint& hinge = Add<HingeJoint>(holder);
    JointLimits limits;
    limits.min = -10.0f;
    limits.max = 20.0f;
    limits.minHardness = 0.5f;
    hinge.SetLimits(limits);
    hinge.SetUseSpring(true);
    hinge.SetBreakForce(99.0f);
    hinge.SetAnchor(Vector3f(1, 2, 3));
    check(hinge,
          [](HingeJoint& copy)
          {
              EXPECT_EQ(copy.GetLimits().max, 20.0f);
              EXPECT_EQ(copy.GetLimits().minHardness, 0.0f); // not stored
              EXPECT_TRUE(copy.GetUseSpring());
              EXPECT_EQ(copy.GetBreakForce(), 99.0f);
              EXPECT_EQ(copy.GetAnchor(), Vector3f(1, 2, 3));
          });
    FixedJoint& fixed = Add<FixedJoint>(holder);
    fixed.SetAnchor(Vector3f(5, 5, 5));
    // A fixed joint's anchor is not part of its stored form: the source has (5, 5, 5) and the copy
    // is left at the origin.
    check(fixed, [](FixedJoint& copy) { EXPECT_EQ(copy.GetAnchor(), Vector3f(0, 0, 0)); });
    SpringJoint& spring = Add<SpringJoint>(holder);
    spring.SetMaxDistance(4.0f);
    check(spring, [](SpringJoint& copy) { EXPECT_EQ(copy.GetMaxDistance(), 4.0f); });
    CharacterJoint& character = Add<CharacterJoint>(holder);
    character.SetSwingAxis(Vector3f(0, 0, 1));
    check(character,
          [](CharacterJoint& copy)
          {
              EXPECT_EQ(copy.GetSwingAxis(), Vector3f(0, 0, 1));
              // Never set by this test, so it shows that the default of 70 also survives the trip.
              EXPECT_EQ(copy.GetHighTwistLimit().limit, 70.0f);
          });
    ConfigurableJoint& configurable = Add<ConfigurableJoint>(holder);
    configurable.SetMotion(4, 0);
    JointDrive drive;
    // Mode 1 with a limit of 3 must keep the 3. Lifting the limit is for drives stored as version
    // one, which the next test covers.
    drive.mode = 1;
    drive.maximumForce = 3.0f;
    configurable.SetDrive(5, drive);
    configurable.SetProjectionDistance(0.25f);
    check(configurable,
          [](ConfigurableJoint& copy)
          {
              EXPECT_EQ(copy.GetMotion(4), 0);
              EXPECT_EQ(copy.GetDrive(5).maximumForce, 3.0f);
              EXPECT_EQ(copy.GetProjectionDistance(), 0.25f);
          });
}

// Drives stored before they had a force limit: a position drive loads with no limit, other modes keep what was stored.
TEST_F(JointTest, AVersionOneDriveInPositionModeLoadsWithoutAForceLimit)
{
    GameObject& holder = NewBody("Holder", Vector3f(0, 0, 0));
    ConfigurableJoint& source = Add<ConfigurableJoint>(holder);
    JointDrive drive;
    drive.maximumForce = 7.0f;
    for (int mode : {1, 2})
    {
        SCOPED_TRACE(mode);
        drive.mode = mode;
        source.SetDrive(0, drive);
        transfertest::StoredForm stored = transfertest::Store(source);
        // The bytes stay as they were written and only the version recorded for this one field
        // changes, so a difference in the result comes from the reader's handling of version 1.
        // Drive 0 is the one stored as m_XDrive.
        for (TypeTree& field : stored.tree.m_Children)
            if (field.m_Name == "m_XDrive")
                field.m_Version = 1;
        ConfigurableJoint* loaded = NewResetObject<ConfigurableJoint>();
        ASSERT_TRUE(transfertest::SafeRead(*loaded, stored.tree, stored.bytes));
        EXPECT_EQ(loaded->GetDrive(0).mode, mode);
        // Both modes store a limit of 7. Mode 1 loads with FLT_MAX in its place, mode 2 keeps the
        // 7.
        EXPECT_EQ(loaded->GetDrive(0).maximumForce, mode == 1 ? FLT_MAX : 7.0f);
        DestroyObjectImmediately(loaded);
    }
}
} // namespace
