#pragma once
// The records behind the Bullet kit's handles. Each actor is one collision object holding a compound shape of its
// solid shapes (or the one shape itself when that sits at the mass frame), placed at the actor's mass frame; each
// trigger shape is a collision object of its own that follows its actor, so that overlaps with it never produce contact
// forces. The library only ever sees these objects; the kit decides pairing, materials, reports and sleeping from the
// records.

#include "Runtime/Dynamics/PhysKit.h"
#include "Runtime/Dynamics/PhysKitClothSimulation.h"
#include "Runtime/Dynamics/PhysKitFinite.h"
#include "Runtime/Dynamics/PhysKitGroupCollision.h"
#include "Runtime/Dynamics/PhysKitReportQueue.h"

#include <btBulletDynamicsCommon.h>

#include <cmath>
#include <map>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

struct BulletScene;
struct BulletActor;
struct BulletRayCollector;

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

// A cooked triangle mesh: its points and 16-bit triangles, and the library's tree over them, which every shape of the
// mesh wraps.
struct BulletTriangleMesh : PhysKitTriangleMesh
{
    std::vector<float> points;
    std::vector<UInt16> indices;
    std::unique_ptr<btTriangleIndexVertexArray> arrays;
    std::unique_ptr<btBvhTriangleMeshShape> tree;
};

// A height field: the heights in the library's order (element column * rows + row) and the sample words as given,
// for the materials. Shapes on it hold library shapes that read the heights in place.
struct BulletHeightField : PhysKitHeightField
{
    int rows = 0;
    int columns = 0;
    std::vector<short> heights;
    std::vector<UInt32> samples; // element row * columns + column
};

// A cooked convex mesh: the hull's points and its volume (for mass), shared by the shapes that wrap it.
struct BulletConvexMesh : PhysKitConvexMesh
{
    std::unique_ptr<btConvexHullShape> hull;
    float volume = 0.0f;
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
    BulletTriangleMesh* triangleMesh = nullptr;
    BulletConvexMesh* convexMesh = nullptr;
    UInt32 meshFlags = 0;
    UInt32 capsuleFlags = 0;
    // Wheels: the settings, how fast the axle turns and what the last step's cast met.
    PhysKitWheelDesc wheel;
    float axleSpeed = 0.0f;
    bool grounded = false;
    PhysKitWheelContact contact;
    BulletHeightField* heightField = nullptr;
    Vector3f heightFieldScale = Vector3f(1.0f, 1.0f, 1.0f); // row, height and column scales
    UInt16 materialIndexHighBits = 0;                       // above the seven bits each sample carries
    UInt16 holeMaterial = 0;                                // cells of this material have no surface
    // The library centres a height field on its frame; this moves sample (0, 0) to the shape's origin. localPose
    // above includes it (it is the library frame); the kit's own poses leave it out.
    btTransform libraryOffset = btTransform::getIdentity();
    // Convex for the primitives and convex meshes; a triangle mesh shape is concave.
    std::unique_ptr<btCollisionShape> shape;
    // Trigger shapes only: the object that follows the actor.
    std::unique_ptr<btCollisionObject> triggerObject;
    UInt32 id = 0;

    bool IsTrigger() const { return (flags & kPhysKitTriggerEnable) != 0; }
    // Wheels and swept capsules are cast by the kit each step instead of colliding in the library.
    bool IsRayShape() const
    {
        return type == kPhysKitShapeWheel || (type == kPhysKitShapeCapsule && (capsuleFlags & kPhysKitCapsuleSwept));
    }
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

// A joint: its last description, and the library constraint made from it while both of its actors live and it is
// not broken. Every load of a description makes the constraint afresh, so that a change of kind or motions never
// leaves stale rows behind.
struct BulletJoint : PhysKitJoint
{
    BulletScene* scene = nullptr;
    PhysKitJointDesc desc;
    PhysKitJointState state = kPhysKitJointSimulating;
    std::unique_ptr<btTypedConstraint> constraint;
    btJointFeedback feedback;
    // Set by the step that broke it, handed to the break report by FetchResults.
    bool breakPending = false;
    float breakImpulse = 0.0f;
};

// A character controller: its kinematic actor carrying the capsule, its settings and where it stands.
struct BulletController : PhysKitController
{
    BulletScene* scene = nullptr;
    BulletActor* actor = nullptr;
    PhysKitControllerDesc desc;
    btVector3 position = btVector3(0, 0, 0);
    btVector3 filteredPosition = btVector3(0, 0, 0);
};

struct BulletClothMesh : PhysKitClothMesh
{
    PhysKitClothMeshRecord record;
};

// A cloth: the kit's solver, stepped with the scene after each library step.
struct BulletCloth : PhysKitCloth
{
    BulletScene* scene = nullptr;
    BulletClothMesh* mesh = nullptr;
    PhysKitClothSimulation simulation;
    void* userData = nullptr;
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
    std::vector<std::unique_ptr<BulletJoint>> joints;
    std::vector<std::unique_ptr<BulletController>> controllers;
    std::vector<std::unique_ptr<BulletCloth>> cloths;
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
    // What each ray shape met in the last step that cast it. Sleeping bodies do not cast, so theirs stay until they
    // wake: their pairs keep touching instead of ending.
    struct RayTouch
    {
        BulletShape* caster;
        BulletShape* hit;
        btVector3 point;
        btVector3 normal; // out of the hit surface, towards the caster
        btScalar depth;
        btScalar normalImpulse;    // along the normal, on the caster
        btVector3 frictionImpulse; // on the caster
    };
    std::vector<RayTouch> rayTouches;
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
    std::vector<ManifoldEntry> rayPairs; // indices into rayTouches, sorted like the manifolds
    std::vector<PairScratch> pairs;
    std::vector<TouchingPair> touchingNow;
    // Contact flags of the small actor groups the engine uses, kept flat for the per-pair lookup.
    static constexpr int kFlatGroups = 8;
    UInt32 flatGroupPairFlags[kFlatGroups][kFlatGroups] = {};
    std::unordered_map<UInt64, std::pair<BulletShape*, BulletShape*>> overlapsNow;
    // Collected by Simulate, handed over by FetchResults.
    std::vector<PhysKitQueuedContact> pendingContacts;
    std::vector<PhysKitQueuedTrigger> pendingTriggers;
    // Raised by a step: the bounds of moved objects lag behind until a query refreshes them.
    bool queryBoundsStale = false;
    // The bounds tree's insertion count when queries last tidied it.
    int queryTreeInsertions = 0;
};

// Conversions, lookups and pairing rules that the kit's files share.

// The library's deactivation clock stands in for the wake counter: a body below its sleep velocities for this long
// wants to sleep, and WakeUp(c) winds the clock back so that c remains.
constexpr float kWakeCounterSpan = kPhysKitDefaultWakeCounter;

inline btVector3 ToBt(const Vector3f& v)
{
    return btVector3(v.x, v.y, v.z);
}

inline Vector3f FromBt(const btVector3& v)
{
    return Vector3f(v.x(), v.y(), v.z());
}

inline btQuaternion ToBt(const Quaternionf& q)
{
    return btQuaternion(q.x, q.y, q.z, q.w);
}

inline Quaternionf FromBt(const btQuaternion& q)
{
    return Quaternionf(q.x(), q.y(), q.z(), q.w());
}

inline PhysKitPose FromBt(const btTransform& t)
{
    PhysKitPose pose;
    pose.position = FromBt(t.getOrigin());
    pose.rotation = FromBt(t.getRotation());
    return pose;
}

// A unit quaternion from a caller's rotation; a zero one becomes the identity.
inline btQuaternion Normalized(const Quaternionf& q)
{
    btQuaternion r = ToBt(q);
    btScalar length = r.length();
    return length > btScalar(1e-12) ? r / length : btQuaternion::getIdentity();
}

inline btTransform PoseToBt(const PhysKitPose& pose)
{
    return btTransform(Normalized(pose.rotation), ToBt(pose.position));
}

inline BulletScene* S(PhysKitScene* scene)
{
    return static_cast<BulletScene*>(scene);
}

inline BulletActor* A(PhysKitActor* actor)
{
    return static_cast<BulletActor*>(actor);
}

inline BulletShape* Sh(PhysKitShape* shape)
{
    return static_cast<BulletShape*>(shape);
}

inline BulletActor* ActorOfObject(const btCollisionObject* object)
{
    if (object->getUserIndex() == kBulletTriggerObject)
        return static_cast<BulletShape*>(object->getUserPointer())->actor;
    return static_cast<BulletActor*>(object->getUserPointer());
}

inline bool GroupsCollide(const BulletScene* scene, UInt16 a, UInt16 b)
{
    return scene->groupCollision.Collide(a, b);
}

inline std::pair<UInt32, UInt32> PairKey(UInt32 a, UInt32 b)
{
    return a < b ? std::make_pair(a, b) : std::make_pair(b, a);
}

// Two ids in one key, the first in the high half.
inline UInt64 ShapeKey(UInt32 first, UInt32 second)
{
    return (UInt64)first << 32 | second;
}

// Marks the library shapes the kit made, so that the library's process-wide callbacks leave other users' shapes
// (a benchmark's own, say) alone.
constexpr int kBulletKitShapeTag = 0x504B5348;

inline const BulletShape* ShapeOf(const btCollisionShape* shape)
{
    if (shape->getUserIndex() != kBulletKitShapeTag)
        return nullptr;
    return static_cast<const BulletShape*>(shape->getUserPointer());
}

// The shape of a point's side: the object's only shape, or the compound's child.
inline const BulletShape* ChildOf(const btCollisionObject* object, int index)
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

// The kit shape a query hit of the library names, and the triangle of a mesh shape (0 otherwise).
const BulletShape* ShapeOfHit(const btCollisionObject* object, const btCollisionWorld::LocalShapeInfo* info,
                              const btVector3& worldPoint, UInt32& face);

// The exact entry of the segment from-to into a sphere or capsule shape: its fraction of the segment and the world
// normal there. False for other shapes, and for a segment that starts inside or misses the shape.
bool ExactRoundShapeRayHit(const BulletShape& shape, const btVector3& from, const btVector3& to, btScalar& fraction,
                           btVector3& normal);

bool ShapesMayTouch(const BulletShape* a, const BulletShape* b);

bool ObjectsMayPair(const btCollisionObject* o0, const btCollisionObject* o1);

bool ChildShapesMayTouch(const btCollisionShape* shape0, const btCollisionShape* shape1);

const PhysKitMaterialDesc& MaterialOf(const BulletShape* shape);
// The material where a point touches the shape: on a height field, of the triangle with that face number (the
// library's part id of the point); elsewhere, the shape's own.
const PhysKitMaterialDesc& MaterialOf(const BulletShape* shape, int face);
UInt16 SurfaceMaterialIndex(const BulletShape* shape, int face);

// Height fields (BulletPhysKitHeightField.cpp). The library shape of a height-field shape hands out only triangles
// with a surface, each named by its face number, so contacts, sweeps and overlaps never meet a hole. Its ray test
// walks the grid itself and names cells its own way: HeightFieldRayHit turns such a hit into the face it met, its
// material and its barycentric place, and answers false for a hole, so that the ray goes on to what lies beyond.
std::unique_ptr<btCollisionShape> MakeHeightFieldLibraryShape(const BulletShape& shape);
bool HeightFieldRayHit(const BulletShape& shape, const btCollisionWorld::LocalShapeInfo* info,
                       const btVector3& worldPoint, UInt32& face, UInt16& material, float& u, float& v);

bool CombineMaterials(btManifoldPoint& point, const btCollisionObjectWrapper* wrap0, int, int,
                      const btCollisionObjectWrapper* wrap1, int, int);

float ShapeVolume(const BulletShape& shape);

int ChildIndex(const btCompoundShape* compound, const btCollisionShape* child);

struct KitOverlapFilter : btOverlapFilterCallback
{
    bool needBroadphaseCollision(btBroadphaseProxy* proxy0, btBroadphaseProxy* proxy1) const override;
};

// The library knows one friction coefficient per contact point; before each solve every point takes the static or
// the dynamic combination of its two materials, by how fast it slides.
struct KitWorld : btDiscreteDynamicsWorld
{
    using btDiscreteDynamicsWorld::btDiscreteDynamicsWorld;

    // Raised when a material changes, so that every point takes its new coefficients at the next solve.
    bool materialsChanged = false;

    void solveConstraints(btContactSolverInfo& info) override;
};

// The kit: owns its scenes and CCD skeletons. Its members live in the files named after what they handle.
class BulletPhysKit : public PhysKit
{
public:
    BulletPhysKit();
    ~BulletPhysKit() override;

    // Every kit operation; each is defined in the file named after its concern.
#define PHYSKIT_READ(Return, Name, Parameters, Arguments) Return Name Parameters const override;
#define PHYSKIT_CALL(Return, Name, Parameters, Arguments) Return Name Parameters override;
#include "Runtime/Dynamics/PhysKitOperations.def"

    static UInt32 GroupPairFlags(const BulletScene* s, UInt16 a, UInt16 b);
    // What a controller's sweep met first, and a hit waiting for the end of its move.
    struct ControllerSweep;
    struct ControllerHit;

private:
    static void PrepareQuery(BulletScene* s);
    bool CastRay(BulletScene* s, const Vector3f& origin, const Vector3f& direction, float maxDistance, UInt32 groupMask,
                 BulletRayCollector& collector);
    static UInt32 GroupKey(UInt16 a, UInt16 b)
    {
        return a < b ? ((UInt32)a << 16 | b) : ((UInt32)b << 16 | a);
    }
    static bool MaterialDescValid(const PhysKitMaterialDesc& d);
    static float WakeCounter(const BulletActor* a);
    static btMatrix3x3 WorldInertia(const BulletActor* a);
    static void SleepNow(BulletActor* a);
    void WakeIfSleeping(BulletActor* a);
    static void ClampAngularVelocity(BulletActor* a);
    void ApplyGravity(BulletActor* a);
    void ApplyMassProperties(BulletActor* a);
    void ApplyBodyFlags(BulletActor* a, UInt32 changed);
    void SetActorFlags(BulletActor* a, UInt32 flags);
    void AddToWorld(BulletActor* a);
    void RemoveFromWorld(BulletActor* a);
    void RefreshPairs(BulletActor* a);
    void Reinsert(BulletActor* a);
    void UpdateCollisionShape(BulletActor* a);
    void UpdateBounds(BulletActor* a);
    void Attach(BulletShape* s);
    void Detach(BulletShape* s);
    void Rebuild(BulletShape* s);
    void PlaceShape(BulletShape* s);
    void SetMassFrame(BulletActor* a, const btTransform& frame);
    void PlaceActor(BulletActor* a, const btTransform& pose);
    void UpdateCCD(BulletActor* a);
    static void SyncTriggerObjects(BulletScene* s);
    static void PreTick(btDynamicsWorld* world, btScalar timeStep);
    static bool Awake(const BulletActor* a);
    static void PostTick(btDynamicsWorld* world, btScalar timeStep);
    static void CheckJointBreaks(BulletScene* s, btScalar timeStep);
    void BindJoint(BulletJoint* j);
    static void UnbindJoint(BulletJoint* j);
    void UnbindJointsOf(BulletActor* a);
    void DeliverJointBreaks(BulletScene* s);
    bool SweepController(BulletController* c, const btVector3& from, const btVector3& motion, UInt32 groups,
                         ControllerSweep& hit);
    btVector3 SlideController(BulletController* c, btVector3 position, const btVector3& motion, UInt32 groups,
                              UInt32& flags, std::vector<ControllerHit>& pending);
    UInt32 MovePasses(BulletController* c, btVector3& position, const btVector3& motion, btScalar lift,
                      UInt32 activeGroups, std::vector<ControllerHit>& pending, bool& steepLanding);
    void CollectReports(BulletScene* s);
    static void StepRayShapes(BulletScene* s, btScalar timeStep);
    static void StepCloths(BulletScene* s, btScalar timeStep);
    static void DeliverClothResults(BulletScene* s);
    static void ForgetClothShape(BulletScene* s, PhysKitShape* shape);

    std::vector<std::unique_ptr<BulletScene>> m_Scenes;
    std::vector<std::unique_ptr<BulletCCDSkeleton>> m_Skeletons;
    std::vector<std::unique_ptr<BulletTriangleMesh>> m_TriangleMeshes;
    std::vector<std::unique_ptr<BulletConvexMesh>> m_ConvexMeshes;
    std::vector<std::unique_ptr<BulletClothMesh>> m_ClothMeshes;
    std::vector<std::unique_ptr<BulletHeightField>> m_HeightFields;
    UInt32 m_NextID = 1;
};
