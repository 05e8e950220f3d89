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
