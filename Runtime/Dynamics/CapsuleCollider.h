#pragma once
// CapsuleCollider: a kit capsule around a centre in the game object's local space, along the local X, Y or Z axis.
// Its radius follows the Transform's X and Z scale and its length the Y scale whatever the axis; only the pose turns
// it. Radius and cylinder length never fall below 0.00001, so a capsule always makes a shape.

#include "Runtime/Dynamics/Collider.h"

class CapsuleCollider : public Collider
{
    TAVIX_DECLARE_OBJECT_CLASS(CapsuleCollider, Collider, kClassIDCapsuleCollider)
    TAVIX_DECLARE_TRANSFER(CapsuleCollider)
public:
    CapsuleCollider(MemLabel label, SInt32 creationMode);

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
    // Sets only the kit radius of an existing shape; its cylinder keeps its length until the height changes.
    void SetRadius(float radius);
    float GetHeight() const { return m_Height; }
    void SetHeight(float height);
    int GetDirection() const { return m_Direction; }
    // 0 X, 1 Y, 2 Z; an existing shape turns without being made again.
    void SetDirection(int direction);
    // The kit radius and cylinder length from the fields and the world scale.
    float GetScaledRadius() const;
    float GetScaledHeight() const;

protected:
    ~CapsuleCollider() override = default;
    Vector3f GetShapeWorldPosition() const override;
    Quaternionf GetShapeWorldRotation() const override;

private:
    float m_Radius = 0.5f;
    float m_Height = 1.0f;
    SInt32 m_Direction = 1;
    Vector3f m_Center;
};

void RegisterClass_CapsuleCollider();
