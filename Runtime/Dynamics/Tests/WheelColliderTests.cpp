// Wheel colliders: what they hand the kit and when (against the recording kit), their stored form, and a four-wheeled
// body on the real kit that settles on its springs, drives, brakes and steers.

#include "Runtime/Dynamics/Tests/BodyTestSupport.h"
#include "Runtime/Dynamics/Tests/RecordingPhysKit.h"
#include "Runtime/Math/FloatConversion.h"
#include "Testing/LogCapture.h"
#include "Testing/Serialize/TransferRoundTrip.h"

#include <cmath>

using namespace transfertest;

namespace
{
// Tests wheels in two ways. With the recording kit, a test sets values on a wheel and reads the
// kit's wheel description, or writes axle speed and contact into the fake shape and reads them
// back through the wheel. With the simulating kit, a cart on four sprung wheels is stepped and
// judged by its pose, velocity and wheel speed. Much depends on the shape, which exists only with
// a body: torque and steering live in it and are lost with it, while radius, mass and curves stay
// with the collider.
const char* const kNoBodyMessage = "WheelCollider requires an attached Rigidbody to function.";

// Counts the places where part begins, moving on by one character after each find, so overlapping
// matches count too: "aa" occurs twice in "aaa".
int CountOf(const std::string& text, const std::string& part)
{
    int count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        count++;
    return count;
}

class WheelColliderTest : public PhysicsBodyTest
{
protected:
    void SetUp() override { StartPhysics(m_Kit); }
    void TearDown() override { StopPhysics(); }

    // A wheel on a body, on a game object of the scale.
    WheelCollider& NewWheel(const Vector3f& scale = Vector3f::one)
    {
        GameObject& gameObject = NewObject("Wheel", Vector3f::zero);
        // The scale and the body come before the wheel, because the wheel makes its shape from the
        // scale it finds and needs a body to make one at all.
        TransformOf(gameObject).SetLocalScale(scale);
        Add<Rigidbody>(gameObject);
        return Add<WheelCollider>(gameObject);
    }
    // Looks up the wheel's current shape on each call, so it also works after the shape was
    // remade. The result is a copy: call it again after a setter.
    PhysKitWheelDesc KitOf(WheelCollider& wheel) { return m_Kit.GetWheelDesc(wheel.GetShapeIfExists()); }

    RecordingPhysKit m_Kit;
};
} // namespace

TEST_F(WheelColliderTest, WithoutABodyEveryAttemptLogsAndTheGettersAnswerNothing)
{
    WheelCollider& wheel = Add<WheelCollider>(NewObject("Loose", Vector3f::zero));
    // Capture starts after the wheel was added, so only the two attempts in the loop are counted.
    LogCapture log;
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        wheel.SetEnabled(false);
        wheel.SetEnabled(true);
    }
    EXPECT_EQ(wheel.GetShapeIfExists(), nullptr);
    EXPECT_EQ(CountOf(log.Text(), kNoBodyMessage), 2);
    wheel.SetMotorTorque(50.0f);
    // The torque of 50 had no shape to go to and is not kept on the collider, so the getter
    // answers 0.
    EXPECT_EQ(wheel.GetMotorTorque(), 0.0f);
    EXPECT_EQ(wheel.GetRpm(), 0.0f);
    EXPECT_FALSE(wheel.GetIsGrounded());
    WheelGroundHit hit;
    // A marker value: when there is no hit, the caller's struct must be left as it was.
    hit.force = 7.0f;
    EXPECT_FALSE(wheel.GetGroundHit(hit));
    EXPECT_EQ(hit.force, 7.0f);
}

TEST_F(WheelColliderTest, TheKitWheelTakesTheSettingsScaledByYAlone)
{
    struct Case
    {
        Vector3f scale;
        float radius, travel;
    };
    // Expected values are the settings times the size of the Y scale: a scale of 2 gives 0.5 * 2 =
    // 1 and 0.2 * 2 = 0.4. X and Z scales of 4 and 9 change nothing, and -2 counts as 2.
    const Case cases[] = {{Vector3f(1, 1, 1), 0.5f, 0.2f},
                          {Vector3f(1, 2, 1), 1.0f, 0.4f},
                          {Vector3f(4, 1, 9), 0.5f, 0.2f},
                          {Vector3f(1, -2, 1), 1.0f, 0.4f}};
    for (const Case& c : cases)
    {
        WheelCollider& wheel = NewWheel(c.scale);
        wheel.SetRadius(0.5f);
        wheel.SetSuspensionDistance(0.2f);
        ASSERT_NE(wheel.GetShapeIfExists(), nullptr);
        const PhysKitWheelDesc kit = KitOf(wheel);
        EXPECT_FLOAT_EQ(kit.radius, c.radius);
        EXPECT_FLOAT_EQ(kit.suspensionTravel, c.travel);
        // The collider keeps the unscaled radius; scaling happens only on the way to the kit.
        EXPECT_EQ(wheel.GetRadius(), 0.5f);
    }

    WheelCollider& wheel = NewWheel();
    const PhysKitShapeDesc& desc = RecordingPhysKit::AsShape(wheel.GetShapeIfExists())->desc;
    EXPECT_EQ(desc.type, kPhysKitShapeWheel);
    EXPECT_EQ(desc.materialIndex, 2);
    EXPECT_EQ(desc.flags & kPhysKitTriggerEnable, 0u);
    EXPECT_EQ(desc.wheel.wheelFlags, 6u);
    // The reset's curves and spring.
    EXPECT_EQ(desc.wheel.longitudinalTire.extremumValue, 20000.0f);
    EXPECT_EQ(desc.wheel.lateralTire.asymptoteValue, 10000.0f);
    EXPECT_EQ(desc.wheel.suspension.spring, 1.0f);
}

TEST_F(WheelColliderTest, SettersReachTheKitAndWakeTheBody)
{
    WheelCollider& wheel = NewWheel();
    wheel.SetSteerAngle(90.0f);
    // The engine works in degrees and the kit in radians, so 90 becomes half of pi and is turned
    // back by the getter.
    EXPECT_FLOAT_EQ(KitOf(wheel).steerAngle, kPI * 0.5f);
    EXPECT_FLOAT_EQ(wheel.GetSteerAngle(), 90.0f);
    wheel.SetMotorTorque(120.0f);
    wheel.SetBrakeTorque(30.0f);
    EXPECT_EQ(wheel.GetMotorTorque(), 120.0f);
    EXPECT_EQ(wheel.GetBrakeTorque(), 30.0f);

    // The kit stores the inverse of the mass, so zero would mean dividing by zero. The mass is
    // raised to 0.00001 instead, whose inverse is 100000.
    wheel.SetMass(0.0f);
    EXPECT_EQ(wheel.GetMass(), 0.00001f);
    EXPECT_FLOAT_EQ(KitOf(wheel).inverseWheelMass, 100000.0f);

    // The same curve again is still pushed, and wakes the body.
    m_Kit.ClearCalls();
    wheel.SetForwardFriction(wheel.GetForwardFriction());
    EXPECT_EQ(m_Kit.CountCalls("SetWheelDesc"), 1);
    EXPECT_EQ(m_Kit.CountCalls("WakeUp"), 1);
    // Settings made earlier survive; the radius change keeps the motor torque.
    wheel.SetRadius(2.0f);
    EXPECT_EQ(wheel.GetMotorTorque(), 120.0f);

    // A new shape starts without torque or steering.
    wheel.SetEnabled(false);
    // Switching off and on replaces the shape. What lived only in the old one starts again at
    // zero, while the radius of 2 is handed over afresh from the collider.
    wheel.SetEnabled(true);
    ASSERT_NE(wheel.GetShapeIfExists(), nullptr);
    EXPECT_EQ(wheel.GetMotorTorque(), 0.0f);
    EXPECT_EQ(wheel.GetSteerAngle(), 0.0f);
    EXPECT_FLOAT_EQ(KitOf(wheel).radius, 2.0f);
}

TEST_F(WheelColliderTest, RpmAndGroundHitComeFromTheKit)
{
    WheelCollider& wheel = NewWheel();
    GameObject& ground = NewObject("Ground", Vector3f::zero);
    BoxCollider& box = Add<BoxCollider>(ground);
    RecordingPhysKit::Shape* shape = RecordingPhysKit::AsShape(wheel.GetShapeIfExists());
    // The axle speed is in radians per second: 2 pi is one turn a second, hence 60 turns a minute.
    shape->axleSpeed = 2.0f * kPI;
    EXPECT_FLOAT_EQ(wheel.GetRpm(), 60.0f);
    EXPECT_FALSE(wheel.GetIsGrounded());

    // The other shape is what makes the wheel count as grounded; before it was set, the same wheel
    // answered false. The hit's collider is found from this shape.
    shape->wheelContact.otherShape = box.GetShapeIfExists();
    shape->wheelContact.contactPoint = Vector3f(1, 2, 3);
    shape->wheelContact.contactForce = 250.0f;
    shape->wheelContact.lateralSlip = -0.5f;
    WheelGroundHit hit;
    ASSERT_TRUE(wheel.GetGroundHit(hit));
    EXPECT_TRUE(wheel.GetIsGrounded());
    EXPECT_EQ(hit.collider, &box);
    EXPECT_EQ(hit.point, Vector3f(1, 2, 3));
    EXPECT_EQ(hit.force, 250.0f);
    EXPECT_EQ(hit.sidewaysSlip, -0.5f);
}

TEST_F(WheelColliderTest, StoredFormBeginsWithTheComponentPartAndRoundTrips)
{
    WheelCollider& wheel = NewWheel();
    JointSpring spring;
    spring.spring = 3000.0f;
    spring.damper = 40.0f;
    spring.targetPosition = 0.25f;
    wheel.SetSuspensionSpring(spring);
    WheelFrictionCurve curve;
    curve.stiffness = 0.5f;
    wheel.SetSidewaysFriction(curve);
    wheel.SetCenter(Vector3f(0, -1, 2));
    const TypeTree tree = TreeOf(wheel);
    EXPECT_EQ(tree.m_Version, 1);
    std::vector<std::string> names;
    for (const TypeTree& field : tree.m_Children)
        names.push_back(field.m_Name.c_str());
    // Order is part of the form. Here "m_Enabled" comes last, after the wheel's own fields, unlike
    // in a ConstantForce, where it comes before them.
    const std::vector<std::string> expected = {"m_GameObject",         "m_Center",           "m_Radius",
                                               "m_SuspensionDistance", "m_SuspensionSpring", "m_Mass",
                                               "m_ForwardFriction",    "m_SidewaysFriction", "m_Enabled"};
    EXPECT_EQ(names, expected);
    for (Reader reader : kEveryReader)
    {
        SCOPED_TRACE(NameOf(reader));
        WheelCollider* copy = NewResetObject<WheelCollider>();
        EXPECT_TRUE(ReadThrough(reader, *copy, Store(wheel)));
        EXPECT_EQ(copy->GetSuspensionSpring().damper, 40.0f);
        EXPECT_EQ(copy->GetSuspensionSpring().targetPosition, 0.25f);
        EXPECT_EQ(copy->GetSidewaysFriction().stiffness, 0.5f);
        EXPECT_EQ(copy->GetCenter(), Vector3f(0, -1, 2));
    }
}

namespace
{
class WheelDriveTest : public PhysicsBulletTest
{
protected:
    static constexpr float kMass = 100.0f;
    static constexpr float kRadius = 0.3f;
    static constexpr float kTravel = 0.3f;
    // Stiff enough to hold the cart within its travel: each wheel bears 25 of the mass, which
    // presses its spring in by about 0.12 of the 0.3 available.
    static constexpr float kSpring = 2000.0f;
    static constexpr float kDamper = 400.0f;

    void MakeCart()
    {
        // The ground box is 1 high and centred at -0.5, so its top lies at y = 0, and heights
        // measured from there are plain y values.
        GameObject& ground = NewObject("Ground", Vector3f(0, -0.5f, 0));
        Add<BoxCollider>(ground).SetSize(Vector3f(200, 1, 200));
        m_Cart = &NewObject("Cart", Vector3f(0, 1, 0));
        Add<BoxCollider>(*m_Cart).SetSize(Vector3f(1.2f, 0.2f, 2.0f));
        m_Body = &Add<Rigidbody>(*m_Cart);
        m_Body->SetMass(kMass);
        // The springs settle slowly; a cart asleep halfway would not show where they carry it.
        m_Body->SetSleepVelocity(0.0f);
        m_Body->SetSleepAngularVelocity(0.0f);
        for (float x : {-0.7f, 0.7f})
            for (float z : {-1.0f, 1.0f})
            {
                // The position is in world space, so a y of 1 puts the wheel level with the cart's
                // centre. A wheel reaches down 0.3 + 0.3 = 0.6, so the cart drops 0.4 before its
                // wheels touch.
                GameObject& holder = NewObject("Wheel", Vector3f(x, 1, z), &TransformOf(*m_Cart));
                WheelCollider& wheel = Add<WheelCollider>(holder);
                wheel.SetRadius(kRadius);
                wheel.SetSuspensionDistance(kTravel);
                JointSpring spring;
                spring.spring = kSpring;
                spring.damper = kDamper;
                wheel.SetSuspensionSpring(spring);
                (z > 0 ? m_Front : m_Rear).push_back(&wheel);
            }
    }
    static void Steps(int count)
    {
        for (int i = 0; i < count; ++i)
            PhysicsSimulate();
    }
    Vector3f Velocity() const { return m_Kit->GetLinearVelocity(m_Body->GetActor()); }

    GameObject* m_Cart = nullptr;
    Rigidbody* m_Body = nullptr;
    std::vector<WheelCollider*> m_Front, m_Rear;
};
} // namespace

TEST_F(WheelDriveTest, FourWheelsSettleWhereTheSpringsCarryTheWeight)
{
    MakeCart();
    Steps(300);
    const float gravity = 9.81f;
    // Each spring carries a quarter of the weight: k c = m g / 4.
    const float compression = kMass * gravity / (4.0f * kSpring);
    // With these numbers the compression is 981 / 8000 = 0.1226, which leaves the cart's centre at
    // about 0.477.
    const float expectedHeight = kRadius + kTravel - compression;
    EXPECT_NEAR(TransformOf(*m_Cart).GetPosition().y, expectedHeight, 0.005f);
    for (WheelCollider* wheel : m_Front)
    {
        WheelGroundHit hit;
        ASSERT_TRUE(wheel->GetGroundHit(hit));
        // A wheel's share is 981 / 4 = 245.25; the tolerance is 2% of the whole weight, about
        // 19.6.
        EXPECT_NEAR(hit.force, kMass * gravity / 4.0f, kMass * gravity * 0.02f);
        EXPECT_NEAR(hit.normal.y, 1.0f, 1e-4f);
        EXPECT_NEAR(hit.point.y, 0.0f, 1e-3f);
        EXPECT_NE(hit.collider, nullptr);
    }
}

TEST_F(WheelDriveTest, MotorTorqueDrivesBrakesStopAndSteeringTurns)
{
    MakeCart();
    // Lets the cart land first, so that the driven wheels have ground to push against.
    Steps(100);
    for (WheelCollider* wheel : m_Rear)
        wheel->SetMotorTorque(60.0f);
    Steps(100);
    EXPECT_GT(Velocity().z, 1.0f);
    EXPECT_NEAR(Velocity().x, 0.0f, 0.05f);
    for (WheelCollider* wheel : m_Rear)
        EXPECT_GT(wheel->GetRpm(), 0.0f);

    // Steering left (negative angle about Y) turns the heading towards -X.
    for (WheelCollider* wheel : m_Front)
        wheel->SetSteerAngle(-20.0f);
    Steps(100);
    const Vector3f heading = TransformOf(*m_Cart).GetRotation() * Vector3f::zAxis;
    // The heading is a unit vector that started along +Z, so an x below -0.2 means a turn of more
    // than about 11.5 degrees.
    EXPECT_LT(heading.x, -0.2f);

    for (WheelCollider* wheel : m_Front)
        wheel->SetSteerAngle(0.0f);
    // Motor torque stays in force until it is changed, so it is taken away before braking;
    // otherwise the rear wheels would be driven and braked at once.
    for (WheelCollider* wheel : m_Rear)
        wheel->SetMotorTorque(0.0f);
    for (WheelCollider* wheel : m_Front)
        wheel->SetBrakeTorque(400.0f);
    for (WheelCollider* wheel : m_Rear)
        wheel->SetBrakeTorque(400.0f);
    Steps(150);
    EXPECT_LT(Magnitude(Velocity()), 0.05f);
    for (WheelCollider* wheel : m_Rear)
        EXPECT_NEAR(wheel->GetRpm(), 0.0f, 1.0f);
}
