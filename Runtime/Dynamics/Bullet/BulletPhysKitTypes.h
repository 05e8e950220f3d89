#pragma once
// The records behind the Bullet kit's handles. Each actor is one collision object holding a compound shape of its
// solid shapes (or the one shape itself when that sits at the mass frame), placed at the actor's mass frame; each
// trigger shape is a collision object of its own that follows its actor, so that overlaps with it never produce contact
// forces. The library only ever sees these objects; the kit decides pairing, materials, reports and sleeping from the
// records.

#include "Runtime/Dynamics/PhysKit.h"
#include "Runtime/Dynamics/PhysKitGroupCollision.h"
#include "Runtime/Dynamics/PhysKitReportQueue.h"

#include <btBulletDynamicsCommon.h>

#include <map>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

struct BulletScene;
struct BulletActor;

// What a collision object stands for: an actor's compound or one trigger shape (btCollisionObject user index).
enum BulletObjectKind
{
    kBulletActorObject = 0,
    kBulletTriggerObject = 1
};

struct BulletCCDSkeleton : PhysKitCCDSkeleton
{
    // The smallest half extent of the skeleton's bounds: the swept sphere that stands in for the skeleton.
    float radius = 0.0f;
};

struct BulletShape : PhysKitShape
{
    BulletActor* actor = nullptr;
    PhysKitShapeType type = kPhysKitShapeBox;
    Vector3f halfExtents;
    float radius = 0.0f;
    float height = 0.0f;
    btTransform localPose = btTransform::getIdentity(); // relative to the actor frame
    UInt32 flags = 0;
    UInt16 group = 0;
    UInt16 material = 0;
    float density = 1.0f;
    float mass = -1.0f;
    void* userData = nullptr;
    PhysKitCCDSkeleton* ccdSkeleton = nullptr;
    std::unique_ptr<btConvexShape> shape;
    // Trigger shapes only: the object that follows the actor.
    std::unique_ptr<btCollisionObject> triggerObject;
    UInt32 id = 0;

    bool IsTrigger() const { return (flags & kPhysKitTriggerEnable) != 0; }
};

struct BulletActor : PhysKitActor
{
    BulletScene* scene = nullptr;
    void* userData = nullptr;
    bool dynamic = false;
    std::unique_ptr<btCompoundShape> compound;
    std::unique_ptr<btCollisionObject> object; // a btRigidBody for dynamic actors
    btRigidBody* body = nullptr;
    btTransform massLocal = btTransform::getIdentity(); // the mass frame in the actor frame
    std::vector<std::unique_ptr<BulletShape>> shapes;
    int triggerCount = 0;
    float mass = 1.0f;
    btVector3 inertia = btVector3(1, 1, 1);
    UInt32 bodyFlags = 0;
    UInt32 actorFlags = 0;
    UInt16 group = 0;
    float linearDamping = 0.0f;
    float angularDamping = 0.0f;
    int solverIterations = 4;
    float sleepLinearVelocity = 0.0f;
    float sleepAngularVelocity = 0.0f;
    float maxAngularVelocity = 7.0f;
    bool hasMoveTarget = false;
    btVector3 stepStartVelocity = btVector3(0, 0, 0);    // linear velocity as the last step began
    btTransform moveTarget = btTransform::getIdentity(); // actor frame
    UInt32 id = 0;

    bool IsKinematic() const { return dynamic && (bodyFlags & kPhysKitBodyKinematic) != 0; }
    // Simulated by forces: dynamic and not kinematic.
    bool IsSimulated() const { return dynamic && (bodyFlags & kPhysKitBodyKinematic) == 0; }
    btTransform ActorPose() const { return object->getWorldTransform() * massLocal.inverse(); }
};

struct BulletMaterial
{
    PhysKitMaterialDesc desc;
    bool live = false;
};

struct BulletScene : PhysKitScene
{
    std::unique_ptr<btDefaultCollisionConfiguration> configuration;
    std::unique_ptr<btCollisionDispatcher> dispatcher;
    std::unique_ptr<btBroadphaseInterface> broadphase;
    std::unique_ptr<btSequentialImpulseConstraintSolver> solver;
    std::unique_ptr<btDiscreteDynamicsWorld> world;
    std::unique_ptr<btOverlapFilterCallback> filter;
    class BulletPhysKit* kit = nullptr;

    Vector3f gravity;
    float maxTimestep = 1.0f / 60.0f;
    int maxIterations = 8;
    bool variableTiming = false;
    float stepLength = 0.0f;

    std::vector<std::unique_ptr<BulletActor>> actors;
    std::vector<BulletMaterial> materials;
    PhysKitGroupCollision groupCollision;
    std::map<UInt32, UInt32> actorGroupPairFlags;               // key: smaller group << 16 | larger group
    std::map<std::pair<UInt32, UInt32>, UInt32> shapePairFlags; // key: shape ids, smaller first
    PhysKitContactReport* contactReport = nullptr;
    PhysKitTriggerReport* triggerReport = nullptr;
    PhysKitJointBreakReport* jointBreakReport = nullptr;

    // Touching actor pairs after the last step, sorted by key (the two actor ids, smaller first), and overlapping
    // trigger pairs keyed by the trigger shape's id and the other shape's.
    struct TouchingPair
    {
        UInt64 key;
        BulletActor* actors[2];
    };
    std::vector<TouchingPair> touching;
    std::unordered_map<UInt64, std::pair<BulletShape*, BulletShape*>> overlapping;
    // Scratch of the report collection, kept so that a step in the steady state allocates little.
    struct ManifoldEntry
    {
        UInt64 key;
        int manifold;
    };
    struct PairScratch
    {
        BulletActor* actors[2];
        bool was;
        bool penetrating;
        bool anyPoint;
        UInt32 wanted; // the events this pair would report if it touches now
        btVector3 normalImpulse;
        btVector3 frictionImpulse;
        std::vector<PhysKitContactPoint> points;
    };
    std::vector<ManifoldEntry> manifolds;
    std::vector<PairScratch> pairs;
    std::vector<TouchingPair> touchingNow;
    // Contact flags of the small actor groups the engine uses, kept flat for the per-pair lookup.
    static constexpr int kFlatGroups = 8;
    UInt32 flatGroupPairFlags[kFlatGroups][kFlatGroups] = {};
    std::unordered_map<UInt64, std::pair<BulletShape*, BulletShape*>> overlapsNow;
    // Collected by Simulate, handed over by FetchResults.
    std::vector<PhysKitQueuedContact> pendingContacts;
    std::vector<PhysKitQueuedTrigger> pendingTriggers;
};
