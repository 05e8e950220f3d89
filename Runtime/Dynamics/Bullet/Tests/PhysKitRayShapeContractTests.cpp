// The kit contract for ray shapes: wheels and swept capsules are no solids (nothing collides with them, ray queries
// pass them, they weigh nothing), a wheel refuses a bad description, and its contact ends with the shape it stood on.

#include "Runtime/Dynamics/Bullet/Tests/PhysKitContractTestSupport.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
using kittest::Box;

class PhysKitRayShapeContract : public kittest::KitSceneTest
{
protected:
    PhysKitActor* Body(const Vector3f& position)
    {
        PhysKitBodyDesc body;
        PhysKitActorDesc desc;
        desc.body = &body;
        desc.globalPose.position = position;
        return kit->CreateActor(scene, desc);
    }
    PhysKitShape* Ground()
    {
        PhysKitActorDesc desc;
        desc.globalPose.position = Vector3f(0, -0.5f, 0);
        return kit->CreateShape(kit->CreateActor(scene, desc), Box(Vector3f(50, 0.5f, 50)));
    }
    static PhysKitShapeDesc Wheel(float radius, float travel)
    {
        PhysKitShapeDesc desc;
        desc.type = kPhysKitShapeWheel;
        desc.wheel.radius = radius;
        desc.wheel.suspensionTravel = travel;
        desc.wheel.suspension.spring = 500.0f;
        desc.wheel.suspension.damper = 50.0f;
        return desc;
    }
    void Steps(int count)
    {
        for (int i = 0; i < count; i++)
        {
            kit->Simulate(scene, 0.02f);
            kit->FetchResults(scene);
        }
    }
};
} // namespace

TEST_F(PhysKitRayShapeContract, RayShapesAreNoSolidsAndWeighNothing)
{
    PhysKitActor* holder = Body(Vector3f(0, 5, 0));
    kit->CreateShape(holder, Box(Vector3f(0.5f, 0.5f, 0.5f)));
    kit->UpdateMassFromShapes(holder, 0.0f, 10.0f);
    PhysKitShapeDesc swept = kittest::Capsule(0.00001f, 4.0f);
    swept.capsuleFlags = kPhysKitCapsuleSwept;
    swept.localPose.position = Vector3f(3, 0, 0);
    ASSERT_NE(kit->CreateShape(holder, swept), nullptr);
    PhysKitShapeDesc wheel = Wheel(2.0f, 0.5f);
    wheel.localPose.position = Vector3f(-3, 0, 0);
    ASSERT_NE(kit->CreateShape(holder, wheel), nullptr);
    kit->UpdateMassFromShapes(holder, 0.0f, 10.0f);
    EXPECT_FLOAT_EQ(kit->GetMass(holder), 10.0f);
    EXPECT_NEAR(Magnitude(kit->GetCMassLocalPosition(holder)), 0.0f, 1e-5f);

    // A ray down through the wheel and one through the segment meet nothing.
    PhysKitRaycastHit hit;
    EXPECT_FALSE(kit->RaycastClosestShape(scene, Vector3f(-3, 10, 0), Vector3f(0, -1, 0), 20.0f, ~0u, hit));
    EXPECT_FALSE(kit->RaycastClosestShape(scene, Vector3f(3, 10, 0), Vector3f(0, -1, 0), 20.0f, ~0u, hit));
}

TEST_F(PhysKitRayShapeContract, AWheelRefusesABadDescriptionAndKeepsItsOwn)
{
    PhysKitActor* car = Body(Vector3f(0, 5, 0));
    PhysKitShape* wheel = kit->CreateShape(car, Wheel(0.4f, 0.2f));
    ASSERT_NE(wheel, nullptr);
    const struct
    {
        const char* name;
        void (*spoil)(PhysKitWheelDesc&);
    } cases[] = {
        {"zero radius", [](PhysKitWheelDesc& d) { d.radius = 0.0f; }},
        {"negative travel", [](PhysKitWheelDesc& d) { d.suspensionTravel = -1.0f; }},
        {"zero inverse mass", [](PhysKitWheelDesc& d) { d.inverseWheelMass = 0.0f; }},
        {"nan torque", [](PhysKitWheelDesc& d) { d.motorTorque = std::numeric_limits<float>::quiet_NaN(); }},
        {"infinite tyre",
         [](PhysKitWheelDesc& d) { d.lateralTire.stiffnessFactor = std::numeric_limits<float>::infinity(); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        PhysKitWheelDesc bad = kit->GetWheelDesc(wheel);
        c.spoil(bad);
        errors.messages.clear();
        kit->SetWheelDesc(wheel, bad);
        EXPECT_EQ(errors.messages.size(), 1u);
        EXPECT_FLOAT_EQ(kit->GetWheelDesc(wheel).radius, 0.4f);
        PhysKitShapeDesc shape = Wheel(0.4f, 0.2f);
        shape.wheel = bad;
        EXPECT_EQ(kit->CreateShape(car, shape), nullptr);
    }
    // Other shapes answer the defaults and take nothing.
    PhysKitShape* box = kit->CreateShape(car, Box(Vector3f(1, 1, 1)));
    kit->SetWheelDesc(box, kit->GetWheelDesc(wheel));
    EXPECT_EQ(kit->GetWheelDesc(box).radius, PhysKitWheelDesc().radius);
    EXPECT_EQ(kit->GetWheelAxleSpeed(box), 0.0f);
}

TEST_F(PhysKitRayShapeContract, AWheelContactEndsWithTheShapeItStoodOn)
{
    PhysKitShape* ground = Ground();
    PhysKitActor* car = Body(Vector3f(0, 0.5f, 0));
    kit->CreateShape(car, Box(Vector3f(0.2f, 0.2f, 0.2f)));
    kit->UpdateMassFromShapes(car, 0.0f, 10.0f);
    PhysKitShape* wheel = kit->CreateShape(car, Wheel(0.3f, 0.4f));
    PhysKitWheelContact contact;
    EXPECT_FALSE(kit->GetWheelContact(wheel, contact));
    Steps(5);
    ASSERT_TRUE(kit->GetWheelContact(wheel, contact));
    EXPECT_EQ(contact.otherShape, ground);
    EXPECT_NEAR(contact.contactNormal.y, 1.0f, 1e-4f);

    kit->ReleaseActor(kit->GetShapeActor(ground));
    contact = PhysKitWheelContact();
    EXPECT_FALSE(kit->GetWheelContact(wheel, contact));
    EXPECT_EQ(contact.otherShape, nullptr);
}
