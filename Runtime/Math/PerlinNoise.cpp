#include "Runtime/Math/PerlinNoise.h"

#include <array>
#include <cmath>

namespace
{
// The classic permutation of 0..255; fixed, so noise is the same on every run and machine.
constexpr unsigned char kPermutation[256] = {
    151, 160, 137, 91,  90,  15,  131, 13,  201, 95,  96,  53,  194, 233, 7,   225, 140, 36,  103, 30,  69,  142,
    8,   99,  37,  240, 21,  10,  23,  190, 6,   148, 247, 120, 234, 75,  0,   26,  197, 62,  94,  252, 219, 203,
    117, 35,  11,  32,  57,  177, 33,  88,  237, 149, 56,  87,  174, 20,  125, 136, 171, 168, 68,  175, 74,  165,
    71,  134, 139, 48,  27,  166, 77,  146, 158, 231, 83,  111, 229, 122, 60,  211, 133, 230, 220, 105, 92,  41,
    55,  46,  245, 40,  244, 102, 143, 54,  65,  25,  63,  161, 1,   216, 80,  73,  209, 76,  132, 187, 208, 89,
    18,  169, 200, 196, 135, 130, 116, 188, 159, 86,  164, 100, 109, 198, 173, 186, 3,   64,  52,  217, 226, 250,
    124, 123, 5,   202, 38,  147, 118, 126, 255, 82,  85,  212, 207, 206, 59,  227, 47,  16,  58,  17,  182, 189,
    28,  42,  223, 183, 170, 213, 119, 248, 152, 2,   44,  154, 163, 70,  221, 153, 101, 155, 167, 43,  172, 9,
    129, 22,  39,  253, 19,  98,  108, 110, 79,  113, 224, 232, 178, 185, 112, 104, 218, 246, 97,  228, 251, 34,
    242, 193, 238, 210, 144, 12,  191, 179, 162, 241, 81,  51,  145, 235, 249, 14,  239, 107, 49,  192, 214, 31,
    181, 199, 106, 157, 184, 84,  204, 176, 115, 121, 50,  45,  127, 4,   150, 254, 138, 236, 205, 93,  222, 114,
    67,  29,  24,  72,  243, 141, 128, 195, 78,  66,  215, 61,  156, 180};

// The permutation twice in a row, so that a hash plus a cell coordinate (at most 511) needs no wrapping.
constexpr std::array<int, 512> DoublePermutation()
{
    std::array<int, 512> p{};
    for (int i = 0; i < 512; ++i)
        p[i] = kPermutation[i & 255];
    return p;
}
constexpr std::array<int, 512> kDoubled = DoublePermutation();

float Fade(float t)
{
    return t * t * t * (t * (t * 6.0f - 15.0f) + 10.0f);
}

float Lerp(float a, float b, float s)
{
    return a + (b - a) * s;
}

// The twelve edge directions of the three-dimensional noise (sixteen hash cases) with z = 0, dotted with the
// offset (u, v) from the lattice corner.
float Gradient(int hash, float u, float v)
{
    const int c = hash & 15;
    const float a = c < 8 ? u : v;
    const float b = c < 4 ? v : (c == 12 || c == 14) ? u : 0.0f;
    return ((c & 1) ? -a : a) + ((c & 2) ? -b : b);
}

// The lattice cell of a non-negative coordinate, modulo 256. Reduced in float first, so that coordinates beyond
// the int range do not overflow the conversion.
int Cell(float truncated)
{
    return static_cast<int>(std::fmod(truncated, 256.0f)) & 255;
}
} // namespace

float PerlinNoise(float x, float y)
{
    // Scripts pass any float: infinities and NaN have no lattice cell.
    if (!std::isfinite(x) || !std::isfinite(y))
        return 0.0f;
    // Mirrored about both axes.
    x = std::fabs(x);
    y = std::fabs(y);
    const float tx = std::trunc(x);
    const float ty = std::trunc(y);
    const int X = Cell(tx);
    const int Y = Cell(ty);
    const float fx = x - tx;
    const float fy = y - ty;

    const int* p = kDoubled.data();
    const int A = p[X];
    const int B = p[X + 1];
    const int h00 = p[p[A + Y]];
    const int h01 = p[p[A + Y + 1]];
    const int h10 = p[p[B + Y]];
    const int h11 = p[p[B + Y + 1]];

    const float su = Fade(fx);
    const float sv = Fade(fy);
    const float bottom = Lerp(Gradient(h00, fx, fy), Gradient(h10, fx - 1.0f, fy), su);
    const float top = Lerp(Gradient(h01, fx, fy - 1.0f), Gradient(h11, fx - 1.0f, fy - 1.0f), su);
    return Lerp(bottom, top, sv);
}
