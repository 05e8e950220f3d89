/*
 * Supplies the two-component vector with its arithmetic, dot product, length and component-wise
 * minimum and maximum, all inline. Compound operators change the vector in place and return it;
 * the free operators build a new value.
 */
#pragma once
// Vector2f: two float32 (x, y), used for screen positions, texture coordinates and sizes. A plain value,
// default-constructed to zero.

#include "Runtime/Math/FloatConversion.h"

class Vector2f
{
public:
    float x, y;

    constexpr Vector2f() : x(0.0f), y(0.0f) {}
    constexpr Vector2f(float inX, float inY) : x(inX), y(inY) {}

    void Set(float inX, float inY)
    {
        x = inX;
        y = inY;
    }
    float* GetPtr() { return &x; }
    const float* GetPtr() const { return &x; }
    // Indexing counts on y lying directly after x, so the members must keep their order. The index
    // must be 0 or 1 and is not checked.
    float& operator[](int i) { return (&x)[i]; }
    const float& operator[](int i) const { return (&x)[i]; }

    Vector2f& operator+=(const Vector2f& v)
    {
        x += v.x;
        y += v.y;
        return *this;
    }
    Vector2f& operator-=(const Vector2f& v)
    {
        x -= v.x;
        y -= v.y;
        return *this;
    }
    Vector2f& operator*=(float s)
    {
        x *= s;
        y *= s;
        return *this;
    }
    Vector2f& operator/=(float s)
    {
        // No test for zero: dividing by 0 gives infinities or NaN under IEEE arithmetic.
        x /= s;
        y /= s;
        return *this;
    }
    constexpr Vector2f operator-() const { return Vector2f(-x, -y); }
    // Exact comparison without tolerance; a vector holding a NaN is unequal even to itself.
    constexpr bool operator==(const Vector2f& v) const { return x == v.x && y == v.y; }
    constexpr bool operator!=(const Vector2f& v) const { return !(*this == v); }

    static const Vector2f zero;
    static const Vector2f infinityVec;
};

// Defined after the class because a constexpr object of the class needs the complete type.
inline constexpr Vector2f Vector2f::zero(0.0f, 0.0f);
inline constexpr Vector2f Vector2f::infinityVec(kInfinity, kInfinity);

inline constexpr Vector2f operator+(const Vector2f& a, const Vector2f& b)
{
    return Vector2f(a.x + b.x, a.y + b.y);
}
inline constexpr Vector2f operator-(const Vector2f& a, const Vector2f& b)
{
    return Vector2f(a.x - b.x, a.y - b.y);
}
inline constexpr Vector2f operator*(const Vector2f& v, float s)
{
    return Vector2f(v.x * s, v.y * s);
}
inline constexpr Vector2f operator*(float s, const Vector2f& v)
{
    return Vector2f(v.x * s, v.y * s);
}
inline constexpr Vector2f operator/(const Vector2f& v, float s)
{
    return Vector2f(v.x / s, v.y / s);
}
inline constexpr float Dot(const Vector2f& a, const Vector2f& b)
{
    return a.x * b.x + a.y * b.y;
}
// Saves the square root when only lengths are compared.
inline constexpr float SqrMagnitude(const Vector2f& v)
{
    return Dot(v, v);
}
inline float Magnitude(const Vector2f& v)
{
    return Sqrt(Dot(v, v));
}
// Each component is chosen separately, so the result may equal neither input: (1, 5) and (3, 2)
// give (1, 2).
inline constexpr Vector2f Min(const Vector2f& a, const Vector2f& b)
{
    return Vector2f(a.x < b.x ? a.x : b.x, a.y < b.y ? a.y : b.y);
}
inline constexpr Vector2f Max(const Vector2f& a, const Vector2f& b)
{
    return Vector2f(a.x > b.x ? a.x : b.x, a.y > b.y ? a.y : b.y);
}
