#pragma once
// Plane: a normal and a distance term d. A point p lies on the inner side when dot(normal, p) + d >= 0; culling uses
// sets of six. The layout is four floats (normal.x, normal.y, normal.z, d), the form in which plane sets are passed.

#include "Runtime/Math/Vector3.h"

class Plane
{
public:
    Vector3f normal;
    float d;

    constexpr Plane() : normal(), d(0.0f) {}
    constexpr Plane(const Vector3f& inNormal, float inD) : normal(inNormal), d(inD) {}
    constexpr Plane(float nx, float ny, float nz, float inD) : normal(nx, ny, nz), d(inD) {}

    // dot(normal, p) + d: negative on the outer side.
    constexpr float GetDistanceToPoint(const Vector3f& p) const { return Dot(normal, p) + d; }
};

static_assert(sizeof(Plane) == 4 * sizeof(float), "plane sets are passed as arrays of four floats");
