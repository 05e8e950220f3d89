/*
 * Builds, multiplies, inverts and classifies 4x4 matrices, and applies them to arrays of points
 * and vectors. Storage is column-major: elements 12 to 14 hold the translation, and elements 3, 7,
 * 11 and 15 form the bottom row. The Make methods overwrite the whole matrix, while ScaleColumns
 * and Translate multiply onto the right of what is there. Products pick the SSE or the scalar
 * routine at run time. Both inverses write a zero matrix and return false when they give up, but
 * the affine one ignores the bottom row of its input.
 */
#include "Runtime/Math/Matrix4x4.h"

#include "PlatformDependent/ProcessorFeatures.h"
#include "Runtime/Math/Matrix3x3.h"

#include <cstring>
#include <utility>

#if defined(__SSE__)
#include <xmmintrin.h>
// Where this stays undefined, the #if further down reads it as 0 and MatrixProduct4x4SSE falls
// back to the scalar product.
#define TAVIX_MATH_SSE 1
#endif

Matrix4x4f::Matrix4x4f(const float data[16])
{
    CopyMatrix16(data, m_Data);
}

Matrix4x4f::Matrix4x4f(const Matrix3x3& m) : m_Data{}
{
    for (int column = 0; column < 3; ++column)
    {
        for (int row = 0; row < 3; ++row)
            Get(row, column) = m.Get(row, column);
    }
    // The corner must be 1 so that the matrix is affine and an invertible m stays invertible as a
    // 4x4.
    m_Data[15] = 1.0f;
}

Matrix4x4f& Matrix4x4f::SetIdentity()
{
    *this = identity;
    return *this;
}

Matrix4x4f& Matrix4x4f::MakeScale(const Vector3f& s)
{
    *this = Matrix4x4f();
    m_Data[0] = s.x;
    m_Data[5] = s.y;
    m_Data[10] = s.z;
    m_Data[15] = 1.0f;
    return *this;
}

Matrix4x4f& Matrix4x4f::MakeTranslation(const Vector3f& t)
{
    *this = identity;
    SetPosition(t);
    return *this;
}

Matrix4x4f& Matrix4x4f::SetBasis(const Vector3f& x, const Vector3f& y, const Vector3f& z)
{
    // Any earlier translation is cleared as well, since the position is passed as zero.
    return SetPositionAndBasis(Vector3f::zero, x, y, z);
}

Matrix4x4f& Matrix4x4f::SetPositionAndBasis(const Vector3f& p, const Vector3f& x, const Vector3f& y, const Vector3f& z)
{
    const Vector3f* columns[4] = {&x, &y, &z, &p};
    for (int column = 0; column < 4; ++column)
    {
        for (int row = 0; row < 3; ++row)
            Get(row, column) = (*columns[column])[row];
        Get(3, column) = column == 3 ? 1.0f : 0.0f;
    }
    return *this;
}

Matrix4x4f& Matrix4x4f::MakeTranslationRotation(const Vector3f& t, const Quaternionf& q)
{
    *this = RotationMatrix4x4FromQuaternion(q);
    SetPosition(t);
    return *this;
}

// Builds translation * rotation * scale, so a point is scaled first, then rotated, then moved.
// Scaling the columns of the finished rotation is the same as multiplying by the scale on the
// right. Column 3 is left alone, so s does not affect t, and row 3 is skipped because its first
// three elements are 0.
Matrix4x4f& Matrix4x4f::MakeTranslationRotationScale(const Vector3f& t, const Quaternionf& q, const Vector3f& s)
{
    MakeTranslationRotation(t, q);
    for (int row = 0; row < 3; ++row)
    {
        Get(row, 0) *= s.x;
        Get(row, 1) *= s.y;
        Get(row, 2) *= s.z;
    }
    return *this;
}

// The inverse of translation * rotation is the inverse rotation times the inverse translation. The
// conjugate is the inverse rotation only for a unit q, and Translate multiplies on the right,
// which gives the required order.
Matrix4x4f& Matrix4x4f::MakeTranslationRotationInverse(const Vector3f& t, const Quaternionf& q)
{
    *this = RotationMatrix4x4FromQuaternion(Conjugate(q));
    return Translate(-t);
}

Matrix4x4f& Matrix4x4f::MakePerspective(float fovy, float aspect, float zNear, float zFar)
{
    // fovy is the full vertical angle in degrees. For 90 the half angle is a quarter of pi and the
    // cotangent 1; with aspect 2, element 0 becomes 0.5.
    float halfAngle = fovy * 0.5f / 360.0f * kTwoPI;
    float cotangent = Cos(halfAngle) / Sin(halfAngle);
    MakePerspectiveCotan(cotangent, zNear, zFar);
    // Must follow MakePerspectiveCotan, which resets the matrix and writes the undivided cotangent
    // here.
    m_Data[0] = cotangent / aspect;
    return *this;
}

// The view looks down -z: w becomes -z, and depth runs from -1 at the near plane to 1 at the far
// plane. With zNear = 1 and zFar = 3, elements 10 and 14 are -2 and -3; z = -1 gives -1 / 1 and z
// = -3 gives 3 / 3. The two distances must differ, or deltaZ is zero.
Matrix4x4f& Matrix4x4f::MakePerspectiveCotan(float cotangent, float zNear, float zFar)
{
    *this = Matrix4x4f();
    float deltaZ = zNear - zFar;
    m_Data[0] = cotangent;
    m_Data[5] = cotangent;
    m_Data[10] = (zNear + zFar) / deltaZ;
    m_Data[14] = 2.0f * zNear * zFar / deltaZ;
    m_Data[11] = -1.0f;
    m_Data[15] = 0.0f;
    return *this;
}

// Maps the box to -1..1 on each axis, with z = -zNear going to -1 and z = -zFar to 1. For left = 0
// and right = 800, element 0 is 0.0025 and element 12 is -1, so x = 800 lands on 1. Opposite sides
// must differ, since each difference is a divisor.
Matrix4x4f& Matrix4x4f::MakeOrtho(float left, float right, float bottom, float top, float zNear, float zFar)
{
    *this = Matrix4x4f();
    m_Data[0] = 2.0f / (right - left);
    m_Data[12] = -(right + left) / (right - left);
    m_Data[5] = 2.0f / (top - bottom);
    m_Data[13] = -(top + bottom) / (top - bottom);
    m_Data[10] = -2.0f / (zFar - zNear);
    m_Data[14] = -(zFar + zNear) / (zFar - zNear);
    m_Data[15] = 1.0f;
    return *this;
}

Matrix4x4f& Matrix4x4f::operator*=(const Matrix4x4f& other)
{
    // The separate product is needed because the scalar routine writes its output while still
    // reading its operands; other may also be this very matrix.
    Matrix4x4f product;
    if (CPUHasSSE())
        MatrixProduct4x4SSE(*this, other, product);
    else
        MatrixProduct4x4(*this, other, product);
    *this = product;
    return *this;
}

Matrix4x4f operator*(const Matrix4x4f& a, const Matrix4x4f& b)
{
    Matrix4x4f product(a);
    product *= b;
    return product;
}

// The same as multiplying by a scale matrix on the right. Row 3 is included, so this also holds
// for projective matrices.
Matrix4x4f& Matrix4x4f::ScaleColumns(const Vector3f& s)
{
    for (int row = 0; row < 4; ++row)
    {
        Get(row, 0) *= s.x;
        Get(row, 1) *= s.y;
        Get(row, 2) *= s.z;
    }
    return *this;
}

// The same as multiplying by a translation on the right: v is taken in the matrix's own axes, so a
// matrix that doubles x moves by 2 for v = (1, 0, 0).
Matrix4x4f& Matrix4x4f::Translate(const Vector3f& v)
{
    for (int row = 0; row < 4; ++row)
        Get(row, 3) += Get(row, 0) * v.x + Get(row, 1) * v.y + Get(row, 2) * v.z;
    return *this;
}

Matrix4x4f& Matrix4x4f::Transpose()
{
    for (int row = 0; row < 4; ++row)
    {
        // Starts past the diagonal so that each pair is swapped once; a full loop would swap
        // everything back.
        for (int column = row + 1; column < 4; ++column)
            std::swap(Get(row, column), Get(column, row));
    }
    return *this;
}

double Matrix4x4f::GetDeterminant() const
{
    // Widened to double so that products which nearly cancel lose less precision than they would
    // in float.
    double m[4][4];
    for (int row = 0; row < 4; ++row)
    {
        for (int column = 0; column < 4; ++column)
            m[row][column] = Get(row, column);
    }
    // Expansion along row 0 with the 2 x 2 minors of rows 2 and 3 shared between the cofactors.
    double s01 = m[2][0] * m[3][1] - m[2][1] * m[3][0];
    double s02 = m[2][0] * m[3][2] - m[2][2] * m[3][0];
    double s03 = m[2][0] * m[3][3] - m[2][3] * m[3][0];
    double s12 = m[2][1] * m[3][2] - m[2][2] * m[3][1];
    double s13 = m[2][1] * m[3][3] - m[2][3] * m[3][1];
    double s23 = m[2][2] * m[3][3] - m[2][3] * m[3][2];
    // c0 to c3 are the unsigned 3 x 3 minors of row 0; the alternating signs are applied in the
    // return expression.
    double c0 = m[1][1] * s23 - m[1][2] * s13 + m[1][3] * s12;
    double c1 = m[1][0] * s23 - m[1][2] * s03 + m[1][3] * s02;
    double c2 = m[1][0] * s13 - m[1][1] * s03 + m[1][3] * s01;
    double c3 = m[1][0] * s12 - m[1][1] * s02 + m[1][2] * s01;
    return m[0][0] * c0 - m[0][1] * c1 + m[0][2] * c2 - m[0][3] * c3;
}

bool Matrix4x4f::IsIdentity(float threshold) const
{
    return CompareApproximately(*this, identity, threshold);
}

bool Matrix4x4f::TransformPointProjective(const Vector3f& p, Vector3f& out) const
{
    // The bottom row applied to (p, 1). A w near zero means the point has no finite projection, so
    // out is zeroed instead of being divided.
    float w = m_Data[3] * p.x + m_Data[7] * p.y + m_Data[11] * p.z + m_Data[15];
    if (Abs(w) > 1.0e-7f)
    {
        out = TransformPoint(p) / w;
        return true;
    }
    out = Vector3f::zero;
    return false;
}

// out must not be a or b, because its elements are written while later ones still read the
// operands.
void MatrixProduct4x4(const Matrix4x4f& a, const Matrix4x4f& b, Matrix4x4f& out)
{
    for (int column = 0; column < 4; ++column)
    {
        for (int row = 0; row < 4; ++row)
        {
            out.Get(row, column) = a.Get(row, 0) * b.Get(0, column) + a.Get(row, 1) * b.Get(1, column) +
                                   a.Get(row, 2) * b.Get(2, column) + a.Get(row, 3) * b.Get(3, column);
        }
    }
}

void MatrixProduct4x4SSE(const Matrix4x4f& a, const Matrix4x4f& b, Matrix4x4f& out)
{
#if TAVIX_MATH_SSE
    // Column c of a b is the sum of a's columns weighted by b's column c; the terms are added in the scalar
    // product's order so both give the same rounding.
    const __m128 a0 = _mm_loadu_ps(a.m_Data + 0);
    const __m128 a1 = _mm_loadu_ps(a.m_Data + 4);
    const __m128 a2 = _mm_loadu_ps(a.m_Data + 8);
    const __m128 a3 = _mm_loadu_ps(a.m_Data + 12);
    __m128 columns[4];
    for (int column = 0; column < 4; ++column)
    {
        const float* bc = b.m_Data + column * 4;
        __m128 sum = _mm_mul_ps(a0, _mm_set1_ps(bc[0]));
        sum = _mm_add_ps(sum, _mm_mul_ps(a1, _mm_set1_ps(bc[1])));
        sum = _mm_add_ps(sum, _mm_mul_ps(a2, _mm_set1_ps(bc[2])));
        sum = _mm_add_ps(sum, _mm_mul_ps(a3, _mm_set1_ps(bc[3])));
        columns[column] = sum;
    }
    // Stored only after every column is computed, so out may even alias an operand.
    for (int column = 0; column < 4; ++column)
        _mm_storeu_ps(out.m_Data + column * 4, columns[column]);
#else
    // Goes through a temporary so that out may alias an operand here too, as in the SSE branch.
    Matrix4x4f product;
    MatrixProduct4x4(a, b, product);
    out = product;
#endif
}

// Product of two affine matrices. The bottom rows of a and b are not read but taken as 0, 0, 0, 1,
// so a projection matrix gives a wrong result here. The result is built in r, so out may be a or
// b.
void MultiplyMatrices3x4(const Matrix4x4f& a, const Matrix4x4f& b, Matrix4x4f& out)
{
    Matrix4x4f r;
    for (int column = 0; column < 4; ++column)
    {
        for (int row = 0; row < 3; ++row)
        {
            float sum =
                a.Get(row, 0) * b.Get(0, column) + a.Get(row, 1) * b.Get(1, column) + a.Get(row, 2) * b.Get(2, column);
            // The assumed 1 at the bottom of b's last column brings in a's translation.
            if (column == 3)
                sum += a.Get(row, 3);
            r.Get(row, column) = sum;
        }
    }
    r.m_Data[15] = 1.0f;
    out = r;
}

// Computes out[i] = base * a[i] * b[i]. Each result is finished before it is stored, so out may be
// the same array as a or b. base is read again for every element and must therefore lie outside
// out.
void MultiplyMatrixArrayWithBase4x4(const Matrix4x4f& base, const Matrix4x4f* a, const Matrix4x4f* b, Matrix4x4f* out,
                                    int count)
{
    void (*product)(const Matrix4x4f&, const Matrix4x4f&, Matrix4x4f&) =
        CPUHasSSE() ? MatrixProduct4x4SSE : MatrixProduct4x4;
    for (int i = 0; i < count; ++i)
    {
        Matrix4x4f baseA;
        product(base, a[i], baseA);
        Matrix4x4f result;
        product(baseA, b[i], result);
        out[i] = result;
    }
}

// dst must be a different matrix from src, since elements would be overwritten before they are
// read; Transpose works in place.
void WriteTransposedMatrix(const Matrix4x4f& src, Matrix4x4f& dst)
{
    for (int row = 0; row < 4; ++row)
    {
        for (int column = 0; column < 4; ++column)
            dst.Get(row, column) = src.Get(column, row);
    }
}

void CopyMatrix16(const float* src, float* dst)
{
    // memmove rather than memcpy, so the two ranges may overlap.
    std::memmove(dst, src, 16 * sizeof(float));
}

// Gauss-Jordan elimination with row pivoting for any 4x4 matrix. The input is copied into rows
// before out is touched, so both may be the same object, which Matrix3x3::Invert relies on.
bool InvertMatrix4x4General(const Matrix4x4f& in, Matrix4x4f& out)
{
    // Each row: the matrix row followed by the identity row; elimination turns the left half into the identity
    // and the right half into the inverse.
    float rows[4][8];
    for (int i = 0; i < 4; ++i)
    {
        for (int c = 0; c < 4; ++c)
        {
            rows[i][c] = in.Get(i, c);
            rows[i][4 + c] = i == c ? 1.0f : 0.0f;
        }
    }
    float* r0 = rows[0];
    float* r1 = rows[1];
    float* r2 = rows[2];
    float* r3 = rows[3];

    auto fail = [&out]()
    {
        out = Matrix4x4f();
        return false;
    };
    // Subtracts m times the pivot row from row r over columns [first, 8); the right half only where the pivot row
    // is non-zero there.
    auto eliminate = [](float* r, const float* pivot, float m, int first)
    {
        for (int c = first; c < 4; ++c)
            r[c] -= m * pivot[c];
        for (int c = 4; c < 8; ++c)
        {
            if (pivot[c] != 0.0f)
                r[c] -= m * pivot[c];
        }
    };

    // Column 0.
    if (Abs(r3[0]) > Abs(r2[0]))
        std::swap(r3, r2);
    // These swaps carry the largest entry of the column up to r0, as dividing by a large pivot
    // limits rounding error. Only the pointers move: with 1, 0, 0, 5 in column 0, the row holding
    // 5 rises from r3 to r0.
    if (Abs(r2[0]) > Abs(r1[0]))
        std::swap(r2, r1);
    if (Abs(r1[0]) > Abs(r0[0]))
        std::swap(r1, r0);
    // The pivot is the largest entry, so zero means the whole column is zero and no inverse
    // exists. The test is exact: a nearly singular matrix still goes through.
    if (r0[0] == 0.0f)
        return fail();
    {
        // Entries below the pivot are not actually cleared; elimination starts at the next column
        // because they are not read again.
        float m1 = r1[0] / r0[0], m2 = r2[0] / r0[0], m3 = r3[0] / r0[0];
        eliminate(r1, r0, m1, 1);
        eliminate(r2, r0, m2, 1);
        eliminate(r3, r0, m3, 1);
    }

    // Column 1.
    if (Abs(r3[1]) > Abs(r2[1]))
        std::swap(r3, r2);
    if (Abs(r2[1]) > Abs(r1[1]))
        std::swap(r2, r1);
    if (r1[1] == 0.0f)
        return fail();
    {
        float m2 = r2[1] / r1[1], m3 = r3[1] / r1[1];
        eliminate(r2, r1, m2, 2);
        eliminate(r3, r1, m3, 2);
    }

    // Column 2.
    if (Abs(r3[2]) > Abs(r2[2]))
        std::swap(r3, r2);
    if (r2[2] == 0.0f)
        return fail();
    {
        float m3 = r3[2] / r2[2];
        for (int c = 3; c < 8; ++c)
            r3[c] -= m3 * r2[c];
    }
    if (r3[3] == 0.0f)
        return fail();

    // Back substitution, bottom row first.
    float s = 1.0f / r3[3];
    for (int c = 4; c < 8; ++c)
        r3[c] *= s;

    // Column 3 is removed from the three upper rows first, then column 2 from r1 and r0, then
    // column 1 from r0. Each row is divided by its pivot in the step that removes its last
    // remaining entry, so the rows below it are already final when used.
    float m2 = r2[3];
    s = 1.0f / r2[2];
    for (int c = 4; c < 8; ++c)
        r2[c] = s * (r2[c] - r3[c] * m2);
    float m1 = r1[3];
    for (int c = 4; c < 8; ++c)
        r1[c] -= r3[c] * m1;
    float m0 = r0[3];
    for (int c = 4; c < 8; ++c)
        r0[c] -= r3[c] * m0;

    m1 = r1[2];
    s = 1.0f / r1[1];
    for (int c = 4; c < 8; ++c)
        r1[c] = s * (r1[c] - r2[c] * m1);
    m0 = r0[2];
    for (int c = 4; c < 8; ++c)
        r0[c] -= r2[c] * m0;

    m0 = r0[1];
    s = 1.0f / r0[0];
    for (int c = 4; c < 8; ++c)
        r0[c] = s * (r0[c] - r1[c] * m0);

    // The rows must be taken through the pointers, since after the swaps r0 need not be rows[0].
    const float* inverseRows[4] = {r0, r1, r2, r3};
    for (int i = 0; i < 4; ++i)
    {
        for (int c = 0; c < 4; ++c)
            out.Get(i, c) = inverseRows[i][4 + c];
    }
    return true;
}

// Inverts the 3 x 3 part by cofactors and derives the translation from it, treating the bottom row
// of the input as 0, 0, 0, 1. The result is built in r, so out may be the same object as in.
bool InvertAffineMatrix4x4(const Matrix4x4f& in, Matrix4x4f& out)
{
    const float* m = in.m_Data;
    // Summing the positive and the negative products apart keeps cancellation to the one final addition.
    const float products[6] = {m[0] * m[5] * m[10], m[6] * m[1] * m[8],   m[4] * m[2] * m[9],
                               -m[8] * m[5] * m[2], -m[10] * m[1] * m[4], -m[9] * m[0] * m[6]};
    float positive = 0.0f, negative = 0.0f;
    for (float p : products)
    {
        if (p >= 0.0f)
            positive += p;
        else
            negative += p;
    }
    float det = negative + positive;
    // Squaring drops the sign, so the limit is a determinant of about 3.2e-13 either way. A
    // uniform scale of 0.0001 has determinant 1e-12 and passes; 0.00005 has 1.25e-13 and is
    // refused.
    if (det * det < 1e-25f)
    {
        out = Matrix4x4f();
        return false;
    }

    float invDet = 1.0f / det;
    Matrix4x4f r;
    // Each element is the cofactor of the transposed position divided by the determinant.
    r.Get(0, 0) = (in.Get(1, 1) * in.Get(2, 2) - in.Get(2, 1) * in.Get(1, 2)) * invDet;
    r.Get(0, 1) = -(in.Get(0, 1) * in.Get(2, 2) - in.Get(2, 1) * in.Get(0, 2)) * invDet;
    r.Get(0, 2) = (in.Get(0, 1) * in.Get(1, 2) - in.Get(1, 1) * in.Get(0, 2)) * invDet;
    r.Get(1, 0) = -(in.Get(1, 0) * in.Get(2, 2) - in.Get(2, 0) * in.Get(1, 2)) * invDet;
    r.Get(1, 1) = (in.Get(0, 0) * in.Get(2, 2) - in.Get(2, 0) * in.Get(0, 2)) * invDet;
    r.Get(1, 2) = -(in.Get(0, 0) * in.Get(1, 2) - in.Get(1, 0) * in.Get(0, 2)) * invDet;
    r.Get(2, 0) = (in.Get(1, 0) * in.Get(2, 1) - in.Get(2, 0) * in.Get(1, 1)) * invDet;
    r.Get(2, 1) = -(in.Get(0, 0) * in.Get(2, 1) - in.Get(2, 0) * in.Get(0, 1)) * invDet;
    r.Get(2, 2) = (in.Get(0, 0) * in.Get(1, 1) - in.Get(1, 0) * in.Get(0, 1)) * invDet;

    // Solving p' = L p + t for p gives a translation of -(inverse L) t, so the 3 x 3 part of r has
    // to be complete by now.
    Vector3f inverseTranslation = r.TransformVector(in.GetPosition());
    r.SetPosition(-inverseTranslation);
    r.m_Data[15] = 1.0f;
    out = r;
    return true;
}

bool CompareApproximately(const Matrix4x4f& a, const Matrix4x4f& b, float epsilon)
{
    for (int i = 0; i < 16; ++i)
    {
        // Written as a negated less-than so that NaN counts as different. An epsilon of 0 makes
        // even equal matrices differ.
        if (!(Abs(a.m_Data[i] - b.m_Data[i]) < epsilon))
            return false;
    }
    return true;
}

// Judges scale by the lengths of the three axis columns, so mirroring, which leaves the lengths
// alone, does not show. Lengths 2, 2, 2 give uniform with scale 2; lengths 1, 1, 2 give
// non-uniform with scale left at 1.
TransformScaleKind ClassifyTransformScale(const Matrix4x4f& m, float& scale, float epsilon)
{
    float sx = Magnitude(m.GetAxisX());
    float sy = Magnitude(m.GetAxisY());
    float sz = Magnitude(m.GetAxisZ());
    float lo = sx < sy ? (sx < sz ? sx : sz) : (sy < sz ? sy : sz);
    float hi = sx > sy ? (sx > sz ? sx : sz) : (sy > sz ? sy : sz);

    scale = 1.0f;
    if (lo >= 1.0f - epsilon && hi <= 1.0f + epsilon)
        return kNoScaleTransform;
    // epsilon is relative here, a bound on the ratio of longest to shortest axis. The zero test
    // guards the division, so a matrix with a collapsed axis counts as non-uniform.
    if (lo != 0.0f && hi / lo < 1.0f + epsilon)
    {
        scale = lo;
        return kUniformScaleTransform;
    }
    return kNonUniformScaleTransform;
}

namespace
{
Vector3f LoadVector3(const void* p)
{
    // Copied bytewise because a strided address need not be aligned for a Vector3f.
    Vector3f v;
    std::memcpy(&v, p, sizeof(Vector3f));
    return v;
}
void StoreVector3(void* p, const Vector3f& v)
{
    std::memcpy(p, &v, sizeof(Vector3f));
}
} // namespace

// Each point is read before its result is stored, so in and out may be the same array.
void TransformPoints3x4(const Matrix4x4f& m, const Vector3f* in, Vector3f* out, int count)
{
    for (int i = 0; i < count; ++i)
        out[i] = m.TransformPoint(in[i]);
}

void TransformPoints3x4Strided(const Matrix4x4f& m, const void* in, int inStride, void* out, int outStride, int count)
{
    const char* src = static_cast<const char*>(in);
    char* dst = static_cast<char*>(out);
    // Strides are in bytes, so with a stride of 32 element 3 starts at byte 96. Only the vector's
    // own bytes are written, which leaves other data interleaved in out intact.
    for (int i = 0; i < count; ++i, src += inStride, dst += outStride)
        StoreVector3(dst, m.TransformPoint(LoadVector3(src)));
}

void TransformVectors3x3(const Matrix4x4f& m, const Vector3f* in, Vector3f* out, int count)
{
    // Directions ignore the translation but do take on the matrix's scale; they are not normalised
    // again.
    for (int i = 0; i < count; ++i)
        out[i] = m.TransformVector(in[i]);
}

void TransformVectors3x3Strided(const Matrix4x4f& m, const void* in, int inStride, void* out, int outStride, int count)
{
    const char* src = static_cast<const char*>(in);
    char* dst = static_cast<char*>(out);
    for (int i = 0; i < count; ++i, src += inStride, dst += outStride)
        StoreVector3(dst, m.TransformVector(LoadVector3(src)));
}
