#pragma once
// Matrix4x4f: sixteen float32 in column-major order (element (row r, column c) at index c * 4 + r), mapping column
// vectors: p' = M p, so A * B applies B first. An affine matrix keeps its translation at indices 12, 13, 14 and its
// last row (indices 3, 7, 11, 15) at 0 0 0 1. Default-constructed to zero. Stored fields are the elements named
// "e" + row + column in the order "e00", "e01", "e02", "e03", "e10", ... "e33": row by row, unlike the memory.

#include "Runtime/Math/Quaternion.h"

class Matrix3x3;

class Matrix4x4f
{
public:
    float m_Data[16];

    constexpr Matrix4x4f() : m_Data{} {}
    explicit Matrix4x4f(const float data[16]);
    // The 3 x 3 in the upper left, zero translation, last row 0 0 0 1.
    explicit Matrix4x4f(const Matrix3x3& m);

    float& Get(int row, int column) { return m_Data[column * 4 + row]; }
    const float& Get(int row, int column) const { return m_Data[column * 4 + row]; }
    float& operator[](int index) { return m_Data[index]; }
    const float& operator[](int index) const { return m_Data[index]; }
    float* GetPtr() { return m_Data; }
    const float* GetPtr() const { return m_Data; }

    Vector3f GetAxisX() const { return Vector3f(m_Data[0], m_Data[1], m_Data[2]); }
    Vector3f GetAxisY() const { return Vector3f(m_Data[4], m_Data[5], m_Data[6]); }
    Vector3f GetAxisZ() const { return Vector3f(m_Data[8], m_Data[9], m_Data[10]); }
    Vector3f GetPosition() const { return Vector3f(m_Data[12], m_Data[13], m_Data[14]); }
    void SetPosition(const Vector3f& p)
    {
        m_Data[12] = p.x;
        m_Data[13] = p.y;
        m_Data[14] = p.z;
    }

    // Rows 0-2 of M (p, 1), without a division by w.
    Vector3f TransformPoint(const Vector3f& p) const
    {
        return Vector3f(m_Data[0] * p.x + m_Data[4] * p.y + m_Data[8] * p.z + m_Data[12],
                        m_Data[1] * p.x + m_Data[5] * p.y + m_Data[9] * p.z + m_Data[13],
                        m_Data[2] * p.x + m_Data[6] * p.y + m_Data[10] * p.z + m_Data[14]);
    }
    // The upper 3 x 3 of M times v.
    Vector3f TransformVector(const Vector3f& v) const
    {
        return Vector3f(m_Data[0] * v.x + m_Data[4] * v.y + m_Data[8] * v.z,
                        m_Data[1] * v.x + m_Data[5] * v.y + m_Data[9] * v.z,
                        m_Data[2] * v.x + m_Data[6] * v.y + m_Data[10] * v.z);
    }
    // (Rows 0-2 of M (p, 1)) / w with w = row 3 of M (p, 1); when |w| <= 1e-7, out = (0, 0, 0) and false.
    bool TransformPointProjective(const Vector3f& p, Vector3f& out) const;

    Matrix4x4f& SetIdentity();
    // Diagonal s.x, s.y, s.z, 1.
    Matrix4x4f& MakeScale(const Vector3f& s);
    // Identity with translation t.
    Matrix4x4f& MakeTranslation(const Vector3f& t);
    // Columns 0-2 = x, y, z; zero translation; last row 0 0 0 1.
    Matrix4x4f& SetBasis(const Vector3f& x, const Vector3f& y, const Vector3f& z);
    // As SetBasis with column 3 = p.
    Matrix4x4f& SetPositionAndBasis(const Vector3f& p, const Vector3f& x, const Vector3f& y, const Vector3f& z);
    // Rotation of q, translation t.
    Matrix4x4f& MakeTranslationRotation(const Vector3f& t, const Quaternionf& q);
    // T R S: the rotation's columns scaled by s.x, s.y, s.z, translation t.
    Matrix4x4f& MakeTranslationRotationScale(const Vector3f& t, const Quaternionf& q, const Vector3f& s);
    // Inverse of MakeTranslationRotation (t, q): the conjugate's rotation, then Translate by -t.
    Matrix4x4f& MakeTranslationRotationInverse(const Vector3f& t, const Quaternionf& q);
    // Perspective projection (OpenGL clip space, z -1 at near to +1 at far, looking down -z); fovy in degrees.
    // Equal near and far or a zero aspect are the caller's to avoid.
    Matrix4x4f& MakePerspective(float fovy, float aspect, float zNear, float zFar);
    // As MakePerspective with both scale factors equal to cotangent.
    Matrix4x4f& MakePerspectiveCotan(float cotangent, float zNear, float zFar);
    // Orthographic projection onto clip depth -1..1.
    Matrix4x4f& MakeOrtho(float left, float right, float bottom, float top, float zNear, float zFar);

    // this = this other, through a temporary (the vector unit's product when the processor has SSE).
    Matrix4x4f& operator*=(const Matrix4x4f& other);
    // this = this S: columns 0, 1, 2 (all four rows) times s.x, s.y, s.z.
    Matrix4x4f& ScaleColumns(const Vector3f& s);
    // this = this T(v).
    Matrix4x4f& Translate(const Vector3f& v);
    Matrix4x4f& Transpose();

    // Full 4 x 4 determinant by cofactor expansion in double precision.
    double GetDeterminant() const;
    // True when every element differs from the identity's by less than threshold.
    bool IsIdentity(float threshold = kEpsilonLength) const;

    static const Matrix4x4f identity;
};

inline constexpr Matrix4x4f Matrix4x4f::identity = []
{
    Matrix4x4f m;
    m.m_Data[0] = m.m_Data[5] = m.m_Data[10] = m.m_Data[15] = 1.0f;
    return m;
}();

// out = a b; out must not alias a or b.
void MatrixProduct4x4(const Matrix4x4f& a, const Matrix4x4f& b, Matrix4x4f& out);
// The same product in 4-wide single-precision vector registers (scalar where SSE is not compiled in).
void MatrixProduct4x4SSE(const Matrix4x4f& a, const Matrix4x4f& b, Matrix4x4f& out);
// a b, chosen by the processor's capability.
Matrix4x4f operator*(const Matrix4x4f& a, const Matrix4x4f& b);
// Affine product: rows 0-2 of a b taking both last rows as 0 0 0 1; out's last row set to 0 0 0 1.
void MultiplyMatrices3x4(const Matrix4x4f& a, const Matrix4x4f& b, Matrix4x4f& out);
// out[i] = base a[i] b[i] for i < count.
void MultiplyMatrixArrayWithBase4x4(const Matrix4x4f& base, const Matrix4x4f* a, const Matrix4x4f* b, Matrix4x4f* out,
                                    int count);
// dst = transpose of src (dst must not alias src).
void WriteTransposedMatrix(const Matrix4x4f& src, Matrix4x4f& dst);
// Copies 16 floats.
void CopyMatrix16(const float* src, float* dst);

// Gauss-Jordan with partial pivoting; in and out may be the same matrix. On an exactly zero pivot out becomes the
// zero matrix and the result is false.
bool InvertMatrix4x4General(const Matrix4x4f& in, Matrix4x4f& out);
// For matrices whose last row is 0 0 0 1. When det² < 1e-25 out becomes the zero matrix and the result is false.
bool InvertAffineMatrix4x4(const Matrix4x4f& in, Matrix4x4f& out);
// True when all 16 differences are below epsilon in absolute value.
bool CompareApproximately(const Matrix4x4f& a, const Matrix4x4f& b, float epsilon = kEpsilonLength);

// Kinds returned by ClassifyTransformScale.
enum TransformScaleKind
{
    kNoScaleTransform = 1,
    kUniformScaleTransform = 3,
    kNonUniformScaleTransform = 5,
};
// Classifies the scale of the upper 3 x 3 by its column lengths; scale is the uniform factor (1 otherwise).
TransformScaleKind ClassifyTransformScale(const Matrix4x4f& m, float& scale, float epsilon);

// out[i] = rows 0-2 of m (in[i], 1); no division by w. in and out may be the same array.
void TransformPoints3x4(const Matrix4x4f& m, const Vector3f* in, Vector3f* out, int count);
void TransformPoints3x4Strided(const Matrix4x4f& m, const void* in, int inStride, void* out, int outStride, int count);
// out[i] = upper 3 x 3 of m times in[i]. in and out may be the same array.
void TransformVectors3x3(const Matrix4x4f& m, const Vector3f* in, Vector3f* out, int count);
void TransformVectors3x3Strided(const Matrix4x4f& m, const void* in, int inStride, void* out, int outStride, int count);
