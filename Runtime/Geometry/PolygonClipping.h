#pragma once
// Convex polygon clipping against planes, and the point sets the shadow code fits a light's view to. Polygons are
// stored back to back with one byte of vertex count each (at most 255 vertices a polygon). Scratch polygons live on
// the stack; only CalculateFrustumBoxHull's output list allocates.

#include <cstdint>

class BoundsMinMax;
class Matrix4x4f;
class Plane;
class Vector3f;
template <typename T> class dynamic_array;

// The most vertices a clipped polygon may have: its count is stored in a byte.
constexpr int kMaxPolygonVertices = 255;

// Clips a polygon to the inner side of plane (Sutherland-Hodgman). Writes outCount vertices to outVertices (room
// for kMaxPolygonVertices), and every point created on the plane also to newPoints at newPointCount, which grows
// (room for vertexCount more). True when some vertices remain. Fewer than 3 vertices, or a result that would not
// fit in a byte count, give 0 vertices and false.
bool ClipPolygonByPlane(int vertexCount, const Vector3f* vertices, const Plane& plane, std::uint8_t& outCount,
                        Vector3f* outVertices, int& newPointCount, Vector3f* newPoints);

// Clips each polygon by plane, projects the remaining vertices through m (with the projective divide) and grows
// bounds by them; then clamps min and max x and y to [-1, 1] (z is left alone).
void ProjectClippedPolygonsBounds(const Vector3f* polygons, const std::uint8_t* vertexCounts, int polygonCount,
                                  const Plane& plane, const Matrix4x4f& m, BoundsMinMax& bounds);

// The part of the frustum inside the box, as points, each followed by where a ray from it against direction leaves
// the box: the points that bound what the box's content can cast onto the visible region along direction.
// The points are appended to points; nothing is appended when the frustum misses the box.
void CalculateFrustumBoxHull(const Vector3f corners[8], const Vector3f& direction, const BoundsMinMax& box,
                             dynamic_array<Vector3f>& points);
