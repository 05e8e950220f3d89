/*
 * Turns a radius, height, axis and centre into a kit capsule and keeps that shape in step with
 * them. The fields stay in local units; GetScaledRadius and GetScaledHeight apply the scale, both
 * when Create makes the shape and when a setter or ScaleChanged updates it. Centre and axis go
 * another way, through GetShapeWorldPosition and GetShapeWorldRotation, with TransformChanged
 * announcing the change. Setters store their value before looking for a shape, so they also work
 * before one exists.
 */
#include "Runtime/Dynamics/CapsuleCollider.h"

#include "Runtime/Dynamics/PhysicsHooks.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/Math/FloatConversion.h"
#include "Runtime/Serialize/SerializeTraitsEngineTypes.h"
#include "Runtime/Serialize/TransferImplementation.h"

#include <algorithm>
#include <cmath>

TAVIX_IMPLEMENT_OBJECT_CLASS(CapsuleCollider, kConcreteClass)

namespace
{
// The smallest kit radius and cylinder length, so a capsule of zero size still makes a shape.
constexpr float kMinCapsuleSize = 0.00001f;

// The kit capsule lies along its own Y axis; this turns it onto the collider's axis.
Quaternionf AxisRotation(int direction)
{
    // A quarter turn about Z takes +Y to -X, and one about X takes +Y to +Z. The sign is of no
    // account, because a capsule is the same from either end. Values other than 0 and 2 fall
    // through to the Y case.
    if (direction == 0)
        return AxisAngleToQuaternion(Vector3f::zAxis, kPI * 0.5f);
    if (direction == 2)
        return AxisAngleToQuaternion(Vector3f::xAxis, kPI * 0.5f);
    return AxisAngleToQuaternion(Vector3f::xAxis, kPI);
}
} // namespace

CapsuleCollider::CapsuleCollider(MemLabel label, SInt32 creationMode)
    : Collider(label, creationMode), m_Center(Vector3f::zero)
{
}

template <class TransferFunction> void CapsuleCollider::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Radius, "m_Radius", TransferMetaFlags(0x800));
    transfer.Transfer(m_Height, "m_Height", TransferMetaFlags(0x800));
    transfer.TransferAsInt(m_Direction, "m_Direction");
    transfer.Transfer(m_Center, "m_Center");
}

TAVIX_IMPLEMENT_TRANSFER(CapsuleCollider)

void CapsuleCollider::Reset()
{
    Super::Reset();
    m_Radius = 0.5f;
    m_Height = 1.0f;
    m_Direction = 1;
    m_Center = Vector3f::zero;
}

void CapsuleCollider::ResetFromSiblings()
{
    Super::ResetFromSiblings();
    AABB bounds;
    GameObject* gameObject = ResolveGameObject();
    if (gameObject != nullptr && CalculateLocalAABBFromRenderer(*gameObject, bounds))
    {
        // Extents are half sizes: (0.5, 1, 0.25) gives radius 0.5 and height 2. The radius goes
        // first because SetHeight works out the cylinder length from the radius stored at that
        // moment.
        SetRadius(std::max(bounds.m_Extent.x, bounds.m_Extent.z));
        SetHeight(bounds.m_Extent.y * 2.0f);
        SetCenter(bounds.m_Center);
    }
    else
    {
        SetRadius(0.5f);
        SetHeight(1.0f);
        SetCenter(Vector3f::zero);
    }
}

void CapsuleCollider::AwakeObject(AwakeMode awakeMode)
{
    if (m_Shape != nullptr)
    {
        SetRadius(m_Radius);
        SetHeight(m_Height);
        SetCenter(m_Center);
        // SetCenter returns early for an unchanged value, as here, so this call is what reports a
        // newly loaded centre or direction.
        TransformChanged(kColliderSettingChanged);
    }
    Super::AwakeObject(awakeMode);
}

float CapsuleCollider::GetScaledRadius() const
{
    const Vector3f scale = GetTransformScale();
    // The cross-section stays round, so the larger of the two scales wins: radius 0.5 at scale (2,
    // 1, -3) gives 1.5.
    return std::max(m_Radius * std::max(std::abs(scale.x), std::abs(scale.z)), kMinCapsuleSize);
}

float CapsuleCollider::GetScaledHeight() const
{
    const Vector3f scale = GetTransformScale();
    // The unclamped radius: a negative radius lengthens the cylinder by twice its size.
    const float radius = m_Radius * std::max(std::abs(scale.x), std::abs(scale.z));
    // The kit takes the cylinder without its caps: height 3 and radius 0.5 at unit scale leave 2.
    // Height 1 with radius 0.5 leaves 0, raised to the minimum, which is practically a sphere.
    return std::max(std::max(std::abs(m_Height * scale.y), kMinCapsuleSize) - 2.0f * radius, kMinCapsuleSize);
}

Vector3f CapsuleCollider::GetShapeWorldPosition() const
{
    return LocalPointToWorld(m_Center);
}

Quaternionf CapsuleCollider::GetShapeWorldRotation() const
{
    // The right-hand turn acts first, in local space; swapped, the axis would be chosen in world
    // space.
    return Collider::GetShapeWorldRotation() * AxisRotation(m_Direction);
}

void CapsuleCollider::Create(Rigidbody* ignoredBody)
{
    if (m_Shape != nullptr)
        Cleanup();
    PhysKitShapeDesc desc;
    desc.type = kPhysKitShapeCapsule;
    desc.radius = GetScaledRadius();
    desc.height = GetScaledHeight();
    CreateShape(desc, true, ignoredBody);
}

void CapsuleCollider::ScaleChanged()
{
    PhysKit* kit = GetPhysKit();
    if (kit == nullptr || m_Shape == nullptr)
        return;
    kit->SetCapsuleRadius(m_Shape, GetScaledRadius());
    // The length depends on the X and Z scale too, through the radius, so both sizes are pushed.
    kit->SetCapsuleHeight(m_Shape, GetScaledHeight());
}

AABB CapsuleCollider::GetBounds()
{
    PhysKit* kit = GetPhysKit();
    if (kit == nullptr || m_Shape == nullptr)
        return Collider::GetBounds();
    const PhysKitPose pose = kit->GetShapeGlobalPose(m_Shape);
    // Read back from the kit, since after SetRadius alone the length can differ from what
    // GetScaledHeight gives.
    const float halfHeight = kit->GetCapsuleHeight(m_Shape) * 0.5f;
    const float radius = GetScaledRadius();
    const Vector3f top = pose.position + pose.rotation * Vector3f(0.0f, halfHeight, 0.0f);
    const Vector3f bottom = pose.position + pose.rotation * Vector3f(0.0f, -halfHeight, 0.0f);
    // The box around the two cap centres, grown by the radius, fits the capsule at any rotation.
    // Upright at the origin with length 1 and radius 0.5, the extents are (0.5, 1, 0.5).
    const Vector3f min = Min(top, bottom) - Vector3f(radius, radius, radius);
    const Vector3f max = Max(top, bottom) + Vector3f(radius, radius, radius);
    return AABB((min + max) * 0.5f, (max - min) * 0.5f);
}

void CapsuleCollider::SetCenter(const Vector3f& center)
{
    if (m_Center == center)
        return;
    m_Center = center;
    if (m_Shape != nullptr)
        TransformChanged(kColliderCenterChanged);
}

void CapsuleCollider::SetRadius(float radius)
{
    m_Radius = radius;
    PhysKit* kit = GetPhysKit();
    if (kit == nullptr || m_Shape == nullptr)
        return;
    kit->SetCapsuleRadius(m_Shape, GetScaledRadius());
    UpdateRigidbodyMass();
}

void CapsuleCollider::SetHeight(float height)
{
    m_Height = height;
    PhysKit* kit = GetPhysKit();
    if (kit == nullptr || m_Shape == nullptr)
        return;
    kit->SetCapsuleHeight(m_Shape, GetScaledHeight());
    UpdateRigidbodyMass();
}

void CapsuleCollider::SetDirection(int direction)
{
    m_Direction = direction;
    TransformChanged(kColliderSettingChanged);
}

PhysKitCCDSkeleton* CapsuleCollider::CreateCCDSkeleton(float scale)
{
    PhysKit* kit = GetPhysKit();
    if (kit == nullptr)
        return nullptr;
    const float r = m_Radius * scale;
    const float h = m_Height * 0.5f * scale;
    // Point 0 is the bottom pole, 1 to 4 the lower ring, 5 to 8 the upper ring and 9 the top pole.
    // The index table relies on this order: 4 triangles at the bottom, 8 around the sides and 4 at
    // the top make the 16 passed below.
    const Vector3f points[10] = {Vector3f(0, -h - r, 0), Vector3f(-r, -h, 0),  Vector3f(0, -h, -r), Vector3f(r, -h, 0),
                                 Vector3f(0, -h, r),     Vector3f(-r, h, 0),   Vector3f(0, h, -r),  Vector3f(r, h, 0),
                                 Vector3f(0, h, r),      Vector3f(0, h + r, 0)};
    static const UInt32 kTriangles[] = {0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 1, 1, 5, 6, 1, 6, 2, 2, 6, 7, 2, 7, 3,
                                        3, 7, 8, 3, 8, 4, 4, 8, 5, 4, 5, 1, 9, 6, 5, 9, 7, 6, 9, 8, 7, 9, 5, 8};
    return kit->CreateCCDSkeleton(points, 10, kTriangles, 16);
}
