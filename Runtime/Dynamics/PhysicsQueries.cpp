// The physics manager's scene queries and collision filtering: rays, capsule sweeps, overlaps against the main
// scene, ignored collider pairs and the layer collision matrix.

#include "Runtime/Dynamics/PhysicsManager.h"

#include "Runtime/Dynamics/Collider.h"
#include "Runtime/Dynamics/PhysKit.h"
#include "Runtime/Dynamics/RaycastHit.h"
#include "Runtime/Geometry/Ray.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>
#include <cstdio>
#include <limits>

namespace
{
// Matches exactly +infinity; large finite values, negative ones and NaN pass through RayDistance
// and SweepDistance unchanged.
bool IsPositiveInfinity(float value)
{
    return value == std::numeric_limits<float>::infinity();
}

float RayDistance(float maxDistance)
{
    return IsPositiveInfinity(maxDistance) ? kMaxRaycastDistance : maxDistance;
}

float SweepDistance(float distance)
{
    return IsPositiveInfinity(distance) ? kMaxSweepDistance : distance;
}

// Guards the array index and the bit shift in IgnoreLayerCollision, both of which need 0..31.
bool IsLayer(int layer)
{
    return layer >= 0 && layer < kPhysicsLayerCount;
}

void LogLayerRange()
{
    char message[64];
    std::snprintf(message, sizeof(message), "layer numbers must be between 0 and %d", kPhysicsLayerCount);
    ErrorString(message);
}

// One list per list-returning query for the whole run, as the callers read it before the next query.
EngineVector<RaycastHit>& RaycastAllHits()
{
    // Allocated once and not freed, so no destructor runs at exit and the returned reference stays
    // valid for the whole run.
    static EngineVector<RaycastHit>* hits = new EngineVector<RaycastHit>();
    return *hits;
}

EngineVector<RaycastHit>& CapsuleCastAllHits()
{
    // Separate from the ray list, so a RaycastAll result survives a CapsuleCastAll.
    static EngineVector<RaycastHit>* hits = new EngineVector<RaycastHit>();
    return *hits;
}

// Appends every hit the kit reports, as it reports it.
class RaycastAllReport : public PhysKitRaycastReport
{
public:
    // Holds references to the kit and the list, so it may not outlive the query call it is made
    // for.
    RaycastAllReport(const PhysKit& kit, EngineVector<RaycastHit>& hits) : m_Kit(kit), m_Hits(hits) {}
    bool OnHit(const PhysKitRaycastHit& kitHit) override
    {
        // The entry is appended first and then filled in place, which saves copying a finished
        // hit.
        m_Hits.emplace_back();
        RaycastHitFromKitHit(m_Kit, kitHit, m_Hits.back());
        return true;
    }

private:
    const PhysKit& m_Kit;
    EngineVector<RaycastHit>& m_Hits;
};

// Keeps the candidates whose shape really overlaps the sphere, as their colliders.
class OverlapSphereReport : public PhysKitShapeReport
{
public:
    OverlapSphereReport(const PhysKit& kit, const Vector3f& center, float radius, EngineVector<Collider*>& colliders)
        : m_Kit(kit), m_Center(center), m_Radius(radius), m_Colliders(colliders)
    {
    }
    bool OnShape(PhysKitShape* shape) override
    {
        // The kit's candidates are tested again against the exact sphere. A shape without a
        // collider is dropped, so the result list holds no null pointers.
        if (m_Kit.ShapeOverlapsSphere(shape, m_Center, m_Radius))
            if (Collider* collider = static_cast<Collider*>(m_Kit.GetShapeUserData(shape)))
                m_Colliders.push_back(collider);
        return true;
    }

private:
    const PhysKit& m_Kit;
    Vector3f m_Center;
    float m_Radius;
    EngineVector<Collider*>& m_Colliders;
};
} // namespace

bool PhysicsManager::Raycast(const Ray& ray, float maxDistance, RaycastHit& hit, UInt32 layerMask)
{
    PhysKit* kit = GetPhysKit();
    PhysKitScene* scene = PhysicsSceneInstance();
    if (kit == nullptr || scene == nullptr)
        return false;
    PhysKitRaycastHit kitHit;
    // The caller's hit is written on success only; after a miss or without a kit it keeps its old
    // contents.
    if (!kit->RaycastClosestShape(scene, ray.GetOrigin(), ray.GetDirection(), RayDistance(maxDistance), layerMask,
                                  kitHit))
        return false;
    RaycastHitFromKitHit(*kit, kitHit, hit);
    return true;
}

bool PhysicsManager::RaycastAny(const Ray& ray, float maxDistance, SInt32 layerMask)
{
    PhysKit* kit = GetPhysKit();
    PhysKitScene* scene = PhysicsSceneInstance();
    if (kit == nullptr || scene == nullptr)
        return false;
    return kit->RaycastAnyShape(scene, ray.GetOrigin(), ray.GetDirection(), RayDistance(maxDistance),
                                UInt32(layerMask));
}

const EngineVector<RaycastHit>& PhysicsManager::RaycastAll(const Ray& ray, float maxDistance, UInt32 layerMask)
{
    EngineVector<RaycastHit>& hits = RaycastAllHits();
    // Cleared before the kit is checked, so a call without a kit returns an empty list and not the
    // hits of the previous call.
    hits.clear();
    PhysKit* kit = GetPhysKit();
    PhysKitScene* scene = PhysicsSceneInstance();
    if (kit == nullptr || scene == nullptr)
        return hits;
    RaycastAllReport report(*kit, hits);
    kit->RaycastAllShapes(scene, ray.GetOrigin(), ray.GetDirection(), RayDistance(maxDistance), layerMask, report);
    return hits;
}

bool PhysicsManager::CapsuleCast(const Vector3f& p0, const Vector3f& p1, float radius, const Vector3f& direction,
                                 float distance, RaycastHit& hit, UInt32 layerMask)
{
    PhysKit* kit = GetPhysKit();
    PhysKitScene* scene = PhysicsSceneInstance();
    if (kit == nullptr || scene == nullptr)
        return false;
    // Infinity must be replaced before the multiplication below: infinity times a zero component
    // of the direction would be NaN. The same length is then used to convert the hit, so both have
    // to agree. Direction (0, 0, 1) and distance 5 sweep by (0, 0, 5).
    const float length = SweepDistance(distance);
    PhysKitSweepHit sweepHit;
    // Asks for a single hit, without the all-hits flag. A negative count is treated as a miss,
    // like 0.
    if (kit->LinearCapsuleSweep(scene, p0, p1, radius, direction * length, kPhysKitSweepStatics | kPhysKitSweepDynamics,
                                layerMask, &sweepHit, 1) <= 0)
        return false;
    RaycastHitFromSweepHit(*kit, sweepHit, length, hit);
    return true;
}

const EngineVector<RaycastHit>& PhysicsManager::CapsuleCastAll(const Vector3f& p0, const Vector3f& p1, float radius,
                                                               const Vector3f& direction, float distance,
                                                               UInt32 layerMask)
{
    EngineVector<RaycastHit>& hits = CapsuleCastAllHits();
    hits.clear();
    PhysKit* kit = GetPhysKit();
    PhysKitScene* scene = PhysicsSceneInstance();
    if (kit == nullptr || scene == nullptr)
        return hits;
    const float length = SweepDistance(distance);
    PhysKitSweepHit sweepHits[kMaxSweepHits];
    const int count = kit->LinearCapsuleSweep(scene, p0, p1, radius, direction * length,
                                              kPhysKitSweepStatics | kPhysKitSweepDynamics | kPhysKitSweepAllHits,
                                              layerMask, sweepHits, kMaxSweepHits);
    // The count is forced into the array's range before it sizes the list: -1 gives an empty list,
    // and a count above kMaxSweepHits cannot make the loop read past the array.
    hits.resize(std::clamp(count, 0, kMaxSweepHits));
    // Hits keep the order in which the kit wrote them; nothing is sorted here.
    for (std::size_t i = 0; i < hits.size(); ++i)
        RaycastHitFromSweepHit(*kit, sweepHits[i], length, hits[i]);
    return hits;
}

bool PhysicsManager::CheckSphere(const Vector3f& center, float radius, UInt32 layerMask)
{
    PhysKit* kit = GetPhysKit();
    PhysKitScene* scene = PhysicsSceneInstance();
    // The null tests come first, so the kit is not called without a scene, and the answer is then
    // false.
    return kit != nullptr && scene != nullptr && kit->CheckOverlapSphere(scene, center, radius, layerMask);
}

bool PhysicsManager::CheckCapsule(const Vector3f& p0, const Vector3f& p1, float radius, UInt32 layerMask)
{
    PhysKit* kit = GetPhysKit();
    PhysKitScene* scene = PhysicsSceneInstance();
    return kit != nullptr && scene != nullptr && kit->CheckOverlapCapsule(scene, p0, p1, radius, layerMask);
}

const EngineVector<Collider*>& PhysicsManager::OverlapSphere(const Vector3f& center, float radius, UInt32 layerMask)
{
    // This list belongs to the manager and holds plain pointers: a caller that destroys colliders
    // must not follow them afterwards. It is emptied before the kit check, so a call without a kit
    // yields no old results.
    m_OverlapResults.clear();
    PhysKit* kit = GetPhysKit();
    PhysKitScene* scene = PhysicsSceneInstance();
    if (kit == nullptr || scene == nullptr)
        return m_OverlapResults;
    OverlapSphereReport report(*kit, center, radius, m_OverlapResults);
    kit->OverlapSphereShapes(scene, center, radius, layerMask, report);
    return m_OverlapResults;
}

void PhysicsManager::IgnoreCollision(Collider& a, Collider& b, bool ignore)
{
    PhysKit* kit = GetPhysKit();
    PhysKitScene* scene = PhysicsSceneInstance();
    // A missing kit or scene ends in the same message as a collider without a shape, and no pair
    // is changed.
    if (kit == nullptr || scene == nullptr || a.GetShapeIfExists() == nullptr || b.GetShapeIfExists() == nullptr)
    {
        ErrorString("Ignore collision failed. Both colliders need to be activated when calling this IgnoreCollision");
        return;
    }
    // Colliding again is done by passing no flags for the pair. The setting goes to the kit alone;
    // the manager keeps no record from which it could be restored.
    kit->SetShapePairFlags(scene, a.GetShapeIfExists(), b.GetShapeIfExists(), ignore ? kPhysKitIgnorePair : 0);
}

void PhysicsManager::IgnoreLayerCollision(int a, int b, bool ignore)
{
    if (!IsLayer(a) || !IsLayer(b))
    {
        LogLayerRange();
        return;
    }
    PhysKit* kit = GetPhysKit();
    PhysKitScene* scene = PhysicsSceneInstance();
    // Without a kit the stored matrix is still changed, so ApplyLayerCollisionMatrix can push the
    // setting later.
    if (kit != nullptr && scene != nullptr)
        kit->SetGroupCollisionFlag(scene, UInt16(a), UInt16(b), !ignore);
    // Words that are missing are added with all bits set, meaning those layers collide with
    // everything; words already there keep their value.
    m_LayerCollisionMatrix.resize(kPhysicsLayerCount, 0xFFFFFFFFu);
    if (ignore)
    {
        // Both words are changed to keep the matrix symmetric: ignoring 8 and 10 clears bit 10 of
        // word 8 and bit 8 of word 10. The unsigned 1u keeps the shift to bit 31 well defined.
        m_LayerCollisionMatrix[a] &= ~(1u << b);
        m_LayerCollisionMatrix[b] &= ~(1u << a);
    }
    else
    {
        m_LayerCollisionMatrix[a] |= 1u << b;
        m_LayerCollisionMatrix[b] |= 1u << a;
    }
}

// Asks the kit and not the stored matrix, so without a kit the answer is false even for a pair
// stored as ignored.
bool PhysicsManager::GetIgnoreLayerCollision(int a, int b) const
{
    if (!IsLayer(a) || !IsLayer(b))
    {
        LogLayerRange();
        return false;
    }
    PhysKit* kit = GetPhysKit();
    PhysKitScene* scene = PhysicsSceneInstance();
    if (kit == nullptr || scene == nullptr)
        return false;
    // Negated, because the kit's flag says that the groups collide.
    return !kit->GetGroupCollisionFlag(scene, UInt16(a), UInt16(b));
}
