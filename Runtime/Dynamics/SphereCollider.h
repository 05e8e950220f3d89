#pragma once
// SphereCollider: a kit sphere around a centre in the game object's local space. Its radius follows the largest
// axis of the Transform's world scale and never falls below 0.00001, so a sphere always makes a shape.

#include "Runtime/Dynamics/Collider.h"

class SphereCollider : public Collider
{
    TAVIX_DECLARE_OBJECT_CLASS(SphereCollider, Collider, kClassIDSphereCollider)
    TAVIX_DECLARE_TRANSFER(SphereCollider)
public:
    SphereCollider(MemLabel label, SInt32 creationMode);

    void AwakeObject(AwakeMode awakeMode) override;
    void Reset() override;
    // A collider just added fits the bounds of what its game object draws.
    void ResetFromSiblings() override;
    void Create(Rigidbody* ignoredBody) override;
    void ScaleChanged() override;
    AABB GetBounds() override;
    PhysKitCCDSkeleton* CreateCCDSkeleton(float scale) override;

    const Vector3f& GetCenter() const { return m_Center; }
    void SetCenter(const Vector3f& center);
    float GetRadius() const { return m_Radius; }
    void SetRadius(float radius);
    // The kit radius: max(abs(radius x largest abs world scale), 0.00001).
    float GetScaledRadius() const;

protected:
    ~SphereCollider() override = default;
    Vector3f GetShapeWorldPosition() const override;

private:
    float m_Radius = 0.5f;
    Vector3f m_Center;
};

void RegisterClass_SphereCollider();
