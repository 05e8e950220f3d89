#include "Runtime/Dynamics/Tests/RecordingPhysKit.h"

#include <gtest/gtest.h>

namespace
{
// The double's lines are made from the kit's operation list, so one walk through each kind of argument and result
// holds every operation to the same form.
TEST(RecordingPhysKit, LinesNameHandlesAndValuesAndLeaveOutBuffersUserDataAndReads)
{
    RecordingPhysKit kit;
    PhysKitScene* scene = kit.CreateScene();
    PhysKitBodyDesc body;
    PhysKitActorDesc actorDesc;
    actorDesc.body = &body;
    PhysKitActor* actor = kit.CreateActor(scene, actorDesc);
    PhysKitShapeDesc shapeDesc;
    shapeDesc.type = kPhysKitShapeSphere;
    shapeDesc.radius = 0.5f;
    PhysKitShape* shape = kit.CreateShape(actor, shapeDesc);
    shapeDesc.radius = -1.0f;
    EXPECT_EQ(kit.CreateShape(actor, shapeDesc), nullptr);

    int userData = 0;
    kit.SetShapeUserData(shape, &userData);
    kit.SetGlobalPose(actor, PhysKitPose{Vector3f(1, 2, 3), Quaternionf(0, 0, 0, 1)});
    kit.AddForceAtPos(actor, Vector3f(0, 10, 0), Vector3f(1, 0, 0), kPhysKitImpulse, true);
    PhysKitSweepHit hits[2];
    // Not modelled by the fake: recorded all the same, and answered with nothing.
    EXPECT_EQ(kit.LinearSweep(actor, Vector3f(0, -1, 0), kPhysKitSweepAllHits, hits, 2), 0);
    kit.SetContactReport(scene, nullptr);
    // Reads answer without a line.
    EXPECT_EQ(kit.GetGlobalPosition(actor), Vector3f(1, 2, 3));
    EXPECT_EQ(kit.GetShapeUserData(shape), &userData);
    EXPECT_EQ(kit.GetJointUserData(nullptr), nullptr);
    kit.ReleaseActor(actor);

    const std::vector<std::string> expected = {
        "CreateScene() -> scene1",
        "CreateActor(scene1,dynamic) -> actor2",
        "CreateShape(actor2,1) -> shape3",
        "CreateShape(actor2,1) -> null",
        "SetShapeUserData(shape3)",
        "SetGlobalPose(actor2,1,2,3,0,0,0,1)",
        "AddForceAtPos(actor2,0,10,0,1,0,0,1,true)",
        "LinearSweep(actor2,0,-1,0,8,2)",
        "SetContactReport(scene1,false)",
        "ReleaseActor(actor2)",
    };
    EXPECT_EQ(kit.GetCalls(), expected);
}

// Joints keep their last description, so that engine code can read a live joint back and load it changed.
TEST(RecordingPhysKit, JointsKeepTheirDescriptionAndLoseAReleasedActor)
{
    RecordingPhysKit kit;
    PhysKitScene* scene = kit.CreateScene();
    PhysKitBodyDesc body;
    PhysKitActorDesc actorDesc;
    actorDesc.body = &body;
    PhysKitActor* actor = kit.CreateActor(scene, actorDesc);
    PhysKitJointDesc desc;
    desc.type = kPhysKitJointRevolute;
    desc.actors[0] = actor;
    desc.revolute.motor.velTarget = 2.0f;
    PhysKitJoint* joint = kit.CreateJoint(scene, desc);
    ASSERT_NE(joint, nullptr);
    desc.actors[0] = nullptr;
    EXPECT_EQ(kit.CreateJoint(scene, desc), nullptr); // nothing moves

    PhysKitJointDesc saved;
    kit.SaveJointToDesc(joint, saved);
    EXPECT_EQ(saved.revolute.motor.velTarget, 2.0f);
    saved.revolute.flags = kPhysKitRevoluteMotorEnabled;
    kit.LoadJointFromDesc(joint, saved);
    kit.ReleaseActor(actor);
    EXPECT_EQ(kit.GetJointState(joint), kPhysKitJointUnbound);
    kit.SaveJointToDesc(joint, saved);
    EXPECT_EQ(saved.actors[0], nullptr);
    EXPECT_EQ(saved.revolute.flags, (UInt32)kPhysKitRevoluteMotorEnabled);

    const std::vector<std::string> expected = {
        "CreateScene() -> scene1",
        "CreateActor(scene1,dynamic) -> actor2",
        "CreateJoint(scene1,1,actor2,null) -> joint3",
        "CreateJoint(scene1,1,null,null) -> null",
        "LoadJointFromDesc(joint3,1,actor2,null)",
        "ReleaseActor(actor2)",
    };
    EXPECT_EQ(kit.GetCalls(), expected);
}
} // namespace
