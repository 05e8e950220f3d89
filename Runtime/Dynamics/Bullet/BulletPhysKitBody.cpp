// Dynamic bodies: mass and mass frame, damping, velocities, forces and sleep.

#include "Runtime/Dynamics/Bullet/BulletPhysKitTypes.h"

#include <algorithm>
#include <cmath>

// Stores the mass on the actor, then lets ApplyMassProperties pass it on. The stored inertia is
// not rescaled: doubling the mass alone leaves the resistance to spin as it was.
void BulletPhysKit::SetMass(PhysKitActor* actor, float mass)
{
    BulletActor* a = A(actor);
    if (!a->dynamic)
        return;
    // Zero is refused along with negatives because Bullet reads a zero mass as a body that cannot
    // move. On an error the old mass stays.
    if (!Finite(mass) || mass <= 0.0f)
    {
        Error("setMass: the mass must be positive");
        return;
    }
    a->mass = mass;
    ApplyMassProperties(a);
}

float BulletPhysKit::GetMass(PhysKitActor* actor) const
{
    return A(actor)->dynamic ? A(actor)->mass : 0.0f;
}

// Takes the diagonal of the inertia, measured along the axes of the mass frame. A zero component
// is accepted: Bullet turns it into a zero inverse, so torque cannot spin the body about that
// axis.
void BulletPhysKit::SetMassSpaceInertiaTensor(PhysKitActor* actor, const Vector3f& inertia)
{
    BulletActor* a = A(actor);
    if (!a->dynamic)
        return;
    if (!Finite(inertia) || inertia.x < 0.0f || inertia.y < 0.0f || inertia.z < 0.0f)
    {
        Error("setMassSpaceInertiaTensor: the inertia must not be negative");
        return;
    }
    a->inertia = ToBt(inertia);
    ApplyMassProperties(a);
}

Vector3f BulletPhysKit::GetMassSpaceInertiaTensor(PhysKitActor* actor) const
{
    return A(actor)->dynamic ? FromBt(A(actor)->inertia) : Vector3f();
}

void BulletPhysKit::SetCMassOffsetLocalPosition(PhysKitActor* actor, const Vector3f& position)
{
    BulletActor* a = A(actor);
    if (!a->dynamic || !Finite(position))
        return;
    // Starts from the present frame so that only the origin changes and the orientation set
    // earlier survives. SetMassFrame then moves everything that depends on it.
    btTransform frame = a->massLocal;
    frame.setOrigin(ToBt(position));
    SetMassFrame(a, frame);
}

void BulletPhysKit::SetCMassOffsetLocalOrientation(PhysKitActor* actor, const Quaternionf& rotation)
{
    BulletActor* a = A(actor);
    if (!a->dynamic || !Finite(rotation))
        return;
    btTransform frame = a->massLocal;
    frame.setRotation(Normalized(rotation));
    SetMassFrame(a, frame);
}

Vector3f BulletPhysKit::GetCMassLocalPosition(PhysKitActor* actor) const
{
    return FromBt(A(actor)->massLocal.getOrigin());
}

Quaternionf BulletPhysKit::GetCMassLocalOrientation(PhysKitActor* actor) const
{
    return FromBt(A(actor)->massLocal.getRotation());
}

// The library's object sits at the centre of mass, not at the actor's origin, so its world origin
// is the answer without any use of massLocal.
Vector3f BulletPhysKit::GetCMassGlobalPosition(PhysKitActor* actor) const
{
    return FromBt(A(actor)->object->getWorldTransform().getOrigin());
}

// Gathers the solid shapes into a temporary compound, has Bullet find their common centre,
// principal axes and inertia, and makes these the actor's mass frame. A positive totalMass scales
// the result; otherwise the shapes' own sum is used.
void BulletPhysKit::UpdateMassFromShapes(PhysKitActor* actor, float density, float totalMass)
{
    BulletActor* a = A(actor);
    if (!a->dynamic)
        return;
    // The solid shapes placed in the actor frame, each with its mass.
    btCompoundShape frame(false, (int)a->shapes.size());
    std::vector<btScalar> masses;
    float sum = 0.0f;
    for (const auto& shape : a->shapes)
    {
        if (shape->IsTrigger() || shape->IsRayShape())
            continue;
        // An explicit shape mass wins, then the density argument, then the shape's density. For a
        // volume of 2 and a shape density of 3, a density argument of 0 gives 6 and one of 5 gives
        // 10.
        float m = shape->mass > 0.0f ? shape->mass : (density > 0.0f ? density : shape->density) * ShapeVolume(*shape);
        frame.addChildShape(shape->localPose, shape->shape.get());
        // Grows together with the children of the compound: the principal axis calculation matches
        // masses to children by index, so a skipped shape must be missing from both.
        masses.push_back(m);
        sum += m;
    }
    // Without a solid shape or a positive sum there is nothing to divide by, so the actor keeps
    // its old mass and frame. The negated comparison catches NaN too.
    if (masses.empty() || !(sum > 0.0f) || !Finite(sum) || !Finite(totalMass))
        return;
    // With shapes adding up to 4 and a totalMass of 10 the scale is 2.5, which keeps the
    // proportions between shapes and so the centre of mass.
    float scale = totalMass > 0.0f ? totalMass / sum : 1.0f;
    for (btScalar& m : masses)
        m *= scale;
    btTransform principal;
    btVector3 inertia;
    frame.calculatePrincipalAxisTransform(masses.data(), principal, inertia);
    a->mass = sum * scale;
    // An inertia that is not finite is dropped and the former one kept, while the new mass and
    // frame still take effect.
    if (Finite(FromBt(inertia)))
        a->inertia = inertia;
    SetMassFrame(a, principal);
    ApplyMassProperties(a);
}

// Keeps the value on the actor and does not touch the library's body here. A negative or
// non-finite damping is ignored and the former one stays.
void BulletPhysKit::SetLinearDamping(PhysKitActor* actor, float damping)
{
    if (Finite(damping) && damping >= 0.0f)
        A(actor)->linearDamping = damping;
}

float BulletPhysKit::GetLinearDamping(PhysKitActor* actor) const
{
    return A(actor)->linearDamping;
}

void BulletPhysKit::SetAngularDamping(PhysKitActor* actor, float damping)
{
    if (Finite(damping) && damping >= 0.0f)
        A(actor)->angularDamping = damping;
}

float BulletPhysKit::GetAngularDamping(PhysKitActor* actor) const
{
    return A(actor)->angularDamping;
}

void BulletPhysKit::SetLinearVelocity(PhysKitActor* actor, const Vector3f& velocity)
{
    BulletActor* a = A(actor);
    if (!a->dynamic || !Finite(velocity))
        return;
    // The linear factor is zero on locked axes, so a velocity set from outside cannot move the
    // body along them.
    a->body->setLinearVelocity(ToBt(velocity) * a->body->getLinearFactor());
    // Setting a zero velocity does not wake the body, so stopping one that sleeps leaves it
    // asleep.
    if (velocity.x != 0.0f || velocity.y != 0.0f || velocity.z != 0.0f)
        WakeUp(actor, kPhysKitDefaultWakeCounter);
}

Vector3f BulletPhysKit::GetLinearVelocity(PhysKitActor* actor) const
{
    return A(actor)->dynamic ? FromBt(A(actor)->body->getLinearVelocity()) : Vector3f();
}

void BulletPhysKit::SetAngularVelocity(PhysKitActor* actor, const Vector3f& velocity)
{
    BulletActor* a = A(actor);
    if (!a->dynamic || !Finite(velocity))
        return;
    a->body->setAngularVelocity(ToBt(velocity) * a->body->getAngularFactor());
    // Limits the spin straight away, so that a getter called before the next step already sees the
    // clamped value.
    ClampAngularVelocity(a);
    if (velocity.x != 0.0f || velocity.y != 0.0f || velocity.z != 0.0f)
        WakeUp(actor, kPhysKitDefaultWakeCounter);
}

Vector3f BulletPhysKit::GetAngularVelocity(PhysKitActor* actor) const
{
    return A(actor)->dynamic ? FromBt(A(actor)->body->getAngularVelocity()) : Vector3f();
}

Vector3f BulletPhysKit::GetPointVelocity(PhysKitActor* actor, const Vector3f& worldPoint) const
{
    const BulletActor* a = A(actor);
    if (!a->dynamic)
        return Vector3f();
    // The library wants the offset from the centre of mass in world axes, and returns the linear
    // velocity plus the spin crossed with that offset.
    return FromBt(a->body->getVelocityInLocalPoint(ToBt(worldPoint) - a->object->getWorldTransform().getOrigin()));
}

Vector3f BulletPhysKit::GetLocalPointVelocity(PhysKitActor* actor, const Vector3f& localPoint) const
{
    return GetPointVelocity(actor, FromBt(A(actor)->ActorPose() * ToBt(localPoint)));
}

// Forces gather in the body until the step, while impulses change the velocity at once. The modes
// that ignore mass are multiplied by it first, since the library divides by it again: a velocity
// change of 3 on a mass of 2 becomes an impulse of 6. Kinematic and static actors are left alone.
void BulletPhysKit::AddForce(PhysKitActor* actor, const Vector3f& force, PhysKitForceMode mode, bool wakeUp)
{
    BulletActor* a = A(actor);
    if (!a->IsSimulated() || !Finite(force))
        return;
    btVector3 f = ToBt(force);
    switch (mode)
    {
    case kPhysKitForce:
        a->body->applyCentralForce(f);
        break;
    case kPhysKitAcceleration:
        a->body->applyCentralForce(f * a->mass);
        break;
    case kPhysKitImpulse:
    case kPhysKitSmoothImpulse:
        a->body->applyCentralImpulse(f);
        break;
    case kPhysKitVelocityChange:
    case kPhysKitSmoothVelocityChange:
        a->body->applyCentralImpulse(f * a->mass);
        break;
    }
    if (wakeUp)
        WakeIfSleeping(a);
}

void BulletPhysKit::AddLocalForce(PhysKitActor* actor, const Vector3f& force, PhysKitForceMode mode, bool wakeUp)
{
    // Only the rotation of the actor's pose is used, because a force is a direction and must not
    // be shifted by the position.
    AddForce(actor, FromBt(btMatrix3x3(A(actor)->ActorPose().getBasis()) * ToBt(force)), mode, wakeUp);
}

void BulletPhysKit::AddTorque(PhysKitActor* actor, const Vector3f& torque, PhysKitForceMode mode, bool wakeUp)
{
    BulletActor* a = A(actor);
    if (!a->IsSimulated() || !Finite(torque))
        return;
    btVector3 t = ToBt(torque);
    switch (mode)
    {
    case kPhysKitForce:
        a->body->applyTorque(t);
        break;
    case kPhysKitAcceleration:
        // The angular counterpart of multiplying by the mass: the library applies the inverse
        // world inertia, which cancels this product and leaves the requested angular acceleration.
        a->body->applyTorque(WorldInertia(a) * t);
        break;
    case kPhysKitImpulse:
    case kPhysKitSmoothImpulse:
        a->body->applyTorqueImpulse(t);
        break;
    case kPhysKitVelocityChange:
    case kPhysKitSmoothVelocityChange:
        a->body->applyTorqueImpulse(WorldInertia(a) * t);
        break;
    }
    if (wakeUp)
        WakeIfSleeping(a);
}

void BulletPhysKit::AddLocalTorque(PhysKitActor* actor, const Vector3f& torque, PhysKitForceMode mode, bool wakeUp)
{
    AddTorque(actor, FromBt(A(actor)->ActorPose().getBasis() * ToBt(torque)), mode, wakeUp);
}

void BulletPhysKit::AddForceAtPos(PhysKitActor* actor, const Vector3f& force, const Vector3f& worldPosition,
                                  PhysKitForceMode mode, bool wakeUp)
{
    BulletActor* a = A(actor);
    if (!a->IsSimulated() || !Finite(force) || !Finite(worldPosition))
        return;
    btVector3 f = ToBt(force);
    // The lever arm runs from the centre of mass; measured from the actor's origin it would give a
    // wrong torque whenever the two differ.
    btVector3 r = ToBt(worldPosition) - a->object->getWorldTransform().getOrigin();
    switch (mode)
    {
    case kPhysKitForce:
        a->body->applyForce(f, r);
        break;
    case kPhysKitAcceleration:
        // Only the mass is compensated, so the centre gets the requested acceleration while the
        // spin still depends on the inertia.
        a->body->applyForce(f * a->mass, r);
        break;
    case kPhysKitImpulse:
    case kPhysKitSmoothImpulse:
        a->body->applyImpulse(f, r);
        break;
    case kPhysKitVelocityChange:
    case kPhysKitSmoothVelocityChange:
        a->body->applyImpulse(f * a->mass, r);
        break;
    }
    if (wakeUp)
        WakeIfSleeping(a);
}

void BulletPhysKit::WakeUp(PhysKitActor* actor, float wakeCounter)
{
    BulletActor* a = A(actor);
    if (!a->dynamic || a->IsKinematic())
        return;
    // Comes before the timer is set, since activate resets the deactivation time to zero.
    a->body->activate(true);
    // Bullet counts the time at rest upwards, whereas the wake counter runs down, so the counter
    // is stored as the span minus its value. WakeCounter reverses this: 0.4 stored here reads back
    // as 0.4.
    a->body->setDeactivationTime(kWakeCounterSpan - std::max(0.0f, wakeCounter));
}

void BulletPhysKit::PutToSleep(PhysKitActor* actor)
{
    BulletActor* a = A(actor);
    if (!a->dynamic || a->IsKinematic())
        return;
    SleepNow(a);
}

bool BulletPhysKit::IsSleeping(PhysKitActor* actor) const
{
    const BulletActor* a = A(actor);
    return a->IsSimulated() && a->body->getActivationState() == ISLAND_SLEEPING;
}

void BulletPhysKit::SetSleepLinearVelocity(PhysKitActor* actor, float velocity)
{
    BulletActor* a = A(actor);
    if (!a->dynamic)
        return;
    if (!Finite(velocity))
        return;
    // A negative velocity asks for the default, which is kept squared: a parameter of 0.25 gives a
    // threshold of 0.5.
    a->sleepLinearVelocity =
        velocity >= 0.0f ? velocity : std::sqrt(std::max(0.0f, GetParameter(kPhysKitDefaultSleepLinVelSquared)));
    // The library takes both thresholds in one call, so the angular one is passed again unchanged.
    a->body->setSleepingThresholds(a->sleepLinearVelocity, a->sleepAngularVelocity);
}

float BulletPhysKit::GetSleepLinearVelocity(PhysKitActor* actor) const
{
    return A(actor)->sleepLinearVelocity;
}

void BulletPhysKit::SetSleepAngularVelocity(PhysKitActor* actor, float velocity)
{
    BulletActor* a = A(actor);
    if (!a->dynamic)
        return;
    if (!Finite(velocity))
        return;
    a->sleepAngularVelocity =
        velocity >= 0.0f ? velocity : std::sqrt(std::max(0.0f, GetParameter(kPhysKitDefaultSleepAngVelSquared)));
    a->body->setSleepingThresholds(a->sleepLinearVelocity, a->sleepAngularVelocity);
}

float BulletPhysKit::GetSleepAngularVelocity(PhysKitActor* actor) const
{
    return A(actor)->sleepAngularVelocity;
}

void BulletPhysKit::SetSolverIterationCount(PhysKitActor* actor, int count)
{
    // Out of range counts are clamped, not refused: 0 becomes 1 and 300 becomes 255.
    A(actor)->solverIterations = std::clamp(count, 1, 255);
}

int BulletPhysKit::GetSolverIterationCount(PhysKitActor* actor) const
{
    return A(actor)->solverIterations;
}

void BulletPhysKit::SetMaxAngularVelocity(PhysKitActor* actor, float maxAngularVelocity)
{
    BulletActor* a = A(actor);
    if (!Finite(maxAngularVelocity) || maxAngularVelocity < 0.0f)
        return;
    // Stored for static actors as well, but only a dynamic one has a spin to limit at once.
    a->maxAngularVelocity = maxAngularVelocity;
    if (a->dynamic)
        ClampAngularVelocity(a);
}

float BulletPhysKit::GetMaxAngularVelocity(PhysKitActor* actor) const
{
    return A(actor)->maxAngularVelocity;
}

float BulletPhysKit::WakeCounter(const BulletActor* a)
{
    return std::max(0.0f, kWakeCounterSpan - a->body->getDeactivationTime());
}

// Turns the diagonal inertia of the mass frame into world axes as R * diag(I) * R transposed. The
// object's basis already includes the mass frame's rotation, so massLocal is not needed.
btMatrix3x3 BulletPhysKit::WorldInertia(const BulletActor* a)
{
    const btMatrix3x3& r = a->object->getWorldTransform().getBasis();
    return r.scaled(a->inertia) * r.transpose();
}

void BulletPhysKit::SleepNow(BulletActor* a)
{
    a->body->setLinearVelocity(btVector3(0, 0, 0));
    a->body->setAngularVelocity(btVector3(0, 0, 0));
    a->body->forceActivationState(ISLAND_SLEEPING);
    // A full span of rest makes WakeCounter return 0 for a sleeping body.
    a->body->setDeactivationTime(kWakeCounterSpan);
}

void BulletPhysKit::WakeIfSleeping(BulletActor* a)
{
    if (a->body->getActivationState() == ISLAND_SLEEPING)
        WakeUp(a, kPhysKitDefaultWakeCounter);
}

// Must run again whenever the mass, the kinematic state or the scene's gravity changes. The flag
// keeps the library's world from putting its own gravity on a body that should have none.
void BulletPhysKit::ApplyGravity(BulletActor* a)
{
    if (!a->dynamic)
        return;
    if ((a->bodyFlags & kPhysKitBodyDisableGravity) || a->IsKinematic())
    {
        a->body->setFlags(a->body->getFlags() | BT_DISABLE_WORLD_GRAVITY);
        a->body->setGravity(btVector3(0, 0, 0));
    }
    else
    {
        a->body->setFlags(a->body->getFlags() & ~BT_DISABLE_WORLD_GRAVITY);
        a->body->setGravity(ToBt(a->scene->gravity));
    }
}

// Mass and inertia as the library sees them: a kinematic body has neither, so nothing pushes it.
void BulletPhysKit::ApplyMassProperties(BulletActor* a)
{
    if (a->IsKinematic())
        a->body->setMassProps(0, btVector3(0, 0, 0));
    else
        a->body->setMassProps(a->mass, a->inertia);
    a->body->updateInertiaTensor();
    // Comes after the mass, because setGravity turns the acceleration into a force using the
    // body's current mass.
    ApplyGravity(a);
}

// Moves the centre of mass while the actor stays where it is in the world. Shape children, body
// pose and joints are all expressed relative to that centre, so each is refitted here.
void BulletPhysKit::SetMassFrame(BulletActor* a, const btTransform& frame)
{
    // Read before massLocal changes, since the actor's pose is derived from the body's pose and
    // the old frame.
    btTransform pose = a->ActorPose();
    a->massLocal = frame;
    btTransform inverse = frame.inverse();
    for (auto& shape : a->shapes)
        if (!shape->triggerObject)
        {
            int index = ChildIndex(a->compound.get(), shape->shape.get());
            // With the centre moved to (0, 1, 0), a shape at the actor's origin becomes a child at
            // (0, -1, 0). The bounds are left for one recalculation after the loop.
            if (index >= 0)
                a->compound->updateChildTransform(index, inverse * shape->localPose, false);
        }
    a->compound->recalculateLocalAabb();
    btTransform bodyPose = pose * frame;
    a->body->setCenterOfMassTransform(bodyPose);
    a->body->updateInertiaTensor();
    // Joint frames are kept relative to the centre of mass: make the actor's constraints again from their frames.
    for (auto& joint : a->scene->joints)
        if (joint->constraint && (joint->desc.actors[0] == a || joint->desc.actors[1] == a))
        {
            UnbindJoint(joint.get());
            BindJoint(joint.get());
        }
    RefreshPairs(a);
    UpdateCollisionShape(a);
    UpdateBounds(a);
}
