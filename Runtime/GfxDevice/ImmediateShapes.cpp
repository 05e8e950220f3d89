#include "Runtime/GfxDevice/ImmediateShapes.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// Corner i of the unit cube: bit 0 x, bit 1 y, bit 2 z (set: +1, clear: -1).
constexpr int kBoxFaces[6][4] = {
    {5, 7, 3, 1}, // +x
    {2, 6, 4, 0}, // -x
    {3, 7, 6, 2}, // +y
    {4, 5, 1, 0}, // -y
    {6, 7, 5, 4}, // +z
    {1, 3, 2, 0}, // -z
};

// Unit directions to the dodecahedron's corners, three decimals: four rings of five, from the top ring down. The
// second and third rings are staggered by 36 degrees.
constexpr float kDodecahedronCorners[20][3] = {
    {0.607f, 0.000f, 0.795f},   {0.188f, 0.577f, 0.795f},    {-0.491f, 0.357f, 0.795f},   {-0.491f, -0.357f, 0.795f},
    {0.188f, -0.577f, 0.795f},  {0.982f, 0.000f, 0.188f},    {0.304f, 0.934f, 0.188f},    {-0.795f, 0.577f, 0.188f},
    {-0.795f, -0.577f, 0.188f}, {0.304f, -0.934f, 0.188f},   {0.795f, 0.577f, -0.188f},   {-0.304f, 0.934f, -0.188f},
    {-0.982f, 0.000f, -0.188f}, {-0.304f, -0.934f, -0.188f}, {0.795f, -0.577f, -0.188f},  {0.491f, 0.357f, -0.795f},
    {-0.188f, 0.577f, -0.795f}, {-0.607f, 0.000f, -0.795f},  {-0.188f, -0.577f, -0.795f}, {0.491f, -0.357f, -0.795f},
};

// The twelve pentagons, each clockwise seen from outside: the top, the five upper faces (around the third ring's
// angles), the five lower faces (around the second ring's angles), the bottom.
constexpr int kDodecahedronFaces[12][5] = {
    {0, 4, 3, 2, 1},     {0, 1, 6, 10, 5},    {1, 2, 7, 11, 6},    {2, 3, 8, 12, 7},
    {3, 4, 9, 13, 8},    {4, 0, 5, 14, 9},    {5, 10, 15, 19, 14}, {6, 11, 16, 15, 10},
    {7, 12, 17, 16, 11}, {8, 13, 18, 17, 12}, {9, 14, 19, 18, 13}, {15, 16, 17, 18, 19},
};

// Radius of the corners when the faces touch the unit sphere.
constexpr float kDodecahedronCornerRadius = 1.258408f;

void DrawBox(GfxDevice& device, float x, float y, float z, float size)
{
    device.ImmBegin(kPrimitiveQuads);
    device.ImmNormal(0.0f, 0.0f, 0.0f);
    for (const auto& face : kBoxFaces)
    {
        for (int corner : face)
        {
            device.ImmVertex((corner & 1) != 0 ? x + size : x - size, (corner & 2) != 0 ? y + size : y - size,
                             (corner & 4) != 0 ? z + size : z - size);
        }
    }
    device.ImmEnd();
}

void DrawSphere(GfxDevice& device, float x, float y, float z, float size)
{
    const float r = size * kDodecahedronCornerRadius;
    auto corner = [&](int index)
    {
        const float* d = kDodecahedronCorners[index];
        device.ImmVertex(x + d[0] * r, y + d[1] * r, z + d[2] * r);
    };
    device.ImmBegin(kPrimitiveTriangles);
    device.ImmNormal(0.0f, 0.0f, 0.0f);
    for (const auto& face : kDodecahedronFaces)
    {
        for (int i = 1; i < 4; ++i)
        {
            corner(face[0]);
            corner(face[i]);
            corner(face[i + 1]);
        }
    }
    device.ImmEnd();
}
} // namespace

void DrawImmediateShape(GfxDevice& device, float x, float y, float z, float size, ImmediateShape shape)
{
    switch (shape)
    {
    case kImmediateShapeBox:
        DrawBox(device, x, y, z, size);
        break;
    case kImmediateShapeSphere:
        DrawSphere(device, x, y, z, size);
        break;
    default:
        ErrorString("Unknown ImmediateShape");
        break;
    }
}
