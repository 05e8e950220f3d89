#pragma once
// RaycastHit: what a ray or sweep query answers about one hit. Its fields, in this order and with these widths, are
// also the layout of the script value type.

#include "Runtime/Math/Vector3.h"
#include "Runtime/Utilities/Types.h"

class Collider;
class PhysKit;
struct PhysKitRaycastHit;

struct RaycastHit
{
    Vector3f point;  // world position of the hit
    Vector3f normal; // world surface normal at the hit
    UInt32 faceID = 0;
    float distance = 0.0f;
    float u = 0.0f; // barycentric coordinate inside the hit triangle
    float v = 0.0f;
    Collider* collider = nullptr;
};

// Copies a kit ray hit; the collider is the user data of the hit shape.
void RaycastHitFromKitHit(const PhysKit& kit, const PhysKitRaycastHit& kitHit, RaycastHit& hit);
