#pragma once
// Quaternionf: the rotation type, four float32 in the order x, y, z, w. The rotation by angle a about the unit axis
// n is (n sin(a/2), cos(a/2)); default-constructed to the identity (0, 0, 0, 1). Rotations are right-handed and
// Euler angles (radians) apply z first, then x, then y: q = qy * qx * qz.

#include "Runtime/Math/Vector3.h"

class Matrix3x3;
class Matrix4x4f;

class Quaternionf
{
public:
    float x, y, z, w;

    constexpr Quaternionf() : x(0.0f), y(0.0f), z(0.0f), w(1.0f) {}
    constexpr Quaternionf(float inX, float inY, float inZ, float inW) : x(inX), y(inY), z(inZ), w(inW) {}

    void Set(float inX, float inY, float inZ, float inW)
    {
        x = inX;
        y = inY;
        z = inZ;
        w = inW;
    }
    float* GetPtr() { return &x; }
    const float* GetPtr() const { return &x; }
    float& operator[](int i) { return (&x)[i]; }
    const float& operator[](int i) const { return (&x)[i]; }

    constexpr Quaternionf operator-() const { return Quaternionf(-x, -y, -z, -w); }
    constexpr bool operator==(const Quaternionf& q) const { return x == q.x && y == q.y && z == q.z && w == q.w; }
    constexpr bool operator!=(const Quaternionf& q) const { return !(*this == q); }
    Quaternionf& operator*=(const Quaternionf& q);

    static constexpr Quaternionf identity() { return Quaternionf(0.0f, 0.0f, 0.0f, 1.0f); }
};

inline constexpr Quaternionf operator+(const Quaternionf& a, const Quaternionf& b)
{
    return Quaternionf(a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w);
}
inline constexpr Quaternionf operator-(const Quaternionf& a, const Quaternionf& b)
{
    return Quaternionf(a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w);
}
inline constexpr Quaternionf operator*(const Quaternionf& q, float s)
{
    return Quaternionf(q.x * s, q.y * s, q.z * s, q.w * s);
}
inline constexpr Quaternionf operator*(float s, const Quaternionf& q)
{
    return q * s;
}
inline constexpr Quaternionf operator/(const Quaternionf& q, float s)
{
    return Quaternionf(q.x / s, q.y / s, q.z / s, q.w / s);
}

// Hamilton product with w last: a * b applies b first, then a.
inline constexpr Quaternionf QuaternionMultiply(const Quaternionf& a, const Quaternionf& b)
{
    return Quaternionf(a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y + a.y * b.w + a.z * b.x - a.x * b.z,
                       a.w * b.z + a.z * b.w + a.x * b.y - a.y * b.x, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z);
}
inline constexpr Quaternionf operator*(const Quaternionf& a, const Quaternionf& b)
{
    return QuaternionMultiply(a, b);
}
inline Quaternionf& Quaternionf::operator*=(const Quaternionf& q)
{
    *this = QuaternionMultiply(*this, q);
    return *this;
}

inline constexpr float Dot(const Quaternionf& a, const Quaternionf& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}
inline constexpr float SqrMagnitude(const Quaternionf& q)
{
    return Dot(q, q);
}
inline float Magnitude(const Quaternionf& q)
{
    return Sqrt(Dot(q, q));
}
// The conjugate (-x, -y, -z, w): the inverse of a unit quaternion.
inline constexpr Quaternionf Conjugate(const Quaternionf& q)
{
    return Quaternionf(-q.x, -q.y, -q.z, q.w);
}
inline constexpr Quaternionf Inverse(const Quaternionf& q)
{
    return Conjugate(q);
}
// q / |q|; the caller guarantees a non-zero q.
inline Quaternionf QuaternionNormalize(const Quaternionf& q)
{
    return q / Magnitude(q);
}
// q / |q|, or the identity when |q| is below 0.00001.
inline Quaternionf QuaternionNormalizeSafe(const Quaternionf& q)
{
    float mag = Magnitude(q);
    if (mag < kEpsilonLength)
        return Quaternionf::identity();
    return q / mag;
}
// True when every component differs by less than epsilon (q and -q are different here).
inline bool CompareApproximately(const Quaternionf& a, const Quaternionf& b, float epsilon = kEpsilonLength)
{
    return CompareApproximately(a.x, b.x, epsilon) && CompareApproximately(a.y, b.y, epsilon) &&
           CompareApproximately(a.z, b.z, epsilon) && CompareApproximately(a.w, b.w, epsilon);
}

// R v with R the rotation matrix of the unit quaternion q, written out term by term.
inline Vector3f QuaternionRotateVector(const Quaternionf& q, const Vector3f& v)
{
    float x2 = q.x * 2.0f, y2 = q.y * 2.0f, z2 = q.z * 2.0f;
    float xx = q.x * x2, yy = q.y * y2, zz = q.z * z2;
    float xy = q.x * y2, xz = q.x * z2, yz = q.y * z2;
    float wx = q.w * x2, wy = q.w * y2, wz = q.w * z2;
    return Vector3f((1.0f - (yy + zz)) * v.x + (xy - wz) * v.y + (xz + wy) * v.z,
                    (xy + wz) * v.x + (1.0f - (xx + zz)) * v.y + (yz - wx) * v.z,
                    (xz - wy) * v.x + (yz + wx) * v.y + (1.0f - (xx + yy)) * v.z);
}
inline Vector3f operator*(const Quaternionf& q, const Vector3f& v)
{
    return QuaternionRotateVector(q, v);
}

// The rotation by angle (radians) about the unit axis.
Quaternionf AxisAngleToQuaternion(const Vector3f& axis, float angle);
// Spherical interpolation along the shorter arc; normalised lerp once the quaternions are close (dot >= 0.95).
Quaternionf Slerp(const Quaternionf& q1, const Quaternionf& q2, float t);
// Normalised linear interpolation along the shorter arc (no zero guard).
Quaternionf QuaternionNlerp(const Quaternionf& q1, const Quaternionf& q2, float t);

// Rotation matrix of the unit quaternion q.
Matrix3x3 RotationMatrix3x3FromQuaternion(const Quaternionf& q);
// Rotation matrix of q with zero translation and last row 0 0 0 1.
Matrix4x4f RotationMatrix4x4FromQuaternion(const Quaternionf& q);
// Unit quaternion of a 3 x 3 rotation matrix.
Quaternionf QuaternionFromRotationMatrix(const Matrix3x3& m);
// qy * qx * qz of the Euler angles e (radians).
Quaternionf QuaternionFromEulerAngles(const Vector3f& e);
// Euler angles in [0, 2 pi) of the unit quaternion q.
Vector3f EulerAnglesFromQuaternion(const Quaternionf& q);
// Euler angles in [0, 2 pi) of a rotation matrix; false (with the solution that sets z to 0) in the gimbal cases.
bool EulerAnglesFromMatrix(const Matrix3x3& m, Vector3f& e);
// Rotation whose z axis is view and whose y axis lies in the plane of view and up; false, with q untouched, when
// view is zero or parallel to up.
bool LookRotation(const Vector3f& view, const Vector3f& up, Quaternionf* q);
// Shortest rotation that turns the direction from into the direction to; the identity when either is zero.
Quaternionf FromToRotation(const Vector3f& from, const Vector3f& to);
