// Scene queries: rays (closest, any, all), capsule sweeps and sphere and capsule overlaps, filtered by shape group.
// Actors are compounds in the library, so its callbacks name an object and a child; the kit turns that into its own
// shape and filters there, after a cheap object-level test against the groups of all the object's shapes.

#include "Runtime/Dynamics/Bullet/BulletPhysKitTypes.h"

#include <BulletCollision/BroadphaseCollision/btDbvtBroadphase.h>
#include <btBulletCollisionCommon.h>

#include <algorithm>
#include <cfloat>
#include <vector>

namespace
{
// Closer than this the capsule's end points count as one: the capsule is a sphere.
constexpr float kMinCapsuleAxis = 1e-6f;

bool InMask(UInt32 groupMask, UInt16 group)
{
    return group < 32 && ((groupMask >> group) & 1u) != 0;
}

enum QueryKind
{
    kRayQuery,
    kSweepQuery,
    kOverlapQuery
};

// Whether a shape takes part in a query of the kind.
bool ShapeTakesPart(const BulletShape& shape, UInt32 groupMask, QueryKind kind)
{
    if (!InMask(groupMask, shape.group))
        return false;
    if (kind == kRayQuery)
        return (shape.flags & kPhysKitShapeDisableRaycasting) == 0;
    if (kind == kSweepQuery)
        return !shape.IsTrigger();
    return true;
}

// The object-level test: whether any shape the object stands for may take part.
bool ObjectMayTakePart(const btCollisionObject* object, UInt32 groupMask, QueryKind kind, UInt32 sweepFlags = 0)
{
    if (object->getUserIndex() == kBulletTriggerObject)
        return kind != kSweepQuery &&
               ShapeTakesPart(*static_cast<const BulletShape*>(object->getUserPointer()), groupMask, kind);
    if (object->getUserIndex() != kBulletActorObject)
        return false;
    const BulletActor* actor = static_cast<const BulletActor*>(object->getUserPointer());
    if (actor == nullptr)
        return false;
    if (kind == kSweepQuery &&
        (actor->dynamic ? (sweepFlags & kPhysKitSweepDynamics) == 0 : (sweepFlags & kPhysKitSweepStatics) == 0))
        return false;
    for (const auto& shape : actor->shapes)
        if (!shape->IsTrigger() && ShapeTakesPart(*shape, groupMask, kind))
            return true;
    return false;
}

const btCollisionObject* ObjectOfProxy(const btBroadphaseProxy* proxy)
{
    return static_cast<const btCollisionObject*>(proxy->m_clientObject);
}

// The barycentric coordinate (u, v) of a world point in triangle face of a mesh shape: point = (1 - u - v) v0 +
// u v1 + v v2. The library's mesh shapes hand their triangles out only by region, so the triangles around the point
// are walked until the face comes by.
void MeshBarycentric(const BulletShape& shape, UInt32 face, const btVector3& worldPoint, float& u, float& v)
{
    u = v = 0.0f;
    if (!shape.shape->isConcave())
        return;
    const btTransform pose = shape.actor->ActorPose() * shape.localPose;
    const btVector3 local = pose.invXform(worldPoint);

    struct Finder : btTriangleCallback
    {
        int face = 0;
        bool found = false;
        btVector3 corners[3];
        void processTriangle(btVector3* triangle, int, int triangleIndex) override
        {
            if (found || triangleIndex != face)
                return;
            found = true;
            corners[0] = triangle[0];
            corners[1] = triangle[1];
            corners[2] = triangle[2];
        }
    } finder;
    finder.face = int(face);
    const btVector3 slack(0.01f, 0.01f, 0.01f);
    static_cast<const btConcaveShape*>(static_cast<const btCollisionShape*>(shape.shape.get()))
        ->processAllTriangles(&finder, local - slack, local + slack);
    if (!finder.found)
        return;
    const btVector3 e1 = finder.corners[1] - finder.corners[0];
    const btVector3 e2 = finder.corners[2] - finder.corners[0];
    const btVector3 p = local - finder.corners[0];
    const btScalar d11 = e1.dot(e1), d12 = e1.dot(e2), d22 = e2.dot(e2);
    const btScalar p1 = p.dot(e1), p2 = p.dot(e2);
    const btScalar denominator = d11 * d22 - d12 * d12;
    if (!(std::abs(denominator) > btScalar(1e-20)))
        return;
    u = float((d22 * p1 - d12 * p2) / denominator);
    v = float((d11 * p2 - d12 * p1) / denominator);
}

// A ray segment the library can test: from the origin to as far as the scene reaches (or maxDistance when nearer).
// Answers false when the scene is empty.
bool RaySegment(const BulletScene* s, const Vector3f& origin, const Vector3f& direction, float maxDistance,
                btVector3& from, btVector3& to, float& length)
{
    // A ray without a direction goes nowhere (and would give the library's tree walk infinite slopes).
    if (s->world->getNumCollisionObjects() == 0 || ToBt(direction).length2() < btScalar(1e-12))
        return false;
    btVector3 lo, hi;
    s->broadphase->getBroadphaseAabb(lo, hi);
    from = ToBt(origin);
    const btVector3 farthest(std::max(std::abs(lo.x() - from.x()), std::abs(hi.x() - from.x())),
                             std::max(std::abs(lo.y() - from.y()), std::abs(hi.y() - from.y())),
                             std::max(std::abs(lo.z() - from.z()), std::abs(hi.z() - from.z())));
    const float reach = float(farthest.length()) + 1.0f;
    length = std::isfinite(reach) ? std::min(maxDistance, reach) : maxDistance;
    to = from + ToBt(direction) * length;
    return std::isfinite(to.x()) && std::isfinite(to.y()) && std::isfinite(to.z());
}

} // namespace

// The ray callback of all three ray queries.
struct BulletRayCollector : btCollisionWorld::RayResultCallback
{
    enum Mode
    {
        kClosest,
        kAny,
        kAll
    };

    Mode mode = kClosest;
    UInt32 groupMask = 0;
    btVector3 from, to;
    float length = 0.0f;
    bool done = false;
    int count = 0;
    PhysKitRaycastHit closest;
    PhysKitRaycastReport* report = nullptr;

    bool needsCollision(btBroadphaseProxy* proxy) const override
    {
        return !done && ObjectMayTakePart(ObjectOfProxy(proxy), groupMask, kRayQuery);
    }

    btScalar addSingleResult(btCollisionWorld::LocalRayResult& result, bool normalInWorldSpace) override
    {
        const btCollisionObject* object = result.m_collisionObject;
        btScalar fraction = result.m_hitFraction;
        btVector3 point = from.lerp(to, fraction);
        UInt32 face = 0;
        const BulletShape* shape = ShapeOfHit(object, result.m_localShapeInfo, point, face);
        if (shape == nullptr || !ShapeTakesPart(*shape, groupMask, kRayQuery))
            return m_closestHitFraction;
        PhysKitRaycastHit hit;
        hit.materialIndex = shape->material;
        const bool heightField = shape->type == kPhysKitShapeHeightField;
        if (heightField &&
            !HeightFieldRayHit(*shape, result.m_localShapeInfo, point, face, hit.materialIndex, hit.u, hit.v))
            return m_closestHitFraction;
        btVector3 normal = normalInWorldSpace ? result.m_hitNormalLocal
                                              : object->getWorldTransform().getBasis() * result.m_hitNormalLocal;
        if (ExactRoundShapeRayHit(*shape, from, to, fraction, normal))
            point = from.lerp(to, fraction);
        // A closest-hit query keeps only what is nearer than what it has.
        if (mode == kClosest && count > 0 && fraction >= m_closestHitFraction)
            return m_closestHitFraction;

        hit.shape = const_cast<BulletShape*>(shape);
        hit.worldImpact = FromBt(point);
        if (normal.length2() > btScalar(1e-12))
            normal.normalize();
        hit.worldNormal = FromBt(normal);
        hit.distance = fraction * length;
        hit.faceID = face;
        if (!heightField)
            MeshBarycentric(*shape, face, point, hit.u, hit.v);
        ++count;
        m_collisionObject = object;
        switch (mode)
        {
        case kClosest:
            closest = hit;
            m_closestHitFraction = fraction;
            return fraction;
        case kAny:
            done = true;
            m_closestHitFraction = 0;
            return 0;
        case kAll:
            if (!report->OnHit(hit))
                done = true;
            return m_closestHitFraction;
        }
        return m_closestHitFraction;
    }
};

namespace
{

// A capsule along the segment p0-p1 (local Y) and where it sits; a sphere when the end points coincide.
struct QueryCapsule
{
    std::unique_ptr<btConvexShape> shape;
    btTransform pose;

    QueryCapsule(const Vector3f& p0, const Vector3f& p1, float radius)
    {
        const btVector3 a = ToBt(p0), b = ToBt(p1);
        const btVector3 axis = b - a;
        const btScalar height = axis.length();
        if (height < kMinCapsuleAxis)
        {
            shape = std::make_unique<btSphereShape>(radius);
            pose = btTransform(btQuaternion::getIdentity(), (a + b) * 0.5f);
            return;
        }
        shape = std::make_unique<btCapsuleShape>(radius, height);
        pose = btTransform(shortestArcQuat(btVector3(0, 1, 0), axis / height), (a + b) * 0.5f);
    }
};

bool ValidCapsule(const Vector3f& p0, const Vector3f& p1, float radius)
{
    return Finite(p0) && Finite(p1) && Finite(radius) && radius > 0.0f;
}

// The shape of one side of a contact, found through the wrappers: the child a compound passes down, or, for a
// triangle of a mesh, the mesh above it.
const BulletShape* ShapeOfWrapper(const btCollisionObjectWrapper* wrapper)
{
    for (; wrapper != nullptr; wrapper = wrapper->m_parent)
    {
        if (wrapper->getCollisionObject()->getUserIndex() == kBulletTriggerObject)
            return static_cast<const BulletShape*>(wrapper->getCollisionObject()->getUserPointer());
        if (const BulletShape* shape = ShapeOf(wrapper->getCollisionShape()))
            return shape;
    }
    return nullptr;
}

// Whether the probe object overlaps any shape of the mask; stops at the first.
struct AnyContact : btCollisionWorld::ContactResultCallback
{
    const btCollisionObject* probe = nullptr;
    UInt32 groupMask = 0;
    bool found = false;

    bool needsCollision(btBroadphaseProxy* proxy) const override
    {
        return !found && ObjectMayTakePart(ObjectOfProxy(proxy), groupMask, kOverlapQuery);
    }

    btScalar addSingleResult(btManifoldPoint& point, const btCollisionObjectWrapper* wrap0, int, int,
                             const btCollisionObjectWrapper* wrap1, int, int) override
    {
        if (point.getDistance() > 0)
            return 0;
        const btCollisionObjectWrapper* other = wrap0->getCollisionObject() == probe ? wrap1 : wrap0;
        const BulletShape* shape = ShapeOfWrapper(other);
        if (shape != nullptr && ShapeTakesPart(*shape, groupMask, kOverlapQuery))
            found = true;
        return 0;
    }
};

bool AnyOverlap(BulletScene* s, btCollisionObject& probe, UInt32 groupMask)
{
    AnyContact contact;
    contact.probe = &probe;
    contact.groupMask = groupMask;
    s->world->contactTest(&probe, contact);
    return contact.found;
}

// Whether a shape's world bounds overlap an axis-aligned box.
bool ShapeBoundsOverlap(const BulletShape& shape, const btVector3& lo, const btVector3& hi)
{
    btVector3 shapeLo, shapeHi;
    shape.shape->getAabb(shape.actor->ActorPose() * shape.localPose, shapeLo, shapeHi);
    return TestAabbAgainstAabb2(lo, hi, shapeLo, shapeHi);
}
} // namespace

// The kit shape a library hit names, and the triangle of a mesh shape (0 otherwise). A compound names a convex child
// by its index (with no part), while a mesh child reports its own part and triangle, so the child that is a mesh and
// holds the point is looked up.
const BulletShape* ShapeOfHit(const btCollisionObject* object, const btCollisionWorld::LocalShapeInfo* info,
                              const btVector3& worldPoint, UInt32& face)
{
    face = 0;
    if (object->getUserIndex() == kBulletTriggerObject)
    {
        const BulletShape* shape = static_cast<const BulletShape*>(object->getUserPointer());
        if (info != nullptr && shape->shape->isConcave())
            face = UInt32(info->m_triangleIndex);
        return shape;
    }
    const btCollisionShape* collision = object->getCollisionShape();
    if (!collision->isCompound())
    {
        if (info != nullptr && collision->isConcave())
            face = UInt32(info->m_triangleIndex);
        return ShapeOf(collision);
    }
    if (info == nullptr)
        return nullptr;
    const btCompoundShape* compound = static_cast<const btCompoundShape*>(collision);
    if (info->m_shapePart < 0)
        return ChildOf(object, info->m_triangleIndex);
    face = UInt32(info->m_triangleIndex);
    const BulletShape* found = nullptr;
    for (int i = 0; i < compound->getNumChildShapes(); ++i)
    {
        const btCollisionShape* child = compound->getChildShape(i);
        if (!child->isConcave())
            continue;
        btVector3 lo, hi;
        child->getAabb(object->getWorldTransform() * compound->getChildTransform(i), lo, hi);
        const btVector3 slack(0.01f, 0.01f, 0.01f);
        if (found == nullptr || TestPointAgainstAabb2(lo - slack, hi + slack, worldPoint))
            found = ShapeOf(child);
    }
    return found;
}

// Moved bodies' bounds are refreshed once after each step, so that queries see where the step left them. Objects
// enter the library's bounds tree one by one, and each actor more than once (empty, then with its shapes), which
// leaves the tree deep; as many leaves as were inserted since the last query are inserted again, so that rays walk a
// tree as shallow as one built in one go, at a cost that follows the insertions.
void BulletPhysKit::PrepareQuery(BulletScene* s)
{
    btDbvtBroadphase* tree = static_cast<btDbvtBroadphase*>(s->broadphase.get());
    const int inserted = tree->m_gid - s->queryTreeInsertions;
    if (inserted != 0)
    {
        s->queryTreeInsertions = tree->m_gid;
        if (inserted > 0)
            tree->m_sets[0].optimizeIncremental(inserted);
    }
    if (!s->queryBoundsStale)
        return;
    s->queryBoundsStale = false;
    s->world->updateAabbs();
}

// What the three ray queries share: the checks of their input, then the collector's walk of the scene. Answers
// false when nothing was cast (a bad distance, which is reported, no group, a non-finite ray or an empty scene).
bool BulletPhysKit::CastRay(BulletScene* s, const Vector3f& origin, const Vector3f& direction, float maxDistance,
                            UInt32 groupMask, BulletRayCollector& collector)
{
    if (!(maxDistance > 0.0f))
    {
        Error("raycast: the maximum distance must be positive");
        return false;
    }
    if (groupMask == 0 || !Finite(origin) || !Finite(direction))
        return false;
    PrepareQuery(s);
    if (!RaySegment(s, origin, direction, maxDistance, collector.from, collector.to, collector.length))
        return false;
    collector.groupMask = groupMask;
    s->world->rayTest(collector.from, collector.to, collector);
    return true;
}

bool BulletPhysKit::RaycastClosestShape(PhysKitScene* scene, const Vector3f& origin, const Vector3f& direction,
                                        float maxDistance, UInt32 groupMask, PhysKitRaycastHit& hit)
{
    hit = PhysKitRaycastHit();
    BulletRayCollector collector;
    collector.mode = BulletRayCollector::kClosest;
    if (!CastRay(S(scene), origin, direction, maxDistance, groupMask, collector) || collector.count == 0)
        return false;
    hit = collector.closest;
    return true;
}

bool BulletPhysKit::RaycastAnyShape(PhysKitScene* scene, const Vector3f& origin, const Vector3f& direction,
                                    float maxDistance, UInt32 groupMask)
{
    BulletRayCollector collector;
    collector.mode = BulletRayCollector::kAny;
    return CastRay(S(scene), origin, direction, maxDistance, groupMask, collector) && collector.count != 0;
}

int BulletPhysKit::RaycastAllShapes(PhysKitScene* scene, const Vector3f& origin, const Vector3f& direction,
                                    float maxDistance, UInt32 groupMask, PhysKitRaycastReport& report)
{
    BulletRayCollector collector;
    collector.mode = BulletRayCollector::kAll;
    collector.report = &report;
    return CastRay(S(scene), origin, direction, maxDistance, groupMask, collector) ? collector.count : 0;
}

int BulletPhysKit::LinearCapsuleSweep(PhysKitScene* scene, const Vector3f& p0, const Vector3f& p1, float radius,
                                      const Vector3f& motion, UInt32 sweepFlags, UInt32 groupMask,
                                      PhysKitSweepHit* hits, int maxHits)
{
    BulletScene* s = S(scene);
    if (hits == nullptr || maxHits <= 0 || groupMask == 0 || !ValidCapsule(p0, p1, radius) || !Finite(motion))
        return 0;
    const btVector3 move = ToBt(motion);
    if (move.length2() < btScalar(1e-12))
        return 0;
    PrepareQuery(s);

    struct Collector : btCollisionWorld::ConvexResultCallback
    {
        UInt32 flags = 0;
        UInt32 groupMask = 0;
        std::vector<PhysKitSweepHit>* out = nullptr;

        bool needsCollision(btBroadphaseProxy* proxy) const override
        {
            return ObjectMayTakePart(ObjectOfProxy(proxy), groupMask, kSweepQuery, flags);
        }

        btScalar addSingleResult(btCollisionWorld::LocalConvexResult& result, bool normalInWorldSpace) override
        {
            const btCollisionObject* object = result.m_hitCollisionObject;
            UInt32 face = 0;
            const BulletShape* shape = ShapeOfHit(object, result.m_localShapeInfo, result.m_hitPointLocal, face);
            if (shape == nullptr || !ShapeTakesPart(*shape, groupMask, kSweepQuery))
                return m_closestHitFraction;
            PhysKitSweepHit hit;
            hit.hitShape = const_cast<BulletShape*>(shape);
            // The library hands convex sweeps their point in world space already.
            hit.point = FromBt(result.m_hitPointLocal);
            btVector3 normal = normalInWorldSpace ? result.m_hitNormalLocal
                                                  : object->getWorldTransform().getBasis() * result.m_hitNormalLocal;
            if (normal.length2() > btScalar(1e-12))
                normal.normalize();
            hit.normal = FromBt(normal);
            hit.faceID = face;
            hit.t = result.m_hitFraction;
            out->push_back(hit);
            if (flags & kPhysKitSweepAllHits)
                return m_closestHitFraction;
            m_closestHitFraction = result.m_hitFraction;
            return result.m_hitFraction;
        }
    };

    QueryCapsule capsule(p0, p1, radius);
    std::vector<PhysKitSweepHit> found;
    Collector collector;
    collector.flags = sweepFlags;
    collector.groupMask = groupMask;
    collector.out = &found;
    btTransform to = capsule.pose;
    to.setOrigin(capsule.pose.getOrigin() + move);
    s->world->convexSweepTest(capsule.shape.get(), capsule.pose, to, collector);

    std::stable_sort(found.begin(), found.end(),
                     [](const PhysKitSweepHit& x, const PhysKitSweepHit& y) { return x.t < y.t; });
    if (!(sweepFlags & kPhysKitSweepAllHits) && !found.empty())
        found.resize(1);
    const int count = std::min(int(found.size()), maxHits);
    std::copy(found.begin(), found.begin() + count, hits);
    return count;
}

bool BulletPhysKit::CheckOverlapSphere(PhysKitScene* scene, const Vector3f& center, float radius, UInt32 groupMask)
{
    BulletScene* s = S(scene);
    if (groupMask == 0 || !ValidCapsule(center, center, radius))
        return false;
    PrepareQuery(s);
    btSphereShape sphere(radius);
    btCollisionObject probe;
    probe.setCollisionShape(&sphere);
    probe.setWorldTransform(btTransform(btQuaternion::getIdentity(), ToBt(center)));
    return AnyOverlap(s, probe, groupMask);
}

bool BulletPhysKit::CheckOverlapCapsule(PhysKitScene* scene, const Vector3f& p0, const Vector3f& p1, float radius,
                                        UInt32 groupMask)
{
    BulletScene* s = S(scene);
    if (groupMask == 0 || !ValidCapsule(p0, p1, radius))
        return false;
    PrepareQuery(s);
    QueryCapsule capsule(p0, p1, radius);
    btCollisionObject probe;
    probe.setCollisionShape(capsule.shape.get());
    probe.setWorldTransform(capsule.pose);
    return AnyOverlap(s, probe, groupMask);
}

int BulletPhysKit::OverlapSphereShapes(PhysKitScene* scene, const Vector3f& center, float radius, UInt32 groupMask,
                                       PhysKitShapeReport& report)
{
    BulletScene* s = S(scene);
    if (groupMask == 0 || !ValidCapsule(center, center, radius))
        return 0;
    PrepareQuery(s);
    const btVector3 extent(radius, radius, radius);
    const btVector3 lo = ToBt(center) - extent, hi = ToBt(center) + extent;

    struct Candidates : btBroadphaseAabbCallback
    {
        UInt32 groupMask = 0;
        btVector3 lo, hi;
        PhysKitShapeReport* report = nullptr;
        int count = 0;
        bool done = false;

        bool Offer(BulletShape& shape)
        {
            if (!ShapeTakesPart(shape, groupMask, kOverlapQuery) || !ShapeBoundsOverlap(shape, lo, hi))
                return true;
            ++count;
            return report->OnShape(&shape);
        }

        bool process(const btBroadphaseProxy* proxy) override
        {
            if (done)
                return false;
            const btCollisionObject* object = ObjectOfProxy(proxy);
            if (object->getUserIndex() == kBulletTriggerObject)
                done = !Offer(*static_cast<BulletShape*>(object->getUserPointer()));
            else if (object->getUserIndex() == kBulletActorObject && object->getUserPointer() != nullptr)
            {
                BulletActor* actor = static_cast<BulletActor*>(object->getUserPointer());
                for (auto& shape : actor->shapes)
                    if (!done && !shape->IsTrigger())
                        done = !Offer(*shape);
            }
            return !done;
        }
    } candidates;
    candidates.groupMask = groupMask;
    candidates.lo = lo;
    candidates.hi = hi;
    candidates.report = &report;
    s->broadphase->aabbTest(lo, hi, candidates);
    return candidates.count;
}

bool BulletPhysKit::ShapeOverlapsSphere(PhysKitShape* shape, const Vector3f& center, float radius) const
{
    const BulletShape* s = Sh(shape);
    if (s == nullptr || !ValidCapsule(center, center, radius))
        return false;
    btSphereShape sphere(radius);
    btCollisionObject probe;
    probe.setCollisionShape(&sphere);
    probe.setWorldTransform(btTransform(btQuaternion::getIdentity(), ToBt(center)));
    btCollisionObject target;
    target.setCollisionShape(s->shape.get());
    target.setWorldTransform(s->actor->ActorPose() * s->localPose);

    struct Touch : btCollisionWorld::ContactResultCallback
    {
        bool found = false;
        btScalar addSingleResult(btManifoldPoint& point, const btCollisionObjectWrapper*, int, int,
                                 const btCollisionObjectWrapper*, int, int) override
        {
            if (point.getDistance() <= 0)
                found = true;
            return 0;
        }
    } touch;
    s->actor->scene->world->contactPairTest(&probe, &target, touch);
    return touch.found;
}
