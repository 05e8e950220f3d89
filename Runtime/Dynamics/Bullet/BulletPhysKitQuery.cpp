// Queries: an actor's linear sweep through its scene and a ray against one shape.

#include "Runtime/Dynamics/Bullet/BulletPhysKitTypes.h"

#include <algorithm>

// Answers geometric queries for one actor or one shape. LinearSweep moves each convex, non-trigger
// shape of an actor along the motion, gathers the hits of all of them in one list, then sorts it,
// trims it and copies it out. RaycastShape tests its shape alone through a temporary collision
// object, so other actors and collision filters play no part. Both do their filtering inside
// Bullet result callbacks, and both find nothing when a vector is not finite or is shorter than
// about 1e-6.
int BulletPhysKit::LinearSweep(PhysKitActor* actor, const Vector3f& motion, UInt32 sweepFlags, PhysKitSweepHit* hits,
                               int maxHits)
{
    BulletActor* a = A(actor);
    if (!hits || maxHits <= 0 || !Finite(motion))
        return 0;
    btVector3 move = ToBt(motion);
    if (move.length2() < btScalar(1e-12))
        return 0;

    struct Collector : btCollisionWorld::ConvexResultCallback
    {
        const BulletActor* self;
        BulletShape* sweepShape;
        UInt32 flags;
        std::vector<PhysKitSweepHit>* out;

        // Replaces Bullet's own group and mask test rather than adding to it. Sweep flags with
        // neither the dynamics nor the statics bit therefore find nothing.
        bool needsCollision(btBroadphaseProxy* proxy) const override
        {
            const btCollisionObject* object = static_cast<const btCollisionObject*>(proxy->m_clientObject);
            if (object->getUserIndex() != kBulletActorObject)
                return false; // triggers are not swept against
            const BulletActor* other = static_cast<const BulletActor*>(object->getUserPointer());
            if (other == self || (other->actorFlags & kPhysKitActorDisableCollision))
                return false;
            return other->dynamic ? (flags & kPhysKitSweepDynamics) != 0 : (flags & kPhysKitSweepStatics) != 0;
        }

        btScalar addSingleResult(btCollisionWorld::LocalConvexResult& result, bool normalInWorldSpace) override
        {
            const btCollisionObject* object = result.m_hitCollisionObject;
            UInt32 face = 0;
            const BulletShape* hitShape = ShapeOfHit(object, result.m_localShapeInfo, result.m_hitPointLocal, face);
            if (hitShape && !ShapesMayTouch(sweepShape, hitShape))
                return m_closestHitFraction;
            PhysKitSweepHit hit;
            hit.hitShape = const_cast<BulletShape*>(hitShape);
            hit.faceID = face;
            hit.sweepShape = sweepShape;
            // Despite the field's name, Bullet delivers this point in world space for convex
            // sweeps.
            hit.point = FromBt(result.m_hitPointLocal);
            btVector3 normal = normalInWorldSpace ? result.m_hitNormalLocal
                                                  : object->getWorldTransform().getBasis() * result.m_hitNormalLocal;
            hit.normal = FromBt(normal);
            // A fraction of the motion, not a distance: for a motion of length 4, 0.25 means one
            // unit travelled.
            hit.t = result.m_hitFraction;
            out->push_back(hit);
            // Asking for all hits keeps the sweep going; otherwise the closest so far narrows it.
            return (flags & kPhysKitSweepAllHits) ? btScalar(1) : result.m_hitFraction;
        }
    };

    std::vector<PhysKitSweepHit> found;
    btTransform pose = a->ActorPose();
    for (auto& shape : a->shapes)
    {
        // Only convex shapes sweep; a triangle mesh on a body has no volume to move.
        if (shape->IsTrigger() || !shape->shape->isConvex())
            continue;
        // Each shape sweeps with its own collector, so found can hold several hits even when only
        // the closest is wanted; the sort decides between them.
        Collector collector;
        collector.self = a;
        collector.sweepShape = shape.get();
        collector.flags = sweepFlags;
        collector.out = &found;
        btTransform from = pose * shape->localPose;
        btTransform to = from;
        to.setOrigin(from.getOrigin() + move);
        a->scene->world->convexSweepTest(static_cast<btConvexShape*>(shape->shape.get()), from, to, collector);
    }
    std::sort(found.begin(), found.end(), [](const PhysKitSweepHit& x, const PhysKitSweepHit& y) { return x.t < y.t; });
    if (!(sweepFlags & kPhysKitSweepAllHits) && !found.empty())
        found.resize(1);
    // Cut only after sorting, so a short array receives the nearest hits: with five found and room
    // for three, the two farthest are dropped.
    int count = std::min((int)found.size(), maxHits);
    std::copy(found.begin(), found.begin() + count, hits);
    return count;
}

bool BulletPhysKit::RaycastShape(PhysKitShape* shape, const Vector3f& origin, const Vector3f& direction,
                                 float maxDistance, PhysKitRaycastHit& hit)
{
    const BulletShape* s = Sh(shape);
    // Cleared first, so a false return leaves a default hit rather than an earlier result.
    hit = PhysKitRaycastHit();
    if (!(maxDistance > 0.0f))
    {
        Error("raycast: the maximum distance must be positive");
        return false;
    }
    if (!Finite(origin) || !Finite(direction))
        return false;
    btVector3 dir = ToBt(direction);
    if (dir.length2() < btScalar(1e-12))
        return false;
    dir.normalize();
    btTransform shapePose = s->actor->ActorPose() * s->localPose;
    // The library's ray test needs a finite segment: one that reaches past the shape is as good as any longer.
    btVector3 lo, hi;
    s->shape->getAabb(shapePose, lo, hi);
    btVector3 from = ToBt(origin);
    // Distance to the box centre, plus the box diagonal, plus one. From 10 away with a diagonal of
    // 2 this is 13, so a maxDistance of 1000 is cut to 13 while one of 5 stays.
    float reach = (float)((from - (lo + hi) * 0.5f).length() + (hi - lo).length() + 1.0f);
    float length = std::min(maxDistance, reach);
    btVector3 to = from + dir * length;
    // The closest hit with a surface: a height field's holes let the ray on.
    struct SolidClosestRay : btCollisionWorld::ClosestRayResultCallback
    {
        using ClosestRayResultCallback::ClosestRayResultCallback;
        const BulletShape* shape = nullptr;
        UInt32 face = 0;
        UInt16 material = 0;
        float u = 0.0f, v = 0.0f;

        btScalar addSingleResult(btCollisionWorld::LocalRayResult& result, bool normalInWorldSpace) override
        {
            if (shape->type == kPhysKitShapeHeightField)
            {
                UInt32 hitFace = 0;
                UInt16 hitMaterial = 0;
                float hitU = 0.0f, hitV = 0.0f;
                const btVector3 point = m_rayFromWorld.lerp(m_rayToWorld, result.m_hitFraction);
                // Returning without calling the base class leaves the closest hit as it was, so a
                // hole neither counts nor hides what lies behind.
                if (!HeightFieldRayHit(*shape, result.m_localShapeInfo, point, hitFace, hitMaterial, hitU, hitV))
                    return m_closestHitFraction;
                face = hitFace;
                material = hitMaterial;
                u = hitU;
                v = hitV;
            }
            return ClosestRayResultCallback::addSingleResult(result, normalInWorldSpace);
        }
    } result(from, to);
    result.shape = s;
    // The shape's own material stands unless a height field hit replaces it with the one
    // HeightFieldRayHit reports.
    result.material = s->material;
    btCollisionObject probe;
    probe.setCollisionShape(s->shape.get());
    probe.setWorldTransform(shapePose);
    btCollisionWorld::rayTestSingle(btTransform(btQuaternion::getIdentity(), from),
                                    btTransform(btQuaternion::getIdentity(), to), &probe, s->shape.get(), shapePose,
                                    result);
    if (!result.hasHit())
        return false;
    btScalar fraction = result.m_closestHitFraction;
    btVector3 normal = result.m_hitNormalWorld;
    ExactRoundShapeRayHit(*s, from, to, fraction, normal);
    // The fraction is of the shortened segment, so it is scaled by length and not by maxDistance:
    // 0.5 of 13 is 6.5.
    float distance = fraction * length;
    if (distance > maxDistance)
        return false;
    hit.shape = const_cast<BulletShape*>(s);
    hit.faceID = result.face;
    hit.u = result.u;
    hit.v = result.v;
    hit.materialIndex = result.material;
    hit.distance = distance;
    hit.worldImpact = FromBt(from + dir * distance);
    // Normalizing a vanishing normal would divide by zero, so it is passed on as it is.
    if (normal.length2() > btScalar(1e-12))
        normal.normalize();
    hit.worldNormal = FromBt(normal);
    return true;
}
