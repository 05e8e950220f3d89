#pragma once
// RaycastHit: what a ray or sweep query answers about one hit. Its fields, in this order and with these widths, are
// also the layout of the script value type.

#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Utilities/Types.h"

class Collider;
class PhysKit;
struct PhysKitRaycastHit;
struct PhysKitSweepHit;

// What an infinite distance becomes: the farthest a ray reaches, and the length of a sweep.
constexpr float kMaxRaycastDistance = 3.4028235e38f;
constexpr float kMaxSweepDistance = 1000000.0f;
// The most hits a sweep that collects every hit answers.
constexpr int kMaxSweepHits = 128;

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
// Copies a kit sweep hit of a sweep of the given length: the distance is the hit's fraction of it; u = v = 0.
void RaycastHitFromSweepHit(const PhysKit& kit, const PhysKitSweepHit& sweepHit, float length, RaycastHit& hit);

// The texture coordinate of set 0 or 1 at a hit: what a collider that maps texture space by position gives for the
// point (both sets alike); on a mesh collider's mesh, the hit triangle's coordinates blended with the barycentric
// coordinate (set 1 falls back to set 0 when the mesh has no second set); (0, 0) for anything else, and for a face
// the mesh does not have.
Vector2f CalculateRaycastTexCoord(const Collider* collider, const Vector2f& barycentric, const Vector3f& point,
                                  UInt32 faceIndex, int texCoordSet);
