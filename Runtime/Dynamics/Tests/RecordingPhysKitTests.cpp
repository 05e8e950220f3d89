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
} // namespace
