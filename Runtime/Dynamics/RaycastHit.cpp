#include "Runtime/Dynamics/RaycastHit.h"

#include "Runtime/Dynamics/PhysKit.h"

void RaycastHitFromKitHit(const PhysKit& kit, const PhysKitRaycastHit& kitHit, RaycastHit& hit)
{
    hit.point = kitHit.worldImpact;
    hit.normal = kitHit.worldNormal;
    hit.faceID = kitHit.faceID;
    hit.distance = kitHit.distance;
    hit.u = kitHit.u;
    hit.v = kitHit.v;
    hit.collider = kitHit.shape != nullptr ? static_cast<Collider*>(kit.GetShapeUserData(kitHit.shape)) : nullptr;
}

void RaycastHitFromSweepHit(const PhysKit& kit, const PhysKitSweepHit& sweepHit, float length, RaycastHit& hit)
{
    hit.point = sweepHit.point;
    hit.normal = sweepHit.normal;
    hit.faceID = sweepHit.faceID;
    hit.distance = sweepHit.t * length;
    hit.u = 0.0f;
    hit.v = 0.0f;
    hit.collider =
        sweepHit.hitShape != nullptr ? static_cast<Collider*>(kit.GetShapeUserData(sweepHit.hitShape)) : nullptr;
}

Vector2f CalculateRaycastTexCoord(const Collider*, const Vector2f&, const Vector3f&, UInt32, int)
{
    return Vector2f(0.0f, 0.0f);
}
