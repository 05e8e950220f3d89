/*
 * Checks 3x3 matrices against quaternions, against the vectors they must map, and against the same
 * matrix built another way. Copies, transposes and the trip through a 4x4 matrix use small whole
 * numbers and are compared exactly, while trigonometry and inversion get a tolerance. Each test
 * builds its own matrices, so their order does not matter.
 */
#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Tests/MathTestHelpers.h"

#include <gtest/gtest.h>

namespace
{
TEST(Matrix3x3Test, AxisAngleIsRightHandedAndMatchesQuaternion)
{
    Matrix3x3 m;
    m.SetAxisAngle(Vector3f::zAxis, kPI / 2);
    ExpectVectorNear(Vector3f(0, 1, 0), m.MultiplyVector3(Vector3f(1, 0, 0)));

    Vector3f axis = Normalize(Vector3f(1, -2, 0.5f));
    m.SetAxisAngle(axis, 1.3f);
    Matrix3x3 fromQuaternion = RotationMatrix3x3FromQuaternion(AxisAngleToQuaternion(axis, 1.3f));
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(fromQuaternion[i], m[i], 1e-6f);
}

TEST(Matrix3x3Test, FromToRotationCoversNearOppositeAndGeneralCases)
{
    struct Case
    {
        Vector3f from, to;
    };
    // Opposite vectors leave the turning axis open, so the checks below ask where from lands and
    // whether the result is a rotation, not which axis was chosen.
    const Case cases[] = {
        {Vector3f(1, 0, 0), Vector3f(1, 0, 0)},  {Vector3f(1, 0, 0), Vector3f(-1, 0, 0)},
        {Vector3f(0, 1, 0), Vector3f(0, -1, 0)}, {Vector3f(0, 0, 1), Vector3f(0, 0, -1)},
        {Vector3f(1, 0, 0), Vector3f(0, 1, 0)},  {Normalize(Vector3f(1, 2, 3)), Normalize(Vector3f(-3, 0.5f, 1))},
    };
    for (const Case& c : cases)
    {
        Matrix3x3 m;
        m.SetFromToRotation(c.from, c.to);
        ExpectVectorNear(c.to, m.MultiplyVector3(c.from));
        // A rotation: orthonormal columns, determinant +1.
        Vector3f x = m.GetColumn(0), y = m.GetColumn(1), z = m.GetColumn(2);
        EXPECT_NEAR(1.0f, Dot(Cross(x, y), z), 1e-5f);
        EXPECT_NEAR(0.0f, Dot(x, y), 1e-5f);
    }
}

TEST(Matrix3x3Test, InvertAndSingularInvert)
{
    Matrix3x3 m;
    // The determinant is 3 and the inverse has rows (1, 0, -1), (0, 1/3, 0) and (-1, 0, 2).
    m.SetRows(Vector3f(2, 0, 1), Vector3f(0, 3, 0), Vector3f(1, 0, 1));
    Matrix3x3 inverse = m;
    ASSERT_TRUE(inverse.Invert());
    Matrix3x3 product = m * inverse;
    Matrix3x3 identity;
    identity.SetIdentity();
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(identity[i], product[i], 1e-6f);

    Matrix3x3 normal = m;
    ASSERT_TRUE(normal.InvertTranspose());
    EXPECT_NEAR(inverse.Get(0, 2), normal.Get(2, 0), 1e-7f);

    Matrix3x3 singular;
    singular.SetRows(Vector3f(1, 2, 3), Vector3f(2, 4, 6), Vector3f(0, 0, 0));
    // Row 1 is twice row 0, so the determinant is 0; a failed inversion must also overwrite the
    // matrix with zeros.
    EXPECT_FALSE(singular.Invert());
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(0.0f, singular[i]);
}

TEST(Matrix3x3Test, ColumnsRowsAndConversions)
{
    Matrix3x3 m;
    m.SetColumns(Vector3f(1, 2, 3), Vector3f(4, 5, 6), Vector3f(7, 8, 9));
    EXPECT_EQ(4.0f, m.Get(0, 1));
    Matrix3x3 rows;
    rows.SetRows(Vector3f(1, 2, 3), Vector3f(4, 5, 6), Vector3f(7, 8, 9));
    rows.Transpose();
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(m[i], rows[i]);

    Matrix4x4f wide(m);
    EXPECT_EQ(0.0f, wide[12]);
    EXPECT_EQ(0.0f, wide[3]);
    EXPECT_EQ(1.0f, wide[15]);
    EXPECT_EQ(8.0f, wide.Get(1, 2));
    Matrix3x3 back(wide);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(m[i], back[i]);

    Matrix3x3 scale;
    scale.SetScale(Vector3f(2, 3, 4));
    m *= scale;
    // Scaling on the right multiplies columns: column 1 times 3 turns 4 into 12, whereas scaling
    // on the left would give 2 * 4 = 8.
    EXPECT_EQ(12.0f, m.Get(0, 1));
}
} // namespace
