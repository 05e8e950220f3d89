#pragma once
// What the body and fixed-step tests share: a class registry with the physics classes, a kit handed to physics
// before the classes start (so the scenes exist), and a listener component that records the physics messages its
// game object receives.

#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/BaseClasses/NewObject.h"
#include "Runtime/Dynamics/BoxCollider.h"
#include "Runtime/Dynamics/CapsuleCollider.h"
#include "Runtime/Dynamics/CharacterController.h"
#include "Runtime/Dynamics/CharacterJoint.h"
#include "Runtime/Dynamics/Collider.h"
#include "Runtime/Dynamics/ConfigurableJoint.h"
#include "Runtime/Dynamics/ConstantForce.h"
#include "Runtime/Dynamics/FixedJoint.h"
#include "Runtime/Dynamics/HingeJoint.h"
#include "Runtime/Dynamics/InteractiveCloth.h"
#include "Runtime/Dynamics/PhysicMaterial.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Dynamics/PhysicsSimulation.h"
#include "Runtime/Dynamics/RaycastCollider.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Dynamics/SphereCollider.h"
#include "Runtime/Dynamics/SpringJoint.h"
#include "Runtime/Dynamics/WheelCollider.h"
#include "Runtime/GameCode/Behaviour.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/NamedObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Testing/ObjectsOfClassCleanup.h"
#include "Testing/TestClassRegistry.h"
#include "Testing/TestGameObject.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// What one physics message brought.
struct HeardMessage
{
    std::string message;
    std::string other;     // the other collider's game object (triggers) or the collision's other collider
    std::string otherBody; // collisions: the other body's game object, "" without one
    Vector3f relativeVelocity;
    int contacts = 0;
    Vector3f firstNormal;
    std::string firstThisCollider;
};

// Records the trigger and collision messages of its game object; asks for every contact report.
class PhysicsListener : public Component
{
    TAVIX_DECLARE_OBJECT_CLASS(PhysicsListener, Component, 1211)
public:
    PhysicsListener(MemLabel label, SInt32 creationMode) : Component(label, creationMode) {}
    SInt32 MessageMask() override { return m_Mask; }
    static void InitializeClass();

    std::vector<HeardMessage> heard;
    SInt32 m_Mask = 3;
    // When set, the listener tries to destroy this object at once and, failing that, deferred.
    Object* destroyInMessage = nullptr;
    bool destroyedImmediately = false;
    // When set, the listener disables this collider in a controller-hit message.
    Collider* disableInMessage = nullptr;

protected:
    ~PhysicsListener() override = default;
};

void RegisterClass_PhysicsListener();

// Hands a controller hit's native record to the message as its argument, as the script bindings hand the managed one;
// installed for the life of the object.
class ScopedControllerHitRecords
{
public:
    ScopedControllerHitRecords();
    ~ScopedControllerHitRecords();
};

enum class TestKitKind
{
    Recording,
    Bullet,
};

// The fixture base: classes registered, the kit set and the scenes made; a time manager with a 0.02 s step.
class PhysicsBodyTest : public testing::Test
{
protected:
    void StartPhysics(PhysKit& kit);
    void StopPhysics();

    // An active game object with a Transform at the position, under the parent (null: a root).
    static GameObject& NewObject(const char* name, const Vector3f& position, Transform* parent = nullptr);
    template <class T> static T& Add(GameObject& gameObject)
    {
        T* component = NewResetObject<T>();
        gameObject.AttachComponent(*component);
        if (gameObject.IsActive())
            component->AwakeObject(AwakeMode(kAwakeFromCode | kAwakeActivation));
        else
            component->AwakeObject(kAwakeFromCode);
        return *component;
    }
    static Transform& TransformOf(GameObject& gameObject) { return *gameObject.FindComponent<Transform>(); }

    TimeManager* m_Time = nullptr;
};

// The same on the real kit, made for each test.
class PhysicsBulletTest : public PhysicsBodyTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    std::unique_ptr<PhysKit> m_Kit;
};
