/*
 * Builds a strip that turns its flat side to the camera. BuildLineStrip moves each point into
 * camera space, where the camera sits at the origin, gets a sideways offset from ScaledCrossXY and
 * a colour from StripColor, and writes the two edge vertices.
 */
#include "Runtime/Filters/Renderer/LineBuilder.h"

#include <cmath>
#include <utility>

Vector2f Normalize2D(const Vector2f& v)
{
    const float squared = v.x * v.x + v.y * v.y;
    if (squared == 0.0f)
        return Vector2f(0.0f, 0.0f);
    const float length = std::sqrt(squared);
    return Vector2f(v.x / length, v.y / length);
}

// With a as a camera-space point and b as the line's direction, the cross product is at right
// angles to both the view ray and the line. A segment pointing straight at the camera gives zero,
// so both vertices fall on the point.
Vector2f ScaledCrossXY(const Vector3f& a, const Vector3f& b, float w)
{
    const Vector2f cross = Normalize2D(Vector2f(a.y * b.z - b.y * a.z, a.z * b.x - a.x * b.z));
    return Vector2f(cross.x * w, cross.y * w);
}

namespace
{
ColorRGBA32 StripColor(const LineParameters& params, float t)
{
    if (params.gradient == nullptr)
        return ColorRGBA32(LerpColor(params.m_StartColor.ToColorRGBA(), params.m_EndColor.ToColorRGBA(), t));
    // 18 bits of t: the top two pick the gradient segment, the next eight the blend within it.
    const UInt32 m = UInt32(t * 262143.0f);
    // At t = 0.5, m is 131071: segment 1, blend 255, next to colour 2. At t = 1, m is 262143:
    // segment 3, blend 255, so index + 1 stays within the five colours.
    const UInt32 index = m >> 16;
    return LerpPackedColor(params.gradient[index], params.gradient[index + 1], (m >> 8) & 255u);
}
} // namespace

void BuildLineStrip(const LineParameters& params, const Vector3f* points, int n)
{
    const Matrix4x4f& view = params.cameraMatrix;
    StripVertex* out = params.output;
    Vector3f current = view.TransformPoint(points[0]);
    Vector3f delta = current - view.TransformPoint(points[1]);
    for (int i = 0; i < n; ++i)
    {
        const float t = float(i) / float(n - 1);
        Vector3f next;
        // The last point has no successor and keeps the direction of the segment before it.
        if (i < n - 1)
        {
            next = view.TransformPoint(points[i + 1]);
            delta = current - next;
        }
        const float halfWidth = ((1.0f - t) * params.startWidth + t * params.endWidth) * 0.5f;
        const Vector2f offset = ScaledCrossXY(current, delta, halfWidth);
        ColorRGBA32 color = StripColor(params, t);
        if (params.swapRedBlue)
            std::swap(color.r, color.b);
        out[2 * i] = {Vector3f(current.x - offset.x, current.y - offset.y, current.z), color, Vector2f(t, 1.0f)};
        out[2 * i + 1] = {Vector3f(current.x + offset.x, current.y + offset.y, current.z), color, Vector2f(t, 0.0f)};
        // Takes the untransformed point, without the band's width.
        if (params.bounds != nullptr)
            params.bounds->Encapsulate(points[i]);
        current = next;
    }
}
