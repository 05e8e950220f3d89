#pragma once
// The camera-facing band of lines and trails: BuildLineStrip turns a polyline into a triangle strip of two vertices
// per point, placed either side of the line in camera space, with the width and colour running from the first point
// to the last. The small vector helpers are shared with the particle renderers.

#include "Runtime/Geometry/BoundsMinMax.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Serialize/SerializeTraitsEngineTypes.h"

// The vertex a strip is built of: position (camera space), colour, first texture coordinate.
struct StripVertex
{
    Vector3f position;
    ColorRGBA32 color;
    Vector2f uv;
};
static_assert(sizeof(StripVertex) == 24, "the strip's channel layout");

// The look of a line or trail, and the inputs of one build. Only the widths and colours are stored; the rest is
// filled by each draw.
struct LineParameters
{
    DECLARE_SERIALIZE(LineParameters)

    StripVertex* output = nullptr;
    BoundsMinMax* bounds = nullptr;        // grown by every input point
    const ColorRGBA32* gradient = nullptr; // five colours; null: from m_StartColor to m_EndColor
    ColorRGBA32 m_StartColor;
    ColorRGBA32 m_EndColor;
    Matrix4x4f cameraMatrix = Matrix4x4f::identity; // world to camera
    float startWidth = 1.0f;
    float endWidth = 1.0f;
    bool swapRedBlue = false; // the device takes vertex colours with red and blue exchanged
};

template <class TransferFunction> void LineParameters::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(startWidth, "startWidth");
    transfer.Transfer(endWidth, "endWidth");
    transfer.Transfer(m_StartColor, "m_StartColor");
    transfer.Transfer(m_EndColor, "m_EndColor");
}

// The channels a strip vertex carries (position, colour, first texture coordinate).
inline constexpr UInt32 kStripChannelMask = 13;

// v / |v|; (0, 0) for the zero vector.
Vector2f Normalize2D(const Vector2f& v);
// The x and y of a × b, normalized in 2D and times w.
Vector2f ScaledCrossXY(const Vector3f& a, const Vector3f& b, float w);

// Writes 2 n vertices (n ≥ 2) for the points into params.output and grows params.bounds (when set) by the points.
// u runs from 0 at the first point to 1 at the last in equal steps; v is 1 on one edge and 0 on the other.
void BuildLineStrip(const LineParameters& params, const Vector3f* points, int n);
