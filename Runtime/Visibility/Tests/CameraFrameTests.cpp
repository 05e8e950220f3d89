/*
 * Tests the camera frame's planes, box tests and screen rectangles against values worked out by
 * hand, and the matrix inverse by multiplying back to the identity. The frame tests fill an
 * OcclusionCamera, turn it into a CameraFrame with Build and then query the frame. Where both code
 * paths are covered, ScopedScalarRoutines is declared before Build so that building and querying
 * run under the same choice. The last test compares the two paths with each other on random input
 * and so needs no expected values.
 */
#include "Runtime/Visibility/CameraFrame.h"
#include "Runtime/Visibility/OcclusionQuery.h"
#include "Runtime/Visibility/RowMatrix.h"
#include "Runtime/Visibility/Tests/ScopedScalarRoutines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

namespace
{
// A camera at the origin looking along +z with a 90-degree view: w = z, clip z from -w (z = 1) to w (z = 100).
OcclusionCamera PerspectiveCamera()
{
    OcclusionCamera camera;
    camera.Construct();
    const float n = 1.0f, f = 100.0f;
    // Row 2 maps z = 1 to (101 - 200) / 99 = -1 and z = 100 to (10100 - 200) / 99 = 100, the two
    // ends of -w to w.
    const float rows[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, (f + n) / (f - n), -2 * f * n / (f - n), 0, 0, 1, 0};
    const float position[3] = {0, 0, 0};
    camera.SetMatrices(rows, position, 0, true);
    return camera;
}

struct Box
{
    // Minimum corner in v[0..2] and maximum in v[4..6], each followed by w = 1, so v + 4 passes
    // the maximum corner.
    float v[8];
    Box(float x0, float y0, float z0, float x1, float y1, float z1) : v{x0, y0, z0, 1, x1, y1, z1, 1} {}
};

TEST(CameraFrame, BuildsUnnormalisedWorldPlanesSelectorsAndColumns)
{
    for (bool scalar : {false, true})
    {
        ScopedScalarRoutines routines(scalar);
        OcclusionCamera camera = PerspectiveCamera();
        const float extra[1][4] = {{1, 0, 0, -0.5f}};
        camera.SetExtraPlanes(extra, 1);
        CameraFrame frame;
        CameraFrame::Build(camera, frame);
        // Six frustum planes come first, so the one extra plane is at index 6.
        EXPECT_EQ(frame.planeCount, 7);
        EXPECT_EQ(frame.mirrored, 0);
        // Near: row 2 + row 3 of the matrix; left: row 0 + row 3.
        const float a = 101.0f / 99.0f, b = -200.0f / 99.0f;
        const float nearPlane[4] = {0, 0, a + 1, b};
        // This is the plain sum of the rows, not divided by its length of sqrt(2).
        const float leftPlane[4] = {1, 0, 1, 0};
        for (int k = 0; k < 4; ++k)
        {
            EXPECT_FLOAT_EQ(frame.planes[0][k], nearPlane[k]) << k;
            EXPECT_FLOAT_EQ(frame.planes[2][k], leftPlane[k]) << k;
            EXPECT_EQ(frame.planes[6][k], extra[0][k]);
            EXPECT_EQ(frame.planeCopies[6][k], extra[0][k]);
            EXPECT_EQ(frame.columns[2][k], camera.matrix[k * 4 + 2]);
        }
        // The left plane's positive x selects 1 and its zero y selects 0; the near plane's
        // distance b is negative and selects 0.
        EXPECT_EQ(frame.selectors[2][0], 1.0f);
        EXPECT_EQ(frame.selectors[2][1], 0.0f);
        EXPECT_EQ(frame.selectors[0][3], 0.0f); // the distance component counts too
    }
}

TEST(CameraFrame, MirroredMatrixAndAlternativeDescription)
{
    OcclusionCamera camera = PerspectiveCamera();
    // Negating one axis flips the camera's handedness, which Build reports as mirrored.
    camera.matrix[0] = -1.0f;
    CameraFrame frame;
    CameraFrame::Build(camera, frame);
    EXPECT_EQ(frame.mirrored, 1);

    // A view at z = 5 looking along +z, given as the engine's column-major matrix, and a 90-degree frustum.
    OcclusionCamera alternative;
    alternative.Construct();
    alternative.useAlternative = 1;
    // Element 14 is the z translation in column-major order; moving the world by -5 puts the
    // camera at z = 5.
    alternative.viewMatrix[14] = -5.0f;
    const float frustum[6] = {-1, 1, 1, -1, 1, 100};
    std::memcpy(alternative.frustum, frustum, sizeof(frustum));
    CameraFrame::Build(alternative, frame);
    EXPECT_FLOAT_EQ(frame.position[2], 5.0f);
    EXPECT_FLOAT_EQ(frame.matrix[10], 100.0f / 99.0f);
    // Here clip z starts at 0 instead of -w: at world z = 6, one unit ahead of the camera, 600 /
    // 99 - 600 / 99 = 0.
    EXPECT_FLOAT_EQ(frame.matrix[11], -100.0f / 99.0f - 5.0f * 100.0f / 99.0f);
    EXPECT_FLOAT_EQ(frame.matrix[15], -5.0f);
}

TEST(CameraFrame, BoxTestsAtTheirEdges)
{
    for (bool scalar : {false, true})
    {
        ScopedScalarRoutines routines(scalar);
        OcclusionCamera camera = PerspectiveCamera();
        CameraFrame frame;
        CameraFrame::Build(camera, frame);

        // The right plane is w - x > 0: at z = 2, x = 2 lies on it.
        const Box onPlane(2, 0, 2, 3, 1, 2);
        // The box's best corner gives w - x = 2 - 2 = 0, and the test wants more than 0.
        EXPECT_FALSE(frame.BoxInsidePair(onPlane.v));
        const Box across(1.9f, 0, 2, 3, 1, 2.5f);
        // The corner x = 1.9, z = 2.5 gives 0.6, so one box corner inside the plane is enough.
        EXPECT_TRUE(frame.BoxInsidePair(across.v));

        // A flat square at z = 2 lands on pixels 63.5 .. 95.25.
        ScreenRect rect;
        const Box square(0, 0, 2, 1, 1, 2);
        // x / w = 0.5 lands on 63.5 + 63.5 * 0.5 = 95.25, and the expected edges round outward to
        // 63 and 96.
        EXPECT_EQ(frame.BoxScreenRect(rect, square.v, square.v + 4), 1);
        EXPECT_EQ(rect.left, 63);
        EXPECT_EQ(rect.top, 63);
        EXPECT_EQ(rect.right, 96);
        EXPECT_EQ(rect.bottom, 96);
        const float a = 101.0f / 99.0f, b = -200.0f / 99.0f;
        // The depth is clip z before division by w: 202 / 99 - 200 / 99 = 2 / 99.
        EXPECT_FLOAT_EQ(frame.BoxNearestDepth(square.v), a * 2 + b);

        // Straddling the near plane with corners behind the eye: inside, and the rectangle is clamped per corner.
        const Box straddle(0, 0, -1, 1, 1, 2);
        EXPECT_TRUE(frame.BoxInsidePair(straddle.v));
        EXPECT_EQ(frame.BoxScreenRect(rect, straddle.v, straddle.v + 4), 2);
        EXPECT_EQ(rect.left, 0);
        EXPECT_EQ(rect.right, 128);

        // Entirely behind: depth 0 both ways.
        const Box behind(-1, -1, -5, 1, 1, -2);
        // Clip z is negative at every corner, so the 0 is a lower limit and not a computed depth.
        EXPECT_EQ(frame.BoxNearestDepth(behind.v), 0.0f);
        EXPECT_EQ(frame.BoxFarthestDepth(behind.v), 0.0f);
        EXPECT_FALSE(frame.BoxInsidePair(behind.v));

        // Covering the whole view: the rectangle reaches past both edges.
        const Box wide(-100, -100, 2, 100, 100, 3);
        EXPECT_EQ(frame.BoxScreenRect(rect, wide.v, wide.v + 4), 1);
        EXPECT_LT(rect.left, 0);
        EXPECT_LT(rect.top, 0);
        EXPECT_GT(rect.right, 128);
        EXPECT_GT(rect.bottom, 128);
    }
}

TEST(CameraFrame, MatrixInverseTakesTheAffinePathAndInvertsProjections)
{
    // The last rows pick the path: (0, 0, 0, 1) goes through InvertAffine, (0, 0, 1, 0) through
    // the minors.
    const float affine[16] = {0, -2, 0, 3, 1, 0, 0, -1, 0, 0, 4, 2, 0, 0, 0, 1};
    const float projection[16] = {1, 0, 0.2f, 0, 0, 1.5f, 0, 0, 0, 0, 1.02f, -2.02f, 0, 0, 1, 0};
    for (const float* source : {affine, projection})
    {
        float inverse[16];
        std::memcpy(inverse, source, sizeof(inverse));
        ASSERT_TRUE(RowMatrix::Invert(inverse));
        float product[16];
        RowMatrix::Multiply(source, inverse, product);
        for (int i = 0; i < 16; ++i)
            EXPECT_NEAR(product[i], i % 5 == 0 ? 1.0f : 0.0f, 1e-5f) << i;
    }
    float singular[16] = {};
    // With 1 in its last element the zero matrix takes the affine path, where the determinant is
    // 0.
    singular[15] = 1.0f;
    EXPECT_FALSE(RowMatrix::Invert(singular));
    EXPECT_EQ(singular[15], 1.0f);
}

TEST(CameraFrame, SSE2AndScalarAgreeOnRandomBoxesAndMatrices)
{
    std::mt19937 random(1234);
    std::uniform_real_distribution<float> entry(-2.0f, 2.0f), coordinate(-20.0f, 20.0f), extent(0.0f, 8.0f);
    std::uniform_int_distribution<int> planes(0, 16);
    int inside = 0, behind = 0;
    for (int i = 0; i < 10000; ++i)
    {
        OcclusionCamera camera;
        camera.Construct();
        float m[16];
        for (float& v : m)
            v = entry(random);
        const float position[3] = {coordinate(random), coordinate(random), coordinate(random)};
        camera.SetMatrices(m, position, 0, false);
        float extra[16][4];
        for (auto& plane : extra)
            for (float& v : plane)
                v = entry(random);
        // About a third of the cameras get extra planes, as 6 of the 17 values from 0 to 16 are
        // multiples of 3. The count is then drawn anew and may be 0.
        camera.SetExtraPlanes(extra, planes(random) % 3 == 0 ? planes(random) : 0);
        float x = coordinate(random), y = coordinate(random), z = coordinate(random);
        const Box box(x, y, z, x + extent(random), y + extent(random), z + extent(random));

        CameraFrame frames[2];
        bool in[2];
        float nearest[2], farthest[2];
        int kind[2];
        ScreenRect rects[2];
        for (int path = 0; path < 2; ++path)
        {
            ScopedScalarRoutines routines(path == 1);
            CameraFrame::Build(camera, frames[path]);
            in[path] = frames[path].BoxInsidePair(box.v);
            nearest[path] = frames[path].BoxNearestDepth(box.v);
            farthest[path] = frames[path].BoxFarthestDepth(box.v);
            kind[path] = frames[path].BoxScreenRect(rects[path], box.v, box.v + 4);
        }
        // A byte comparison is stricter than ==, as it tells -0 from 0.
        ASSERT_EQ(std::memcmp(&frames[0], &frames[1], sizeof(CameraFrame)), 0) << i;
        ASSERT_EQ(in[0], in[1]) << i;
        ASSERT_EQ(nearest[0], nearest[1]) << i;
        ASSERT_EQ(farthest[0], farthest[1]) << i;
        ASSERT_EQ(kind[0], kind[1]) << i;
        ASSERT_EQ(std::memcmp(&rects[0], &rects[1], sizeof(ScreenRect)), 0) << i;
        inside += in[0] ? 1 : 0;
        behind += kind[0] == 2 ? 1 : 0;
    }
    // Both answers of each test occur often enough for the agreement to mean something.
    EXPECT_GT(inside, 1000);
    EXPECT_LT(inside, 9000);
    EXPECT_GT(behind, 1000);
}
} // namespace
