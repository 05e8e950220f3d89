#pragma once
// BoxCollider: a kit box around a centre in the game object's local space, with full edge lengths "m_Size" scaled by
// the Transform's world scale (absolute per axis, so a mirrored Transform never makes a negative box; zero is allowed).

#include "Runtime/Dynamics/Collider.h"

class BoxCollider : public Collider
{
    TAVIX_DECLARE_OBJECT_CLASS(BoxCollider, Collider, kClassIDBoxCollider)
    TAVIX_DECLARE_TRANSFER(BoxCollider)
public:
    BoxCollider(MemLabel label, SInt32 creationMode);

    void AwakeObject(AwakeMode awakeMode) override;
    void Reset() override;
    // A collider just added fits the bounds of what its game object draws.
    void ResetFromSiblings() override;
    void Create(Rigidbody* ignoredBody) override;
    void ScaleChanged() override;
    PhysKitCCDSkeleton* CreateCCDSkeleton(float scale) override;

    const Vector3f& GetCenter() const { return m_Center; }
    // Stores the centre when it differs; an existing shape moves with it.
    void SetCenter(const Vector3f& center);
    const Vector3f& GetSize() const { return m_Size; }
    // Stores the size; an existing shape takes the scaled half extents and the body its new mass.
    void SetSize(const Vector3f& size);
    // The kit's half extents: abs(world scale x size x 0.5) per axis.
    Vector3f GetScaledHalfExtents() const;

protected:
    ~BoxCollider() override = default;
    Vector3f GetShapeWorldPosition() const override;

private:
    Vector3f m_Center;
    Vector3f m_Size;
};

void RegisterClass_BoxCollider();
