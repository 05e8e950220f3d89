/*
 * Pins down the frustum helpers with projections whose answers can be worked out by hand. Most
 * tests build a projection, invert it and turn it into eight corners, then pass those, or a slice
 * cut from them, to the function under test. Corners 0 to 3 are the near face and 4 to 7 the far
 * face, each going round its face, so indices such as 5 and 7 are diagonal opposites. The
 * circumsphere tests pass their points in directly.
 */
#include "Runtime/Geometry/FrustumGeometry.h"
#include "Runtime/Math/Matrix4x4.h"

#include "Runtime/Math/Tests/MathTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace
{
// The corners come back through the array because ASSERT_TRUE needs a function returning void. A
// singular projection ends the helper before the array is filled.
void CornersOfProjection(const Matrix4x4f& projection, Vector3f corners[8])
{
    Matrix4x4f inverse;
    ASSERT_TRUE(InvertMatrix4x4General(projection, inverse));
    GetFrustumCorners(inverse, corners);
}

TEST(FrustumGeometryTest, CornersFollowTheDeviceCubeOrder)
{
    Matrix4x4f perspective;
    // With a 90 degree vertical angle the half height equals the distance, and aspect 2 doubles
    // that for the half width: 2 by 1 at distance 1.
    perspective.MakePerspective(90, 2, 1, 10);
    Vector3f corners[8];
    CornersOfProjection(perspective, corners);
    // Looking down -z: the near face at z = -1 is 2 x 1 wide, the far face ten times that.
    const Vector3f expected[8] = {{-2, -1, -1},    {2, -1, -1},    {2, 1, -1},    {-2, 1, -1},
                                  {-20, -10, -10}, {20, -10, -10}, {20, 10, -10}, {-20, 10, -10}};
    for (int i = 0; i < 8; ++i)
    {
        SCOPED_TRACE(i);
        ExpectVectorNear(expected[i], corners[i]);
    }
}

TEST(FrustumGeometryTest, SliceCornersInterpolateFromNearToFar)
{
    Matrix4x4f ortho;
    ortho.MakeOrtho(-1, 1, -2, 2, 2, 12);
    Vector3f corners[8];
    CornersOfProjection(ortho, corners);
    Vector3f slice[8];
    // The fractions run linearly over the depth from 2 to 12: 0.25 gives z = -(2 + 2.5) = -4.5 and
    // 0.5 gives z = -7.
    GetFrustumSliceCorners(corners, 0.25f, 0.5f, slice);
    ExpectVectorNear(Vector3f(-1, -2, -4.5f), slice[0]);
    ExpectVectorNear(Vector3f(1, 2, -4.5f), slice[2]);
    ExpectVectorNear(Vector3f(-1, -2, -7), slice[4]);
    ExpectVectorNear(Vector3f(1, 2, -7), slice[6]);

    // The full range must give the corners back by plain ==, without the tolerance used above.
    GetFrustumSliceCorners(corners, 0, 1, slice);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(slice[i], corners[i]);
}

TEST(FrustumGeometryTest, BoundingSphereOfAThinSliceLiesOnTheFarDiagonal)
{
    Matrix4x4f perspective;
    perspective.MakePerspective(60, 1.5f, 1, 100);
    Vector3f corners[8], slice[8];
    CornersOfProjection(perspective, corners);
    // The slice is about 1 deep but over 50 away, so the sphere on the far diagonal 5-7 already
    // holds the slightly smaller near face.
    GetFrustumSliceCorners(corners, 0.5f, 0.51f, slice);

    Vector3f center;
    float radius;
    FrustumBoundingSphere(slice, center, radius);
    ExpectVectorNear((slice[5] + slice[7]) * 0.5f, center);
    EXPECT_NEAR(radius, Magnitude(slice[5] - slice[7]) * 0.5f, 1e-4f);
}

TEST(FrustumGeometryTest, BoundingSphereFallsBackToTheNearEdge)
{
    // A near face much taller than the tiny far face right behind it: the sphere on the near edge 0-3 holds 5 and 7.
    const Vector3f corners[8] = {{-0.1f, -1, 0},       {0.1f, -1, 0},       {0.1f, 1, 0},       {-0.1f, 1, 0},
                                 {-0.1f, -0.1f, 0.1f}, {0.1f, -0.1f, 0.1f}, {0.1f, 0.1f, 0.1f}, {-0.1f, 0.1f, 0.1f}};
    Vector3f center;
    float radius;
    FrustumBoundingSphere(corners, center, radius);
    ExpectVectorNear(Vector3f(-0.1f, 0, 0), center);
    EXPECT_NEAR(radius, 1, 1e-5f);
}

TEST(FrustumGeometryTest, BoundingSphereOfACubeIsItsCircumsphere)
{
    Matrix4x4f ortho;
    ortho.MakeOrtho(-1, 1, -1, 1, 1, 3); // the cube around (0, 0, -2)
    Vector3f corners[8];
    CornersOfProjection(ortho, corners);
    Vector3f center;
    float radius;
    FrustumBoundingSphere(corners, center, radius);
    ExpectVectorNear(Vector3f(0, 0, -2), center);
    EXPECT_NEAR(radius, std::sqrt(3.0f), 1e-4f);
}

TEST(FrustumGeometryTest, BoundingSphereHoldsEveryCornerOfSymmetricFrustums)
{
    // The fixed seed avoids a different random sequence on each run.
    std::mt19937 random(12345);
    std::uniform_real_distribution<float> fov(5, 170), aspect(0.2f, 5), nearPlane(0.01f, 10), depth(0.01f, 1000);
    for (int i = 0; i < 500; ++i)
    {
        // Drawn first because it is used twice: the far plane is this plus a positive depth, so it
        // lies beyond the near plane.
        const float zNear = nearPlane(random);
        Matrix4x4f projection;
        projection.MakePerspective(fov(random), aspect(random), zNear, zNear + depth(random));
        Vector3f corners[8];
        CornersOfProjection(projection, corners);
        Vector3f center;
        float radius;
        FrustumBoundingSphere(corners, center, radius);
        for (int c = 0; c < 8; ++c)
            ASSERT_LE(Magnitude(corners[c] - center), radius * 1.001f + 1e-4f) << "frustum " << i << " corner " << c;
    }
}

TEST(FrustumGeometryTest, CircumsphereOfFourPointsOnASphere)
{
    Vector3f center;
    float radius;
    // All four points lie 2 away from (1, 2, 3).
    TetrahedronCircumsphere(Vector3f(3, 2, 3), Vector3f(1, 4, 3), Vector3f(1, 2, 5), Vector3f(-1, 2, 3), center,
                            radius);
    ExpectVectorNear(Vector3f(1, 2, 3), center);
    EXPECT_NEAR(radius, 2, 1e-5f);
}

TEST(FrustumGeometryTest, CircumsphereOfCoplanarPointsIsNotFinite)
{
    Vector3f center;
    float radius;
    TetrahedronCircumsphere(Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0), Vector3f(1, 1, 0), center, radius);
    // One non-finite value is enough, so a caller has to check the centre as well as the radius.
    EXPECT_FALSE(std::isfinite(center.x) && std::isfinite(center.y) && std::isfinite(center.z) &&
                 std::isfinite(radius));
}
} // namespace
