/*
 * Checks boxes in both forms against hand-computed results: containment, distance, growth,
 * conversion, corner order, merging and transforms. Most box tests share kUnitBox, whose center
 * differs on each axis. Exact comparison is used where the values are exactly representable, and a
 * tolerance where rotations or distances round.
 */
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Geometry/BoundsMinMax.h"
#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"

#include "Runtime/Math/Tests/MathTestHelpers.h"

#include <gtest/gtest.h>

namespace
{
const AABB kUnitBox(Vector3f(1, 2, 3), Vector3f(1, 1, 1)); // from (0, 1, 2) to (2, 3, 4)

// One query point with the results expected from Contains, ClosestPointToAABB and
// SqrDistanceToAABB.
struct PointCase
{
    Vector3f point;
    bool contained;
    Vector3f closest;
    float sqrDistance;
};

TEST(AABBTest, ContainmentAndDistanceIncludeTheBoundary)
{
    const PointCase cases[] = {
        {Vector3f(1, 2, 3), true, Vector3f(1, 2, 3), 0},            // center
        {Vector3f(2, 2, 3), true, Vector3f(2, 2, 3), 0},            // on the +x face
        {Vector3f(0, 1, 2), true, Vector3f(0, 1, 2), 0},            // on the min corner
        {Vector3f(2.001f, 2, 3), false, Vector3f(2, 2, 3), 1e-6f},  // just past the +x face
        {Vector3f(-2, 2, 3), false, Vector3f(0, 2, 3), 4},          // beyond -x
        {Vector3f(4, 6, 3), false, Vector3f(2, 3, 3), 4 + 9},       // beyond an edge
        {Vector3f(-1, -1, 6), false, Vector3f(0, 1, 4), 1 + 4 + 4}, // beyond a corner
    };
    for (const PointCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.point.x << ", " << c.point.y << ", " << c.point.z);
        EXPECT_EQ(kUnitBox.Contains(c.point), c.contained);
        // The starting values 9 and -1 match no expected result, so an output left unwritten fails
        // the test.
        Vector3f closest(9, 9, 9);
        float sqrDistance = -1;
        ClosestPointToAABB(c.point, kUnitBox, closest, sqrDistance);
        ExpectVectorNear(c.closest, closest);
        EXPECT_NEAR(sqrDistance, c.sqrDistance, 1e-5f);
        EXPECT_NEAR(SqrDistanceToAABB(c.point, kUnitBox), c.sqrDistance, 1e-5f);
    }
}

TEST(AABBTest, EncapsulateGrowsOnlyTowardsThePoint)
{
    AABB box = kUnitBox;
    box.Encapsulate(Vector3f(1, 2, 3)); // already inside
    // Exact equality holds because the corners 0 to 4 and their halved sums are exact in float, so
    // the trip through min and max loses nothing.
    EXPECT_EQ(box.m_Center, kUnitBox.m_Center);
    EXPECT_EQ(box.m_Extent, kUnitBox.m_Extent);

    // x lowers min from 0 to -2 and z raises max from 4 to 5, while y = 2 is already within 1 to 3
    // and must leave both sides alone.
    box.Encapsulate(Vector3f(-2, 2, 5));
    ExpectVectorNear(Vector3f(-2, 1, 2), box.GetMin());
    ExpectVectorNear(Vector3f(2, 3, 5), box.GetMax());
}

TEST(BoundsMinMaxTest, EmptyBoxIsInvalidUntilItGrows)
{
    BoundsMinMax bounds;
    EXPECT_FALSE(bounds.IsValid());
    bounds.Encapsulate(Vector3f(1, 2, 3));
    EXPECT_TRUE(bounds.IsValid());
    // The first point replaces both infinite corners, since any finite value is below +infinity
    // and above -infinity.
    EXPECT_EQ(bounds.m_Min, Vector3f(1, 2, 3));
    EXPECT_EQ(bounds.m_Max, Vector3f(1, 2, 3));
    // One infinite corner is enough to make a box invalid, even when the other corner is finite.
    EXPECT_FALSE(BoundsMinMax(Vector3f::infinityVec, Vector3f(1, 1, 1)).IsValid());
    EXPECT_FALSE(BoundsMinMax(Vector3f(), -Vector3f::infinityVec).IsValid());
}

TEST(BoundsMinMaxTest, ConvertsToAndFromCenterAndExtent)
{
    const BoundsMinMax bounds(kUnitBox);
    EXPECT_EQ(bounds.m_Min, Vector3f(0, 1, 2));
    EXPECT_EQ(bounds.m_Max, Vector3f(2, 3, 4));
    const AABB box = bounds.ToAABB();
    EXPECT_EQ(box.m_Center, kUnitBox.m_Center);
    EXPECT_EQ(box.m_Extent, kUnitBox.m_Extent);
}

TEST(BoundsMinMaxTest, VerticesRunRoundTheMinFaceThenTheMaxFace)
{
    Vector3f v[8];
    // The six coordinates all differ, so a swapped axis or a min taken for a max shows up in the
    // comparison.
    BoundsMinMax(Vector3f(0, 1, 2), Vector3f(10, 11, 12)).GetVertices(v);
    const Vector3f expected[8] = {{0, 1, 2},  {10, 1, 2},  {10, 11, 2},  {0, 11, 2},
                                  {0, 1, 12}, {10, 1, 12}, {10, 11, 12}, {0, 11, 12}};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(v[i], expected[i]) << i;
}

TEST(BoundsMinMaxTest, CombineBoundsSkipsInvalidBoxes)
{
    const BoundsMinMax a(Vector3f(0, 0, 0), Vector3f(1, 1, 1));
    // b sticks out of a only at -x and +y, so the merged box must take sides from both inputs. It
    // is flat in z, which still counts as valid.
    const BoundsMinMax b(Vector3f(-1, 0.5f, 0.5f), Vector3f(0.5f, 3, 0.5f));
    const BoundsMinMax empty;

    const BoundsMinMax both = CombineBounds(a, b);
    EXPECT_EQ(both.m_Min, Vector3f(-1, 0, 0));
    EXPECT_EQ(both.m_Max, Vector3f(1, 3, 1));

    // The empty box is passed once on each side, so the skip is checked for both parameters.
    EXPECT_EQ(CombineBounds(empty, a).m_Min, a.m_Min);
    EXPECT_EQ(CombineBounds(a, empty).m_Max, a.m_Max);
    const BoundsMinMax none = CombineBounds(empty, empty);
    EXPECT_FALSE(none.IsValid());
    // The merge of two empty boxes must be the empty box itself, so that it can still grow from
    // its first point.
    EXPECT_EQ(none.m_Min, Vector3f::infinityVec);
}

TEST(AABBTest, TransformExtentsEnclosesTheRotatedBox)
{
    // 90 degrees about z swaps the x and y extents; the sign of the matrix elements does not matter.
    Matrix3x3 quarterTurn;
    quarterTurn.SetAxisAngle(Vector3f(0, 0, 1), kPI / 2);
    ExpectVectorNear(Vector3f(2, 1, 3), TransformExtents(Vector3f(1, 2, 3), quarterTurn));

    // 45 degrees: the unit square's enclosing square has half size sqrt(2).
    Matrix3x3 eighthTurn;
    eighthTurn.SetAxisAngle(Vector3f(0, 0, 1), kPI / 4);
    // Each of the first two rows sums |cos 45| + |sin 45| = 0.707 + 0.707 = 1.414.
    ExpectVectorNear(Vector3f(Sqrt(2), Sqrt(2), 1), TransformExtents(Vector3f(1, 1, 1), eighthTurn));

    Matrix3x3 mirror;
    mirror.SetScale(Vector3f(-2, 1, -0.5f));
    // Negative scales must not give negative extents: |-2 * 1| = 2 and |-0.5 * 4| = 2.
    ExpectVectorNear(Vector3f(2, 1, 2), TransformExtents(Vector3f(1, 1, 4), mirror));
}

TEST(AABBTest, TransformBoundsMovesTheCenterWithoutProjectiveDivide)
{
    Matrix4x4f m;
    // Scale applies first, then rotation, then translation: the center (1, 2, 3) becomes (2, 4,
    // 6), then (-4, 2, 6), then (6, 2, 6).
    m.MakeTranslationRotationScale(Vector3f(10, 0, 0), AxisAngleToQuaternion(Vector3f(0, 0, 1), kPI / 2),
                                   Vector3f(2, 2, 2));
    // A divide by this w would turn the center's x from 6 into 1.2.
    m.Get(3, 3) = 5; // a w that must not divide the center
    const AABB box = TransformBounds(kUnitBox, m);
    ExpectVectorNear(Vector3f(10 - 4, 2, 6), box.m_Center);
    ExpectVectorNear(Vector3f(2, 2, 2), box.m_Extent);
}

TEST(AABBTest, InverseTransformBoundsUndoesTransformBoundsPosRot)
{
    const Quaternionf rotation = AxisAngleToQuaternion(Vector3f(0, 1, 0), kPI / 2);
    const Vector3f position(5, -1, 2);
    const AABB box(Vector3f(1, 2, 3), Vector3f(1, 2, 4));

    const AABB world = TransformBoundsPosRot(box, position, rotation);
    // A quarter turn about y takes x to -z and z to x.
    ExpectVectorNear(Vector3f(5 + 3, 1, 2 - 1), world.m_Center);
    // The x and z extents 1 and 4 trade places. They differ so that a missing swap is noticed.
    ExpectVectorNear(Vector3f(4, 2, 1), world.m_Extent);

    // The round trip gives the same extents only because a quarter turn maps axes onto axes. At 45
    // degrees each pass would enlarge the box: extents 1 and 1 in the turning plane would grow to
    // 1.414 and then to 2.
    const AABB local = InverseTransformBounds(world, position, rotation);
    ExpectVectorNear(box.m_Center, local.m_Center);
    ExpectVectorNear(box.m_Extent, local.m_Extent);
}
} // namespace
