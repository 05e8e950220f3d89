/*
 * Keeps one physics kit shape in step with a collider component and its game object. CreateShape
 * hangs the shape on the actor of the nearest usable rigidbody, on the same game object or above
 * it, or on an actor of its own when there is none. The actor's user data tells the two cases
 * apart: it holds the Rigidbody, or null for an actor this collider owns and must release. A null
 * m_Shape means there is nothing in the kit, and setters then just store their value for the next
 * creation. Awaking, enabling and messages create, move or rebuild the shape; deactivation,
 * disabling and destruction end in Cleanup.
 */
#include "Runtime/Dynamics/Collider.h"

#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Dynamics/PhysicMaterial.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Dynamics/RaycastHit.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/Geometry/Ray.h"
#include "Runtime/Serialize/TransferImplementation.h"
#include "Runtime/Utilities/LogAssert.h"

#include <cmath>
#include <limits>

TAVIX_IMPLEMENT_OBJECT_CLASS_WITH_HOOKS(Collider, kAbstractClass, &Collider::InitializeClass, nullptr)

namespace
{
const char* const kIllegalParametersMessage =
    "This collider has some illegal parameters. Choose 'Reset' in the component popup menu to fix it.";
const char* const kNoActorMessage =
    "Could not create actor. Maybe you are using too many colliders or rigidbodies in your scene?";

// The layer serves as the shape's collision group. A collider without a shape needs no update, as
// CreateShape reads the layer when it makes one.
void HandleLayersChanged(Object* receiver, int, MessageArgument*)
{
    Collider& collider = *static_cast<Collider*>(receiver);
    PhysKit* kit = GetPhysKit();
    if (kit != nullptr && collider.GetShapeIfExists() != nullptr)
        kit->SetShapeGroup(collider.GetShapeIfExists(), UInt16(collider.GetGameObject().GetLayer()));
}

// A body broadcasts this to its whole subtree; a disabled collider or one on an inactive game object stays without a
// shape, as everywhere else.
void HandleForceRecreateCollider(Object* receiver, int, MessageArgument*)
{
    static_cast<Collider*>(receiver)->CreateIgnoringRigidbody(nullptr);
}

// A message without an argument counts as change mask 0: the shape is moved, but the parenting and
// scale branches of TransformChanged are skipped.
void HandleTransformChanged(Object* receiver, int, MessageArgument* argument)
{
    static_cast<Collider*>(receiver)->TransformChanged(UInt32(argument != nullptr ? argument->GetInt() : 0));
}

bool IsFinite(const Vector3f& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

bool IsFinite(const Quaternionf& q)
{
    return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
}

// Null when the component has no game object or the game object has no Transform; callers have to
// handle both.
Transform* TransformOf(const Component& component)
{
    GameObject* gameObject = component.ResolveGameObject();
    return gameObject != nullptr ? gameObject->FindComponent<Transform>() : nullptr;
}

// The body of a game object when it can take shapes: present, on an active game object and not the ignored one.
Rigidbody* UsableBodyOf(const GameObject* gameObject, const Rigidbody* ignored)
{
    if (gameObject == nullptr || !gameObject->IsActive())
        return nullptr;
    // With ignored null no body is left out, and a missing body still comes back as null.
    Rigidbody* body = gameObject->FindComponent<Rigidbody>();
    return body != ignored ? body : nullptr;
}
} // namespace

Collider::Collider(MemLabel label, SInt32 creationMode) : Component(label, creationMode) {}

// Catches a shape that is still there at destruction. After a deactivation m_Shape is already null
// and this does nothing.
Collider::~Collider()
{
    Cleanup();
}

void Collider::InitializeClass()
{
    AddClassMessageHandler(kClassID, kOnLayersChanged, &HandleLayersChanged, MessageIdentifier::kNoParameter);
    AddClassMessageHandler(kClassID, kForceRecreateCollider, &HandleForceRecreateCollider,
                           MessageIdentifier::kNoParameter);
    AddClassMessageHandler(kClassID, kOnTransformChanged, &HandleTransformChanged, MessageIdentifier::kIntParameter);
}

// The order of these calls is the order of the fields in the data. Align pads after the flags, so
// what a derived class transfers next starts on an aligned position.
template <class TransferFunction> void Collider::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Material, "m_Material", TransferMetaFlags(0x800));
    transfer.Transfer(m_IsTrigger, "m_IsTrigger", TransferMetaFlags(0x800));
    transfer.Transfer(m_Enabled, "m_Enabled", TransferMetaFlags(0x100) | kHideInEditorMask);
    transfer.Align();
}

TAVIX_IMPLEMENT_TRANSFER(Collider)
// The collider classes start their routines with this one.
TAVIX_INSTANTIATE_TRANSFER(Collider)

// --- Life cycle ---

void Collider::AwakeObject(AwakeMode awakeMode)
{
    Super::AwakeObject(awakeMode);
    if (IsActive() && m_Enabled)
    {
        if (m_Shape != nullptr)
        {
            // Loading writes the fields directly, past the setters. Passing each field to its own
            // setter brings the existing shape up to date without rebuilding it.
            SetMaterial(m_Material);
            SetIsTrigger(m_IsTrigger);
        }
        else
        {
            Create(nullptr);
        }
    }
    else
    {
        Cleanup();
    }
}

void Collider::WillDeactivate(DeactivateMode mode)
{
    Super::WillDeactivate(mode);
    Cleanup();
}

// Sorts a collider's own actor into a group by the messages its game object listens to. Bit 0 wins
// over bit 1: mask 3 gives group 2, mask 2 gives 1 and mask 4 gives 0. An actor with user data
// belongs to a rigidbody and is left alone here.
void Collider::MessageMaskChanged(SInt32 mask)
{
    PhysKit* kit = GetPhysKit();
    if (kit == nullptr || m_Shape == nullptr)
        return;
    PhysKitActor* actor = kit->GetShapeActor(m_Shape);
    if (actor == nullptr || kit->GetActorUserData(actor) != nullptr)
        return;
    kit->SetActorGroup(actor, UInt16((mask & 1) != 0 ? 2 : (mask & 2) != 0 ? 1 : 0));
}

void Collider::SetEnabled(bool enabled)
{
    // Setting the same value again must not rebuild the shape, which would also redo the body's
    // mass.
    if (m_Enabled == enabled)
        return;
    m_Enabled = enabled;
    Cleanup();
    if (m_Shape == nullptr && IsActive() && m_Enabled)
        Create(nullptr);
}

void Collider::Cleanup()
{
    PhysKit* kit = GetPhysKit();
    if (kit == nullptr || m_Shape == nullptr)
        return;
    // The member is cleared before anything is released, so a nested call that comes back to this
    // collider finds no shape instead of a dying one. Skeleton, actor and body are looked up first
    // because the shape cannot be asked once it is released.
    PhysKitShape* shape = m_Shape;
    m_Shape = nullptr;
    PhysKitCCDSkeleton* skeleton = kit->GetShapeCCDSkeleton(shape);
    PhysKitActor* actor = kit->GetShapeActor(shape);
    Rigidbody* body = actor != nullptr ? static_cast<Rigidbody*>(kit->GetActorUserData(actor)) : nullptr;
    // On a body's actor only this shape goes, since the body and its other shapes live on. An
    // actor without a body was made for this shape alone and is released whole.
    if (body != nullptr)
        kit->ReleaseShape(shape);
    else if (actor != nullptr)
        kit->ReleaseActor(actor);
    // The skeleton goes after the shape that used it.
    if (skeleton != nullptr)
        kit->ReleaseCCDSkeleton(skeleton);
    // The body's mass and centre must not keep counting a shape that is gone.
    if (body != nullptr && !m_IsTrigger)
        body->UpdateMassDistribution();
}

// Rebuilds only what exists: a collider without a shape, such as a disabled one, stays without.
void Collider::ReCreate()
{
    if (m_Shape == nullptr)
        return;
    Cleanup();
    Create(nullptr);
}

// Creates the shape on demand, whereas GetShapeIfExists is the query to use when nothing should be
// created. The result can still be null, for an inactive or disabled collider or when creation
// fails.
PhysKitShape* Collider::GetShape()
{
    if (m_Shape == nullptr && IsActive() && m_Enabled)
        Create(nullptr);
    return m_Shape;
}

void Collider::CreateIgnoringRigidbody(Rigidbody* body)
{
    if (IsActive() && m_Enabled)
        Create(body);
}

// --- Bodies ---

Rigidbody* Collider::FindBodyToAttach(Rigidbody* ignored) const
{
    // Looks for the body the shape should be on, nearest first. With bodies on a parent and a
    // grandparent the parent's is taken; if that one is ignored or its game object inactive, the
    // walk goes on to the grandparent's.
    GameObject* gameObject = ResolveGameObject();
    if (gameObject == nullptr)
        return nullptr;
    if (Rigidbody* body = UsableBodyOf(gameObject, ignored))
        return body;
    Transform* transform = gameObject->FindComponent<Transform>();
    // Parent links never loop (the Transform refuses and repairs loops), so the walk ends at the root.
    for (Transform* parent = transform != nullptr ? transform->GetParent() : nullptr; parent != nullptr;
         parent = parent->GetParent())
    {
        if (Rigidbody* body = UsableBodyOf(parent->ResolveGameObject(), ignored))
            return body;
    }
    return nullptr;
}

// Tells which body the shape is on now, read from its actor. After a change of parents this can
// differ from FindBodyToAttach, and TransformChanged compares the two.
Rigidbody* Collider::GetAttachedRigidbody() const
{
    PhysKit* kit = GetPhysKit();
    if (kit == nullptr || m_Shape == nullptr)
        return nullptr;
    PhysKitActor* actor = kit->GetShapeActor(m_Shape);
    return actor != nullptr ? static_cast<Rigidbody*>(kit->GetActorUserData(actor)) : nullptr;
}

void Collider::UpdateRigidbodyMass()
{
    if (Rigidbody* body = GetAttachedRigidbody())
        body->UpdateMassDistribution();
}

// --- Shape creation ---

void Collider::CreateShape(PhysKitShapeDesc& desc, bool applyMaterial, Rigidbody* ignoredBody)
{
    PhysKit* kit = GetPhysKit();
    PhysicsManager* manager = PhysicsManager::Instance();
    if (kit == nullptr || PhysicsSceneInstance() == nullptr)
        return;
    if (m_IsTrigger)
    {
        desc.flags |= kPhysKitTriggerEnable;
        // Without a manager triggers stay visible to raycasts; SetIsTrigger applies the same rule
        // to an existing shape.
        if (manager != nullptr && !manager->GetRaycastsHitTriggers())
            desc.flags |= kPhysKitShapeDisableRaycasting;
    }
    Rigidbody* body = FindBodyToAttach(ignoredBody);
    desc.userData = this;
    if (applyMaterial)
        desc.materialIndex = UInt16(GetMaterialIndex());
    desc.group = UInt16(GetGameObject().GetLayer());
    // Finding the body or the material may load objects whose awake calls rebuild this collider; a shape made by
    // such a nested call stands, and a second one would be lost on the actor.
    if (m_Shape != nullptr)
        return;
    // Checked before any actor or skeleton is made, so a refusal leaves nothing to undo.
    if (!kit->IsShapeDescValid(desc))
    {
        ErrorStringObject(kIllegalParametersMessage, this);
        return;
    }

    if (body != nullptr)
    {
        // Mode 0 needs no skeleton. Any other mode asks for one, and mode 2 also sets the dynamic
        // against dynamic flag.
        if (body->GetCollisionDetectionMode() != 0)
        {
            if (body->GetCollisionDetectionMode() == 2)
                desc.flags |= kPhysKitShapeDynamicDynamicCCD;
            desc.ccdSkeleton = CreateCCDSkeleton(0.5f);
        }
        body->CreateActor(true);
        PhysKitActor* actor = body->GetActor();
        // Making the actor may rebuild this collider too (the body's own awake); then that shape stands.
        if (actor == nullptr || m_Shape != nullptr)
        {
            if (desc.ccdSkeleton != nullptr)
                kit->ReleaseCCDSkeleton(desc.ccdSkeleton);
            if (actor == nullptr)
                ErrorStringObject(kNoActorMessage, this);
            return;
        }
        // A shape on a body is placed in the body's space. If a transform is missing or the pose
        // is not finite, no shape is made and the skeleton has to be released here.
        Transform* own = TransformOf(*this);
        Transform* bodyTransform = TransformOf(*body);
        if (own != nullptr && bodyTransform != nullptr && GetRelativeToBodyPose(*own, *bodyTransform, desc.localPose))
            m_Shape = kit->CreateShape(actor, desc);
        else if (desc.ccdSkeleton != nullptr)
            kit->ReleaseCCDSkeleton(desc.ccdSkeleton);
        // Triggers and raycast colliders add no mass, so the body's distribution is left as it is
        // for them.
        if (!m_IsTrigger && GetClassID() != kClassIDRaycastCollider)
            body->UpdateMassDistribution();
        return;
    }

    // No body above: the shape gets an actor of its own.
    PhysKitActorDesc actorDesc;
    PhysKitActor* actor = kit->CreateActor(PhysicsSceneInstance(), actorDesc);
    if (actor == nullptr)
    {
        ErrorStringObject(kNoActorMessage, this);
        return;
    }
    m_Shape = kit->CreateShape(actor, desc);
    if (m_Shape == nullptr)
    {
        // Nothing else points to the new actor, so without this it would stay in the scene empty.
        kit->ReleaseActor(actor);
        ErrorStringObject(kNoActorMessage, this);
        return;
    }
    // desc.localPose was not worked out on this path, so the shape is moved to its world pose once
    // it exists.
    PlaceAtTransformPose();
    GameObject& gameObject = GetGameObject();
    SInt32 mask = gameObject.GetMessageMask();
    // -1 marks a mask that has not been worked out yet. The new actor has no group from it so far,
    // so the mask is applied here directly instead of waiting for the next change.
    if (mask == -1)
        mask = gameObject.RecomputeMessageMask();
    MessageMaskChanged(mask);
}

// The base has no skeleton to offer, and CreateShape accepts null: the shape is then made without
// one.
PhysKitCCDSkeleton* Collider::CreateCCDSkeleton(float scale)
{
    (void)scale;
    return nullptr;
}

// --- Poses ---

Vector3f Collider::GetShapeWorldPosition() const
{
    Transform* transform = TransformOf(*this);
    return transform != nullptr ? transform->GetPosition() : Vector3f::zero;
}

Quaternionf Collider::GetShapeWorldRotation() const
{
    Transform* transform = TransformOf(*this);
    return transform != nullptr ? transform->GetRotation() : Quaternionf::identity();
}

Vector3f Collider::GetTransformScale() const
{
    Transform* transform = TransformOf(*this);
    return transform != nullptr ? transform->GetLossyScale() : Vector3f::one;
}

// Without a Transform the local point is returned unchanged, in line with the zero position,
// identity rotation and unit scale the getters above fall back to.
Vector3f Collider::LocalPointToWorld(const Vector3f& localPoint) const
{
    Transform* transform = TransformOf(*this);
    return transform != nullptr ? TransformPointFrom(*transform, localPoint) : localPoint;
}

// Expresses the shape's world pose in the body's space; the body's scale plays no part. For a body
// at (1, 0, 0) turned half round about y and a shape at (1, 0, 2), the offset (0, 0, 2) becomes
// (0, 0, -2). The pose is written only on success, so after a failure the caller still holds its
// old value.
bool Collider::GetRelativeToBodyPose(const Transform& own, const Transform& body, PhysKitPose& pose)
{
    (void)own;
    const Vector3f position = GetShapeWorldPosition();
    const Quaternionf rotation = GetShapeWorldRotation();
    Vector3f bodyPosition;
    Quaternionf bodyRotation;
    body.GetWorldPose(bodyPosition, bodyRotation);
    const Quaternionf inverse = Inverse(QuaternionNormalizeSafe(bodyRotation));
    PhysKitPose relative;
    relative.position = inverse * (position - bodyPosition);
    relative.rotation = inverse * rotation;
    // One infinite or NaN component would otherwise reach the kit with the pose.
    if (!IsFinite(relative.position) || !IsFinite(relative.rotation))
    {
        ErrorString("Invalid parameter because it was infinity or nan.");
        return false;
    }
    pose = relative;
    return true;
}

void Collider::PlaceAtTransformPose()
{
    PhysKit* kit = GetPhysKit();
    if (kit == nullptr || m_Shape == nullptr)
        return;
    PhysKitPose pose;
    pose.position = GetShapeWorldPosition();
    pose.rotation = GetShapeWorldRotation();
    kit->SetShapeGlobalPose(m_Shape, pose);
}

// A shape on its own actor is moved in the world, one on a body relative to that body. If no valid
// relative pose comes out, the shape keeps its last one.
void Collider::RePoseShape()
{
    PhysKit* kit = GetPhysKit();
    if (kit == nullptr || m_Shape == nullptr)
        return;
    Rigidbody* body = GetAttachedRigidbody();
    if (body == nullptr)
    {
        PlaceAtTransformPose();
        return;
    }
    Transform* own = TransformOf(*this);
    Transform* bodyTransform = TransformOf(*body);
    PhysKitPose pose;
    if (own != nullptr && bodyTransform != nullptr && GetRelativeToBodyPose(*own, *bodyTransform, pose))
        kit->SetShapeLocalPose(m_Shape, pose);
}

void Collider::TransformChanged(UInt32 changeMask)
{
    PhysKit* kit = GetPhysKit();
    if (kit == nullptr || m_Shape == nullptr)
        return;
    Rigidbody* body = GetAttachedRigidbody();
    // A new parent matters only if it leads to a different body; otherwise moving the shape is
    // enough and the costlier rebuild is spared.
    if ((changeMask & kParentingChanged) != 0 && body != FindBodyToAttach(nullptr))
        ReCreate();
    // The rebuild may have failed and left no shape.
    if (m_Shape == nullptr)
        return;

    RePoseShape();
    // Asked again because the rebuild may have put the shape on another body.
    body = GetAttachedRigidbody();
    // When collider and body share a game object, a plain move leaves the shape where it was
    // relative to the body and the mass stands. On a child any change may shift it, and a new
    // scale or collider setting matters in both cases.
    if (body != nullptr && (body->ResolveGameObject() != ResolveGameObject() || (changeMask & kScaleChanged) != 0 ||
                            (changeMask & kColliderSettingChanged) != 0))
        UpdateRigidbodyMass();
    if ((changeMask & kScaleChanged) != 0)
        ScaleChanged();
}

// --- Settings ---

void Collider::SetIsTrigger(bool trigger)
{
    m_IsTrigger = trigger;
    PhysKit* kit = GetPhysKit();
    if (kit == nullptr || m_Shape == nullptr)
        return;
    PhysicsManager* manager = PhysicsManager::Instance();
    const bool raycastsHitTriggers = manager == nullptr || manager->GetRaycastsHitTriggers();
    kit->SetShapeFlag(m_Shape, kPhysKitTriggerEnable, trigger);
    // Cleared as well as set, so a collider that stops being a trigger can be hit by rays again.
    kit->SetShapeFlag(m_Shape, kPhysKitShapeDisableRaycasting, trigger && !raycastsHitTriggers);
    // Mass updates elsewhere pass over triggers, so switching the flag changes what the body has
    // to count.
    UpdateRigidbodyMass();
}

int Collider::GetMaterialIndex() const
{
    PhysicMaterial* material = m_Material.Get();
    if (material == nullptr)
        return 0;
    // A material that was never awoken has no kit material; the kit refuses its index, as it should.
    const int index = material->GetMaterialIndex();
    return index == kNoPhysicMaterialIndex ? int(kPhysKitInvalidMaterialIndex) : index;
}

void Collider::SetMaterial(PPtr<PhysicMaterial> material)
{
    // Stored first, since GetMaterialIndex below reads the member and not the parameter.
    m_Material = material;
    PhysKit* kit = GetPhysKit();
    if (kit == nullptr || m_Shape == nullptr)
        return;
    kit->SetShapeMaterial(m_Shape, UInt16(GetMaterialIndex()));
}

// Not a plain read: if GetInstantiatedMaterial returns another material than the one set, that one
// replaces it on the collider and its shape, and the next call starts from it.
PhysicMaterial* Collider::GetMaterial()
{
    PhysicMaterial* shared = m_Material.Get();
    PhysicMaterial* instance = PhysicMaterial::GetInstantiatedMaterial(shared, this);
    if (instance != shared)
        SetMaterial(PPtr<PhysicMaterial>(instance));
    return instance;
}

// --- Queries ---

AABB Collider::GetBounds()
{
    PhysKit* kit = GetPhysKit();
    if (kit != nullptr && m_Shape != nullptr)
    {
        Vector3f min, max;
        kit->GetShapeWorldBounds(m_Shape, min, max);
        // AABB takes centre and half size: corners (1, 0, 0) and (3, 4, 6) give centre (2, 2, 3)
        // and extent (1, 2, 3).
        return AABB((min + max) * 0.5f, (max - min) * 0.5f);
    }
    Transform* transform = TransformOf(*this);
    // Without a shape the bounds shrink to a point at the transform, or at the origin if there is
    // none.
    return AABB(transform != nullptr ? transform->GetPosition() : Vector3f::zero, Vector3f::zero);
}

Vector3f Collider::ClosestPointOnBounds(const Vector3f& position, float& sqrDistance)
{
    if (GetPhysKit() != nullptr && m_Shape != nullptr)
    {
        Vector3f closest;
        ClosestPointToAABB(position, GetBounds(), closest, sqrDistance);
        return closest;
    }
    Transform* transform = TransformOf(*this);
    const Vector3f point = transform != nullptr ? transform->GetPosition() : Vector3f::zero;
    // The distance is squared here: a position off by (3, 4, 0) gives 25.
    sqrDistance = SqrMagnitude(point - position);
    return point;
}

// Tests the ray against this shape alone. Without a kit or shape, or on a miss, it returns false
// and leaves hit untouched.
bool Collider::Raycast(const Ray& ray, float maxDistance, RaycastHit& hit)
{
    PhysKit* kit = GetPhysKit();
    if (kit == nullptr || m_Shape == nullptr)
        return false;
    // The kit gets a finite length in place of infinity.
    if (maxDistance == std::numeric_limits<float>::infinity())
        maxDistance = kPhysicsMaxRayDistance;
    PhysKitRaycastHit kitHit;
    if (!kit->RaycastShape(m_Shape, ray.GetOrigin(), ray.GetDirection(), maxDistance, kitHit))
        return false;
    // The ray was cast at this one shape, so a result that names none can only mean it; the
    // conversion below then has a shape to work with.
    if (kitHit.shape == nullptr)
        kitHit.shape = m_Shape;
    RaycastHitFromKitHit(*kit, kitHit, hit);
    return true;
}
