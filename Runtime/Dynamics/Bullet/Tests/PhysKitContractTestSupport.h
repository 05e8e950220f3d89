#pragma once
// What the kit contract tests share: the Bullet kit with its errors caught, one scene under gravity, and the shape
// descriptions they build with.

#include "Runtime/Dynamics/Bullet/BulletPhysKit.h"
#include "Runtime/Dynamics/PhysKit.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace kittest
{
struct Errors : PhysKitOutputStream
{
    void ReportError(int, const char* message, const char*, int) override { messages.push_back(message); }
    void ReportAssertViolation(const char* message, const char*, int) override { messages.push_back(message); }
    void Print(const char*) override {}
    std::vector<std::string> messages;
};

inline PhysKitShapeDesc Box(const Vector3f& halfExtents, UInt16 group = 0)
{
    PhysKitShapeDesc desc;
    desc.type = kPhysKitShapeBox;
    desc.dimensions = halfExtents;
    desc.group = group;
    return desc;
}

inline PhysKitShapeDesc Sphere(float radius, UInt16 group = 0)
{
    PhysKitShapeDesc desc;
    desc.type = kPhysKitShapeSphere;
    desc.radius = radius;
    desc.group = group;
    return desc;
}

inline PhysKitShapeDesc Capsule(float radius, float height, UInt16 group = 0)
{
    PhysKitShapeDesc desc;
    desc.type = kPhysKitShapeCapsule;
    desc.radius = radius;
    desc.height = height;
    desc.group = group;
    return desc;
}

// The contact and trigger reports a scene handed over, in order.
struct ContactEvent
{
    PhysKitActor* actors[2];
    UInt32 events;
    Vector3f sumNormalForce;
    Vector3f preStepRelativeVelocity;
    std::vector<PhysKitContactPoint> points;
};

struct TriggerEvent
{
    PhysKitShape* trigger;
    PhysKitShape* other;
    int status;
};

struct Reports : PhysKitContactReport, PhysKitTriggerReport
{
    void OnContactNotify(const PhysKitContactPair& pair, UInt32 events) override
    {
        contacts.push_back({{pair.actors[0], pair.actors[1]},
                            events,
                            pair.sumNormalForce,
                            pair.preStepRelativeVelocity,
                            std::vector<PhysKitContactPoint>(pair.points, pair.points + pair.pointCount)});
    }
    void OnTrigger(PhysKitShape* trigger, PhysKitShape* other, int status) override
    {
        triggers.push_back({trigger, other, status});
    }
    std::vector<ContactEvent> contacts;
    std::vector<TriggerEvent> triggers;
};

// Contact reports by actor group as the physics manager asks for them: 0 none, 1 start and end, 2 also persisting
// contacts; a pair reports what either side asks for.
inline void AskForContactReports(PhysKit& kit, PhysKitScene* scene, Reports& reports)
{
    const UInt32 wanted[3] = {0, 6, 14};
    for (UInt16 i = 0; i < 3; i++)
        for (UInt16 j = 0; j < 3; j++)
            kit.SetActorGroupPairFlags(scene, i, j, wanted[i] | wanted[j]);
    kit.SetContactReport(scene, &reports);
    kit.SetTriggerReport(scene, &reports);
}

// The kit reporting into `errors`, and a scene with gravity along -y and the timing the contracts step it with.
class KitSceneTest : public testing::Test
{
protected:
    void SetUp() override
    {
        kit.reset(CreateBulletPhysKit());
        ASSERT_NE(kit, nullptr);
        kit->SetOutputStream(&errors);
        scene = kit->CreateScene();
        kit->SetGravity(scene, Vector3f(0, -9.81f, 0));
        kit->SetTiming(scene, 1.0f, 8, true);
    }
    void TearDown() override
    {
        kit->ReleaseScene(scene);
        ReleaseKitObjects();
        kit.reset();
    }
    // What a test made of the kit outside the scene, released after it and before the kit.
    virtual void ReleaseKitObjects() {}

    std::unique_ptr<PhysKit> kit;
    PhysKitScene* scene = nullptr;
    Errors errors;
};
} // namespace kittest
