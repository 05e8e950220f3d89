#pragma once
// RaycastCollider: a segment of the given length below a centre in the game object's local space. Its kit shape is a
// swept capsule of negligible radius that the kit casts each step, so a body stands on its raycast colliders at their
// length; the shape never adds mass to the body. A trigger gets a radius of 0.05, fixed when the shape is made.

#include "Runtime/Dynamics/Collider.h"

class RaycastCollider : public Collider
{
    TAVIX_DECLARE_OBJECT_CLASS(RaycastCollider, Collider, kClassIDRaycastCollider)
    TAVIX_DECLARE_TRANSFER(RaycastCollider)
public:
    RaycastCollider(MemLabel label, SInt32 creationMode);

    void AwakeObject(AwakeMode awakeMode) override;
    void Reset() override;
    // A collider just added reaches down half the height of what its game object draws.
    void ResetFromSiblings() override;
    void Create(Rigidbody* ignoredBody) override;
    void ScaleChanged() override;
    // Re-poses the shape; never re-attaches on a parent change and never touches the body's mass.
    void TransformChanged(UInt32 changeMask) override;

    const Vector3f& GetCenter() const { return m_Center; }
    void SetCenter(const Vector3f& center);
    float GetLength() const { return m_Length; }
    // Pushes the scaled length to an existing shape, without a mass update or a wake-up.
    void SetLength(float length);
    // The kit height: the length under the Y scale, never below 0.00001.
    float GetScaledLength() const;

protected:
    ~RaycastCollider() override = default;
    Vector3f GetShapeWorldPosition() const override;
    Quaternionf GetShapeWorldRotation() const override;

private:
    Vector3f m_Center;
    float m_Length = 1.0f;
};

void RegisterClass_RaycastCollider();
