/*
 * Answers nearest-point, height, containment, clipping and overlap questions for single triangles,
 * segments and convex polygons. Apart from the triangle's nearest point, which is fully 3D, the
 * tests decide on x and z alone. The functions keep no state and hand results back through output
 * arguments. Polygon loops trail i with j, so edge j runs from vertex j to the next one and the
 * last edge wraps to vertex 0. OverlapPolygons2D runs the two file-local helpers over the edges of
 * both polygons.
 */
#include "External/Recast/Detour/NavGeometry.h"

#include <cfloat>

namespace NavGeometry
{
void ClosestPointOnTriangle(float* out, const float* p, const float* a, const float* b, const float* c)
{
    // Voronoi regions of the vertices, then of the edges, then the face.
    float ab[3], ac[3], ap[3];
    Sub(ab, b, a);
    Sub(ac, c, a);
    Sub(ap, p, a);
    const float d1 = Dot(ab, ap), d2 = Dot(ac, ap);
    if (d1 <= 0 && d2 <= 0)
        return Copy(out, a);
    float bp[3];
    Sub(bp, p, b);
    const float d3 = Dot(ab, bp), d4 = Dot(ac, bp);
    if (d3 >= 0 && d4 <= d3)
        return Copy(out, b);
    // A value of vc at or below zero puts p beyond edge a-b. With a (0,0,0), b (2,0,0), c (0,0,2)
    // and p (1,5,-1), d1 is 2 and d2, d3 and d4 are -2, so vc is -8 and the result is a + ab * 2/4
    // = (1,0,0).
    const float vc = d1 * d4 - d3 * d2;
    if (vc <= 0 && d1 >= 0 && d3 <= 0)
        return Mad(out, a, ab, d1 / (d1 - d3));
    float cp[3];
    Sub(cp, p, c);
    const float d5 = Dot(ab, cp), d6 = Dot(ac, cp);
    if (d6 >= 0 && d5 <= d6)
        return Copy(out, c);
    const float vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0)
        return Mad(out, a, ac, d2 / (d2 - d6));
    const float va = d3 * d6 - d5 * d4;
    if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0)
    {
        float bc[3];
        Sub(bc, c, b);
        return Mad(out, b, bc, (d4 - d3) / ((d4 - d3) + (d5 - d6)));
    }
    // With the outer regions ruled out, va, vb and vc are the unscaled barycentric weights of a, b
    // and c; dividing by their sum makes them add up to 1.
    const float denominator = 1.0f / (va + vb + vc);
    const float v = vb * denominator, w = vc * denominator;
    out[0] = a[0] + ab[0] * v + ac[0] * w;
    out[1] = a[1] + ab[1] * v + ac[1] * w;
    out[2] = a[2] + ab[2] * v + ac[2] * w;
}

float DistancePointSegmentSqr2D(const float* pt, const float* p, const float* q, float& t)
{
    const float pqx = q[0] - p[0], pqz = q[2] - p[2];
    float dx = pt[0] - p[0], dz = pt[2] - p[2];
    const float d = pqx * pqx + pqz * pqz;
    t = pqx * dx + pqz * dz;
    if (d > 0)
        t /= d;
    // The negated comparison also catches a segment of no length, whose t was never divided, and
    // measures to p.
    if (t < 0 || !(d > 0))
        t = 0;
    else if (t > 1)
        t = 1;
    // For p (0,0,0), q (4,0,0) and pt (6,0,3), t is 24/16 = 1.5, clamped to 1, and the result is 4
    // + 9 = 13.
    dx = p[0] + t * pqx - pt[0];
    dz = p[2] + t * pqz - pt[2];
    return dx * dx + dz * dz;
}

bool HeightOnTriangle(const float* p, const float* a, const float* b, const float* c, float& height)
{
    float v0[3], v1[3], v2[3];
    Sub(v0, c, a);
    Sub(v1, b, a);
    Sub(v2, p, a);
    const float dot00 = v0[0] * v0[0] + v0[2] * v0[2], dot01 = v0[0] * v1[0] + v0[2] * v1[2],
                dot02 = v0[0] * v2[0] + v0[2] * v2[2], dot11 = v1[0] * v1[0] + v1[2] * v1[2],
                dot12 = v1[0] * v2[0] + v1[2] * v2[2];
    const float denominator = dot00 * dot11 - dot01 * dot01;
    // A triangle without area in the plane has no height to give.
    if (!(std::fabs(denominator) > 0))
        return false;
    const float inverse = 1.0f / denominator;
    // u is the weight of c and v the weight of b, since v0 runs to c and v1 to b.
    const float u = (dot11 * dot02 - dot01 * dot12) * inverse;
    const float v = (dot00 * dot12 - dot01 * dot02) * inverse;
    // The slack lets a point on an edge shared by two triangles pass despite rounding.
    const float epsilon = 1e-4f;
    if (u >= -epsilon && v >= -epsilon && (u + v) <= 1 + epsilon)
    {
        height = a[1] + v0[1] * u + v1[1] * v;
        return true;
    }
    return false;
}

bool PointInConvexPolygon(const float* p, const float* verts, int n)
{
    for (int i = 0, j = n - 1; i < n; j = i++)
    {
        const float* a = &verts[j * 3];
        const float* b = &verts[i * 3];
        // The strict comparison keeps points on an edge inside. Reversed winding would flip the
        // sign and refuse interior points.
        if ((p[2] - a[2]) * (b[0] - a[0]) > (b[2] - a[2]) * (p[0] - a[0]))
            return false;
    }
    return true;
}

bool DistancePointPolygonEdgesSqr(const float* p, const float* verts, int n, float* edgeDistances,
                                  float* edgeParameters)
{
    bool inside = false;
    for (int i = 0, j = n - 1; i < n; j = i++)
    {
        const float* vi = &verts[i * 3];
        const float* vj = &verts[j * 3];
        // The half-open comparison on z counts a shared vertex once and rules out horizontal
        // edges, so the division cannot be by zero.
        if (((vi[2] > p[2]) != (vj[2] > p[2])) && (p[0] < (vj[0] - vi[0]) * (p[2] - vi[2]) / (vj[2] - vi[2]) + vi[0]))
            inside = !inside;
        edgeDistances[j] = DistancePointSegmentSqr2D(p, vj, vi, edgeParameters[j]);
    }
    return inside;
}

bool IntersectSegmentPolygon2D(const float* p0, const float* p1, const float* verts, int n, float& tmin, float& tmax,
                               int& segMin, int& segMax)
{
    const float epsilon = 1e-8f;
    tmin = 0;
    tmax = 1;
    segMin = segMax = -1;
    float dir[3];
    Sub(dir, p1, p0);
    for (int i = 0, j = n - 1; i < n; j = i++)
    {
        float edge[3], diff[3];
        Sub(edge, &verts[i * 3], &verts[j * 3]);
        Sub(diff, p0, &verts[j * 3]);
        const float numerator = edge[2] * diff[0] - edge[0] * diff[2];
        const float denominator = dir[2] * edge[0] - dir[0] * edge[2];
        // A segment parallel to the edge never crosses it: either it lies wholly outside, or this
        // edge sets no limit.
        if (std::fabs(denominator) < epsilon)
        {
            if (numerator < 0)
                return false;
            continue;
        }
        const float t = numerator / denominator;
        // A negative denominator means entering. In a unit square with vertices (0,0), (0,1),
        // (1,1), (1,0) in x-z, going from (-1,0.5) to (3,0.5) enters edge 0 at 0.25 and leaves
        // edge 2 at 0.5.
        if (denominator < 0)
        {
            if (t > tmin)
            {
                tmin = t;
                segMin = j;
                if (tmin > tmax)
                    return false;
            }
        }
        else if (t < tmax)
        {
            tmax = t;
            segMax = j;
            if (tmax < tmin)
                return false;
        }
    }
    return true;
}

namespace
{
void ProjectPolygon(const float* axis, const float* verts, int n, float& rmin, float& rmax)
{
    rmin = rmax = axis[0] * verts[0] + axis[2] * verts[2];
    for (int i = 1; i < n; ++i)
    {
        const float d = axis[0] * verts[i * 3] + axis[2] * verts[i * 3 + 2];
        rmin = d < rmin ? d : rmin;
        rmax = d > rmax ? d : rmax;
    }
}

bool SeparatedOnEdgesOf(const float* a, int na, const float* b, int nb)
{
    const float epsilon = 1e-4f;
    for (int i = 0, j = na - 1; i < na; j = i++)
    {
        const float* va = &a[j * 3];
        const float* vb = &a[i * 3];
        const float normal[3] = {vb[2] - va[2], 0, -(vb[0] - va[0])};
        float amin, amax, bmin, bmax;
        ProjectPolygon(normal, a, na, amin, amax);
        ProjectPolygon(normal, b, nb, bmin, bmax);
        // Polygons that merely touch count as separated. The normal is not unit length, so the
        // tolerance in distance shrinks as the edge grows.
        if (amin + epsilon > bmax || bmin + epsilon > amax)
            return true;
    }
    return false;
}
} // namespace

bool OverlapPolygons2D(const float* a, int na, const float* b, int nb)
{
    return !SeparatedOnEdgesOf(a, na, b, nb) && !SeparatedOnEdgesOf(b, nb, a, na);
}
} // namespace NavGeometry
