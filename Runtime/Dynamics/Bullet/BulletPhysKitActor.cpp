// Actors: creation, flags, poses and kinematic moves, and their library objects in the world.

#include "Runtime/Dynamics/Bullet/BulletPhysKitTypes.h"

#include <algorithm>
#include <cmath>

// A body description makes the actor dynamic; without one it is static. The checks run before
// anything is allocated, so a refused description leaves the scene as it was and returns null. The
// scene owns the result, which starts with an empty compound and no shapes.
PhysKitActor* BulletPhysKit::CreateActor(PhysKitScene* scene, const PhysKitActorDesc& desc)
{
    BulletScene* s = S(scene);
    if (!Finite(desc.globalPose))
    {
        Error("createActor: the pose is not finite");
        return nullptr;
    }
    const PhysKitBodyDesc* body = desc.body;
    // The mass must be above zero, but an inertia component may be zero: Bullet then gives that
    // axis a zero inverse inertia, so torque does not turn the body about it.
    if (body &&
        (!Finite(body->mass) || body->mass <= 0.0f || !Finite(body->massSpaceInertia) ||
         body->massSpaceInertia.x < 0.0f || body->massSpaceInertia.y < 0.0f || body->massSpaceInertia.z < 0.0f ||
         !Finite(body->massLocalPose) || !Finite(body->linearVelocity) || !Finite(body->angularVelocity)))
    {
        Error("createActor: the body description is invalid");
        return nullptr;
    }
    auto actor = std::make_unique<BulletActor>();
    actor->scene = s;
    actor->userData = desc.userData;
    actor->dynamic = body != nullptr;
    actor->actorFlags = desc.flags;
    actor->group = desc.group;
    actor->id = m_NextID++;
    actor->compound = std::make_unique<btCompoundShape>();
    btTransform pose = PoseToBt(desc.globalPose);
    if (body)
    {
        actor->mass = body->mass;
        actor->inertia = ToBt(body->massSpaceInertia);
        actor->massLocal = PoseToBt(body->massLocalPose);
        actor->bodyFlags = body->flags;
        actor->linearDamping = body->linearDamping;
        actor->angularDamping = body->angularDamping;
        actor->solverIterations = std::max(1, body->solverIterationCount);
        // A negative speed asks for the default. That parameter holds a squared speed, hence the
        // root: 0.0225 gives 0.15. The clamp keeps a negative parameter from yielding NaN.
        actor->sleepLinearVelocity = body->sleepLinearVelocity >= 0.0f
                                         ? body->sleepLinearVelocity
                                         : std::sqrt(std::max(0.0f, GetParameter(kPhysKitDefaultSleepLinVelSquared)));
        actor->sleepAngularVelocity = body->sleepAngularVelocity >= 0.0f
                                          ? body->sleepAngularVelocity
                                          : std::sqrt(std::max(0.0f, GetParameter(kPhysKitDefaultSleepAngVelSquared)));
        // Negative means the default here too, but this parameter is already a plain speed and
        // needs no root.
        actor->maxAngularVelocity =
            body->maxAngularVelocity >= 0.0f ? body->maxAngularVelocity : GetParameter(kPhysKitMaxAngularVelocity);
        btRigidBody::btRigidBodyConstructionInfo info(actor->mass, nullptr, actor->compound.get(), actor->inertia);
        // Bullet places a body by its centre of mass, so the mass frame is applied on top of the
        // actor's pose. An unrotated actor at x = 5 with its mass frame at x = 1 puts the body at
        // x = 6.
        info.m_startWorldTransform = pose * actor->massLocal;
        info.m_friction = 0.5f;
        auto rigidBody = std::make_unique<btRigidBody>(info);
        // The typed pointer is taken before the move; ownership lies with object, and body is only
        // a view of it.
        actor->body = rigidBody.get();
        actor->object = std::move(rigidBody);
        actor->body->setSleepingThresholds(actor->sleepLinearVelocity, actor->sleepAngularVelocity);
        actor->body->setLinearVelocity(ToBt(body->linearVelocity));
        actor->body->setAngularVelocity(ToBt(body->angularVelocity));
    }
    else
    {
        actor->object = std::make_unique<btCollisionObject>();
        actor->object->setCollisionShape(actor->compound.get());
        actor->object->setWorldTransform(pose);
        actor->object->setCollisionFlags(btCollisionObject::CF_STATIC_OBJECT);
    }
    // Leads from a library object back to its actor.
    actor->object->setUserPointer(actor.get());
    actor->object->setUserIndex(kBulletActorObject);
    // Added to the flags already there, so a static object keeps CF_STATIC_OBJECT. Without this
    // bit Bullet would not call the contact callback that the kit's constructor installs.
    actor->object->setCollisionFlags(actor->object->getCollisionFlags() |
                                     btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);
    // Taken before the move below empties the unique pointer.
    BulletActor* result = actor.get();
    s->actors.push_back(std::move(actor));
    AddToWorld(result);
    if (body)
    {
        // All bits count as changed, so the kinematic and gravity branches both run for the
        // initial flags. The kinematic branch takes the body out of the world and puts it back, so
        // this has to follow AddToWorld.
        ApplyBodyFlags(result, 0xFFFFFFFFu);
        // Comes after the flags, because applying them forces a body that is not kinematic into
        // the active state and would undo the sleep.
        if (body->wakeUpCounter <= 0.0f)
            SleepNow(result);
        else
            WakeUp(result, body->wakeUpCounter);
    }
    return result;
}

// Works from the outside in: joints, shapes, world objects, records in the scene, then the actor
// itself. The scene's list owns the actor, so the last erase destroys it and the pointer must not
// be used afterwards.
void BulletPhysKit::ReleaseActor(PhysKitActor* actor)
{
    BulletActor* a = A(actor);
    BulletScene* s = a->scene;
    UnbindJointsOf(a);
    // Relies on ReleaseShape to take the shape out of this list; otherwise the loop would not end.
    while (!a->shapes.empty())
        ReleaseShape(a->shapes.back().get());
    RemoveFromWorld(a);
    // Touching pairs and queued contacts hold plain actor pointers, so entries naming this actor
    // on either side must go before it is destroyed.
    std::erase_if(s->touching,
                  [&](const BulletScene::TouchingPair& entry) { return entry.actors[0] == a || entry.actors[1] == a; });
    std::erase_if(s->pendingContacts,
                  [&](const PhysKitQueuedContact& c) { return c.actors[0] == a || c.actors[1] == a; });
    std::erase_if(s->actors, [&](const auto& x) { return x.get() == a; });
}

PhysKitScene* BulletPhysKit::GetActorScene(PhysKitActor* actor) const
{
    return A(actor)->scene;
}

void* BulletPhysKit::GetActorUserData(PhysKitActor* actor) const
{
    return A(actor)->userData;
}

void BulletPhysKit::SetActorUserData(PhysKitActor* actor, void* userData)
{
    A(actor)->userData = userData;
}

bool BulletPhysKit::IsDynamic(PhysKitActor* actor) const
{
    return A(actor)->dynamic;
}

void BulletPhysKit::SaveBodyToDesc(PhysKitActor* actor, PhysKitBodyDesc& desc) const
{
    const BulletActor* a = A(actor);
    // The reset comes first, so a static actor yields a default description and not the caller's
    // old values.
    desc = PhysKitBodyDesc();
    if (!a->dynamic)
        return;
    desc.mass = a->mass;
    desc.massSpaceInertia = FromBt(a->inertia);
    desc.massLocalPose = FromBt(a->massLocal);
    desc.linearVelocity = FromBt(a->body->getLinearVelocity());
    desc.angularVelocity = FromBt(a->body->getAngularVelocity());
    desc.linearDamping = a->linearDamping;
    desc.angularDamping = a->angularDamping;
    desc.flags = a->bodyFlags;
    desc.solverIterationCount = a->solverIterations;
    // A sleeping body is saved with 0, which CreateActor reads as a request to start asleep.
    desc.wakeUpCounter = IsSleeping(actor) ? 0.0f : WakeCounter(a);
    desc.sleepLinearVelocity = a->sleepLinearVelocity;
    desc.sleepAngularVelocity = a->sleepAngularVelocity;
    desc.maxAngularVelocity = a->maxAngularVelocity;
}

void BulletPhysKit::SetActorGroup(PhysKitActor* actor, UInt16 group)
{
    A(actor)->group = group;
}

UInt16 BulletPhysKit::GetActorGroup(PhysKitActor* actor) const
{
    return A(actor)->group;
}

void BulletPhysKit::RaiseActorFlag(PhysKitActor* actor, UInt32 flag)
{
    SetActorFlags(A(actor), A(actor)->actorFlags | flag);
}

void BulletPhysKit::ClearActorFlag(PhysKitActor* actor, UInt32 flag)
{
    SetActorFlags(A(actor), A(actor)->actorFlags & ~flag);
}

bool BulletPhysKit::ReadActorFlag(PhysKitActor* actor, UInt32 flag) const
{
    return (A(actor)->actorFlags & flag) != 0;
}

void BulletPhysKit::RaiseBodyFlag(PhysKitActor* actor, UInt32 flag)
{
    BulletActor* a = A(actor);
    if (!a->dynamic)
        return;
    UInt32 before = a->bodyFlags;
    a->bodyFlags |= flag;
    // The exclusive-or leaves only the bits that really flipped. Raising a flag that is already
    // set passes 0, so the body is not taken out of the world and added again for nothing.
    ApplyBodyFlags(a, before ^ a->bodyFlags);
}

void BulletPhysKit::ClearBodyFlag(PhysKitActor* actor, UInt32 flag)
{
    BulletActor* a = A(actor);
    if (!a->dynamic)
        return;
    UInt32 before = a->bodyFlags;
    a->bodyFlags &= ~flag;
    ApplyBodyFlags(a, before ^ a->bodyFlags);
}

bool BulletPhysKit::ReadBodyFlag(PhysKitActor* actor, UInt32 flag) const
{
    return (A(actor)->bodyFlags & flag) != 0;
}

UInt32 BulletPhysKit::GetBodyFlags(PhysKitActor* actor) const
{
    return A(actor)->bodyFlags;
}

void BulletPhysKit::SetGlobalPose(PhysKitActor* actor, const PhysKitPose& pose)
{
    if (!Finite(pose))
    {
        Error("setGlobalPose: the pose is not finite");
        return;
    }
    PlaceActor(A(actor), PoseToBt(pose));
}

void BulletPhysKit::SetGlobalPosition(PhysKitActor* actor, const Vector3f& position)
{
    if (!Finite(position))
    {
        Error("setGlobalPosition: the position is not finite");
        return;
    }
    // Starts from the actor's current pose, so only the position changes and the rotation is kept.
    btTransform t = A(actor)->ActorPose();
    t.setOrigin(ToBt(position));
    PlaceActor(A(actor), t);
}

void BulletPhysKit::SetGlobalOrientation(PhysKitActor* actor, const Quaternionf& rotation)
{
    if (!Finite(rotation))
    {
        Error("setGlobalOrientation: the rotation is not finite");
        return;
    }
    btTransform t = A(actor)->ActorPose();
    t.setRotation(Normalized(rotation));
    PlaceActor(A(actor), t);
}

PhysKitPose BulletPhysKit::GetGlobalPose(PhysKitActor* actor) const
{
    return FromBt(A(actor)->ActorPose());
}

Vector3f BulletPhysKit::GetGlobalPosition(PhysKitActor* actor) const
{
    return FromBt(A(actor)->ActorPose().getOrigin());
}

Quaternionf BulletPhysKit::GetGlobalOrientation(PhysKitActor* actor) const
{
    return FromBt(A(actor)->ActorPose().getRotation());
}

void BulletPhysKit::MoveGlobalPose(PhysKitActor* actor, const PhysKitPose& pose)
{
    BulletActor* a = A(actor);
    if (!a->IsKinematic() || !Finite(pose))
    {
        Error("moveGlobalPose: only a kinematic actor can be moved, to a finite pose");
        return;
    }
    // Only records the target; the pose itself does not change here. A later call replaces a
    // target still pending, and PlaceActor drops it.
    a->moveTarget = PoseToBt(pose);
    a->hasMoveTarget = true;
}

void BulletPhysKit::MoveGlobalPosition(PhysKitActor* actor, const Vector3f& position)
{
    BulletActor* a = A(actor);
    if (!a->IsKinematic() || !Finite(position))
    {
        Error("moveGlobalPosition: only a kinematic actor can be moved, to a finite position");
        return;
    }
    // With no target pending, the current pose supplies the rotation. With one pending, its
    // rotation is kept, so a position move and a rotation move combine in either order.
    if (!a->hasMoveTarget)
        a->moveTarget = a->ActorPose();
    a->moveTarget.setOrigin(ToBt(position));
    a->hasMoveTarget = true;
}

void BulletPhysKit::MoveGlobalOrientation(PhysKitActor* actor, const Quaternionf& rotation)
{
    BulletActor* a = A(actor);
    if (!a->IsKinematic() || !Finite(rotation))
    {
        Error("moveGlobalOrientation: only a kinematic actor can be moved, to a finite rotation");
        return;
    }
    // The mirror case of MoveGlobalPosition: the position comes from the pending target if there
    // is one, else from the current pose.
    if (!a->hasMoveTarget)
        a->moveTarget = a->ActorPose();
    a->moveTarget.setRotation(Normalized(rotation));
    a->hasMoveTarget = true;
}

int BulletPhysKit::GetShapeCount(PhysKitActor* actor) const
{
    return (int)A(actor)->shapes.size();
}

PhysKitShape* BulletPhysKit::GetShape(PhysKitActor* actor, int index) const
{
    const BulletActor* a = A(actor);
    // An index outside the list, negative ones included, gives null.
    return index >= 0 && index < (int)a->shapes.size() ? a->shapes[index].get() : nullptr;
}

// Needs a dynamic actor, since it uses the body unchecked. The freeze factors are worked out again
// on each call, while the kinematic and gravity parts run only when their bit is in changed.
void BulletPhysKit::ApplyBodyFlags(BulletActor* a, UInt32 changed)
{
    UInt32 flags = a->bodyFlags;
    // Bullet multiplies motion by these factors per axis, so freezing only X gives (0, 1, 1).
    btVector3 linear((flags & kPhysKitBodyFrozenPosX) ? 0 : 1, (flags & kPhysKitBodyFrozenPosY) ? 0 : 1,
                     (flags & kPhysKitBodyFrozenPosZ) ? 0 : 1);
    btVector3 angular((flags & kPhysKitBodyFrozenRotX) ? 0 : 1, (flags & kPhysKitBodyFrozenRotY) ? 0 : 1,
                      (flags & kPhysKitBodyFrozenRotZ) ? 0 : 1);
    a->body->setLinearFactor(linear);
    a->body->setAngularFactor(angular);
    // A frozen axis also stops what moves along it.
    a->body->setLinearVelocity(a->body->getLinearVelocity() * linear);
    a->body->setAngularVelocity(a->body->getAngularVelocity() * angular);
    if (changed & kPhysKitBodyKinematic)
    {
        // Bullet picks the body's collision filter from its static and kinematic flags when it is
        // added, so the flags must change while it is out of the world.
        RemoveFromWorld(a);
        int collisionFlags = a->body->getCollisionFlags();
        if (a->IsKinematic())
        {
            a->body->setCollisionFlags(collisionFlags | btCollisionObject::CF_KINEMATIC_OBJECT);
            a->body->setLinearVelocity(btVector3(0, 0, 0));
            a->body->setAngularVelocity(btVector3(0, 0, 0));
            // A kinematic body must not fall asleep, or Bullet would stop following its moves.
            a->body->forceActivationState(DISABLE_DEACTIVATION);
        }
        else
        {
            a->body->setCollisionFlags(collisionFlags & ~btCollisionObject::CF_KINEMATIC_OBJECT);
            // Plain setActivationState does not leave DISABLE_DEACTIVATION, so the state has to be
            // forced for the body to be able to sleep again.
            a->body->forceActivationState(ACTIVE_TAG);
            a->body->setDeactivationTime(0);
        }
        // A target left from kinematic mode must not take effect if the body becomes kinematic
        // again later.
        a->hasMoveTarget = false;
        ApplyMassProperties(a);
        AddToWorld(a);
    }
    if (changed & kPhysKitBodyDisableGravity)
    {
        ApplyGravity(a);
        // A body that fell asleep without gravity would otherwise stay hanging where it is once
        // gravity returns.
        if (!(flags & kPhysKitBodyDisableGravity))
            WakeIfSleeping(a);
    }
}

void BulletPhysKit::SetActorFlags(BulletActor* a, UInt32 flags)
{
    if (flags == a->actorFlags)
        return;
    // Only the collision bit affects which pairs exist; a change to other flags is just stored.
    bool collisionChanged = ((flags ^ a->actorFlags) & kPhysKitActorDisableCollision) != 0;
    a->actorFlags = flags;
    if (collisionChanged)
    {
        // The broad phase decides pairs when they first overlap; re-adding lets it decide again.
        RemoveFromWorld(a);
        AddToWorld(a);
    }
}

void BulletPhysKit::AddToWorld(BulletActor* a)
{
    btDiscreteDynamicsWorld* world = a->scene->world.get();
    if (a->dynamic)
        world->addRigidBody(a->body);
    else
    {
        world->addCollisionObject(a->object.get());
        // Bullet skips a pair when both objects are inactive, so an inactive static object is not
        // tested against sleeping bodies.
        a->object->forceActivationState(ISLAND_SLEEPING);
    }
    // Has to follow addRigidBody, which gives the body the world's gravity and would overwrite
    // what was set earlier.
    ApplyGravity(a);
    // Triggers are collision objects of their own, so they must enter and leave the world together
    // with the actor.
    for (auto& shape : a->shapes)
        if (shape->triggerObject)
            world->addCollisionObject(shape->triggerObject.get());
}

void BulletPhysKit::RemoveFromWorld(BulletActor* a)
{
    btDiscreteDynamicsWorld* world = a->scene->world.get();
    // The broad-phase handle is null while an object is outside the world, so a trigger that was
    // never added is passed over.
    for (auto& shape : a->shapes)
        if (shape->triggerObject && shape->triggerObject->getBroadphaseHandle())
            world->removeCollisionObject(shape->triggerObject.get());
    if (a->dynamic)
        world->removeRigidBody(a->body);
    else
        world->removeCollisionObject(a->object.get());
}

// Drops the narrow-phase state of the actor's pairs, so that changed filters and shapes take effect at once.
void BulletPhysKit::RefreshPairs(BulletActor* a)
{
    btOverlappingPairCache* cache = a->scene->broadphase->getOverlappingPairCache();
    btDispatcher* dispatcher = a->scene->dispatcher.get();
    // The pairs stay in the cache and lose only their collision algorithms, which Bullet creates
    // again at the next dispatch. To have the pairs themselves decided again, use Reinsert.
    if (a->object->getBroadphaseHandle())
        cache->cleanProxyFromPairs(a->object->getBroadphaseHandle(), dispatcher);
    for (auto& shape : a->shapes)
        if (shape->triggerObject && shape->triggerObject->getBroadphaseHandle())
            cache->cleanProxyFromPairs(shape->triggerObject->getBroadphaseHandle(), dispatcher);
}

// Takes the actor out of the broad phase and puts it back, so that every pair is decided again.
void BulletPhysKit::Reinsert(BulletActor* a)
{
    // Without this check an actor that is outside the world would be put into it by AddToWorld.
    if (!a->object->getBroadphaseHandle())
        return;
    RemoveFromWorld(a);
    AddToWorld(a);
}

// An actor of one solid shape sitting at its mass frame collides as that shape; any other as its compound.
// The plain shape spares the library the compound's child bookkeeping for the most common body.
void BulletPhysKit::UpdateCollisionShape(BulletActor* a)
{
    btCollisionShape* chosen = a->compound.get();
    if (a->compound->getNumChildShapes() == 1)
    {
        const btTransform& t = a->compound->getChildTransform(0);
        btQuaternion q = t.getRotation();
        // The squared length limit of 1e-12 allows an offset of about 1e-6 units. The quaternions
        // with w = 1 and w = -1 both mean no rotation, hence the absolute value.
        if (t.getOrigin().length2() < btScalar(1e-12) && std::fabs(q.w()) > btScalar(1) - btScalar(1e-7))
            chosen = a->compound->getChildShape(0);
    }
    // Leaving early avoids a needless trip out of the world, which would throw away the actor's
    // pairs and their contacts.
    if (a->object->getCollisionShape() == chosen)
        return;
    // Remembered before the removal clears the handle, so an actor that was outside stays outside.
    // The shape is swapped while out, because existing pairs hold algorithms chosen for the old
    // shape type.
    bool inWorld = a->object->getBroadphaseHandle() != nullptr;
    if (inWorld)
        RemoveFromWorld(a);
    a->object->setCollisionShape(chosen);
    if (inWorld)
        AddToWorld(a);
}

void BulletPhysKit::UpdateBounds(BulletActor* a)
{
    btDiscreteDynamicsWorld* world = a->scene->world.get();
    if (a->object->getBroadphaseHandle())
        world->updateSingleAabb(a->object.get());
    for (auto& shape : a->shapes)
        if (shape->triggerObject && shape->triggerObject->getBroadphaseHandle())
        {
            // A trigger object does not follow the actor by itself. Its transform must be set
            // before its bounds are updated, since those are computed from it.
            shape->triggerObject->setWorldTransform(a->ActorPose() * shape->localPose);
            world->updateSingleAabb(shape->triggerObject.get());
        }
}

void BulletPhysKit::PlaceActor(BulletActor* a, const btTransform& pose)
{
    // The same step from actor pose to mass frame as in CreateActor.
    btTransform bodyPose = pose * a->massLocal;
    if (a->dynamic)
    {
        // Both the pose and the one the next step starts from: a teleport, never a sweep.
        a->body->setCenterOfMassTransform(bodyPose);
        a->hasMoveTarget = false;
        // A sleeping body would otherwise stay asleep at its new place, even with nothing under
        // it.
        if (a->IsSimulated())
            WakeUp(a, kPhysKitDefaultWakeCounter);
    }
    else
        a->object->setWorldTransform(bodyPose);
    // Brings the broad phase up to date at once, so queries made before the next step find the
    // actor at its new place.
    UpdateBounds(a);
}

void BulletPhysKit::UpdateCCD(BulletActor* a)
{
    if (!a->dynamic)
        return;
    // Continuous collision needs the SDK switch as well as a skeleton on a shape.
    float radius = 0.0f;
    // The smallest radius wins, so 0.5 and 0.2 give 0.2. Zero stands for no skeleton found so far,
    // and is also the result when the switch is off or only triggers have skeletons.
    for (auto& shape : a->shapes)
        if (GetParameter(kPhysKitContinuousCD) != 0.0f && shape->ccdSkeleton && !shape->IsTrigger())
        {
            float r = static_cast<BulletCCDSkeleton*>(shape->ccdSkeleton)->radius;
            radius = radius == 0.0f ? r : std::min(radius, r);
        }
    // Bullet sweeps a body only when it moves farther in a step than this threshold, and a
    // threshold of 0 turns the sweep off. Setting both values each time also clears them once the
    // last skeleton is gone.
    a->body->setCcdMotionThreshold(radius);
    a->body->setCcdSweptSphereRadius(radius);
}
