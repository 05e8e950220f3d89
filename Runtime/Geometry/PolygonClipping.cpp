#include "Runtime/Geometry/PolygonClipping.h"

#include "Runtime/Geometry/BoundsMinMax.h"
#include "Runtime/Geometry/Intersection.h"
#include "Runtime/Geometry/Plane.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <algorithm>

bool ClipPolygonByPlane(int vertexCount, const Vector3f* vertices, const Plane& plane, std::uint8_t& outCount,
                        Vector3f* outVertices, int& newPointCount, Vector3f* newPoints)
{
    outCount = 0;
    if (vertexCount < 3 || vertexCount > kMaxPolygonVertices)
        return false;

    bool inside[kMaxPolygonVertices];
    int insideCount = 0;
    for (int i = 0; i < vertexCount; ++i)
    {
        inside[i] = plane.GetDistanceToPoint(vertices[i]) >= 0.0f;
        insideCount += inside[i] ? 1 : 0;
    }
    // Every edge that crosses the plane adds a point. A convex polygon gains at most one vertex, but the clipped
    // polygon's count must still fit in its byte, so a polygon that could outgrow it is refused whole.
    int crossings = 0;
    for (int i = 0; i < vertexCount; ++i)
        crossings += inside[i] != inside[(i + 1) % vertexCount] ? 1 : 0;
    if (insideCount + crossings > kMaxPolygonVertices)
        return false;

    int count = 0;
    for (int i = 0; i < vertexCount; ++i)
    {
        const int next = (i + 1) % vertexCount;
        Vector3f crossing;
        if (inside[i] != inside[next] && IntersectSegmentPlane(vertices[i], vertices[next], plane, crossing))
        {
            outVertices[count++] = crossing;
            newPoints[newPointCount++] = crossing;
        }
        if (inside[next])
            outVertices[count++] = vertices[next];
    }
    outCount = std::uint8_t(count);
    return count > 0;
}

void ProjectClippedPolygonsBounds(const Vector3f* polygons, const std::uint8_t* vertexCounts, int polygonCount,
                                  const Plane& plane, const Matrix4x4f& m, BoundsMinMax& bounds)
{
    Vector3f clipped[kMaxPolygonVertices];
    Vector3f newPoints[kMaxPolygonVertices];
    const Vector3f* polygon = polygons;
    for (int p = 0; p < polygonCount; ++p)
    {
        std::uint8_t clippedCount;
        int newPointCount = 0;
        ClipPolygonByPlane(vertexCounts[p], polygon, plane, clippedCount, clipped, newPointCount, newPoints);
        for (int i = 0; i < clippedCount; ++i)
        {
            Vector3f projected;
            m.TransformPointProjective(clipped[i], projected);
            bounds.Encapsulate(projected);
        }
        polygon += vertexCounts[p];
    }
    bounds.m_Min.x = std::max(bounds.m_Min.x, -1.0f);
    bounds.m_Min.y = std::max(bounds.m_Min.y, -1.0f);
    bounds.m_Max.x = std::min(bounds.m_Max.x, 1.0f);
    bounds.m_Max.y = std::min(bounds.m_Max.y, 1.0f);
}

namespace
{
// Room of the hull's polygon buffers and of its list of points created on one plane.
constexpr int kHullBufferVertices = 256;

// Polygons back to back with byte counts, in fixed storage.
struct PolygonBuffer
{
    Vector3f vertices[kHullBufferVertices];
    std::uint8_t counts[kHullBufferVertices];
    int polygonCount = 0;
    int vertexCount = 0;

    // Appends a polygon when it fits; a frustum cut by a box never comes near the room, so the check only keeps
    // the fixed storage safe.
    void Add(const Vector3f* polygon, int count)
    {
        if (count <= 0 || count > kMaxPolygonVertices || vertexCount + count > kHullBufferVertices)
            return;
        std::copy(polygon, polygon + count, vertices + vertexCount);
        counts[polygonCount++] = std::uint8_t(count);
        vertexCount += count;
    }
};

const int kFrustumFaces[6][4] = {{0, 1, 2, 3}, {7, 6, 5, 4}, {0, 3, 7, 4}, {1, 5, 6, 2}, {4, 5, 1, 0}, {6, 7, 3, 2}};
} // namespace

void CalculateFrustumBoxHull(const Vector3f corners[8], const Vector3f& direction, const BoundsMinMax& box,
                             dynamic_array<Vector3f>& points)
{
    PolygonBuffer buffers[2];
    for (const int* face : kFrustumFaces)
    {
        const Vector3f quad[4] = {corners[face[0]], corners[face[1]], corners[face[2]], corners[face[3]]};
        buffers[0].Add(quad, 4);
    }

    const Vector3f& min = box.m_Min;
    const Vector3f& max = box.m_Max;
    const Plane planes[6] = {Plane(0, 1, 0, -min.y), Plane(0, -1, 0, max.y), Plane(1, 0, 0, -min.x),
                             Plane(-1, 0, 0, max.x), Plane(0, 0, 1, -min.z), Plane(0, 0, -1, max.z)};
    int current = 0;
    for (int p = 0; p < 6; ++p)
    {
        const PolygonBuffer& source = buffers[current];
        PolygonBuffer& target = buffers[1 - current];
        target.polygonCount = 0;
        target.vertexCount = 0;
        Vector3f created[kHullBufferVertices];
        int createdCount = 0;

        const Vector3f* polygon = source.vertices;
        for (int i = 0; i < source.polygonCount; ++i)
        {
            const int count = source.counts[i];
            Vector3f clipped[kMaxPolygonVertices];
            Vector3f newPoints[kMaxPolygonVertices];
            std::uint8_t clippedCount;
            int newPointCount = 0;
            if (ClipPolygonByPlane(count, polygon, planes[p], clippedCount, clipped, newPointCount, newPoints))
                target.Add(clipped, clippedCount);
            const int kept = std::min(newPointCount, kHullBufferVertices - createdCount);
            std::copy(newPoints, newPoints + kept, created + createdCount);
            createdCount += kept;
            polygon += count;
        }
        // The cut through the box face closes the clipped frustum; later planes trim it like any other face.
        if (p < 5)
            target.Add(created, std::min(createdCount, kMaxPolygonVertices));
        current = 1 - current;
    }

    const PolygonBuffer& hull = buffers[current];
    if (hull.polygonCount == 0)
        return;
    points.reserve(points.size() + 2 * std::uint32_t(hull.vertexCount));
    const Vector3f backwards = -direction;
    for (int i = 0; i < hull.vertexCount; ++i)
    {
        points.push_back(hull.vertices[i]);
        Vector3f farPoint;
        if (IntersectRayBoxFarPoint(backwards, hull.vertices[i], farPoint, box))
            points.push_back(farPoint);
    }
}
