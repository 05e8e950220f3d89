/*
 * Tests the grid's cell lookup, bit numbering and trailer limit, and the planes of a box. Grids
 * come from a packed trailer, as SetFromTrailer expects, and lookups run with the scalar switch
 * both off and on so that the two paths can be compared.
 */
#include "Runtime/Visibility/OcclusionQuery.h"
#include "Runtime/Visibility/Tests/ScopedScalarRoutines.h"
#include "Runtime/Visibility/VisibilityGrid.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>

namespace
{
// The floats are copied bit for bit into the first six words. With counts 4, 3, 2 the cells
// measure 1 x 2 x 4, so (0.5, 2.5, 6.5) has quotients 1.5, 1.25 and 1.125 and lies in cell (1, 1,
// 1).
std::unique_ptr<VisibilityGrid> Grid(int nx, int ny, int nz)
{
    auto grid = std::make_unique<VisibilityGrid>();
    const float box[6] = {-1, 0, 2, 3, 6, 10};
    UInt32 trailer[7];
    std::memcpy(trailer, box, sizeof(box));
    trailer[6] = UInt32(nx) | UInt32(ny) << 8 | UInt32(nz) << 16;
    EXPECT_TRUE(grid->SetFromTrailer(trailer));
    return grid;
}

TEST(VisibilityGrid, CellOfClampsIntoTheGridOnBothPaths)
{
    const std::unique_ptr<VisibilityGrid> grid = Grid(4, 3, 2);
    struct Case
    {
        float point[3];
        SInt32 cell[3];
    } cases[] = {
        {{-1, 0, 2}, {0, 0, 0}},         {{3, 6, 10}, {3, 2, 1}}, // the maximum: quotient n, clamped to n - 1
        {{-50, -1, 1}, {0, 0, 0}},                                // below
        {{1e30f, 7, 11}, {3, 2, 1}},                              // above, far
        {{0.5f, 2.5f, 6.5f}, {1, 1, 1}},
    };
    for (bool scalar : {false, true})
    {
        ScopedScalarRoutines routines(scalar);
        for (const Case& c : cases)
        {
            SInt32 cell[3];
            grid->CellOf(c.point, cell);
            EXPECT_EQ(cell[0], c.cell[0]) << scalar;
            EXPECT_EQ(cell[1], c.cell[1]) << scalar;
            EXPECT_EQ(cell[2], c.cell[2]) << scalar;
        }
    }
    // The twins agree on random points in and around the grid.
    std::mt19937 random(11);
    // The range passes the box on both sides of each axis, so clamped and unclamped lookups both
    // occur.
    std::uniform_real_distribution<float> coordinate(-5, 15);
    for (int i = 0; i < 10000; ++i)
    {
        const float p[3] = {coordinate(random), coordinate(random), coordinate(random)};
        SInt32 simd[3], plain[3];
        grid->CellOf(p, simd);
        {
            // The inner scope ends before the next point, which puts the switch back for the first
            // lookup.
            ScopedScalarRoutines routines(true);
            grid->CellOf(p, plain);
        }
        ASSERT_TRUE(simd[0] == plain[0] && simd[1] == plain[1] && simd[2] == plain[2]) << p[0] << " " << p[1];
    }
}

TEST(VisibilityGrid, BitIndexAndTrailerLimit)
{
    const std::unique_ptr<VisibilityGrid> grid = Grid(2, 3, 4);
    // 1 + 2 * (2 + 3 * 3) = 23. Comparing the whole word below also shows that Set touched no
    // other bit in it.
    EXPECT_EQ(grid->BitIndex(1, 2, 3), 23);
    grid->Set(1, 2, 3);
    EXPECT_EQ(grid->bits[0], 1u << 23);
    EXPECT_TRUE(grid->IsSet(1, 2, 3));

    // 255 x 255 x 255 cells do not fit the set: the grid is left empty.
    UInt32 trailer[7] = {};
    trailer[6] = 0xFFFFFF;
    EXPECT_FALSE(grid->SetFromTrailer(trailer));
    EXPECT_EQ(grid->nx, 0);
}

TEST(VisibilityGrid, BoxPlanesFaceIntoTheBox)
{
    const float minimum[3] = {0, 0, 0}, maximum[3] = {1, 2, 3};
    float planes[6][4];
    BoxPlanes(minimum, maximum, planes);
    // For the maximum y face, 2 - y is 0 on the face and positive inside.
    const float expected[6][4] = {{1, 0, 0, 0},  {0, 1, 0, 0},  {0, 0, 1, 0},
                                  {-1, 0, 0, 1}, {0, -1, 0, 2}, {0, 0, -1, 3}};
    for (int i = 0; i < 6; ++i)
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(planes[i][k], expected[i][k]) << i << "," << k;
}
} // namespace
