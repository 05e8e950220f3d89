/*
 * Gives physics binding tests a working simulation: a Bullet kit, the registered classes, a
 * manager in its slot, and helpers that build colliders and bodies. SetUp makes the kit, then runs
 * the base set-up, during which RegisterMoreClasses installs it, and only afterwards connects the
 * reports and wakes the manager. TearDown empties the slot first and releases the kit last.
 */
#include "Runtime/Export/Tests/PhysicsBindingTestSupport.h"

#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/BaseClasses/NewObject.h"
#include "Runtime/Dynamics/BoxCollider.h"
#include "Runtime/Dynamics/Bullet/BulletPhysKit.h"
#include "Runtime/Dynamics/CapsuleCollider.h"
#include "Runtime/Dynamics/PhysicMaterial.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Dynamics/PhysicsSimulation.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Dynamics/SphereCollider.h"
#include "Runtime/Dynamics/WheelCollider.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"

namespace bindingtest
{
void MakeSmallStiffWheel(WheelCollider& wheel)
{
    wheel.SetRadius(0.3f);
    wheel.SetSuspensionDistance(0.3f);
    JointSpring spring;
    spring.spring = 2000.0f;
    spring.damper = 100.0f;
    wheel.SetSuspensionSpring(spring);
}

// Leaves out the wheel collider, so a fixture that uses MakeSmallStiffWheel has to register that
// class itself.
void RegisterPhysicsClasses()
{
    RegisterClass_PhysicsManager();
    RegisterClass_PhysicMaterial();
    RegisterClass_Collider();
    RegisterClass_BoxCollider();
    RegisterClass_SphereCollider();
    RegisterClass_CapsuleCollider();
    RegisterClass_Rigidbody();
}

bool BindingTestPhysKit::Make()
{
    m_Kit.reset(CreateBulletPhysKit());
    return m_Kit != nullptr;
}

void BindingTestPhysKit::Install()
{
    // Hands over a plain pointer; m_Kit stays the owner.
    SetPhysKit(m_Kit.get());
}

void BindingTestPhysKit::Release()
{
    // Cleared before the kit is destroyed, so that the installed pointer does not dangle.
    SetPhysKit(nullptr);
    m_Kit.reset();
}

void PhysicsWorldBindingTest::RegisterMoreClasses()
{
    RegisterPhysicsClasses();
    m_Kit.Install();
}

void PhysicsWorldBindingTest::SetUp()
{
    ASSERT_TRUE(m_Kit.Make());
    // A failed ASSERT inside the base SetUp only returns from that function; the macro stops this
    // one too, before it builds on a half-made fixture.
    ASSERT_NO_FATAL_FAILURE(BindingTest::SetUp());
    ASSERT_NE(PhysicsSceneInstance(), nullptr);
    InstallPhysicsReports(m_Kit.Get(), PhysicsSceneInstance());
    m_Manager = NewResetObject<PhysicsManager>();
    SetManagerSlot(kPhysicsManagerSlot, m_Manager);
    m_Manager->AwakeObject(kAwakeFromCode);
}

void PhysicsWorldBindingTest::TearDown()
{
    SetManagerSlot(kPhysicsManagerSlot, nullptr);
    BindingTest::TearDown();
    ClearPhysicsSimulationState();
    UninstallPhysicsReports();
    m_Kit.Release();
}

BoxCollider& PhysicsWorldBindingTest::NewBox(const char* name, const Vector3f& position, const Vector3f& size,
                                             UInt32 layer)
{
    GameObject& gameObject = NewTransform(name, nullptr, position)->GetGameObject();
    gameObject.SetLayer(layer);
    BoxCollider* box = NewResetObject<BoxCollider>();
    gameObject.AttachComponent(*box);
    box->SetSize(size);
    return *box;
}

Rigidbody& PhysicsWorldBindingTest::AddBody(GameObject& gameObject)
{
    Rigidbody* body = NewResetObject<Rigidbody>();
    gameObject.AttachComponent(*body);
    return *body;
}
} // namespace bindingtest
