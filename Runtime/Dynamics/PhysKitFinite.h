#pragma once
// Finiteness tests of the kit's values: the kits refuse a description, pose or point holding a NaN or an infinity
// before it reaches their records.

#include "Runtime/Dynamics/PhysKit.h"

#include <cmath>

inline bool Finite(float v)
{
    return std::isfinite(v);
}

inline bool Finite(const Vector3f& v)
{
    return Finite(v.x) && Finite(v.y) && Finite(v.z);
}

inline bool Finite(const Quaternionf& q)
{
    return Finite(q.x) && Finite(q.y) && Finite(q.z) && Finite(q.w);
}

inline bool Finite(const PhysKitPose& pose)
{
    return Finite(pose.position) && Finite(pose.rotation);
}
