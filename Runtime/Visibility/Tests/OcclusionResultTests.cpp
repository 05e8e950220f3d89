/*
 * Checks OcclusionQuery::IsAABBVisible against results written by hand instead of results produced
 * by a query run. The fixture fills either a depth result, a wall seen through a depth buffer, or
 * an area result, a small voxel grid, in zeroed memory. Both use the same camera frame, and
 * Visible passes a box to the test. The depth and area tests run once with the scalar routines
 * switched on and once without, and both runs must give the same answers.
 */
#include "Runtime/Visibility/OcclusionQuery.h"
#include "Runtime/Visibility/Tests/ScopedScalarRoutines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
constexpr float kNear = 1.0f, kFar = 100.0f;
// Depth before the division by w is kA * z + kB: -1 at z = 1 and 100 at z = 100.
constexpr float kA = (kFar + kNear) / (kFar - kNear), kB = -2 * kFar * kNear / (kFar - kNear);

// A camera at the origin looking along +z with a 90-degree view.
CameraFrame FrameAlongZ()
{
    OcclusionCamera camera;
    camera.Construct();
    const float rows[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, kA, kB, 0, 0, 1, 0};
    const float position[3] = {0, 0, 0};
    // The matrix is already in rows, hence true; mode 0 leaves the depth row alone, so KeyAt can
    // use the same formula.
    camera.SetMatrices(rows, position, 0, true);
    CameraFrame frame;
    CameraFrame::Build(camera, frame);
    return frame;
}

// Depth keys are the upper 16 bits of the float. Positive floats sort like their bit patterns, so
// keys compare as integers: z = 5 gives about 3.08 and key 0x4045, z = 10 about 8.18 and key
// 0x4102.
UInt16 KeyAt(float z)
{
    const float depth = kA * z + kB;
    UInt32 bits;
    std::memcpy(&bits, &depth, 4);
    return UInt16(bits >> 16);
}

// Owns the result memory. Zeroed bytes mean that neither kind is set until one of the Make
// functions runs.
class OcclusionResultTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_Memory.assign(kOcclusionResultBytes, 0);
        // At may round the address up, so m_Result need not equal m_Memory.data(). Visible passes
        // the raw pointer, which goes through the same rounding.
        m_Result = OcclusionResult::At(m_Memory.data());
    }
    // A depth result with everything behind a wall at z = 5 within the scene box [-10, 10] x [-10, 10] x [0, 50].
    void MakeDepthResult()
    {
        m_Result->depthKind = 1;
        DepthResultBody& body = m_Result->depth;
        body.frame = FrameAlongZ();
        const float sceneMin[3] = {-10, -10, 0}, sceneMax[3] = {10, 10, 50};
        std::memcpy(body.sceneMin, sceneMin, sizeof(sceneMin));
        std::memcpy(body.sceneMax, sceneMax, sizeof(sceneMax));
        body.valid = 1;
        for (UInt16& depth : body.depth)
            depth = KeyAt(5.0f);
    }
    // A 2 x 2 x 2 grid over [-4, 4] x [-4, 4] x [10, 18] with only voxel (1, 1, 1) visible.
    void MakeAreaResult(bool withCells)
    {
        m_Result->areaKind = 1;
        AreaResultBody& body = m_Result->area;
        body.frame = FrameAlongZ();
        VisibilityGrid& grid = body.grid;
        // The trailer is seven words: the six bounds as floats, then the voxel counts with 8 bits
        // per axis. Each voxel here is 4 units wide, so voxel (1, 1, 1) covers [0, 4] x [0, 4] x
        // [14, 18].
        const float bounds[6] = {-4, -4, 10, 4, 4, 18};
        UInt32 trailer[7];
        std::memcpy(trailer, bounds, sizeof(bounds));
        trailer[6] = withCells ? (2u | 2u << 8 | 2u << 16) : 0u;
        grid.SetFromTrailer(trailer);
        if (withCells)
            grid.Set(1, 1, 1);
        // Matches the frame's camera at the origin; the grid keeps its own copy of the position.
        std::memset(grid.cameraPosition, 0, sizeof(grid.cameraPosition));
        grid.valid = 1;
    }
    bool Visible(float x0, float y0, float z0, float x1, float y1, float z1) const
    {
        const float minimum[3] = {x0, y0, z0}, maximum[3] = {x1, y1, z1};
        return OcclusionQuery::IsAABBVisible(m_Memory.data(), minimum, maximum);
    }

    std::vector<UInt8> m_Memory;
    OcclusionResult* m_Result = nullptr;
};

TEST_F(OcclusionResultTest, WithoutAKindOrAValidDepthEveryBoxIsVisible)
{
    EXPECT_TRUE(Visible(-1, -1, -20, 1, 1, -10)); // even one behind the camera
    MakeDepthResult();
    // The kind alone is not enough: this box is behind the wall, yet it counts as visible while
    // the depth is not valid.
    m_Result->depth.valid = 0;
    EXPECT_TRUE(Visible(-1, -1, 10, 1, 1, 11));
    // The box pointers are null too, so a missing result has to be noticed before the box is read.
    EXPECT_TRUE(OcclusionQuery::IsAABBVisible(nullptr, nullptr, nullptr));
}

TEST_F(OcclusionResultTest, DepthTestOnBothPaths)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (bool scalar : {false, true})
    {
        ScopedScalarRoutines routines(scalar);
        MakeDepthResult();
        struct Case
        {
            const char* name;
            float box[6];
            bool visible;
        };
        // Boxes that reach past the scene box, or whose coordinates are huge or not a number,
        // count as visible, because the depth buffer cannot prove them hidden.
        const Case cases[] = {
            {"behind the wall", {-1, -1, 10, 1, 1, 11}, false},
            {"before the wall", {-1, -1, 3, 1, 1, 4}, true},
            {"outside the frustum", {-1, -1, -5, 1, 1, -3}, false},
            {"sticking out of the scene", {-1, -1, 10, 11, 1, 11}, true},
            {"huge coordinate", {-1, -1, 10, 1e36f, 1, 11}, true},
            {"not a number", {-1, -1, 10, nan, 1, 11}, true},
        };
        for (const Case& c : cases)
            EXPECT_EQ(Visible(c.box[0], c.box[1], c.box[2], c.box[3], c.box[4], c.box[5]), c.visible)
                << c.name << " scalar " << scalar;

        // One far pixel inside the box's rectangle makes it visible: the first pixel, or one further in.
        const float box[8] = {-1, -1, 10, 1, 1, 1, 11, 1};
        ScreenRect rect;
        // The rectangle comes from the frame the test itself uses. Its right and bottom edges are
        // exclusive, so the last pixel inside is (right - 1, bottom - 1).
        ASSERT_EQ(m_Result->depth.frame.BoxScreenRect(rect, box, box + 4), 1);
        for (const auto& [x, y] : {std::pair{rect.left, rect.top}, std::pair{rect.right - 1, rect.bottom - 1}})
        {
            // Rebuilds the wall, so that exactly one pixel is far in each pass.
            MakeDepthResult();
            m_Result->depth.depth[DepthBufferIndex(x, y)] = 0xFFFF;
            EXPECT_TRUE(Visible(-1, -1, 10, 1, 1, 11)) << x << ", " << y;
        }
        // Just outside the rectangle changes nothing.
        MakeDepthResult();
        m_Result->depth.depth[DepthBufferIndex(rect.right, rect.bottom)] = 0xFFFF;
        EXPECT_FALSE(Visible(-1, -1, 10, 1, 1, 11));
    }
}

TEST_F(OcclusionResultTest, AreaTestOnBothPaths)
{
    for (bool scalar : {false, true})
    {
        ScopedScalarRoutines routines(scalar);
        MakeAreaResult(false);
        // An empty grid: the frustum alone decides.
        EXPECT_TRUE(Visible(-1, -1, 11, 1, 1, 12));
        EXPECT_FALSE(Visible(-1, -1, -5, 1, 1, -3));

        MakeAreaResult(true);
        struct Case
        {
            const char* name;
            float box[6];
            bool visible;
        };
        // Boxes beyond the far face are judged by where the view from the origin crosses the grid.
        // For x from 1 to 3 at z = 20, the rays meet z = 18 at 0.9 to 2.7, inside the visible
        // voxel; from -3 to -1 they pass through clear ones.
        const Case cases[] = {
            {"inside the grid, clear voxel", {-3, -3, 11, -1, -1, 12}, false},
            {"inside the grid, visible voxel", {1, 1, 15, 3, 3, 17}, true},
            {"across the grid's edge onto the visible voxel", {1, 1, 16, 3, 3, 20}, true},
            {"beyond the far face, behind the visible voxel", {1, 1, 20, 3, 3, 21}, true},
            {"beyond the far face, behind clear voxels", {-3, -3, 20, -1, -1, 21}, false},
            {"outside the frustum", {-3, -3, -12, -1, -1, -11}, false},
        };
        for (const Case& c : cases)
            EXPECT_EQ(Visible(c.box[0], c.box[1], c.box[2], c.box[3], c.box[4], c.box[5]), c.visible)
                << c.name << " scalar " << scalar;
    }
}
} // namespace
