/*
 * Checks the overlap, culling and ray tests against small boxes and planes with hand-computed
 * answers. Each table runs through one loop, and functions that answer the same question are held
 * to the same expected value. Much of the coverage sits on the boundary, where the rules differ:
 * two solids that merely touch do not intersect, while touching a culling plane or grazing a face
 * with a ray counts as inside or hit. The ray and segment tests also require outputs to stay
 * unchanged on a miss.
 */
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Geometry/BoundsMinMax.h"
#include "Runtime/Geometry/Intersection.h"
#include "Runtime/Geometry/Plane.h"
#include "Runtime/Geometry/Ray.h"

#include <gtest/gtest.h>

namespace
{
// An AABB is given by centre and half size, so this box spans -1 to 1 in x, -2 to 2 in y and -3 to
// 3 in z.
const AABB kBox(Vector3f(0, 0, 0), Vector3f(1, 2, 3));

TEST(IntersectionTest, BoxesIntersectOnlyWhenTheyOverlapOnEveryAxis)
{
    struct Case
    {
        AABB other;
        bool intersects;
    };
    // Boxes overlap on an axis when the centres are closer than the sum of the half sizes. At x =
    // 2 the distance equals 1 + 1, so that is only a touch; 1.9 < 1 + 1 and 3.9 < 2 + 2 overlap
    // near an edge.
    const Case cases[] = {
        {AABB(Vector3f(0, 0, 0), Vector3f(0.1f, 0.1f, 0.1f)), true}, // inside
        {AABB(Vector3f(1.5f, 0, 0), Vector3f(1, 1, 1)), true},       // overlapping x
        {AABB(Vector3f(2, 0, 0), Vector3f(1, 1, 1)), false},         // touching on x
        {AABB(Vector3f(0, 0, -4), Vector3f(1, 1, 1)), false},        // touching on z
        {AABB(Vector3f(1.9f, 3.9f, 0), Vector3f(1, 2, 1)), true},    // overlapping an edge
        {AABB(Vector3f(2.5f, 0, 0), Vector3f(1, 100, 100)), false},  // apart on x only
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(IntersectAABBAABB(kBox, c.other), c.intersects) << c.other.m_Center.x << " " << c.other.m_Center.z;
        // Swapping the arguments must not change the answer.
        EXPECT_EQ(IntersectAABBAABB(c.other, kBox), c.intersects);
    }
}

// The distance is measured to the nearest point of the box. From (4, 5, 0) the gaps are 3 in x and
// 3 in y, so the distance is sqrt(18), about 4.24: a radius of 4 misses, though it exceeds either
// gap alone.
TEST(IntersectionTest, SphereMustComeStrictlyCloserThanItsRadius)
{
    EXPECT_TRUE(IntersectSphereAABB(kBox, Vector3f(0, 0, 0), 0.01f));
    EXPECT_TRUE(IntersectSphereAABB(kBox, Vector3f(3, 0, 0), 2.01f));
    EXPECT_FALSE(IntersectSphereAABB(kBox, Vector3f(3, 0, 0), 2.0f)); // touching
    EXPECT_FALSE(IntersectSphereAABB(kBox, Vector3f(4, 5, 0), 4.0f)); // distance 5 past the corner edge
}

TEST(IntersectionTest, TriangleAreaIsHalfTheCrossProduct)
{
    EXPECT_FLOAT_EQ(TriangleArea(Vector3f(0, 0, 0), Vector3f(4, 0, 0), Vector3f(0, 3, 0)), 6);
    EXPECT_FLOAT_EQ(TriangleArea(Vector3f(1, 1, 1), Vector3f(1, 1, 5), Vector3f(1, 3, 1)), 4);
    // Degenerate triangles must give exactly zero, hence EXPECT_EQ instead of the float tolerance.
    EXPECT_EQ(TriangleArea(Vector3f(0, 0, 0), Vector3f(1, 1, 1), Vector3f(2, 2, 2)), 0); // collinear
    EXPECT_EQ(TriangleArea(Vector3f(1, 2, 3), Vector3f(1, 2, 3), Vector3f(5, 0, 0)), 0); // repeated vertex
}

// The six planes of the box from (-1, -1, -1) to (1, 1, 1), facing inwards, in the frustum's order.
const Plane kCubePlanes[6] = {
    Plane(1, 0, 0, 1), Plane(-1, 0, 0, 1), Plane(0, 1, 0, 1), Plane(0, -1, 0, 1), Plane(0, 0, 1, 1), Plane(0, 0, -1, 1),
};

// A point is inside a plane when normal · point + d is not negative. For a box, the half size
// projected onto the normal is added to the centre's value, and only a negative sum culls it.
// Against the +x plane, a centre at x = 2 gives -2 + 1 + 1 = 0 and stays; 2.01 gives -0.01 and
// goes.
TEST(IntersectionTest, BoxIsCulledOnlyWhenWhollyOutsideOnePlane)
{
    struct Case
    {
        AABB box;
        bool inside;
    };
    const Case cases[] = {
        {AABB(Vector3f(0, 0, 0), Vector3f(0.5f, 0.5f, 0.5f)), true},
        {AABB(Vector3f(5, 5, 5), Vector3f(10, 10, 10)), true}, // encloses the cube
        {AABB(Vector3f(1.5f, 0, 0), Vector3f(1, 1, 1)), true}, // straddles the +x plane
        {AABB(Vector3f(2, 0, 0), Vector3f(1, 1, 1)), true},    // touches the +x plane
        {AABB(Vector3f(2.01f, 0, 0), Vector3f(1, 1, 1)), false},
        {AABB(Vector3f(0, 0, -3), Vector3f(1, 1, 1)), false}, // beyond -z
        {AABB(Vector3f(3, 3, 0), Vector3f(0, 0, 0)), false},  // a point outside
    };
    for (const Case& c : cases)
    {
        // The three functions must agree on every box; note that TestPlanesAABB takes the planes
        // first and the box last.
        EXPECT_EQ(BoundsInsidePlanes(c.box, kCubePlanes, 6), c.inside) << c.box.m_Center.x << " " << c.box.m_Center.z;
        EXPECT_EQ(BoundsInsideFrustum(c.box, kCubePlanes), c.inside);
        EXPECT_EQ(TestPlanesAABB(kCubePlanes, 6, c.box), c.inside);
    }
}

// A count tests the planes from index 0 up to it, while bit i of a mask selects plane i. Count 4
// therefore skips both z planes, 0x1F leaves out plane 5, 0x20 keeps only plane 5 and 0x3E leaves
// out plane 0. With no plane selected nothing can reject the box, so the answer is true.
TEST(IntersectionTest, PlaneMasksAndCountsSelectThePlanesTested)
{
    const AABB beyondZ(Vector3f(0, 0, 5), Vector3f(1, 1, 1));  // outside plane 5 only
    const AABB beyondX(Vector3f(-5, 0, 0), Vector3f(1, 1, 1)); // outside plane 0 only

    EXPECT_FALSE(TestPlanesAABB(kCubePlanes, 6, beyondZ));
    EXPECT_TRUE(TestPlanesAABB(kCubePlanes, 4, beyondZ));
    EXPECT_FALSE(TestPlanesAABB(kCubePlanes, 4, beyondX));
    EXPECT_TRUE(TestPlanesAABB(kCubePlanes, 0, beyondX));
    EXPECT_FALSE(BoundsInsidePlanes(beyondZ, kCubePlanes, 6));
    EXPECT_TRUE(BoundsInsidePlanes(beyondZ, kCubePlanes, 5));

    EXPECT_TRUE(BoundsInsidePlanesMasked(beyondZ, kCubePlanes, 0x1F));
    EXPECT_FALSE(BoundsInsidePlanesMasked(beyondZ, kCubePlanes, 0x20));
    EXPECT_TRUE(BoundsInsidePlanesMasked(beyondX, kCubePlanes, 0x3E));
    EXPECT_TRUE(BoundsInsidePlanesMasked(beyondX, kCubePlanes, 0));
}

// A sphere is culled when its centre lies further outside a plane than its radius. At x = 3 the
// centre is 2 outside the +x plane, so radius 2 stays and 1.99 goes.
TEST(IntersectionTest, SphereIsCulledOnlyWhenWhollyOutsideOnePlane)
{
    EXPECT_TRUE(SphereInsideFrustum(Vector3f(0, 0, 0), 0.1f, kCubePlanes));
    EXPECT_TRUE(SphereInsideFrustum(Vector3f(3, 0, 0), 2.0f, kCubePlanes)); // touching
    EXPECT_FALSE(SphereInsideFrustum(Vector3f(3, 0, 0), 1.99f, kCubePlanes));
    EXPECT_FALSE(SphereInsidePlanes(Vector3f(0, 0, 3), 1.0f, kCubePlanes, 6));
    EXPECT_TRUE(SphereInsidePlanes(Vector3f(0, 0, 3), 1.0f, kCubePlanes, 5)); // only the last plane rejects it
}

struct RayCase
{
    const char* name;
    Ray ray;
    bool hit;
    // Both values count multiples of the direction, not units of length, and are read only when a
    // hit is expected.
    float tNear;
    float tFar;
};

TEST(IntersectionTest, RaySlabTest)
{
    const float inf = kInfinity;
    // Each axis gives an interval of t, and the ray hits where all three overlap and the end is
    // not behind the origin. For Diagonal the intervals are 1..3, 1..5 and 1..7, which leaves
    // 1..3. A zero component sets no limit if the origin lies within that slab and rules out a hit
    // otherwise. An origin inside the box gives a negative tNear.
    const RayCase cases[] = {
        {"FromOutsideAlongX", Ray(Vector3f(-5, 0, 0), Vector3f(1, 0, 0)), true, 4, 6},
        {"UnnormalizedDirection", Ray(Vector3f(-5, 0, 0), Vector3f(2, 0, 0)), true, 2, 3},
        {"OriginInside", Ray(Vector3f(0, 0, 0), Vector3f(0, 0, 1)), true, -3, 3},
        {"Diagonal", Ray(Vector3f(-2, -3, -4), Vector3f(1, 1, 1)), true, 1, 3},
        {"BoxBehindOrigin", Ray(Vector3f(5, 0, 0), Vector3f(1, 0, 0)), false, 0, 0},
        {"PointingAway", Ray(Vector3f(0, 0, 4), Vector3f(0, 1, 1)), false, 0, 0},
        {"Misses", Ray(Vector3f(-5, 2.5f, 0), Vector3f(1, 0, 0)), false, 0, 0},
        {"ParallelOutsideBelow", Ray(Vector3f(-1.5f, 0, -5), Vector3f(0, 0, 1)), false, 0, 0},
        {"ParallelOutsideAbove", Ray(Vector3f(1.5f, 0, -5), Vector3f(0, 0, 1)), false, 0, 0},
        // Grazing a face is a hit, as the face belongs to the box.
        {"AlongMaxFace", Ray(Vector3f(1, 0, -5), Vector3f(0, 0, 1)), true, 2, 8},
        {"AlongMinFace", Ray(Vector3f(-1, 0, -5), Vector3f(0, 0, 1)), true, 2, 8},
        {"NegativeZeroComponent", Ray(Vector3f(-5, 0, 0), Vector3f(1, -0.0f, 0)), true, 4, 6},
        {"ZeroDirectionInside", Ray(Vector3f(0, 0, 0), Vector3f(0, 0, 0)), true, -inf, inf},
        {"ZeroDirectionOutside", Ray(Vector3f(-5, 0, 0), Vector3f(0, 0, 0)), false, 0, 0},
    };
    for (const RayCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // No case expects 99, so a write on a miss would show.
        float tNear = 99, tFar = 99;
        ASSERT_EQ(IntersectRayAABB(c.ray, kBox, tNear, tFar), c.hit);
        float distance = 99;
        EXPECT_EQ(RayHitsBounds(kBox, c.ray, distance), c.hit);
        if (!c.hit)
        {
            EXPECT_EQ(tNear, 99); // untouched on a miss
            EXPECT_EQ(distance, 99);
            continue;
        }
        EXPECT_FLOAT_EQ(tNear, c.tNear);
        EXPECT_FLOAT_EQ(tFar, c.tFar);
        // The distance is the entry value itself, not clamped to zero: OriginInside expects -3
        // here too.
        EXPECT_FLOAT_EQ(distance, c.tNear);
    }
}

TEST(IntersectionTest, SegmentPlaneIntersection)
{
    const Plane ground(0, 1, 0, -1); // y = 1, inner side above
    struct Case
    {
        const char* name;
        Vector3f a, b;
        bool hit;
        Vector3f point;
    };
    // Both ends of the segment count as part of it. In Crossing the ends lie at -1 and 3 from the
    // plane, so the hit is a quarter of the way along, at (0.5, 1, 0). A segment parallel to the
    // plane, or nearly so, is a miss even when it starts on the plane.
    const Case cases[] = {
        {"Crossing", Vector3f(0, 0, 0), Vector3f(2, 4, 0), true, Vector3f(0.5f, 1, 0)},
        {"CrossingDownwards", Vector3f(0, 3, 0), Vector3f(0, -1, 2), true, Vector3f(0, 1, 1)},
        {"EndingOnPlane", Vector3f(3, 5, 0), Vector3f(3, 1, 7), true, Vector3f(3, 1, 7)},
        {"StartingOnPlane", Vector3f(3, 1, 2), Vector3f(3, 8, 0), true, Vector3f(3, 1, 2)},
        {"ShortOfThePlane", Vector3f(0, 3, 0), Vector3f(0, 2, 0), false, Vector3f()},
        {"PastThePlane", Vector3f(0, 0, 0), Vector3f(0, -2, 0), false, Vector3f()},
        {"Parallel", Vector3f(0, 1, 0), Vector3f(5, 1, 0), false, Vector3f()},
        {"NearlyParallel", Vector3f(0, 1, 0), Vector3f(5, 1.0000005f, 0), false, Vector3f()},
        {"Degenerate", Vector3f(0, 1, 0), Vector3f(0, 1, 0), false, Vector3f()},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Vector3f point(9, 9, 9);
        ASSERT_EQ(IntersectSegmentPlane(c.a, c.b, ground, point), c.hit);
        if (c.hit)
            EXPECT_EQ(point, c.point);
        else
            EXPECT_EQ(point, Vector3f(9, 9, 9));
    }
}

TEST(IntersectionTest, RayBoxFarPointIsWhereTheRayLeavesTheBox)
{
    // Unlike AABB, BoundsMinMax takes its two opposite corners.
    const BoundsMinMax box(Vector3f(0, 0, 0), Vector3f(2, 4, 6));
    struct Case
    {
        const char* name;
        Vector3f direction, origin;
        bool hit;
        Vector3f point;
    };
    // The exit is the smallest far value over the axes: FromInsideSlanted leaves x after 1 and y
    // after 2, so it ends at (2, 3, 3). In Misses, x is entered at 1 but y is left at 0.5. A zero
    // direction from inside returns the origin.
    const Case cases[] = {
        {"FromInside", Vector3f(0, 0, 1), Vector3f(1, 1, 1), true, Vector3f(1, 1, 6)},
        {"FromInsideSlanted", Vector3f(1, 1, 0), Vector3f(1, 2, 3), true, Vector3f(2, 3, 3)},
        {"FromOutsideThrough", Vector3f(1, 0, 0), Vector3f(-3, 2, 3), true, Vector3f(2, 2, 3)},
        {"OnTheFaceItLeaves", Vector3f(0, -1, 0), Vector3f(1, 0, 3), true, Vector3f(1, 0, 3)},
        {"ParallelInside", Vector3f(0, 0, 0), Vector3f(1, 1, 1), true, Vector3f(1, 1, 1)},
        {"ParallelOutside", Vector3f(0, 1, 0), Vector3f(3, 1, 1), false, Vector3f()},
        {"BoxBehind", Vector3f(1, 0, 0), Vector3f(3, 1, 1), false, Vector3f()},
        {"Misses", Vector3f(1, 1, 0), Vector3f(-1, 3.5f, 1), false, Vector3f()},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Vector3f point(9, 9, 9);
        ASSERT_EQ(IntersectRayBoxFarPoint(c.direction, c.origin, point, box), c.hit);
        if (c.hit)
            EXPECT_EQ(point, c.point);
        else
            EXPECT_EQ(point, Vector3f(9, 9, 9));
    }
}
} // namespace
