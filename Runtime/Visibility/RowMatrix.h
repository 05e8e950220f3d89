#pragma once
// 4 x 4 float matrices stored as rows of four, as the visibility query keeps its camera matrix (the engine's
// column-major matrix transposed). A point p maps to M (p, 1).

namespace RowMatrix
{
void Transpose(float m[16]);
float Determinant(const float m[16]);
// out = a b; out may not alias a or b.
void Multiply(const float a[16], const float b[16], float out[16]);
// Inverts in place; takes the affine path when the last row is (0, 0, 0, 1). False, leaving m unchanged, when the
// matrix is singular.
bool Invert(float m[16]);
// Inverts a matrix whose last row is (0, 0, 0, 1): the inverse of its upper 3 x 3 part and the translation mapped
// back through it. False, leaving m unchanged, when that part is singular.
bool InvertAffine(float m[16]);
// M (x, y, z, 1) divided by its w.
void TransformPoint(const float m[16], float x, float y, float z, float out[3]);
} // namespace RowMatrix
