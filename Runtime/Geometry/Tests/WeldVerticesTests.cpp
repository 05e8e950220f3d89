/*
 * Checks WeldVertices on small hand-worked inputs and on a cube. The tests fill positions and
 * indices, pass an empty remap for the call to size, then inspect the arrays it rewrote in place.
 * The table covers results that can be written out in full, while the cube test compares against
 * copies taken before the call, so it does not depend on how the corners end up numbered.
 */
#include "Runtime/Geometry/WeldVertices.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
// One row of the table: positions and indices go in, and the fields after them are what must come
// out. remap has one entry per input vertex, so it is longer than keptPositions when something was
// merged.
struct WeldCase
{
    const char* name;
    std::vector<Vector3f> positions;
    std::vector<UInt16> indices;
    bool welded;
    std::vector<Vector3f> keptPositions;
    std::vector<UInt16> remap;
    std::vector<UInt16> rewrittenIndices;
};

const float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(WeldVertices, TableOfCases)
{
    const Vector3f a(1, 2, 3), b(4, 5, 6), c(7, 8, 9);
    // In the duplicates row the input b, a, b, c, a is renumbered 0, 1, 0, 2, 1; looking up the
    // old indices 0, 1, 2, 2, 3, 4 there gives 0, 1, 0, 0, 2, 1.
    const std::vector<WeldCase> cases = {
        {"no vertices", {}, {}, false, {}, {}, {}},
        {"no duplicates", {a, b, c}, {2, 1, 0}, false, {a, b, c}, {0, 1, 2}, {2, 1, 0}},
        {"duplicates keep first occurrence order",
         {b, a, b, c, a},
         {0, 1, 2, 2, 3, 4},
         true,
         {b, a, c},
         {0, 1, 0, 2, 1},
         {0, 1, 0, 0, 2, 1}},
        {"NaN never matches, not even itself",
         {Vector3f(kNaN, 0, 0), Vector3f(kNaN, 0, 0), a},
         {0, 1, 2},
         false,
         {Vector3f(kNaN, 0, 0), Vector3f(kNaN, 0, 0), a},
         {0, 1, 2},
         {0, 1, 2}},
    };
    for (const WeldCase& testCase : cases)
    {
        SCOPED_TRACE(testCase.name);
        dynamic_array<Vector3f> positions;
        positions.assign(testCase.positions.data(), testCase.positions.data() + testCase.positions.size());
        dynamic_array<UInt16> indices;
        indices.assign(testCase.indices.data(), testCase.indices.data() + testCase.indices.size());
        dynamic_array<UInt16> remap;
        EXPECT_EQ(testCase.welded, WeldVertices(positions, indices, remap));
        // A size mismatch must end the test here, because the loop below uses indices of positions
        // to read keptPositions.
        ASSERT_EQ(testCase.keptPositions.size(), positions.size());
        for (UInt32 i = 0; i < positions.size(); ++i)
        {
            const Vector3f& expected = testCase.keptPositions[i];
            // NaN is unequal even to itself, so an expected NaN needs isnan instead of a
            // comparison.
            if (std::isnan(expected.x))
                EXPECT_TRUE(std::isnan(positions[i].x));
            else
                EXPECT_TRUE(positions[i] == expected) << i;
        }
        EXPECT_EQ(testCase.remap, std::vector<UInt16>(remap.begin(), remap.end()));
        EXPECT_EQ(testCase.rewrittenIndices, std::vector<UInt16>(indices.begin(), indices.end()));
    }
}

TEST(WeldVertices, NegativeZeroWeldsWithZero)
{
    // The sign bit of each word falls out of the hash, so -0.0 meets 0.0 in its bucket and compares equal as a float.
    dynamic_array<Vector3f> positions;
    positions.push_back(Vector3f(0.0f, 1.0f, 0.0f));
    positions.push_back(Vector3f(2.0f, 2.0f, 2.0f));
    positions.push_back(Vector3f(-0.0f, 1.0f, -0.0f));
    dynamic_array<UInt16> indices;
    indices.push_back(2);
    indices.push_back(1);
    dynamic_array<UInt16> remap;
    EXPECT_TRUE(WeldVertices(positions, indices, remap));
    EXPECT_EQ(2u, positions.size());
    EXPECT_EQ(0, remap[2]);
    EXPECT_EQ(0, indices[0]);
    EXPECT_EQ(1, indices[1]);
    EXPECT_FALSE(std::signbit(positions[0].x)); // the first occurrence is the one kept
}

TEST(WeldVertices, CubeOfFourVerticesPerFaceWeldsToEightCorners)
{
    dynamic_array<Vector3f> positions;
    dynamic_array<UInt16> indices;
    // Each face: the four corners whose coordinate on its axis is the face's sign.
    for (int axis = 0; axis < 3; ++axis)
        for (float side : {-0.5f, 0.5f})
        {
            const UInt16 base = UInt16(positions.size());
            for (int corner = 0; corner < 4; ++corner)
            {
                // For axis 1, v[1] is the side, bit 0 of corner picks v[2] and bit 1 picks v[0].
                float v[3];
                v[axis] = side;
                v[(axis + 1) % 3] = (corner & 1) ? 0.5f : -0.5f;
                v[(axis + 2) % 3] = (corner & 2) ? 0.5f : -0.5f;
                positions.push_back(Vector3f(v[0], v[1], v[2]));
            }
            for (UInt16 i : {0, 1, 2, 2, 1, 3})
                indices.push_back(UInt16(base + i));
        }
    ASSERT_EQ(24u, positions.size());
    // The weld compacts positions and rewrites indices in place, so the comparisons below need
    // copies of both.
    const dynamic_array<Vector3f> original = positions;
    const dynamic_array<UInt16> originalIndices = indices;
    dynamic_array<UInt16> remap;
    EXPECT_TRUE(WeldVertices(positions, indices, remap));
    EXPECT_EQ(8u, positions.size());
    ASSERT_EQ(24u, remap.size());
    ASSERT_EQ(36u, indices.size());
    // The numbering may change, but each triangle corner must still land on the position it had
    // before.
    for (UInt32 i = 0; i < 36; ++i)
        EXPECT_TRUE(positions[indices[i]] == original[originalIndices[i]]) << i;
    for (UInt32 i = 0; i < 24; ++i)
        EXPECT_TRUE(positions[remap[i]] == original[i]) << i;
}
} // namespace
