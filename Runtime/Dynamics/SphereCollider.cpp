/*
 * Keeps a sphere's radius and centre as plain local values and hands the kit a radius derived from
 * them and the Transform's scale. The setters store the value first and touch the kit only while a
 * shape exists, so values set earlier wait in the fields until Create reads them. Creation, radius
 * changes and scale changes all take their kit radius from GetScaledRadius, which keeps the shape
 * and the reported bounds in agreement.
 */
#include "Runtime/Dynamics/SphereCollider.h"

#include "Runtime/Dynamics/PhysicsHooks.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/Serialize/SerializeTraitsEngineTypes.h"
#include "Runtime/Serialize/TransferImplementation.h"

#include <algorithm>
#include <cmath>

TAVIX_IMPLEMENT_OBJECT_CLASS(SphereCollider, kConcreteClass)

namespace
{
// The smallest kit radius, so a sphere of zero size still makes a shape.
constexpr float kMinSphereRadius = 0.00001f;
} // namespace

SphereCollider::SphereCollider(MemLabel label, SInt32 creationMode)
    : Collider(label, creationMode), m_Center(Vector3f::zero)
{
}

template <class TransferFunction> void SphereCollider::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(2);
    transfer.Transfer(m_Radius, "m_Radius", TransferMetaFlags(0x800));
    transfer.Transfer(m_Center, "m_Center");
}

TAVIX_IMPLEMENT_TRANSFER(SphereCollider)

void SphereCollider::Reset()
{
    Super::Reset();
    m_Radius = 0.5f;
    m_Center = Vector3f::zero;
}

// Takes the largest half-extent of the renderer's local bounds as the radius: extents (1, 2, 0.5)
// give 2. The sphere then reaches the farthest faces of the box, though the box's corners can
// stick out of it. Without a game object or renderer bounds it falls back to the values of Reset.
void SphereCollider::ResetFromSiblings()
{
    Super::ResetFromSiblings();
    AABB bounds;
    GameObject* gameObject = ResolveGameObject();
    if (gameObject != nullptr && CalculateLocalAABBFromRenderer(*gameObject, bounds))
    {
        const Vector3f& extent = bounds.m_Extent;
        SetRadius(std::max({extent.x, extent.y, extent.z}));
        SetCenter(bounds.m_Center);
    }
    else
    {
        SetRadius(0.5f);
        SetCenter(Vector3f::zero);
    }
}

void SphereCollider::AwakeObject(AwakeMode awakeMode)
{
    if (m_Shape != nullptr)
    {
        // SetRadius has no equality check, so passing the field to itself still sends it to an
        // existing shape. Transfer writes the field directly and leaves the kit untouched.
        SetRadius(m_Radius);
        SetCenter(m_Center);
    }
    Super::AwakeObject(awakeMode);
}

float SphereCollider::GetScaledRadius() const
{
    const Vector3f scale = Abs(GetTransformScale());
    // Radius 0.5 under scale (1, -3, 2) gives 1.5, since the scale is made absolute before the
    // largest axis is picked. A zero scale gives the minimum instead of 0.
    return std::max(std::abs(m_Radius * std::max({scale.x, scale.y, scale.z})), kMinSphereRadius);
}

Vector3f SphereCollider::GetShapeWorldPosition() const
{
    return LocalPointToWorld(m_Center);
}

void SphereCollider::Create(Rigidbody* ignoredBody)
{
    // An existing shape is released first, so calling Create again replaces the shape instead of
    // adding a second.
    if (m_Shape != nullptr)
        Cleanup();
    PhysKitShapeDesc desc;
    desc.type = kPhysKitShapeSphere;
    desc.radius = GetScaledRadius();
    CreateShape(desc, true, ignoredBody);
}

void SphereCollider::ScaleChanged()
{
    if (PhysKit* kit = GetPhysKit(); kit != nullptr && m_Shape != nullptr)
        kit->SetSphereRadius(m_Shape, GetScaledRadius());
}

AABB SphereCollider::GetBounds()
{
    // Without a kit or a shape the base class decides what the bounds are.
    if (GetPhysKit() == nullptr || m_Shape == nullptr)
        return Collider::GetBounds();
    const float radius = GetScaledRadius();
    return AABB(GetShapeWorldPosition(), Vector3f(radius, radius, radius));
}

void SphereCollider::SetCenter(const Vector3f& center)
{
    if (m_Center == center)
        return;
    m_Center = center;
    if (m_Shape != nullptr)
        TransformChanged(kColliderCenterChanged);
}

void SphereCollider::SetRadius(float radius)
{
    m_Radius = radius;
    PhysKit* kit = GetPhysKit();
    if (kit == nullptr || m_Shape == nullptr)
        return;
    kit->SetSphereRadius(m_Shape, GetScaledRadius());
    UpdateRigidbodyMass();
}

// Approximates the sphere by an octahedron around the local centre: six points and eight
// triangles. The size is the unscaled radius times the argument, so radius 0.5 and scale 0.5 put
// each point 0.25 from the centre. The Transform's scale plays no part here.
PhysKitCCDSkeleton* SphereCollider::CreateCCDSkeleton(float scale)
{
    PhysKit* kit = GetPhysKit();
    if (kit == nullptr)
        return nullptr;
    const float b = m_Radius * scale;
    const Vector3f& c = m_Center;
    const Vector3f points[6] = {c - Vector3f(0, b, 0), c - Vector3f(b, 0, 0), c - Vector3f(0, 0, b),
                                c + Vector3f(b, 0, 0), c + Vector3f(0, 0, b), c + Vector3f(0, b, 0)};
    // Point 0 is the bottom, 5 the top, and 1 to 4 run around the middle. The first four triangles
    // meet at 0 and the last four at 5, with the middle edges reversed so that all faces wind the
    // same way. The order of the points above must match these indices.
    static const UInt32 kTriangles[] = {0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 1, 5, 2, 1, 5, 3, 2, 5, 4, 3, 5, 1, 4};
    return kit->CreateCCDSkeleton(points, 6, kTriangles, 8);
}
