// Detail patch meshes: every density byte of a patch becomes that many instances (scaled by the density and an
// ordered dither), placed at jittered spots of its sample cell, sized and tinted by noise, and written into one mesh
// per patch and render mode. Placement is seeded per cell, so a rebuilt patch is the same.
#include "Runtime/Terrain/DetailDatabase.h"

#include "Runtime/BaseClasses/NewObject.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/PerlinNoise.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Terrain/TerrainData.h"

#include <algorithm>
#include <cmath>

namespace
{
// The 8 x 8 ordered-dither matrix, indexed [x][y] by the sample's place inside the patch.
constexpr UInt8 kBayer[8][8] = {{1, 49, 13, 61, 4, 52, 16, 64}, {33, 17, 45, 29, 36, 20, 48, 32},
                                {9, 57, 5, 53, 12, 60, 8, 56},  {41, 25, 37, 21, 44, 28, 40, 24},
                                {3, 51, 15, 63, 2, 50, 14, 62}, {35, 19, 47, 31, 34, 18, 46, 30},
                                {11, 59, 7, 55, 10, 58, 6, 54}, {43, 27, 39, 23, 42, 26, 38, 22}};

// Gives a threshold strictly between 0 and 1: matrix entry 1 becomes 0.5 / 64 = 0.0078 and entry
// 64 becomes 63.5 / 64 = 0.992. Masking with 7 repeats the pattern after eight samples, so a patch
// may have more than eight samples a side.
float Dither(int x, int y)
{
    return (kBayer[x & 7][y & 7] - 0.5f) / 64.0f;
}

// The clamp matters because the noise-driven tint can leave 0..1, and an unclamped value would
// wrap in the byte. Rounds to nearest: 0.5 gives 127.5 and so 128.
UInt8 UnitToByte(float value)
{
    return UInt8(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f));
}

// Multiplies two bytes as fractions of 255. Adding 127 rounds to nearest, which keeps 255 neutral:
// 200 * 255 gives 200 again, and 128 * 128 gives 64.
UInt8 MultiplyBytes(UInt8 a, UInt8 b)
{
    return UInt8((a * b + 127) / 255);
}

// Both passes use this test, so they pick the same layers. Refusing a prototype without vertices
// also keeps the divisions by G away from zero.
bool PrototypeDrawsInMode(const DetailPrototype& prototype, int mode)
{
    return prototype.renderMode == mode && !prototype.vertices.empty();
}
} // namespace

// The fraction lost by truncation is shared out by the dither. With b = 3 and d = 0.5 the sum is
// 1.5 plus the threshold, so half of the cells get 2 instances and half get 1. A zero byte stays
// at 0, because the threshold is below 1.
int DetailDatabase::DitheredInstanceCount(int b, float d, int cellX, int cellY)
{
    return int(b * d + Dither(cellX, cellY));
}

// Counting pass: finds how many vertices and indices the patch needs in one mode, so the fill pass
// can reserve its arrays. Both outputs are totals over the layers that draw in the mode.
void DetailDatabase::ComputePatchVertexCount(const DetailPatch& patch, int mode, float density, int& vertexCount,
                                             int& indexCount) const
{
    vertexCount = indexCount = 0;
    const int S = m_PatchSamples;
    for (std::uint32_t k = 0; k < patch.layerIndices.size(); ++k)
    {
        const DetailPrototype& prototype = m_DetailPrototypes[patch.layerIndices[k]];
        if (!PrototypeDrawsInMode(prototype, mode))
            continue;
        const int G = int(prototype.vertices.size()), T = int(prototype.triangles.size());
        // The layers' density bytes lie one after another, S * S for each, row by row in cy.
        const UInt8* bytes = patch.numberOfObjects.data() + k * S * S;
        SInt64 n = 0;
        for (int cy = 0; cy < S; ++cy)
            for (int cx = 0; cx < S; ++cx)
                n += DitheredInstanceCount(bytes[cy * S + cx], density, cx, cy);
        // Cuts the layer to the whole instances that still fit under the vertex limit. Earlier
        // layers have already taken their share, so the order of layerIndices decides who loses
        // instances in a crowded patch.
        n = std::min<SInt64>(n, (kMaxPatchVertices - vertexCount) / G);
        vertexCount += int(n) * G;
        indexCount += int(n) * T;
    }
}

// Counts, then fills. Both passes must get the same mode and density, since the counts cap what
// the fill may place. Returns null when nothing would be drawn, which the renderer caches as an
// empty patch; otherwise the mesh passes to the caller, who must destroy it.
Mesh* DetailDatabase::BuildPatchMesh(int x, int y, const Vector3f& terrainSize, int mode, float density)
{
    int vertexCount, indexCount;
    ComputePatchVertexCount(GetPatch(x, y), mode, density, vertexCount, indexCount);
    if (vertexCount == 0 || indexCount == 0)
        return nullptr;
    Mesh* mesh = NewResetObject<Mesh>(kMemTerrain);
    mesh->AwakeObject(kAwakeFromCode);
    mesh->SetHideFlags(13);
    GeneratePatchMesh(*mesh, x, y, terrainSize, mode, density, vertexCount, indexCount);
    return mesh;
}

void DetailDatabase::GeneratePatchMesh(Mesh& mesh, int x, int y, const Vector3f& terrainSize, int mode, float density,
                                       int vertexCount, int indexCount)
{
    const DetailPatch& patch = GetPatch(x, y);
    const Heightmap& heightmap = m_Owner->GetHeightmap();
    const int P = m_PatchCount, S = m_PatchSamples;
    dynamic_array<Vector3f> positions(kMemTempAlloc), normals(kMemTempAlloc);
    dynamic_array<ColorRGBA32> colors(kMemTempAlloc);
    dynamic_array<Vector2f> uv0(kMemTempAlloc), uv1(kMemTempAlloc);
    dynamic_array<Vector4f> tangents(kMemTempAlloc);
    dynamic_array<UInt16> indices(kMemTempAlloc);
    positions.reserve(vertexCount), normals.reserve(vertexCount), colors.reserve(vertexCount);
    uv0.reserve(vertexCount), uv1.reserve(vertexCount), indices.reserve(indexCount);
    if (mode == kDetailBillboard)
        tangents.reserve(vertexCount);
    float largestHalfWidth = 0.0f, largestHeight = 0.0f;

    for (std::uint32_t k = 0; k < patch.layerIndices.size(); ++k)
    {
        const DetailPrototype& prototype = m_DetailPrototypes[patch.layerIndices[k]];
        if (!PrototypeDrawsInMode(prototype, mode))
            continue;
        const int G = int(prototype.vertices.size()), T = int(prototype.triangles.size());
        // Prototype normals are used just when there is one per vertex; otherwise the instance
        // takes the terrain's normal at its spot.
        const bool ownNormals = mode == kDetailMeshLit && int(prototype.normals.size()) == G;
        const UInt8* bytes = patch.numberOfObjects.data() + k * S * S;
        for (int cy = 0; cy < S; ++cy)
            for (int cx = 0; cx < S; ++cx)
            {
                const int b = bytes[cy * S + cx];
                if (b == 0)
                    continue;
                // Seeding per layer and cell keeps a cell's placement independent of how many
                // instances its neighbours drew. With P = 16, S = 8, patch (1, 2), layer 0 and
                // cell cx = 3, cy = 1, the seed is 18 * 1013 + 11 = 18245. The patch part is
                // unsigned, so large values wrap in a defined way.
                m_Random.SetSeed(UInt32((UInt32(x) * UInt32(P) + UInt32(y)) * 1013u + UInt32(k * S * S + cy * S + cx)));
                const int placed = int(positions.size());
                // Here the room left caps the byte before the density scales it. With room for 10
                // instances, b = 20 and density 0.5 this gives 5, where the counting formula gives
                // 10. Away from the limit both agree.
                int count = int(std::min(b, (kMaxPatchVertices - placed) / G) * density + Dither(cx, cy));
                // The arrays were sized by the counting pass, whose per-layer limit can differ from this per-cell
                // one near the vertex limit: never place more than it counted.
                count = std::min({count, (vertexCount - placed) / G, (indexCount - int(indices.size())) / T});
                for (int instance = 0; instance < count; ++instance)
                {
                    // The draw order is part of the result: X jitter, Z jitter, then for meshes a
                    // rotation. Adding or swapping a draw moves the instances that follow in the
                    // cell.
                    const float r1 = m_Random.GetFloat(), r2 = m_Random.GetFloat();
                    // Position as a fraction of the terrain's side. Patch 2 of 16 with 8 samples,
                    // cell 3 and jitter 0.5 gives (16 + 3 + 0.5) / 128 = 0.152.
                    const float nx = (x * S + cx + r1) / float(P * S);
                    const float nz = (y * S + cy + r2) / float(P * S);
                    const Vector3f ground(terrainSize.x * nx, heightmap.GetInterpolatedHeight(nx, nz),
                                          terrainSize.z * nz);
                    // Maps noise of -0.69 to 0 and 0.793 to 1. One value drives both tint and
                    // size, so healthy plants are also the large ones. It is not clamped: noise
                    // outside that span takes width and height slightly past their minimum or
                    // maximum.
                    const float t =
                        (PerlinNoise(ground.x * prototype.noiseSpread, ground.z * prototype.noiseSpread) + 0.69f) /
                        1.483f;
                    const ColorRGBA tintColor = prototype.healthyColor * t + prototype.dryColor * (1.0f - t);
                    const ColorRGBA32 tint(UnitToByte(tintColor.r), UnitToByte(tintColor.g), UnitToByte(tintColor.b),
                                           UnitToByte(tintColor.a));
                    const float width = prototype.minWidth + (prototype.maxWidth - prototype.minWidth) * t;
                    const float height = prototype.minHeight + (prototype.maxHeight - prototype.minHeight) * t;
                    // Vertex number where this instance starts; the prototype's own indices are
                    // shifted by it below.
                    const int first = int(positions.size());
                    Vector3f terrainNormal = heightmap.GetInterpolatedNormal(nx, nz);
                    if (mode == kDetailBillboard)
                    {
                        const float w = width * 0.5f;
                        // All vertices of a billboard sit on the ground point and carry their
                        // corner offset in the tangent. The order is lower left, upper left, upper
                        // right, lower right, and prototype vertices and uvs must follow it.
                        const Vector4f corners[4] = {Vector4f(-w, 0, 0, 0), Vector4f(-w, height, 0, 0),
                                                     Vector4f(w, height, 0, 0), Vector4f(w, 0, 0, 0)};
                        largestHalfWidth = std::max(largestHalfWidth, w);
                        largestHeight = std::max(largestHeight, height);
                        for (int i = 0; i < G; ++i)
                        {
                            positions.push_back(ground);
                            normals.push_back(terrainNormal);
                            tangents.push_back(corners[i & 3]);
                        }
                    }
                    else
                    {
                        const Quaternionf rotation =
                            AxisAngleToQuaternion(Vector3f(0, 1, 0), 2.0f * kPI * m_Random.GetFloat());
                        Matrix4x4f matrix;
                        matrix.MakeTranslationRotationScale(ground, rotation, Vector3f(width, height, width));
                        for (int i = 0; i < G; ++i)
                        {
                            positions.push_back(matrix.TransformPoint(prototype.vertices[i]));
                            // Own normals are turned with the instance but not adjusted for its
                            // scale.
                            normals.push_back(ownNormals ? rotation * prototype.normals[i] : terrainNormal);
                        }
                    }
                    for (int i = 0; i < G; ++i)
                    {
                        const ColorRGBA32& c = prototype.colors[i];
                        colors.push_back(ColorRGBA32(MultiplyBytes(c.r, tint.r), MultiplyBytes(c.g, tint.g),
                                                     MultiplyBytes(c.b, tint.b), MultiplyBytes(c.a, tint.a)));
                        uv0.push_back(prototype.uvs[i]);
                        // The whole instance shares one terrain coordinate, so its vertices sample
                        // the same spot there.
                        uv1.push_back(Vector2f(nx, nz));
                    }
                    // Indices are 16 bits wide, so kMaxPatchVertices must not exceed 65536 or they
                    // would wrap to other instances' vertices.
                    for (int i = 0; i < T; ++i)
                        indices.push_back(UInt16(prototype.triangles[i] + first));
                }
            }
    }

    // The number really placed, which can be below the vertexCount that was reserved.
    const int placed = int(positions.size());
    mesh.Clear();
    mesh.SetVertices(positions.data(), placed);
    mesh.SetNormals(normals.data(), placed);
    mesh.SetColors32(colors.data(), placed);
    mesh.SetUv(0, uv0.data(), placed);
    mesh.SetUv(1, uv1.data(), placed);
    if (mode == kDetailBillboard)
        mesh.SetTangents(tangents.data(), placed);
    mesh.SetIndices(indices.data(), int(indices.size()), 0, kMeshIndices16Bit);
    mesh.RecalculateBounds();
    if (mode == kDetailBillboard)
    {
        // Billboards grow sideways and upwards from their ground point in the shader.
        AABB bounds = mesh.GetBounds();
        // The recalculated bounds cover just the ground points. The shader's up vector can lean
        // with the camera, so height counts sideways as well. Half width 0.5 and height 2 add 2 to
        // the X and Z extents; Y gains 1 in extent and 1 in centre, which leaves the bottom in
        // place and raises the top by 2.
        const float grow = std::max(largestHalfWidth, largestHeight);
        Vector3f extent = bounds.m_Extent, center = bounds.m_Center;
        extent.x += grow;
        extent.z += grow;
        extent.y += largestHeight * 0.5f;
        center.y += largestHeight * 0.5f;
        mesh.SetBounds(AABB(center, extent));
    }
}
