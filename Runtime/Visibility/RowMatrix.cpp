/*
 * Inverts, multiplies and applies 4 x 4 matrices held as rows. Invert sends matrices with an
 * affine last row to InvertAffine and builds the rest from signed 3 x 3 minors, as Determinant
 * does. Both inverses work in local arrays and copy into m last, so a singular input stays as it
 * was.
 */
#include "Runtime/Visibility/RowMatrix.h"

#include <algorithm>
#include <cstring>

namespace
{
// The 3 x 3 minor of m leaving out row r and column c.
float Minor(const float m[16], int r, int c)
{
    int rows[3], cols[3];
    for (int i = 0, k = 0; i < 4; ++i)
        if (i != r)
            rows[k++] = i;
    for (int i = 0, k = 0; i < 4; ++i)
        if (i != c)
            cols[k++] = i;
    auto at = [&](int i, int j) { return m[rows[i] * 4 + cols[j]]; };
    return at(0, 0) * (at(1, 1) * at(2, 2) - at(1, 2) * at(2, 1)) -
           at(0, 1) * (at(1, 0) * at(2, 2) - at(1, 2) * at(2, 0)) +
           at(0, 2) * (at(1, 0) * at(2, 1) - at(1, 1) * at(2, 0));
}
} // namespace

namespace RowMatrix
{
void Transpose(float m[16])
{
    // Visiting only the pairs above the diagonal swaps each once; a full loop would undo every
    // swap.
    for (int r = 0; r < 4; ++r)
        for (int c = r + 1; c < 4; ++c)
            std::swap(m[r * 4 + c], m[c * 4 + r]);
}

float Determinant(const float m[16])
{
    float det = 0.0f;
    for (int c = 0; c < 4; ++c)
    {
        const float cofactor = (c & 1) != 0 ? -Minor(m, 0, c) : Minor(m, 0, c);
        det += m[c] * cofactor;
    }
    return det;
}

void Multiply(const float a[16], const float b[16], float out[16])
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out[r * 4 + c] =
                a[r * 4] * b[c] + a[r * 4 + 1] * b[4 + c] + a[r * 4 + 2] * b[8 + c] + a[r * 4 + 3] * b[12 + c];
}

bool Invert(float m[16])
{
    if (m[12] == 0.0f && m[13] == 0.0f && m[14] == 0.0f && m[15] == 1.0f)
        return InvertAffine(m);
    const float det = Determinant(m);
    if (det == 0.0f)
        return false;
    float adjugate[16];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
        {
            const float cofactor = ((r + c) & 1) != 0 ? -Minor(m, r, c) : Minor(m, r, c);
            // Writing to row c, column r transposes the cofactors into the adjugate; scaled by 1 /
            // det it is the inverse.
            adjugate[c * 4 + r] = cofactor;
        }
    if (det != 1.0f)
    {
        const float scale = 1.0f / det;
        for (float& value : adjugate)
            value *= scale;
    }
    std::memcpy(m, adjugate, sizeof(adjugate));
    return true;
}

bool InvertAffine(float m[16])
{
    const float a = m[0], b = m[1], c = m[2], d = m[4], e = m[5], f = m[6], g = m[8], h = m[9], i = m[10];
    // The nine c terms are the transposed cofactors, already in the inverse's row order.
    const float c00 = e * i - f * h, c01 = c * h - b * i, c02 = b * f - c * e;
    const float c10 = f * g - d * i, c11 = a * i - c * g, c12 = c * d - a * f;
    const float c20 = d * h - e * g, c21 = b * g - a * h, c22 = a * e - b * d;
    const float det = a * c00 + b * c10 + c * c20;
    if (det == 0.0f)
        return false;
    const float s = 1.0f / det;
    const float inv[9] = {c00 * s, c01 * s, c02 * s, c10 * s, c11 * s, c12 * s, c20 * s, c21 * s, c22 * s};
    const float tx = m[3], ty = m[7], tz = m[11];
    // The new translation is minus the inverted 3 x 3 part times the old one: x' = 2x + 6 has the
    // inverse x = 0.5x' - 3.
    const float out[16] = {inv[0], inv[1], inv[2], -(inv[0] * tx + inv[1] * ty + inv[2] * tz),
                           inv[3], inv[4], inv[5], -(inv[3] * tx + inv[4] * ty + inv[5] * tz),
                           inv[6], inv[7], inv[8], -(inv[6] * tx + inv[7] * ty + inv[8] * tz),
                           0.0f,   0.0f,   0.0f,   1.0f};
    std::memcpy(m, out, sizeof(out));
    return true;
}

void TransformPoint(const float m[16], float x, float y, float z, float out[3])
{
    float v[4];
    for (int r = 0; r < 4; ++r)
        v[r] = m[r * 4] * x + m[r * 4 + 1] * y + m[r * 4 + 2] * z + m[r * 4 + 3];
    // An affine matrix gives v[3] = 1, so the division matters only for projections; a point with
    // w = 0 yields infinities or NaN.
    for (int k = 0; k < 3; ++k)
        out[k] = v[k] / v[3];
}
} // namespace RowMatrix
