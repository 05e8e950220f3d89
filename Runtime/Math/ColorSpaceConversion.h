#pragma once
// One colour channel between gamma space (the sRGB curve) and linear space. Values from 1 up (HDR) follow the plain
// power curve of exponent 2.4 (and 1 / 2.4 back), so both directions stay monotonic and invert each other.

#include <cmath>

inline float GammaToLinearSpace(float value)
{
    if (value <= 0.04045f)
        return value / 12.92f;
    if (value < 1.0f)
        return static_cast<float>(std::pow((value + 0.055) / 1.055, 2.4));
    return static_cast<float>(std::pow(static_cast<double>(value), 2.4));
}

// 0 for values at or below 0.
inline float LinearToGammaSpace(float value)
{
    if (value <= 0.0f)
        return 0.0f;
    if (value <= 0.0031308f)
        return value * 12.92f;
    if (value <= 1.0f)
        return static_cast<float>(1.055 * std::pow(static_cast<double>(value), 1.0 / 2.4) - 0.055);
    return static_cast<float>(std::pow(static_cast<double>(value), 1.0 / 2.4));
}
