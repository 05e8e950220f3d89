// Character controllers: a capsule on a kinematic actor, moved by the kit's own sweep-and-slide over the library's
// convex sweeps. A move goes in three passes: up (the rising part of the motion plus the step offset when walking),
// sideways (sliding along what it meets, up to four times), and down (the step offset again plus the falling part),
// so that the capsule climbs anything lower than the step offset and lands on it. Surfaces steeper than the slope
// limit act as walls in the sideways pass; the skin width keeps the capsule off every surface.

#include "Runtime/Dynamics/Bullet/BulletPhysKitTypes.h"

#include <algorithm>
#include <vector>

struct BulletPhysKit::ControllerSweep
{
    btScalar fraction = 1;
    btVector3 point = btVector3(0, 0, 0);
    btVector3 normal = btVector3(0, 0, 0);
    const BulletShape* shape = nullptr;
};

// A hit kept until the move is settled, so that a move made again reports only what it finally met.
struct BulletPhysKit::ControllerHit
{
    ControllerSweep sweep;
    btVector3 motion;
};

namespace
{
constexpr int kSlideIterations = 4;

BulletController* C(PhysKitController* controller)
{
    return static_cast<BulletController*>(controller);
}

bool ControllerDescValid(const PhysKitControllerDesc& d)
{
    return Finite(d.position) && Finite(d.radius) && d.radius > 0.0f && Finite(d.height) && d.height > 0.0f &&
           Finite(d.slopeLimit) && Finite(d.skinWidth) && d.skinWidth >= 0.0f && Finite(d.stepOffset) &&
           d.stepOffset >= 0.0f && d.group < 32;
}

// The closest solid shape of the active groups in the way, other than the controller's own, that the motion runs
// into (surfaces the capsule only touches while moving away from them are passed).
struct SweepCollector : btCollisionWorld::ConvexResultCallback
{
    const BulletActor* self = nullptr;
    UInt32 groups = 0;
    btVector3 motion;
    BulletPhysKit::ControllerSweep* best = nullptr;
    bool found = false;

    bool needsCollision(btBroadphaseProxy* proxy) const override
    {
        const btCollisionObject* object = static_cast<const btCollisionObject*>(proxy->m_clientObject);
        if (object->getUserIndex() != kBulletActorObject)
            return false;
        const BulletActor* actor = static_cast<const BulletActor*>(object->getUserPointer());
        return actor != nullptr && actor != self && (actor->actorFlags & kPhysKitActorDisableCollision) == 0;
    }

    btScalar addSingleResult(btCollisionWorld::LocalConvexResult& result, bool normalInWorldSpace) override
    {
        const btCollisionObject* object = result.m_hitCollisionObject;
        UInt32 face = 0;
        const BulletShape* shape = ShapeOfHit(object, result.m_localShapeInfo, result.m_hitPointLocal, face);
        if (shape == nullptr || shape->IsTrigger() || shape->group >= 32 || ((groups >> shape->group) & 1u) == 0)
            return m_closestHitFraction;
        btVector3 normal = normalInWorldSpace ? result.m_hitNormalLocal
                                              : object->getWorldTransform().getBasis() * result.m_hitNormalLocal;
        if (normal.length2() < btScalar(1e-12))
            return m_closestHitFraction;
        normal.normalize();
        if (normal.dot(motion) >= 0)
            return m_closestHitFraction;
        found = true;
        best->fraction = result.m_hitFraction;
        best->point = result.m_hitPointLocal;
        best->normal = normal;
        best->shape = shape;
        m_closestHitFraction = result.m_hitFraction;
        return result.m_hitFraction;
    }
};

// Whether a landing after a step lift is one the capsule may stand on: what it touches is no higher above its former
// bottom than the step offset, and the surface under the touching point is walkable. The surface is probed with a
// short ray just beyond the point (away from the capsule's axis), because a capsule resting on an edge touches it with
// a slanted normal whatever the faces around it.
bool LandingWalkable(const BulletController* c, const btVector3& start, const btVector3& landed,
                     const BulletPhysKit::ControllerSweep& hit)
{
    const btScalar bottom = start.y() - c->desc.height * btScalar(0.5) - c->desc.radius;
    if (hit.point.y() - bottom > c->desc.stepOffset + c->desc.skinWidth)
        return false;
    btVector3 away(hit.point.x() - landed.x(), 0, hit.point.z() - landed.z());
    away = away.length2() > btScalar(1e-12) ? away.normalized() * btScalar(0.01) : btVector3(0, 0, 0);
    const btVector3 from = hit.point + away + btVector3(0, 0.05f, 0);
    const btVector3 to = from - btVector3(0, 0.2f, 0);
    struct Probe : btCollisionWorld::ClosestRayResultCallback
    {
        using ClosestRayResultCallback::ClosestRayResultCallback;
        const BulletActor* self = nullptr;
        bool needsCollision(btBroadphaseProxy* proxy) const override
        {
            const btCollisionObject* object = static_cast<const btCollisionObject*>(proxy->m_clientObject);
            return object->getUserIndex() == kBulletActorObject && object->getUserPointer() != self &&
                   ClosestRayResultCallback::needsCollision(proxy);
        }
    };
    Probe probe(from, to);
    probe.self = c->actor;
    c->scene->world->rayTest(from, to, probe);
    const btVector3 normal = probe.hasHit() ? probe.m_hitNormalWorld.normalized() : hit.normal;
    return normal.y() >= c->desc.slopeLimit;
}

void Report(BulletController* c, const BulletPhysKit::ControllerSweep& hit, const btVector3& motion)
{
    if (c->desc.hitReport == nullptr)
        return;
    PhysKitControllerShapeHit report;
    report.controller = c;
    report.shape = const_cast<BulletShape*>(hit.shape);
    report.worldPosition = FromBt(hit.point);
    report.worldNormal = FromBt(hit.normal);
    const btScalar length = motion.length();
    report.direction = length > 0 ? FromBt(motion / length) : Vector3f();
    report.length = (float)length;
    c->desc.hitReport->OnShapeHit(report);
}
} // namespace

PhysKitController* BulletPhysKit::CreateController(PhysKitScene* scene, const PhysKitControllerDesc& desc)
{
    if (!ControllerDescValid(desc))
    {
        Error("createController: controller descriptor is invalid");
        return nullptr;
    }
    BulletScene* s = S(scene);
    PhysKitActor* actor = CreateControllerActor(scene, desc);
    if (actor == nullptr)
        return nullptr;
    auto controller = std::make_unique<BulletController>();
    controller->scene = s;
    controller->actor = A(actor);
    controller->desc = desc;
    controller->position = controller->filteredPosition = ToBt(desc.position);
    s->controllers.push_back(std::move(controller));
    return s->controllers.back().get();
}

void BulletPhysKit::ReleaseController(PhysKitController* controller)
{
    BulletController* c = C(controller);
    ReleaseActor(c->actor);
    std::erase_if(c->scene->controllers, [&](const auto& x) { return x.get() == c; });
}

PhysKitActor* BulletPhysKit::GetControllerActor(PhysKitController* controller) const
{
    return C(controller)->actor;
}

void* BulletPhysKit::GetControllerUserData(PhysKitController* controller) const
{
    return C(controller)->desc.userData;
}

void BulletPhysKit::SetControllerPosition(PhysKitController* controller, const Vector3f& position)
{
    BulletController* c = C(controller);
    if (!Finite(position))
        return;
    c->position = ToBt(position);
    SetGlobalPosition(c->actor, position);
}

Vector3f BulletPhysKit::GetControllerPosition(PhysKitController* controller) const
{
    return FromBt(C(controller)->position);
}

Vector3f BulletPhysKit::GetControllerFilteredPosition(PhysKitController* controller) const
{
    return FromBt(C(controller)->filteredPosition);
}

void BulletPhysKit::UpdateControllers(PhysKitScene* scene)
{
    for (auto& controller : S(scene)->controllers)
        controller->filteredPosition = controller->position;
}

void BulletPhysKit::SetControllerRadius(PhysKitController* controller, float radius)
{
    BulletController* c = C(controller);
    if (!Finite(radius) || radius <= 0.0f)
        return;
    c->desc.radius = radius;
    SetCapsuleRadius(GetShape(c->actor, 0), radius);
}

void BulletPhysKit::SetControllerHeight(PhysKitController* controller, float height)
{
    BulletController* c = C(controller);
    if (!Finite(height) || height <= 0.0f)
        return;
    c->desc.height = height;
    SetCapsuleHeight(GetShape(c->actor, 0), height);
}

void BulletPhysKit::SetControllerStepOffset(PhysKitController* controller, float stepOffset)
{
    if (Finite(stepOffset) && stepOffset >= 0.0f)
        C(controller)->desc.stepOffset = stepOffset;
}

void BulletPhysKit::SetControllerCollision(PhysKitController* controller, bool collide)
{
    BulletController* c = C(controller);
    if (collide)
        ClearActorFlag(c->actor, kPhysKitActorDisableCollision);
    else
        RaiseActorFlag(c->actor, kPhysKitActorDisableCollision);
}

bool BulletPhysKit::SweepController(BulletController* c, const btVector3& from, const btVector3& motion, UInt32 groups,
                                    ControllerSweep& hit)
{
    if (motion.length2() < btScalar(1e-12))
        return false;
    btCapsuleShape capsule(c->desc.radius, c->desc.height);
    SweepCollector collector;
    collector.self = c->actor;
    collector.groups = groups;
    collector.motion = motion;
    collector.best = &hit;
    c->scene->world->convexSweepTest(&capsule, btTransform(btQuaternion::getIdentity(), from),
                                     btTransform(btQuaternion::getIdentity(), from + motion), collector);
    return collector.found;
}

btVector3 BulletPhysKit::SlideController(BulletController* c, btVector3 position, const btVector3& motion,
                                         UInt32 groups, UInt32& flags, std::vector<ControllerHit>& pending)
{
    const btScalar skin = c->desc.skinWidth;
    btVector3 remaining = motion;
    for (int i = 0; i < kSlideIterations && remaining.length2() > btScalar(1e-10); i++)
    {
        ControllerSweep hit;
        if (!SweepController(c, position, remaining, groups, hit))
        {
            position += remaining;
            break;
        }
        const btScalar length = remaining.length();
        const btScalar travel = std::max(btScalar(0), hit.fraction * length - skin);
        position += remaining * (travel / length);
        pending.push_back({hit, remaining});
        btVector3 normal = hit.normal;
        const bool walkable = normal.y() > 0 && normal.y() >= c->desc.slopeLimit;
        if (!walkable)
        {
            // A wall, or a slope too steep to walk: only its horizontal part turns the motion.
            normal.setY(0);
            if (normal.length2() < btScalar(1e-12))
                break;
            normal.normalize();
            flags |= kPhysKitControllerSides;
        }
        btVector3 left = remaining * (1 - travel / length);
        remaining = left - normal * left.dot(normal);
        if (remaining.dot(motion) <= 0)
            break;
    }
    return position;
}

UInt32 BulletPhysKit::MoveController(PhysKitController* controller, const Vector3f& motion, UInt32 activeGroups,
                                     float minDistance)
{
    BulletController* c = C(controller);
    if (!Finite(motion) || Magnitude(motion) < minDistance)
        return 0;
    PrepareQuery(c->scene);
    std::vector<ControllerHit> pending;
    const bool walking = motion.x * motion.x + motion.z * motion.z > 1e-12f;
    bool steepLanding = false;
    btVector3 position = c->position;
    UInt32 flags =
        MovePasses(c, position, ToBt(motion), walking ? c->desc.stepOffset : 0, activeGroups, pending, steepLanding);
    // The step lift must not carry the capsule up what it may not walk on (a steep slope, the edge of a high step):
    // such a move is made again without the lift.
    if (walking && steepLanding && position.y() > c->position.y() + btScalar(1e-4))
    {
        pending.clear();
        position = c->position;
        flags = MovePasses(c, position, ToBt(motion), 0, activeGroups, pending, steepLanding);
    }
    c->position = position;
    MoveGlobalPosition(c->actor, FromBt(position));
    for (const ControllerHit& hit : pending)
        Report(c, hit.sweep, hit.motion);
    return flags;
}

UInt32 BulletPhysKit::MovePasses(BulletController* c, btVector3& position, const btVector3& motion, btScalar lift,
                                 UInt32 activeGroups, std::vector<ControllerHit>& pending, bool& steepLanding)
{
    const btScalar skin = c->desc.skinWidth;
    UInt32 flags = 0;
    steepLanding = false;
    const btVector3 start = position;
    const btVector3 side(motion.x(), 0, motion.z());
    const btScalar rise = std::max(btScalar(0), motion.y());
    const btScalar fall = std::max(btScalar(0), -motion.y());

    // Up: the rising part of the motion and the step lift; only the rise reports a ceiling.
    btScalar lifted = 0;
    const btScalar up = rise + lift;
    if (up > 0)
    {
        ControllerSweep hit;
        if (SweepController(c, position, btVector3(0, up, 0), activeGroups, hit))
        {
            lifted = std::max(btScalar(0), hit.fraction * up - skin);
            if (rise > 0 && hit.fraction * up < rise + skin)
            {
                flags |= kPhysKitControllerUp;
                pending.push_back({hit, btVector3(0, rise, 0)});
            }
        }
        else
            lifted = up;
        position.setY(position.y() + lifted);
    }
    const btScalar stepLifted = std::max(btScalar(0), lifted - rise);

    position = SlideController(c, position, side, activeGroups, flags, pending);

    // Down: set the step lift down again and fall, landing the skin width above what is below.
    const btScalar down = stepLifted + fall;
    if (down > 0)
    {
        ControllerSweep hit;
        const btScalar probe = down + skin;
        if (SweepController(c, position, btVector3(0, -probe, 0), activeGroups, hit))
        {
            position.setY(position.y() - std::min(down, std::max(btScalar(0), hit.fraction * probe - skin)));
            if (hit.normal.y() > 0)
                flags |= kPhysKitControllerDown;
            steepLanding = lift > 0 && !LandingWalkable(c, start, position, hit);
            pending.push_back({hit, btVector3(0, -down, 0)});
        }
        else
            position.setY(position.y() - down);
    }
    return flags;
}
