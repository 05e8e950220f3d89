#pragma once
// Small vector geometry shared by the tile set and its queries. Positions are x, y, z with y up; the 2D helpers work
// in the x-z plane.

#include <cmath>

namespace NavGeometry
{
inline void Copy(float* out, const float* a)
{
    out[0] = a[0];
    out[1] = a[1];
    out[2] = a[2];
}
inline void Sub(float* out, const float* a, const float* b)
{
    out[0] = a[0] - b[0];
    out[1] = a[1] - b[1];
    out[2] = a[2] - b[2];
}
inline void Add(float* out, const float* a, const float* b)
{
    out[0] = a[0] + b[0];
    out[1] = a[1] + b[1];
    out[2] = a[2] + b[2];
}
inline void Mad(float* out, const float* a, const float* b, float s)
{
    out[0] = a[0] + b[0] * s;
    out[1] = a[1] + b[1] * s;
    out[2] = a[2] + b[2] * s;
}
inline void Lerp(float* out, const float* a, const float* b, float t)
{
    out[0] = a[0] + (b[0] - a[0]) * t;
    out[1] = a[1] + (b[1] - a[1]) * t;
    out[2] = a[2] + (b[2] - a[2]) * t;
}
inline float Dot(const float* a, const float* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
inline float DistSqr(const float* a, const float* b)
{
    const float dx = b[0] - a[0], dy = b[1] - a[1], dz = b[2] - a[2];
    return dx * dx + dy * dy + dz * dz;
}
inline float Dist(const float* a, const float* b)
{
    return std::sqrt(DistSqr(a, b));
}
inline float DistSqr2D(const float* a, const float* b)
{
    const float dx = b[0] - a[0], dz = b[2] - a[2];
    return dx * dx + dz * dz;
}
inline void Normalize(float* v)
{
    const float length = std::sqrt(Dot(v, v));
    if (length > 0)
    {
        v[0] /= length;
        v[1] /= length;
        v[2] /= length;
    }
}
// Points closer than 2^-28 squared count as one.
inline bool Equal(const float* a, const float* b)
{
    return DistSqr(a, b) < 1.0f / (16384.0f * 16384.0f);
}
// Twice the signed area of a-b-c in the x-z plane.
inline float TriArea2D(const float* a, const float* b, const float* c)
{
    return (c[0] - a[0]) * (b[2] - a[2]) - (b[0] - a[0]) * (c[2] - a[2]);
}
inline bool OverlapBounds(const float* amin, const float* amax, const float* bmin, const float* bmax)
{
    return !(amin[0] > bmax[0] || amax[0] < bmin[0] || amin[1] > bmax[1] || amax[1] < bmin[1] || amin[2] > bmax[2] ||
             amax[2] < bmin[2]);
}

// The point of triangle a-b-c nearest p (3D).
void ClosestPointOnTriangle(float* out, const float* p, const float* a, const float* b, const float* c);
// Squared 2D distance from p to segment p-q; t the clamped segment parameter (0 for a degenerate segment).
float DistancePointSegmentSqr2D(const float* pt, const float* p, const float* q, float& t);
// The height of triangle a-b-c under p when p's x-z position is on it.
bool HeightOnTriangle(const float* p, const float* a, const float* b, const float* c, float& height);
// p inside the convex polygon of n vertices (clockwise seen from above), edges included.
bool PointInConvexPolygon(const float* p, const float* verts, int n);
// Crossing-number inside test, with each edge's squared distance and parameter to p.
bool DistancePointPolygonEdgesSqr(const float* p, const float* verts, int n, float* edgeDistances,
                                  float* edgeParameters);
// Entering and leaving parameters of segment p0-p1 against a convex polygon, with the edges crossed (-1 none).
bool IntersectSegmentPolygon2D(const float* p0, const float* p1, const float* verts, int n, float& tmin, float& tmax,
                               int& segMin, int& segMax);
// Separating-axis test of two convex polygons, with a tolerance of 0.0001.
bool OverlapPolygons2D(const float* a, int na, const float* b, int nb);
} // namespace NavGeometry
