/*
 * Checks the Vector3f functions that have degenerate cases: normalising, building perpendicular
 * axes, stepping, turning and spherical interpolation. Table-driven tests run each input through
 * the function and compare against values worked out by hand, while the basis tests check unit
 * length and zero dot products instead, since these hold whichever perpendicular is picked.
 * Expected results near the thresholds pin down which branch is taken, so changing a threshold or
 * a fallback axis in Vector3.cpp shows up here.
 */
#include "Runtime/Math/Tests/MathTestHelpers.h"
#include "Runtime/Math/Vector3.h"

#include <gtest/gtest.h>

namespace
{
// One input with the results of both forms, so that a row shows directly where they differ.
struct NormalizeCase
{
    Vector3f input;
    Vector3f safe;          // NormalizeSafe
    Vector3f safeOrDefault; // NormalizeSafeOrDefault
};

TEST(Vector3Test, SafeNormalisationsGuardZeroAndTinyVectors)
{
    const NormalizeCase cases[] = {
        {Vector3f(3, 0, 4), Vector3f(0.6f, 0, 0.8f), Vector3f(0.6f, 0, 0.8f)},
        {Vector3f(0, 0, 0), Vector3f(0, 0, 0), Vector3f(0, 0, 0)},
        // Below the 0.00001 length threshold only the OrDefault form gives up.
        {Vector3f(0.000005f, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 0, 0)},
        {Vector3f(0, -2, 0), Vector3f(0, -1, 0), Vector3f(0, -1, 0)},
    };
    for (const NormalizeCase& c : cases)
    {
        // Adds the input to any failure message, as the loop would otherwise not tell which row
        // failed.
        SCOPED_TRACE(testing::Message() << c.input.x << " " << c.input.y << " " << c.input.z);
        ExpectVectorNear(c.safe, NormalizeSafe(c.input));
        ExpectVectorNear(c.safeOrDefault, NormalizeSafeOrDefault(c.input));
    }
}

TEST(Vector3Test, NormalizeRobustScalesByLargestComponent)
{
    struct Case
    {
        Vector3f input;
        Vector3f normal;
        // 1 / |input|, or 0 when the function falls back to (0, 1, 0).
        float invMagnitude;
    };
    const Case cases[] = {
        {Vector3f(0.000005f, 0, 0), Vector3f(0, 1, 0), 0.0f},
        {Vector3f(3, 0, -4), Vector3f(0.6f, 0, -0.8f), 0.2f},
        {Vector3f(0, 0, 0), Vector3f(0, 1, 0), 0.0f},
        {Vector3f(-2, 2, 0), Vector3f(-0.70710677f, 0.70710677f, 0), 0.35355339f},
        // Huge and tiny vectors keep full precision where |v|² would overflow or underflow.
        {Vector3f(3e30f, 4e30f, 0), Vector3f(0.6f, 0.8f, 0), 2e-31f},
        {Vector3f(0, 0, -1e-4f), Vector3f(0, 0, -1), 1e4f},
    };
    for (const Case& c : cases)
    {
        Vector3f n;
        // Starts at a value no row expects, so a call that left the output unwritten would fail.
        float inv = -1.0f;
        NormalizeRobust(c.input, n, inv);
        ExpectVectorNear(c.normal, n);
        // The allowance grows with the expected value: 1e4 permits an error of about 0.1, while an
        // expected 0 permits only 1e-12.
        EXPECT_NEAR(c.invMagnitude, inv, c.invMagnitude * 1e-5f + 1e-12f);
    }
}

TEST(Vector3Test, OrthoNormalVectorFastIsUnitAndPerpendicular)
{
    // The x and y axes take the branch that works in the xy plane; the other four have |z| above
    // 0.7071 and take the yz branch. Normalize(1, 2, 3) has z of about 0.80.
    const Vector3f inputs[] = {Vector3f(1, 0, 0),
                               Vector3f(0, 1, 0),
                               Vector3f(0, 0, 1),
                               Vector3f(0, 0, -1),
                               Normalize(Vector3f(1, 2, 3)),
                               Normalize(Vector3f(-0.1f, 0.2f, -5))};
    for (const Vector3f& n : inputs)
    {
        Vector3f o = OrthoNormalVectorFast(n);
        EXPECT_NEAR(1.0f, Magnitude(o), 1e-6f);
        EXPECT_NEAR(0.0f, Dot(o, n), 1e-6f);
    }
}

TEST(Vector3Test, OrthoNormalizeBuildsAnOrthonormalBasisWithFallbacks)
{
    struct Case
    {
        Vector3f u, v, w;
    };
    const Case cases[] = {
        {Vector3f(2, 0, 0), Vector3f(1, 3, 0), Vector3f(1, 1, 7)},
        {Vector3f(0, 0, 0), Vector3f(0, 1, 0), Vector3f(0, 0, 1)}, // zero u falls back to the x axis
        {Vector3f(1, 1, 0), Vector3f(2, 2, 0), Vector3f(0, 0, 1)}, // v parallel to u
        {Vector3f(1, 0, 0), Vector3f(0, 1, 0), Vector3f(3, 4, 0)}, // w in the plane of u and v
    };
    for (const Case& c : cases)
    {
        // Works on copies because the call overwrites its arguments, and the row's values are
        // needed again below.
        Vector3f u = c.u, v = c.v, w = c.w;
        OrthoNormalize3(&u, &v, &w);
        EXPECT_NEAR(1.0f, Magnitude(u), 1e-6f);
        EXPECT_NEAR(1.0f, Magnitude(v), 1e-6f);
        EXPECT_NEAR(1.0f, Magnitude(w), 1e-6f);
        EXPECT_NEAR(0.0f, Dot(u, v), 1e-6f);
        EXPECT_NEAR(0.0f, Dot(u, w), 1e-6f);
        EXPECT_NEAR(0.0f, Dot(v, w), 1e-6f);

        // The two-vector form must give exactly the same u and v, as w has no influence on them;
        // hence exact equality rather than a tolerance.
        Vector3f u2 = c.u, v2 = c.v;
        OrthoNormalize(&u2, &v2);
        EXPECT_EQ(u, u2);
        EXPECT_EQ(v, v2);
    }
    // With both inputs zero, u takes the x axis and v the perpendicular that OrthoNormalVectorFast
    // gives for it.
    Vector3f u(0, 0, 0), v(0, 0, 0);
    OrthoNormalize(&u, &v);
    EXPECT_EQ(Vector3f(1, 0, 0), u);
    EXPECT_NEAR(0.0f, Dot(u, v), 1e-6f);
}

TEST(Vector3Test, MoveTowardsStopsAtTarget)
{
    // The pairs cover both directions, each once with a step that falls short and once with a step
    // larger than the gap, which must stop at the target.
    EXPECT_FLOAT_EQ(3.0f, MoveTowardsFloat(1.0f, 5.0f, 2.0f));
    EXPECT_FLOAT_EQ(5.0f, MoveTowardsFloat(1.0f, 5.0f, 10.0f));
    EXPECT_FLOAT_EQ(-1.0f, MoveTowardsFloat(1.0f, -5.0f, 2.0f));
    EXPECT_FLOAT_EQ(-5.0f, MoveTowardsFloat(1.0f, -5.0f, 6.0f));

    ExpectVectorNear(Vector3f(2, 0, 0), MoveTowards(Vector3f(0, 0, 0), Vector3f(10, 0, 0), 2.0f));
    // Exact equality holds because a step that covers the distance returns the target itself, with
    // no arithmetic on it.
    EXPECT_EQ(Vector3f(1, 2, 3), MoveTowards(Vector3f(0, 0, 0), Vector3f(1, 2, 3), 100.0f));
    // A negative delta moves away from the target.
    ExpectVectorNear(Vector3f(-1, 0, 0), MoveTowards(Vector3f(0, 0, 0), Vector3f(10, 0, 0), -1.0f));
}

TEST(Vector3Test, RotateTowardsTurnsAndStretchesWithinLimits)
{
    // Opposite vectors turn about the vector OrthoNormalVectorFast picks, (0, 1, 0) for the x axis.
    ExpectVectorNear(Vector3f(0, 0, -1.5f), RotateTowards(Vector3f(1, 0, 0), Vector3f(-2, 0, 0), kPI / 2, 0.5f));
    // The angle is capped; the length moves by at most maxMagnitudeDelta.
    Vector3f turned = RotateTowards(Vector3f(1, 0, 0), Vector3f(0, 3, 0), kPI / 4, 1.0f);
    // The full angle is 90 degrees, capped at 45, and the length goes from 1 to 2, so each
    // component is 2 * 0.7071.
    ExpectVectorNear(Vector3f(1.41421356f, 1.41421356f, 0), turned);
    // Enough budget reaches the target exactly in direction and length.
    ExpectVectorNear(Vector3f(0, 3, 0), RotateTowards(Vector3f(1, 0, 0), Vector3f(0, 3, 0), 10.0f, 10.0f));
    // Zero-length inputs only move.
    ExpectVectorNear(Vector3f(0, 1, 0), RotateTowards(Vector3f(0, 0, 0), Vector3f(0, 3, 0), 1.0f, 1.0f));
}

TEST(Vector3Test, SlerpVector3InterpolatesDirectionAndLength)
{
    // Half of the 90 degree turn at length 1.5, the mean of 1 and 2.
    ExpectVectorNear(Vector3f(1.5f * 0.70710677f, 1.5f * 0.70710677f, 0),
                     SlerpVector3(Vector3f(1, 0, 0), Vector3f(0, 2, 0), 0.5f));
    // Opposite directions: half way lies on the perpendicular from OrthoNormalVectorFast's axis.
    ExpectVectorNear(Vector3f(0, 0, -1), SlerpVector3(Vector3f(1, 0, 0), Vector3f(-1, 0, 0), 0.5f));
    // Parallel inputs leave no rotation axis and go through the linear path.
    ExpectVectorNear(Vector3f(2, 0, 0), SlerpVector3(Vector3f(1, 0, 0), Vector3f(3, 0, 0), 0.5f));
    // A zero vector has no direction, so this too is plain linear interpolation.
    ExpectVectorNear(Vector3f(0, 1, 0), SlerpVector3(Vector3f(0, 0, 0), Vector3f(0, 2, 0), 0.5f));
    ExpectVectorNear(Vector3f(0, 2, 0), SlerpVector3(Vector3f(1, 0, 0), Vector3f(0, 2, 0), 1.0f));
}
} // namespace
