/*
 * Converts rotations between axis-angle, quaternion, matrix and Euler form, and interpolates
 * between quaternions. Matrix3x3 is the hub: Euler extraction, LookRotation and FromToRotation
 * each build a matrix first and read their result from its elements. The conversions from
 * quaternions and Slerp expect unit input and do not renormalise it, while QuaternionNlerp and
 * QuaternionFromRotationMatrix divide by the length at the end.
 */
#include "Runtime/Math/Quaternion.h"

#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/Matrix4x4.h"

Quaternionf AxisAngleToQuaternion(const Vector3f& axis, float angle)
{
    float halfAngle = angle * 0.5f;
    float s = Sin(halfAngle);
    return Quaternionf(axis.x * s, axis.y * s, axis.z * s, Cos(halfAngle));
}

Quaternionf QuaternionNlerp(const Quaternionf& q1, const Quaternionf& q2, float t)
{
    // Go the shorter way round: q and -q are the same rotation.
    Quaternionf target = Dot(q1, q2) < 0.0f ? -q2 : q2;
    Quaternionf r = q1 + (target - q1) * t;
    // After the sign flip the dot product is not negative, so for unit inputs and t in 0..1 the
    // length stays at or above about 0.707 and the division is well conditioned.
    return r / Magnitude(r);
}

Quaternionf Slerp(const Quaternionf& q1, const Quaternionf& q2, float t)
{
    float dot = Dot(q1, q2);
    Quaternionf target = q2;
    if (dot < 0.0f)
    {
        dot = -dot;
        target = -q2;
    }
    // Close quaternions make sin(a) tiny; the normalised lerp is accurate there.
    if (dot >= 0.95f)
        return QuaternionNlerp(q1, target, t);

    // Here dot lies in 0..0.95, so the angle is at least about 0.318 and its sine about 0.312,
    // which keeps invSin bounded.
    float angle = Acos(dot);
    float invSin = 1.0f / Sin(angle);
    return (q1 * Sin((1.0f - t) * angle) + target * Sin(t * angle)) * invSin;
}

Matrix3x3 RotationMatrix3x3FromQuaternion(const Quaternionf& q)
{
    // Doubling first gives each product its factor 2. A quarter turn about z, (0, 0, 0.7071,
    // 0.7071), has zz = wz = 1, so column 0 becomes (0, 1, 0): x turns into y.
    float x2 = q.x * 2.0f, y2 = q.y * 2.0f, z2 = q.z * 2.0f;
    float xx = q.x * x2, yy = q.y * y2, zz = q.z * z2;
    float xy = q.x * y2, xz = q.x * z2, yz = q.y * z2;
    float wx = q.w * x2, wy = q.w * y2, wz = q.w * z2;

    Matrix3x3 m;
    m.Get(0, 0) = 1.0f - (yy + zz);
    m.Get(1, 0) = xy + wz;
    m.Get(2, 0) = xz - wy;
    m.Get(0, 1) = xy - wz;
    m.Get(1, 1) = 1.0f - (xx + zz);
    m.Get(2, 1) = yz + wx;
    m.Get(0, 2) = xz + wy;
    m.Get(1, 2) = yz - wx;
    m.Get(2, 2) = 1.0f - (xx + yy);
    return m;
}

Matrix4x4f RotationMatrix4x4FromQuaternion(const Quaternionf& q)
{
    return Matrix4x4f(RotationMatrix3x3FromQuaternion(q));
}

Quaternionf QuaternionFromRotationMatrix(const Matrix3x3& m)
{
    Quaternionf q;
    float trace = m.Get(0, 0) + m.Get(1, 1) + m.Get(2, 2);
    if (trace > 0.0f)
    {
        // For a rotation matrix trace + 1 is 4w², so r is 2|w|, and each off-diagonal difference
        // is 4w times one component, which s divides out.
        float r = Sqrt(trace + 1.0f);
        q.w = 0.5f * r;
        float s = 0.5f / r;
        q.x = (m.Get(2, 1) - m.Get(1, 2)) * s;
        q.y = (m.Get(0, 2) - m.Get(2, 0)) * s;
        q.z = (m.Get(1, 0) - m.Get(0, 1)) * s;
    }
    else
    {
        // Build from the largest diagonal element, where the square root is best conditioned.
        static const int kNext[3] = {1, 2, 0};
        int i = m.Get(0, 0) < m.Get(1, 1) ? 1 : 0;
        if (m.Get(i, i) < m.Get(2, 2))
            i = 2;
        int j = kNext[i];
        int k = kNext[j];
        // The same idea with q[i] in place of w. A half turn about y has diagonal (-1, 1, -1): i =
        // 1, r = 2, q.y = 1 and w = 0.
        float r = Sqrt(m.Get(i, i) - m.Get(j, j) - m.Get(k, k) + 1.0f);
        q[i] = 0.5f * r;
        float s = 0.5f / r;
        q.w = (m.Get(k, j) - m.Get(j, k)) * s;
        q[j] = (m.Get(j, i) + m.Get(i, j)) * s;
        q[k] = (m.Get(k, i) + m.Get(i, k)) * s;
    }
    return QuaternionNormalize(q);
}

Quaternionf QuaternionFromEulerAngles(const Vector3f& e)
{
    Quaternionf qx(Sin(e.x * 0.5f), 0.0f, 0.0f, Cos(e.x * 0.5f));
    Quaternionf qy(0.0f, Sin(e.y * 0.5f), 0.0f, Cos(e.y * 0.5f));
    Quaternionf qz(0.0f, 0.0f, Sin(e.z * 0.5f), Cos(e.z * 0.5f));
    return (qy * qx) * qz;
}

namespace
{
// Moves an angle from (-2 pi, 2 pi) into [0, 2 pi), leaving values within 0.0001 of either end alone.
float MakePositive(float angle)
{
    if (angle < -0.0001f)
        return angle + kTwoPI;
    if (angle > 6.2830853f) // 2 pi - 0.0001
        return angle - kTwoPI;
    return angle;
}
} // namespace

bool EulerAnglesFromMatrix(const Matrix3x3& m, Vector3f& e)
{
    bool result;
    // In the qy * qx * qz order this element is -sin(x). The other elements read below carry a
    // factor cos(x), which fades near ±90 degrees and leaves Atan2 with mostly rounding error.
    float s = m.Get(1, 2);
    if (s < 0.999f && s > -0.999f)
    {
        e = Vector3f(Asin(-s), Atan2(m.Get(0, 2), m.Get(2, 2)), Atan2(m.Get(1, 0), m.Get(1, 1)));
        result = true;
    }
    else if (s <= -0.999f)
    {
        // Gimbal lock: y and z turn about the same axis; z is set to 0 and y takes the whole turn.
        e = Vector3f(kPI * 0.5f, Atan2(m.Get(0, 1), m.Get(0, 0)), 0.0f);
        // Only y - z can be recovered here: x = 90, y = 50, z = 20 degrees comes back as (90, 30,
        // 0).
        result = false;
    }
    else
    {
        // At x = -90 degrees the matrix depends on y + z instead, hence the negated sine term.
        e = Vector3f(-kPI * 0.5f, Atan2(-m.Get(0, 1), m.Get(0, 0)), 0.0f);
        result = false;
    }
    e = Vector3f(MakePositive(e.x), MakePositive(e.y), MakePositive(e.z));
    return result;
}

Vector3f EulerAnglesFromQuaternion(const Quaternionf& q)
{
    Vector3f e;
    // The result can be ignored because e is filled in on the gimbal paths too.
    EulerAnglesFromMatrix(RotationMatrix3x3FromQuaternion(q), e);
    return e;
}

bool LookRotation(const Vector3f& view, const Vector3f& up, Quaternionf* q)
{
    Matrix3x3 m;
    if (!LookRotationToMatrix(view, up, &m))
        return false;
    *q = QuaternionFromRotationMatrix(m);
    return true;
}

Quaternionf FromToRotation(const Vector3f& from, const Vector3f& to)
{
    float fromMag = Magnitude(from);
    float toMag = Magnitude(to);
    // Tested before dividing, since SetFromToRotation is handed unit vectors.
    if (fromMag < kEpsilonLength || toMag < kEpsilonLength)
        return Quaternionf::identity();
    Matrix3x3 m;
    m.SetFromToRotation(from / fromMag, to / toMag);
    return QuaternionFromRotationMatrix(m);
}
