#pragma once
// One colour channel between gamma space (the sRGB curve) and linear space. Values above 1 (HDR) follow a plain
// power curve so that both directions stay monotonic.

#include <cmath>

inline float GammaToLinearSpace(float value)
{
    if (value <= 0.04045f)
        return value / 12.92f;
    if (value < 1.0f)
        return static_cast<float>(std::pow((value + 0.055) / 1.055, 2.4));
    return static_cast<float>(std::pow(static_cast<double>(value), 2.2));
}

// 0 for values at or below 0.
inline float LinearToGammaSpace(float value)
{
    if (value <= 0.0f)
        return 0.0f;
    if (value <= 0.0031308f)
        return value * 12.92f;
    if (value < 1.0f)
        return static_cast<float>(1.055 * std::pow(static_cast<double>(value), 1.0 / 2.4) - 0.055);
    return static_cast<float>(std::pow(static_cast<double>(value), 1.0 / 2.2));
}
