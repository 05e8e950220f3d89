#include "Runtime/Dynamics/Bullet/BulletPhysKit.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Dynamics/Bullet/BulletPhysKitTypes.h"
#include "Runtime/Dynamics/PhysKitCombine.h"

#include <BulletCollision/CollisionDispatch/btCompoundCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btCompoundCompoundCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btManifoldResult.h>

#include <algorithm>
#include <cmath>

namespace
{
// The library's deactivation clock stands in for the wake counter: a body below its sleep velocities for this long
// wants to sleep, and WakeUp(c) winds the clock back so that c remains.
constexpr float kWakeCounterSpan = kPhysKitDefaultWakeCounter;
// A pair starts touching when a point is at most this far apart or the solve pushed on it; once touching, it stays so
// while the library keeps any contact point for it, so that a resting contact does not flicker between start and end.
constexpr float kStartTouchDistance = 0.0f;

btVector3 ToBt(const Vector3f& v)
{
    return btVector3(v.x, v.y, v.z);
}

Vector3f FromBt(const btVector3& v)
{
    return Vector3f(v.x(), v.y(), v.z());
}

btQuaternion ToBt(const Quaternionf& q)
{
    return btQuaternion(q.x, q.y, q.z, q.w);
}

Quaternionf FromBt(const btQuaternion& q)
{
    return Quaternionf(q.x(), q.y(), q.z(), q.w());
}

PhysKitPose FromBt(const btTransform& t)
{
    PhysKitPose pose;
    pose.position = FromBt(t.getOrigin());
    pose.rotation = FromBt(t.getRotation());
    return pose;
}

bool Finite(float v)
{
    return std::isfinite(v);
}

bool Finite(const Vector3f& v)
{
    return Finite(v.x) && Finite(v.y) && Finite(v.z);
}

bool Finite(const Quaternionf& q)
{
    return Finite(q.x) && Finite(q.y) && Finite(q.z) && Finite(q.w);
}

bool Finite(const PhysKitPose& pose)
{
    return Finite(pose.position) && Finite(pose.rotation);
}

// A unit quaternion from a caller's rotation; a zero one becomes the identity.
btQuaternion Normalized(const Quaternionf& q)
{
    btQuaternion r = ToBt(q);
    btScalar length = r.length();
    return length > btScalar(1e-12) ? r / length : btQuaternion::getIdentity();
}

btTransform PoseToBt(const PhysKitPose& pose)
{
    return btTransform(Normalized(pose.rotation), ToBt(pose.position));
}

BulletScene* S(PhysKitScene* scene)
{
    return static_cast<BulletScene*>(scene);
}

BulletActor* A(PhysKitActor* actor)
{
    return static_cast<BulletActor*>(actor);
}

BulletShape* Sh(PhysKitShape* shape)
{
    return static_cast<BulletShape*>(shape);
}

BulletActor* ActorOfObject(const btCollisionObject* object)
{
    if (object->getUserIndex() == kBulletTriggerObject)
        return static_cast<BulletShape*>(object->getUserPointer())->actor;
    return static_cast<BulletActor*>(object->getUserPointer());
}

bool GroupsCollide(const BulletScene* scene, UInt16 a, UInt16 b)
{
    return scene->groupCollision.Collide(a, b);
}

std::pair<UInt32, UInt32> PairKey(UInt32 a, UInt32 b)
{
    return a < b ? std::make_pair(a, b) : std::make_pair(b, a);
}

// Two ids in one key, the first in the high half.
UInt64 ShapeKey(UInt32 first, UInt32 second)
{
    return (UInt64)first << 32 | second;
}

// Whether two shapes of different actors may touch: their groups collide and the pair is not ignored.
bool ShapesMayTouch(const BulletShape* a, const BulletShape* b)
{
    if (a->IsTrigger() && b->IsTrigger())
        return false;
    const BulletScene* scene = a->actor->scene;
    if (!GroupsCollide(scene, a->group, b->group))
        return false;
    if (!scene->shapePairFlags.empty())
    {
        auto it = scene->shapePairFlags.find(PairKey(a->id, b->id));
        if (it != scene->shapePairFlags.end() && (it->second & kPhysKitIgnorePair))
            return false;
    }
    return true;
}

// Marks the library shapes the kit made, so that the library's process-wide callbacks leave other users' shapes
// (a benchmark's own, say) alone.
constexpr int kBulletKitShapeTag = 0x504B5348;

void TagShape(btCollisionShape* shape, BulletShape* owner)
{
    shape->setUserPointer(owner);
    shape->setUserIndex(kBulletKitShapeTag);
}

const BulletShape* ShapeOf(const btCollisionShape* shape)
{
    if (shape->getUserIndex() != kBulletKitShapeTag)
        return nullptr;
    return static_cast<const BulletShape*>(shape->getUserPointer());
}

// Whether two collision objects may form a pair at all. Contacts need a body simulated by forces; trigger overlaps
// need a body of either kind; actors with collision switched off take part in nothing.
bool ObjectsMayPair(const btCollisionObject* o0, const btCollisionObject* o1)
{
    const BulletActor* a0 = ActorOfObject(o0);
    const BulletActor* a1 = ActorOfObject(o1);
    if (a0 == a1 || a0->scene != a1->scene)
        return false;
    if ((a0->actorFlags | a1->actorFlags) & kPhysKitActorDisableCollision)
        return false;
    bool trigger0 = o0->getUserIndex() == kBulletTriggerObject;
    bool trigger1 = o1->getUserIndex() == kBulletTriggerObject;
    if (trigger0 && trigger1)
        return false;
    if (trigger0 || trigger1)
    {
        if (!a0->dynamic && !a1->dynamic)
            return false;
    }
    else if (!a0->IsSimulated() && !a1->IsSimulated())
        return false;
    // Objects of one shape each are filtered here; compounds child by child in the narrow phase.
    const btCollisionShape* shape0 = o0->getCollisionShape();
    const btCollisionShape* shape1 = o1->getCollisionShape();
    if (!shape0->isCompound() && !shape1->isCompound())
    {
        const BulletShape* s0 = ShapeOf(shape0);
        const BulletShape* s1 = ShapeOf(shape1);
        if (s0 && s1)
            return ShapesMayTouch(s0, s1);
    }
    return true;
}

struct KitOverlapFilter : btOverlapFilterCallback
{
    bool needBroadphaseCollision(btBroadphaseProxy* proxy0, btBroadphaseProxy* proxy1) const override
    {
        return ObjectsMayPair(static_cast<btCollisionObject*>(proxy0->m_clientObject),
                              static_cast<btCollisionObject*>(proxy1->m_clientObject));
    }
};

// Child pairs of two compounds: the library asks before it makes or runs the pair's narrow phase.
bool ChildShapesMayTouch(const btCollisionShape* shape0, const btCollisionShape* shape1)
{
    const BulletShape* a = ShapeOf(shape0);
    const BulletShape* b = ShapeOf(shape1);
    if (!a || !b)
        return true;
    return ShapesMayTouch(a, b);
}

const PhysKitMaterialDesc& MaterialOf(const BulletShape* shape)
{
    const std::vector<BulletMaterial>& materials = shape->actor->scene->materials;
    if (shape->material < materials.size() && materials[shape->material].live)
        return materials[shape->material].desc;
    return materials[0].desc;
}

// Friction and restitution of each new contact point from the two shapes' materials.
bool CombineMaterials(btManifoldPoint& point, const btCollisionObjectWrapper* wrap0, int, int,
                      const btCollisionObjectWrapper* wrap1, int, int)
{
    const BulletShape* a = ShapeOf(wrap0->getCollisionShape());
    const BulletShape* b = ShapeOf(wrap1->getCollisionShape());
    if (!a || !b)
        return false;
    const PhysKitMaterialDesc& ma = MaterialOf(a);
    const PhysKitMaterialDesc& mb = MaterialOf(b);
    if ((ma.flags | mb.flags) & kPhysKitMaterialDisableFriction)
        point.m_combinedFriction = 0.0f;
    else
        point.m_combinedFriction = std::max(0.0f, PhysKitCombine(ma.dynamicFriction, ma.frictionCombineMode,
                                                                 mb.dynamicFriction, mb.frictionCombineMode));
    point.m_combinedRestitution =
        std::clamp(PhysKitCombine(ma.restitution, ma.restitutionCombineMode, mb.restitution, mb.restitutionCombineMode),
                   0.0f, 1.0f);
    return true;
}

float ShapeVolume(const BulletShape& shape)
{
    constexpr float kPi = 3.14159265f;
    switch (shape.type)
    {
    case kPhysKitShapeBox:
        return 8.0f * shape.halfExtents.x * shape.halfExtents.y * shape.halfExtents.z;
    case kPhysKitShapeSphere:
        return 4.0f / 3.0f * kPi * shape.radius * shape.radius * shape.radius;
    case kPhysKitShapeCapsule:
        return kPi * shape.radius * shape.radius * shape.height +
               4.0f / 3.0f * kPi * shape.radius * shape.radius * shape.radius;
    }
    return 0.0f;
}

std::unique_ptr<btConvexShape> MakeLibraryShape(const BulletShape& shape)
{
    switch (shape.type)
    {
    case kPhysKitShapeBox:
        return std::make_unique<btBoxShape>(ToBt(shape.halfExtents));
    case kPhysKitShapeSphere:
        return std::make_unique<btSphereShape>(shape.radius);
    case kPhysKitShapeCapsule:
        return std::make_unique<btCapsuleShape>(shape.radius, shape.height);
    }
    return nullptr;
}

int ChildIndex(const btCompoundShape* compound, const btCollisionShape* child)
{
    for (int i = 0; i < compound->getNumChildShapes(); i++)
        if (compound->getChildShape(i) == child)
            return i;
    return -1;
}

// The shape of a point's side: the object's only shape, or the compound's child.
const BulletShape* ChildOf(const btCollisionObject* object, int index)
{
    if (object->getUserIndex() == kBulletTriggerObject)
        return static_cast<const BulletShape*>(object->getUserPointer());
    if (!object->getCollisionShape()->isCompound())
        return ShapeOf(object->getCollisionShape());
    const btCompoundShape* compound = static_cast<const btCompoundShape*>(object->getCollisionShape());
    if (index < 0 || index >= compound->getNumChildShapes())
        return nullptr;
    return ShapeOf(compound->getChildShape(index));
}
// Below this sliding speed a contact holds with static friction; above it slides with dynamic friction.
constexpr float kStaticFrictionSpeed = 0.1f;

btVector3 VelocityAt(const btCollisionObject* object, const btVector3& point)
{
    const btRigidBody* body = btRigidBody::upcast(object);
    if (!body)
        return btVector3(0, 0, 0);
    return body->getVelocityInLocalPoint(point - body->getCenterOfMassPosition());
}

// The library knows one friction coefficient per contact point; before each solve every point takes the static or
// the dynamic combination of its two materials, by how fast it slides.
struct KitWorld : btDiscreteDynamicsWorld
{
    using btDiscreteDynamicsWorld::btDiscreteDynamicsWorld;

    // Raised when a material changes, so that every point takes its new coefficients at the next solve.
    bool materialsChanged = false;

    void solveConstraints(btContactSolverInfo& info) override
    {
        bool all = materialsChanged;
        materialsChanged = false;
        int manifoldCount = m_dispatcher1->getNumManifolds();
        for (int m = 0; m < manifoldCount; m++)
        {
            btPersistentManifold* manifold = m_dispatcher1->getManifoldByIndexInternal(m);
            const btCollisionObject* o0 = manifold->getBody0();
            const btCollisionObject* o1 = manifold->getBody1();
            if (o0->getUserIndex() != kBulletActorObject || o1->getUserIndex() != kBulletActorObject)
                continue;
            // Two plain shapes whose materials have one friction each keep what their points were made with.
            if (!all && !o0->getCollisionShape()->isCompound() && !o1->getCollisionShape()->isCompound())
            {
                const BulletShape* a = ShapeOf(o0->getCollisionShape());
                const BulletShape* b = ShapeOf(o1->getCollisionShape());
                if (a && b && MaterialOf(a).staticFriction == MaterialOf(a).dynamicFriction &&
                    MaterialOf(b).staticFriction == MaterialOf(b).dynamicFriction)
                    continue;
            }
            for (int i = 0; i < manifold->getNumContacts(); i++)
            {
                btManifoldPoint& point = manifold->getContactPoint(i);
                const BulletShape* a = ChildOf(o0, point.m_index0);
                const BulletShape* b = ChildOf(o1, point.m_index1);
                if (!a || !b)
                    continue;
                const PhysKitMaterialDesc& ma = MaterialOf(a);
                const PhysKitMaterialDesc& mb = MaterialOf(b);
                if (all)
                    point.m_combinedRestitution = std::clamp(PhysKitCombine(ma.restitution, ma.restitutionCombineMode,
                                                                            mb.restitution, mb.restitutionCombineMode),
                                                             0.0f, 1.0f);
                if ((ma.flags | mb.flags) & kPhysKitMaterialDisableFriction)
                {
                    point.m_combinedFriction = 0.0f;
                    continue;
                }
                btVector3 relative =
                    VelocityAt(o0, point.getPositionWorldOnA()) - VelocityAt(o1, point.getPositionWorldOnB());
                const btVector3& n = point.m_normalWorldOnB;
                btVector3 sliding = relative - n * relative.dot(n);
                bool holding = sliding.length2() < kStaticFrictionSpeed * kStaticFrictionSpeed;
                float friction = holding ? PhysKitCombine(ma.staticFriction, ma.frictionCombineMode, mb.staticFriction,
                                                          mb.frictionCombineMode)
                                         : PhysKitCombine(ma.dynamicFriction, ma.frictionCombineMode,
                                                          mb.dynamicFriction, mb.frictionCombineMode);
                point.m_combinedFriction = std::max(0.0f, friction);
            }
        }
        btDiscreteDynamicsWorld::solveConstraints(info);
    }
};

} // namespace

class BulletPhysKit : public PhysKit
{
public:
    BulletPhysKit()
    {
        SetPhysKitDefaultParameters(m_Parameters);
        gDeactivationTime = kWakeCounterSpan;
        gCompoundCompoundChildShapePairCallback = ChildShapesMayTouch;
        gCompoundChildShapePairCallback = ChildShapesMayTouch;
        gContactAddedCallback = CombineMaterials;
    }

    ~BulletPhysKit() override
    {
        while (!m_Scenes.empty())
            ReleaseScene(m_Scenes.back().get());
    }

    // --- SDK ---

    void SetOutputStream(PhysKitOutputStream* stream) override { m_Output = stream; }

    void SetParameter(PhysKitParameter parameter, float value) override
    {
        if (parameter < 0 || parameter >= kPhysKitParameterCount || !Finite(value))
        {
            Error("setParameter: unknown parameter or value not finite");
            return;
        }
        m_Parameters[parameter] = value;
        if (parameter == kPhysKitContinuousCD)
            for (auto& scene : m_Scenes)
                for (auto& actor : scene->actors)
                    UpdateCCD(actor.get());
    }

    float GetParameter(PhysKitParameter parameter) const override
    {
        return parameter >= 0 && parameter < kPhysKitParameterCount ? m_Parameters[parameter] : 0.0f;
    }

    PhysKitCCDSkeleton* CreateCCDSkeleton(const Vector3f* points, int pointCount, const UInt32* triangles,
                                          int triangleCount) override
    {
        if (!points || pointCount <= 0 || !triangles || triangleCount <= 0)
        {
            Error("createCCDSkeleton: empty mesh");
            return nullptr;
        }
        for (int i = 0; i < triangleCount * 3; i++)
            if (triangles[i] >= (UInt32)pointCount)
            {
                Error("createCCDSkeleton: triangle index out of range");
                return nullptr;
            }
        Vector3f lo = points[0], hi = points[0];
        for (int i = 1; i < pointCount; i++)
            for (int axis = 0; axis < 3; axis++)
            {
                lo[axis] = std::min(lo[axis], points[i][axis]);
                hi[axis] = std::max(hi[axis], points[i][axis]);
            }
        auto skeleton = std::make_unique<BulletCCDSkeleton>();
        skeleton->radius = 0.5f * std::min({hi.x - lo.x, hi.y - lo.y, hi.z - lo.z});
        m_Skeletons.push_back(std::move(skeleton));
        return m_Skeletons.back().get();
    }

    void ReleaseCCDSkeleton(PhysKitCCDSkeleton* skeleton) override
    {
        std::erase_if(m_Skeletons, [&](const auto& s) { return s.get() == skeleton; });
    }

    // --- Scenes ---

    PhysKitScene* CreateScene() override
    {
        auto scene = std::make_unique<BulletScene>();
        scene->kit = this;
        scene->configuration = std::make_unique<btDefaultCollisionConfiguration>();
        scene->dispatcher = std::make_unique<btCollisionDispatcher>(scene->configuration.get());
        scene->broadphase = std::make_unique<btDbvtBroadphase>();
        scene->solver = std::make_unique<btSequentialImpulseConstraintSolver>();
        scene->world = std::make_unique<KitWorld>(scene->dispatcher.get(), scene->broadphase.get(), scene->solver.get(),
                                                  scene->configuration.get());
        scene->filter = std::make_unique<KitOverlapFilter>();
        scene->broadphase->getOverlappingPairCache()->setOverlapFilterCallback(scene->filter.get());
        scene->world->setGravity(btVector3(0, 0, 0));
        // Sleeping bodies do not move, so only awake ones need their bounds refreshed; moves by the kit refresh
        // the bounds themselves.
        scene->world->setForceUpdateAllAabbs(false);
        scene->world->setInternalTickCallback(PreTick, scene.get(), true);
        BulletMaterial defaultMaterial;
        defaultMaterial.desc.dynamicFriction = 0.5f;
        defaultMaterial.desc.staticFriction = 0.5f;
        defaultMaterial.live = true;
        scene->materials.push_back(defaultMaterial);
        m_Scenes.push_back(std::move(scene));
        return m_Scenes.back().get();
    }

    void ReleaseScene(PhysKitScene* scene) override
    {
        BulletScene* s = S(scene);
        while (!s->actors.empty())
            ReleaseActor(s->actors.back().get());
        s->world.reset();
        std::erase_if(m_Scenes, [&](const auto& x) { return x.get() == s; });
    }

    void SetGravity(PhysKitScene* scene, const Vector3f& gravity) override
    {
        BulletScene* s = S(scene);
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

    Vector3f GetGravity(PhysKitScene* scene) const override { return S(scene)->gravity; }

    void SetTiming(PhysKitScene* scene, float maxTimestep, int maxIterations, bool variable) override
    {
        BulletScene* s = S(scene);
        s->maxTimestep = maxTimestep;
        s->maxIterations = maxIterations;
        s->variableTiming = variable;
    }

    void Simulate(PhysKitScene* scene, float elapsedTime) override
    {
        BulletScene* s = S(scene);
        if (!(elapsedTime >= 0.0f) || !Finite(elapsedTime))
        {
            Error("simulate: elapsed time must be a finite number of 0 or more");
            return;
        }
        if (elapsedTime == 0.0f)
        {
            // A zero step moves nothing but brings contacts up to date, so that its reports can be handed over.
            s->stepLength = 0.0f;
            for (auto& actor : s->actors)
                if (actor->dynamic)
                    actor->stepStartVelocity = actor->body->getLinearVelocity();
            SyncTriggerObjects(s);
            s->world->performDiscreteCollisionDetection();
            CollectReports(s);
            return;
        }
        // Kinematic targets: the library derives the velocity that reaches them from the last pose.
        for (auto& actor : s->actors)
            if (actor->hasMoveTarget)
            {
                actor->hasMoveTarget = false;
                if (actor->IsKinematic())
                    actor->object->setWorldTransform(actor->moveTarget * actor->massLocal);
            }
        int iterations = 0;
        for (auto& actor : s->actors)
            if (actor->IsSimulated() && actor->object->isActive())
                iterations = std::max(iterations, actor->solverIterations);
        btContactSolverInfo& info = s->world->getSolverInfo();
        info.m_numIterations = std::clamp(iterations > 0 ? iterations : 4, 1, 255);
        info.m_restitutionVelocityThreshold = -m_Parameters[kPhysKitBounceThreshold];
        if (s->variableTiming || s->maxTimestep <= 0.0f)
        {
            s->stepLength = elapsedTime;
            s->world->stepSimulation(elapsedTime, 0);
        }
        else
        {
            s->stepLength = s->maxTimestep;
            s->world->stepSimulation(elapsedTime, std::max(1, s->maxIterations), s->maxTimestep);
        }
        for (auto& actor : s->actors)
            if (actor->IsSimulated())
            {
                ClampAngularVelocity(actor.get());
                // A body that fell asleep rests.
                if (actor->body->getActivationState() == ISLAND_SLEEPING)
                {
                    actor->body->setLinearVelocity(btVector3(0, 0, 0));
                    actor->body->setAngularVelocity(btVector3(0, 0, 0));
                }
            }
        SyncTriggerObjects(s);
        CollectReports(s);
    }

    void FlushStream(PhysKitScene*) override {}

    void FetchResults(PhysKitScene* scene) override
    {
        BulletScene* s = S(scene);
        DeliverPhysKitReports(s->pendingTriggers, s->pendingContacts, s->triggerReport, s->contactReport);
    }

    void FlushCaches(PhysKitScene*) override {}

    int GetActorCount(PhysKitScene* scene) const override { return (int)S(scene)->actors.size(); }

    int GetStaticShapeCount(PhysKitScene* scene) const override
    {
        int count = 0;
        for (const auto& actor : S(scene)->actors)
            if (!actor->dynamic)
                count += (int)actor->shapes.size();
        return count;
    }

    int GetJointCount(PhysKitScene*) const override { return 0; }

    void SetContactReport(PhysKitScene* scene, PhysKitContactReport* report) override
    {
        S(scene)->contactReport = report;
    }
    PhysKitContactReport* GetContactReport(PhysKitScene* scene) const override { return S(scene)->contactReport; }
    void SetTriggerReport(PhysKitScene* scene, PhysKitTriggerReport* report) override
    {
        S(scene)->triggerReport = report;
    }
    PhysKitTriggerReport* GetTriggerReport(PhysKitScene* scene) const override { return S(scene)->triggerReport; }
    void SetJointBreakReport(PhysKitScene* scene, PhysKitJointBreakReport* report) override
    {
        S(scene)->jointBreakReport = report;
    }
    PhysKitJointBreakReport* GetJointBreakReport(PhysKitScene* scene) const override
    {
        return S(scene)->jointBreakReport;
    }

    void SetActorGroupPairFlags(PhysKitScene* scene, UInt16 a, UInt16 b, UInt32 flags) override
    {
        BulletScene* s = S(scene);
        s->actorGroupPairFlags[GroupKey(a, b)] = flags;
        if (a < BulletScene::kFlatGroups && b < BulletScene::kFlatGroups)
            s->flatGroupPairFlags[a][b] = s->flatGroupPairFlags[b][a] = flags;
    }

    UInt32 GetActorGroupPairFlags(PhysKitScene* scene, UInt16 a, UInt16 b) const override
    {
        return GroupPairFlags(S(scene), a, b);
    }

    static UInt32 GroupPairFlags(const BulletScene* s, UInt16 a, UInt16 b)
    {
        if (a < BulletScene::kFlatGroups && b < BulletScene::kFlatGroups)
            return s->flatGroupPairFlags[a][b];
        auto it = s->actorGroupPairFlags.find(GroupKey(a, b));
        return it == s->actorGroupPairFlags.end() ? 0 : it->second;
    }

    void SetGroupCollisionFlag(PhysKitScene* scene, UInt16 a, UInt16 b, bool collide) override
    {
        if (a >= 32 || b >= 32)
        {
            Error("setGroupCollisionFlag: group must be below 32");
            return;
        }
        BulletScene* s = S(scene);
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
            Reinsert(actor.get());
            if (actor->IsSimulated())
                WakeIfSleeping(actor.get());
        }
    }

    bool GetGroupCollisionFlag(PhysKitScene* scene, UInt16 a, UInt16 b) const override
    {
        return GroupsCollide(S(scene), a, b);
    }

    void SetShapePairFlags(PhysKitScene* scene, PhysKitShape* a, PhysKitShape* b, UInt32 flags) override
    {
        BulletScene* s = S(scene);
        if (!a || !b || Sh(a)->actor->scene != s || Sh(b)->actor->scene != s)
        {
            Error("setShapePairFlags: both shapes must belong to the scene");
            return;
        }
        auto key = PairKey(Sh(a)->id, Sh(b)->id);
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

    UInt32 GetShapePairFlags(PhysKitScene* scene, PhysKitShape* a, PhysKitShape* b) const override
    {
        const auto& flags = S(scene)->shapePairFlags;
        auto it = flags.find(PairKey(Sh(a)->id, Sh(b)->id));
        return it == flags.end() ? 0 : it->second;
    }

    // --- Materials ---

    UInt16 CreateMaterial(PhysKitScene* scene, const PhysKitMaterialDesc& desc) override
    {
        BulletScene* s = S(scene);
        if (!MaterialDescValid(desc))
        {
            Error("createMaterial: the material description is not finite");
            return kPhysKitInvalidMaterialIndex;
        }
        size_t index = 1;
        while (index < s->materials.size() && s->materials[index].live)
            index++;
        if (index >= kPhysKitInvalidMaterialIndex)
        {
            Error("createMaterial: no material index left");
            return kPhysKitInvalidMaterialIndex;
        }
        if (index == s->materials.size())
            s->materials.emplace_back();
        s->materials[index].desc = desc;
        s->materials[index].live = true;
        return (UInt16)index;
    }

    void ReleaseMaterial(PhysKitScene* scene, UInt16 index) override
    {
        BulletScene* s = S(scene);
        if (index == 0 || index >= s->materials.size())
            return;
        s->materials[index].live = false;
        static_cast<KitWorld*>(s->world.get())->materialsChanged = true;
    }

    void LoadMaterialFromDesc(PhysKitScene* scene, UInt16 index, const PhysKitMaterialDesc& desc) override
    {
        if (!MaterialDescValid(desc))
        {
            Error("loadFromDesc: the material description is not finite");
            return;
        }
        if (IsMaterialIndexValid(scene, index))
        {
            S(scene)->materials[index].desc = desc;
            static_cast<KitWorld*>(S(scene)->world.get())->materialsChanged = true;
        }
    }

    PhysKitMaterialDesc SaveMaterialToDesc(PhysKitScene* scene, UInt16 index) const override
    {
        return IsMaterialIndexValid(scene, index) ? S(scene)->materials[index].desc : PhysKitMaterialDesc();
    }

    bool IsMaterialIndexValid(PhysKitScene* scene, UInt16 index) const override
    {
        const BulletScene* s = S(scene);
        return index < s->materials.size() && s->materials[index].live;
    }

    // --- Actors ---

    PhysKitActor* CreateActor(PhysKitScene* scene, const PhysKitActorDesc& desc) override
    {
        BulletScene* s = S(scene);
        if (!Finite(desc.globalPose))
        {
            Error("createActor: the pose is not finite");
            return nullptr;
        }
        const PhysKitBodyDesc* body = desc.body;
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
            actor->sleepLinearVelocity =
                body->sleepLinearVelocity >= 0.0f
                    ? body->sleepLinearVelocity
                    : std::sqrt(std::max(0.0f, m_Parameters[kPhysKitDefaultSleepLinVelSquared]));
            actor->sleepAngularVelocity =
                body->sleepAngularVelocity >= 0.0f
                    ? body->sleepAngularVelocity
                    : std::sqrt(std::max(0.0f, m_Parameters[kPhysKitDefaultSleepAngVelSquared]));
            actor->maxAngularVelocity =
                body->maxAngularVelocity >= 0.0f ? body->maxAngularVelocity : m_Parameters[kPhysKitMaxAngularVelocity];
            btRigidBody::btRigidBodyConstructionInfo info(actor->mass, nullptr, actor->compound.get(), actor->inertia);
            info.m_startWorldTransform = pose * actor->massLocal;
            info.m_friction = 0.5f;
            auto rigidBody = std::make_unique<btRigidBody>(info);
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
        actor->object->setUserPointer(actor.get());
        actor->object->setUserIndex(kBulletActorObject);
        actor->object->setCollisionFlags(actor->object->getCollisionFlags() |
                                         btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);
        BulletActor* result = actor.get();
        s->actors.push_back(std::move(actor));
        AddToWorld(result);
        if (body)
        {
            ApplyBodyFlags(result, 0xFFFFFFFFu);
            if (body->wakeUpCounter <= 0.0f)
                SleepNow(result);
            else
                WakeUp(result, body->wakeUpCounter);
        }
        return result;
    }

    void ReleaseActor(PhysKitActor* actor) override
    {
        BulletActor* a = A(actor);
        BulletScene* s = a->scene;
        while (!a->shapes.empty())
            ReleaseShape(a->shapes.back().get());
        RemoveFromWorld(a);
        std::erase_if(s->touching, [&](const BulletScene::TouchingPair& entry)
                      { return entry.actors[0] == a || entry.actors[1] == a; });
        std::erase_if(s->pendingContacts,
                      [&](const PhysKitQueuedContact& c) { return c.actors[0] == a || c.actors[1] == a; });
        std::erase_if(s->actors, [&](const auto& x) { return x.get() == a; });
    }

    PhysKitScene* GetActorScene(PhysKitActor* actor) const override { return A(actor)->scene; }
    void* GetActorUserData(PhysKitActor* actor) const override { return A(actor)->userData; }
    void SetActorUserData(PhysKitActor* actor, void* userData) override { A(actor)->userData = userData; }
    bool IsDynamic(PhysKitActor* actor) const override { return A(actor)->dynamic; }

    void SaveBodyToDesc(PhysKitActor* actor, PhysKitBodyDesc& desc) const override
    {
        const BulletActor* a = A(actor);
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
        desc.wakeUpCounter = IsSleeping(actor) ? 0.0f : WakeCounter(a);
        desc.sleepLinearVelocity = a->sleepLinearVelocity;
        desc.sleepAngularVelocity = a->sleepAngularVelocity;
        desc.maxAngularVelocity = a->maxAngularVelocity;
    }

    void SetActorGroup(PhysKitActor* actor, UInt16 group) override { A(actor)->group = group; }
    UInt16 GetActorGroup(PhysKitActor* actor) const override { return A(actor)->group; }

    void RaiseActorFlag(PhysKitActor* actor, UInt32 flag) override
    {
        SetActorFlags(A(actor), A(actor)->actorFlags | flag);
    }
    void ClearActorFlag(PhysKitActor* actor, UInt32 flag) override
    {
        SetActorFlags(A(actor), A(actor)->actorFlags & ~flag);
    }
    bool ReadActorFlag(PhysKitActor* actor, UInt32 flag) const override { return (A(actor)->actorFlags & flag) != 0; }

    void RaiseBodyFlag(PhysKitActor* actor, UInt32 flag) override
    {
        BulletActor* a = A(actor);
        if (!a->dynamic)
            return;
        UInt32 before = a->bodyFlags;
        a->bodyFlags |= flag;
        ApplyBodyFlags(a, before ^ a->bodyFlags);
    }

    void ClearBodyFlag(PhysKitActor* actor, UInt32 flag) override
    {
        BulletActor* a = A(actor);
        if (!a->dynamic)
            return;
        UInt32 before = a->bodyFlags;
        a->bodyFlags &= ~flag;
        ApplyBodyFlags(a, before ^ a->bodyFlags);
    }

    bool ReadBodyFlag(PhysKitActor* actor, UInt32 flag) const override { return (A(actor)->bodyFlags & flag) != 0; }
    UInt32 GetBodyFlags(PhysKitActor* actor) const override { return A(actor)->bodyFlags; }

    void SetGlobalPose(PhysKitActor* actor, const PhysKitPose& pose) override
    {
        if (!Finite(pose))
        {
            Error("setGlobalPose: the pose is not finite");
            return;
        }
        PlaceActor(A(actor), PoseToBt(pose));
    }

    void SetGlobalPosition(PhysKitActor* actor, const Vector3f& position) override
    {
        if (!Finite(position))
        {
            Error("setGlobalPosition: the position is not finite");
            return;
        }
        btTransform t = A(actor)->ActorPose();
        t.setOrigin(ToBt(position));
        PlaceActor(A(actor), t);
    }

    void SetGlobalOrientation(PhysKitActor* actor, const Quaternionf& rotation) override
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

    PhysKitPose GetGlobalPose(PhysKitActor* actor) const override { return FromBt(A(actor)->ActorPose()); }
    Vector3f GetGlobalPosition(PhysKitActor* actor) const override { return FromBt(A(actor)->ActorPose().getOrigin()); }
    Quaternionf GetGlobalOrientation(PhysKitActor* actor) const override
    {
        return FromBt(A(actor)->ActorPose().getRotation());
    }

    void MoveGlobalPose(PhysKitActor* actor, const PhysKitPose& pose) override
    {
        BulletActor* a = A(actor);
        if (!a->IsKinematic() || !Finite(pose))
        {
            Error("moveGlobalPose: only a kinematic actor can be moved, to a finite pose");
            return;
        }
        a->moveTarget = PoseToBt(pose);
        a->hasMoveTarget = true;
    }

    void MoveGlobalPosition(PhysKitActor* actor, const Vector3f& position) override
    {
        BulletActor* a = A(actor);
        if (!a->IsKinematic() || !Finite(position))
        {
            Error("moveGlobalPosition: only a kinematic actor can be moved, to a finite position");
            return;
        }
        if (!a->hasMoveTarget)
            a->moveTarget = a->ActorPose();
        a->moveTarget.setOrigin(ToBt(position));
        a->hasMoveTarget = true;
    }

    void MoveGlobalOrientation(PhysKitActor* actor, const Quaternionf& rotation) override
    {
        BulletActor* a = A(actor);
        if (!a->IsKinematic() || !Finite(rotation))
        {
            Error("moveGlobalOrientation: only a kinematic actor can be moved, to a finite rotation");
            return;
        }
        if (!a->hasMoveTarget)
            a->moveTarget = a->ActorPose();
        a->moveTarget.setRotation(Normalized(rotation));
        a->hasMoveTarget = true;
    }

    // --- Mass ---

    void SetMass(PhysKitActor* actor, float mass) override
    {
        BulletActor* a = A(actor);
        if (!a->dynamic)
            return;
        if (!Finite(mass) || mass <= 0.0f)
        {
            Error("setMass: the mass must be positive");
            return;
        }
        a->mass = mass;
        ApplyMassProperties(a);
    }

    float GetMass(PhysKitActor* actor) const override { return A(actor)->dynamic ? A(actor)->mass : 0.0f; }

    void SetMassSpaceInertiaTensor(PhysKitActor* actor, const Vector3f& inertia) override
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

    Vector3f GetMassSpaceInertiaTensor(PhysKitActor* actor) const override
    {
        return A(actor)->dynamic ? FromBt(A(actor)->inertia) : Vector3f();
    }

    void SetCMassOffsetLocalPosition(PhysKitActor* actor, const Vector3f& position) override
    {
        BulletActor* a = A(actor);
        if (!a->dynamic || !Finite(position))
            return;
        btTransform frame = a->massLocal;
        frame.setOrigin(ToBt(position));
        SetMassFrame(a, frame);
    }

    void SetCMassOffsetLocalOrientation(PhysKitActor* actor, const Quaternionf& rotation) override
    {
        BulletActor* a = A(actor);
        if (!a->dynamic || !Finite(rotation))
            return;
        btTransform frame = a->massLocal;
        frame.setRotation(Normalized(rotation));
        SetMassFrame(a, frame);
    }

    Vector3f GetCMassLocalPosition(PhysKitActor* actor) const override
    {
        return FromBt(A(actor)->massLocal.getOrigin());
    }
    Quaternionf GetCMassLocalOrientation(PhysKitActor* actor) const override
    {
        return FromBt(A(actor)->massLocal.getRotation());
    }
    Vector3f GetCMassGlobalPosition(PhysKitActor* actor) const override
    {
        return FromBt(A(actor)->object->getWorldTransform().getOrigin());
    }

    void UpdateMassFromShapes(PhysKitActor* actor, float density, float totalMass) override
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
            if (shape->IsTrigger())
                continue;
            float m =
                shape->mass > 0.0f ? shape->mass : (density > 0.0f ? density : shape->density) * ShapeVolume(*shape);
            frame.addChildShape(shape->localPose, shape->shape.get());
            masses.push_back(m);
            sum += m;
        }
        if (masses.empty() || !(sum > 0.0f) || !Finite(sum) || !Finite(totalMass))
            return;
        float scale = totalMass > 0.0f ? totalMass / sum : 1.0f;
        for (btScalar& m : masses)
            m *= scale;
        btTransform principal;
        btVector3 inertia;
        frame.calculatePrincipalAxisTransform(masses.data(), principal, inertia);
        a->mass = sum * scale;
        if (Finite(FromBt(inertia)))
            a->inertia = inertia;
        SetMassFrame(a, principal);
        ApplyMassProperties(a);
    }

    // --- Damping and velocities ---

    void SetLinearDamping(PhysKitActor* actor, float damping) override
    {
        if (Finite(damping) && damping >= 0.0f)
            A(actor)->linearDamping = damping;
    }
    float GetLinearDamping(PhysKitActor* actor) const override { return A(actor)->linearDamping; }
    void SetAngularDamping(PhysKitActor* actor, float damping) override
    {
        if (Finite(damping) && damping >= 0.0f)
            A(actor)->angularDamping = damping;
    }
    float GetAngularDamping(PhysKitActor* actor) const override { return A(actor)->angularDamping; }

    void SetLinearVelocity(PhysKitActor* actor, const Vector3f& velocity) override
    {
        BulletActor* a = A(actor);
        if (!a->dynamic || !Finite(velocity))
            return;
        a->body->setLinearVelocity(ToBt(velocity) * a->body->getLinearFactor());
        if (velocity.x != 0.0f || velocity.y != 0.0f || velocity.z != 0.0f)
            WakeUp(actor, kPhysKitDefaultWakeCounter);
    }

    Vector3f GetLinearVelocity(PhysKitActor* actor) const override
    {
        return A(actor)->dynamic ? FromBt(A(actor)->body->getLinearVelocity()) : Vector3f();
    }

    void SetAngularVelocity(PhysKitActor* actor, const Vector3f& velocity) override
    {
        BulletActor* a = A(actor);
        if (!a->dynamic || !Finite(velocity))
            return;
        a->body->setAngularVelocity(ToBt(velocity) * a->body->getAngularFactor());
        ClampAngularVelocity(a);
        if (velocity.x != 0.0f || velocity.y != 0.0f || velocity.z != 0.0f)
            WakeUp(actor, kPhysKitDefaultWakeCounter);
    }

    Vector3f GetAngularVelocity(PhysKitActor* actor) const override
    {
        return A(actor)->dynamic ? FromBt(A(actor)->body->getAngularVelocity()) : Vector3f();
    }

    Vector3f GetPointVelocity(PhysKitActor* actor, const Vector3f& worldPoint) const override
    {
        const BulletActor* a = A(actor);
        if (!a->dynamic)
            return Vector3f();
        return FromBt(a->body->getVelocityInLocalPoint(ToBt(worldPoint) - a->object->getWorldTransform().getOrigin()));
    }

    Vector3f GetLocalPointVelocity(PhysKitActor* actor, const Vector3f& localPoint) const override
    {
        return GetPointVelocity(actor, FromBt(A(actor)->ActorPose() * ToBt(localPoint)));
    }

    // --- Forces ---

    void AddForce(PhysKitActor* actor, const Vector3f& force, PhysKitForceMode mode, bool wakeUp) override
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

    void AddLocalForce(PhysKitActor* actor, const Vector3f& force, PhysKitForceMode mode, bool wakeUp) override
    {
        AddForce(actor, FromBt(btMatrix3x3(A(actor)->ActorPose().getBasis()) * ToBt(force)), mode, wakeUp);
    }

    void AddTorque(PhysKitActor* actor, const Vector3f& torque, PhysKitForceMode mode, bool wakeUp) override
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

    void AddLocalTorque(PhysKitActor* actor, const Vector3f& torque, PhysKitForceMode mode, bool wakeUp) override
    {
        AddTorque(actor, FromBt(A(actor)->ActorPose().getBasis() * ToBt(torque)), mode, wakeUp);
    }

    void AddForceAtPos(PhysKitActor* actor, const Vector3f& force, const Vector3f& worldPosition, PhysKitForceMode mode,
                       bool wakeUp) override
    {
        BulletActor* a = A(actor);
        if (!a->IsSimulated() || !Finite(force) || !Finite(worldPosition))
            return;
        btVector3 f = ToBt(force);
        btVector3 r = ToBt(worldPosition) - a->object->getWorldTransform().getOrigin();
        switch (mode)
        {
        case kPhysKitForce:
            a->body->applyForce(f, r);
            break;
        case kPhysKitAcceleration:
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

    // --- Sleeping ---

    void WakeUp(PhysKitActor* actor, float wakeCounter) override
    {
        BulletActor* a = A(actor);
        if (!a->dynamic || a->IsKinematic())
            return;
        a->body->activate(true);
        a->body->setDeactivationTime(kWakeCounterSpan - std::max(0.0f, wakeCounter));
    }

    void PutToSleep(PhysKitActor* actor) override
    {
        BulletActor* a = A(actor);
        if (!a->dynamic || a->IsKinematic())
            return;
        SleepNow(a);
    }

    bool IsSleeping(PhysKitActor* actor) const override
    {
        const BulletActor* a = A(actor);
        return a->IsSimulated() && a->body->getActivationState() == ISLAND_SLEEPING;
    }

    void SetSleepLinearVelocity(PhysKitActor* actor, float velocity) override
    {
        BulletActor* a = A(actor);
        if (!a->dynamic)
            return;
        if (!Finite(velocity))
            return;
        a->sleepLinearVelocity =
            velocity >= 0.0f ? velocity : std::sqrt(std::max(0.0f, m_Parameters[kPhysKitDefaultSleepLinVelSquared]));
        a->body->setSleepingThresholds(a->sleepLinearVelocity, a->sleepAngularVelocity);
    }

    float GetSleepLinearVelocity(PhysKitActor* actor) const override { return A(actor)->sleepLinearVelocity; }

    void SetSleepAngularVelocity(PhysKitActor* actor, float velocity) override
    {
        BulletActor* a = A(actor);
        if (!a->dynamic)
            return;
        if (!Finite(velocity))
            return;
        a->sleepAngularVelocity =
            velocity >= 0.0f ? velocity : std::sqrt(std::max(0.0f, m_Parameters[kPhysKitDefaultSleepAngVelSquared]));
        a->body->setSleepingThresholds(a->sleepLinearVelocity, a->sleepAngularVelocity);
    }

    float GetSleepAngularVelocity(PhysKitActor* actor) const override { return A(actor)->sleepAngularVelocity; }

    void SetSolverIterationCount(PhysKitActor* actor, int count) override
    {
        A(actor)->solverIterations = std::clamp(count, 1, 255);
    }
    int GetSolverIterationCount(PhysKitActor* actor) const override { return A(actor)->solverIterations; }

    void SetMaxAngularVelocity(PhysKitActor* actor, float maxAngularVelocity) override
    {
        BulletActor* a = A(actor);
        if (!Finite(maxAngularVelocity) || maxAngularVelocity < 0.0f)
            return;
        a->maxAngularVelocity = maxAngularVelocity;
        if (a->dynamic)
            ClampAngularVelocity(a);
    }
    float GetMaxAngularVelocity(PhysKitActor* actor) const override { return A(actor)->maxAngularVelocity; }

    int GetShapeCount(PhysKitActor* actor) const override { return (int)A(actor)->shapes.size(); }
    PhysKitShape* GetShape(PhysKitActor* actor, int index) const override
    {
        const BulletActor* a = A(actor);
        return index >= 0 && index < (int)a->shapes.size() ? a->shapes[index].get() : nullptr;
    }

    int LinearSweep(PhysKitActor* actor, const Vector3f& motion, UInt32 sweepFlags, PhysKitSweepHit* hits,
                    int maxHits) override;

    // --- Shapes ---

    bool IsShapeDescValid(const PhysKitShapeDesc& desc) const override
    {
        if (!Finite(desc.localPose) || desc.group >= 32 || desc.materialIndex == kPhysKitInvalidMaterialIndex ||
            !Finite(desc.density) || !Finite(desc.mass))
            return false;
        switch (desc.type)
        {
        case kPhysKitShapeBox:
            return Finite(desc.dimensions) && desc.dimensions.x >= 0.0f && desc.dimensions.y >= 0.0f &&
                   desc.dimensions.z >= 0.0f;
        case kPhysKitShapeSphere:
            return Finite(desc.radius) && desc.radius > 0.0f;
        case kPhysKitShapeCapsule:
            return Finite(desc.radius) && desc.radius > 0.0f && Finite(desc.height) && desc.height > 0.0f;
        }
        return false;
    }

    PhysKitShape* CreateShape(PhysKitActor* actor, const PhysKitShapeDesc& desc) override
    {
        BulletActor* a = A(actor);
        if (!IsShapeDescValid(desc))
        {
            Error("createShape: the shape description is invalid");
            return nullptr;
        }
        auto shape = std::make_unique<BulletShape>();
        shape->actor = a;
        shape->type = desc.type;
        shape->halfExtents = desc.dimensions;
        shape->radius = desc.radius;
        shape->height = desc.height;
        shape->localPose = PoseToBt(desc.localPose);
        shape->flags = desc.flags;
        shape->group = desc.group;
        shape->material = desc.materialIndex;
        shape->density = desc.density;
        shape->mass = desc.mass;
        shape->userData = desc.userData;
        shape->ccdSkeleton = desc.ccdSkeleton;
        shape->id = m_NextID++;
        shape->shape = MakeLibraryShape(*shape);
        TagShape(shape->shape.get(), shape.get());
        BulletShape* result = shape.get();
        a->shapes.push_back(std::move(shape));
        Attach(result);
        UpdateCCD(a);
        return result;
    }

    void ReleaseShape(PhysKitShape* shape) override
    {
        BulletShape* s = Sh(shape);
        BulletActor* a = s->actor;
        BulletScene* scene = a->scene;
        Detach(s);
        std::erase_if(scene->shapePairFlags,
                      [&](const auto& entry) { return entry.first.first == s->id || entry.first.second == s->id; });
        std::erase_if(scene->overlapping,
                      [&](const auto& entry) { return entry.second.first == s || entry.second.second == s; });
        std::erase_if(scene->pendingTriggers,
                      [&](const PhysKitQueuedTrigger& t) { return t.trigger == s || t.other == s; });
        for (PhysKitQueuedContact& c : scene->pendingContacts)
            for (PhysKitContactPoint& p : c.points)
                for (PhysKitShape*& pointShape : p.shapes)
                    if (pointShape == s)
                        pointShape = nullptr;
        std::erase_if(a->shapes, [&](const auto& x) { return x.get() == s; });
        UpdateCCD(a);
    }

    PhysKitActor* GetShapeActor(PhysKitShape* shape) const override { return Sh(shape)->actor; }
    PhysKitShapeType GetShapeType(PhysKitShape* shape) const override { return Sh(shape)->type; }
    void* GetShapeUserData(PhysKitShape* shape) const override { return Sh(shape)->userData; }
    void SetShapeUserData(PhysKitShape* shape, void* userData) override { Sh(shape)->userData = userData; }

    void SetShapeFlag(PhysKitShape* shape, UInt32 flags, bool value) override
    {
        BulletShape* s = Sh(shape);
        bool wasTrigger = s->IsTrigger();
        UInt32 next = value ? (s->flags | flags) : (s->flags & ~flags);
        if (next == s->flags)
            return;
        if (wasTrigger != ((next & kPhysKitTriggerEnable) != 0))
        {
            // Moving between the actor's compound and an object of its own.
            Detach(s);
            s->flags = next;
            std::erase_if(s->actor->scene->overlapping,
                          [&](const auto& entry) { return entry.second.first == s || entry.second.second == s; });
            Attach(s);
        }
        else
            s->flags = next;
    }

    UInt32 GetShapeFlags(PhysKitShape* shape) const override { return Sh(shape)->flags; }

    void SetShapeGroup(PhysKitShape* shape, UInt16 group) override
    {
        BulletShape* s = Sh(shape);
        if (group >= 32)
        {
            Error("setGroup: group must be below 32");
            return;
        }
        if (s->group == group)
            return;
        s->group = group;
        Reinsert(s->actor);
    }

    UInt16 GetShapeGroup(PhysKitShape* shape) const override { return Sh(shape)->group; }

    void SetShapeMaterial(PhysKitShape* shape, UInt16 materialIndex) override
    {
        if (materialIndex == kPhysKitInvalidMaterialIndex)
        {
            Error("setMaterial: invalid material index");
            return;
        }
        BulletShape* s = Sh(shape);
        s->material = materialIndex;
        // Contact points keep the values they were made with; new ones take the new material.
        RefreshPairs(s->actor);
    }

    UInt16 GetShapeMaterial(PhysKitShape* shape) const override { return Sh(shape)->material; }
    PhysKitCCDSkeleton* GetShapeCCDSkeleton(PhysKitShape* shape) const override { return Sh(shape)->ccdSkeleton; }

    void SetShapeLocalPose(PhysKitShape* shape, const PhysKitPose& pose) override
    {
        if (!Finite(pose))
        {
            Error("setLocalPose: the pose is not finite");
            return;
        }
        BulletShape* s = Sh(shape);
        s->localPose = PoseToBt(pose);
        PlaceShape(s);
    }

    PhysKitPose GetShapeLocalPose(PhysKitShape* shape) const override { return FromBt(Sh(shape)->localPose); }

    void SetShapeGlobalPose(PhysKitShape* shape, const PhysKitPose& pose) override
    {
        if (!Finite(pose))
        {
            Error("setGlobalPose: the pose is not finite");
            return;
        }
        BulletShape* s = Sh(shape);
        s->localPose = s->actor->ActorPose().inverse() * PoseToBt(pose);
        PlaceShape(s);
    }

    PhysKitPose GetShapeGlobalPose(PhysKitShape* shape) const override
    {
        const BulletShape* s = Sh(shape);
        return FromBt(s->actor->ActorPose() * s->localPose);
    }

    void SetBoxDimensions(PhysKitShape* shape, const Vector3f& halfExtents) override
    {
        BulletShape* s = Sh(shape);
        if (s->type != kPhysKitShapeBox || !Finite(halfExtents) || halfExtents.x < 0.0f || halfExtents.y < 0.0f ||
            halfExtents.z < 0.0f)
        {
            Error("setDimensions: invalid box dimensions");
            return;
        }
        s->halfExtents = halfExtents;
        Rebuild(s);
    }

    Vector3f GetBoxDimensions(PhysKitShape* shape) const override { return Sh(shape)->halfExtents; }

    void SetSphereRadius(PhysKitShape* shape, float radius) override
    {
        BulletShape* s = Sh(shape);
        if (s->type != kPhysKitShapeSphere || !Finite(radius) || radius <= 0.0f)
        {
            Error("setRadius: invalid sphere radius");
            return;
        }
        s->radius = radius;
        Rebuild(s);
    }

    float GetSphereRadius(PhysKitShape* shape) const override { return Sh(shape)->radius; }

    void SetCapsuleRadius(PhysKitShape* shape, float radius) override
    {
        BulletShape* s = Sh(shape);
        if (s->type != kPhysKitShapeCapsule || !Finite(radius) || radius <= 0.0f)
        {
            Error("setRadius: invalid capsule radius");
            return;
        }
        s->radius = radius;
        Rebuild(s);
    }

    float GetCapsuleRadius(PhysKitShape* shape) const override { return Sh(shape)->radius; }

    void SetCapsuleHeight(PhysKitShape* shape, float height) override
    {
        BulletShape* s = Sh(shape);
        if (s->type != kPhysKitShapeCapsule || !Finite(height) || height <= 0.0f)
        {
            Error("setHeight: invalid capsule height");
            return;
        }
        s->height = height;
        Rebuild(s);
    }

    float GetCapsuleHeight(PhysKitShape* shape) const override { return Sh(shape)->height; }

    void GetShapeWorldBounds(PhysKitShape* shape, Vector3f& outMin, Vector3f& outMax) const override
    {
        const BulletShape* s = Sh(shape);
        btVector3 lo, hi;
        s->shape->getAabb(s->actor->ActorPose() * s->localPose, lo, hi);
        outMin = FromBt(lo);
        outMax = FromBt(hi);
    }

    bool RaycastShape(PhysKitShape* shape, const Vector3f& origin, const Vector3f& direction, float maxDistance,
                      PhysKitRaycastHit& hit) const override
    {
        const BulletShape* s = Sh(shape);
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
        float reach = (float)((from - (lo + hi) * 0.5f).length() + (hi - lo).length() + 1.0f);
        float length = std::min(maxDistance, reach);
        btVector3 to = from + dir * length;
        btCollisionWorld::ClosestRayResultCallback result(from, to);
        btCollisionObject probe;
        probe.setCollisionShape(s->shape.get());
        probe.setWorldTransform(shapePose);
        btCollisionWorld::rayTestSingle(btTransform(btQuaternion::getIdentity(), from),
                                        btTransform(btQuaternion::getIdentity(), to), &probe, s->shape.get(), shapePose,
                                        result);
        if (!result.hasHit())
            return false;
        float distance = result.m_closestHitFraction * length;
        if (distance > maxDistance)
            return false;
        hit.shape = const_cast<BulletShape*>(s);
        hit.distance = distance;
        hit.worldImpact = FromBt(from + dir * distance);
        btVector3 normal = result.m_hitNormalWorld;
        if (normal.length2() > btScalar(1e-12))
            normal.normalize();
        hit.worldNormal = FromBt(normal);
        return true;
    }

    void* GetJointUserData(PhysKitJoint*) const override { return nullptr; }

private:
    static UInt32 GroupKey(UInt16 a, UInt16 b) { return a < b ? ((UInt32)a << 16 | b) : ((UInt32)b << 16 | a); }

    void Error(const char* message) const
    {
        if (m_Output)
            m_Output->ReportError(0, message, __FILE__, __LINE__);
    }

    static bool MaterialDescValid(const PhysKitMaterialDesc& d)
    {
        return Finite(d.dynamicFriction) && Finite(d.staticFriction) && Finite(d.restitution) &&
               Finite(d.dynamicFrictionV) && Finite(d.staticFrictionV) && Finite(d.dirOfAnisotropy);
    }

    static float WakeCounter(const BulletActor* a)
    {
        return std::max(0.0f, kWakeCounterSpan - a->body->getDeactivationTime());
    }

    static btMatrix3x3 WorldInertia(const BulletActor* a)
    {
        const btMatrix3x3& r = a->object->getWorldTransform().getBasis();
        return r.scaled(a->inertia) * r.transpose();
    }

    static void SleepNow(BulletActor* a)
    {
        a->body->setLinearVelocity(btVector3(0, 0, 0));
        a->body->setAngularVelocity(btVector3(0, 0, 0));
        a->body->forceActivationState(ISLAND_SLEEPING);
        a->body->setDeactivationTime(kWakeCounterSpan);
    }

    void WakeIfSleeping(BulletActor* a)
    {
        if (a->body->getActivationState() == ISLAND_SLEEPING)
            WakeUp(a, kPhysKitDefaultWakeCounter);
    }

    static void ClampAngularVelocity(BulletActor* a)
    {
        btVector3 w = a->body->getAngularVelocity();
        btScalar speed = w.length();
        if (speed > a->maxAngularVelocity && speed > 0)
            a->body->setAngularVelocity(w * (a->maxAngularVelocity / speed));
    }

    void ApplyGravity(BulletActor* a)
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
    void ApplyMassProperties(BulletActor* a)
    {
        if (a->IsKinematic())
            a->body->setMassProps(0, btVector3(0, 0, 0));
        else
            a->body->setMassProps(a->mass, a->inertia);
        a->body->updateInertiaTensor();
        ApplyGravity(a);
    }

    void ApplyBodyFlags(BulletActor* a, UInt32 changed)
    {
        UInt32 flags = a->bodyFlags;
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
            RemoveFromWorld(a);
            int collisionFlags = a->body->getCollisionFlags();
            if (a->IsKinematic())
            {
                a->body->setCollisionFlags(collisionFlags | btCollisionObject::CF_KINEMATIC_OBJECT);
                a->body->setLinearVelocity(btVector3(0, 0, 0));
                a->body->setAngularVelocity(btVector3(0, 0, 0));
                a->body->forceActivationState(DISABLE_DEACTIVATION);
            }
            else
            {
                a->body->setCollisionFlags(collisionFlags & ~btCollisionObject::CF_KINEMATIC_OBJECT);
                a->body->forceActivationState(ACTIVE_TAG);
                a->body->setDeactivationTime(0);
            }
            a->hasMoveTarget = false;
            ApplyMassProperties(a);
            AddToWorld(a);
        }
        if (changed & kPhysKitBodyDisableGravity)
        {
            ApplyGravity(a);
            if (!(flags & kPhysKitBodyDisableGravity))
                WakeIfSleeping(a);
        }
    }

    void SetActorFlags(BulletActor* a, UInt32 flags)
    {
        if (flags == a->actorFlags)
            return;
        bool collisionChanged = ((flags ^ a->actorFlags) & kPhysKitActorDisableCollision) != 0;
        a->actorFlags = flags;
        if (collisionChanged)
        {
            // The broad phase decides pairs when they first overlap; re-adding lets it decide again.
            RemoveFromWorld(a);
            AddToWorld(a);
        }
    }

    void AddToWorld(BulletActor* a)
    {
        btDiscreteDynamicsWorld* world = a->scene->world.get();
        if (a->dynamic)
            world->addRigidBody(a->body);
        else
        {
            world->addCollisionObject(a->object.get());
            a->object->forceActivationState(ISLAND_SLEEPING);
        }
        ApplyGravity(a);
        for (auto& shape : a->shapes)
            if (shape->triggerObject)
                world->addCollisionObject(shape->triggerObject.get());
    }

    void RemoveFromWorld(BulletActor* a)
    {
        btDiscreteDynamicsWorld* world = a->scene->world.get();
        for (auto& shape : a->shapes)
            if (shape->triggerObject && shape->triggerObject->getBroadphaseHandle())
                world->removeCollisionObject(shape->triggerObject.get());
        if (a->dynamic)
            world->removeRigidBody(a->body);
        else
            world->removeCollisionObject(a->object.get());
    }

    // Drops the narrow-phase state of the actor's pairs, so that changed filters and shapes take effect at once.
    void RefreshPairs(BulletActor* a)
    {
        btOverlappingPairCache* cache = a->scene->broadphase->getOverlappingPairCache();
        btDispatcher* dispatcher = a->scene->dispatcher.get();
        if (a->object->getBroadphaseHandle())
            cache->cleanProxyFromPairs(a->object->getBroadphaseHandle(), dispatcher);
        for (auto& shape : a->shapes)
            if (shape->triggerObject && shape->triggerObject->getBroadphaseHandle())
                cache->cleanProxyFromPairs(shape->triggerObject->getBroadphaseHandle(), dispatcher);
    }

    // Takes the actor out of the broad phase and puts it back, so that every pair is decided again.
    void Reinsert(BulletActor* a)
    {
        if (!a->object->getBroadphaseHandle())
            return;
        RemoveFromWorld(a);
        AddToWorld(a);
    }

    // An actor of one solid shape sitting at its mass frame collides as that shape; any other as its compound.
    // The plain shape spares the library the compound's child bookkeeping for the most common body.
    void UpdateCollisionShape(BulletActor* a)
    {
        btCollisionShape* chosen = a->compound.get();
        if (a->compound->getNumChildShapes() == 1)
        {
            const btTransform& t = a->compound->getChildTransform(0);
            btQuaternion q = t.getRotation();
            if (t.getOrigin().length2() < btScalar(1e-12) && std::fabs(q.w()) > btScalar(1) - btScalar(1e-7))
                chosen = a->compound->getChildShape(0);
        }
        if (a->object->getCollisionShape() == chosen)
            return;
        bool inWorld = a->object->getBroadphaseHandle() != nullptr;
        if (inWorld)
            RemoveFromWorld(a);
        a->object->setCollisionShape(chosen);
        if (inWorld)
            AddToWorld(a);
    }

    void UpdateBounds(BulletActor* a)
    {
        btDiscreteDynamicsWorld* world = a->scene->world.get();
        if (a->object->getBroadphaseHandle())
            world->updateSingleAabb(a->object.get());
        for (auto& shape : a->shapes)
            if (shape->triggerObject && shape->triggerObject->getBroadphaseHandle())
            {
                shape->triggerObject->setWorldTransform(a->ActorPose() * shape->localPose);
                world->updateSingleAabb(shape->triggerObject.get());
            }
    }

    void Attach(BulletShape* s)
    {
        BulletActor* a = s->actor;
        RefreshPairs(a);
        if (s->IsTrigger())
        {
            s->triggerObject = std::make_unique<btCollisionObject>();
            s->triggerObject->setCollisionShape(s->shape.get());
            s->triggerObject->setCollisionFlags(btCollisionObject::CF_KINEMATIC_OBJECT |
                                                btCollisionObject::CF_NO_CONTACT_RESPONSE);
            s->triggerObject->forceActivationState(DISABLE_DEACTIVATION);
            s->triggerObject->setUserPointer(s);
            s->triggerObject->setUserIndex(kBulletTriggerObject);
            s->triggerObject->setWorldTransform(a->ActorPose() * s->localPose);
            if (a->object->getBroadphaseHandle())
                a->scene->world->addCollisionObject(s->triggerObject.get());
            a->triggerCount++;
        }
        else
        {
            a->compound->addChildShape(a->massLocal.inverse() * s->localPose, s->shape.get());
            UpdateCollisionShape(a);
        }
        UpdateBounds(a);
    }

    void Detach(BulletShape* s)
    {
        BulletActor* a = s->actor;
        RefreshPairs(a);
        if (s->triggerObject)
        {
            if (s->triggerObject->getBroadphaseHandle())
                a->scene->world->removeCollisionObject(s->triggerObject.get());
            s->triggerObject.reset();
            a->triggerCount--;
        }
        else
        {
            int index = ChildIndex(a->compound.get(), s->shape.get());
            if (index >= 0)
                a->compound->removeChildShapeByIndex(index);
            UpdateCollisionShape(a);
        }
        UpdateBounds(a);
    }

    // A new library shape after a size change; the old one goes once nothing refers to it.
    void Rebuild(BulletShape* s)
    {
        Detach(s);
        s->shape = MakeLibraryShape(*s);
        TagShape(s->shape.get(), s);
        Attach(s);
    }

    void PlaceShape(BulletShape* s)
    {
        BulletActor* a = s->actor;
        if (s->triggerObject)
            s->triggerObject->setWorldTransform(a->ActorPose() * s->localPose);
        else
        {
            int index = ChildIndex(a->compound.get(), s->shape.get());
            if (index >= 0)
                a->compound->updateChildTransform(index, a->massLocal.inverse() * s->localPose, true);
            RefreshPairs(a);
            UpdateCollisionShape(a);
        }
        UpdateBounds(a);
    }

    void SetMassFrame(BulletActor* a, const btTransform& frame)
    {
        btTransform pose = a->ActorPose();
        a->massLocal = frame;
        btTransform inverse = frame.inverse();
        for (auto& shape : a->shapes)
            if (!shape->triggerObject)
            {
                int index = ChildIndex(a->compound.get(), shape->shape.get());
                if (index >= 0)
                    a->compound->updateChildTransform(index, inverse * shape->localPose, false);
            }
        a->compound->recalculateLocalAabb();
        btTransform bodyPose = pose * frame;
        a->body->setCenterOfMassTransform(bodyPose);
        a->body->updateInertiaTensor();
        RefreshPairs(a);
        UpdateCollisionShape(a);
        UpdateBounds(a);
    }

    void PlaceActor(BulletActor* a, const btTransform& pose)
    {
        btTransform bodyPose = pose * a->massLocal;
        if (a->dynamic)
        {
            // Both the pose and the one the next step starts from: a teleport, never a sweep.
            a->body->setCenterOfMassTransform(bodyPose);
            a->hasMoveTarget = false;
            if (a->IsSimulated())
                WakeUp(a, kPhysKitDefaultWakeCounter);
        }
        else
            a->object->setWorldTransform(bodyPose);
        UpdateBounds(a);
    }

    void UpdateCCD(BulletActor* a)
    {
        if (!a->dynamic)
            return;
        // Continuous collision needs the SDK switch as well as a skeleton on a shape.
        float radius = 0.0f;
        for (auto& shape : a->shapes)
            if (m_Parameters[kPhysKitContinuousCD] != 0.0f && shape->ccdSkeleton && !shape->IsTrigger())
            {
                float r = static_cast<BulletCCDSkeleton*>(shape->ccdSkeleton)->radius;
                radius = radius == 0.0f ? r : std::min(radius, r);
            }
        a->body->setCcdMotionThreshold(radius);
        a->body->setCcdSweptSphereRadius(radius);
    }

    static void SyncTriggerObjects(BulletScene* s)
    {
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
    static void PreTick(btDynamicsWorld* world, btScalar timeStep)
    {
        BulletScene* s = static_cast<BulletScene*>(world->getWorldUserInfo());
        for (auto& actor : s->actors)
        {
            if (actor->dynamic)
                actor->stepStartVelocity = actor->body->getLinearVelocity();
            if (!actor->IsSimulated() || !actor->body->isActive())
                continue;
            btRigidBody* body = actor->body;
            if (actor->linearDamping > 0.0f)
                body->setLinearVelocity(body->getLinearVelocity() *
                                        std::max(0.0f, 1.0f - actor->linearDamping * (float)timeStep));
            if (actor->angularDamping > 0.0f)
                body->setAngularVelocity(body->getAngularVelocity() *
                                         std::max(0.0f, 1.0f - actor->angularDamping * (float)timeStep));
            ClampAngularVelocity(actor.get());
        }
        SyncTriggerObjects(s);
    }

    static bool Awake(const BulletActor* a)
    {
        return a->dynamic && (a->IsKinematic() || a->body->getActivationState() != ISLAND_SLEEPING);
    }

    void CollectReports(BulletScene* s);

    float m_Parameters[kPhysKitParameterCount];
    std::vector<std::unique_ptr<BulletScene>> m_Scenes;
    std::vector<std::unique_ptr<BulletCCDSkeleton>> m_Skeletons;
    PhysKitOutputStream* m_Output = nullptr;
    UInt32 m_NextID = 1;
};

void BulletPhysKit::CollectReports(BulletScene* s)
{
    s->manifolds.clear();
    s->overlapsNow.clear();

    // Trigger overlaps at once; contact manifolds sorted by their actor pair, so that a pair of many shapes is
    // gathered in one place and the pairs can be walked beside the last step's touching pairs.
    btDispatcher* dispatcher = s->dispatcher.get();
    int manifoldCount = dispatcher->getNumManifolds();
    for (int m = 0; m < manifoldCount; m++)
    {
        btPersistentManifold* manifold = dispatcher->getManifoldByIndexInternal(m);
        int pointCount = manifold->getNumContacts();
        if (pointCount == 0)
            continue;
        const btCollisionObject* o0 = manifold->getBody0();
        const btCollisionObject* o1 = manifold->getBody1();
        if (!ObjectsMayPair(o0, o1))
            continue;
        bool trigger0 = o0->getUserIndex() == kBulletTriggerObject;
        bool trigger1 = o1->getUserIndex() == kBulletTriggerObject;
        if (trigger0 || trigger1)
        {
            BulletShape* trigger = static_cast<BulletShape*>((trigger0 ? o0 : o1)->getUserPointer());
            for (int i = 0; i < pointCount; i++)
            {
                const btManifoldPoint& point = manifold->getContactPoint(i);
                if (point.getDistance() > kStartTouchDistance)
                    continue;
                const BulletShape* other = trigger0 ? ChildOf(o1, point.m_index1) : ChildOf(o0, point.m_index0);
                if (!other || !ShapesMayTouch(trigger, other))
                    continue;
                s->overlapsNow[ShapeKey(trigger->id, other->id)] =
                    std::make_pair(trigger, const_cast<BulletShape*>(other));
            }
            continue;
        }
        UInt32 id0 = ActorOfObject(o0)->id;
        UInt32 id1 = ActorOfObject(o1)->id;
        s->manifolds.push_back({id0 < id1 ? ShapeKey(id0, id1) : ShapeKey(id1, id0), m});
    }
    std::sort(s->manifolds.begin(), s->manifolds.end(),
              [](const BulletScene::ManifoldEntry& x, const BulletScene::ManifoldEntry& y)
              { return x.key < y.key || (x.key == y.key && x.manifold < y.manifold); });

    // Contacts: start, persist and end by comparing with the last step; the actor groups choose what is reported.
    float invStep = s->stepLength > 0.0f ? 1.0f / s->stepLength : 0.0f;
    s->touchingNow.clear();
    size_t before = 0; // walks s->touching, sorted like the manifolds
    auto endPair = [&](const BulletScene::TouchingPair& ended)
    {
        UInt32 wanted = GroupPairFlags(s, ended.actors[0]->group, ended.actors[1]->group) & kPhysKitNotifyOnEndTouch;
        if (!wanted)
            return;
        PhysKitQueuedContact contact;
        contact.actors[0] = ended.actors[0];
        contact.actors[1] = ended.actors[1];
        contact.events = wanted;
        s->pendingContacts.push_back(std::move(contact));
    };
    if (s->pairs.empty())
        s->pairs.emplace_back();
    BulletScene::PairScratch& pair = s->pairs[0];
    for (size_t first = 0; first < s->manifolds.size();)
    {
        UInt64 key = s->manifolds[first].key;
        size_t last = first;
        while (last < s->manifolds.size() && s->manifolds[last].key == key)
            last++;
        while (before < s->touching.size() && s->touching[before].key < key)
            endPair(s->touching[before++]);
        bool was = before < s->touching.size() && s->touching[before].key == key;
        if (was)
            before++;

        btPersistentManifold* firstManifold = dispatcher->getManifoldByIndexInternal(s->manifolds[first].manifold);
        BulletActor* a0 = ActorOfObject(firstManifold->getBody0());
        BulletActor* a1 = ActorOfObject(firstManifold->getBody1());
        if (a0->id > a1->id)
            std::swap(a0, a1);
        pair.actors[0] = a0;
        pair.actors[1] = a1;
        pair.penetrating = false;
        pair.anyPoint = false;
        pair.normalImpulse.setZero();
        pair.frictionImpulse.setZero();
        pair.points.clear();
        UInt32 events = was ? kPhysKitNotifyOnTouch : kPhysKitNotifyOnStartTouch;
        // Pairs at rest with nothing awake report no persisting contact.
        if (was && !Awake(a0) && !Awake(a1))
            events = 0;
        pair.wanted = events ? GroupPairFlags(s, a0->group, a1->group) & events : 0;

        for (size_t e = first; e < last; e++)
        {
            btPersistentManifold* manifold = dispatcher->getManifoldByIndexInternal(s->manifolds[e].manifold);
            const btCollisionObject* o0 = manifold->getBody0();
            const btCollisionObject* o1 = manifold->getBody1();
            bool swapped = ActorOfObject(o0) != a0;
            // Objects of one shape each were filtered whole in the broad phase.
            bool plain = !o0->getCollisionShape()->isCompound() && !o1->getCollisionShape()->isCompound();
            for (int i = 0; i < manifold->getNumContacts(); i++)
            {
                const btManifoldPoint& point = manifold->getContactPoint(i);
                const BulletShape* shape0 = ChildOf(o0, point.m_index0);
                const BulletShape* shape1 = ChildOf(o1, point.m_index1);
                if (!shape0 || !shape1 || (!plain && !ShapesMayTouch(shape0, shape1)))
                    continue;
                pair.anyPoint = true;
                // A point the solve pushed on counts as touching even while still apart: the library stops a fast
                // body in the step before the shapes would meet.
                if (point.getDistance() <= kStartTouchDistance || point.m_appliedImpulse > 0.0f)
                    pair.penetrating = true;
                if (!pair.wanted)
                {
                    // Only whether the pair touches matters: one point tells, once it is close enough.
                    if (was || pair.penetrating)
                        break;
                    continue;
                }
                // The library's normal points from body 1 towards body 0; the report's from actors[1] to actors[0].
                btVector3 normal = swapped ? -point.m_normalWorldOnB : point.m_normalWorldOnB;
                btVector3 friction = point.m_lateralFrictionDir1 * point.m_appliedImpulseLateral1 +
                                     point.m_lateralFrictionDir2 * point.m_appliedImpulseLateral2;
                pair.normalImpulse += normal * point.m_appliedImpulse;
                pair.frictionImpulse += swapped ? -friction : friction;
                PhysKitContactPoint contact;
                contact.shapes[0] = const_cast<BulletShape*>(swapped ? shape1 : shape0);
                contact.shapes[1] = const_cast<BulletShape*>(swapped ? shape0 : shape1);
                contact.point = FromBt((point.getPositionWorldOnA() + point.getPositionWorldOnB()) * 0.5f);
                contact.normal = FromBt(normal);
                contact.separation = point.getDistance();
                pair.points.push_back(contact);
            }
        }
        first = last;

        bool now = was ? pair.anyPoint : pair.penetrating;
        if (!now)
        {
            if (was)
                endPair({key, {a0, a1}});
            continue;
        }
        s->touchingNow.push_back({key, {a0, a1}});
        if (!pair.wanted)
            continue;
        PhysKitQueuedContact contact;
        contact.actors[0] = a0;
        contact.actors[1] = a1;
        contact.events = pair.wanted;
        contact.sumNormalForce = FromBt(pair.normalImpulse * invStep);
        contact.sumFrictionForce = FromBt(pair.frictionImpulse * invStep);
        contact.preStepRelativeVelocity = FromBt(a0->stepStartVelocity - a1->stepStartVelocity);
        contact.points.swap(pair.points);
        s->pendingContacts.push_back(std::move(contact));
    }
    while (before < s->touching.size())
        endPair(s->touching[before++]);
    s->touching.swap(s->touchingNow);

    // Triggers: enter, stay and leave, each as the trigger shape's flags ask; in a fixed order.
    std::vector<std::pair<UInt64, std::pair<BulletShape*, BulletShape*>>> now(s->overlapsNow.begin(),
                                                                              s->overlapsNow.end());
    std::sort(now.begin(), now.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    std::vector<std::pair<UInt64, std::pair<BulletShape*, BulletShape*>>> left;
    for (auto& entry : s->overlapping)
        if (!s->overlapsNow.count(entry.first))
            left.push_back(entry);
    std::sort(left.begin(), left.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    for (auto& [key, shapes] : now)
    {
        BulletShape* trigger = shapes.first;
        BulletShape* other = shapes.second;
        if (!s->overlapping.count(key))
        {
            if (trigger->flags & kPhysKitTriggerOnEnter)
                s->pendingTriggers.push_back({trigger, other, kPhysKitTriggerOnEnter});
        }
        else if ((trigger->flags & kPhysKitTriggerOnStay) && (Awake(trigger->actor) || Awake(other->actor)))
            s->pendingTriggers.push_back({trigger, other, kPhysKitTriggerOnStay});
    }
    for (auto& [key, shapes] : left)
        if (shapes.first->flags & kPhysKitTriggerOnLeave)
            s->pendingTriggers.push_back({shapes.first, shapes.second, kPhysKitTriggerOnLeave});
    s->overlapping.swap(s->overlapsNow);
}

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
            int child = result.m_localShapeInfo ? result.m_localShapeInfo->m_triangleIndex : 0;
            const BulletShape* hitShape = ChildOf(object, child);
            if (hitShape && !ShapesMayTouch(sweepShape, hitShape))
                return m_closestHitFraction;
            PhysKitSweepHit hit;
            hit.hitShape = const_cast<BulletShape*>(hitShape);
            hit.sweepShape = sweepShape;
            hit.point = FromBt(result.m_hitPointLocal);
            btVector3 normal = normalInWorldSpace ? result.m_hitNormalLocal
                                                  : object->getWorldTransform().getBasis() * result.m_hitNormalLocal;
            hit.normal = FromBt(normal);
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
        if (shape->IsTrigger())
            continue;
        Collector collector;
        collector.self = a;
        collector.sweepShape = shape.get();
        collector.flags = sweepFlags;
        collector.out = &found;
        btTransform from = pose * shape->localPose;
        btTransform to = from;
        to.setOrigin(from.getOrigin() + move);
        a->scene->world->convexSweepTest(shape->shape.get(), from, to, collector);
    }
    std::sort(found.begin(), found.end(), [](const PhysKitSweepHit& x, const PhysKitSweepHit& y) { return x.t < y.t; });
    if (!(sweepFlags & kPhysKitSweepAllHits) && !found.empty())
        found.resize(1);
    int count = std::min((int)found.size(), maxHits);
    std::copy(found.begin(), found.begin() + count, hits);
    return count;
}

PhysKit* CreateBulletPhysKit()
{
    return new BulletPhysKit();
}

namespace
{
void* AllocatePhysicsMemory(size_t size, int alignment)
{
    return AllocateMemory(size, std::max(alignment, kDefaultMemoryAlignment), kMemPhysics, 0, __FILE__, __LINE__);
}

void FreePhysicsMemory(void* pointer)
{
    FreeMemory(pointer, kMemPhysics);
}
} // namespace

void RouteBulletMemoryToEngine()
{
    btAlignedAllocSetCustomAligned(AllocatePhysicsMemory, FreePhysicsMemory);
}
