// Rigid bodies and constant forces against the recording kit: what they ask of the kit, what they keep without an
// actor, where their actors live, and the fixed step's write-back, dispatch and smoothing.
#include "Runtime/Dynamics/Tests/BodyTestSupport.h"
#include "Runtime/Dynamics/Tests/RecordingPhysKit.h"
#include "Runtime/GameCode/DestroyObject.h"
#include "Testing/LogCapture.h"
#include "Testing/Serialize/TransferRoundTrip.h"

namespace
{
// Checks Rigidbody and ConstantForce by playing the solver's part by hand: a test places poses,
// contacts or trigger reports in the fake kit, runs the engine's fixed step, then reads
// Transforms, listeners and the kit's recorded calls. Physics runs on the fixture's own kit from
// SetUp to TearDown. The first tests look at setters, parking and bodies without an actor; the
// next follow one step through write-back, message dispatch and interpolation. The last group
// derives from the same fixture and checks the serialized layout, first as a type tree, then by
// reading stored bytes back, the older layout included.
class RigidbodyTest : public PhysicsBodyTest
{
protected:
    // The kit is a member, so each test gets a fresh one, and gtest runs TearDown before members
    // are destroyed, so physics stops while the kit still exists. Building objects is recorded
    // too, which is why tests that check a whole call list clear it first.
    void SetUp() override { StartPhysics(m_Kit); }
    void TearDown() override { StopPhysics(); }

    RecordingPhysKit::Actor& ActorOf(Rigidbody& body) { return *RecordingPhysKit::AsActor(body.GetActor()); }
    // A ball with a sphere collider and a body.
    Rigidbody& NewBall(const char* name, const Vector3f& position)
    {
        GameObject& ball = NewObject(name, position);
        // The collider goes on before the body, so adding the body has to take over a collider
        // that already stood alone.
        Add<SphereCollider>(ball);
        return Add<Rigidbody>(ball);
    }

    RecordingPhysKit m_Kit;
};

TEST_F(RigidbodyTest, ConstraintsKeepOnlyTheAxisBitsAndFreezeRotationKeepsPositionAxes)
{
    Rigidbody& body = NewBall("Ball", Vector3f::zero);
    // Only bits 1 to 6 name axes: 0xFF is 11111111 in binary, and dropping bits 0 and 7 leaves
    // 01111110, which is 0x7E.
    body.SetConstraints(0xFF);
    EXPECT_EQ(body.GetConstraints(), 0x7E);
    // The low byte of the kit's flags holds the same bits in the same places, with no shift
    // between the two. The mask keeps the kit's higher flags out of the comparison.
    EXPECT_EQ(m_Kit.GetBodyFlags(body.GetActor()) & 0xFF, 0x7Eu);

    // One frozen rotation axis is not enough for GetFreezeRotation, which answers true only when
    // all three are frozen.
    body.SetConstraints(kFreezePositionY | kFreezeRotationX);
    EXPECT_FALSE(body.GetFreezeRotation());
    body.SetFreezeRotation(true);
    EXPECT_EQ(body.GetConstraints(), kFreezePositionY | kFreezeRotation);
    EXPECT_TRUE(body.GetFreezeRotation());
    // Clearing drops all three rotation bits, including the X bit that was set on its own earlier.
    // The single-axis choice is not remembered; only the position bit stays.
    body.SetFreezeRotation(false);
    EXPECT_EQ(body.GetConstraints(), kFreezePositionY);
}

TEST_F(RigidbodyTest, SettingsReachTheKitAndGettersReadIt)
{
    Rigidbody& body = NewBall("Ball", Vector3f(0, 3, 0));
    body.SetDrag(0.5f);
    body.SetAngularDrag(0.25f);
    body.SetUseGravity(false);
    body.SetVelocity(Vector3f(1, 2, 3));
    EXPECT_FLOAT_EQ(m_Kit.GetLinearDamping(body.GetActor()), 0.5f);
    EXPECT_FLOAT_EQ(body.GetAngularDrag(), 0.25f);
    // The sense is reversed in the kit: its flag disables gravity, so passing false to
    // SetUseGravity raises it.
    EXPECT_TRUE(m_Kit.ReadBodyFlag(body.GetActor(), kPhysKitBodyDisableGravity));
    EXPECT_EQ(body.GetVelocity(), Vector3f(1, 2, 3));
    // The actor starts where the Transform stands.
    EXPECT_EQ(body.GetPosition(), Vector3f(0, 3, 0));

    // useConeFriction answers what was set: true raises the kit's forced-cone-friction flag.
    body.SetUseConeFriction(true);
    EXPECT_TRUE(body.GetUseConeFriction());
    EXPECT_TRUE(m_Kit.ReadActorFlag(body.GetActor(), kPhysKitActorForceConeFriction));
    body.SetUseConeFriction(false);
    EXPECT_FALSE(body.GetUseConeFriction());
}

TEST_F(RigidbodyTest, KinematicBodiesAndConstantForces)
{
    Rigidbody& body = NewBall("Pushed", Vector3f::zero);
    ConstantForce& force = Add<ConstantForce>(body.GetGameObject());
    force.SetForce(Vector3f(0, 10, 0));
    force.SetRelativeTorque(Vector3f(1, 0, 0));
    // Drops what building the ball recorded, so that the list below holds just the pushes of one
    // FixedUpdate.
    m_Kit.ClearCalls();

    force.FixedUpdate();
    const std::vector<std::string> pushes = m_Kit.GetCalls();
    // Four calls are made although only two of the vectors were set: zero vectors are pushed as
    // well, and the order is world force, local force, world torque, local torque.
    ASSERT_EQ(pushes.size(), 4u);
    // Calling rfind with position 0 can match only at the start of the line, so a result of 0
    // means "begins with". The parenthesis keeps AddForceAtPos from passing as AddForce.
    EXPECT_EQ(pushes[0].rfind("AddForce(", 0), 0u);
    EXPECT_EQ(pushes[1].rfind("AddLocalForce(", 0), 0u);
    EXPECT_EQ(pushes[2].rfind("AddTorque(", 0), 0u);
    EXPECT_EQ(pushes[3].rfind("AddLocalTorque(", 0), 0u);

    // A disabled force leaves the fixed-update list; a kinematic body takes no force at all.
    GetFixedUpdateBehaviourList().Run();
    // One AddForce came from the direct FixedUpdate call and one from running the list.
    EXPECT_EQ(m_Kit.CountCalls("AddForce"), 2);
    force.SetEnabled(false);
    GetFixedUpdateBehaviourList().Run();
    EXPECT_EQ(m_Kit.CountCalls("AddForce"), 2);
    body.SetIsKinematic(true);
    // The force is enabled again after the body turned kinematic, so it is back on the list, and a
    // count of zero is due to the kinematic body and not to a disabled force.
    force.SetEnabled(true);
    m_Kit.ClearCalls();
    GetFixedUpdateBehaviourList().Run();
    // The explosion is called directly, outside the list. Both ways of pushing a force are
    // counted, so the check does not depend on which one an explosion uses.
    body.AddExplosionForce(10, Vector3f::zero, 5, 0, 0);
    EXPECT_EQ(m_Kit.CountCalls("AddForce") + m_Kit.CountCalls("AddForceAtPos"), 0);
}

TEST_F(RigidbodyTest, ConstantForceWithoutABodySkipsItsStep)
{
    GameObject& bare = NewObject("Bare", Vector3f::zero);
    // Bypassing the requirement: the force is attached by hand.
    ConstantForce& force = Add<ConstantForce>(bare);
    force.SetForce(Vector3f(1, 1, 1));
    // Called directly, so the check does not depend on the fixed-update list. The step has to
    // notice that there is no body before it asks the kit for anything.
    force.FixedUpdate();
    EXPECT_EQ(m_Kit.CountCalls("AddForce"), 0);
}

TEST_F(RigidbodyTest, ABodyOnAnInactiveObjectIsParkedAndKeepsItsStateWhenActivated)
{
    GameObject& ball = NewObject("Ball", Vector3f(0, 2, 0));
    SphereCollider& sphere = Add<SphereCollider>(ball);
    // Deactivating before the body is added means that its actor is made while the object is
    // inactive. The body still gets an actor, but in the inactive scene, so its setters have
    // something to write to.
    ball.MakeInactive(kDeactivateByCode);
    Rigidbody& body = Add<Rigidbody>(ball);
    ASSERT_NE(body.GetActor(), nullptr);
    EXPECT_EQ(m_Kit.GetActorScene(body.GetActor()), PhysicsInactiveSceneInstance());
    EXPECT_EQ(body.GetInterpolationRecord(), nullptr);
    body.SetVelocity(Vector3f(0, 0, 4));
    body.SetInterpolation(kInterpolate);
    // While the body is parked, the mode is only stored. The record appears once the object is
    // active, as checked further down.
    EXPECT_EQ(body.GetInterpolationRecord(), nullptr);

    ball.MakeActive();
    // The actor is asked for again instead of being kept from before, so the test does not rely on
    // activation keeping the same one. What must carry over is the state, such as the velocity of
    // 4 along Z.
    ASSERT_NE(body.GetActor(), nullptr);
    EXPECT_EQ(m_Kit.GetActorScene(body.GetActor()), PhysicsSceneInstance());
    EXPECT_EQ(body.GetVelocity(), Vector3f(0, 0, 4));
    EXPECT_NE(body.GetInterpolationRecord(), nullptr);
    EXPECT_EQ(sphere.GetAttachedRigidbody(), &body);

    // Deactivation parks it again, with the sphere no longer on its actor.
    ball.MakeInactive(kDeactivateByCode);
    EXPECT_EQ(m_Kit.GetActorScene(body.GetActor()), PhysicsInactiveSceneInstance());
    EXPECT_EQ(body.GetInterpolationRecord(), nullptr);
}

TEST_F(RigidbodyTest, DestroyingOnlyTheBodyLeavesItsColliderStatic)
{
    Rigidbody& body = NewBall("Ball", Vector3f::zero);
    SphereCollider& sphere = *body.GetGameObject().FindComponent<SphereCollider>();
    ASSERT_EQ(sphere.GetAttachedRigidbody(), &body);
    DestroyObjectImmediately(&body);
    // The shape is checked first because a collider that had lost its shape would also report no
    // body. Together the two checks say that the collider lives on as a static one.
    ASSERT_NE(sphere.GetShapeIfExists(), nullptr);
    EXPECT_EQ(sphere.GetAttachedRigidbody(), nullptr);
}

TEST_F(RigidbodyTest, OnlyTriggersLeaveTheStoredMassWithUnitInertia)
{
    GameObject& ghost = NewObject("Ghost", Vector3f::zero);
    // The sphere is made a trigger before the body exists, so the body has no solid shape at any
    // point.
    Add<SphereCollider>(ghost).SetIsTrigger(true);
    Rigidbody& body = Add<Rigidbody>(ghost);
    m_Kit.ClearCalls();
    body.SetMass(3);
    // Triggers give no volume to derive mass from, so the kit must not be asked to compute it. The
    // stored mass of 3 is written directly instead, with the centre of mass at the actor's origin
    // and an inertia of 1 on each axis.
    EXPECT_EQ(m_Kit.CountCalls("UpdateMassFromShapes"), 0);
    EXPECT_FLOAT_EQ(m_Kit.GetMass(body.GetActor()), 3.0f);
    EXPECT_EQ(m_Kit.GetCMassLocalPosition(body.GetActor()), Vector3f::zero);
    EXPECT_EQ(m_Kit.GetMassSpaceInertiaTensor(body.GetActor()), Vector3f(1, 1, 1));
}

TEST_F(RigidbodyTest, WithoutAnActorSettersStoreAndGettersAnswerTheStoredValues)
{
    // Refusal has to be switched on before the body is added, since that is when the actor would
    // be made. It gives an active body without an actor.
    m_Kit.SetRefuseActors(true);
    GameObject& ball = NewObject("Refused", Vector3f(1, 2, 3));
    Rigidbody& body = Add<Rigidbody>(ball);
    EXPECT_EQ(body.GetActor(), nullptr);
    body.SetMass(4);
    body.SetDrag(2);
    body.SetIsKinematic(true);
    body.SetConstraints(0xFF);
    // Forces and moves have nothing to act on and are dropped. MovePosition to the origin leaves
    // the position at (1,2,3), which is read from the Transform.
    body.AddForce(Vector3f(1, 0, 0), 0);
    body.MovePosition(Vector3f::zero);
    EXPECT_FLOAT_EQ(body.GetMass(), 4.0f);
    EXPECT_FLOAT_EQ(body.GetDrag(), 2.0f);
    EXPECT_TRUE(body.GetIsKinematic());
    EXPECT_EQ(body.GetConstraints(), 0x7E);
    // Values that live only in the actor get fixed answers without one: no velocity, collisions
    // detected, not asleep.
    EXPECT_EQ(body.GetVelocity(), Vector3f::zero);
    EXPECT_TRUE(body.GetDetectCollisions());
    EXPECT_FALSE(body.IsSleeping());
    EXPECT_EQ(body.GetPosition(), Vector3f(1, 2, 3));
    // Nothing is checked after this step; it has to get past a body without an actor.
    PhysicsSimulate();
}

TEST_F(RigidbodyTest, MassIsRaisedToATinyMinimumByTheConsistencyCheck)
{
    // The three inputs are zero, a negative mass and a positive one below the minimum; each ends
    // up as 1e-7. The streamed mass names the failing case.
    for (float mass : {0.0f, -5.0f, 1e-9f})
    {
        Rigidbody* body = NewResetObject<Rigidbody>();
        body->SetMass(mass);
        body->CheckConsistency();
        EXPECT_FLOAT_EQ(body->GetMass(), 1e-7f) << mass;
        DestroyObjectInstance(body);
    }
}

// --- The fixed step ---

TEST_F(RigidbodyTest, PosesAreWrittenBackParentsFirst)
{
    Rigidbody& parent = NewBall("Parent", Vector3f::zero);
    // The child has a body of its own but also hangs on the parent's Transform, so moving the
    // parent's Transform carries the child along. This is what makes the order of the write-back
    // matter.
    GameObject& childObject = NewObject("Child", Vector3f(1, 0, 0), &TransformOf(parent.GetGameObject()));
    Add<SphereCollider>(childObject);
    Rigidbody& child = Add<Rigidbody>(childObject);
    // With the child written first, its world position would be (5,10,0) while the parent was
    // still at the origin; the parent's later move by 10 would then carry it to (5,20,0). Writing
    // the parent first leaves both where the kit has them.
    m_Kit.SetGlobalPose(parent.GetActor(), PhysKitPose{Vector3f(0, 10, 0), Quaternionf()});
    m_Kit.SetGlobalPose(child.GetActor(), PhysKitPose{Vector3f(5, 10, 0), Quaternionf()});
    PhysicsSimulate();
    EXPECT_EQ(TransformOf(parent.GetGameObject()).GetPosition(), Vector3f(0, 10, 0));
    EXPECT_EQ(TransformOf(childObject).GetPosition(), Vector3f(5, 10, 0));
    // The write-back does not move the actors again.
    EXPECT_EQ(m_Kit.GetGlobalPosition(child.GetActor()), Vector3f(5, 10, 0));
}

TEST_F(RigidbodyTest, SleepingAndTransformDrivenKinematicBodiesAreNotWrittenBack)
{
    Rigidbody& sleeper = NewBall("Sleeper", Vector3f::zero);
    Rigidbody& puppet = NewBall("Puppet", Vector3f::zero);
    puppet.SetIsKinematic(true);
    // Moving a kinematic body through its Transform makes the Transform the source of its pose, so
    // the step must not overwrite it with the kit's.
    TransformOf(puppet.GetGameObject()).SetPosition(Vector3f(0, 1, 0));
    EXPECT_TRUE(puppet.GetTransformDrivesKinematic());
    m_Kit.PutToSleep(sleeper.GetActor());
    // Both kit poses are put at height 7, a value that neither Transform holds, so a wrong
    // write-back would show up as 7 instead of 0 or 1.
    m_Kit.SetGlobalPose(sleeper.GetActor(), PhysKitPose{Vector3f(0, 7, 0), Quaternionf()});
    m_Kit.SetGlobalPose(puppet.GetActor(), PhysKitPose{Vector3f(0, 7, 0), Quaternionf()});
    PhysicsSimulate();
    EXPECT_EQ(TransformOf(sleeper.GetGameObject()).GetPosition(), Vector3f::zero);
    EXPECT_EQ(TransformOf(puppet.GetGameObject()).GetPosition(), Vector3f(0, 1, 0));
    // Moved by script instead, the kinematic body's pose comes back at the next step.
    puppet.MovePosition(Vector3f(0, 2, 0));
    EXPECT_FALSE(puppet.GetTransformDrivesKinematic());
}

// A contact between a ball (body A) and a static floor (actor B, no body), as the kit reports it.
TEST_F(RigidbodyTest, BothSidesHearACollisionFromTheirOwnPointOfView)
{
    Rigidbody& ball = NewBall("Ball", Vector3f(0, 1, 0));
    PhysicsListener& ballEars = Add<PhysicsListener>(ball.GetGameObject());
    GameObject& floor = NewObject("Floor", Vector3f::zero);
    // The floor has a collider but no body, so its actor can only be reached through the shape, as
    // the queued contact does.
    BoxCollider& box = Add<BoxCollider>(floor);
    PhysicsListener& floorEars = Add<PhysicsListener>(floor);
    // The scripts' message mask puts the ball into the group that reports persisting contacts too.
    EXPECT_EQ(m_Kit.GetActorGroup(ball.GetActor()), 2);

    ball.SetVelocity(Vector3f(0, -3, 0));
    PhysKitShape* ballShape = ball.GetGameObject().FindComponent<SphereCollider>()->GetShapeIfExists();
    // The ball's shape comes first, so the normal is stored as the ball sees it. Dispatch hands it
    // to the ball unchanged and turns it round for the floor.
    PhysKitContactPoint point{{ballShape, box.GetShapeIfExists()}, Vector3f(0, 0.5f, 0), Vector3f(0, 1, 0), 0};
    // The ball's velocity minus the floor's as the step began.
    m_Kit.QueueContact(PhysicsSceneInstance(), ball.GetActor(), m_Kit.GetShapeActor(box.GetShapeIfExists()),
                       kPhysKitNotifyOnStartTouch | kPhysKitNotifyOnTouch, {point}, Vector3f(), Vector3f(),
                       Vector3f(0, -3, 0));
    PhysicsSimulate();

    // The one report carries both the start-touch and the touch flag, so each side hears two
    // messages, Enter before Stay.
    ASSERT_EQ(ballEars.heard.size(), 2u);
    EXPECT_EQ(ballEars.heard[0].message, "OnCollisionEnter");
    EXPECT_EQ(ballEars.heard[1].message, "OnCollisionStay");
    EXPECT_EQ(ballEars.heard[0].other, "Floor");
    // The floor has no body to name, whereas the floor's own listener is given the ball's body
    // below.
    EXPECT_EQ(ballEars.heard[0].otherBody, "");
    // The floor's velocity (zero) minus the ball's.
    EXPECT_EQ(ballEars.heard[0].relativeVelocity, Vector3f(0, 3, 0));
    EXPECT_EQ(ballEars.heard[0].firstThisCollider, "Ball");
    EXPECT_EQ(ballEars.heard[0].firstNormal, Vector3f(0, 1, 0));

    ASSERT_EQ(floorEars.heard.size(), 2u);
    EXPECT_EQ(floorEars.heard[0].message, "OnCollisionEnter");
    EXPECT_EQ(floorEars.heard[0].other, "Ball");
    EXPECT_EQ(floorEars.heard[0].otherBody, "Ball");
    // Each side gets the other's velocity minus its own: for the floor that is -3 - 0 = -3, the
    // opposite of what the ball heard.
    EXPECT_EQ(floorEars.heard[0].relativeVelocity, Vector3f(0, -3, 0));
    EXPECT_EQ(floorEars.heard[0].contacts, 1);
    EXPECT_EQ(floorEars.heard[0].firstThisCollider, "Floor");
    EXPECT_EQ(floorEars.heard[0].firstNormal, Vector3f(0, -1, 0));
    // The events are dropped once they are delivered, so the next step does not send them again.
    EXPECT_TRUE(GetPhysicsCollisionEvents().empty());
}

TEST_F(RigidbodyTest, TriggerMessagesGoToTheTriggerAndToTheOtherSidesBody)
{
    // A trigger on a child of a body: its own game object hears its side.
    Rigidbody& carrier = NewBall("Carrier", Vector3f::zero);
    PhysicsListener& carrierEars = Add<PhysicsListener>(carrier.GetGameObject());
    GameObject& sensorObject = NewObject("Sensor", Vector3f(0, 1, 0), &TransformOf(carrier.GetGameObject()));
    BoxCollider& sensor = Add<BoxCollider>(sensorObject);
    sensor.SetIsTrigger(true);
    PhysicsListener& sensorEars = Add<PhysicsListener>(sensorObject);
    // The visitor's collider sits on a child of its body: the body's game object hears the trigger.
    Rigidbody& visitor = NewBall("Visitor", Vector3f(0, 5, 0));
    PhysicsListener& visitorEars = Add<PhysicsListener>(visitor.GetGameObject());
    GameObject& hull = NewObject("Hull", Vector3f(0, 5, 0), &TransformOf(visitor.GetGameObject()));
    BoxCollider& hullBox = Add<BoxCollider>(hull);
    PhysicsListener& hullEars = Add<PhysicsListener>(hull);
    // The routing below means something only if both child colliders belong to their parents'
    // bodies, so this is settled before any report is queued.
    ASSERT_EQ(sensor.GetAttachedRigidbody(), &carrier);
    ASSERT_EQ(hullBox.GetAttachedRigidbody(), &visitor);

    // Each status is queued as a report of its own, so each side should hear three messages, in
    // the order queued.
    for (int status : {kPhysKitTriggerOnEnter, kPhysKitTriggerOnStay, kPhysKitTriggerOnLeave})
        m_Kit.QueueTrigger(PhysicsSceneInstance(), sensor.GetShapeIfExists(), hullBox.GetShapeIfExists(), status);
    PhysicsSimulate();

    ASSERT_EQ(sensorEars.heard.size(), 3u);
    EXPECT_EQ(sensorEars.heard[0].message, "OnTriggerEnter");
    EXPECT_EQ(sensorEars.heard[1].message, "OnTriggerStay");
    EXPECT_EQ(sensorEars.heard[2].message, "OnTriggerExit");
    // The other side is named by the object that holds the collider, "Hull", although the message
    // on that side goes to the body's object, "Visitor".
    EXPECT_EQ(sensorEars.heard[0].other, "Hull");
    ASSERT_EQ(visitorEars.heard.size(), 3u);
    EXPECT_EQ(visitorEars.heard[0].other, "Sensor");
    // The two sides follow different rules: the trigger's message stays on the trigger's object
    // and does not climb to its body, while the visitor's goes to its body and not to the object
    // with the collider.
    EXPECT_TRUE(carrierEars.heard.empty());
    EXPECT_TRUE(hullEars.heard.empty());
}

TEST_F(RigidbodyTest, InsideAMessageImmediateDestructionIsRefusedAndDeferredDestructionWorks)
{
    Rigidbody& ball = NewBall("Ball", Vector3f(0, 1, 0));
    PhysicsListener& ears = Add<PhysicsListener>(ball.GetGameObject());
    GameObject& floor = NewObject("Floor", Vector3f::zero);
    BoxCollider& box = Add<BoxCollider>(floor);
    PhysicsListener& floorEars = Add<PhysicsListener>(floor);
    // Makes the listener try to destroy its own game object at once from inside the message, while
    // the step is still handing out the same contact.
    ears.destroyInMessage = &ball.GetGameObject();
    // The ID is taken beforehand, so the lookup after the step works whether or not the ball still
    // exists.
    const SInt32 ballID = ball.GetGameObject().GetInstanceID();

    m_Kit.QueueContact(PhysicsSceneInstance(), ball.GetActor(), m_Kit.GetShapeActor(box.GetShapeIfExists()),
                       kPhysKitNotifyOnStartTouch);
    LogCapture log;
    PhysicsSimulate();
    EXPECT_FALSE(ears.destroyedImmediately);
    EXPECT_NE(log.Text().find("Destroying object immediately is not permitted during physics trigger and contact "
                              "callbacks. You must use Destroy instead."),
              std::string::npos);
    // The other side still hears the message from the record the first side's script tried to destroy.
    EXPECT_EQ(floorEars.heard.size(), 1u);
    EXPECT_NE(Object::FindByInstanceID(ballID), nullptr);
    // The ban covers only the dispatch; it must be lifted again afterwards, or later destruction
    // would be refused too.
    EXPECT_FALSE(IsDestroyImmediateForbidden());
}

TEST_F(RigidbodyTest, ReportsOfAZeroStepWaitForTheNextFixedStep)
{
    Rigidbody& ball = NewBall("Ball", Vector3f(0, 1, 0));
    PhysicsListener& ears = Add<PhysicsListener>(ball.GetGameObject());
    GameObject& floor = NewObject("Floor", Vector3f::zero);
    BoxCollider& box = Add<BoxCollider>(floor);
    m_Kit.QueueContact(PhysicsSceneInstance(), ball.GetActor(), m_Kit.GetShapeActor(box.GetShapeIfExists()),
                       kPhysKitNotifyOnStartTouch);
    PhysicsSimulateZeroStep();
    EXPECT_TRUE(ears.heard.empty());
    // An ASSERT, because the next line indexes the first recorded call.
    ASSERT_EQ(m_Kit.CountCalls("Simulate"), 1);
    // The step length is the last argument on the recorded line, so a zero step ends in ",0)".
    EXPECT_NE(m_Kit.CallsNamed("Simulate")[0].find(",0)"), std::string::npos);
    // No contact is queued again, so the message heard now comes from the report that waited.
    PhysicsSimulate();
    ASSERT_EQ(ears.heard.size(), 1u);
    EXPECT_EQ(ears.heard[0].message, "OnCollisionEnter");
}

TEST_F(RigidbodyTest, InterpolationBlendsFromThePoseBeforeTheStepAndTheRestoreTakesItBack)
{
    Rigidbody& smooth = NewBall("Smooth", Vector3f::zero);
    smooth.SetInterpolation(kInterpolate);
    // The step starts at the origin and (as the kit would) ends two units up.
    PhysicsSimulate();
    // The pose is changed after the step, so the record's start (0,0,0) and the kit's end (0,2,0)
    // differ. If both were equal, blending could not be told from doing nothing.
    m_Kit.SetGlobalPose(smooth.GetActor(), PhysKitPose{Vector3f(0, 2, 0), Quaternionf()});
    // No time has passed since the step (alpha 0): the body shows where the step began, and the kit keeps its pose.
    PhysicsInterpolate();
    EXPECT_EQ(TransformOf(smooth.GetGameObject()).GetPosition(), Vector3f::zero);
    // Showing a smoothed pose writes the Transform only. If that write reached the actor, the next
    // step would start from the displayed pose instead of the simulated one.
    EXPECT_EQ(m_Kit.GetGlobalPosition(smooth.GetActor()), Vector3f(0, 2, 0));
    // Before the next frame's steps the simulated pose comes back, silently.
    PhysicsRestoreSimulatedPoses();
    EXPECT_EQ(TransformOf(smooth.GetGameObject()).GetPosition(), Vector3f(0, 2, 0));
}

TEST_F(RigidbodyTest, InterpolationSkipsABodyWhosePositionWasSetAndExtrapolationAtRestStays)
{
    Rigidbody& smooth = NewBall("Smooth", Vector3f::zero);
    smooth.SetInterpolation(kInterpolate);
    Rigidbody& ahead = NewBall("Ahead", Vector3f(3, 0, 0));
    ahead.SetInterpolation(kExtrapolate);
    PhysicsSimulate();
    EXPECT_EQ(smooth.GetInterpolationRecord()->skip, 0);

    // Setting the position moves the actor at once but leaves the Transform for the next step.
    // Blending from the old start to the new place would show a slide where a jump was meant, so
    // the record is marked to be skipped.
    smooth.SetPosition(Vector3f(0, 4, 0));
    EXPECT_EQ(smooth.GetInterpolationRecord()->skip, 1);
    PhysicsInterpolate();
    // Left where it was; the extrapolating body without velocity stays put.
    EXPECT_EQ(TransformOf(smooth.GetGameObject()).GetPosition(), Vector3f::zero);
    // Extrapolation adds velocity times time to the pose, so without velocity the result is
    // (3,0,0) however much time has passed.
    EXPECT_EQ(TransformOf(ahead.GetGameObject()).GetPosition(), Vector3f(3, 0, 0));

    // The next step writes the new pose and clears the flag; at rest, interpolation keeps the body in place.
    PhysicsSimulate();
    EXPECT_EQ(smooth.GetInterpolationRecord()->skip, 0);
    PhysicsInterpolate();
    EXPECT_EQ(TransformOf(smooth.GetGameObject()).GetPosition(), Vector3f(0, 4, 0));
}
} // namespace

// --- Stored forms ---

namespace
{
// One expected field of a type tree; the flags are compared without the alignment bit.
struct StoredField
{
    const char* name;
    const char* type;
    UInt32 flags;
};

// Compares the children from index first onwards, in order. The count must match exactly, so an
// added field fails as well: for the body, 1 + 8 = 9 children. A failed count returns from this
// helper before the iterator can run past the end, but the calling test goes on.
void ExpectFields(const TypeTree& tree, std::size_t first, std::initializer_list<StoredField> fields)
{
    ASSERT_EQ(tree.m_Children.size(), first + fields.size());
    auto child = std::next(tree.m_Children.begin(), std::ptrdiff_t(first));
    for (const StoredField& field : fields)
    {
        EXPECT_EQ(child->m_Name, field.name);
        EXPECT_EQ(child->m_Type, field.type) << field.name;
        // Alignment is masked out, so whether a field is followed by padding is not checked here.
        EXPECT_EQ(child->m_MetaFlags & ~UInt32(kAlignAfter), field.flags) << field.name;
        ++child;
    }
}

// Adds nothing to the fixture; it gives the stored-form tests a suite name of their own while
// physics is still started for them.
class BodyStoredFormTest : public RigidbodyTest
{
};

TEST_F(BodyStoredFormTest, BodiesAndConstantForcesStoreTheirFieldsInOrder)
{
    Rigidbody* body = NewResetObject<Rigidbody>();
    const TypeTree bodyTree = transfertest::TreeOf(*body);
    EXPECT_EQ(bodyTree.m_Version, 2);
    // After the component's "m_GameObject".
    ExpectFields(bodyTree, 1,
                 {{"m_Mass", "float", 2048},
                  {"m_Drag", "float", 2048},
                  {"m_AngularDrag", "float", 2048},
                  {"m_UseGravity", "bool", 2048},
                  {"m_IsKinematic", "bool", 0},
                  {"m_Interpolate", "UInt8", 0},
                  {"m_Constraints", "int", 0x400001},
                  {"m_CollisionDetection", "int", 0}});
    ConstantForce* force = NewResetObject<ConstantForce>();
    // After "m_GameObject" and the behaviour's "m_Enabled".
    ExpectFields(transfertest::TreeOf(*force), 2,
                 {{"m_Force", "Vector3f", 0},
                  {"m_RelativeForce", "Vector3f", 0},
                  {"m_Torque", "Vector3f", 0},
                  {"m_RelativeTorque", "Vector3f", 0}});
    DestroyObjectInstance(body);
    DestroyObjectInstance(force);
}

TEST_F(BodyStoredFormTest, EveryBackEndReadsWhatWasWritten)
{
    Rigidbody* source = NewResetObject<Rigidbody>();
    source->SetMass(2.5f);
    source->SetDrag(0.25f);
    source->SetAngularDrag(0.5f);
    source->SetUseGravity(false);
    source->SetIsKinematic(true);
    source->SetInterpolation(kExtrapolate);
    // One position bit and one rotation bit, so both halves of the mask have to survive.
    source->SetConstraints(kFreezePositionX | kFreezeRotationZ);
    source->SetCollisionDetectionMode(2);
    ConstantForce* push = NewResetObject<ConstantForce>();
    push->SetForce(Vector3f(1, 2, 3));
    // The first and the last of the four stored vectors are set. A reader that got a length wrong
    // in between would bring back wrong numbers for the last one.
    push->SetRelativeTorque(Vector3f(-4, 5, -6));
    const transfertest::StoredForm storedBody = transfertest::Store(*source);
    const transfertest::StoredForm storedPush = transfertest::Store(*push);
    for (transfertest::Reader reader : transfertest::kEveryReader)
    {
        SCOPED_TRACE(transfertest::NameOf(reader));
        // Fresh objects for each reader, so values left by one reader cannot hide the failure of
        // another.
        Rigidbody* body = NewResetObject<Rigidbody>();
        ConstantForce* force = NewResetObject<ConstantForce>();
        EXPECT_TRUE(transfertest::ReadThrough(reader, *body, storedBody));
        EXPECT_TRUE(transfertest::ReadThrough(reader, *force, storedPush));
        EXPECT_FLOAT_EQ(body->GetMass(), 2.5f);
        EXPECT_FLOAT_EQ(body->GetDrag(), 0.25f);
        EXPECT_FLOAT_EQ(body->GetAngularDrag(), 0.5f);
        EXPECT_FALSE(body->GetUseGravity());
        EXPECT_TRUE(body->GetIsKinematic());
        EXPECT_EQ(body->GetInterpolation(), kExtrapolate);
        EXPECT_EQ(body->GetConstraints(), kFreezePositionX | kFreezeRotationZ);
        EXPECT_EQ(body->GetCollisionDetectionMode(), 2);
        EXPECT_EQ(force->GetForce(), Vector3f(1, 2, 3));
        EXPECT_EQ(force->GetRelativeTorque(), Vector3f(-4, 5, -6));
        DestroyObjectInstance(body);
        DestroyObjectInstance(force);
    }
    DestroyObjectInstance(source);
    DestroyObjectInstance(push);
}

TEST_F(BodyStoredFormTest, AVersionOneFileFreezesAllRotationsOrNone)
{
    Rigidbody* source = NewResetObject<Rigidbody>();
    TypeTree tree = transfertest::TreeOf(*source);
    // The older layout: a bool "m_FreezeRotation" padded to 4 bytes where "m_Constraints" is now.
    tree.m_Version = 1;
    for (TypeTree& child : tree.m_Children)
        if (child.m_Name == "m_Constraints")
        {
            // One byte plus alignment fills the same 4 bytes as the int did, so the fields after
            // it keep their offsets and bytes written in today's layout can be reused with just
            // this slot changed.
            child.m_Name = "m_FreezeRotation";
            child.m_Type = "bool";
            child.m_ByteSize = 1;
            child.m_MetaFlags |= kAlignAfter;
        }
    for (UInt8 frozen : {UInt8(1), UInt8(0)})
    {
        transfertest::Bytes bytes = transfertest::Written(*source);
        // The last two fields are 4-byte ints, constraints and then collision detection, so the
        // constraints slot starts 8 bytes before the end.
        const std::size_t at = bytes.size() - 8; // before "m_CollisionDetection"
        bytes[at] = frozen;
        bytes[at + 1] = bytes[at + 2] = bytes[at + 3] = 0;
        Rigidbody* body = NewResetObject<Rigidbody>();
        // Starts from a value that neither case should yield, so a read that left the constraints
        // alone would show up: 1 must give all rotations, and 0 must clear even the Y position
        // bit.
        body->SetConstraints(kFreezePositionY);
        EXPECT_TRUE(transfertest::SafeRead(*body, tree, bytes));
        EXPECT_EQ(body->GetConstraints(), frozen ? kFreezeRotation : 0);
        DestroyObjectInstance(body);
    }
    DestroyObjectInstance(source);
}
} // namespace
