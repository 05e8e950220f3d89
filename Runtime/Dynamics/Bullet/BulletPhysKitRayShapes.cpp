// Ray shapes: wheels and swept capsules. Neither is a solid the library collides; before each library step the kit
// casts every ray shape of an awake body into the scene and answers what it meets with impulses of its own: a swept
// capsule holds its body off the surface its segment reaches into, a wheel pushes with its suspension and its tyres.
//
// Impulses are computed against the velocity the body will have once the step has added gravity and the applied
// forces, so that a body resting on its rays keeps the rays' full length instead of sinking by a step's fall.

#include "Runtime/Dynamics/Bullet/BulletPhysKitTypes.h"
#include "Runtime/Dynamics/PhysKitCombine.h"

#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>

#include <algorithm>

namespace
{
// The share of a ray contact's depth that one step pushes out.
constexpr btScalar kDepthCorrection = 0.2f;
// Passes over the contacts of one body, so that several rays share its weight.
constexpr int kContactIterations = 8;

struct RayShapeCast : btCollisionWorld::ClosestRayResultCallback
{
    const BulletShape* caster = nullptr;
    const BulletShape* hitShape = nullptr;
    UInt32 hitFace = 0; // of a height field, for the material of its cell

    RayShapeCast(const BulletShape* shape, const btVector3& from, const btVector3& to)
        : ClosestRayResultCallback(from, to), caster(shape)
    {
        // The library's default convex ray test strays by millimetres on large shapes, which a wheel resting on
        // its spring would feel as a bump.
        m_flags |= btTriangleRaycastCallback::kF_UseGjkConvexCastRaytest;
    }

    bool needsCollision(btBroadphaseProxy* proxy) const override
    {
        const btCollisionObject* object = static_cast<const btCollisionObject*>(proxy->m_clientObject);
        if (object->getUserIndex() == kBulletTriggerObject)
            return false;
        const BulletActor* actor = ActorOfObject(object);
        return actor != caster->actor && (actor->actorFlags & kPhysKitActorDisableCollision) == 0;
    }

    btScalar addSingleResult(btCollisionWorld::LocalRayResult& result, bool normalInWorldSpace) override
    {
        const btVector3 point = m_rayFromWorld.lerp(m_rayToWorld, result.m_hitFraction);
        UInt32 face = 0;
        const BulletShape* shape = ShapeOfHit(result.m_collisionObject, result.m_localShapeInfo, point, face);
        if (shape == nullptr || shape->IsTrigger() || !GroupsCollide(caster->actor->scene, caster->group, shape->group))
            return m_closestHitFraction;
        const auto& pairs = caster->actor->scene->shapePairFlags;
        auto it = pairs.find(PairKey(caster->id, shape->id));
        if (it != pairs.end() && (it->second & kPhysKitIgnorePair) != 0)
            return m_closestHitFraction;
        UInt16 material = 0;
        float u = 0.0f, v = 0.0f;
        if (shape->type == kPhysKitShapeHeightField &&
            !HeightFieldRayHit(*shape, result.m_localShapeInfo, point, face, material, u, v))
            return m_closestHitFraction;
        hitShape = shape;
        hitFace = face;
        return ClosestRayResultCallback::addSingleResult(result, normalInWorldSpace);
    }
};

// The body behind a hit shape when the kit simulates it, else null (statics and kinematic bodies do not give way).
btRigidBody* SimulatedBodyOf(const BulletShape* shape)
{
    return shape != nullptr && shape->actor->IsSimulated() ? shape->actor->body : nullptr;
}

// A body's velocity at a world point as it will be after this step adds its applied forces.
btVector3 PredictedPointVelocity(const btRigidBody* body, const btVector3& point, btScalar dt)
{
    if (body == nullptr)
        return btVector3(0, 0, 0);
    const btVector3 linear =
        body->getLinearVelocity() + body->getTotalForce() * body->getInvMass() * body->getLinearFactor() * dt;
    const btVector3 angular = body->getAngularVelocity() +
                              body->getInvInertiaTensorWorld() * body->getTotalTorque() * body->getAngularFactor() * dt;
    return linear + angular.cross(point - body->getCenterOfMassPosition());
}

btVector3 PointVelocity(const btRigidBody* body, const btVector3& point)
{
    return body != nullptr ? body->getVelocityInLocalPoint(point - body->getCenterOfMassPosition())
                           : btVector3(0, 0, 0);
}

btScalar Denominator(const btRigidBody* body, const btVector3& point, const btVector3& direction)
{
    return body != nullptr ? body->computeImpulseDenominator(point, direction) : btScalar(0);
}

// An impulse at a world point on a, and its opposite on b.
void Push(btRigidBody* a, btRigidBody* b, const btVector3& point, const btVector3& impulse)
{
    a->applyImpulse(impulse, point - a->getCenterOfMassPosition());
    if (b != nullptr)
    {
        b->applyImpulse(-impulse, point - b->getCenterOfMassPosition());
        b->activate();
    }
}

// One point where a ray shape presses on what it met: the two bodies' speeds along the normal must not close, and the
// depth is pushed out over a few steps. Friction holds the point within the friction cone.
struct RayContact
{
    btRigidBody* other = nullptr;
    const BulletShape* hit = nullptr;
    int touch = -1; // the scene's record of this contact
    btVector3 point, normal;
    btScalar depth = 0;
    btScalar friction = 0;
    btScalar normalImpulse = 0;
    btVector3 frictionImpulse = btVector3(0, 0, 0);
};

void SolveContacts(btRigidBody* body, std::vector<RayContact>& contacts, btScalar dt)
{
    for (int pass = 0; pass < kContactIterations; pass++)
        for (RayContact& c : contacts)
        {
            btVector3 relative =
                PredictedPointVelocity(body, c.point, dt) - PredictedPointVelocity(c.other, c.point, dt);
            const btScalar target = c.depth * kDepthCorrection / dt;
            const btScalar k = Denominator(body, c.point, c.normal) + Denominator(c.other, c.point, c.normal);
            if (k <= btScalar(0))
                continue;
            const btScalar total = std::max(c.normalImpulse + (target - relative.dot(c.normal)) / k, btScalar(0));
            Push(body, c.other, c.point, c.normal * (total - c.normalImpulse));
            c.normalImpulse = total;

            relative = PredictedPointVelocity(body, c.point, dt) - PredictedPointVelocity(c.other, c.point, dt);
            btVector3 slide = relative - c.normal * relative.dot(c.normal);
            const btScalar speed = slide.length();
            if (speed < btScalar(1e-6) || c.friction <= btScalar(0))
                continue;
            const btVector3 along = slide / speed;
            const btScalar kt = Denominator(body, c.point, along) + Denominator(c.other, c.point, along);
            if (kt <= btScalar(0))
                continue;
            btVector3 wanted = c.frictionImpulse - along * (speed / kt);
            const btScalar limit = c.friction * c.normalImpulse;
            if (wanted.length() > limit)
                wanted *= limit / wanted.length();
            Push(body, c.other, c.point, wanted - c.frictionImpulse);
            c.frictionImpulse = wanted;
        }
}

// The tyre force for a slip, before the stiffness factor: up to the extremum, then to the asymptote, then flat.
btScalar TireForce(const PhysKitTireFunction& f, btScalar slip)
{
    slip = std::fabs(slip);
    btScalar value;
    if (f.extremumSlip > 0 && slip < f.extremumSlip)
    {
        const btScalar t = slip / f.extremumSlip;
        value = f.extremumValue * t * (2 - t);
    }
    else if (slip < f.asymptoteSlip && f.asymptoteSlip > f.extremumSlip)
    {
        const btScalar t = (slip - f.extremumSlip) / (f.asymptoteSlip - f.extremumSlip);
        value = f.extremumValue + (f.asymptoteValue - f.extremumValue) * t * t * (3 - 2 * t);
    }
    else
        value = f.asymptoteValue;
    return std::max(value * f.stiffnessFactor, btScalar(0));
}

btScalar WheelInertia(const PhysKitWheelDesc& wheel)
{
    return wheel.radius * wheel.radius * btScalar(0.5) / wheel.inverseWheelMass;
}

// Motor and brake turn the axle; the brake never turns it backwards.
void TurnAxle(BulletShape& shape, btScalar dt)
{
    const btScalar inertia = WheelInertia(shape.wheel);
    shape.axleSpeed += shape.wheel.motorTorque * dt / inertia;
    const btScalar braking = std::fabs(shape.wheel.brakeTorque) * dt / inertia;
    shape.axleSpeed =
        std::fabs(shape.axleSpeed) <= braking ? 0 : shape.axleSpeed - std::copysign(braking, shape.axleSpeed);
}

btVector3 FromBtNormal(const PhysKitWheelContact& contact)
{
    return ToBt(contact.contactNormal);
}

// A grounded wheel within one step: where it touches, and the tyre impulses the step has given so far.
struct WheelGrip
{
    BulletShape* shape = nullptr;
    btRigidBody* other = nullptr;
    int touch = -1;
    btVector3 point, forward, sideways;
    btScalar longitudinalLimit = 0, lateralLimit = 0;
    btScalar longitudinalImpulse = 0, lateralImpulse = 0;
};

// Casts one wheel of an awake body and pushes with its suspension; answers whether it touches the ground. Every
// wheel's spring reads the body as the step found it, so the order of the wheels does not matter.
bool CastWheel(BulletShape& shape, btRigidBody* body, std::vector<RayContact>& hardContacts, WheelGrip& grip,
               btScalar& springImpulse, btScalar dt)
{
    const PhysKitWheelDesc& wheel = shape.wheel;
    const btTransform pose = shape.actor->ActorPose() * shape.localPose;
    const btMatrix3x3& basis = pose.getBasis();
    const btVector3 centre = pose.getOrigin();
    const btVector3 down = -basis.getColumn(1);

    TurnAxle(shape, dt);
    const btScalar reach = wheel.suspensionTravel + wheel.radius;
    RayShapeCast cast(&shape, centre, centre + down * reach);
    shape.actor->scene->world->rayTest(cast.m_rayFromWorld, cast.m_rayToWorld, cast);
    shape.grounded = cast.hasHit() && cast.hitShape != nullptr;
    if (!shape.grounded)
        return false;

    btRigidBody* other = SimulatedBodyOf(cast.hitShape);
    const btVector3 point = cast.m_hitPointWorld;
    btVector3 normal = cast.m_hitNormalWorld;
    if (normal.length2() < btScalar(1e-12))
        normal = -down;
    normal.normalize();
    const btScalar compression = reach - cast.m_closestHitFraction * reach;
    // Past full compression the wheel is on its stop: the rest is a hard contact.
    if (compression > wheel.suspensionTravel)
    {
        RayContact stop;
        stop.other = other;
        stop.hit = cast.hitShape;
        stop.point = point;
        stop.normal = normal;
        stop.depth = compression - wheel.suspensionTravel;
        hardContacts.push_back(stop);
    }

    // The damper feels how fast the wheel closes on the ground now, not the fall this step is about to add.
    const btVector3 relative = PointVelocity(body, point) - PointVelocity(other, point);
    const btScalar spring = wheel.suspension.spring * (std::min(compression, wheel.suspensionTravel) -
                                                       wheel.suspension.targetValue * wheel.suspensionTravel) -
                            wheel.suspension.damper * relative.dot(normal);
    const btScalar force = std::max(spring, btScalar(0));
    springImpulse = force * dt;

    const btQuaternion steer(btVector3(0, 1, 0), wheel.steerAngle);
    const btVector3 heading = basis * quatRotate(steer, btVector3(0, 0, 1));
    btVector3 forward = heading - normal * heading.dot(normal);
    if (forward.length2() < btScalar(1e-12))
        forward = basis.getColumn(2);
    forward.normalize();

    grip.shape = &shape;
    grip.other = other;
    grip.point = point;
    grip.forward = forward;
    grip.sideways = normal.cross(forward);
    const btVector3 ground = PointVelocity(body, point) - PointVelocity(other, point);
    const btScalar longitudinalSlip = shape.axleSpeed * wheel.radius - ground.dot(grip.forward);
    const btScalar lateralSlip = ground.dot(grip.sideways);
    grip.longitudinalLimit = TireForce(wheel.longitudinalTire, longitudinalSlip) * dt;
    grip.lateralLimit = TireForce(wheel.lateralTire, lateralSlip) * dt;

    shape.contact.otherShape = const_cast<BulletShape*>(cast.hitShape);
    shape.contact.contactPoint = FromBt(point);
    shape.contact.contactNormal = FromBt(normal);
    shape.contact.longitudinalDirection = FromBt(grip.forward);
    shape.contact.lateralDirection = FromBt(grip.sideways);
    shape.contact.contactForce = float(force);
    shape.contact.longitudinalSlip = float(longitudinalSlip);
    shape.contact.lateralSlip = float(lateralSlip);
    return true;
}

// The tyres of all grounded wheels of a body, solved together: each pass moves every wheel's impulses towards no
// slip, within what its tyre functions allow. Solving one wheel at a time to no slip would kick the body's turn back
// and forth between the wheels.
void SolveGrip(btRigidBody* body, std::vector<WheelGrip>& grips, btScalar dt)
{
    for (int pass = 0; pass < kContactIterations; pass++)
        for (WheelGrip& g : grips)
        {
            const PhysKitWheelDesc& wheel = g.shape->wheel;
            const btScalar inertia = WheelInertia(wheel);
            // Longitudinal: the rim and the ground pull towards the same speed.
            btVector3 ground = PredictedPointVelocity(body, g.point, dt) - PredictedPointVelocity(g.other, g.point, dt);
            const btScalar slip = g.shape->axleSpeed * wheel.radius - ground.dot(g.forward);
            const btScalar kLong = wheel.radius * wheel.radius / inertia + Denominator(body, g.point, g.forward) +
                                   Denominator(g.other, g.point, g.forward);
            const btScalar longTotal =
                std::clamp(g.longitudinalImpulse + slip / kLong, -g.longitudinalLimit, g.longitudinalLimit);
            const btScalar longDelta = longTotal - g.longitudinalImpulse;
            g.longitudinalImpulse = longTotal;
            Push(body, g.other, g.point, g.forward * longDelta);
            g.shape->axleSpeed -= longDelta * wheel.radius / inertia;

            ground = PredictedPointVelocity(body, g.point, dt) - PredictedPointVelocity(g.other, g.point, dt);
            const btScalar kLat = Denominator(body, g.point, g.sideways) + Denominator(g.other, g.point, g.sideways);
            if (kLat <= btScalar(0))
                continue;
            const btScalar latTotal =
                std::clamp(g.lateralImpulse - ground.dot(g.sideways) / kLat, -g.lateralLimit, g.lateralLimit);
            Push(body, g.other, g.point, g.sideways * (latTotal - g.lateralImpulse));
            g.lateralImpulse = latTotal;
        }
}

// The contact of a swept capsule: its segment from the origin along its Y axis over its height, when it reaches into
// something.
bool CastSweptCapsule(const BulletShape& shape, RayContact& contact)
{
    const btTransform pose = shape.actor->ActorPose() * shape.localPose;
    const btVector3 from = pose.getOrigin();
    const btVector3 to = from + pose.getBasis().getColumn(1) * shape.height;
    RayShapeCast cast(&shape, from, to);
    shape.actor->scene->world->rayTest(from, to, cast);
    if (!cast.hasHit() || cast.hitShape == nullptr)
        return false;
    contact.other = SimulatedBodyOf(cast.hitShape);
    contact.hit = cast.hitShape;
    contact.point = cast.m_hitPointWorld;
    contact.normal = cast.m_hitNormalWorld.length2() > btScalar(1e-12) ? cast.m_hitNormalWorld.normalized()
                                                                       : (from - to).normalized();
    contact.depth = (btScalar(1) - cast.m_closestHitFraction) * shape.height;
    const PhysKitMaterialDesc& own = MaterialOf(&shape);
    const PhysKitMaterialDesc& met = MaterialOf(cast.hitShape, int(cast.hitFace));
    contact.friction = ((own.flags | met.flags) & kPhysKitMaterialDisableFriction)
                           ? 0.0f
                           : std::max(0.0f, PhysKitCombine(own.dynamicFriction, own.frictionCombineMode,
                                                           met.dynamicFriction, met.frictionCombineMode));
    return true;
}
} // namespace

void BulletPhysKit::StepRayShapes(BulletScene* s, btScalar timeStep)
{
    if (!(timeStep > btScalar(0)))
        return;
    bool prepared = false;
    std::vector<RayContact> contacts;
    std::vector<WheelGrip> grips;
    struct Spring
    {
        btRigidBody* other;
        btVector3 point, impulse;
    };
    std::vector<Spring> springs;
    // Bodies that cast now replace what their rays touched; sleeping ones keep it.
    std::erase_if(s->rayTouches,
                  [](const BulletScene::RayTouch& t)
                  {
                      const BulletActor* a = t.caster->actor;
                      return !a->IsSimulated() || a->body->isActive() || t.caster->IsTrigger();
                  });
    auto record = [&](BulletShape* caster, const BulletShape* hit, const btVector3& point, const btVector3& normal,
                      btScalar depth, btScalar impulse)
    {
        s->rayTouches.push_back(
            {caster, const_cast<BulletShape*>(hit), point, normal, depth, impulse, btVector3(0, 0, 0)});
        return int(s->rayTouches.size()) - 1;
    };
    for (auto& actor : s->actors)
    {
        if (!actor->IsSimulated() || !actor->body->isActive())
            continue;
        contacts.clear();
        grips.clear();
        springs.clear();
        for (auto& shape : actor->shapes)
        {
            if (!shape->IsRayShape() || shape->IsTrigger())
                continue;
            if (!prepared)
            {
                // The casts must see where the bodies are now, not where the last collision pass left them.
                s->world->updateAabbs();
                prepared = true;
            }
            if (shape->type == kPhysKitShapeWheel)
            {
                WheelGrip grip;
                btScalar impulse = 0;
                const size_t stops = contacts.size();
                if (CastWheel(*shape, actor->body, contacts, grip, impulse, timeStep))
                {
                    const btVector3 normal = FromBtNormal(shape->contact);
                    grip.touch = record(shape.get(), static_cast<BulletShape*>(shape->contact.otherShape), grip.point,
                                        normal, 0, impulse);
                    if (contacts.size() > stops)
                    {
                        contacts.back().touch = grip.touch;
                        s->rayTouches[grip.touch].depth = contacts.back().depth;
                    }
                    springs.push_back({grip.other, grip.point, normal * impulse});
                    grips.push_back(grip);
                }
                continue;
            }
            RayContact contact;
            if (CastSweptCapsule(*shape, contact))
            {
                contact.touch = record(shape.get(), contact.hit, contact.point, contact.normal, contact.depth, 0);
                contacts.push_back(contact);
            }
        }
        for (const Spring& spring : springs)
            Push(actor->body, spring.other, spring.point, spring.impulse);
        if (!contacts.empty())
            SolveContacts(actor->body, contacts, timeStep);
        if (!grips.empty())
            SolveGrip(actor->body, grips, timeStep);
        // The reports sum what the rays pushed with, like the library's contact points.
        for (const RayContact& c : contacts)
        {
            BulletScene::RayTouch& t = s->rayTouches[c.touch];
            t.normalImpulse += c.normalImpulse;
            t.frictionImpulse += c.frictionImpulse;
        }
        for (const WheelGrip& g : grips)
            s->rayTouches[g.touch].frictionImpulse += g.forward * g.longitudinalImpulse + g.sideways * g.lateralImpulse;
    }
}

void BulletPhysKit::SetWheelDesc(PhysKitShape* shape, const PhysKitWheelDesc& desc)
{
    BulletShape* s = Sh(shape);
    if (s->type != kPhysKitShapeWheel)
        return;
    if (!IsWheelDescValid(desc))
    {
        Error("setWheelDesc: the wheel description is invalid");
        return;
    }
    const bool resized = desc.radius != s->wheel.radius;
    s->wheel = desc;
    if (resized)
        Rebuild(s);
}

PhysKitWheelDesc BulletPhysKit::GetWheelDesc(PhysKitShape* shape) const
{
    const BulletShape* s = Sh(shape);
    return s->type == kPhysKitShapeWheel ? s->wheel : PhysKitWheelDesc();
}

float BulletPhysKit::GetWheelAxleSpeed(PhysKitShape* shape) const
{
    const BulletShape* s = Sh(shape);
    return s->type == kPhysKitShapeWheel ? s->axleSpeed : 0.0f;
}

bool BulletPhysKit::GetWheelContact(PhysKitShape* shape, PhysKitWheelContact& contact) const
{
    const BulletShape* s = Sh(shape);
    if (s->type != kPhysKitShapeWheel || !s->grounded)
        return false;
    contact = s->contact;
    return true;
}
