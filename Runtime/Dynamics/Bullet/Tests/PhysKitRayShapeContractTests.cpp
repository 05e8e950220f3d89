// The kit contract for ray shapes: wheels and swept capsules are no solids (nothing collides with them, ray queries
// pass them, they weigh nothing), a wheel refuses a bad description, its contact ends with the shape it stood on,
// and what ray shapes touch is reported like the contacts of solids.

#include "Runtime/Dynamics/Bullet/Tests/PhysKitContractTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <vector>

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

namespace
{
// What ray shapes touch is reported like the contacts of solids.
class PhysKitRayShapeReports : public PhysKitRayShapeContract
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(PhysKitRayShapeContract::SetUp());
        kittest::AskForContactReports(*kit, scene, reports);
    }
    // A body of mass 10 in the group that asks for every contact event, upright.
    PhysKitActor* Vehicle(const Vector3f& position, const PhysKitShapeDesc& core)
    {
        PhysKitBodyDesc body;
        body.flags = kPhysKitBodyFrozenRotX | kPhysKitBodyFrozenRotY | kPhysKitBodyFrozenRotZ;
        PhysKitActorDesc desc;
        desc.body = &body;
        desc.group = 2;
        desc.globalPose.position = position;
        PhysKitActor* actor = kit->CreateActor(scene, desc);
        kit->CreateShape(actor, core);
        return actor;
    }
    // Steps once and answers the events of the contact reports it brought.
    std::vector<UInt32> Step()
    {
        reports.contacts.clear();
        Steps(1);
        std::vector<UInt32> events;
        for (const kittest::ContactEvent& c : reports.contacts)
            events.push_back(c.events);
        return events;
    }
    static PhysKitShapeDesc SweptDown(float length)
    {
        PhysKitShapeDesc desc = kittest::Capsule(0.00001f, length);
        desc.capsuleFlags = kPhysKitCapsuleSwept;
        desc.localPose.rotation = Quaternionf(1, 0, 0, 0); // its axis points down
        return desc;
    }
    static bool Names(const kittest::ContactEvent& event, const PhysKitShape* shape)
    {
        return std::any_of(event.points.begin(), event.points.end(),
                           [&](const PhysKitContactPoint& p) { return p.shapes[1] == shape; });
    }

    kittest::Reports reports;
};
} // namespace

TEST_F(PhysKitRayShapeReports, WhatARayShapeTouchesStartsPersistsAndEnds)
{
    const struct
    {
        const char* name;
        PhysKitShapeDesc shape;
    } cases[] = {{"wheel", Wheel(0.3f, 0.4f)}, {"swept capsule", SweptDown(0.6f)}};
    const std::vector<UInt32> start = {kPhysKitNotifyOnStartTouch}, persist = {kPhysKitNotifyOnTouch},
                              end = {kPhysKitNotifyOnEndTouch}, none;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        PhysKitShape* groundShape = Ground();
        PhysKitActor* ground = kit->GetShapeActor(groundShape);
        PhysKitActor* body = Vehicle(Vector3f(0, 1.5f, 0), Box(Vector3f(0.1f, 0.1f, 0.1f)));
        PhysKitShape* ray = kit->CreateShape(body, c.shape);
        kit->UpdateMassFromShapes(body, 0.0f, 10.0f);

        // It lands: the ray shape reaches the ground long before the body's box would.
        int steps = 0;
        std::vector<UInt32> events;
        while (events.empty() && steps++ < 100)
            events = Step();
        ASSERT_EQ(events, start);
        const kittest::ContactEvent& landed = reports.contacts[0];
        EXPECT_EQ(landed.actors[0], ground);
        EXPECT_EQ(landed.actors[1], body);
        ASSERT_EQ(landed.points.size(), 1u);
        EXPECT_EQ(landed.points[0].shapes[0], groundShape);
        EXPECT_EQ(landed.points[0].shapes[1], ray);
        EXPECT_NEAR(landed.points[0].point.y, 0.0f, 1e-3f);
        EXPECT_LT(landed.points[0].normal.y, -0.99f); // from the body towards the ground

        // It rests on the ray shape: the pair persists, pushing down on the ground with the body's weight, until the
        // body falls asleep; asleep it casts nothing, yet still stands on the ground.
        Vector3f force;
        for (int i = 0; i < 150; i++)
        {
            const std::vector<UInt32> now = Step();
            if (kit->IsSleeping(body))
            {
                ASSERT_EQ(now, none) << "step " << i;
                continue;
            }
            ASSERT_EQ(now, persist) << "step " << i;
            force = reports.contacts[0].sumNormalForce;
        }
        EXPECT_TRUE(kit->IsSleeping(body));
        EXPECT_GT(kit->GetGlobalPosition(body).y, 0.2f);
        EXPECT_NEAR(force.y, -10.0f * 9.81f, 0.05f * 10.0f * 9.81f);

        // It lifts off.
        kit->SetGlobalPosition(body, Vector3f(0, 5, 0));
        kit->WakeUp(body, kPhysKitDefaultWakeCounter);
        EXPECT_EQ(Step(), end);
        EXPECT_EQ(Step(), none);
        kit->ReleaseActor(body);
        kit->ReleaseActor(ground);
    }
}

TEST_F(PhysKitRayShapeReports, APairTouchedByASolidAndARayIsReportedOnce)
{
    PhysKitShape* groundShape = Ground();
    // The box rests on the ground; the weak wheel under it touches the ground too but cannot lift it.
    PhysKitActor* body = Vehicle(Vector3f(0, 0.55f, 0), Box(Vector3f(0.5f, 0.5f, 0.5f)));
    PhysKitShape* box = kit->GetShape(body, 0);
    PhysKitShapeDesc weak = Wheel(0.3f, 0.4f);
    weak.wheel.suspension.spring = 10.0f;
    PhysKitShape* wheel = kit->CreateShape(body, weak);
    kit->UpdateMassFromShapes(body, 0.0f, 10.0f);

    std::vector<UInt32> all;
    for (int i = 0; i < 10; i++)
    {
        std::vector<UInt32> events = Step();
        ASSERT_LE(events.size(), 1u) << "step " << i;
        all.insert(all.end(), events.begin(), events.end());
    }
    ASSERT_EQ(all.size(), 10u);
    EXPECT_EQ(all.front(), UInt32(kPhysKitNotifyOnStartTouch));
    EXPECT_EQ(std::count(all.begin(), all.end(), UInt32(kPhysKitNotifyOnTouch)), 9);
    EXPECT_TRUE(Names(reports.contacts[0], box));
    EXPECT_TRUE(Names(reports.contacts[0], wheel));

    // A sleeping body's ray touch goes with the ground it named.
    kit->PutToSleep(body);
    kit->ReleaseActor(kit->GetShapeActor(groundShape));
    EXPECT_EQ(Step(), std::vector<UInt32>());
    kit->WakeUp(body, kPhysKitDefaultWakeCounter);
    kit->SetGlobalPosition(body, Vector3f(0, 5, 0));
    EXPECT_EQ(Step(), std::vector<UInt32>());
}
