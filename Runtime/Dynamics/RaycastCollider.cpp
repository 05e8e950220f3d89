/*
 * Keeps a thin swept capsule in the physics kit matched to a centre, a length and the Transform.
 * Create makes the shape through the base class; later changes are pushed to the live shape,
 * height through SetCapsuleHeight and position through TransformChanged. Height and pose are
 * computed afresh from m_Center, m_Length and the Transform on each push, so no scaled value can
 * go stale. Without a shape the setters only store their value, and the next Create reads it.
 */
#include "Runtime/Dynamics/RaycastCollider.h"

#include "Runtime/Dynamics/PhysKitFinite.h"
#include "Runtime/Dynamics/PhysicsHooks.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/Math/FloatConversion.h"
#include "Runtime/Serialize/SerializeTraitsEngineTypes.h"
#include "Runtime/Serialize/TransferImplementation.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>
#include <cmath>

TAVIX_IMPLEMENT_OBJECT_CLASS(RaycastCollider, kConcreteClass)

namespace
{
constexpr float kMinSegmentLength = 0.00001f;
constexpr float kSolidRadius = 0.00001f;
constexpr float kTriggerRadius = 0.05f;
} // namespace

RaycastCollider::RaycastCollider(MemLabel label, SInt32 creationMode)
    : Collider(label, creationMode), m_Center(Vector3f::zero)
{
}

template <class TransferFunction> void RaycastCollider::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Center, "m_Center", TransferMetaFlags(0x800));
    transfer.Transfer(m_Length, "m_Length", TransferMetaFlags(0x800));
}

TAVIX_IMPLEMENT_TRANSFER(RaycastCollider)

void RaycastCollider::Reset()
{
    Super::Reset();
    m_Center = Vector3f::zero;
    m_Length = 1.0f;
}

void RaycastCollider::ResetFromSiblings()
{
    // The extent is half the height of the bounds, so a renderer 2 units tall gives a length of 1.
    // Without a renderer's bounds the collider gets the same defaults as Reset.
    Super::ResetFromSiblings();
    AABB bounds;
    GameObject* gameObject = ResolveGameObject();
    if (gameObject != nullptr && CalculateLocalAABBFromRenderer(*gameObject, bounds))
    {
        SetLength(bounds.m_Extent.y);
        SetCenter(bounds.m_Center);
    }
    else
    {
        SetLength(1.0f);
        SetCenter(Vector3f::zero);
    }
}

void RaycastCollider::AwakeObject(AwakeMode awakeMode)
{
    PhysKit* kit = GetPhysKit();
    if (kit != nullptr && m_Shape != nullptr)
    {
        // Loading writes m_Length and m_Center directly, past the setters, so a shape that already
        // exists has to be given both here.
        kit->SetCapsuleHeight(m_Shape, GetScaledLength());
        // A loaded centre may differ from the one the shape was posed with.
        TransformChanged(kColliderCenterChanged);
    }
    Super::AwakeObject(awakeMode);
}

float RaycastCollider::GetScaledLength() const
{
    // A mirrored Y scale must not give a negative height: length 2 under scale -3 gives 6. A
    // length or scale of 0 gives the 0.00001 floor.
    return std::max(std::abs(m_Length * GetTransformScale().y), kMinSegmentLength);
}

Vector3f RaycastCollider::GetShapeWorldPosition() const
{
    // The offset is taken in local space, so it uses the unscaled length, unlike the kit height.
    // Centre (0, 1, 0) with length 2 gives the local point (0, 0, 0).
    return LocalPointToWorld(m_Center - Vector3f(0.0f, m_Length * 0.5f, 0.0f));
}

// The kit casts along the shape's own Y axis; turned half a circle about X, that is the game object's down.
Quaternionf RaycastCollider::GetShapeWorldRotation() const
{
    return Collider::GetShapeWorldRotation() * AxisAngleToQuaternion(Vector3f::xAxis, kPI);
}

void RaycastCollider::Create(Rigidbody* ignoredBody)
{
    // Any earlier shape goes first, so the collider holds one shape at a time.
    if (m_Shape != nullptr)
        Cleanup();
    PhysKitShapeDesc desc;
    desc.type = kPhysKitShapeCapsule;
    desc.radius = m_IsTrigger ? kTriggerRadius : kSolidRadius;
    desc.height = GetScaledLength();
    desc.capsuleFlags = kPhysKitCapsuleSwept;
    CreateShape(desc, true, ignoredBody);
}

void RaycastCollider::ScaleChanged()
{
    PhysKit* kit = GetPhysKit();
    if (kit != nullptr && m_Shape != nullptr)
        kit->SetCapsuleHeight(m_Shape, GetScaledLength());
}

void RaycastCollider::TransformChanged(UInt32 changeMask)
{
    PhysKit* kit = GetPhysKit();
    if (kit == nullptr || m_Shape == nullptr)
        return;
    PhysKitPose pose;
    pose.position = GetShapeWorldPosition();
    pose.rotation = GetShapeWorldRotation();
    // The finite check applies to shapes without a rigidbody; a rejected pose leaves the shape
    // where it was.
    if (GetAttachedRigidbody() == nullptr && !Finite(pose))
        ErrorString("Invalid parameter because it was infinity or nan.");
    else
        RePoseShape();
    // The kit height contains the Y scale, so re-posing alone would leave the old height after a
    // scale change.
    if ((changeMask & kScaleChanged) != 0)
        ScaleChanged();
}

void RaycastCollider::SetCenter(const Vector3f& center)
{
    if (m_Center == center)
        return;
    m_Center = center;
    if (m_Shape != nullptr)
        TransformChanged(kColliderCenterChanged);
}

void RaycastCollider::SetLength(float length)
{
    if (m_Length == length)
        return;
    m_Length = length;
    PhysKit* kit = GetPhysKit();
    if (kit == nullptr || m_Shape == nullptr)
        return;
    kit->SetCapsuleHeight(m_Shape, GetScaledLength());
    // The segment starts half its length below the centre: a new length moves its start too.
    TransformChanged(kColliderCenterChanged);
}
