/*
 * Supplies the four-component vector with inline arithmetic, dot product, length and
 * component-wise minimum and maximum. The operations treat w like the other three components, so
 * none of them divides by w or leaves it out.
 */
#pragma once
// Vector4f: four float32 (x, y, z, w), used for homogeneous points, shader parameters and planes in packed form.
// A plain value, default-constructed to zero.

#include "Runtime/Math/Vector3.h"

class Vector4f
{
public:
    float x, y, z, w;

    constexpr Vector4f() : x(0.0f), y(0.0f), z(0.0f), w(0.0f) {}
    // Parameters follow storage order, with w last.
    constexpr Vector4f(float inX, float inY, float inZ, float inW) : x(inX), y(inY), z(inZ), w(inW) {}
    // Widens a Vector3f; the caller must choose w, as there is no default for it.
    constexpr Vector4f(const Vector3f& v, float inW) : x(v.x), y(v.y), z(v.z), w(inW) {}

    void Set(float inX, float inY, float inZ, float inW)
    {
        x = inX;
        y = inY;
        z = inZ;
        w = inW;
    }
    // Gives access to the components as consecutive floats in the order x, y, z, w. The pointer
    // refers into this object and is valid only as long as it lives.
    float* GetPtr() { return &x; }
    const float* GetPtr() const { return &x; }
    // Accepts 0 to 3 without a check, and depends on the four members staying adjacent and in this
    // order.
    float& operator[](int i) { return (&x)[i]; }
    const float& operator[](int i) const { return (&x)[i]; }

    Vector4f& operator+=(const Vector4f& v)
    {
        x += v.x;
        y += v.y;
        z += v.z;
        w += v.w;
        return *this;
    }
    Vector4f& operator-=(const Vector4f& v)
    {
        x -= v.x;
        y -= v.y;
        z -= v.z;
        w -= v.w;
        return *this;
    }
    Vector4f& operator*=(float s)
    {
        x *= s;
        y *= s;
        z *= s;
        w *= s;
        return *this;
    }
    Vector4f& operator/=(float s)
    {
        // Dividing by zero is not caught and yields infinities or NaN.
        x /= s;
        y /= s;
        z /= s;
        w /= s;
        return *this;
    }
    constexpr Vector4f operator-() const { return Vector4f(-x, -y, -z, -w); }
    // Compares exactly, w included; 0 and -0 count as equal, and a NaN makes the vectors differ.
    constexpr bool operator==(const Vector4f& v) const { return x == v.x && y == v.y && z == v.z && w == v.w; }
    constexpr bool operator!=(const Vector4f& v) const { return !(*this == v); }
};

inline constexpr Vector4f operator+(const Vector4f& a, const Vector4f& b)
{
    return Vector4f(a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w);
}
inline constexpr Vector4f operator-(const Vector4f& a, const Vector4f& b)
{
    return Vector4f(a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w);
}
inline constexpr Vector4f operator*(const Vector4f& v, float s)
{
    return Vector4f(v.x * s, v.y * s, v.z * s, v.w * s);
}
inline constexpr Vector4f operator*(float s, const Vector4f& v)
{
    return Vector4f(v.x * s, v.y * s, v.z * s, v.w * s);
}
inline constexpr Vector4f operator/(const Vector4f& v, float s)
{
    return Vector4f(v.x / s, v.y / s, v.z / s, v.w / s);
}
// All four products are summed. For the xyz part alone, build a Vector3f and use its Dot.
inline constexpr float Dot(const Vector4f& a, const Vector4f& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}
inline constexpr float SqrMagnitude(const Vector4f& v)
{
    return Dot(v, v);
}
// The four-dimensional length: (0, 3, 0, 4) gives 5, not 3.
inline float Magnitude(const Vector4f& v)
{
    return Sqrt(Dot(v, v));
}
// Picks per component, so the result can mix parts of both vectors.
inline constexpr Vector4f Min(const Vector4f& a, const Vector4f& b)
{
    return Vector4f(a.x < b.x ? a.x : b.x, a.y < b.y ? a.y : b.y, a.z < b.z ? a.z : b.z, a.w < b.w ? a.w : b.w);
}
inline constexpr Vector4f Max(const Vector4f& a, const Vector4f& b)
{
    return Vector4f(a.x > b.x ? a.x : b.x, a.y > b.y ? a.y : b.y, a.z > b.z ? a.z : b.z, a.w > b.w ? a.w : b.w);
}
