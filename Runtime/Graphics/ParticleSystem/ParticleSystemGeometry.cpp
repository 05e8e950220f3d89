/*
 * Turns particles into view-space quads and works out how many mesh copies fit one draw.
 * BuildParticleQuads picks the mode once, then finds each particle's centre, limited half size and
 * four corners, and hands them to WriteQuad, which adds the colour and the two texture frames that
 * Sheet finds. Corner k of a quad takes texture corner k, so the corner order of a mode and the
 * offsets in Sheet must change together.
 */
#include "Runtime/Graphics/ParticleSystem/ParticleSystemGeometry.h"

#include <algorithm>
#include <cmath>

namespace
{
struct SheetCorners
{
    Vector2f uv[4];
    Vector2f next[4];
    float blend;
};

// Frames run left to right, then down from the top row, while v grows upward; the result is the
// tile's corner with the smallest u and v. On a 4 by 2 sheet, frame 5 is column 1, row 1, which
// gives (0.25, 0).
Vector2f FrameCorner(long long frame, int tilesX, float tileW, float tileH)
{
    const long long column = frame % tilesX;
    const long long row = frame / tilesX;
    return Vector2f(float(column) * tileW, (1.0f - tileH) - float(row) * tileH);
}

SheetCorners Sheet(const ParticleRenderData& data, const ParticleRenderValues& values, std::uint32_t i)
{
    const int tilesX = data.tilesX > 0 ? data.tilesX : 1;
    const int tilesY = data.tilesY > 0 ? data.tilesY : 1;
    const float tileW = 1.0f / float(tilesX);
    const float tileH = 1.0f / float(tilesY);
    // A sheet position from the sheet module lies in [0, 1); rounding, or a script's particle values, may put it
    // outside, or make it no number: the frame index stays on the sheet whatever it holds.
    const double frames = double(tilesX) * double(tilesY);
    double frame = values.frames.empty() ? 0.0 : double(values.frames[i]) * frames;
    // A value that is no number fails the comparison and becomes frame 0. On 4 by 2 tiles, 0.45
    // gives 3.6, so frame 3 with blend 0.6; 0.99 gives 7.92, cut to 7, so the blend is 0 whenever
    // f + 1 would lie off the sheet.
    frame = frame >= 0.0 ? std::min(frame, frames - 1.0) : 0.0;
    SheetCorners sheet;
    sheet.blend = float(frame - std::floor(frame));
    const long long f = static_cast<long long>(frame);
    const Vector2f a = FrameCorner(f, tilesX, tileW, tileH);
    const Vector2f b = FrameCorner(f + 1, tilesX, tileW, tileH);
    const Vector2f offsets[4] = {Vector2f(0, tileH), Vector2f(tileW, tileH), Vector2f(tileW, 0), Vector2f(0, 0)};
    for (int k = 0; k < 4; ++k)
    {
        sheet.uv[k] = Vector2f(a.x + offsets[k].x, a.y + offsets[k].y);
        sheet.next[k] = Vector2f(b.x + offsets[k].x, b.y + offsets[k].y);
    }
    return sheet;
}

// The particle's size, limited to its share of the viewport's width at depth z.
float HalfSize(const ParticleRenderData& data, float size, float z)
{
    const float w = data.farPlaneWorldWidth;
    // View-space z is negative in front of the camera, so the minus sign makes the limit positive
    // there. With w 200, farClip 100 and maxParticleSize 0.5, a particle at z -10 is limited to
    // size 10.
    const float limit = data.orthographic ? w * data.maxParticleSize : z * (-w * data.maxParticleSize / data.farClip);
    return (limit < size ? limit : size) * 0.5f;
}

void WriteQuad(const ParticleRenderData& data, const ParticleRenderValues& values, std::uint32_t i,
               const Vector3f corners[4], ParticleVertex* out)
{
    const SheetCorners sheet = Sheet(data, values, i);
    ColorRGBA32 color = values.colors[i];
    if (data.swapRedBlue)
        color = ColorRGBA32(color.b, color.g, color.r, color.a);
    for (int k = 0; k < 4; ++k)
    {
        ParticleVertex& v = out[k];
        v.position = corners[k];
        v.normal = Vector3f(0.0f, 0.0f, 1.0f);
        v.color = color;
        v.uv = sheet.uv[k];
        // The tangent carries no direction: x and y hold the next frame's corner and z the blend.
        v.tangent = Vector4f(sheet.next[k].x, sheet.next[k].y, sheet.blend, 0.0f);
    }
}

// Corners of two perpendicular half axes a and b turned by the rotation, in world space, then carried to view space.
void RotatedWorldQuad(const Matrix4x4f& view, const Vector3f& w, const Vector3f& a, const Vector3f& b, float s, float c,
                      Vector3f corners[4])
{
    // Corners 2 and 3 mirror 0 and 1 through w, so the particle's position stays the centre at
    // every rotation.
    corners[0] = view.TransformPoint(w + a * c + b * s);
    corners[1] = view.TransformPoint(w + b * c - a * s);
    corners[2] = view.TransformPoint(w - a * c - b * s);
    corners[3] = view.TransformPoint(w - b * c + a * s);
}
} // namespace

// out points at the vertices of particle first, not at the start of the chunk: a slice [100, 200)
// fills 400 vertices from there, while values and p are read at 100 to 199.
bool BuildParticleQuads(const ParticleRenderData& data, const ParticleRenderValues& values, const ParticleArrays& p,
                        std::uint32_t first, std::uint32_t end, ParticleVertex* out)
{
    const Matrix4x4f& view = data.viewMatrix;
    const Matrix4x4f& toWorld = data.particleToWorld;
    switch (data.renderMode)
    {
    case kParticleRenderBillboard:
    {
        const Matrix4x4f toView = view * toWorld;
        for (std::uint32_t i = first; i < end; ++i, out += 4)
        {
            const Vector3f q = toView.TransformPoint(p.position[i]);
            const float h = HalfSize(data, values.sizes[i], q.z);
            const float s = std::sin(p.rotation[i]), c = std::cos(p.rotation[i]);
            // Unrotated, the corners run top left, top right, bottom right, bottom left; a
            // positive rotation turns the quad clockwise on screen.
            const Vector3f corners[4] = {Vector3f(q.x + h * (s - c), q.y + h * (s + c), q.z),
                                         Vector3f(q.x + h * (c + s), q.y + h * (c - s), q.z),
                                         Vector3f(q.x + h * (c - s), q.y - h * (s + c), q.z),
                                         Vector3f(q.x - h * (c + s), q.y + h * (s - c), q.z)};
            WriteQuad(data, values, i, corners, out);
        }
        return true;
    }
    case kParticleRenderStretched:
    {
        for (std::uint32_t i = first; i < end; ++i, out += 4)
        {
            const Vector3f w = toWorld.TransformPoint(p.position[i]);
            const Vector3f v = toWorld.TransformVector(p.velocity[i] + p.animatedVelocity[i]);
            const Vector3f d = v - data.cameraVelocity * data.cameraVelocityScale;
            const float lengthSquared = SqrMagnitude(d);
            const float size = values.sizes[i];
            // Makes the streak lengthScale * size + velocityScale * speed long: size 0.5,
            // lengthScale 2, velocityScale 0.1 and speed 10 give k = 0.2 and a length of 2. Near
            // zero speed k is 0, which avoids the division and puts the tail on the head.
            const float k =
                lengthSquared > 0.00001f ? data.lengthScale * size / std::sqrt(lengthSquared) + data.velocityScale : 0;
            const Vector3f head = view.TransformPoint(w);
            const Vector3f tail = view.TransformPoint(w - d * k);
            const float h = HalfSize(data, size, tail.z);
            // A particle at rest has no direction to stretch along: its quad collapses instead of turning NaN.
            const Vector3f across = Cross(head, head - tail);
            const float length2D = std::sqrt(across.x * across.x + across.y * across.y);
            const Vector3f side =
                length2D > 0.0f ? Vector3f(across.x / length2D * h, across.y / length2D * h, 0.0f) : Vector3f::zero;
            const Vector3f corners[4] = {head + side, tail + side, tail - side, head - side};
            WriteQuad(data, values, i, corners, out);
        }
        return true;
    }
    case kParticleRenderHorizontal:
    case kParticleRenderVertical:
    {
        Vector3f right = Vector3f::zero;
        if (data.renderMode == kParticleRenderVertical)
        {
            // The camera's viewing axis in world space (the view matrix's third row): quads keep facing the camera
            // however it is pitched.
            const Vector3f f(view.Get(2, 0), view.Get(2, 1), view.Get(2, 2));
            // This is the world's up axis crossed with f, so it is level. When the camera looks
            // straight up or down it is about zero, right stays zero and the quads have no area.
            const Vector3f r(f.z, 0.0f, -f.x);
            const float length = Magnitude(r);
            if (length > 0.00001f)
                right = r / length;
        }
        for (std::uint32_t i = first; i < end; ++i, out += 4)
        {
            const Vector3f w = toWorld.TransformPoint(p.position[i]);
            const float h = HalfSize(data, values.sizes[i], view.TransformPoint(w).z);
            const float s = std::sin(p.rotation[i]), c = std::cos(p.rotation[i]);
            Vector3f corners[4];
            if (data.renderMode == kParticleRenderHorizontal)
                RotatedWorldQuad(view, w, Vector3f(-h, 0.0f, 0.0f), Vector3f(0.0f, 0.0f, h), s, c, corners);
            else
                RotatedWorldQuad(view, w, right * h, Vector3f(0.0f, h, 0.0f), s, c, corners);
            WriteQuad(data, values, i, corners, out);
        }
        return true;
    }
    default:
        return false;
    }
}

int GetMeshParticlesPerDraw(int vertexCount, int indexCount)
{
    if (vertexCount <= 0 || indexCount <= 0)
        return 0;
    // A mesh of 24 vertices and 36 indices gives 2729 and 887, so 887 copies. One of 70000
    // vertices gives -1, which the return turns into 0.
    const int byVertices = 65536 / vertexCount - 1;
    const int byIndices = 32000 / indexCount - 1;
    const int perDraw = byVertices < byIndices ? byVertices : byIndices;
    return perDraw > 0 ? perDraw : 0;
}
