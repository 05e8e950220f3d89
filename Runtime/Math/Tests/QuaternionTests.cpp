/*
 * Pins down the quaternion conventions: right-handed turns, products that apply the right operand
 * first, and Euler angles in radians applied z, x, y. Many results are compared as rotations or by
 * the vectors they move, because q and -q describe the same turn; components are compared where
 * the sign or exact value matters. Conversions are checked by going there and back, and special
 * cases such as zero vectors, half turns and vertical pitch get fixed inputs.
 */
#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Tests/MathTestHelpers.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
TEST(QuaternionTest, RotationsAreRightHandedAndComposeRightToLeft)
{
    Quaternionf aboutZ = AxisAngleToQuaternion(Vector3f::zAxis, kPI / 2);
    Quaternionf aboutX = AxisAngleToQuaternion(Vector3f::xAxis, kPI / 2);
    // A quarter turn about z takes x to y.
    ExpectVectorNear(Vector3f(0, 1, 0), QuaternionRotateVector(aboutZ, Vector3f(1, 0, 0)));
    // aboutX * aboutZ applies aboutZ first: x -> y -> z.
    ExpectVectorNear(Vector3f(0, 0, 1), (aboutX * aboutZ) * Vector3f(1, 0, 0));
    ExpectVectorNear(Vector3f(1, 0, 0), Inverse(aboutZ) * Vector3f(0, 1, 0));
}

TEST(QuaternionTest, NormalizeSafeFallsBackToIdentity)
{
    EXPECT_EQ(Quaternionf::identity(), QuaternionNormalizeSafe(Quaternionf(0, 0, 0, 0)));
    // A length of 0.000009 is treated as zero, while (0, 3, 0, 4) has length 5 and divides down to
    // (0, 0.6, 0, 0.8).
    EXPECT_EQ(Quaternionf::identity(), QuaternionNormalizeSafe(Quaternionf(0, 0, 0.000009f, 0)));
    ExpectQuaternionNear(Quaternionf(0, 0.6f, 0, 0.8f), QuaternionNormalizeSafe(Quaternionf(0, 3, 0, 4)));
}

TEST(QuaternionTest, MatrixConversionsRoundTrip)
{
    std::mt19937 random(1234);
    for (int i = 0; i < 500; ++i)
    {
        Quaternionf q = RandomRotation(random);
        Matrix3x3 m = RotationMatrix3x3FromQuaternion(q);
        ExpectSameRotation(q, QuaternionFromRotationMatrix(m));
        // The matrix and the term-by-term rotation agree.
        Vector3f v(0.3f, -1.2f, 2.0f);
        ExpectVectorNear(m.MultiplyVector3(v), QuaternionRotateVector(q, v));
        Matrix4x4f m4 = RotationMatrix4x4FromQuaternion(q);
        EXPECT_EQ(0.0f, m4[12]);
        EXPECT_EQ(1.0f, m4[15]);
        EXPECT_EQ(0.0f, m4[3]);
    }
}

TEST(QuaternionTest, HalfTurnMatricesPickTheLargestDiagonal)
{
    Matrix3x3 halfTurnY;
    // On a half turn the trace is -1 and w is 0, so w cannot serve as the divisor; the conversion
    // has to start from the largest diagonal element, here y.
    halfTurnY.SetScale(Vector3f(-1, 1, -1));
    EXPECT_EQ(Quaternionf(0, 1, 0, 0), QuaternionFromRotationMatrix(halfTurnY));
    Matrix3x3 halfTurnX;
    halfTurnX.SetScale(Vector3f(1, -1, -1));
    EXPECT_EQ(Quaternionf(1, 0, 0, 0), QuaternionFromRotationMatrix(halfTurnX));
    Matrix3x3 halfTurnZ;
    halfTurnZ.SetScale(Vector3f(-1, -1, 1));
    EXPECT_EQ(Quaternionf(0, 0, 1, 0), QuaternionFromRotationMatrix(halfTurnZ));
}

TEST(QuaternionTest, EulerAnglesApplyZThenXThenY)
{
    Vector3f e(0.3f, -0.7f, 1.1f);
    Quaternionf expected = AxisAngleToQuaternion(Vector3f::yAxis, e.y) * AxisAngleToQuaternion(Vector3f::xAxis, e.x) *
                           AxisAngleToQuaternion(Vector3f::zAxis, e.z);
    ExpectQuaternionNear(expected, QuaternionFromEulerAngles(e));
}

TEST(QuaternionTest, EulerAnglesFromQuaternionWrapIntoZeroToTwoPi)
{
    struct Case
    {
        Vector3f axis;
        float angle;
        Vector3f euler;
    };
    const Case cases[] = {
        {Vector3f::zAxis, 0.0f, Vector3f(0, 0, 0)},
        // Within 0.0001 of zero the angle is left negative rather than wrapped to almost 2 pi.
        {Vector3f::zAxis, -0.00005f, Vector3f(0, 0, -0.00005f)},
        {Vector3f::zAxis, -0.5f, Vector3f(0, 0, kTwoPI - 0.5f)},
        {Vector3f::xAxis, 0.5f, Vector3f(0.5f, 0, 0)},
        {Vector3f::yAxis, -1.0f, Vector3f(0, kTwoPI - 1.0f, 0)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.angle);
        // A turn of -0.5 about z comes back as about 5.783, and -1 about y as about 5.283.
        ExpectVectorNear(c.euler, EulerAnglesFromQuaternion(AxisAngleToQuaternion(c.axis, c.angle)), 1e-6f);
    }
}

TEST(QuaternionTest, EulerRoundTripsAwayFromGimbalLock)
{
    std::mt19937 random(99);
    std::uniform_real_distribution<float> angle(0.0f, kTwoPI);
    // Stays about 0.17 radians short of a quarter turn, where y and z can still be told apart.
    std::uniform_real_distribution<float> pitch(-1.4f, 1.4f);
    for (int i = 0; i < 500; ++i)
    {
        Vector3f e(pitch(random), angle(random), angle(random));
        Quaternionf q = QuaternionFromEulerAngles(e);
        Vector3f back = EulerAnglesFromQuaternion(q);
        // Negative pitches come back wrapped, so the lower bound only leaves room for the
        // unwrapped 0.0001 below zero.
        EXPECT_GE(back.x, -0.0001f);
        EXPECT_LT(back.y, kTwoPI);
        ExpectSameRotation(q, QuaternionFromEulerAngles(back), 1e-5f);
    }
}

TEST(QuaternionTest, EulerAnglesFromMatrixFlagsGimbalCases)
{
    // Pitch of exactly +-90 degrees: y and z turn about one axis and z is set to 0.
    const float pitches[] = {kPI / 2, -kPI / 2};
    for (float pitch : pitches)
    {
        // At +90 degrees the two turns merge into 0.4 - 0.25 = 0.15 about y, at -90 into 0.4 +
        // 0.25 = 0.65, so the rotation survives although the call returns false.
        Vector3f e(pitch, 0.4f, 0.25f);
        Quaternionf q = QuaternionFromEulerAngles(e);
        Vector3f back;
        EXPECT_FALSE(EulerAnglesFromMatrix(RotationMatrix3x3FromQuaternion(q), back));
        EXPECT_EQ(0.0f, back.z);
        ExpectSameRotation(q, QuaternionFromEulerAngles(back), 1e-5f);
    }

    Matrix3x3 m;
    m.SetIdentity();
    // Element (1, 2) is minus the sine of the pitch. A sine of 0.9995 is past the limit and snaps
    // to a full quarter turn instead of about 1.539, while the 0.9985 below is still converted
    // normally.
    m.Get(1, 2) = -0.9995f;
    Vector3f e;
    EXPECT_FALSE(EulerAnglesFromMatrix(m, e));
    EXPECT_FLOAT_EQ(kPI / 2, e.x);
    EXPECT_EQ(0.0f, e.z);

    m.Get(1, 2) = 0.9985f;
    EXPECT_TRUE(EulerAnglesFromMatrix(m, e));
}

TEST(QuaternionTest, SlerpTakesTheShorterArc)
{
    Quaternionf q1 = AxisAngleToQuaternion(Vector3f::yAxis, 0.3f);
    // Blending q1 with -q1 directly would pass through zero at 0.5, so one end has to be negated
    // first; the result keeps the sign of q1 even at 1.
    ExpectQuaternionNear(q1, Slerp(q1, -q1, 0.5f));
    ExpectQuaternionNear(q1, Slerp(q1, -q1, 1.0f));

    // Far apart: the slerp path, at constant angular speed.
    Quaternionf q2 = AxisAngleToQuaternion(Vector3f::yAxis, 2.3f);
    // 0.3 + 0.25 * 2.0 = 0.8; the dot product is cos(1), about 0.54, well below 0.95.
    ExpectSameRotation(AxisAngleToQuaternion(Vector3f::yAxis, 0.8f), Slerp(q1, q2, 0.25f));
    // Going the other way round: -q2 is the same rotation; the shorter arc is still through 1.3.
    ExpectSameRotation(AxisAngleToQuaternion(Vector3f::yAxis, 1.3f), Slerp(q1, -q2, 0.5f));

    // Near: the normalised-lerp path, still on the arc to float precision.
    Quaternionf q3 = AxisAngleToQuaternion(Vector3f::yAxis, 0.4f);
    ExpectSameRotation(AxisAngleToQuaternion(Vector3f::yAxis, 0.35f), Slerp(q1, q3, 0.5f));
    // The blended components are shorter than unit length until they are normalised again.
    EXPECT_NEAR(1.0f, Magnitude(Slerp(q1, q3, 0.7f)), 1e-6f);
}

TEST(QuaternionTest, SlerpAtDotOfExactly095TakesTheNlerpPath)
{
    float s = Sqrt(1.0f - 0.95f * 0.95f);
    Quaternionf q1(0, 0, 0, 1);
    Quaternionf q2(0, s, 0, 0.95f);
    // Everything after this depends on landing exactly on the limit, so the test stops if rounding
    // moves the dot product.
    ASSERT_EQ(0.95f, Dot(q1, q2));
    Quaternionf nlerp = QuaternionNlerp(q1, q2, 0.3f);
    EXPECT_EQ(nlerp, Slerp(q1, q2, 0.3f));
}

TEST(QuaternionTest, LookRotationAlignsZWithViewAndFailsWhenDegenerate)
{
    Quaternionf q;
    ASSERT_TRUE(LookRotation(Vector3f(1, 0, 0), Vector3f(0, 1, 0), &q));
    ExpectVectorNear(Vector3f(1, 0, 0), q * Vector3f::zAxis);
    ExpectVectorNear(Vector3f(0, 1, 0), q * Vector3f::yAxis);

    ASSERT_TRUE(LookRotation(Vector3f(0, 0, 5), Vector3f(1, 1, 0), &q));
    ExpectVectorNear(Vector3f(0, 0, 1), q * Vector3f::zAxis);
    ExpectVectorNear(Normalize(Vector3f(1, 1, 0)), q * Vector3f::yAxis);

    const Quaternionf untouched(0.1f, 0.2f, 0.3f, 0.4f);
    struct Case
    {
        Vector3f view, up;
    };
    // In turn: view parallel to up, no view, no up. None of them fixes a sideways axis, and the
    // output must then be left as it was.
    const Case degenerate[] = {{Vector3f(0, 2, 0), Vector3f(0, 1, 0)},
                               {Vector3f(0, 0, 0), Vector3f(0, 1, 0)},
                               {Vector3f(1, 0, 0), Vector3f(0, 0, 0)}};
    for (const Case& c : degenerate)
    {
        q = untouched;
        EXPECT_FALSE(LookRotation(c.view, c.up, &q));
        EXPECT_EQ(untouched, q);
    }
}

TEST(QuaternionTest, FromToRotationTurnsFromOntoTo)
{
    EXPECT_EQ(Quaternionf::identity(), FromToRotation(Vector3f(0, 0, 0), Vector3f(1, 0, 0)));
    // A target of length 0.000001 is too short to give a direction and is treated like the zero
    // vector.
    EXPECT_EQ(Quaternionf::identity(), FromToRotation(Vector3f(1, 0, 0), Vector3f(0, 0.000001f, 0)));
    // Opposite: the first candidate axis is zero, so the half turn is about y.
    ExpectQuaternionNear(Quaternionf(0, 1, 0, 0), FromToRotation(Vector3f(1, 0, 0), Vector3f(-1, 0, 0)));
    ExpectSameRotation(Quaternionf::identity(), FromToRotation(Vector3f(0, 2, 0), Vector3f(0, 5, 0)));

    std::mt19937 random(7);
    std::uniform_real_distribution<float> component(-3.0f, 3.0f);
    for (int i = 0; i < 200; ++i)
    {
        Vector3f from(component(random), component(random), component(random));
        Vector3f to(component(random), component(random), component(random));
        // Every tenth pair is opposite, which random draws would practically never produce; the
        // factor 2 also shows that lengths need not match.
        if (i % 10 == 0)
            to = -from * 2.0f;
        if (Magnitude(from) < 0.1f || Magnitude(to) < 0.1f)
            continue;
        Quaternionf q = FromToRotation(from, to);
        EXPECT_NEAR(1.0f, Magnitude(q), 1e-5f);
        ExpectVectorNear(Normalize(to), q * Normalize(from), 1e-4f);
    }
}
} // namespace
