#pragma once
// Scalar helpers shared by the math types: constants, the trigonometry and roots (evaluated in double precision and
// stored back as float, so results do not depend on the float variants of the math library), clamps, the
// conversions between normalised floats and bytes, and floats to whole pixels.

#include <cmath>
#include <cstdint>
#include <limits>

inline constexpr float kPI = 3.14159265358979323846f;
inline constexpr float kTwoPI = 6.2831855f;
inline constexpr float kInfinity = std::numeric_limits<float>::infinity();
// Lengths below this count as zero throughout the math code.
inline constexpr float kEpsilonLength = 0.00001f;

inline float Abs(float v)
{
    return std::fabs(v);
}
inline float Sqrt(float v)
{
    return static_cast<float>(std::sqrt(static_cast<double>(v)));
}
inline float Sin(float v)
{
    return static_cast<float>(std::sin(static_cast<double>(v)));
}
inline float Cos(float v)
{
    return static_cast<float>(std::cos(static_cast<double>(v)));
}
inline float Acos(float v)
{
    return static_cast<float>(std::acos(static_cast<double>(v)));
}
inline float Asin(float v)
{
    return static_cast<float>(std::asin(static_cast<double>(v)));
}
inline float AsinFloat(float v)
{
    return Asin(v);
}
inline float Atan2(float y, float x)
{
    return static_cast<float>(std::atan2(static_cast<double>(y), static_cast<double>(x)));
}

inline float Clamp(float v, float lo, float hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}
inline float Clamp01(float v)
{
    return Clamp(v, 0.0f, 1.0f);
}
inline float Lerp(float a, float b, float t)
{
    return a + (b - a) * t;
}

// True when a and b differ by less than epsilon.
inline bool CompareApproximately(float a, float b, float epsilon = kEpsilonLength)
{
    return std::fabs(a - b) < epsilon;
}

// x clamped to [0, 1], times 255, plus 0.5, truncated.
inline std::uint8_t NormalizedFloatToByte(float x)
{
    return static_cast<std::uint8_t>(Clamp01(x) * 255.0f + 0.5f);
}
// x clamped to [0, 1], times 65535, plus 0.5, truncated.
inline std::uint16_t NormalizedFloatToUInt16(float x)
{
    return static_cast<std::uint16_t>(Clamp01(x) * 65535.0f + 0.5f);
}

// The most pixels a coordinate or size converted from a float counts, either way: no window or texture comes near,
// and the margin keeps sums and differences of a few converted values within int.
inline constexpr int kPixelCoordinateLimit = 1 << 28;

// A float pixel coordinate or size as whole pixels: truncated toward zero, saturated to
// [-kPixelCoordinateLimit, kPixelCoordinateLimit], NaN as 0. Rectangles from scripts and data may hold any float, and
// converting one beyond the int range is undefined.
inline int FloatToPixel(float value)
{
    if (std::isnan(value))
        return 0;
    if (value >= float(kPixelCoordinateLimit))
        return kPixelCoordinateLimit;
    if (value <= -float(kPixelCoordinateLimit))
        return -kPixelCoordinateLimit;
    return static_cast<int>(value);
}

// Where v lies between a and b, clamped to [0, 1]; a span below 0.0001 counts as 0.0001 so that keys at the same
// time do not divide by zero.
inline float InverseLerp01(float a, float b, float v)
{
    float d = b - a;
    if (d < 0.0001f)
        d = 0.0001f;
    return Clamp01(v - a) / d;
}
