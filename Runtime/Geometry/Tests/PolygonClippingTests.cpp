#include "Runtime/Geometry/BoundsMinMax.h"
#include "Runtime/Geometry/FrustumGeometry.h"
#include "Runtime/Geometry/Plane.h"
#include "Runtime/Geometry/PolygonClipping.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
const Plane kRightOfOne(1, 0, 0, -1); // keeps x >= 1

struct ClipResult
{
    bool kept;
    std::vector<Vector3f> vertices;
    std::vector<Vector3f> newPoints;
};

ClipResult Clip(const std::vector<Vector3f>& polygon, const Plane& plane)
{
    Vector3f out[kMaxPolygonVertices];
    Vector3f newPoints[kMaxPolygonVertices + 2];
    newPoints[0] = newPoints[1] = Vector3f(7, 7, 7); // two points from an earlier clip
    int newPointCount = 2;
    std::uint8_t count = 99;
    const bool kept =
        ClipPolygonByPlane(int(polygon.size()), polygon.data(), plane, count, out, newPointCount, newPoints);
    EXPECT_EQ(kept, count > 0);
    EXPECT_EQ(newPoints[0], Vector3f(7, 7, 7));
    return {kept, std::vector<Vector3f>(out, out + count),
            std::vector<Vector3f>(newPoints + 2, newPoints + newPointCount)};
}

TEST(PolygonClippingTest, WhollyInsidePolygonComesBackRotatedByOne)
{
    const ClipResult r = Clip({Vector3f(1, 0, 0), Vector3f(3, 0, 0), Vector3f(2, 5, 1)}, kRightOfOne);
    EXPECT_TRUE(r.kept);
    EXPECT_EQ(r.vertices, (std::vector<Vector3f>{Vector3f(3, 0, 0), Vector3f(2, 5, 1), Vector3f(1, 0, 0)}));
    EXPECT_TRUE(r.newPoints.empty());
}

TEST(PolygonClippingTest, WhollyOutsidePolygonVanishes)
{
    const ClipResult r = Clip({Vector3f(0, 0, 0), Vector3f(0.5f, 0, 0), Vector3f(0.9f, 5, 1)}, kRightOfOne);
    EXPECT_FALSE(r.kept);
    EXPECT_TRUE(r.vertices.empty());
    EXPECT_TRUE(r.newPoints.empty());
}

TEST(PolygonClippingTest, CutPolygonGainsThePointsOnThePlane)
{
    const ClipResult r =
        Clip({Vector3f(0, 0, 0), Vector3f(2, 0, 0), Vector3f(2, 2, 0), Vector3f(0, 2, 0)}, kRightOfOne);
    EXPECT_TRUE(r.kept);
    EXPECT_EQ(r.vertices,
              (std::vector<Vector3f>{Vector3f(1, 0, 0), Vector3f(2, 0, 0), Vector3f(2, 2, 0), Vector3f(1, 2, 0)}));
    EXPECT_EQ(r.newPoints, (std::vector<Vector3f>{Vector3f(1, 0, 0), Vector3f(1, 2, 0)}));

    // Cutting off one corner of a triangle leaves a quadrilateral.
    const ClipResult corner = Clip({Vector3f(0, 0, 0), Vector3f(4, 0, 0), Vector3f(0, 4, 0)}, Plane(-1, -1, 0, 2));
    EXPECT_EQ(corner.vertices, (std::vector<Vector3f>{Vector3f(2, 0, 0), Vector3f(0, 2, 0), Vector3f(0, 0, 0)}));
    EXPECT_EQ(corner.newPoints.size(), 2u);
}

TEST(PolygonClippingTest, FewerThanThreeVerticesAreNoPolygon)
{
    EXPECT_FALSE(Clip({Vector3f(2, 0, 0), Vector3f(3, 0, 0)}, kRightOfOne).kept);
    EXPECT_FALSE(Clip({}, kRightOfOne).kept);
}

std::vector<Vector3f> RegularPolygon(int n)
{
    std::vector<Vector3f> polygon;
    for (int i = 0; i < n; ++i)
    {
        const double angle = 2.0 * M_PI * i / n;
        polygon.emplace_back(float(std::cos(angle)), float(std::sin(angle)), 0.0f);
    }
    return polygon;
}

TEST(PolygonClippingTest, ClippedPolygonMustFitItsByteCount)
{
    // Cutting off one vertex of a convex polygon puts two in its place: 254 vertices become 255, which fits.
    const Plane cutsOffVertexZero(-1, 0, 0, 0.99999f);
    const ClipResult fits = Clip(RegularPolygon(254), cutsOffVertexZero);
    EXPECT_TRUE(fits.kept);
    EXPECT_EQ(fits.vertices.size(), 255u);

    // 255 would become 256, which the byte count cannot hold: the polygon is refused rather than wrapped to 0.
    const ClipResult tooMany = Clip(RegularPolygon(255), cutsOffVertexZero);
    EXPECT_FALSE(tooMany.kept);
    EXPECT_TRUE(tooMany.vertices.empty());
    EXPECT_TRUE(tooMany.newPoints.empty());

    // Uncut it passes whole.
    EXPECT_EQ(Clip(RegularPolygon(255), Plane(1, 0, 0, 5)).vertices.size(), 255u);
}

TEST(PolygonClippingTest, ProjectedBoundsOfClippedPolygonsAreClampedInXAndY)
{
    const Vector3f polygons[] = {
        Vector3f(-0.5f, -0.5f, -1), Vector3f(3, -0.5f, 1), Vector3f(-0.5f, 0.5f, 5), // cut by z >= 0
        Vector3f(0, 0, -2),         Vector3f(1, 0, -2),    Vector3f(0, 1, -2),       // wholly behind the plane
    };
    const std::uint8_t counts[] = {3, 3};
    Matrix4x4f halve = Matrix4x4f::identity;
    halve.Get(3, 3) = 2; // w = 2: the projective divide halves every point

    BoundsMinMax bounds;
    ProjectClippedPolygonsBounds(polygons, counts, 2, Plane(0, 0, 1, 0), halve, bounds);
    // Clipped, the first triangle spans x -0.5 .. 3, y -0.5 .. 0.5 and z 0 .. 5; the divide halves that.
    EXPECT_FLOAT_EQ(bounds.m_Min.x, -0.25f);
    EXPECT_FLOAT_EQ(bounds.m_Max.x, 1); // clamped
    EXPECT_FLOAT_EQ(bounds.m_Min.y, -0.25f);
    EXPECT_FLOAT_EQ(bounds.m_Max.y, 0.25f);
    EXPECT_FLOAT_EQ(bounds.m_Min.z, 0);
    EXPECT_FLOAT_EQ(bounds.m_Max.z, 2.5f); // z is not clamped

    // An earlier extent is kept and clamped too.
    BoundsMinMax wide(Vector3f(-5, -5, -5), Vector3f(5, 5, 5));
    ProjectClippedPolygonsBounds(polygons, counts, 2, Plane(0, 0, 1, 0), halve, wide);
    EXPECT_EQ(wide.m_Min, Vector3f(-1, -1, -5));
    EXPECT_EQ(wide.m_Max, Vector3f(1, 1, 5));
}

// Corners of the axis-aligned box from min to max in frustum corner order (near face at min.z).
void BoxCorners(const Vector3f& min, const Vector3f& max, Vector3f corners[8])
{
    BoundsMinMax(min, max).GetVertices(corners);
}

bool InsideBox(const Vector3f& p, const BoundsMinMax& box, float tolerance = 1e-5f)
{
    for (int axis = 0; axis < 3; ++axis)
    {
        if (p[axis] < box.m_Min[axis] - tolerance || p[axis] > box.m_Max[axis] + tolerance)
            return false;
    }
    return true;
}

TEST(PolygonClippingTest, HullOfAFrustumInsideTheBoxIsItsFacesAndTheirShadows)
{
    const BoundsMinMax box(Vector3f(-10, -10, -10), Vector3f(10, 10, 10));
    Vector3f corners[8];
    BoxCorners(Vector3f(-1, -2, -3), Vector3f(1, 2, 3), corners);
    const Vector3f direction(0, -1, 0); // light shining downwards: the rays go up to the box's top

    dynamic_array<Vector3f> points;
    CalculateFrustumBoxHull(corners, direction, box, points);
    ASSERT_EQ(points.size(), 6u * 4u * 2u);
    for (std::uint32_t i = 0; i < points.size(); i += 2)
    {
        EXPECT_EQ(std::fabs(points[i].x), 1);
        EXPECT_EQ(std::fabs(points[i].y), 2);
        EXPECT_EQ(std::fabs(points[i].z), 3);
        EXPECT_EQ(points[i + 1], Vector3f(points[i].x, 10, points[i].z));
    }
}

TEST(PolygonClippingTest, HullOfAFrustumMissingTheBoxIsEmpty)
{
    const BoundsMinMax box(Vector3f(0, 0, 0), Vector3f(1, 1, 1));
    Vector3f corners[8];
    BoxCorners(Vector3f(2, 2, 2), Vector3f(3, 3, 3), corners);
    dynamic_array<Vector3f> points;
    points.push_back(Vector3f(5, 5, 5));
    CalculateFrustumBoxHull(corners, Vector3f(0, 0, 1), box, points);
    ASSERT_EQ(points.size(), 1u);
    EXPECT_EQ(points[0], Vector3f(5, 5, 5));
}

TEST(PolygonClippingTest, HullOfAPartlyCoveredBoxIsTheOverlapAndItsExtrusion)
{
    const BoundsMinMax box(Vector3f(0, 0, 0), Vector3f(4, 4, 4));
    Matrix4x4f perspective, inverse;
    perspective.MakePerspective(90, 1, 1, 6);
    ASSERT_TRUE(InvertMatrix4x4General(perspective, inverse));
    // The camera sits at (2, 2, 7) looking down -z: its frustum pokes into the box through the top face z = 4.
    Matrix4x4f toWorld;
    toWorld.MakeTranslation(Vector3f(2, 2, 7));
    Vector3f view[8], corners[8];
    GetFrustumCorners(inverse, view);
    for (int i = 0; i < 8; ++i)
        corners[i] = toWorld.TransformPoint(view[i]);

    const Vector3f direction(0, 0, -1); // rays run back up to the top face
    dynamic_array<Vector3f> points;
    CalculateFrustumBoxHull(corners, direction, box, points);
    ASSERT_FALSE(points.empty());
    ASSERT_EQ(points.size() % 2, 0u);

    BoundsMinMax covered;
    for (std::uint32_t i = 0; i < points.size(); i += 2)
    {
        EXPECT_TRUE(InsideBox(points[i], box));
        covered.Encapsulate(points[i]);
        // Each point's partner is where the ray against the light leaves the box: straight up, on the top face.
        EXPECT_NEAR(points[i + 1].x, points[i].x, 1e-5f);
        EXPECT_NEAR(points[i + 1].y, points[i].y, 1e-5f);
        EXPECT_FLOAT_EQ(points[i + 1].z, 4);
    }
    // The overlap runs from the box's top face (z = 4, where the frustum is already 6 wide, wider than the box) down
    // to the far plane at z = 1; the box walls cut its sides.
    EXPECT_NEAR(covered.m_Min.x, 0, 1e-4f);
    EXPECT_NEAR(covered.m_Max.x, 4, 1e-4f);
    EXPECT_NEAR(covered.m_Min.y, 0, 1e-4f);
    EXPECT_NEAR(covered.m_Max.y, 4, 1e-4f);
    EXPECT_NEAR(covered.m_Min.z, 1, 1e-4f);
    EXPECT_NEAR(covered.m_Max.z, 4, 1e-4f);
}
} // namespace
