#pragma once
// Matrix3x3: nine float32, column-major (element (row r, column c) at index c * 3 + r), mapping column vectors:
// v' = M v. Used for rotations, rotation-and-scale parts of transforms and normal matrices. Default-constructed to
// zero.

#include "Runtime/Math/Vector3.h"

class Matrix4x4f;

class Matrix3x3
{
public:
    float m_Data[9];

    constexpr Matrix3x3() : m_Data{} {}
    explicit Matrix3x3(const Matrix4x4f& m);

    float& Get(int row, int column) { return m_Data[column * 3 + row]; }
    const float& Get(int row, int column) const { return m_Data[column * 3 + row]; }
    float& operator[](int index) { return m_Data[index]; }
    const float& operator[](int index) const { return m_Data[index]; }
    float* GetPtr() { return m_Data; }
    const float* GetPtr() const { return m_Data; }
    Vector3f GetColumn(int column) const
    {
        return Vector3f(m_Data[column * 3], m_Data[column * 3 + 1], m_Data[column * 3 + 2]);
    }

    Matrix3x3& SetIdentity();
    // Diagonal s.x, s.y, s.z.
    Matrix3x3& SetScale(const Vector3f& s);
    Matrix3x3& SetColumns(const Vector3f& x, const Vector3f& y, const Vector3f& z);
    Matrix3x3& SetRows(const Vector3f& x, const Vector3f& y, const Vector3f& z);
    // Rotation by angle (radians) about the unit axis.
    Matrix3x3& SetAxisAngle(const Vector3f& axis, float angle);
    // Shortest rotation from the unit vector from to the unit vector to.
    Matrix3x3& SetFromToRotation(const Vector3f& from, const Vector3f& to);

    // this = this other.
    Matrix3x3& operator*=(const Matrix3x3& other);
    Matrix3x3& operator*=(float s);
    Matrix3x3& Transpose();
    // Inverts in place; a singular matrix becomes the zero matrix and the result is false.
    bool Invert();
    // Invert, then Transpose: the normal matrix.
    bool InvertTranspose();

    Vector3f MultiplyVector3(const Vector3f& v) const
    {
        return Vector3f(m_Data[0] * v.x + m_Data[3] * v.y + m_Data[6] * v.z,
                        m_Data[1] * v.x + m_Data[4] * v.y + m_Data[7] * v.z,
                        m_Data[2] * v.x + m_Data[5] * v.y + m_Data[8] * v.z);
    }
};

// a b.
Matrix3x3 operator*(const Matrix3x3& a, const Matrix3x3& b);

// The rotation matrix whose z axis is view and whose y axis lies in the plane of view and up; false, with out
// untouched, when view is zero or parallel to up.
bool LookRotationToMatrix(const Vector3f& view, const Vector3f& up, Matrix3x3* out);
