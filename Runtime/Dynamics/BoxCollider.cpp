/*
 * Keeps a box's centre and full edge lengths, and passes them on to the kit shape while one
 * exists. Create, SetSize and ScaleChanged take the kit's half extents from GetScaledHalfExtents,
 * so the three agree on the same box. Without a shape the setters still store their values, and a
 * later Create builds from them. Transfer writes the fields directly and leaves the shape alone,
 * so a shape that exists at load time gets the stored size in AwakeObject.
 */
#include "Runtime/Dynamics/BoxCollider.h"

#include "Runtime/Dynamics/PhysicsHooks.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/Serialize/SerializeTraitsEngineTypes.h"
#include "Runtime/Serialize/TransferImplementation.h"

TAVIX_IMPLEMENT_OBJECT_CLASS(BoxCollider, kConcreteClass)

BoxCollider::BoxCollider(MemLabel label, SInt32 creationMode)
    : Collider(label, creationMode), m_Center(Vector3f::zero), m_Size(Vector3f::one)
{
}

template <class TransferFunction> void BoxCollider::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(2);
    // The first layout stored half extents.
    if (!transfer.StoredVersionIsExpected())
    {
        // Starts from the current size, so if the transfer leaves the value alone, the doubling
        // gives the same size back. A stored half extent of 1.5 becomes an edge of 3.
        Vector3f extents = m_Size * 0.5f;
        transfer.Transfer(extents, "m_Extents");
        m_Size = extents * 2.0f;
    }
    else
    {
        transfer.Transfer(m_Size, "m_Size", TransferMetaFlags(0x800));
    }
    transfer.Transfer(m_Center, "m_Center");
}

TAVIX_IMPLEMENT_TRANSFER(BoxCollider)

void BoxCollider::Reset()
{
    Super::Reset();
    m_Center = Vector3f::zero;
    m_Size = Vector3f::one;
}

void BoxCollider::ResetFromSiblings()
{
    Super::ResetFromSiblings();
    AABB bounds;
    GameObject* gameObject = ResolveGameObject();
    if (gameObject != nullptr && CalculateLocalAABBFromRenderer(*gameObject, bounds))
    {
        // The bounds hold half extents, while SetSize takes full edges.
        SetSize(bounds.m_Extent * 2.0f);
        SetCenter(bounds.m_Center);
    }
    else
    {
        SetSize(Vector3f::one);
        SetCenter(Vector3f::zero);
    }
}

void BoxCollider::AwakeObject(AwakeMode awakeMode)
{
    if (m_Shape != nullptr)
    {
        // SetSize has no equality test, so handing it the stored size still reaches the shape.
        SetSize(m_Size);
        SetCenter(m_Center);
    }
    Super::AwakeObject(awakeMode);
}

Vector3f BoxCollider::GetScaledHalfExtents() const
{
    // With scale (-2, 1, 1) and size (1, 1, 1) this gives (1, 0.5, 0.5).
    return Abs(Scale(GetTransformScale(), m_Size) * 0.5f);
}

Vector3f BoxCollider::GetShapeWorldPosition() const
{
    return LocalPointToWorld(m_Center);
}

void BoxCollider::Create(Rigidbody* ignoredBody)
{
    if (m_Shape != nullptr)
        Cleanup();
    PhysKitShapeDesc desc;
    desc.type = kPhysKitShapeBox;
    desc.dimensions = GetScaledHalfExtents();
    CreateShape(desc, true, ignoredBody);
}

void BoxCollider::ScaleChanged()
{
    if (PhysKit* kit = GetPhysKit(); kit != nullptr && m_Shape != nullptr)
        kit->SetBoxDimensions(m_Shape, GetScaledHalfExtents());
}

void BoxCollider::SetCenter(const Vector3f& center)
{
    if (m_Center == center)
        return;
    m_Center = center;
    if (m_Shape != nullptr)
        TransformChanged(kColliderCenterChanged);
}

void BoxCollider::SetSize(const Vector3f& size)
{
    m_Size = size;
    // The size is stored before this check, so it is kept even with no kit or shape.
    PhysKit* kit = GetPhysKit();
    if (kit == nullptr || m_Shape == nullptr)
        return;
    kit->SetBoxDimensions(m_Shape, GetScaledHalfExtents());
    UpdateRigidbodyMass();
}

PhysKitCCDSkeleton* BoxCollider::CreateCCDSkeleton(float scale)
{
    PhysKit* kit = GetPhysKit();
    if (kit == nullptr)
        return nullptr;
    const Vector3f half = m_Size * 0.5f * scale;
    Vector3f points[8];
    // The bits of i pick the corner: 4 selects negative x, 2 positive y, 1 positive z. Corner 5 is
    // therefore (-x, -y, +z). The triangle table depends on this order.
    for (int i = 0; i < 8; ++i)
        points[i] =
            Vector3f(m_Center.x + ((i & 4) != 0 ? -half.x : half.x), m_Center.y + ((i & 2) != 0 ? half.y : -half.y),
                     m_Center.z + ((i & 1) != 0 ? half.z : -half.z));
    static const UInt32 kTriangles[] = {0, 1, 3, 0, 3, 2, 3, 7, 6, 3, 6, 2, 1, 5, 7, 1, 7, 3,
                                        4, 6, 7, 4, 7, 5, 1, 0, 4, 5, 1, 4, 4, 0, 2, 4, 2, 6};
    return kit->CreateCCDSkeleton(points, 8, kTriangles, 12);
}
