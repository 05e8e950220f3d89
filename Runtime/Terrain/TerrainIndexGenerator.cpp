#include "Runtime/Terrain/TerrainIndexGenerator.h"

#include "Runtime/Allocator/MemoryLabels.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <array>

namespace TerrainIndexGenerator
{
namespace
{
struct TriangleWriter
{
    UInt32* out;
    int count = 0;
    void Add(int r0, int c0, int r1, int c1, int r2, int c2)
    {
        out[count++] = r0 * kPatchVertexSide + c0;
        out[count++] = r1 * kPatchVertexSide + c1;
        out[count++] = r2 * kPatchVertexSide + c2;
    }
};

// A corner piece as three (r, c) triangles or four: both edges stitched cover three cells of the corner block,
// one stitched edge the two cells along it.
struct Corner
{
    int triangleCount;
    int v[4][6];
};

// Indexed [corner][case]: corners (0, 16), (16, 16), (0, 0), (16, 0); cases: both stitched, row edge full and
// column edge stitched, row edge stitched and column edge full. The row edge is the corner's edge of constant r.
constexpr Corner kCorners[4][3] = {
    {{4, {{0, 14, 1, 15, 1, 14}, {1, 15, 2, 16, 2, 15}, {0, 16, 1, 15, 0, 14}, {2, 16, 1, 15, 0, 16}}},
     {3, {{0, 16, 1, 15, 0, 15}, {1, 15, 2, 16, 2, 15}, {2, 16, 1, 15, 0, 16}}},
     {3, {{1, 15, 1, 14, 0, 14}, {0, 16, 1, 15, 0, 14}, {1, 15, 0, 16, 1, 16}}}},
    {{4, {{15, 15, 16, 14, 15, 14}, {14, 16, 15, 15, 14, 15}, {15, 15, 16, 16, 16, 14}, {15, 15, 14, 16, 16, 16}}},
     {3, {{15, 15, 16, 16, 16, 15}, {14, 16, 15, 15, 14, 15}, {15, 15, 14, 16, 16, 16}}},
     {3, {{15, 14, 15, 15, 16, 14}, {15, 15, 16, 16, 16, 14}, {16, 16, 15, 15, 15, 16}}}},
    {{4, {{1, 1, 0, 2, 1, 2}, {2, 0, 1, 1, 2, 1}, {1, 1, 0, 0, 0, 2}, {1, 1, 2, 0, 0, 0}}},
     {3, {{1, 1, 0, 0, 0, 1}, {2, 0, 1, 1, 2, 1}, {1, 1, 2, 0, 0, 0}}},
     {3, {{1, 2, 1, 1, 0, 2}, {1, 1, 0, 0, 0, 2}, {0, 0, 1, 1, 1, 0}}}},
    {{4, {{16, 2, 15, 1, 15, 2}, {15, 1, 14, 0, 14, 1}, {16, 0, 15, 1, 16, 2}, {14, 0, 15, 1, 16, 0}}},
     {3, {{16, 0, 15, 1, 16, 1}, {15, 1, 14, 0, 14, 1}, {14, 0, 15, 1, 16, 0}}},
     {3, {{15, 1, 15, 2, 16, 2}, {16, 0, 15, 1, 16, 2}, {15, 1, 16, 0, 15, 0}}}},
};

struct CacheEntry
{
    bool built = false;
    dynamic_array<UInt16> indices{kMemTerrain};
};

// Process-wide; the terrain renders on the main thread only, so no lock.
std::array<CacheEntry, 16>& Cache()
{
    static std::array<CacheEntry, 16> cache;
    return cache;
}
} // namespace

int BuildPatchTriangles(int edgeMask, UInt32* out)
{
    const bool stitchRow0 = (edgeMask & 1) == 0;
    const bool stitchRow16 = (edgeMask & 2) == 0;
    const bool stitchCol16 = (edgeMask & 4) == 0;
    const bool stitchCol0 = (edgeMask & 8) == 0;
    TriangleWriter w{out};

    // Fans along the stitched edges cover cells 2 to 13; the corner pieces cover the two at each end.
    if (stitchRow0)
        for (int k = 1; k <= 6; ++k)
        {
            w.Add(1, 2 * k, 0, 2 * k, 1, 2 * k + 1);
            w.Add(0, 2 * k, 0, 2 * k + 2, 1, 2 * k + 1);
            w.Add(0, 2 * k + 2, 1, 2 * k + 2, 1, 2 * k + 1);
        }
    if (stitchRow16)
        for (int k = 1; k <= 6; ++k)
        {
            w.Add(15, 2 * k, 15, 2 * k + 1, 16, 2 * k);
            w.Add(16, 2 * k, 15, 2 * k + 1, 16, 2 * k + 2);
            w.Add(16, 2 * k + 2, 15, 2 * k + 1, 15, 2 * k + 2);
        }
    if (stitchCol16)
        for (int k = 1; k <= 6; ++k)
        {
            w.Add(2 * k, 16, 2 * k + 1, 15, 2 * k, 15);
            w.Add(2 * k + 1, 15, 2 * k, 16, 2 * k + 2, 16);
            w.Add(2 * k + 2, 16, 2 * k + 2, 15, 2 * k + 1, 15);
        }
    if (stitchCol0)
        for (int k = 1; k <= 6; ++k)
        {
            w.Add(2 * k, 0, 2 * k, 1, 2 * k + 1, 1);
            w.Add(2 * k + 1, 1, 2 * k + 2, 0, 2 * k, 0);
            w.Add(2 * k + 2, 0, 2 * k + 1, 1, 2 * k + 2, 1);
        }

    // Corners in the order (0, 16), (16, 16), (0, 0), (16, 0), each with its row edge and its column edge.
    const bool rowStitched[4] = {stitchRow0, stitchRow16, stitchRow0, stitchRow16};
    const bool colStitched[4] = {stitchCol16, stitchCol16, stitchCol0, stitchCol0};
    for (int corner = 0; corner < 4; ++corner)
    {
        const bool row = rowStitched[corner];
        const bool col = colStitched[corner];
        if (!row && !col)
            continue;
        const Corner& piece = kCorners[corner][row && col ? 0 : (col ? 1 : 2)];
        for (int t = 0; t < piece.triangleCount; ++t)
        {
            const int* v = piece.v[t];
            w.Add(v[0], v[1], v[2], v[3], v[4], v[5]);
        }
    }

    const int r0 = stitchRow0 ? 1 : 0;
    const int r1 = stitchRow16 ? 15 : 16;
    const int c0 = stitchCol0 ? 1 : 0;
    const int c1 = stitchCol16 ? 15 : 16;
    for (int c = c0; c < c1; ++c)
        for (int r = r0; r < r1; ++r)
        {
            w.Add(r, c, r, c + 1, r + 1, c + 1);
            w.Add(r, c, r + 1, c + 1, r + 1, c);
        }
    return w.count;
}

const UInt16* GetPatchIndices(int edgeMask, int& outCount)
{
    CacheEntry& entry = Cache()[edgeMask & 15];
    if (!entry.built)
    {
        UInt32 triangles[kMaxPatchIndices];
        const int count = BuildPatchTriangles(edgeMask, triangles);
        entry.indices.resize_zeroed(count);
        for (int i = 0; i < count; ++i)
            entry.indices[i] = static_cast<UInt16>(triangles[i]);
        entry.built = true;
    }
    outCount = static_cast<int>(entry.indices.size());
    return entry.indices.data();
}
} // namespace TerrainIndexGenerator
