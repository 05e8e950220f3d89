#pragma once
// Colours: ColorRGBA, four float32 r, g, b, a in a nominal 0..1 range, and ColorRGBA32, four bytes r, g, b, a in
// that order in memory (stored as one UInt32 "rgba" with r in the least significant byte). Plain values.

#include "Runtime/Math/FloatConversion.h"

#include <cstdint>

class ColorRGBA
{
public:
    float r, g, b, a;

    constexpr ColorRGBA() : r(0.0f), g(0.0f), b(0.0f), a(0.0f) {}
    constexpr ColorRGBA(float inR, float inG, float inB, float inA = 1.0f) : r(inR), g(inG), b(inB), a(inA) {}

    void Set(float inR, float inG, float inB, float inA)
    {
        r = inR;
        g = inG;
        b = inB;
        a = inA;
    }
    float* GetPtr() { return &r; }
    const float* GetPtr() const { return &r; }

    ColorRGBA& operator+=(const ColorRGBA& c)
    {
        r += c.r;
        g += c.g;
        b += c.b;
        a += c.a;
        return *this;
    }
    ColorRGBA& operator*=(float s)
    {
        r *= s;
        g *= s;
        b *= s;
        a *= s;
        return *this;
    }
    constexpr bool operator==(const ColorRGBA& c) const { return r == c.r && g == c.g && b == c.b && a == c.a; }
    constexpr bool operator!=(const ColorRGBA& c) const { return !(*this == c); }
};

inline constexpr ColorRGBA operator+(const ColorRGBA& x, const ColorRGBA& y)
{
    return ColorRGBA(x.r + y.r, x.g + y.g, x.b + y.b, x.a + y.a);
}
inline constexpr ColorRGBA operator-(const ColorRGBA& x, const ColorRGBA& y)
{
    return ColorRGBA(x.r - y.r, x.g - y.g, x.b - y.b, x.a - y.a);
}
inline constexpr ColorRGBA operator*(const ColorRGBA& c, float s)
{
    return ColorRGBA(c.r * s, c.g * s, c.b * s, c.a * s);
}
inline constexpr ColorRGBA operator*(float s, const ColorRGBA& c)
{
    return c * s;
}
// Channel-wise product (tinting).
inline constexpr ColorRGBA operator*(const ColorRGBA& x, const ColorRGBA& y)
{
    return ColorRGBA(x.r * y.r, x.g * y.g, x.b * y.b, x.a * y.a);
}
// a (1 - t) + b t per channel.
inline constexpr ColorRGBA LerpColor(const ColorRGBA& a, const ColorRGBA& b, float t)
{
    return a * (1.0f - t) + b * t;
}

class ColorRGBA32
{
public:
    std::uint8_t r, g, b, a;

    constexpr ColorRGBA32() : r(0), g(0), b(0), a(0) {}
    constexpr ColorRGBA32(std::uint8_t inR, std::uint8_t inG, std::uint8_t inB, std::uint8_t inA)
        : r(inR), g(inG), b(inB), a(inA)
    {
    }
    // Each channel clamped to [0, 1], times 255, plus 0.5, truncated.
    explicit ColorRGBA32(const ColorRGBA& c)
        : r(NormalizedFloatToByte(c.r)), g(NormalizedFloatToByte(c.g)), b(NormalizedFloatToByte(c.b)),
          a(NormalizedFloatToByte(c.a))
    {
    }
    // The stored form: r in the least significant byte, a in the most significant.
    static constexpr ColorRGBA32 FromUInt32(std::uint32_t rgba)
    {
        return ColorRGBA32(static_cast<std::uint8_t>(rgba), static_cast<std::uint8_t>(rgba >> 8),
                           static_cast<std::uint8_t>(rgba >> 16), static_cast<std::uint8_t>(rgba >> 24));
    }
    constexpr std::uint32_t GetUInt32() const
    {
        return static_cast<std::uint32_t>(r) | (static_cast<std::uint32_t>(g) << 8) |
               (static_cast<std::uint32_t>(b) << 16) | (static_cast<std::uint32_t>(a) << 24);
    }
    // Each channel / 255.
    constexpr ColorRGBA ToColorRGBA() const { return ColorRGBA(r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f); }

    constexpr bool operator==(const ColorRGBA32& c) const { return r == c.r && g == c.g && b == c.b && a == c.a; }
    constexpr bool operator!=(const ColorRGBA32& c) const { return !(*this == c); }
};

// a + (b - a) f / 256 per byte for an 8-bit factor f, two channels per multiply: the packed blend of gradients and
// strips, whose exact bytes are part of their look.
inline constexpr ColorRGBA32 LerpPackedColor(ColorRGBA32 a, ColorRGBA32 b, std::uint32_t f)
{
    const std::uint32_t A = a.GetUInt32();
    const std::uint32_t B = b.GetUInt32();
    const std::uint32_t redBlue =
        ((A & 0x00FF00FFu) + ((((B & 0x00FF00FFu) - (A & 0x00FF00FFu)) * f) >> 8)) & 0x00FF00FFu;
    const std::uint32_t greenAlpha =
        ((A & 0xFF00FF00u) + (((B >> 8) & 0x00FF00FFu) - ((A >> 8) & 0x00FF00FFu)) * f) & 0xFF00FF00u;
    return ColorRGBA32::FromUInt32(redBlue | greenAlpha);
}
