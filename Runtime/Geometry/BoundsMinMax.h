#pragma once
// BoundsMinMax: an axis-aligned box as its minimum and maximum corners, the form in which boxes are grown point by
// point. The empty box (min +infinity, max -infinity on every axis) grows into the first point it is given; a box
// whose min is the +infinity vector or whose max is the -infinity vector is invalid.

#include "Runtime/Geometry/AABB.h"

class BoundsMinMax
{
public:
    Vector3f m_Min;
    Vector3f m_Max;

    constexpr BoundsMinMax() : m_Min(Vector3f::infinityVec), m_Max(-Vector3f::infinityVec) {}
    constexpr BoundsMinMax(const Vector3f& min, const Vector3f& max) : m_Min(min), m_Max(max) {}
    explicit BoundsMinMax(const AABB& box) : m_Min(box.GetMin()), m_Max(box.GetMax()) {}

    bool IsValid() const { return m_Min != Vector3f::infinityVec && m_Max != -Vector3f::infinityVec; }
    AABB ToAABB() const { return AABB((m_Min + m_Max) * 0.5f, (m_Max - m_Min) * 0.5f); }

    // Grows the box to contain p.
    void Encapsulate(const Vector3f& p)
    {
        m_Min = Min(m_Min, p);
        m_Max = Max(m_Max, p);
    }
    // The 8 corners: the four of the min.z face counter-clockwise from min, then the same four at max.z.
    void GetVertices(Vector3f vertices[8]) const;
};

// A box containing both boxes; an invalid one is skipped, so two invalid boxes give the empty box.
BoundsMinMax CombineBounds(const BoundsMinMax& a, const BoundsMinMax& b);
