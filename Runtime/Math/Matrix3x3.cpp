/*
 * Builds 3x3 matrices from axes, angles or directions, and multiplies, transposes and inverts
 * them. The setters overwrite all nine elements and, like the in-place operations, return the
 * matrix itself so that calls can be chained. Inversion goes through the 4x4 routine, and
 * LookRotationToMatrix assembles its axes with SetColumns once they have passed its checks.
 */
#include "Runtime/Math/Matrix3x3.h"

#include "Runtime/Math/Matrix4x4.h"

#include <utility>

// Keeps the upper left 3 x 3 block; the translation column and the bottom row are dropped.
Matrix3x3::Matrix3x3(const Matrix4x4f& m)
{
    for (int column = 0; column < 3; ++column)
    {
        for (int row = 0; row < 3; ++row)
            Get(row, column) = m.Get(row, column);
    }
}

Matrix3x3& Matrix3x3::SetIdentity()
{
    return SetScale(Vector3f::one);
}

Matrix3x3& Matrix3x3::SetScale(const Vector3f& s)
{
    *this = Matrix3x3();
    m_Data[0] = s.x;
    m_Data[4] = s.y;
    m_Data[8] = s.z;
    return *this;
}

Matrix3x3& Matrix3x3::SetColumns(const Vector3f& x, const Vector3f& y, const Vector3f& z)
{
    for (int row = 0; row < 3; ++row)
    {
        Get(row, 0) = x[row];
        Get(row, 1) = y[row];
        Get(row, 2) = z[row];
    }
    return *this;
}

Matrix3x3& Matrix3x3::SetRows(const Vector3f& x, const Vector3f& y, const Vector3f& z)
{
    for (int column = 0; column < 3; ++column)
    {
        Get(0, column) = x[column];
        Get(1, column) = y[column];
        Get(2, column) = z[column];
    }
    return *this;
}

// The axis-angle formula, valid only for a unit n. For n = (0, 0, 1) and a quarter turn, s = 1 and
// c = 0, so column 0 becomes (0, 1, 0): x turns to y.
Matrix3x3& Matrix3x3::SetAxisAngle(const Vector3f& n, float angle)
{
    float s = Sin(angle);
    float c = Cos(angle);
    float t = 1.0f - c;
    Get(0, 0) = c + t * n.x * n.x;
    Get(0, 1) = t * n.x * n.y - s * n.z;
    Get(0, 2) = t * n.x * n.z + s * n.y;
    Get(1, 0) = t * n.x * n.y + s * n.z;
    Get(1, 1) = c + t * n.y * n.y;
    Get(1, 2) = t * n.y * n.z - s * n.x;
    Get(2, 0) = t * n.x * n.z - s * n.y;
    Get(2, 1) = t * n.y * n.z + s * n.x;
    Get(2, 2) = c + t * n.z * n.z;
    return *this;
}

Matrix3x3& Matrix3x3::SetFromToRotation(const Vector3f& from, const Vector3f& to)
{
    float e = Dot(from, to);
    Vector3f v = Cross(from, to);
    // Nearly equal directions leave v close to zero, and h below would then divide zero by zero.
    if (e > 0.999999f)
        return SetIdentity();

    if (e < -0.999999f)
    {
        // Opposite directions: any axis perpendicular to from serves; take a half turn about it.
        Vector3f u(0.0f, from.z, -from.y); // cross(from, x axis)
        // u vanishes when from lies along the x axis, so the y axis is used instead.
        if (SqrMagnitude(u) < 1e-6f)
            u = Vector3f(-from.z, 0.0f, from.x); // cross(from, y axis)
        u = Normalize(u);
        Vector3f w = Cross(u, from);
        for (int r = 0; r < 3; ++r)
        {
            // w, u and from are orthonormal; this sum keeps w and negates u and from, which sends
            // from to its opposite.
            for (int c = 0; c < 3; ++c)
                Get(r, c) = w[r] * w[c] - u[r] * u[c] - from[r] * from[c];
        }
        return *this;
    }

    // For unit inputs this equals 1 / (1 + e). Turning x to y gives e = 0, v = (0, 0, 1) and h =
    // 1.
    float h = (1.0f - e) / Dot(v, v);
    for (int r = 0; r < 3; ++r)
    {
        for (int c = 0; c < 3; ++c)
            Get(r, c) = (r == c ? e : 0.0f) + h * v[r] * v[c];
    }
    Get(0, 1) -= v.z;
    Get(1, 0) += v.z;
    Get(0, 2) += v.y;
    Get(2, 0) -= v.y;
    Get(1, 2) -= v.x;
    Get(2, 1) += v.x;
    return *this;
}

Matrix3x3 operator*(const Matrix3x3& a, const Matrix3x3& b)
{
    Matrix3x3 r;
    for (int column = 0; column < 3; ++column)
    {
        for (int row = 0; row < 3; ++row)
        {
            r.Get(row, column) =
                a.Get(row, 0) * b.Get(0, column) + a.Get(row, 1) * b.Get(1, column) + a.Get(row, 2) * b.Get(2, column);
        }
    }
    return r;
}

Matrix3x3& Matrix3x3::operator*=(const Matrix3x3& other)
{
    *this = *this * other;
    return *this;
}

Matrix3x3& Matrix3x3::operator*=(float s)
{
    for (float& element : m_Data)
        element *= s;
    return *this;
}

Matrix3x3& Matrix3x3::Transpose()
{
    std::swap(Get(0, 1), Get(1, 0));
    std::swap(Get(0, 2), Get(2, 0));
    std::swap(Get(1, 2), Get(2, 1));
    return *this;
}

bool Matrix3x3::Invert()
{
    // One inversion routine for both sizes keeps their singular results identical.
    Matrix4x4f m(*this);
    // Input and output may be the same matrix because the routine copies its input before writing.
    bool result = InvertMatrix4x4General(m, m);
    *this = Matrix3x3(m);
    return result;
}

bool Matrix3x3::InvertTranspose()
{
    bool result = Invert();
    Transpose();
    return result;
}

bool LookRotationToMatrix(const Vector3f& view, const Vector3f& up, Matrix3x3* out)
{
    float viewMag = Magnitude(view);
    if (viewMag < kEpsilonLength)
        return false;
    Vector3f z = view / viewMag;

    // Besides parallel directions, a zero up also gives a zero cross product and is refused below.
    Vector3f x = Cross(up, z);
    float xMag = Magnitude(x);
    if (xMag < kEpsilonLength)
        return false;
    x /= xMag;

    Vector3f y = Cross(z, x);
    // y should already be unit length, being the cross product of two perpendicular unit vectors.
    // The negated comparison also refuses NaN.
    if (!(Abs(Dot(y, y) - 1.0f) < 1e-6f))
        return false;

    out->SetColumns(x, y, z);
    return true;
}
