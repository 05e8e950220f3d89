/*
 * Tests boxes, spheres, rays and segments against each other, mostly by looking for one axis or
 * plane that rules a hit out. The box culling functions all end in BoxReachesInnerSide and differ
 * only in how they choose planes. Planes are tested one at a time, so a box outside the frustum
 * near an edge can still pass. The ray tests narrow a parameter range slab by slab and fail once
 * it is empty.
 */
#include "Runtime/Geometry/Intersection.h"

#include "Runtime/Geometry/AABB.h"
#include "Runtime/Geometry/BoundsMinMax.h"
#include "Runtime/Geometry/Plane.h"
#include "Runtime/Geometry/Ray.h"

#include <cmath>

bool IntersectAABBAABB(const AABB& a, const AABB& b)
{
    const Vector3f distance = Abs(a.m_Center - b.m_Center);
    const Vector3f reach = a.m_Extent + b.m_Extent;
    // The strict comparison excludes touching boxes: centers 2 apart with extents 1 and 1 give 2 <
    // 2, which is false.
    return distance.x < reach.x && distance.y < reach.y && distance.z < reach.z;
}

bool IntersectSphereAABB(const AABB& box, const Vector3f& center, float radius)
{
    return SqrDistanceToAABB(center, box) < radius * radius;
}

float TriangleArea(const Vector3f& a, const Vector3f& b, const Vector3f& c)
{
    // The cross product's length is the area of the parallelogram over both edges; collinear
    // points give 0.
    return 0.5f * Magnitude(Cross(b - a, c - a));
}

namespace
{
// True unless the box lies wholly on the outer side of the plane.
bool BoxReachesInnerSide(const AABB& box, const Plane& plane)
{
    const Vector3f& n = plane.normal;
    const Vector3f& e = box.m_Extent;
    // This is how far the box reaches from its center along n. With n = (0, 1, 0), e = (1, 2, 3),
    // center y -1 and d 0, the sum is -1 + 2 = 1, so the box reaches the inner side. The normal
    // need not be unit length, since every term scales with it.
    const float radius = e.x * Abs(n.x) + e.y * Abs(n.y) + e.z * Abs(n.z);
    return Dot(n, box.m_Center) + plane.d + radius >= 0.0f;
}
} // namespace

bool BoundsInsidePlanes(const AABB& box, const Plane* planes, int count)
{
    for (int i = 0; i < count; ++i)
    {
        if (!BoxReachesInnerSide(box, planes[i]))
            return false;
    }
    return true;
}

bool BoundsInsideFrustum(const AABB& box, const Plane* planes)
{
    return BoundsInsidePlanes(box, planes, 6);
}

bool BoundsInsidePlanesMasked(const AABB& box, const Plane* planes, std::uint32_t mask)
{
    // The loop ends after the highest set bit, so planes beyond it are not read. Mask 5 tests
    // planes 0 and 2; mask 0 tests none and returns true.
    for (int i = 0; mask != 0; ++i, mask >>= 1)
    {
        if ((mask & 1) != 0 && !BoxReachesInnerSide(box, planes[i]))
            return false;
    }
    return true;
}

bool TestPlanesAABB(const Plane* planes, int count, const AABB& box)
{
    // Bits 0 .. count - 1 (63 for a frustum); a mask holds at most 32 planes.
    const std::uint32_t mask = count <= 0 ? 0u : (count >= 32 ? ~0u : (1u << count) - 1u);
    return BoundsInsidePlanesMasked(box, planes, mask);
}

bool SphereInsidePlanes(const Vector3f& center, float radius, const Plane* planes, int count)
{
    for (int i = 0; i < count; ++i)
    {
        // The normals must be unit length here, because radius is compared directly with the plane
        // distance.
        if (radius + Dot(planes[i].normal, center) + planes[i].d < 0.0f)
            return false;
    }
    return true;
}

bool SphereInsideFrustum(const Vector3f& center, float radius, const Plane* planes)
{
    return SphereInsidePlanes(center, radius, planes, 6);
}

bool IntersectRayAABB(const Ray& ray, const AABB& box, float& tNear, float& tFar)
{
    float nearest = -kInfinity;
    float farthest = kInfinity;
    for (int axis = 0; axis < 3; ++axis)
    {
        const float o = box.m_Center[axis] - ray.m_Origin[axis];
        const float e = box.m_Extent[axis];
        // A zero component makes k infinite. If the origin is strictly between the faces, t1 and
        // t2 are infinities of opposite sign and constrain nothing; outside the slab they share a
        // sign and the range becomes empty. For an ordinary axis with o = 5, e = 1 and direction
        // 1, the slab covers t = 4 to 6.
        const float k = 1.0f / ray.m_Direction[axis];
        const float t1 = (o + e) * k;
        const float t2 = (o - e) * k;
        // A ray parallel to the slab and starting on one of its faces gives 0 * infinity = NaN: it runs inside the
        // closed slab, which then constrains nothing.
        if (std::isnan(t1) || std::isnan(t2))
            continue;
        const float lo = t1 < t2 ? t1 : t2;
        const float hi = t1 < t2 ? t2 : t1;
        if (lo > nearest)
            nearest = lo;
        if (hi < farthest)
            farthest = hi;
        // A negative farthest means the box lies entirely behind the origin.
        if (farthest < nearest || farthest < 0.0f)
            return false;
    }
    // Only a zero direction gets here without a finite entry: it never reaches a box it starts outside of.
    if (nearest == kInfinity)
        return false;
    tNear = nearest;
    tFar = farthest;
    return true;
}

bool RayHitsBounds(const AABB& box, const Ray& ray, float& distance)
{
    float tNear, tFar;
    if (!IntersectRayAABB(ray, box, tNear, tFar))
        return false;
    distance = tNear;
    return true;
}

bool IntersectSegmentPlane(const Vector3f& a, const Vector3f& b, const Plane& plane, Vector3f& point)
{
    const Vector3f v = b - a;
    const float den = Dot(plane.normal, v);
    // v is not normalized, so with a unit normal den is the height change along it, and a very
    // short segment is treated like a parallel one.
    if (Abs(den) < 1e-6f)
        return false;
    // Solves dot(normal, a + v t) + d = 0. For normal (0, 1, 0), d = -1, a at the origin and b =
    // (0, 4, 0), t is 1 / 4 and the point is (0, 1, 0).
    const float t = (-Dot(plane.normal, a) - plane.d) / den;
    if (t < 0.0f || t > 1.0f)
        return false;
    point = a + v * t;
    return true;
}

namespace
{
// Liang-Barsky clipping of the parameter range [tEnter, tLeave] against one slab face, with denominator q and
// numerator r; false when the range becomes empty.
struct ClipRange
{
    float tEnter = 0.0f;
    float tLeave = 1e30f;

    // Applies the constraint q t <= r. A negative q bounds t from below and a positive q from
    // above; a q near 0 means the ray runs parallel to the face, and only the sign of r tells
    // whether it is on the inner side.
    bool Clip(float q, float r)
    {
        if (q < -1e-10f)
        {
            const float t = r / q;
            if (t > tLeave)
                return false;
            if (t > tEnter)
                tEnter = t;
            return true;
        }
        if (q > 1e-10f)
        {
            const float t = r / q;
            if (t < tEnter)
                return false;
            if (t < tLeave)
                tLeave = t;
            return true;
        }
        return r >= 0.0f;
    }
};
} // namespace

bool IntersectRayBoxFarPoint(const Vector3f& direction, const Vector3f& origin, Vector3f& point,
                             const BoundsMinMax& box)
{
    ClipRange range;
    for (int axis = 2; axis >= 0; --axis)
    {
        // The min face needs origin + direction t >= min, which is -direction t <= origin - min;
        // the max face follows in the same way with the signs turned.
        if (!range.Clip(-direction[axis], origin[axis] - box.m_Min[axis]) ||
            !range.Clip(direction[axis], box.m_Max[axis] - origin[axis]))
            return false;
    }
    bool written = false;
    if (range.tEnter >= 0.0f)
    {
        point = origin + direction * range.tEnter;
        written = true;
    }
    // The exit is assigned after the entry so that it wins. From the center of a box of half size
    // 1 along (1, 0, 0), the range is 0 to 1 and the point lies on the +x face.
    if (range.tLeave >= 0.0f)
    {
        point = origin + direction * range.tLeave;
        written = true;
    }
    return written;
}
