/*
 * Ties a game object to a physics kit actor and keeps settings, pose and colliders in step between
 * the two. CreateActor puts the actor into the main scene while the object is active and into the
 * inactive scene otherwise, and ReleaseActor detaches joints and colliders before the actor goes.
 * Transform changes arrive as a message and reach the kit through TransformChanged. Getters read
 * the live actor and fall back to a stored field, the Transform or a default without one; setters
 * of serialized settings store the field too, so that a later actor starts from it.
 */
#include "Runtime/Dynamics/Rigidbody.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Dynamics/Collider.h"
#include "Runtime/Dynamics/Joint.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Dynamics/PhysicsSimulation.h"
#include "Runtime/Dynamics/RaycastHit.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Serialize/SerializeTraitsEngineTypes.h"
#include "Runtime/Serialize/TransferImplementation.h"

#include <algorithm>
#include <cmath>
#include <limits>

TAVIX_IMPLEMENT_OBJECT_CLASS_WITH_HOOKS(Rigidbody, kConcreteClass, &Rigidbody::InitializeClass, nullptr)

namespace
{
// Kit body flags the component drives.
constexpr UInt32 kBodyFlagDisableGravity = 1;
constexpr UInt32 kBodyFlagKinematic = 128;
// Kit actor flags.
constexpr UInt32 kActorFlagDisableCollision = 1;
constexpr UInt32 kActorFlagForceConeFriction = 32;
// The stored meta flags of the simulated settings and of "m_Constraints".
constexpr TransferMetaFlags kSimulatedSettingMetaFlags = TransferMetaFlags(2048);
constexpr TransferMetaFlags kConstraintsMetaFlags = TransferMetaFlags(0x400001);

// Bits of the change mask that arrives with the transform message; TransformChanged picks its
// branch by them.
constexpr SInt32 kChangedPosition = 1;
constexpr SInt32 kChangedRotation = 2;
constexpr SInt32 kChangedScale = 8;
constexpr SInt32 kChangedByPhysicsAnimation = 16;

// Raises or clears every flag of the mask, one kit flag at a time.
void SetBodyFlags(PhysKit& kit, PhysKitActor* actor, UInt32 mask, bool raise)
{
    // Mask 14 skips bit 1, handles 2, 4 and 8, and stops at 16. The test for 0 ends the loop when
    // the shift runs past bit 31, which a mask with the top bit set would otherwise never leave.
    for (UInt32 bit = 1; bit != 0 && bit <= mask; bit <<= 1)
    {
        if ((mask & bit) == 0)
            continue;
        if (raise)
            kit.RaiseBodyFlag(actor, bit);
        else
            kit.ClearBodyFlag(actor, bit);
    }
}

// The solver iterations new actors get.
int PhysicsSolverIterationCount()
{
    // The fallback of 6 serves when no manager exists.
    PhysicsManager* manager = PhysicsManager::Instance();
    return manager != nullptr ? manager->GetSolverIterationCount() : 6;
}

Transform* TransformOf(const Component& component)
{
    GameObject* gameObject = component.ResolveGameObject();
    return gameObject != nullptr ? gameObject->FindComponent<Transform>() : nullptr;
}

void HandleTransformChanged(Object* receiver, int, MessageArgument* argument)
{
    static_cast<Rigidbody*>(receiver)->TransformChanged(argument->GetInt());
}

// The colliders whose shapes sit on the actor, in shape order.
void CollectColliders(PhysKit& kit, PhysKitActor* actor, EngineVector<Collider*>& colliders)
{
    // Callers get a separate list because they go on to clean up or recreate these colliders,
    // which changes the actor's shapes while they would be walked.
    const int count = kit.GetShapeCount(actor);
    for (int i = 0; i < count; ++i)
        if (Collider* collider = static_cast<Collider*>(kit.GetShapeUserData(kit.GetShape(actor, i))))
            colliders.push_back(collider);
}
} // namespace

template <class TransferFunction> void Rigidbody::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    // Version 2 stores the constraints as bits, version 1 as a single bool, which is why the
    // branch below is needed.
    transfer.SetVersion(2);
    transfer.Transfer(m_Mass, "m_Mass", kSimulatedSettingMetaFlags);
    transfer.Transfer(m_Drag, "m_Drag", kSimulatedSettingMetaFlags);
    transfer.Transfer(m_AngularDrag, "m_AngularDrag", kSimulatedSettingMetaFlags);
    transfer.Transfer(m_UseGravity, "m_UseGravity", kSimulatedSettingMetaFlags);
    TRANSFER(m_IsKinematic);
    TRANSFER(m_Interpolate);
    // The bools and the interpolation value above need not end on an aligned offset. Moving this
    // call or the fields before it would change the stored layout.
    transfer.Align();
    if (transfer.StoredVersionIs(1))
    {
        // Older files froze all rotations or none.
        bool freezeRotation = false;
        transfer.Transfer(freezeRotation, "m_FreezeRotation");
        m_Constraints = freezeRotation ? kFreezeRotation : 0;
    }
    else
    {
        transfer.TransferAsInt(m_Constraints, "m_Constraints", kConstraintsMetaFlags);
    }
    transfer.TransferAsInt(m_CollisionDetection, "m_CollisionDetection");
}

TAVIX_IMPLEMENT_TRANSFER(Rigidbody)

Rigidbody::Rigidbody(MemLabel label, SInt32 creationMode) : Component(label, creationMode) {}

Rigidbody::~Rigidbody()
{
    // The colliders lose their shapes but are not rebuilt, as the body they would be told to
    // ignore is being destroyed.
    ReleaseActor(false);
    m_DepthListNode.Unlink();
}

void Rigidbody::InitializeClass()
{
    AddClassMessageHandler(kClassID, kOnTransformChanged, &HandleTransformChanged, MessageIdentifier::kIntParameter);
}

// --- Kit actor life-cycle ---

void Rigidbody::CreateActor(bool inMainScene)
{
    PhysKit* kit = GetPhysKit();
    if (kit == nullptr)
        return;
    // An actor that is already in the wanted scene is kept, so repeated calls change nothing, not
    // even settings; AwakeObject pushes those itself.
    if (m_Actor != nullptr && m_ActorInMainScene == inMainScene)
        return;

    PhysKitBodyDesc body;
    body.solverIterationCount = PhysicsSolverIterationCount();
    if (m_Actor != nullptr)
    {
        // Velocities, mass, damping and flags carry over to the other scene.
        kit->SaveBodyToDesc(m_Actor, body);
        // The state must be saved before this call, which destroys the actor. The colliders are
        // rebuilt apart from this body; on activation the broadcast in AwakeObject attaches them
        // again.
        ReleaseActor(true);
    }
    else
    {
        body.massSpaceInertia = Vector3f(1, 1, 1);
        body.mass = m_Mass;
        body.linearDamping = m_Drag;
        body.angularDamping = m_AngularDrag;
        // The constraint bits enter the body flags unshifted, so they must not overlap the gravity
        // and kinematic bits. The gravity flag is inverted: no gravity plus kinematic gives 1 |
        // 128 = 129 before constraints.
        body.flags |= (m_UseGravity ? 0 : kBodyFlagDisableGravity) | (m_IsKinematic ? kBodyFlagKinematic : 0) |
                      UInt32(m_Constraints & kConstraintsMask);
    }
    PhysKitActorDesc actor;
    actor.body = &body;
    actor.userData = this;
    PhysKitScene* scene = inMainScene ? PhysicsSceneInstance() : PhysicsInactiveSceneInstance();
    m_Actor = scene != nullptr ? kit->CreateActor(scene, actor) : nullptr;
    // Set even when no actor could be made, so code that reads it tests m_Actor as well.
    m_ActorInMainScene = inMainScene;
    if (m_Actor != nullptr && inMainScene)
    {
        if (GameObject* gameObject = ResolveGameObject())
        {
            // A mask of -1 stands for one that has to be recomputed. The new actor has no contact
            // group yet, so the mask is applied to it now instead of waiting for the next change.
            SInt32 mask = gameObject->GetMessageMask();
            if (mask == -1)
                mask = gameObject->RecomputeMessageMask();
            MessageMaskChanged(mask);
        }
    }
    // ReleaseActor deleted any earlier record; a body that is now in the main scene gets a fresh
    // one here.
    UpdateInterpolationRecord();
    // Joints are told last, once m_Actor and the scene flag are both set.
    if (m_Actor != nullptr && inMainScene)
        JointsActorCreated(*this);
}

void Rigidbody::ReleaseActor(bool rebuildColliders)
{
    PhysKit* kit = GetPhysKit();
    if (m_Actor != nullptr && kit != nullptr)
    {
        // Joints let go of the actor before it goes.
        JointsActorReleased(*this);
        // The list has to be taken before Cleanup, because it is read from the very shapes that
        // Cleanup removes.
        EngineVector<Collider*> colliders{STLAllocator<Collider*>(kMemPhysics)};
        CollectColliders(*kit, m_Actor, colliders);
        for (Collider* collider : colliders)
            collider->Cleanup();
        kit->ReleaseActor(m_Actor);
        m_Actor = nullptr;
        // This runs after the actor is gone and m_Actor is null, so the new shapes cannot end up
        // on the old actor.
        if (rebuildColliders)
            for (Collider* collider : colliders)
                collider->CreateIgnoringRigidbody(this);
    }
    // Also covers a missing kit, where the pointer is dropped without a release.
    m_Actor = nullptr;
    if (m_InterpolationRecord != nullptr)
    {
        TAVIX_DELETE(m_InterpolationRecord, kMemPhysics);
        m_InterpolationRecord = nullptr;
    }
    // With the actor gone no shape carries an older mode, so the stored mode counts as applied and
    // SetCollisionDetectionMode does not rebuild colliders for it.
    m_AppliedCollisionDetection = m_CollisionDetection;
}

void Rigidbody::AwakeObject(AwakeMode awakeMode)
{
    Super::AwakeObject(awakeMode);
    // An inactive object still gets an actor, in the inactive scene, so its settings can be read
    // and written before activation.
    CreateActor(IsActive());
    // CreateActor may have kept an existing actor with older values, so outside a file load each
    // stored setting is pushed again.
    if ((awakeMode & kAwakeReadFromFileBit) == 0 && m_Actor != nullptr)
    {
        SetBodyFlag(kBodyFlagKinematic, m_IsKinematic);
        UpdateInterpolationRecord();
        m_TransformDrivesKinematic = 0;
        if (m_AutoMassDistribution)
            UpdateMassDistribution();
        else
            GetPhysKit()->SetMass(m_Actor, m_Mass);
        GetPhysKit()->SetLinearDamping(m_Actor, m_Drag);
        GetPhysKit()->SetAngularDamping(m_Actor, m_AngularDrag);
        // This also wakes the body when gravity is on.
        SetUseGravity(m_UseGravity);
        // Colliders are recreated only if the stored mode differs from the one last applied.
        SetCollisionDetectionMode(m_CollisionDetection);
        SetConstraints(m_Constraints);
    }
    UpdateInterpolationRecord();
    // The Transform is the authority on activation: whatever pose the actor had while parked is
    // overwritten.
    if (IsActive())
        FetchPoseFromTransform();
    if (!m_IsKinematic)
        m_TransformDrivesKinematic = 0;
    // Activation, or being added by code to an active game object: colliders made before this body, here and
    // below, attach their shapes to its actor. Colliders loaded with the body find it themselves.
    if ((awakeMode & kAwakeActivation) != 0 || ((awakeMode & kAwakeReadFromFileBit) == 0 && IsActive()))
    {
        if (Transform* transform = TransformOf(*this))
        {
            MessageArgument none;
            transform->BroadcastMessageDown(kForceRecreateCollider, none);
        }
    }
    // Must follow CreateActor, since only an actor in the main scene joins a list.
    JoinDepthList();
}

void Rigidbody::WillDeactivate(DeactivateMode mode)
{
    Super::WillDeactivate(mode);
    // Parked with its state; the colliders are rebuilt without this body.
    if (mode != kDeactivateGameObjectDestroyed)
        CreateActor(false);
    // Leaving the list keeps the pose write-back from reaching a body that is no longer simulated.
    m_DepthListNode.Unlink();
}

void Rigidbody::CheckConsistency()
{
    Super::CheckConsistency();
    // The negated comparison also catches NaN, which compares false with everything. Zero,
    // negative and NaN masses all become 1e-7.
    if (!(m_Mass > 1e-7f))
        m_Mass = 1e-7f;
}

void Rigidbody::Reset()
{
    Super::Reset();
    // The fields are reset before the kit is touched because UpdateMassDistribution and
    // UpdateInterpolationRecord below read them.
    m_Mass = 1.0f;
    m_Constraints = 0;
    m_IsKinematic = false;
    m_AngularDrag = 0.05f;
    m_CollisionDetection = 0;
    m_Interpolate = 0;
    m_Drag = 0.0f;
    m_UseGravity = true;
    PhysKit* kit = GetPhysKit();
    if (m_Actor == nullptr || kit == nullptr)
    {
        // Without an actor there are no shapes to rebuild, so the applied mode simply follows the
        // stored one.
        m_AppliedCollisionDetection = 0;
        return;
    }
    if (m_AutoMassDistribution)
        UpdateMassDistribution();
    else
        kit->SetMass(m_Actor, 1.0f);
    kit->SetAngularDamping(m_Actor, 0.05f);
    kit->SetLinearDamping(m_Actor, 0.0f);
    SetBodyFlags(*kit, m_Actor, kConstraintsMask, false);
    kit->ClearBodyFlag(m_Actor, kBodyFlagKinematic);
    UpdateInterpolationRecord();
    m_TransformDrivesKinematic = 0;
    kit->ClearBodyFlag(m_Actor, kBodyFlagDisableGravity);
    kit->WakeUp(m_Actor, kRigidbodyWakeCounter);
    // The stored mode is 0 already, but the setter compares with the applied mode, so colliders
    // made under another mode are still recreated.
    SetCollisionDetectionMode(0);
    m_Interpolate = 0;
    UpdateInterpolationRecord();
}

void Rigidbody::MessageMaskChanged(SInt32 mask)
{
    // The stay bit wins: mask 3 or 1 gives group 2, mask 2 gives group 1, and 0 gives group 0. An
    // actor in the inactive scene is skipped, as CreateActor applies the mask when the body enters
    // the main scene.
    PhysKit* kit = GetPhysKit();
    if (m_Actor == nullptr || kit == nullptr || !m_ActorInMainScene)
        return;
    // Bit 1: a script handles "OnCollisionStay"; bit 2: "OnCollisionEnter" or "OnCollisionExit".
    kit->SetActorGroup(m_Actor, UInt16((mask & 1) != 0 ? 2 : (mask & 2) != 0 ? 1 : 0));
}

void Rigidbody::JoinDepthList()
{
    // Leaving first means a body without a main-scene actor ends up in no list. The depth is read
    // once, here, so the body keeps its place in the list until this runs again.
    m_DepthListNode.Unlink();
    if (m_Actor == nullptr || !m_ActorInMainScene)
        return;
    Transform* transform = TransformOf(*this);
    PhysicsAddToDepthList(transform != nullptr ? transform->GetDepth() : 0, m_DepthListNode);
}

void Rigidbody::UpdateInterpolationRecord()
{
    // A record exists exactly while the body interpolates and has an actor in the main scene.
    // Repeated calls keep an existing record, and with it the body's place in the list's order.
    if (m_Interpolate != kInterpolateNone && m_ActorInMainScene && m_Actor != nullptr)
    {
        if (m_InterpolationRecord == nullptr)
        {
            m_InterpolationRecord = TAVIX_NEW(InterpolationRecord, kMemPhysics)(this);
            GetPhysicsInterpolationList().Append(m_InterpolationRecord->node);
        }
        return;
    }
    if (m_InterpolationRecord != nullptr)
    {
        TAVIX_DELETE(m_InterpolationRecord, kMemPhysics);
        m_InterpolationRecord = nullptr;
    }
}

void Rigidbody::UpdateMassDistribution()
{
    PhysKit* kit = GetPhysKit();
    // SetCenterOfMass, SetInertiaTensor and SetInertiaTensorRotation turn automatic distribution
    // off, and their values must not be overwritten here.
    if (!m_AutoMassDistribution || m_Actor == nullptr || kit == nullptr)
        return;
    const int count = kit->GetShapeCount(m_Actor);
    for (int i = 0; i < count; ++i)
    {
        PhysKitShape* shape = kit->GetShape(m_Actor, i);
        Collider* collider = static_cast<Collider*>(kit->GetShapeUserData(shape));
        // Raycast colliders carry no mass, so a body with nothing but these and triggers takes the
        // fallback below the loop.
        const bool raycastOnly = collider != nullptr && collider->GetClassID() == kClassIDRaycastCollider;
        if ((kit->GetShapeFlags(shape) & kPhysKitTriggerEnable) != 0 || raycastOnly)
            continue;
        // One solid shape is enough to decide, as the call works on the whole actor. It passes
        // density 0 and a total mass, the reverse of SetDensity.
        kit->UpdateMassFromShapes(m_Actor, 0.0f, m_Mass);
        return;
    }
    // Only triggers (or nothing): the stored mass about the origin, with unit inertia.
    kit->SetMass(m_Actor, m_Mass);
    kit->SetCMassOffsetLocalPosition(m_Actor, Vector3f::zero);
    kit->SetMassSpaceInertiaTensor(m_Actor, Vector3f(1, 1, 1));
}

void Rigidbody::FetchPoseFromTransform()
{
    PhysKit* kit = GetPhysKit();
    Transform* transform = TransformOf(*this);
    if (m_Actor == nullptr || kit == nullptr || transform == nullptr)
        return;
    Vector3f position;
    Quaternionf rotation;
    transform->GetWorldPose(position, rotation);
    kit->SetGlobalPose(m_Actor, PhysKitPose{position, rotation});
    // A kinematic body gets the same pose as its move target too, and the flag records that the
    // target came from the Transform and not from a script.
    if (GetIsKinematic())
    {
        kit->MoveGlobalPose(m_Actor, PhysKitPose{position, rotation});
        m_TransformDrivesKinematic = 1;
    }
}

void Rigidbody::TransformChanged(SInt32 mask)
{
    PhysKit* kit = GetPhysKit();
    if (m_Actor == nullptr || kit == nullptr)
        return;
    // The kinematic state is read from the actor. While physics moves Transforms only awake
    // dynamic bodies are dropped below; a sleeping one goes on, for example when a simulated
    // parent carried its Transform along.
    const bool kinematic = GetIsKinematic();
    // Physics itself is moving the Transform: an awake body already stands there.
    if (!kinematic && !IsPhysicsTransformMessageEnabled() && !kit->IsSleeping(m_Actor))
        return;
    Transform* transform = TransformOf(*this);
    if (transform == nullptr)
        return;
    // For a change made by physics animation a kinematic body gets only a move target, without the
    // direct set, so the step takes it to the new pose.
    const bool byAnimation = (mask & kChangedByPhysicsAnimation) != 0;
    // Mask 3 (position and rotation) takes the whole pose, and so does 8, scale alone. Mask 1 or 2
    // updates just that half, and 16 alone changes nothing.
    if (((mask & kChangedPosition) && (mask & kChangedRotation)) || (mask & kChangedScale))
    {
        Vector3f position;
        Quaternionf rotation;
        transform->GetWorldPose(position, rotation);
        if (kinematic)
        {
            if (!byAnimation)
                kit->SetGlobalPose(m_Actor, PhysKitPose{position, rotation});
            kit->MoveGlobalPose(m_Actor, PhysKitPose{position, rotation});
            m_TransformDrivesKinematic = 1;
            return;
        }
        kit->SetGlobalPose(m_Actor, PhysKitPose{position, rotation});
    }
    else if (mask & kChangedRotation)
    {
        // Only the orientation is written, so the position the kit holds for the body is left
        // alone.
        const Quaternionf rotation = transform->GetRotation();
        if (kinematic)
        {
            if (!byAnimation)
                kit->SetGlobalOrientation(m_Actor, rotation);
            kit->MoveGlobalOrientation(m_Actor, rotation);
            m_TransformDrivesKinematic = 1;
            return;
        }
        kit->SetGlobalOrientation(m_Actor, rotation);
    }
    else if (mask & kChangedPosition)
    {
        const Vector3f position = transform->GetPosition();
        if (kinematic)
        {
            if (!byAnimation)
                kit->SetGlobalPosition(m_Actor, position);
            kit->MoveGlobalPosition(m_Actor, position);
            m_TransformDrivesKinematic = 1;
            return;
        }
        kit->SetGlobalPosition(m_Actor, position);
    }
    else
    {
        return;
    }
    // Only dynamic bodies that were set directly get here, as the kinematic branches return
    // earlier. The mark is the same one that SetPosition and SetRotation leave on the record.
    if (m_InterpolationRecord != nullptr)
        m_InterpolationRecord->skip = 1;
}

// --- Flags ---

void Rigidbody::SetBodyFlag(UInt32 flag, bool raise)
{
    // Touches the kit only. Callers keep the matching field themselves, otherwise the change would
    // be lost with the actor.
    PhysKit* kit = GetPhysKit();
    if (m_Actor == nullptr || kit == nullptr)
        return;
    SetBodyFlags(*kit, m_Actor, flag, raise);
}

bool Rigidbody::HasBodyFlag(UInt32 flag) const
{
    PhysKit* kit = GetPhysKit();
    return m_Actor != nullptr && kit != nullptr && (kit->GetBodyFlags(m_Actor) & flag) != 0;
}

// --- Script-facing operations ---

#define TAVIX_BODY_KIT(fallback)                                                                                       \
    PhysKit* kit = GetPhysKit();                                                                                       \
    if (m_Actor == nullptr || kit == nullptr)                                                                          \
        return fallback;

// The macro declares kit and returns the given fallback when there is no kit or no actor, so the
// lines after it may use both without a test.
Vector3f Rigidbody::GetVelocity() const
{
    TAVIX_BODY_KIT(Vector3f::zero)
    return kit->GetLinearVelocity(m_Actor);
}

// Velocity has no stored field: without an actor the call has no effect and the getter answers
// zero.
void Rigidbody::SetVelocity(const Vector3f& velocity)
{
    TAVIX_BODY_KIT()
    kit->SetLinearVelocity(m_Actor, velocity);
}

Vector3f Rigidbody::GetAngularVelocity() const
{
    TAVIX_BODY_KIT(Vector3f::zero)
    return kit->GetAngularVelocity(m_Actor);
}

void Rigidbody::SetAngularVelocity(const Vector3f& velocity)
{
    TAVIX_BODY_KIT()
    kit->SetAngularVelocity(m_Actor, velocity);
}

float Rigidbody::GetDrag() const
{
    TAVIX_BODY_KIT(m_Drag)
    return kit->GetLinearDamping(m_Actor);
}

void Rigidbody::SetDrag(float drag)
{
    // Stored before the macro, which may return: a body without an actor keeps the value, and
    // CreateActor puts it into the next descriptor.
    m_Drag = drag;
    TAVIX_BODY_KIT()
    kit->SetLinearDamping(m_Actor, drag);
}

float Rigidbody::GetAngularDrag() const
{
    TAVIX_BODY_KIT(m_AngularDrag)
    return kit->GetAngularDamping(m_Actor);
}

void Rigidbody::SetAngularDrag(float drag)
{
    m_AngularDrag = drag;
    TAVIX_BODY_KIT()
    kit->SetAngularDamping(m_Actor, drag);
}

float Rigidbody::GetMass() const
{
    TAVIX_BODY_KIT(m_Mass)
    return kit->GetMass(m_Actor);
}

void Rigidbody::SetMass(float mass)
{
    // UpdateMassDistribution reads m_Mass, so the store has to come first. With automatic
    // distribution the inertia is recomputed for the new mass; with a manual one only the mass
    // changes.
    m_Mass = mass;
    TAVIX_BODY_KIT()
    if (m_AutoMassDistribution)
        UpdateMassDistribution();
    else
        kit->SetMass(m_Actor, mass);
}

bool Rigidbody::GetUseGravity() const
{
    // The kit flag means "no gravity", hence the comparison with 0.
    TAVIX_BODY_KIT(m_UseGravity)
    return (kit->GetBodyFlags(m_Actor) & kBodyFlagDisableGravity) == 0;
}

void Rigidbody::SetUseGravity(bool useGravity)
{
    m_UseGravity = useGravity;
    TAVIX_BODY_KIT()
    if (useGravity)
    {
        // A sleeping body would not start to fall when gravity returns, so it is woken. Switching
        // gravity off leaves its sleep state alone.
        kit->ClearBodyFlag(m_Actor, kBodyFlagDisableGravity);
        kit->WakeUp(m_Actor, kRigidbodyWakeCounter);
    }
    else
    {
        kit->RaiseBodyFlag(m_Actor, kBodyFlagDisableGravity);
    }
}

bool Rigidbody::GetIsKinematic() const
{
    TAVIX_BODY_KIT(m_IsKinematic)
    return (kit->GetBodyFlags(m_Actor) & kBodyFlagKinematic) != 0;
}

void Rigidbody::SetIsKinematic(bool kinematic)
{
    SetBodyFlag(kBodyFlagKinematic, kinematic);
    m_IsKinematic = kinematic;
    UpdateInterpolationRecord();
    // The flag is 1 after the Transform supplied the kinematic pose and 0 after a script did; a
    // change of mode starts from 0.
    m_TransformDrivesKinematic = 0;
}

int Rigidbody::GetConstraints() const
{
    TAVIX_BODY_KIT(m_Constraints)
    return int(kit->GetBodyFlags(m_Actor) & kConstraintsMask);
}

void Rigidbody::SetConstraints(int constraints)
{
    const int masked = constraints & kConstraintsMask;
    // The whole mask is cleared first because raising only adds bits: going from 12 to 2 without
    // it would leave 14. Bits outside the mask are dropped, which protects the gravity and
    // kinematic flags.
    SetBodyFlag(kConstraintsMask, false);
    SetBodyFlag(UInt32(masked), true);
    m_Constraints = masked;
}

bool Rigidbody::GetFreezeRotation() const
{
    // True only when every rotation bit is set; a body with a single frozen rotation axis answers
    // false.
    return (GetConstraints() & kFreezeRotation) == kFreezeRotation;
}

// Unfreezing clears all rotation bits, including one that SetConstraints froze on its own.
void Rigidbody::SetFreezeRotation(bool freeze)
{
    // Frozen position axes stay as they are.
    SetConstraints((GetConstraints() & 14) | (freeze ? kFreezeRotation : 0));
}

void Rigidbody::SetCollisionDetectionMode(int mode)
{
    // The comparison is with the applied mode and not the stored one, because loading and Reset
    // write the stored field before the shapes have followed.
    if (mode == m_AppliedCollisionDetection)
        return;
    m_CollisionDetection = mode;
    m_AppliedCollisionDetection = mode;
    TAVIX_BODY_KIT()
    EngineVector<Collider*> colliders{STLAllocator<Collider*>(kMemPhysics)};
    // Existing shapes keep the mode they were made with, so each collider on the actor is made
    // anew. The list is copied first, as recreating changes the actor's shapes.
    CollectColliders(*kit, m_Actor, colliders);
    for (Collider* collider : colliders)
        collider->ReCreate();
}

void Rigidbody::SetInterpolation(int interpolation)
{
    // The setting is stored in one byte, so values outside 0 to 255 wrap.
    m_Interpolate = UInt8(interpolation);
    UpdateInterpolationRecord();
}

Vector3f Rigidbody::GetCenterOfMass() const
{
    TAVIX_BODY_KIT(Vector3f::zero)
    return kit->GetCMassLocalPosition(m_Actor);
}

void Rigidbody::SetCenterOfMass(const Vector3f& center)
{
    // From here on mass updates leave the centre and inertia as set by hand. The switch is made
    // even without an actor, is not serialized, and Reset does not undo it.
    m_AutoMassDistribution = false;
    TAVIX_BODY_KIT()
    kit->SetCMassOffsetLocalPosition(m_Actor, center);
}

Vector3f Rigidbody::GetWorldCenterOfMass() const
{
    // Without an actor the position of the Transform stands in for the centre of mass.
    TAVIX_BODY_KIT(GetPosition())
    return kit->GetCMassGlobalPosition(m_Actor);
}

Vector3f Rigidbody::GetInertiaTensor() const
{
    TAVIX_BODY_KIT(Vector3f(1, 1, 1))
    return kit->GetMassSpaceInertiaTensor(m_Actor);
}

void Rigidbody::SetInertiaTensor(const Vector3f& tensor)
{
    m_AutoMassDistribution = false;
    TAVIX_BODY_KIT()
    kit->SetMassSpaceInertiaTensor(m_Actor, tensor);
}

// The orientation of the mass frame relative to the actor; the tensor from GetInertiaTensor is
// expressed along these axes.
Quaternionf Rigidbody::GetInertiaTensorRotation() const
{
    TAVIX_BODY_KIT(Quaternionf())
    return kit->GetCMassLocalOrientation(m_Actor);
}

void Rigidbody::SetInertiaTensorRotation(const Quaternionf& rotation)
{
    m_AutoMassDistribution = false;
    TAVIX_BODY_KIT()
    kit->SetCMassOffsetLocalOrientation(m_Actor, rotation);
}

bool Rigidbody::GetDetectCollisions() const
{
    // The kit flag disables collision, so its value is negated. A body without an actor answers
    // true, and the setter stores nothing in that case.
    TAVIX_BODY_KIT(true)
    return !kit->ReadActorFlag(m_Actor, kActorFlagDisableCollision);
}

void Rigidbody::SetDetectCollisions(bool detect)
{
    TAVIX_BODY_KIT()
    if (detect)
        kit->ClearActorFlag(m_Actor, kActorFlagDisableCollision);
    else
        kit->RaiseActorFlag(m_Actor, kActorFlagDisableCollision);
}

bool Rigidbody::GetUseConeFriction() const
{
    // True means the body uses cone friction: the kit's forced-cone-friction flag is raised.
    TAVIX_BODY_KIT(true)
    return kit->ReadActorFlag(m_Actor, kActorFlagForceConeFriction);
}

void Rigidbody::SetUseConeFriction(bool useConeFriction)
{
    TAVIX_BODY_KIT()
    if (useConeFriction)
        kit->RaiseActorFlag(m_Actor, kActorFlagForceConeFriction);
    else
        kit->ClearActorFlag(m_Actor, kActorFlagForceConeFriction);
}

int Rigidbody::GetSolverIterationCount() const
{
    // Without an actor this answers the count that CreateActor would give a new one.
    TAVIX_BODY_KIT(PhysicsSolverIterationCount())
    return kit->GetSolverIterationCount(m_Actor);
}

void Rigidbody::SetSolverIterationCount(int count)
{
    TAVIX_BODY_KIT()
    kit->SetSolverIterationCount(m_Actor, count);
}

// The sleep thresholds and the angular speed limit live only in the actor. Without one the getters
// answer 0 and the setters do nothing.
float Rigidbody::GetSleepVelocity() const
{
    TAVIX_BODY_KIT(0.0f)
    return kit->GetSleepLinearVelocity(m_Actor);
}

void Rigidbody::SetSleepVelocity(float velocity)
{
    TAVIX_BODY_KIT()
    kit->SetSleepLinearVelocity(m_Actor, velocity);
}

float Rigidbody::GetSleepAngularVelocity() const
{
    TAVIX_BODY_KIT(0.0f)
    return kit->GetSleepAngularVelocity(m_Actor);
}

void Rigidbody::SetSleepAngularVelocity(float velocity)
{
    TAVIX_BODY_KIT()
    kit->SetSleepAngularVelocity(m_Actor, velocity);
}

float Rigidbody::GetMaxAngularVelocity() const
{
    TAVIX_BODY_KIT(0.0f)
    return kit->GetMaxAngularVelocity(m_Actor);
}

void Rigidbody::SetMaxAngularVelocity(float velocity)
{
    TAVIX_BODY_KIT()
    kit->SetMaxAngularVelocity(m_Actor, velocity);
}

// Answers the simulated position. For an interpolating body the Transform may hold a smoothed pose
// between fixed steps, so the two can differ.
Vector3f Rigidbody::GetPosition() const
{
    PhysKit* kit = GetPhysKit();
    if (m_Actor == nullptr || kit == nullptr)
    {
        Transform* transform = TransformOf(*this);
        return transform != nullptr ? transform->GetPosition() : Vector3f::zero;
    }
    return kit->GetGlobalPosition(m_Actor);
}

Quaternionf Rigidbody::GetRotation() const
{
    PhysKit* kit = GetPhysKit();
    if (m_Actor == nullptr || kit == nullptr)
    {
        Transform* transform = TransformOf(*this);
        return transform != nullptr ? transform->GetRotation() : Quaternionf();
    }
    return kit->GetGlobalOrientation(m_Actor);
}

void Rigidbody::SetPosition(const Vector3f& position)
{
    TAVIX_BODY_KIT()
    if (!GetIsKinematic())
    {
        if (m_InterpolationRecord != nullptr)
            m_InterpolationRecord->skip = 1;
        kit->SetGlobalPosition(m_Actor, position);
        return;
    }
    // A kinematic body gets the position both directly and as its move target, so that the two
    // agree. The flag then marks the target as set by a script.
    kit->SetGlobalPosition(m_Actor, position);
    kit->MoveGlobalPosition(m_Actor, position);
    m_TransformDrivesKinematic = 0;
}

void Rigidbody::SetRotation(const Quaternionf& rotation)
{
    TAVIX_BODY_KIT()
    if (!GetIsKinematic())
    {
        if (m_InterpolationRecord != nullptr)
            m_InterpolationRecord->skip = 1;
        kit->SetGlobalOrientation(m_Actor, rotation);
        return;
    }
    kit->SetGlobalOrientation(m_Actor, rotation);
    kit->MoveGlobalOrientation(m_Actor, rotation);
    m_TransformDrivesKinematic = 0;
}

// The mode number is cast straight to the kit's enum, so the values callers pass must match it.
// Kinematic bodies ignore forces, and the same holds for the four variants below.
void Rigidbody::AddForce(const Vector3f& force, int mode)
{
    TAVIX_BODY_KIT()
    if (!GetIsKinematic())
        kit->AddForce(m_Actor, force, PhysKitForceMode(mode), true);
}

void Rigidbody::AddRelativeForce(const Vector3f& force, int mode)
{
    TAVIX_BODY_KIT()
    if (!GetIsKinematic())
        kit->AddLocalForce(m_Actor, force, PhysKitForceMode(mode), true);
}

void Rigidbody::AddTorque(const Vector3f& torque, int mode)
{
    TAVIX_BODY_KIT()
    if (!GetIsKinematic())
        kit->AddTorque(m_Actor, torque, PhysKitForceMode(mode), true);
}

void Rigidbody::AddRelativeTorque(const Vector3f& torque, int mode)
{
    TAVIX_BODY_KIT()
    if (!GetIsKinematic())
        kit->AddLocalTorque(m_Actor, torque, PhysKitForceMode(mode), true);
}

void Rigidbody::AddForceAtPosition(const Vector3f& force, const Vector3f& position, int mode)
{
    TAVIX_BODY_KIT()
    if (!GetIsKinematic())
        kit->AddForceAtPos(m_Actor, force, position, PhysKitForceMode(mode), true);
}

bool Rigidbody::SweepTest(const Vector3f& direction, float distance, RaycastHit& hit)
{
    // An infinite distance is replaced because infinity times a zero component of the direction is
    // NaN. The length must also be finite to turn the hit's fraction back into a distance.
    TAVIX_BODY_KIT(false)
    if (distance == std::numeric_limits<float>::infinity())
        distance = kMaxSweepDistance;
    PhysKitSweepHit sweep;
    if (kit->LinearSweep(m_Actor, direction * distance, kPhysKitSweepStatics | kPhysKitSweepDynamics, &sweep, 1) <= 0)
        return false;
    // The direction is not normalized here, so the reported distance is the length of the path
    // only for a unit direction.
    RaycastHitFromSweepHit(*kit, sweep, distance, hit);
    return true;
}

const EngineVector<RaycastHit>& Rigidbody::SweepTestAll(const Vector3f& direction, float distance)
{
    // One list for the whole run, as callers read it before the next sweep.
    static EngineVector<RaycastHit>* s_Hits = new EngineVector<RaycastHit>();
    // Cleared before the early return, so a body without an actor answers an empty list and not
    // the hits of the previous sweep.
    s_Hits->clear();
    PhysKit* kit = GetPhysKit();
    if (m_Actor == nullptr || kit == nullptr)
        return *s_Hits;
    if (distance == std::numeric_limits<float>::infinity())
        distance = kMaxSweepDistance;
    PhysKitSweepHit sweeps[kMaxSweepHits];
    const int count =
        kit->LinearSweep(m_Actor, direction * distance,
                         kPhysKitSweepStatics | kPhysKitSweepDynamics | kPhysKitSweepAllHits, sweeps, kMaxSweepHits);
    // A negative count becomes 0, which keeps resize from seeing it as a huge unsigned size, and
    // no count can exceed the 128 entries of the local array.
    s_Hits->resize(std::clamp(count, 0, kMaxSweepHits));
    for (std::size_t i = 0; i < s_Hits->size(); ++i)
        RaycastHitFromSweepHit(*kit, sweeps[i], distance, (*s_Hits)[i]);
    return *s_Hits;
}

Vector3f Rigidbody::ClosestPointOnBounds(const Vector3f& position, float* squaredDistance) const
{
    PhysKit* kit = GetPhysKit();
    const int count = m_Actor != nullptr && kit != nullptr ? kit->GetShapeCount(m_Actor) : 0;
    if (count == 0)
    {
        // With no shapes, or no actor at all, the centre of mass serves as the closest point, so
        // explosions still have somewhere to push.
        const Vector3f center = GetWorldCenterOfMass();
        if (squaredDistance != nullptr)
            *squaredDistance = SqrMagnitude(position - center);
        return center;
    }
    float best = std::numeric_limits<float>::infinity();
    Vector3f bestPoint = position;
    for (int i = 0; i < count; ++i)
    {
        Vector3f min, max;
        kit->GetShapeWorldBounds(kit->GetShape(m_Actor, i), min, max);
        // Clamping each axis gives the nearest point of the box: position (5, 0, 0) against a box
        // from -1 to 1 gives (1, 0, 0) and a squared distance of 16. A position inside the box is
        // its own closest point, at distance 0. World bounds are used, so the point may lie off
        // the actual surface of the shape.
        const Vector3f point(std::clamp(position.x, min.x, max.x), std::clamp(position.y, min.y, max.y),
                             std::clamp(position.z, min.z, max.z));
        const float distance = SqrMagnitude(point - position);
        // On equal distances the earlier shape wins.
        if (distance < best)
        {
            best = distance;
            bestPoint = point;
        }
    }
    if (squaredDistance != nullptr)
        *squaredDistance = best;
    return bestPoint;
}

void Rigidbody::AddExplosionForce(float force, const Vector3f& position, float radius, float upwardsModifier, int mode)
{
    // Lowering the apparent origin tilts the push upwards, while the falloff below still uses the
    // distance from the real position.
    const Vector3f lifted = position - Vector3f(0, upwardsModifier, 0);
    float distanceSquared = 0.0f;
    Vector3f closest = ClosestPointOnBounds(position, &distanceSquared);
    if (upwardsModifier != 0.0f)
        closest = ClosestPointOnBounds(lifted);
    // The force falls off linearly: distance 2 in a radius of 8 gives 0.75, and at or beyond the
    // radius it is 0. A radius of about zero or less means full force at any distance.
    const float factor = radius > 0.00001f ? 1.0f - std::clamp(std::sqrt(distanceSquared) / radius, 0.0f, 1.0f) : 1.0f;
    Vector3f direction = closest - lifted;
    const float length = Magnitude(direction);
    // When the lowered origin lies inside the bounds, the closest point is the origin itself and
    // there is no direction to normalize, so the push goes straight up.
    direction = length > 0.00001f ? direction / length : Vector3f(0, 1, 0);
    // Kinematic bodies are filtered out in there.
    AddForceAtPosition(direction * force * factor, closest, mode);
}

Vector3f Rigidbody::GetPointVelocity(const Vector3f& worldPoint) const
{
    TAVIX_BODY_KIT(Vector3f::zero)
    return kit->GetPointVelocity(m_Actor, worldPoint);
}

// Takes the point in the body's local space, where GetPointVelocity takes a world position.
Vector3f Rigidbody::GetRelativePointVelocity(const Vector3f& localPoint) const
{
    TAVIX_BODY_KIT(Vector3f::zero)
    return kit->GetLocalPointVelocity(m_Actor, localPoint);
}

void Rigidbody::MovePosition(const Vector3f& position)
{
    TAVIX_BODY_KIT()
    if (GetIsKinematic())
    {
        // Unlike SetPosition, this gives a kinematic body only a target and leaves its current
        // pose for the step to change. A dynamic body is set to the position at once.
        kit->MoveGlobalPosition(m_Actor, position);
        m_TransformDrivesKinematic = 0;
    }
    else
    {
        kit->SetGlobalPosition(m_Actor, position);
    }
}

void Rigidbody::MoveRotation(const Quaternionf& rotation)
{
    TAVIX_BODY_KIT()
    if (GetIsKinematic())
    {
        kit->MoveGlobalOrientation(m_Actor, rotation);
        m_TransformDrivesKinematic = 0;
    }
    else
    {
        kit->SetGlobalOrientation(m_Actor, rotation);
    }
}

// Passing mass 0 lets the density decide. The stored m_Mass is not changed, so GetMass answers the
// new mass only while the actor exists, and a later UpdateMassDistribution returns to the stored
// one.
void Rigidbody::SetDensity(float density)
{
    TAVIX_BODY_KIT()
    kit->UpdateMassFromShapes(m_Actor, density, 0.0f);
}

void Rigidbody::Sleep()
{
    TAVIX_BODY_KIT()
    kit->PutToSleep(m_Actor);
}

void Rigidbody::WakeUp()
{
    TAVIX_BODY_KIT()
    kit->WakeUp(m_Actor, kRigidbodyWakeCounter);
}

bool Rigidbody::IsSleeping() const
{
    // A body without an actor counts as awake.
    TAVIX_BODY_KIT(false)
    return kit->IsSleeping(m_Actor);
}

#undef TAVIX_BODY_KIT
