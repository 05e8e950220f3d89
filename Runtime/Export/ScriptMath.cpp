/*
 * Builds rotations for scripts and handles degenerate axes and directions explicitly.
 */
#include "Runtime/Export/ScriptMath.h"

#include "Runtime/Math/Matrix3x3.h"

Quaternionf ScriptAxisAngle(const Vector3f& axis, float angle)
{
    const float length = Magnitude(axis);
    if (length <= 0.000001f)
        return Quaternionf::identity();
    const float half = angle * 0.5f;
    // Dividing by the length normalizes the axis: (0, 2, 0) with angle pi gives scale 0.5 and the
    // quaternion (0, 1, 0, 0).
    const float scale = Sin(half) / length;
    return Quaternionf(axis.x * scale, axis.y * scale, axis.z * scale, Cos(half));
}

bool ScriptLookRotation(const Vector3f& forward, const Vector3f& up, Quaternionf* result)
{
    Quaternionf rotation = Quaternionf::identity();
    if (LookRotation(forward, up, &rotation))
    {
        *result = rotation;
        return true;
    }
    const float length = Magnitude(forward);
    if (length <= kEpsilonLength)
        return false;
    Matrix3x3 fromZ;
    // Up plays no part here; the length test above keeps this division away from zero.
    fromZ.SetFromToRotation(Vector3f(0.0f, 0.0f, 1.0f), forward / length);
    *result = QuaternionFromRotationMatrix(fromZ);
    return true;
}
