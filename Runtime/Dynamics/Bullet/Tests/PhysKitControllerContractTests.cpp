// The kit contract for character controllers: steps, slopes and walls as a walking capsule meets them, the collision
// flags of each move, and the hit report.

#include "Runtime/Dynamics/Bullet/Tests/PhysKitContractTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
using kittest::Box;

constexpr UInt32 kAllGroups = 0xFFFFFFFFu;

struct Hits : PhysKitControllerHitReport
{
    void OnShapeHit(const PhysKitControllerShapeHit& hit) override { hits.push_back(hit); }
    std::vector<PhysKitControllerShapeHit> hits;
};

class PhysKitControllerContract : public kittest::KitSceneTest
{
protected:
    PhysKitShape* StaticBox(const Vector3f& halfExtents, const Vector3f& position,
                            const Quaternionf& rotation = Quaternionf())
    {
        PhysKitActorDesc desc;
        desc.globalPose.position = position;
        desc.globalPose.rotation = rotation;
        PhysKitActor* actor = kit->CreateActor(scene, desc);
        return kit->CreateShape(actor, Box(halfExtents));
    }
    // A capsule 2 tall with radius 0.3 (cylinder 1.4), standing with its bottom the skin width above y = 0 at x, z.
    PhysKitController* Walker(float x, float z = 0.0f)
    {
        PhysKitControllerDesc desc;
        desc.radius = 0.3f;
        desc.height = 1.4f;
        desc.skinWidth = 0.08f;
        desc.stepOffset = 0.3f;
        desc.slopeLimit = std::cos(45.0f / 180.0f * 3.1415927f);
        desc.position = Vector3f(x, 1.0f + desc.skinWidth, z);
        desc.hitReport = &hits;
        return kit->CreateController(scene, desc);
    }
    // Walks along x in steps of 0.05 with a little gravity; answers the flags of the last move.
    UInt32 Walk(PhysKitController* walker, int moves, float dx = 0.05f, float dz = 0.0f)
    {
        UInt32 flags = 0;
        for (int i = 0; i < moves; i++)
            flags = kit->MoveController(walker, Vector3f(dx, -0.05f, dz), kAllGroups, 0.0f);
        return flags;
    }

    Hits hits;
};

TEST_F(PhysKitControllerContract, ClimbsAStepBelowItsStepOffsetButNotAHigherOne)
{
    StaticBox(Vector3f(20, 0.5f, 20), Vector3f(0, -0.5f, 0));
    // A 0.3 step in front of one walker, a 0.5 step in front of the other.
    StaticBox(Vector3f(1, 0.15f, 0.5f), Vector3f(2, 0.15f, 0));
    StaticBox(Vector3f(1, 0.25f, 0.5f), Vector3f(2, 0.25f, 5));
    PhysKitController* low = Walker(0.0f, 0.0f);
    PhysKitController* high = Walker(0.0f, 5.0f);
    ASSERT_NE(low, nullptr);
    ASSERT_NE(high, nullptr);
    EXPECT_EQ(Walk(low, 40) & kPhysKitControllerDown, (UInt32)kPhysKitControllerDown);
    UInt32 blocked = Walk(high, 40);
    const Vector3f climbed = kit->GetControllerPosition(low);
    EXPECT_GT(climbed.x, 1.5f);
    EXPECT_NEAR(climbed.y, 1.3f + 0.08f, 0.05f);
    const Vector3f stopped = kit->GetControllerPosition(high);
    EXPECT_LT(stopped.x, 0.8f);
    EXPECT_NEAR(stopped.y, 1.08f, 0.05f);
    EXPECT_EQ(blocked & (kPhysKitControllerSides | kPhysKitControllerDown),
              (UInt32)(kPhysKitControllerSides | kPhysKitControllerDown));
    EXPECT_FALSE(hits.hits.empty());
}

TEST_F(PhysKitControllerContract, StopsOnASteepSlopeAndSlidesAlongAWall)
{
    StaticBox(Vector3f(20, 0.5f, 20), Vector3f(0, -0.5f, 0));
    // A 60 degree ramp rising along +x from x = 2.
    const float angle = 60.0f / 180.0f * 3.1415927f;
    const Quaternionf tilt(0, 0, std::sin(angle / 2), std::cos(angle / 2));
    StaticBox(Vector3f(3, 0.1f, 1), Vector3f(2 + 3 * std::cos(angle), 3 * std::sin(angle), 0), tilt);
    PhysKitController* climber = Walker(0.0f);
    Walk(climber, 80);
    const Vector3f top = kit->GetControllerPosition(climber);
    EXPECT_LT(top.y, 1.08f + 0.3f + 0.05f);
    EXPECT_LT(top.x, 2.5f);

    // A wall along x at z = 3, approached at 45 degrees: the walker keeps going along x.
    PhysKitShape* wall = StaticBox(Vector3f(5, 2, 0.1f), Vector3f(0, 2, 3.0f));
    PhysKitController* slider = Walker(-4.0f, 2.0f);
    hits.hits.clear();
    UInt32 flags = Walk(slider, 40, 0.05f, 0.05f);
    const Vector3f end = kit->GetControllerPosition(slider);
    EXPECT_GT(end.x, -2.3f);
    EXPECT_LT(end.z, 3.0f - 0.1f - 0.3f + 0.01f);
    EXPECT_NE(flags & kPhysKitControllerSides, 0u);
    bool wallHit = false;
    for (const PhysKitControllerShapeHit& hit : hits.hits)
        if (hit.shape == wall)
        {
            wallHit = true;
            EXPECT_EQ(hit.controller, slider);
            EXPECT_NEAR(hit.worldNormal.z, -1.0f, 0.01f);
        }
    EXPECT_TRUE(wallHit);
}

TEST_F(PhysKitControllerContract, RefusesNegativeSettingsAndKeepsItsCapsuleOnItsActor)
{
    PhysKitControllerDesc desc;
    desc.stepOffset = -0.1f;
    EXPECT_EQ(kit->CreateController(scene, desc), nullptr);
    desc.stepOffset = 0.3f;
    desc.skinWidth = -0.01f;
    EXPECT_EQ(kit->CreateController(scene, desc), nullptr);
    desc.skinWidth = 0.01f;
    int owner = 0;
    desc.userData = &owner;
    desc.position = Vector3f(0, 5, 0);
    PhysKitController* controller = kit->CreateController(scene, desc);
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(kit->GetControllerUserData(controller), &owner);
    PhysKitActor* actor = kit->GetControllerActor(controller);
    ASSERT_EQ(kit->GetShapeCount(actor), 1);
    EXPECT_EQ(kit->GetShapeType(kit->GetShape(actor, 0)), kPhysKitShapeCapsule);
    // Falling freely: no flags, the filtered position follows only after an update.
    EXPECT_EQ(kit->MoveController(controller, Vector3f(0, -1, 0), kAllGroups, 0.0f), 0u);
    EXPECT_EQ(kit->GetControllerPosition(controller), Vector3f(0, 4, 0));
    EXPECT_EQ(kit->GetControllerFilteredPosition(controller), Vector3f(0, 5, 0));
    kit->UpdateControllers(scene);
    EXPECT_EQ(kit->GetControllerFilteredPosition(controller), Vector3f(0, 4, 0));
    // A motion shorter than the minimum distance does nothing.
    EXPECT_EQ(kit->MoveController(controller, Vector3f(0, -0.01f, 0), kAllGroups, 0.1f), 0u);
    EXPECT_EQ(kit->GetControllerPosition(controller), Vector3f(0, 4, 0));
    kit->ReleaseController(controller);
    EXPECT_EQ(kit->GetActorCount(scene), 0);
}
} // namespace
