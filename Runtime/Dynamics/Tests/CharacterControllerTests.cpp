// Character controllers: how their settings reach the kit (recording kit), and how Move and SimpleMove walk, fall,
// land and tell the scripts what they hit (real kit).
#include "Runtime/Dynamics/Tests/BodyTestSupport.h"
#include "Runtime/Dynamics/Tests/RecordingPhysKit.h"
#include "Runtime/GameCode/DestroyObject.h"
#include "Testing/Player/FrameHarness.h"
#include "Testing/Serialize/TransferRoundTrip.h"

#include <cmath>

namespace
{
class CharacterControllerKitTest : public PhysicsBodyTest
{
protected:
    void SetUp() override { StartPhysics(m_Kit); }
    void TearDown() override { StopPhysics(); }
    const PhysKitControllerDesc& DescOf(CharacterController& controller)
    {
        return RecordingPhysKit::AsController(controller.GetKitController())->desc;
    }

    RecordingPhysKit m_Kit;
};

TEST_F(CharacterControllerKitTest, SettingsReachTheKitAsItTakesThem)
{
    GameObject& walker = NewObject("Walker", Vector3f(0, 1, 0));
    TransformOf(walker).SetLocalScale(Vector3f(2, 0.5f, 1));
    CharacterController& controller = Add<CharacterController>(walker);
    ASSERT_NE(controller.GetKitController(), nullptr);
    EXPECT_EQ(controller.GetShapeIfExists(),
              m_Kit.GetShape(m_Kit.GetControllerActor(controller.GetKitController()), 0));
    // Radius 0.3 scaled by 2, height 2 scaled by 0.5 less both caps: the cylinder part stays at its floor.
    EXPECT_FLOAT_EQ(DescOf(controller).radius, 0.6f);
    EXPECT_FLOAT_EQ(DescOf(controller).height, 0.00001f);
    EXPECT_NEAR(DescOf(controller).slopeLimit, std::cos(3.1415927f / 4.0f), 1e-6f);
    // Bounds: a cube of the radius (scaled by the largest axis), whatever the height.
    EXPECT_EQ(controller.GetBounds().m_Extent, Vector3f(0.6f, 0.6f, 0.6f));

    controller.SetSlopeLimit(120.0f);
    EXPECT_EQ(DescOf(controller).slopeLimit, 0.0f);
    // A step offset the kit refuses leaves the component without a controller rather than broken.
    controller.SetStepOffset(-1.0f);
    controller.SetCenter(Vector3f(0, 0.5f, 0));
    EXPECT_EQ(controller.GetKitController(), nullptr);
    EXPECT_EQ(controller.GetShapeIfExists(), nullptr);
    EXPECT_EQ(controller.Move(Vector3f(1, 0, 0)), 0);
    // The next activation makes it with the settings as they are then.
    controller.SetStepOffset(0.3f);
    controller.SetCenter(Vector3f(0, 1, 0));
    walker.MakeInactive(kDeactivateByCode);
    walker.MakeActive();
    ASSERT_NE(controller.GetKitController(), nullptr);
    EXPECT_EQ(m_Kit.GetControllerPosition(controller.GetKitController()), Vector3f(0, 1.5f, 0));
}

TEST_F(CharacterControllerKitTest, MovesPlaceTheTransformAndMeasureTheVelocity)
{
    GameObject& walker = NewObject("Walker", Vector3f(0, 0, 0));
    CharacterController& controller = Add<CharacterController>(walker);
    controller.SetCenter(Vector3f(0, 1, 0));
    // The velocity is the displacement over the frame time (the raw displacement while no time passes).
    m_Kit.SetControllerMoveFlags(kCollidedBelow | kCollidedSides);
    EXPECT_EQ(controller.Move(Vector3f(0.5f, 0, 0)), kCollidedBelow | kCollidedSides);
    EXPECT_TRUE(controller.IsGrounded());
    const float deltaTime = m_Time->GetDeltaTime();
    EXPECT_FLOAT_EQ(controller.GetVelocity().x, deltaTime > 0.00001f ? 0.5f / deltaTime : 0.5f);
    EXPECT_EQ(TransformOf(walker).GetPosition(), Vector3f(0.5f, 0, 0));

    // A script teleporting the Transform places the kit controller there.
    TransformOf(walker).SetPosition(Vector3f(5, 0, 0));
    EXPECT_EQ(m_Kit.GetControllerPosition(controller.GetKitController()), Vector3f(5, 1, 0));
    // The once-a-frame update puts the Transform where the kit published the controller.
    m_Kit.SetControllerPosition(controller.GetKitController(), Vector3f(7, 1, 0));
    CharacterController::UpdateAll();
    EXPECT_EQ(TransformOf(walker).GetPosition(), Vector3f(7, 0, 0));
}

TEST_F(CharacterControllerKitTest, StoredFormsRoundTripAndVersionOneLimitsTheSlope)
{
    GameObject& holder = NewObject("Holder", Vector3f(0, 0, 0));
    CharacterController& source = Add<CharacterController>(holder);
    source.SetSlopeLimit(60.0f);
    source.SetHeight(3.0f);
    source.SetIsTrigger(true);
    auto trip = transfertest::RoundTripThroughEveryReader(source, [] { return NewResetObject<CharacterController>(); });
    trip.ForEachCopy(
        [](CharacterController& copy)
        {
            EXPECT_EQ(copy.GetSlopeLimit(), 60.0f);
            EXPECT_EQ(copy.GetHeight(), 3.0f);
            // Never stored: a loaded controller is no trigger.
            EXPECT_FALSE(copy.GetIsTrigger());
        });
    transfertest::StoredForm older = trip.stored;
    older.tree.m_Version = 1;
    CharacterController* loaded = NewResetObject<CharacterController>();
    ASSERT_TRUE(transfertest::SafeRead(*loaded, older.tree, older.bytes));
    EXPECT_EQ(loaded->GetSlopeLimit(), 45.0f);
    DestroyObjectImmediately(loaded);
    for (const auto& copy : trip.copies)
        DestroyObjectImmediately(copy.object);
}

class CharacterControllerWalkTest : public PhysicsBulletTest
{
protected:
    void SetUp() override
    {
        PhysicsBulletTest::SetUp();
        GameObject& ground = NewObject("Ground", Vector3f(0, -0.5f, 0));
        Add<BoxCollider>(ground).SetSize(Vector3f(40, 1, 40));
        // Frames of 0.02 s for SimpleMove.
        m_Frames.StepFrame(*m_Time);
        m_Frames.StepFrame(*m_Time);
        ASSERT_NEAR(m_Time->GetDeltaTime(), 0.02f, 1e-6f);
    }
    // A controller 2 tall standing on the ground at x, z (its Transform at its feet).
    CharacterController& NewWalker(const char* name, float x, float z = 0.0f)
    {
        GameObject& walker = NewObject(name, Vector3f(x, 0.08f, z));
        CharacterController& controller = Add<CharacterController>(walker);
        controller.SetCenter(Vector3f(0, 1, 0));
        return controller;
    }
    GameObject& NewBox(const char* name, const Vector3f& position, const Vector3f& size)
    {
        GameObject& box = NewObject(name, position);
        Add<BoxCollider>(box).SetSize(size);
        return box;
    }

    ScopedControllerHitRecords m_HitRecords;
    FrameHarness m_Frames{0.02};
};

TEST_F(CharacterControllerWalkTest, ClimbsALowStepNotAHighOneAndSlidesAlongAWall)
{
    NewBox("Low", Vector3f(3, 0.15f, 0), Vector3f(2, 0.3f, 1));
    NewBox("High", Vector3f(3, 0.25f, 4), Vector3f(2, 0.5f, 1));
    NewBox("Wall", Vector3f(0, 1, 9), Vector3f(10, 2, 0.2f));
    CharacterController& low = NewWalker("LowWalker", 0.0f, 0.0f);
    CharacterController& high = NewWalker("HighWalker", 0.0f, 4.0f);
    CharacterController& slider = NewWalker("Slider", -4.0f, 7.5f);
    for (int i = 0; i < 60; ++i)
    {
        low.SimpleMove(Vector3f(3, 0, 0));
        high.SimpleMove(Vector3f(3, 0, 0));
        slider.SimpleMove(Vector3f(2, 0, 2));
    }
    const Vector3f up = TransformOf(low.GetGameObject()).GetPosition();
    EXPECT_GT(up.x, 2.5f);
    EXPECT_NEAR(up.y, 0.38f, 0.05f);
    EXPECT_TRUE(low.IsGrounded());
    const Vector3f blocked = TransformOf(high.GetGameObject()).GetPosition();
    EXPECT_LT(blocked.x, 1.8f);
    EXPECT_NEAR(blocked.y, 0.08f, 0.05f);
    EXPECT_NE(high.GetCollisionFlags() & kCollidedSides, 0);
    const Vector3f along = TransformOf(slider.GetGameObject()).GetPosition();
    EXPECT_GT(along.x, -2.0f);
    EXPECT_LT(along.z, 8.9f - 0.3f + 0.01f);
}

TEST_F(CharacterControllerWalkTest, KeepsItsGroundedSpeedOffALedgeAndLandsWithoutFallSpeed)
{
    NewBox("Ledge", Vector3f(0, 1.5f, 0), Vector3f(2, 1, 2));
    GameObject& jumper = NewObject("Jumper", Vector3f(0, 2.08f, 0));
    CharacterController& controller = Add<CharacterController>(jumper);
    controller.SetCenter(Vector3f(0, 1, 0));
    // Walks at 2 along x; once airborne the speed passed no longer counts, and speed.y never does.
    bool leftTheLedge = false;
    float airborneX = 0.0f;
    for (int i = 0; i < 120; ++i)
    {
        const bool grounded = controller.SimpleMove(leftTheLedge ? Vector3f(-5, 50, 0) : Vector3f(2, 50, 0));
        if (!grounded && !leftTheLedge && TransformOf(jumper).GetPosition().x > 1.0f)
        {
            leftTheLedge = true;
            airborneX = TransformOf(jumper).GetPosition().x;
        }
        if (leftTheLedge && !grounded)
        {
            EXPECT_NEAR(controller.GetVelocity().x, 2.0f, 0.05f);
        }
    }
    ASSERT_TRUE(leftTheLedge);
    EXPECT_GT(TransformOf(jumper).GetPosition().x, airborneX);
    // Down on the ground: grounded, and a landing left no fall speed behind.
    EXPECT_NEAR(TransformOf(jumper).GetPosition().y, 0.08f, 0.05f);
    EXPECT_TRUE(controller.IsGrounded());
    EXPECT_NEAR(controller.GetVelocity().y, 0.0f, 0.5f);
}

TEST_F(CharacterControllerWalkTest, StopsOnASteepSlope)
{
    GameObject& slope = NewBox("Slope", Vector3f(3.5f, 1.3f, 0), Vector3f(6, 0.2f, 2));
    TransformOf(slope).SetRotation(Quaternionf(0, 0, std::sin(3.1415927f / 6.0f), std::cos(3.1415927f / 6.0f)));
    CharacterController& walker = NewWalker("Walker", 0.0f);
    for (int i = 0; i < 100; ++i)
        walker.SimpleMove(Vector3f(3, 0, 0));
    EXPECT_LT(TransformOf(walker.GetGameObject()).GetPosition().y, 0.08f + 0.3f + 0.05f);
}

TEST_F(CharacterControllerWalkTest, AHandlerThatDisablesTheControllerEndsTheDispatch)
{
    NewBox("Wall", Vector3f(1.5f, 1, 0), Vector3f(0.2f, 2, 4));
    CharacterController& walker = NewWalker("Walker", 0.0f);
    PhysicsListener& ears = Add<PhysicsListener>(walker.GetGameObject());
    walker.GetGameObject().InvalidateMessageMask();
    // Into the wall and down onto the ground: two hits, of which the handler hears only the first.
    walker.Move(Vector3f(2, -0.1f, 0));
    ASSERT_GE(ears.heard.size(), 2u);
    EXPECT_EQ(ears.heard[0].message, "OnControllerColliderHit");
    EXPECT_EQ(ears.heard[0].other, "Wall");
    EXPECT_NEAR(ears.heard[0].firstNormal.x, -1.0f, 0.01f);
    const Vector3f before = TransformOf(walker.GetGameObject()).GetPosition();
    ears.heard.clear();
    ears.disableInMessage = &walker;
    walker.Move(Vector3f(-0.5f, -0.1f, 0.0f));
    EXPECT_EQ(ears.heard.size(), 1u);
    EXPECT_EQ(walker.GetKitController(), nullptr);
    EXPECT_EQ(TransformOf(walker.GetGameObject()).GetPosition(), before);
}
} // namespace
