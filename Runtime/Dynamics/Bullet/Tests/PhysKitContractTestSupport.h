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
