/*
 * Brings up and takes down the classes, kit and time manager that the physics tests run on, and
 * records the messages a game object receives. Each handler turns its message argument into a
 * HeardMessage, appends it to the listener's list and then carries out any destruction the test
 * asked for, so tests can destroy objects in the middle of a dispatch. StartPhysics and
 * StopPhysics form a pair, and the kit passed to the first must stay alive until the second has
 * returned.
 */
#include "Runtime/Dynamics/Tests/BodyTestSupport.h"

#include "Runtime/BaseClasses/EditorExtension.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Dynamics/Bullet/BulletPhysKit.h"
#include "Runtime/Dynamics/MeshCollider.h"
#include "Runtime/Dynamics/PhysicsEvents.h"
#include "Runtime/Dynamics/PhysicsHooks.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/GameCode/DestroyObject.h"

TAVIX_IMPLEMENT_OBJECT_CLASS_WITH_HOOKS(PhysicsListener, kConcreteClass, &PhysicsListener::InitializeClass, nullptr)

namespace
{
// Gives an empty string both for a null component and for one without a game object, so handlers
// can pass on whatever a message brought.
std::string NameOf(Component* component)
{
    GameObject* gameObject = component != nullptr ? component->ResolveGameObject() : nullptr;
    return gameObject != nullptr ? gameObject->GetName() : "";
}

// Tries the immediate destruction first and falls back to a deferred one with no delay if the
// object is still there. The result stays in destroyedImmediately for the test to check.
void TryDestroy(PhysicsListener& listener)
{
    if (listener.destroyInMessage == nullptr)
        return;
    // The id is taken beforehand because the pointer may no longer be valid after the call.
    // Looking the id up again tells whether the object is really gone.
    const SInt32 id = listener.destroyInMessage->GetInstanceID();
    DestroyObjectImmediately(listener.destroyInMessage);
    listener.destroyedImmediately = Object::FindByInstanceID(id) == nullptr;
    if (!listener.destroyedImmediately)
        ScheduleDestroy(listener.destroyInMessage, 0.0f);
    // Cleared so that later messages do not try again with a pointer to an object that was
    // destroyed or is already scheduled.
    listener.destroyInMessage = nullptr;
}

// The argument is read as a Collider without a check, which relies on InitializeClass registering
// this handler with kClassIDCollider as its parameter type.
void HeardTrigger(Object* receiver, int messageID, MessageArgument* argument)
{
    auto& listener = *static_cast<PhysicsListener*>(receiver);
    HeardMessage heard;
    heard.message = GetGlobalMessageHandler().GetMessageName(messageID);
    heard.other = NameOf(static_cast<Collider*>(argument->GetReference()));
    listener.heard.push_back(heard);
    TryDestroy(listener);
}

// A joint break: its impulse in relativeVelocity.x.
void HeardJointBreak(Object* receiver, int messageID, MessageArgument* argument)
{
    auto& listener = *static_cast<PhysicsListener*>(receiver);
    HeardMessage heard;
    heard.message = GetGlobalMessageHandler().GetMessageName(messageID);
    heard.relativeVelocity.x = argument->GetFloat();
    listener.heard.push_back(heard);
    TryDestroy(listener);
}

// A controller hit: the collider it touched, its normal in firstNormal.
void HeardControllerHit(Object* receiver, int messageID, MessageArgument* argument)
{
    auto& listener = *static_cast<PhysicsListener*>(receiver);
    HeardMessage heard;
    heard.message = GetGlobalMessageHandler().GetMessageName(messageID);
    // A hit without a record is still counted as heard, with the other name left empty.
    if (const auto* hit = static_cast<const ControllerHitRecord*>(argument->GetReference()))
    {
        heard.other = NameOf(hit->collider);
        heard.firstNormal = hit->normal;
    }
    listener.heard.push_back(heard);
    // The entry is stored before the collider is disabled, so the test sees the hit that caused
    // it. The pointer is not cleared, so each further hit message disables the collider again.
    if (listener.disableInMessage != nullptr)
        listener.disableInMessage->SetEnabled(false);
    TryDestroy(listener);
}

// Passes on the address of the caller's record and makes no copy, so the argument is good only
// while that record lives. The const_cast merely fits the hook's return type; HeardControllerHit
// reads the record as const.
void* ControllerHitRecordItself(CharacterController&, const ControllerHitRecord& hit)
{
    return const_cast<ControllerHitRecord*>(&hit);
}

const PhysicsHooks kControllerHitRecordHooks = {nullptr, &ControllerHitRecordItself};

void HeardCollision(Object* receiver, int messageID, MessageArgument* argument)
{
    auto& listener = *static_cast<PhysicsListener*>(receiver);
    const Collision& collision = *static_cast<const Collision*>(argument->GetReference());
    HeardMessage heard;
    heard.message = GetGlobalMessageHandler().GetMessageName(messageID);
    heard.other = NameOf(collision.GetOtherCollider());
    heard.otherBody = NameOf(collision.GetOtherRigidbody());
    heard.relativeVelocity = collision.GetRelativeVelocity();
    heard.contacts = int(collision.contacts.size());
    // The first contact is read only if there is one; otherwise the normal stays as constructed
    // and the collider name stays empty, with contacts at 0.
    if (!collision.contacts.empty())
    {
        const ContactPoint first = collision.GetContact(0);
        heard.firstNormal = first.normal;
        heard.firstThisCollider = NameOf(first.collider[0]);
    }
    listener.heard.push_back(heard);
    TryDestroy(listener);
}
} // namespace

// Binds the messages to the handlers for the whole class, so every listener shares them. The
// parameter type given with each message must match the cast in its handler.
void PhysicsListener::InitializeClass()
{
    for (const MessageIdentifier* message : {&kOnTriggerEnter, &kOnTriggerStay, &kOnTriggerExit})
        AddClassMessageHandler(kClassID, *message, &HeardTrigger, kClassIDCollider);
    for (const MessageIdentifier* message : {&kOnCollisionEnter, &kOnCollisionStay, &kOnCollisionExit})
        AddClassMessageHandler(kClassID, *message, &HeardCollision, MessageIdentifier::kCollisionParameter);
    AddClassMessageHandler(kClassID, kOnJointBreak, &HeardJointBreak, MessageIdentifier::kFloatParameter);
    AddClassMessageHandler(kClassID, kOnControllerColliderHit, &HeardControllerHit,
                           MessageIdentifier::kControllerColliderHitParameter);
}

ScopedControllerHitRecords::ScopedControllerHitRecords()
{
    SetPhysicsHooks(&kControllerHitRecordHooks);
}

// Clears the hooks instead of restoring earlier ones, so two of these objects must not overlap:
// the first to end would switch off the records for the other.
ScopedControllerHitRecords::~ScopedControllerHitRecords()
{
    SetPhysicsHooks(nullptr);
}

void PhysicsBodyTest::StartPhysics(PhysKit& kit)
{
    StartTestClassRegistry({&RegisterClass_EditorExtension,
                            &RegisterClass_NamedObject,
                            &RegisterClass_GameObject,
                            &RegisterClass_Component,
                            &RegisterClass_Transform,
                            &RegisterClass_Behaviour,
                            &RegisterClass_GameManager,
                            &RegisterClass_GlobalGameManager,
                            &RegisterClass_TimeManager,
                            &RegisterClass_PhysicsManager,
                            &RegisterClass_PhysicMaterial,
                            &RegisterClass_Collider,
                            &RegisterClass_BoxCollider,
                            &RegisterClass_SphereCollider,
                            &RegisterClass_CapsuleCollider,
                            &RegisterClass_Rigidbody,
                            &RegisterClass_ConstantForce,
                            &RegisterClass_PhysicsListener,
                            &RegisterClass_Mesh,
                            &RegisterClass_MeshFilter,
                            &RegisterClass_MeshCollider,
                            &RegisterClass_Joint,
                            &RegisterClass_HingeJoint,
                            &RegisterClass_FixedJoint,
                            &RegisterClass_SpringJoint,
                            &RegisterClass_CharacterJoint,
                            &RegisterClass_ConfigurableJoint,
                            &RegisterClass_RaycastCollider,
                            &RegisterClass_WheelCollider,
                            &RegisterClass_Cloth,
                            &RegisterClass_InteractiveCloth,
                            &RegisterClass_CharacterController});
    SetPhysKit(&kit);
    StartTestMessageHandling();
    // Reports need a scene to attach to, so they are skipped when there is none.
    if (PhysicsSceneInstance() != nullptr)
        InstallPhysicsReports(kit, PhysicsSceneInstance());
    // Created after the registry is up, since the object's class must be registered by then. The
    // slot makes it the time manager that other code finds, and m_Time gives the tests the same
    // object.
    m_Time = NewResetObject<TimeManager>();
    SetManagerSlot(kTimeManagerSlot, m_Time);
    m_Time->ChangeFixedTimestep(0.02f);
}

void PhysicsBodyTest::StopPhysics()
{
    // Game objects with their components first, so bodies release their actors while the scenes still exist.
    dynamic_array<Object*> gameObjects;
    Object::FindObjectsOfClass(kClassIDGameObject, &gameObjects, false);
    // Ids are collected instead of pointers because destroying one object can take others in the
    // list with it. An id whose object is gone looks up as null and is skipped.
    std::vector<SInt32> ids;
    for (Object* object : gameObjects)
        ids.push_back(object->GetInstanceID());
    for (SInt32 id : ids)
    {
        auto* gameObject = static_cast<GameObject*>(Object::FindByInstanceID(id));
        if (gameObject == nullptr)
            continue;
        Transform* transform = gameObject->FindComponent<Transform>();
        // Only roots are destroyed directly, and children are left to go with their parent. An
        // object without a Transform has no parent to go with, so it counts as a root.
        if (transform == nullptr || transform->GetParent() == nullptr)
            DestroyObjectImmediately(gameObject);
    }
    // Sweeps up what the roots did not take along, such as the time manager. The simulation state,
    // class records and reports are cleared next, and the kit is detached only after them.
    DestroyObjectsOfClassForTests(Object::kClassID);
    ClearPhysicsSimulationState();
    CleanupAllClassRecords();
    UninstallPhysicsReports();
    SetPhysKit(nullptr);
    m_Time = nullptr;
}

GameObject& PhysicsBodyTest::NewObject(const char* name, const Vector3f& position, Transform* parent)
{
    GameObject* gameObject = NewTestGameObject(name, false);
    Transform* transform = NewResetObject<Transform>();
    gameObject->AttachComponent(*transform);
    if (parent != nullptr)
        transform->SetParent(parent);
    // The position is set after the parent, so attaching cannot disturb it, and activation comes
    // last, when the Transform is already in place. Components given to the object later through
    // Add therefore awake with the activation flag.
    transform->SetPosition(position);
    gameObject->MakeActive();
    return *gameObject;
}

void PhysicsBulletTest::SetUp()
{
    m_Kit.reset(CreateBulletPhysKit());
    // A failed assertion returns from SetUp at once, so the dereference below is not reached with
    // a null kit.
    ASSERT_NE(m_Kit, nullptr);
    StartPhysics(*m_Kit);
}

void PhysicsBulletTest::TearDown()
{
    StopPhysics();
    // Released only after StopPhysics, because physics holds a plain pointer to the kit until then
    // and the objects being destroyed may still use it.
    m_Kit.reset();
}
