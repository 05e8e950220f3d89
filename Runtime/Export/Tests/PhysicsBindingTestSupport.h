#pragma once
// What the physics binding fixtures share: the physics classes to register and the real kit their start-up makes its
// scenes in.

#include "Runtime/Dynamics/PhysKit.h"
#include "Runtime/Export/Tests/BindingTestFixture.h"
#include "Runtime/Math/Vector3.h"

#include <memory>

class BoxCollider;
class GameObject;
class PhysicsManager;
class Rigidbody;
class WheelCollider;

namespace bindingtest
{
// The physics manager, physic material, colliders and body classes.
void RegisterPhysicsClasses();

// A wheel of radius 0.3 and travel 0.3 on a spring of 2000 with damper 100: it holds a body of a few kilograms well
// off the ground.
void MakeSmallStiffWheel(WheelCollider& wheel);

// The Bullet kit for one test: made before the fixture's SetUp, handed to the physics classes as they register (so the
// manager's start-up makes the scenes in it), taken back after TearDown.
class BindingTestPhysKit
{
public:
    // False when no kit could be made.
    bool Make();
    void Install();
    void Release();
    PhysKit& Get() { return *m_Kit; }
    PhysKit* operator->() { return m_Kit.get(); }

private:
    std::unique_ptr<PhysKit> m_Kit;
};

// A binding test on the real kit with a physics manager in its slot, so that scripts' queries have a scene to ask and
// fixed steps move bodies.
class PhysicsWorldBindingTest : public BindingTest
{
protected:
    void RegisterMoreClasses() override;
    void SetUp() override;
    void TearDown() override;

    // A static box collider of the size on a new game object of the name and layer at the position.
    BoxCollider& NewBox(const char* name, const Vector3f& position, const Vector3f& size, UInt32 layer = 0);
    // A body on the game object (which should have its collider already).
    Rigidbody& AddBody(GameObject& gameObject);

    BindingTestPhysKit m_Kit;
    PhysicsManager* m_Manager = nullptr;
};
} // namespace bindingtest
