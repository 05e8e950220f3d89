#pragma once
// Overlap, containment and hit tests between boxes, spheres, rays, segments, planes and triangles. Pure functions on
// the caller's values: no allocation, any thread. Plane sets are arrays of planes, six for a frustum.

#include <cstdint>

class AABB;
class BoundsMinMax;
class Plane;
class Ray;
class Vector3f;

// True when the boxes overlap on all three axes; boxes that only touch do not intersect.
bool IntersectAABBAABB(const AABB& a, const AABB& b);
// True when the sphere comes strictly closer to the box than its radius.
bool IntersectSphereAABB(const AABB& box, const Vector3f& center, float radius);
// Area of the triangle a, b, c.
float TriangleArea(const Vector3f& a, const Vector3f& b, const Vector3f& c);

// False as soon as the box lies wholly on the outer side of one of the planes.
bool BoundsInsidePlanes(const AABB& box, const Plane* planes, int count);
// BoundsInsidePlanes against the six planes of a frustum.
bool BoundsInsideFrustum(const AABB& box, const Plane* planes);
// BoundsInsidePlanes against the planes whose bit is set in mask (bit i selects plane i).
bool BoundsInsidePlanesMasked(const AABB& box, const Plane* planes, std::uint32_t mask);
// BoundsInsidePlanesMasked against the first count planes.
bool TestPlanesAABB(const Plane* planes, int count, const AABB& box);
// False as soon as the sphere lies wholly on the outer side of one of the planes.
bool SphereInsidePlanes(const Vector3f& center, float radius, const Plane* planes, int count);
// SphereInsidePlanes against the six planes of a frustum.
bool SphereInsideFrustum(const Vector3f& center, float radius, const Plane* planes);

// Slab test: true when the ray meets the box at some t >= 0, with the entry and exit parameters along the ray
// (tNear is negative when the origin is inside). tNear and tFar are written only on a hit.
bool IntersectRayAABB(const Ray& ray, const AABB& box, float& tNear, float& tFar);
// IntersectRayAABB, with distance = tNear.
bool RayHitsBounds(const AABB& box, const Ray& ray, float& distance);
// The point where the segment a -> b crosses the plane; false when it is nearly parallel or does not reach it.
bool IntersectSegmentPlane(const Vector3f& a, const Vector3f& b, const Plane& plane, Vector3f& point);
// The point where the ray from origin along direction leaves the box; false, point untouched, when the ray misses.
bool IntersectRayBoxFarPoint(const Vector3f& direction, const Vector3f& origin, Vector3f& point,
                             const BoundsMinMax& box);
