/*
 * Answers containment and distance queries on center-extent boxes and rebuilds boxes after growth
 * or a transform. The distance query clamps a point's offset from the center to the extent. The
 * transforms map the center as a point and pass the extent through TransformExtents, so the result
 * stays axis-aligned and can be larger than the rotated box.
 */
#include "Runtime/Geometry/AABB.h"

#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"

bool AABB::Contains(const Vector3f& p) const
{
    const Vector3f min = GetMin();
    const Vector3f max = GetMax();
    return p.x >= min.x && p.x <= max.x && p.y >= min.y && p.y <= max.y && p.z >= min.z && p.z <= max.z;
}

void AABB::Encapsulate(const Vector3f& p)
{
    SetMinMax(Min(GetMin(), p), Max(GetMax(), p));
}

void ClosestPointToAABB(const Vector3f& p, const AABB& box, Vector3f& closest, float& sqrDistance)
{
    // Clamping is done relative to the center. With center x 1, extent 1 and p.x -2, the offset -3
    // adds (-3 + 1)^2 = 4 to sum and becomes -1, so closest.x is 0.
    Vector3f offset = p - box.m_Center;
    float sum = 0.0f;
    for (int axis = 0; axis < 3; ++axis)
    {
        const float d = offset[axis];
        const float e = box.m_Extent[axis];
        if (d < -e)
        {
            sum += (d + e) * (d + e);
            offset[axis] = -e;
        }
        else if (d > e)
        {
            sum += (d - e) * (d - e);
            offset[axis] = e;
        }
    }
    if (sum == 0.0f)
    {
        closest = p;
        sqrDistance = 0.0f;
        return;
    }
    closest = offset + box.m_Center;
    sqrDistance = sum;
}

float SqrDistanceToAABB(const Vector3f& p, const AABB& box)
{
    Vector3f closest;
    float sqrDistance;
    ClosestPointToAABB(p, box, closest, sqrDistance);
    return sqrDistance;
}

Vector3f TransformExtents(const Vector3f& extent, const Matrix3x3& m)
{
    Vector3f result;
    for (int row = 0; row < 3; ++row)
    {
        // The absolute value per term picks the corner that reaches farthest along this row, so
        // opposite signs cannot cancel.
        result[row] = Abs(m.Get(row, 0) * extent.x) + Abs(m.Get(row, 1) * extent.y) + Abs(m.Get(row, 2) * extent.z);
    }
    return result;
}

Vector3f TransformExtents4x4(const Vector3f& extent, const Matrix4x4f& m)
{
    return TransformExtents(extent, Matrix3x3(m));
}

AABB TransformBounds(const AABB& box, const Matrix4x4f& m)
{
    return AABB(m.TransformPoint(box.m_Center), TransformExtents4x4(box.m_Extent, m));
}

AABB TransformBoundsPosRot(const AABB& box, const Vector3f& position, const Quaternionf& rotation)
{
    const Matrix3x3 r = RotationMatrix3x3FromQuaternion(rotation);
    return AABB(position + r.MultiplyVector3(box.m_Center), TransformExtents(box.m_Extent, r));
}

AABB InverseTransformBounds(const AABB& box, const Vector3f& position, const Quaternionf& rotation)
{
    // The conjugate is the inverse only for a unit quaternion. The position comes off before the
    // inverse rotation because the forward transform adds it last.
    const Matrix3x3 r = RotationMatrix3x3FromQuaternion(Conjugate(rotation));
    return AABB(r.MultiplyVector3(box.m_Center - position), TransformExtents(box.m_Extent, r));
}
