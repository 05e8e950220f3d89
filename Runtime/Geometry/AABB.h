#pragma once
// AABB: an axis-aligned box as center and extent (half sizes, never negative), stored as "m_Center" and
// "m_Extent". The boundary belongs to the box. Transforms of boxes give boxes that enclose the transformed box.

#include "Runtime/Math/Vector3.h"

class Matrix3x3;
class Matrix4x4f;
class Quaternionf;

class AABB
{
public:
    Vector3f m_Center;
    Vector3f m_Extent;

    constexpr AABB() = default;
    constexpr AABB(const Vector3f& center, const Vector3f& extent) : m_Center(center), m_Extent(extent) {}

    Vector3f GetMin() const { return m_Center - m_Extent; }
    Vector3f GetMax() const { return m_Center + m_Extent; }
    void SetMinMax(const Vector3f& min, const Vector3f& max)
    {
        m_Center = (min + max) * 0.5f;
        m_Extent = (max - min) * 0.5f;
    }

    // True when center - extent <= p <= center + extent on every axis.
    bool Contains(const Vector3f& p) const;
    // Grows the box to contain p.
    void Encapsulate(const Vector3f& p);

    static const AABB zero;
};

inline constexpr AABB AABB::zero = AABB();

// Squared distance from p to the box; 0 inside.
float SqrDistanceToAABB(const Vector3f& p, const AABB& box);
// The point of the box nearest to p and its squared distance; a point inside gives itself and 0.
void ClosestPointToAABB(const Vector3f& p, const AABB& box, Vector3f& closest, float& sqrDistance);

// e'_r = sum over c of |M(r, c) e_c|: the extent of the box that encloses the box of extent e transformed by M.
Vector3f TransformExtents(const Vector3f& extent, const Matrix3x3& m);
// TransformExtents with the upper 3 x 3 of m.
Vector3f TransformExtents4x4(const Vector3f& extent, const Matrix4x4f& m);
// The box that encloses box transformed by m (the center goes through rows 0-2 of m, without a division by w).
AABB TransformBounds(const AABB& box, const Matrix4x4f& m);
// The box that encloses box rotated by rotation and then moved by position.
AABB TransformBoundsPosRot(const AABB& box, const Vector3f& position, const Quaternionf& rotation);
// The box that encloses box brought back from the space of position and rotation: the inverse of
// TransformBoundsPosRot's transform.
AABB InverseTransformBounds(const AABB& box, const Vector3f& position, const Quaternionf& rotation);
