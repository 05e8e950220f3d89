/*
 * Checks the triangle lists of a terrain patch of 17 by 17 vertices by geometry, for all sixteen
 * edge masks. Lists are built afresh, and their indices are turned back into grid points for
 * measuring area, winding and coverage. The tests first show that a list tiles the patch, then
 * that its border vertices fit a coarser neighbour, and last that the cached 16-bit lists equal
 * the fresh ones. No graphics device is needed.
 */
#include "Runtime/Terrain/TerrainIndexGenerator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>
#include <vector>

namespace
{
using namespace TerrainIndexGenerator;

struct Point
{
    // Row and column in vertex steps, 0 to 16 for patch vertices.
    double r, c;
};

Point VertexOf(UInt32 index)
{
    // Vertices are numbered row by row, 17 to a row: index 18 is row 1, column 1.
    return {double(index / 17), double(index % 17)};
}

// Twice the signed area in (r, c) coordinates; the full-resolution cell triangles give -1.
double Cross(const Point& a, const Point& b, const Point& p)
{
    return (b.r - a.r) * (p.c - a.c) - (b.c - a.c) * (p.r - a.r);
}

bool Inside(const Point (&t)[3], const Point& p)
{
    const double d0 = Cross(t[0], t[1], p), d1 = Cross(t[1], t[2], p), d2 = Cross(t[2], t[0], p);
    // Accepts either winding but is strict, so a point on a shared edge would count for neither
    // triangle.
    return (d0 < 0 && d1 < 0 && d2 < 0) || (d0 > 0 && d1 > 0 && d2 > 0);
}

int StitchedEdges(int mask)
{
    // A cleared bit marks a stitched edge: mask 5 has two bits set, so two edges are stitched.
    return 4 - __builtin_popcount(mask & 15);
}

std::vector<UInt32> Triangles(int mask)
{
    std::vector<UInt32> list(kMaxPatchIndices);
    list.resize(BuildPatchTriangles(mask, list.data()));
    return list;
}
} // namespace

TEST(TerrainIndexGeneratorTest, EveryMaskCoversThePatchOnceWithOneWinding)
{
    for (int mask = 0; mask < 16; ++mask)
    {
        SCOPED_TRACE(mask);
        const std::vector<UInt32> list = Triangles(mask);
        // 16 * 16 cells of two triangles make 1536 indices, and each stitched edge saves eight
        // triangles, or 24 indices. Mask 0 leaves 1440.
        ASSERT_EQ(list.size(), std::size_t(1536 - 24 * StitchedEdges(mask)));

        std::vector<std::array<Point, 3>> triangles;
        double area = 0.0;
        for (std::size_t i = 0; i < list.size(); i += 3)
        {
            const Point a = VertexOf(list[i]), b = VertexOf(list[i + 1]), c = VertexOf(list[i + 2]);
            const double cross = Cross(a, b, c);
            ASSERT_LT(cross, 0.0) << "triangle " << i / 3 << " is flipped or degenerate";
            area -= cross / 2.0;
            triangles.push_back({a, b, c});
        }
        // The area alone could hide an overlap that makes up for a hole, so the points below are
        // counted too.
        EXPECT_DOUBLE_EQ(area, 256.0);

        // Points off every edge direction the lists use, eight per cell side: each lies in exactly one triangle.
        std::vector<int> hits(128 * 128, 0);
        // The column gets a further 0.0158, which keeps points off the diagonals as well as the
        // grid lines.
        auto pointAt = [](int i) { return i / 8.0 + 0.0371; };
        for (const auto& t : triangles)
        {
            const Point tri[3] = {t[0], t[1], t[2]};
            const double r0 = std::min({t[0].r, t[1].r, t[2].r}), r1 = std::max({t[0].r, t[1].r, t[2].r});
            const double c0 = std::min({t[0].c, t[1].c, t[2].c}), c1 = std::max({t[0].c, t[1].c, t[2].c});
            // The upper bound is exclusive because the offset already puts that point beyond the
            // triangle's box.
            for (int i = int(r0 * 8); i < int(r1 * 8); ++i)
                for (int j = int(c0 * 8); j < int(c1 * 8); ++j)
                    hits[i * 128 + j] += Inside(tri, Point{pointAt(i), pointAt(j) + 0.0158});
        }
        for (int i = 0; i < 128 * 128; ++i)
            ASSERT_EQ(hits[i], 1) << "at cell point " << i / 128 << ", " << i % 128;
    }
}

TEST(TerrainIndexGeneratorTest, StitchedEdgesUseExactlyTheEvenVertices)
{
    // Edge per bit: bit 0 r = 0, bit 1 r = 16, bit 2 c = 16, bit 3 c = 0.
    auto onEdge = [](int bit, UInt32 index)
    {
        // Gives the position along the edge, or -1 when off it. A corner lies on two edges, so
        // each bit is asked separately.
        const int r = index / 17, c = index % 17;
        switch (bit)
        {
        case 0:
            return r == 0 ? c : -1;
        case 1:
            return r == 16 ? c : -1;
        case 2:
            return c == 16 ? r : -1;
        default:
            return c == 0 ? r : -1;
        }
    };
    for (int mask = 0; mask < 16; ++mask)
        for (int bit = 0; bit < 4; ++bit)
        {
            SCOPED_TRACE(testing::Message() << "mask " << mask << " edge " << bit);
            std::set<int> used;
            for (UInt32 index : Triangles(mask))
                if (onEdge(bit, index) >= 0)
                    used.insert(onEdge(bit, index));
            std::set<int> expected;
            const bool stitched = (mask & (1 << bit)) == 0;
            // A stitched edge expects 0, 2, up to 16, nine positions; a full one expects all 17.
            for (int k = 0; k <= 16; k += stitched ? 2 : 1)
                expected.insert(k);
            // A coarser neighbour has exactly the even vertices on the shared edge, so the two edges coincide.
            EXPECT_EQ(used, expected);
        }
}

TEST(TerrainIndexGeneratorTest, CachedListsMatchTheTrianglesAndHighMasksAlias)
{
    for (int mask = 0; mask < 32; ++mask)
    {
        SCOPED_TRACE(mask);
        int count = 0;
        const UInt16* indices = GetPatchIndices(mask, count);
        // Bits above the low four are ignored, so mask 21 must give the list of mask 5.
        const std::vector<UInt32> list = Triangles(mask & 15);
        ASSERT_EQ(std::size_t(count), list.size());
        EXPECT_TRUE(std::equal(list.begin(), list.end(), indices));
        int again = 0;
        // Compares pointers, not contents: a repeated call must return the same array.
        EXPECT_EQ(GetPatchIndices(mask, again), indices);
    }
    // Mask 15 is the regular grid of the full-resolution cells.
    const std::vector<UInt32> full = Triangles(15);
    EXPECT_EQ(full.size(), 1536u);
    // The first cell is split along the diagonal from vertex 0 to vertex 18.
    EXPECT_EQ(std::vector<UInt32>(full.begin(), full.begin() + 6), (std::vector<UInt32>{0, 1, 18, 0, 18, 17}));
}
