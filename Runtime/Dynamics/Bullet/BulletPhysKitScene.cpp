// Scenes: creation, gravity and timing, report receivers, group and shape pair settings, and the step.

#include "Runtime/Dynamics/Bullet/BulletPhysKitTypes.h"

#include <algorithm>

namespace
{
// Contact manifolds and pair algorithms each scene keeps ready in a pool. The library's default of 4096 of each
// touches about 5 MB per scene when the scene is made, which a game with a handful of bodies (or none, as the
// second scene) never uses; past the pool the library takes further ones from the engine's allocator.
constexpr int kPooledContactPairs = 256;
} // namespace

// The scene is held by unique pointer in m_Scenes, so the raw pointer handed back stays good while
// other scenes come and go, until ReleaseScene erases this one.
PhysKitScene* BulletPhysKit::CreateScene()
{
    auto scene = std::make_unique<BulletScene>();
    scene->kit = this;
    btDefaultCollisionConstructionInfo construction;
    construction.m_defaultMaxPersistentManifoldPoolSize = kPooledContactPairs;
    construction.m_defaultMaxCollisionAlgorithmPoolSize = kPooledContactPairs;
    scene->configuration = std::make_unique<btDefaultCollisionConfiguration>(construction);
    scene->dispatcher = std::make_unique<btCollisionDispatcher>(scene->configuration.get());
    scene->broadphase = std::make_unique<btDbvtBroadphase>();
    scene->solver = std::make_unique<btSequentialImpulseConstraintSolver>();
    // The world gets raw pointers to the dispatcher, broadphase, solver and configuration; the
    // scene owns them, and they must outlive the world.
    scene->world = std::make_unique<KitWorld>(scene->dispatcher.get(), scene->broadphase.get(), scene->solver.get(),
                                              scene->configuration.get());
    scene->filter = std::make_unique<KitOverlapFilter>();
    scene->broadphase->getOverlappingPairCache()->setOverlapFilterCallback(scene->filter.get());
    scene->world->setGravity(btVector3(0, 0, 0));
    // Sleeping bodies do not move, so only awake ones need their bounds refreshed; moves by the kit refresh
    // the bounds themselves.
    scene->world->setForceUpdateAllAabbs(false);
    // The library keeps one user pointer per world for both tick callbacks, so both calls must
    // pass the same scene; PreTick casts that pointer back.
    scene->world->setInternalTickCallback(PreTick, scene.get(), true);
    scene->world->setInternalTickCallback(PostTick, scene.get(), false);
    BulletMaterial defaultMaterial;
    defaultMaterial.desc.dynamicFriction = 0.5f;
    defaultMaterial.desc.staticFriction = 0.5f;
    defaultMaterial.live = true;
    // Added before the scene is handed out, so a material exists before the first shape can be
    // made.
    scene->materials.push_back(defaultMaterial);
    m_Scenes.push_back(std::move(scene));
    return m_Scenes.back().get();
}

void BulletPhysKit::ReleaseScene(PhysKitScene* scene)
{
    BulletScene* s = S(scene);
    // These loops end only because each release call takes its entry off the list. Joints and
    // controllers go before the actors they may refer to.
    while (!s->joints.empty())
        ReleaseJoint(s->joints.back().get());
    while (!s->controllers.empty())
        ReleaseController(s->controllers.back().get());
    s->cloths.clear();
    while (!s->actors.empty())
        ReleaseActor(s->actors.back().get());
    // Destroyed explicitly while the dispatcher, broadphase and solver it points to are still
    // alive, rather than leaving the order to the scene's destructor.
    s->world.reset();
    std::erase_if(m_Scenes, [&](const auto& x) { return x.get() == s; });
}

void BulletPhysKit::SetGravity(PhysKitScene* scene, const Vector3f& gravity)
{
    BulletScene* s = S(scene);
    // Checked before anything is stored, so a rejected value leaves the scene's copy, the world
    // and the actors agreeing on the old gravity.
    if (!Finite(gravity))
    {
        Error("setGravity: gravity is not finite");
        return;
    }
    s->gravity = gravity;
    s->world->setGravity(ToBt(gravity));
    // The library only updates awake bodies; sleeping ones must fall too once woken.
    for (auto& actor : s->actors)
        ApplyGravity(actor.get());
}

Vector3f BulletPhysKit::GetGravity(PhysKitScene* scene) const
{
    return S(scene)->gravity;
}

// The values are only stored here and take effect at the next Simulate, which chooses between one
// variable step and several fixed ones.
void BulletPhysKit::SetTiming(PhysKitScene* scene, float maxTimestep, int maxIterations, bool variable)
{
    BulletScene* s = S(scene);
    s->maxTimestep = maxTimestep;
    s->maxIterations = maxIterations;
    s->variableTiming = variable;
}

void BulletPhysKit::Simulate(PhysKitScene* scene, float elapsedTime)
{
    BulletScene* s = S(scene);
    // The negated comparison also catches NaN, for which >= is false; positive infinity passes it
    // and is stopped by Finite.
    if (!(elapsedTime >= 0.0f) || !Finite(elapsedTime))
    {
        Error("simulate: elapsed time must be a finite number of 0 or more");
        return;
    }
    if (elapsedTime == 0.0f)
    {
        // A zero step moves nothing but brings contacts up to date, so that its reports can be handed over.
        s->stepLength = 0.0f;
        // PreTick normally records this, but collision detection called directly runs no tick
        // callbacks.
        for (auto& actor : s->actors)
            if (actor->dynamic)
                actor->stepStartVelocity = actor->body->getLinearVelocity();
        SyncTriggerObjects(s);
        s->world->performDiscreteCollisionDetection();
        CollectReports(s);
        s->queryBoundsStale = true;
        return;
    }
    // Kinematic targets: the library derives the velocity that reaches them from the last pose.
    for (auto& actor : s->actors)
        if (actor->hasMoveTarget)
        {
            // Cleared whether or not the target is used, so a target serves one step and is
            // dropped if the actor is no longer kinematic. massLocal turns the actor pose into the
            // pose of the body's mass frame.
            actor->hasMoveTarget = false;
            if (actor->IsKinematic())
                actor->object->setWorldTransform(actor->moveTarget * actor->massLocal);
        }
    // The library has one iteration count for the whole world, so the most demanding awake body
    // sets it: awake bodies asking for 4 and 12 give 12, while a sleeping one asking for 30 is
    // ignored.
    int iterations = 0;
    for (auto& actor : s->actors)
        if (actor->IsSimulated() && actor->object->isActive())
            iterations = std::max(iterations, actor->solverIterations);
    btContactSolverInfo& info = s->world->getSolverInfo();
    info.m_numIterations = std::clamp(iterations > 0 ? iterations : 4, 1, 255);
    // The sign is flipped: a parameter of -2 becomes a threshold speed of 2.
    info.m_restitutionVelocityThreshold = -GetParameter(kPhysKitBounceThreshold);
    if (s->variableTiming || s->maxTimestep <= 0.0f)
    {
        s->stepLength = elapsedTime;
        // Zero substeps tells the library to take a single step of exactly the elapsed time.
        s->world->stepSimulation(elapsedTime, 0);
    }
    else
    {
        s->stepLength = s->maxTimestep;
        // Elapsed time 0.05 with a step of 0.02 runs two steps and carries 0.01 over to the next
        // call. If only one step is allowed, the other 0.02 is lost and the scene runs slow. The
        // limit is kept at 1 or more because 0 would switch the library to variable stepping.
        s->world->stepSimulation(elapsedTime, std::max(1, s->maxIterations), s->maxTimestep);
    }
    for (auto& actor : s->actors)
        if (actor->IsSimulated())
        {
            // PreTick clamps before the solver runs, and contacts or joints may have raised the
            // spin since.
            ClampAngularVelocity(actor.get());
            // A body that fell asleep rests.
            if (actor->body->getActivationState() == ISLAND_SLEEPING)
            {
                actor->body->setLinearVelocity(btVector3(0, 0, 0));
                actor->body->setAngularVelocity(btVector3(0, 0, 0));
            }
        }
    // PreTick placed the triggers where the step began; this moves them to where the bodies ended
    // up.
    SyncTriggerObjects(s);
    CollectReports(s);
    s->queryBoundsStale = true;
}

void BulletPhysKit::FlushStream(PhysKitScene*) {}

// Call after Simulate, which fills the pending lists. The receivers are read now, so one set
// between the two calls gets the reports.
void BulletPhysKit::FetchResults(PhysKitScene* scene)
{
    BulletScene* s = S(scene);
    DeliverPhysKitReports(s->pendingTriggers, s->pendingContacts, s->triggerReport, s->contactReport);
    DeliverJointBreaks(s);
    DeliverClothResults(s);
}

void BulletPhysKit::FlushCaches(PhysKitScene*) {}

int BulletPhysKit::GetActorCount(PhysKitScene* scene) const
{
    return (int)S(scene)->actors.size();
}

// Counts shapes, not actors: static actors with 3 and 1 shapes give 4.
int BulletPhysKit::GetStaticShapeCount(PhysKitScene* scene) const
{
    int count = 0;
    for (const auto& actor : S(scene)->actors)
        if (!actor->dynamic)
            count += (int)actor->shapes.size();
    return count;
}

int BulletPhysKit::GetJointCount(PhysKitScene* scene) const
{
    return (int)S(scene)->joints.size();
}

void BulletPhysKit::SetContactReport(PhysKitScene* scene, PhysKitContactReport* report)
{
    S(scene)->contactReport = report;
}

PhysKitContactReport* BulletPhysKit::GetContactReport(PhysKitScene* scene) const
{
    return S(scene)->contactReport;
}

void BulletPhysKit::SetTriggerReport(PhysKitScene* scene, PhysKitTriggerReport* report)
{
    S(scene)->triggerReport = report;
}

PhysKitTriggerReport* BulletPhysKit::GetTriggerReport(PhysKitScene* scene) const
{
    return S(scene)->triggerReport;
}

void BulletPhysKit::SetJointBreakReport(PhysKitScene* scene, PhysKitJointBreakReport* report)
{
    S(scene)->jointBreakReport = report;
}

PhysKitJointBreakReport* BulletPhysKit::GetJointBreakReport(PhysKitScene* scene) const
{
    return S(scene)->jointBreakReport;
}

void BulletPhysKit::SetActorGroupPairFlags(PhysKitScene* scene, UInt16 a, UInt16 b, UInt32 flags)
{
    BulletScene* s = S(scene);
    s->actorGroupPairFlags[GroupKey(a, b)] = flags;
    // Low groups are mirrored in a flat table, written in both orders so that [3][7] and [7][3]
    // agree. Map and table must change together.
    if (a < BulletScene::kFlatGroups && b < BulletScene::kFlatGroups)
        s->flatGroupPairFlags[a][b] = s->flatGroupPairFlags[b][a] = flags;
}

UInt32 BulletPhysKit::GetActorGroupPairFlags(PhysKitScene* scene, UInt16 a, UInt16 b) const
{
    return GroupPairFlags(S(scene), a, b);
}

void BulletPhysKit::SetGroupCollisionFlag(PhysKitScene* scene, UInt16 a, UInt16 b, bool collide)
{
    if (a >= 32 || b >= 32)
    {
        Error("setGroupCollisionFlag: group must be below 32");
        return;
    }
    BulletScene* s = S(scene);
    // When Set answers false, no actor is reinserted or woken.
    if (!s->groupCollision.Set(a, b, collide))
        return;
    // Bodies resting on what they may now pass through, or next to what they may now hit, wake up.
    for (auto& actor : s->actors)
    {
        bool affected = false;
        for (auto& shape : actor->shapes)
            affected = affected || shape->group == a || shape->group == b;
        if (!affected)
            continue;
        // The library asks the overlap filter when a pair forms, so pairs already cached would
        // keep the old answer. One shape in either group is enough to reinsert the whole actor.
        Reinsert(actor.get());
        if (actor->IsSimulated())
            WakeIfSleeping(actor.get());
    }
}

bool BulletPhysKit::GetGroupCollisionFlag(PhysKitScene* scene, UInt16 a, UInt16 b) const
{
    return GroupsCollide(S(scene), a, b);
}

void BulletPhysKit::SetShapePairFlags(PhysKitScene* scene, PhysKitShape* a, PhysKitShape* b, UInt32 flags)
{
    BulletScene* s = S(scene);
    if (!a || !b || Sh(a)->actor->scene != s || Sh(b)->actor->scene != s)
    {
        Error("setShapePairFlags: both shapes must belong to the scene");
        return;
    }
    auto key = PairKey(Sh(a)->id, Sh(b)->id);
    // Zero flags and no entry mean the same to GetShapePairFlags, so zero erases the entry.
    if (flags)
        s->shapePairFlags[key] = flags;
    else
        s->shapePairFlags.erase(key);
    for (BulletActor* actor : {Sh(a)->actor, Sh(b)->actor})
    {
        Reinsert(actor);
        if (actor->IsSimulated())
            WakeIfSleeping(actor);
    }
}

// Both shapes must be non-null, as they are read without a check.
UInt32 BulletPhysKit::GetShapePairFlags(PhysKitScene* scene, PhysKitShape* a, PhysKitShape* b) const
{
    const auto& flags = S(scene)->shapePairFlags;
    auto it = flags.find(PairKey(Sh(a)->id, Sh(b)->id));
    return it == flags.end() ? 0 : it->second;
}

// Scales the vector so the axis of spin is kept: speed 20 with a limit of 5 is multiplied by 0.25.
void BulletPhysKit::ClampAngularVelocity(BulletActor* a)
{
    btVector3 w = a->body->getAngularVelocity();
    btScalar speed = w.length();
    if (speed > a->maxAngularVelocity && speed > 0)
        a->body->setAngularVelocity(w * (a->maxAngularVelocity / speed));
}

void BulletPhysKit::SyncTriggerObjects(BulletScene* s)
{
    // Triggers are collision objects of their own and do not follow the body by themselves. Static
    // actors are skipped, since a step does not move them.
    for (auto& actor : s->actors)
        if (actor->triggerCount > 0 && actor->dynamic)
        {
            btTransform pose = actor->ActorPose();
            for (auto& shape : actor->shapes)
                if (shape->triggerObject)
                    shape->triggerObject->setWorldTransform(pose * shape->localPose);
        }
}

// Runs inside the library's step, before its collision detection: only kit bookkeeping happens here.
void BulletPhysKit::PreTick(btDynamicsWorld* world, btScalar timeStep)
{
    BulletScene* s = static_cast<BulletScene*>(world->getWorldUserInfo());
    for (auto& actor : s->actors)
    {
        // Taken before damping and clamping, and also for bodies the next test skips. With several
        // substeps it ends up holding the start of the last one.
        if (actor->dynamic)
            actor->stepStartVelocity = actor->body->getLinearVelocity();
        if (!actor->IsSimulated() || !actor->body->isActive())
            continue;
        btRigidBody* body = actor->body;
        // Damping 0.5 over a step of 0.02 keeps 0.99 of the velocity. Damping 60 would give -0.2,
        // which the floor of 0 turns into a stop instead of a reversal.
        if (actor->linearDamping > 0.0f)
            body->setLinearVelocity(body->getLinearVelocity() *
                                    std::max(0.0f, 1.0f - actor->linearDamping * (float)timeStep));
        if (actor->angularDamping > 0.0f)
            body->setAngularVelocity(body->getAngularVelocity() *
                                     std::max(0.0f, 1.0f - actor->angularDamping * (float)timeStep));
        ClampAngularVelocity(actor.get());
    }
    SyncTriggerObjects(s);
    StepRayShapes(s, timeStep);
}
