/*
 * Failures are recorded with the EXPECT macros, so a mismatch does not stop the calling test, and
 * the generators draw from the caller's engine by reference, so each call advances it and later
 * values depend on the earlier draws.
 */
#pragma once
// Comparisons and random inputs shared by the math and geometry tests.

#include "Runtime/Math/Matrix4x4.h"

#include <gtest/gtest.h>

#include <random>

inline void ExpectVectorNear(const Vector3f& expected, const Vector3f& actual, float tolerance = 1e-5f)
{
    EXPECT_NEAR(expected.x, actual.x, tolerance);
    EXPECT_NEAR(expected.y, actual.y, tolerance);
    EXPECT_NEAR(expected.z, actual.z, tolerance);
}

inline void ExpectQuaternionNear(const Quaternionf& expected, const Quaternionf& actual, float tolerance = 1e-6f)
{
    EXPECT_NEAR(expected.x, actual.x, tolerance);
    EXPECT_NEAR(expected.y, actual.y, tolerance);
    EXPECT_NEAR(expected.z, actual.z, tolerance);
    EXPECT_NEAR(expected.w, actual.w, tolerance);
}

// Same rotation: q and -q both count.
inline void ExpectSameRotation(const Quaternionf& expected, const Quaternionf& actual, float tolerance = 1e-5f)
{
    // Needs unit quaternions: the dot product is then the cosine of half the angle between the
    // rotations, so the default tolerance of 1e-5 lets through about 0.009 radians.
    EXPECT_NEAR(1.0f, Abs(Dot(expected, actual)), tolerance)
        << "expected (" << expected.x << ", " << expected.y << ", " << expected.z << ", " << expected.w << ") got ("
        << actual.x << ", " << actual.y << ", " << actual.z << ", " << actual.w << ")";
}

// Element by element; a tolerance of 0 asks for equality.
inline void ExpectMatrixNear(const Matrix4x4f& expected, const Matrix4x4f& actual, float tolerance = 1e-5f)
{
    for (int i = 0; i < 16; ++i)
    {
        if (tolerance == 0.0f)
            EXPECT_EQ(expected[i], actual[i]) << "element " << i;
        else
            EXPECT_NEAR(expected[i], actual[i], tolerance) << "element " << i;
    }
}

// Redraws while the length is below 0.1, which keeps the normalisation away from a nearly zero
// divisor.
inline Quaternionf RandomRotation(std::mt19937& random)
{
    std::uniform_real_distribution<float> component(-1.0f, 1.0f);
    Quaternionf q;
    do
        q = Quaternionf(component(random), component(random), component(random), component(random));
    while (Magnitude(q) < 0.1f);
    return QuaternionNormalize(q);
}

// Fills all 16 elements, the last row included, so the result is generally not affine and can come
// close to singular.
inline Matrix4x4f RandomMatrix(std::mt19937& random, float range = 2.0f)
{
    std::uniform_real_distribution<float> element(-range, range);
    Matrix4x4f m;
    for (float& e : m.m_Data)
        e = element(random);
    return m;
}
