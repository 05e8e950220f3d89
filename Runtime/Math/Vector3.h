#pragma once
// Vector3f: three float32 (x, y, z), the engine's point, direction and scale type. A plain value: no invariant,
// default-constructed to zero. Hot arithmetic is inline; the turning and orthonormalising functions live in
// Vector3.cpp.

#include "Runtime/Math/FloatConversion.h"

class Vector3f
{
public:
    float x, y, z;

    constexpr Vector3f() : x(0.0f), y(0.0f), z(0.0f) {}
    constexpr Vector3f(float inX, float inY, float inZ) : x(inX), y(inY), z(inZ) {}
    explicit Vector3f(const float* v) : x(v[0]), y(v[1]), z(v[2]) {}

    void Set(float inX, float inY, float inZ)
    {
        x = inX;
        y = inY;
        z = inZ;
    }
    float* GetPtr() { return &x; }
    const float* GetPtr() const { return &x; }
    float& operator[](int i) { return (&x)[i]; }
    const float& operator[](int i) const { return (&x)[i]; }

    Vector3f& operator+=(const Vector3f& v)
    {
        x += v.x;
        y += v.y;
        z += v.z;
        return *this;
    }
    Vector3f& operator-=(const Vector3f& v)
    {
        x -= v.x;
        y -= v.y;
        z -= v.z;
        return *this;
    }
    Vector3f& operator*=(float s)
    {
        x *= s;
        y *= s;
        z *= s;
        return *this;
    }
    Vector3f& operator/=(float s)
    {
        x /= s;
        y /= s;
        z /= s;
        return *this;
    }
    constexpr Vector3f operator-() const { return Vector3f(-x, -y, -z); }
    constexpr bool operator==(const Vector3f& v) const { return x == v.x && y == v.y && z == v.z; }
    constexpr bool operator!=(const Vector3f& v) const { return !(*this == v); }

    static const Vector3f zero;
    static const Vector3f one;
    static const Vector3f infinityVec;
    static const Vector3f xAxis;
    static const Vector3f yAxis;
    static const Vector3f zAxis;
};

inline constexpr Vector3f Vector3f::zero(0.0f, 0.0f, 0.0f);
inline constexpr Vector3f Vector3f::one(1.0f, 1.0f, 1.0f);
inline constexpr Vector3f Vector3f::infinityVec(kInfinity, kInfinity, kInfinity);
inline constexpr Vector3f Vector3f::xAxis(1.0f, 0.0f, 0.0f);
inline constexpr Vector3f Vector3f::yAxis(0.0f, 1.0f, 0.0f);
inline constexpr Vector3f Vector3f::zAxis(0.0f, 0.0f, 1.0f);

inline constexpr Vector3f operator+(const Vector3f& a, const Vector3f& b)
{
    return Vector3f(a.x + b.x, a.y + b.y, a.z + b.z);
}
inline constexpr Vector3f operator-(const Vector3f& a, const Vector3f& b)
{
    return Vector3f(a.x - b.x, a.y - b.y, a.z - b.z);
}
inline constexpr Vector3f operator*(const Vector3f& v, float s)
{
    return Vector3f(v.x * s, v.y * s, v.z * s);
}
inline constexpr Vector3f operator*(float s, const Vector3f& v)
{
    return Vector3f(v.x * s, v.y * s, v.z * s);
}
inline constexpr Vector3f operator/(const Vector3f& v, float s)
{
    return Vector3f(v.x / s, v.y / s, v.z / s);
}

inline constexpr float Dot(const Vector3f& a, const Vector3f& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline constexpr Vector3f Cross(const Vector3f& a, const Vector3f& b)
{
    return Vector3f(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
inline constexpr float SqrMagnitude(const Vector3f& v)
{
    return Dot(v, v);
}
inline float Magnitude(const Vector3f& v)
{
    return Sqrt(Dot(v, v));
}
// Component-wise product.
inline constexpr Vector3f Scale(const Vector3f& a, const Vector3f& b)
{
    return Vector3f(a.x * b.x, a.y * b.y, a.z * b.z);
}
inline Vector3f Abs(const Vector3f& v)
{
    return Vector3f(Abs(v.x), Abs(v.y), Abs(v.z));
}
inline constexpr Vector3f Min(const Vector3f& a, const Vector3f& b)
{
    return Vector3f(a.x < b.x ? a.x : b.x, a.y < b.y ? a.y : b.y, a.z < b.z ? a.z : b.z);
}
inline constexpr Vector3f Max(const Vector3f& a, const Vector3f& b)
{
    return Vector3f(a.x > b.x ? a.x : b.x, a.y > b.y ? a.y : b.y, a.z > b.z ? a.z : b.z);
}
// a (1 - t) + b t.
inline constexpr Vector3f LerpVector3(const Vector3f& a, const Vector3f& b, float t)
{
    return a * (1.0f - t) + b * t;
}
// True when every component differs by less than epsilon.
inline bool CompareApproximately(const Vector3f& a, const Vector3f& b, float epsilon = kEpsilonLength)
{
    return CompareApproximately(a.x, b.x, epsilon) && CompareApproximately(a.y, b.y, epsilon) &&
           CompareApproximately(a.z, b.z, epsilon);
}

// v / |v|; the caller guarantees a non-zero v.
inline Vector3f Normalize(const Vector3f& v)
{
    return v / Magnitude(v);
}
// v / |v|, or the zero vector when |v|² is exactly 0.
inline Vector3f NormalizeSafe(const Vector3f& v)
{
    float sqrMag = SqrMagnitude(v);
    if (sqrMag == 0.0f)
        return Vector3f::zero;
    return v * (1.0f / Sqrt(sqrMag));
}
// v / |v|, or the zero vector when |v| is at most 0.00001.
inline Vector3f NormalizeSafeOrDefault(const Vector3f& v)
{
    float mag = Magnitude(v);
    if (mag > kEpsilonLength)
        return v / mag;
    return Vector3f::zero;
}

// Unit vector and 1 / |v| computed after scaling by the largest component, so tiny and huge vectors keep their
// precision; a vector whose components are all below 0.00001 gives (0, 1, 0) and 0.
void NormalizeRobust(const Vector3f& v, Vector3f& n, float& invMagnitude);
// A unit vector perpendicular to the unit vector n.
Vector3f OrthoNormalVectorFast(const Vector3f& n);
// Gram-Schmidt in place: u becomes unit (x axis when degenerate), v unit and perpendicular to u.
void OrthoNormalize(Vector3f* u, Vector3f* v);
// As OrthoNormalize, and w unit and perpendicular to both (cross(u, v) when degenerate).
void OrthoNormalize3(Vector3f* u, Vector3f* v, Vector3f* w);
// current moved towards target by at most maxDistanceDelta.
Vector3f MoveTowards(const Vector3f& current, const Vector3f& target, float maxDistanceDelta);
// current moved towards target by at most maxDelta.
float MoveTowardsFloat(float current, float target, float maxDelta);
// current turned towards target by at most maxRadiansDelta, its length moved by at most maxMagnitudeDelta.
Vector3f RotateTowards(const Vector3f& current, const Vector3f& target, float maxRadiansDelta, float maxMagnitudeDelta);
// Spherical interpolation of the directions of a and b with linear interpolation of their lengths.
Vector3f SlerpVector3(const Vector3f& a, const Vector3f& b, float t);
