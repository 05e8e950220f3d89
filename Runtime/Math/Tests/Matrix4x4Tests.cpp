/*
 * Checks 4x4 matrix results by computing them along two routes or against numbers worked out by
 * hand. The scalar product serves as the reference for the SSE, array and affine products, and the
 * general inverse for the affine one. A tolerance of 0 is used where two routes must give equal
 * elements, such as in-place calls, and a looser one where rounding may differ. Random inputs come
 * from engines with fixed seeds local to each test, so the tests do not influence each other.
 */
#include "PlatformDependent/ProcessorFeatures.h"
#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Tests/MathTestHelpers.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
TEST(Matrix4x4Test, LayoutIsColumnMajorWithTranslationInColumnThree)
{
    Matrix4x4f m;
    m.MakeTranslation(Vector3f(1, 2, 3));
    EXPECT_EQ(1.0f, m[12]);
    EXPECT_EQ(2.0f, m[13]);
    EXPECT_EQ(3.0f, m[14]);
    EXPECT_EQ(1.0f, m.Get(0, 3));
    ExpectVectorNear(Vector3f(2, 2, 3), m.TransformPoint(Vector3f(1, 0, 0)));
    ExpectVectorNear(Vector3f(1, 0, 0), m.TransformVector(Vector3f(1, 0, 0)));
    EXPECT_TRUE(Matrix4x4f::identity.IsIdentity());
}

TEST(Matrix4x4Test, SSEProductAgreesWithScalarProduct)
{
    std::mt19937 random(42);
    for (int i = 0; i < 1000; ++i)
    {
        // The second 500 cases sum products of up to a million, where adding the terms in another
        // order or fusing a multiply with an add could round differently and break the equality.
        Matrix4x4f a = RandomMatrix(random, i < 500 ? 2.0f : 1000.0f);
        Matrix4x4f b = RandomMatrix(random, i < 500 ? 2.0f : 1000.0f);
        Matrix4x4f scalar, vector;
        MatrixProduct4x4(a, b, scalar);
        MatrixProduct4x4SSE(a, b, vector);
        // The terms are summed in the same order, so the two agree bit for bit.
        for (int e = 0; e < 16; ++e)
            ASSERT_EQ(scalar[e], vector[e]) << "element " << e << " of case " << i;

        // The left operand is also the destination here, so the product must not read elements it
        // has already overwritten.
        Matrix4x4f viaOperator = a;
        viaOperator *= b;
        ExpectMatrixNear(scalar, viaOperator, 0.0f);
    }
}

TEST(Matrix4x4Test, ProductAppliesTheRightOperandFirst)
{
    Matrix4x4f translate, rotate;
    translate.MakeTranslation(Vector3f(5, 0, 0));
    rotate = RotationMatrix4x4FromQuaternion(AxisAngleToQuaternion(Vector3f::zAxis, kPI / 2));
    // translate * rotate: rotate (1,0,0) to (0,1,0), then translate.
    ExpectVectorNear(Vector3f(5, 1, 0), (translate * rotate).TransformPoint(Vector3f(1, 0, 0)));
    ExpectVectorNear(Vector3f(0, 6, 0), (rotate * translate).TransformPoint(Vector3f(1, 0, 0)));
}

TEST(Matrix4x4Test, ArrayProductWithBaseMatchesSingleProducts)
{
    std::mt19937 random(3);
    const int kCount = 7;
    Matrix4x4f base = RandomMatrix(random);
    Matrix4x4f a[kCount], b[kCount], out[kCount];
    for (int i = 0; i < kCount; ++i)
    {
        a[i] = RandomMatrix(random);
        b[i] = RandomMatrix(random);
    }
    MultiplyMatrixArrayWithBase4x4(base, a, b, out, kCount);
    for (int i = 0; i < kCount; ++i)
    {
        // The reference groups the terms as (base * a[i]) * b[i]; elements can reach 4 * 16 * 2 =
        // 128, so an absolute tolerance of 1e-4 is left for rounding.
        Matrix4x4f baseA, expected;
        MatrixProduct4x4(base, a[i], baseA);
        MatrixProduct4x4(baseA, b[i], expected);
        ExpectMatrixNear(expected, out[i], 1e-4f);
    }
}

TEST(Matrix4x4Test, AffineProductTreatsLastRowsAsUnit)
{
    std::mt19937 random(5);
    for (int i = 0; i < 50; ++i)
    {
        Matrix4x4f a, b;
        a.MakeTranslationRotationScale(Vector3f(1, -2, 3), RandomRotation(random), Vector3f(2, 1, 0.5f));
        b.MakeTranslationRotation(Vector3f(-4, 0.5f, 2), RandomRotation(random));
        Matrix4x4f expected, affine;
        // Must come before the last rows are spoiled: index 3 is row 3 of column 0 and index 11 is
        // row 3 of column 2, and the full product would carry the 7 and the -3 into its result.
        MatrixProduct4x4(a, b, expected);
        // Garbage in the last rows is ignored.
        a[3] = 7.0f;
        b[11] = -3.0f;
        MultiplyMatrices3x4(a, b, affine);
        ExpectMatrixNear(expected, affine, 1e-5f);
    }
}

TEST(Matrix4x4Test, TranslationRotationScaleComposesAsTRS)
{
    Vector3f t(1, 2, 3);
    Quaternionf q = AxisAngleToQuaternion(Normalize(Vector3f(1, 1, 0)), 0.7f);
    Vector3f s(2, 3, -0.5f);
    Matrix4x4f trs;
    trs.MakeTranslationRotationScale(t, q, s);

    Matrix4x4f translation, rotation, scale;
    translation.MakeTranslation(t);
    rotation = RotationMatrix4x4FromQuaternion(q);
    scale.MakeScale(s);
    ExpectMatrixNear(translation * rotation * scale, trs);

    Vector3f p(0.5f, -1, 4);
    // Scale acts first: p becomes (1, -3, -2), is then rotated by q and moved by t last.
    ExpectVectorNear(t + q * Scale(s, p), trs.TransformPoint(p));

    // The same in steps: T R, then this = this S.
    Matrix4x4f stepwise;
    stepwise.MakeTranslationRotation(t, q);
    stepwise.ScaleColumns(s);
    ExpectMatrixNear(trs, stepwise);

    Matrix4x4f inverse;
    inverse.MakeTranslationRotationInverse(t, q);
    Matrix4x4f tr;
    tr.MakeTranslationRotation(t, q);
    EXPECT_TRUE((inverse * tr).IsIdentity(1e-5f));

    Matrix4x4f moved = Matrix4x4f::identity;
    // Translate returns the matrix itself, so the calls chain on moved; without rotation or scale
    // the offsets simply add up to (2, 2, 3).
    moved.Translate(Vector3f(1, 2, 3)).Translate(Vector3f(1, 0, 0));
    ExpectVectorNear(Vector3f(2, 2, 3), moved.GetPosition());
}

TEST(Matrix4x4Test, BasisConstructorsFillColumns)
{
    Matrix4x4f m;
    m.SetPositionAndBasis(Vector3f(7, 8, 9), Vector3f(1, 2, 3), Vector3f(4, 5, 6), Vector3f(-1, -2, -3));
    const float expected[16] = {1, 2, 3, 0, 4, 5, 6, 0, -1, -2, -3, 0, 7, 8, 9, 1};
    ExpectMatrixNear(Matrix4x4f(expected), m, 0.0f);
    // SetBasis rewrites the whole matrix: the position (7, 8, 9) from the call before must be
    // gone.
    m.SetBasis(Vector3f(1, 2, 3), Vector3f(4, 5, 6), Vector3f(-1, -2, -3));
    EXPECT_EQ(Vector3f(0, 0, 0), m.GetPosition());
    EXPECT_EQ(1.0f, m[15]);
}

TEST(Matrix4x4Test, GeneralInverseMultipliesBackToIdentity)
{
    std::mt19937 random(11);
    int inverted = 0;
    for (int i = 0; i < 500; ++i)
    {
        Matrix4x4f m = RandomMatrix(random);
        // A determinant near zero makes the inverse's elements large and magnifies rounding, so
        // the product could miss the identity by more than 2e-3.
        if (Abs(static_cast<float>(m.GetDeterminant())) < 0.05f)
            continue; // badly conditioned
        Matrix4x4f inverse;
        ASSERT_TRUE(InvertMatrix4x4General(m, inverse));
        EXPECT_TRUE((m * inverse).IsIdentity(2e-3f));
        ++inverted;

        // In place gives the same result.
        Matrix4x4f inPlace = m;
        // With source and destination the same matrix, the inversion has to finish reading its
        // input before it overwrites it with the result.
        ASSERT_TRUE(InvertMatrix4x4General(inPlace, inPlace));
        ExpectMatrixNear(inverse, inPlace, 0.0f);
    }
    // Keeps the skip above from hollowing out the test: more than 400 of the 500 matrices must
    // really have been inverted.
    EXPECT_GT(inverted, 400);
}

TEST(Matrix4x4Test, SingularMatricesInvertToZeros)
{
    // Used both as a singular input and as the expected output, so the test relies on default
    // construction giving all zeros.
    const Matrix4x4f zero;
    std::mt19937 random(13);

    Matrix4x4f zeroFirstColumn = RandomMatrix(random);
    zeroFirstColumn[0] = zeroFirstColumn[1] = zeroFirstColumn[2] = zeroFirstColumn[3] = 0.0f;
    // Row 1 is twice row 0: the elimination reaches an exactly zero pivot in the last column.
    Matrix4x4f proportionalRows;
    // Written row by row and copied through Get(r, c), because filling the storage in this order
    // would turn the rows into columns.
    const float rows[4][4] = {{1, 2, 3, 4}, {2, 4, 6, 8}, {0, 1, 0, 1}, {1, 0, 1, 0}};
    for (int r = 0; r < 4; ++r)
    {
        for (int c = 0; c < 4; ++c)
            proportionalRows.Get(r, c) = rows[r][c];
    }
    Matrix4x4f zeroLastRow = Matrix4x4f::identity;
    zeroLastRow[15] = 0.0f;

    const Matrix4x4f singular[] = {zeroFirstColumn, zero, zeroLastRow, proportionalRows};
    for (const Matrix4x4f& m : singular)
    {
        Matrix4x4f out = Matrix4x4f::identity;
        EXPECT_FALSE(InvertMatrix4x4General(m, out));
        ExpectMatrixNear(zero, out, 0.0f);
    }
}

TEST(Matrix4x4Test, AffineInverseThresholdsOnDeterminantSquared)
{
    struct Case
    {
        float uniformScale;
        bool invertible;
    };
    // 0.0001: det 1e-12, det² 1e-24, kept; 0.00001: det² 1e-30, refused.
    const Case cases[] = {{1.0f, true}, {0.0001f, true}, {0.00001f, false}, {0.0f, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.uniformScale);
        Matrix4x4f m;
        m.MakeTranslationRotationScale(Vector3f(1, 2, 3), Quaternionf::identity(), Vector3f::one * c.uniformScale);
        Matrix4x4f out = Matrix4x4f::identity;
        EXPECT_EQ(c.invertible, InvertAffineMatrix4x4(m, out));
        // The point at the translation must return to the origin; at scale 0.0001 the inverse
        // holds elements around 10000 that magnify rounding, hence the looser tolerance.
        if (c.invertible)
            ExpectVectorNear(Vector3f(0, 0, 0), out.TransformPoint(Vector3f(1, 2, 3)), 1e-3f);
        else
            ExpectMatrixNear(Matrix4x4f(), out, 0.0f);
    }

    std::mt19937 random(17);
    for (int i = 0; i < 100; ++i)
    {
        Matrix4x4f m;
        m.MakeTranslationRotationScale(Vector3f(i * 0.1f, -1, 2), RandomRotation(random), Vector3f(0.5f, 2, 3));
        Matrix4x4f affine, general;
        ASSERT_TRUE(InvertAffineMatrix4x4(m, affine));
        ASSERT_TRUE(InvertMatrix4x4General(m, general));
        ExpectMatrixNear(general, affine, 1e-4f);
        Matrix4x4f inPlace = m;
        ASSERT_TRUE(InvertAffineMatrix4x4(inPlace, inPlace));
        ExpectMatrixNear(affine, inPlace, 0.0f);
    }
}

TEST(Matrix4x4Test, DeterminantIsComputedInDoublePrecision)
{
    Matrix4x4f m;
    m.MakeScale(Vector3f(2, 3, 4));
    EXPECT_DOUBLE_EQ(24.0, m.GetDeterminant());
    // The constructor takes these in storage order, so each group of four becomes a column; the
    // determinant is 72 either way, since transposing does not change it.
    const float rows[16] = {1, 2, 3, 4, 5, 6, 7, 8, 2, 6, 4, 8, 3, 1, 1, 2};
    EXPECT_NEAR(72.0, Matrix4x4f(rows).GetDeterminant(), 1e-9);
    Matrix4x4f transposed(rows);
    transposed.Transpose();
    EXPECT_NEAR(72.0, transposed.GetDeterminant(), 1e-9);
    Matrix4x4f written;
    WriteTransposedMatrix(Matrix4x4f(rows), written);
    ExpectMatrixNear(transposed, written, 0.0f);
    EXPECT_EQ(Matrix4x4f(rows).Get(0, 2), written.Get(2, 0));
}

TEST(Matrix4x4Test, IsIdentityAndCompareApproximatelyAreStrict)
{
    Matrix4x4f m = Matrix4x4f::identity;
    m.Get(0, 1) = 0.00001f;
    // The difference equals the tolerance and is refused, so the comparison is less-than, not
    // less-or-equal.
    EXPECT_FALSE(m.IsIdentity(0.00001f));
    m.Get(0, 1) = 0.000009f;
    EXPECT_TRUE(m.IsIdentity(0.00001f));
    EXPECT_FALSE(CompareApproximately(Matrix4x4f::identity, Matrix4x4f(), 1.0f));
    EXPECT_TRUE(CompareApproximately(Matrix4x4f::identity, Matrix4x4f(), 1.0001f));
}

TEST(Matrix4x4Test, ClassifyTransformScaleKinds)
{
    struct Case
    {
        Vector3f scale;
        TransformScaleKind kind;
        float uniform;
    };
    const Case cases[] = {
        {Vector3f(1, 1, 1), kNoScaleTransform, 1.0f},
        {Vector3f(1.000005f, 1, 0.999995f), kNoScaleTransform, 1.0f},
        {Vector3f(2, 2, 2), kUniformScaleTransform, 2.0f},
        {Vector3f(-2, 2, 2), kUniformScaleTransform, 2.0f}, // lengths only: a mirror still counts as uniform
        {Vector3f(1, 2, 1), kNonUniformScaleTransform, 1.0f},
        {Vector3f(0, 1, 1), kNonUniformScaleTransform, 1.0f},
        {Vector3f(0, 0, 0), kNonUniformScaleTransform, 1.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.scale.x << " " << c.scale.y << " " << c.scale.z);
        Matrix4x4f m;
        // The turn about y spreads the scale of x and z over several elements, so the kind has to
        // come from column lengths and not from the diagonal.
        m.MakeTranslationRotationScale(Vector3f(4, 5, 6), AxisAngleToQuaternion(Vector3f::yAxis, 0.3f), c.scale);
        // Set to a value no case expects, so that the call has to write it even for non-uniform
        // scale, where 1 is wanted.
        float uniform = -1.0f;
        EXPECT_EQ(c.kind, ClassifyTransformScale(m, uniform, 0.00001f));
        EXPECT_NEAR(c.uniform, uniform, 1e-5f);
    }
}

TEST(Matrix4x4Test, PerspectiveAndOrthoProjections)
{
    Matrix4x4f p;
    p.MakePerspective(90.0f, 1.0f, 1.0f, 3.0f);
    EXPECT_NEAR(1.0f, p[0], 1e-6f);
    EXPECT_NEAR(1.0f, p[5], 1e-6f);
    // With near 1 and far 3, element 10 is -(3 + 1) / (3 - 1) = -2 and element 14 is -2 * 3 * 1 /
    // (3 - 1) = -3; the -1 in element 11 makes w equal to -z.
    EXPECT_EQ(-2.0f, p[10]);
    EXPECT_EQ(-3.0f, p[14]);
    EXPECT_EQ(-1.0f, p[11]);
    EXPECT_EQ(0.0f, p[15]);
    // Near and far planes land on clip depth -1 and +1.
    Vector3f clip;
    // Depth is (-2z - 3) / -z: at z = -1 it is -1 / 1, at z = -3 it is 3 / 3.
    ASSERT_TRUE(p.TransformPointProjective(Vector3f(0, 0, -1), clip));
    EXPECT_NEAR(-1.0f, clip.z, 1e-6f);
    ASSERT_TRUE(p.TransformPointProjective(Vector3f(0.5f, 0, -3), clip));
    EXPECT_NEAR(1.0f, clip.z, 1e-6f);
    EXPECT_NEAR(0.5f / 3.0f, clip.x, 1e-6f);
    // A point on the camera plane has w = 0.
    clip = Vector3f(9, 9, 9);
    EXPECT_FALSE(p.TransformPointProjective(Vector3f(1, 1, 0), clip));
    EXPECT_EQ(Vector3f(0, 0, 0), clip);

    Matrix4x4f cotan;
    cotan.MakePerspectiveCotan(2.0f, 1.0f, 3.0f);
    EXPECT_EQ(2.0f, cotan[0]);
    EXPECT_EQ(2.0f, cotan[5]);
    EXPECT_EQ(p[10], cotan[10]);
    Matrix4x4f wide;
    wide.MakePerspective(90.0f, 2.0f, 1.0f, 3.0f);
    EXPECT_NEAR(0.5f, wide[0], 1e-6f);

    Matrix4x4f o;
    o.MakeOrtho(-1, 1, -1, 1, -1, 1);
    Matrix4x4f expected;
    // The view looks down negative z, so a symmetric unit box keeps x and y and flips z.
    expected.MakeScale(Vector3f(1, 1, -1));
    ExpectMatrixNear(expected, o, 0.0f);
    o.MakeOrtho(0, 4, 0, 2, 1, 11);
    ExpectVectorNear(Vector3f(-1, -1, -1), o.TransformPoint(Vector3f(0, 0, -1)));
    ExpectVectorNear(Vector3f(1, 1, 1), o.TransformPoint(Vector3f(4, 2, -11)));
}

TEST(Matrix4x4Test, BatchTransformsMatchSinglePointsIncludingInPlaceAndStrides)
{
    Matrix4x4f m;
    m.MakeTranslationRotationScale(Vector3f(1, 2, 3), AxisAngleToQuaternion(Vector3f::xAxis, 1.0f), Vector3f(2, 2, 2));
    const int kCount = 6; // one batch of four and a remainder
    Vector3f points[kCount];
    for (int i = 0; i < kCount; ++i)
        points[i] = Vector3f(i * 1.0f, -i * 0.5f, 2.0f);

    Vector3f out[kCount];
    TransformPoints3x4(m, points, out, kCount);
    Vector3f vectors[kCount];
    TransformVectors3x3(m, points, vectors, kCount);
    for (int i = 0; i < kCount; ++i)
    {
        ExpectVectorNear(m.TransformPoint(points[i]), out[i]);
        ExpectVectorNear(m.TransformVector(points[i]), vectors[i]);
    }
    Vector3f inPlace[kCount];
    std::copy(points, points + kCount, inPlace);
    TransformPoints3x4(m, inPlace, inPlace, kCount);
    for (int i = 0; i < kCount; ++i)
        EXPECT_EQ(out[i], inPlace[i]);

    // Interleaved vertices: position, then a float of something else; output packed.
    struct Vertex
    {
        Vector3f position;
        float other;
    };
    Vertex vertices[kCount];
    for (int i = 0; i < kCount; ++i)
        vertices[i] = {points[i], 99.0f};
    Vector3f packed[kCount];
    // Strides are in bytes. This call must run before the next one, which writes the transformed
    // vectors over the positions read here.
    TransformPoints3x4Strided(m, vertices, sizeof(Vertex), packed, sizeof(Vector3f), kCount);
    TransformVectors3x3Strided(m, vertices, sizeof(Vertex), vertices, sizeof(Vertex), kCount);
    for (int i = 0; i < kCount; ++i)
    {
        EXPECT_EQ(out[i], packed[i]);
        EXPECT_EQ(vectors[i], vertices[i].position);
        // The in-place strided call may touch only the position in each vertex, so the float
        // behind it keeps its 99.
        EXPECT_EQ(99.0f, vertices[i].other);
    }
}

TEST(Matrix4x4Test, ProcessorFeaturesAreDetectedBeforeMain)
{
    // The test does not start the detection itself, so it relies on the flags being filled during
    // static initialisation.
    EXPECT_TRUE(gProcessorFeatures.featuresRead);
#if defined(__x86_64__)
    // x86-64 includes SSE and SSE2 in its base instruction set, so both can be demanded there but
    // not on other targets.
    EXPECT_TRUE(CPUHasSSE());
    EXPECT_TRUE(CPUHasSSE2());
#endif
}
} // namespace
