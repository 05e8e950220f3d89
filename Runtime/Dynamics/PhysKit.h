#pragma once
// PhysKit: the one boundary between the engine's physics classes and the rigid-body library underneath. The engine
// only ever talks to this interface; the player hands it the Bullet implementation, engine tests a recording double.
//
// Handles are opaque: each implementation derives its own records from the empty bases below. Numbers that the engine
// stores or passes through (body and actor flags, shape flags, trigger and contact event bits, combine modes, force
// modes, parameter numbers) are the kit's own numbering and must not change.
//
// Reports: the kit collects what happened during Simulate and hands it to the installed report objects only inside
// FetchResults, on the calling thread, after the library's own step has finished. Report objects only queue; they
// must not create or release kit objects.

#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Utilities/Types.h"

struct PhysKitScene
{
};
struct PhysKitActor
{
};
struct PhysKitShape
{
};
struct PhysKitJoint
{
};
struct PhysKitCCDSkeleton
{
};
// Cooked collision meshes, made from a cooked stream and shared by any number of shapes.
struct PhysKitTriangleMesh
{
};
struct PhysKitConvexMesh
{
};

// SDK parameters, by number.
enum PhysKitParameter
{
    kPhysKitPenaltyForce = 0,
    kPhysKitSkinWidth = 1,
    kPhysKitDefaultSleepLinVelSquared = 2,
    kPhysKitDefaultSleepAngVelSquared = 3,
    kPhysKitBounceThreshold = 4,
    kPhysKitMaxAngularVelocity = 7,
    kPhysKitContinuousCD = 8,
    kPhysKitCCDEpsilon = 10,
    kPhysKitImprovedSpringSolver = 11,
    kPhysKitParameterCount = 12
};

// The values every kit starts its parameters with; the ones not named start at 0.
inline void SetPhysKitDefaultParameters(float (&parameters)[kPhysKitParameterCount])
{
    for (float& parameter : parameters)
        parameter = 0.0f;
    parameters[kPhysKitSkinWidth] = 0.025f;
    parameters[kPhysKitDefaultSleepLinVelSquared] = 0.15f * 0.15f;
    parameters[kPhysKitDefaultSleepAngVelSquared] = 0.14f * 0.14f;
    parameters[kPhysKitBounceThreshold] = -2.0f;
    parameters[kPhysKitMaxAngularVelocity] = 7.0f;
    parameters[kPhysKitCCDEpsilon] = 0.01f;
    parameters[kPhysKitImprovedSpringSolver] = 1.0f;
}

// Body flags (dynamic actors).
enum
{
    kPhysKitBodyDisableGravity = 1,
    kPhysKitBodyFrozenPosX = 2,
    kPhysKitBodyFrozenPosY = 4,
    kPhysKitBodyFrozenPosZ = 8,
    kPhysKitBodyFrozenRotX = 16,
    kPhysKitBodyFrozenRotY = 32,
    kPhysKitBodyFrozenRotZ = 64,
    kPhysKitBodyFrozen = 126,
    kPhysKitBodyKinematic = 128
};

// Actor flags.
enum
{
    kPhysKitActorDisableCollision = 1,
    kPhysKitActorForceConeFriction = 32
};

// Shape flags. A trigger shape reports overlaps instead of colliding.
enum
{
    kPhysKitTriggerOnEnter = 1,
    kPhysKitTriggerOnLeave = 2,
    kPhysKitTriggerOnStay = 4,
    kPhysKitTriggerEnable = 7,
    kPhysKitShapeDisableRaycasting = 0x40,
    kPhysKitShapeDynamicDynamicCCD = 0x2000,
    kPhysKitShapeDefaultFlags = 0x120008
};

// Contact event bits: of a reported pair, and of the actor-group pair flags that ask for them.
enum
{
    kPhysKitNotifyOnStartTouch = 2,
    kPhysKitNotifyOnEndTouch = 4,
    kPhysKitNotifyOnTouch = 8
};

// Shape pair flags.
enum
{
    kPhysKitIgnorePair = 1
};

// Material flags.
enum
{
    kPhysKitMaterialAnisotropic = 1,
    kPhysKitMaterialDisableFriction = 16
};

// How two touching materials combine a coefficient; of two different modes the larger number wins.
enum PhysKitCombineMode
{
    kPhysKitCombineAverage = 0,
    kPhysKitCombineMin = 1,
    kPhysKitCombineMultiply = 2,
    kPhysKitCombineMax = 3
};

// Force modes, as scripts pass them.
enum PhysKitForceMode
{
    kPhysKitForce = 0,
    kPhysKitImpulse = 1,
    kPhysKitVelocityChange = 2,
    kPhysKitSmoothImpulse = 3,
    kPhysKitSmoothVelocityChange = 4,
    kPhysKitAcceleration = 5
};

enum PhysKitShapeType
{
    kPhysKitShapeBox = 0,
    kPhysKitShapeSphere = 1,
    kPhysKitShapeCapsule = 2,
    kPhysKitShapeConvex = 3,
    kPhysKitShapeMesh = 4
};

// Triangle mesh description flags.
enum
{
    kPhysKitMeshFlipNormals = 1,
    kPhysKitMeshIndices16Bit = 2
};

// Convex mesh description flags: compute the hull of the points (the description holds no triangles).
enum
{
    kPhysKitConvexComputeHull = 4
};

// Mesh shape flags.
enum
{
    kPhysKitMeshShapeSmoothSphereCollisions = 1
};

// The kit's byte stream for cooked data: cooking stores into it, mesh creation reads from it. Values travel as their
// raw bytes in the machine's order. A read past the readable bytes yields zeros.
class PhysKitStream
{
public:
    virtual ~PhysKitStream() = default;
    virtual UInt8 ReadByte() = 0;
    virtual UInt16 ReadWord() = 0;
    virtual UInt32 ReadDword() = 0;
    virtual float ReadFloat() = 0;
    virtual double ReadDouble() = 0;
    virtual void ReadBuffer(void* buffer, UInt32 size) = 0;
    virtual PhysKitStream& StoreByte(UInt8 value) = 0;
    virtual PhysKitStream& StoreWord(UInt16 value) = 0;
    virtual PhysKitStream& StoreDword(UInt32 value) = 0;
    virtual PhysKitStream& StoreFloat(float value) = 0;
    virtual PhysKitStream& StoreDouble(double value) = 0;
    virtual PhysKitStream& StoreBuffer(const void* buffer, UInt32 size) = 0;
    // The bytes a reader may still take, so that counts read from the stream are checked before they allocate.
    virtual UInt32 GetReadableBytes() const = 0;
};

// What triangle-mesh cooking receives.
struct PhysKitTriangleMeshDesc
{
    UInt32 numVertices = 0;
    UInt32 numTriangles = 0;
    UInt32 pointStrideBytes = 12;
    UInt32 triangleStrideBytes = 6; // three 16-bit indices
    const void* points = nullptr;
    const void* triangles = nullptr;
    UInt32 flags = kPhysKitMeshIndices16Bit;
    const void* materialIndices = nullptr;
    UInt32 heightFieldVerticalAxis = 255; // not a height field
    float heightFieldVerticalExtent = 0.0f;
    float convexEdgeThreshold = 0.001f;
};

// What convex cooking receives.
struct PhysKitConvexMeshDesc
{
    UInt32 numVertices = 0;
    UInt32 numTriangles = 0;
    UInt32 pointStrideBytes = 12;
    UInt32 triangleStrideBytes = 0;
    const void* points = nullptr;
    const void* triangles = nullptr;
    UInt32 flags = kPhysKitConvexComputeHull;
};

// The wake counter that WakeUp gives by default: 20 steps of 0.02 s in single precision.
constexpr float kPhysKitDefaultWakeCounter = 20.0f * 0.02f;
// The kit's reserved "no material" index; a shape asking for it is refused.
constexpr UInt16 kPhysKitInvalidMaterialIndex = 0xFFFF;

struct PhysKitPose
{
    Vector3f position;
    Quaternionf rotation;
};

struct PhysKitMaterialDesc
{
    float dynamicFriction = 0.0f;
    float staticFriction = 0.0f;
    float restitution = 0.0f;
    float dynamicFrictionV = 0.0f;
    float staticFrictionV = 0.0f;
    Vector3f dirOfAnisotropy = Vector3f(1.0f, 0.0f, 0.0f);
    UInt32 flags = 0;
    int frictionCombineMode = kPhysKitCombineAverage;
    int restitutionCombineMode = kPhysKitCombineAverage;
};

// The state of a dynamic actor; SaveBodyToDesc fills it so that an actor can be made again elsewhere unchanged.
struct PhysKitBodyDesc
{
    float mass = 1.0f;
    Vector3f massSpaceInertia = Vector3f(1.0f, 1.0f, 1.0f);
    PhysKitPose massLocalPose;
    Vector3f linearVelocity;
    Vector3f angularVelocity;
    float linearDamping = 0.0f;
    float angularDamping = 0.0f;
    UInt32 flags = 0;
    int solverIterationCount = 4;
    float wakeUpCounter = kPhysKitDefaultWakeCounter;
    // Negative: take the SDK's default sleep velocity / maximum angular velocity.
    float sleepLinearVelocity = -1.0f;
    float sleepAngularVelocity = -1.0f;
    float maxAngularVelocity = -1.0f;
};

struct PhysKitActorDesc
{
    PhysKitPose globalPose;
    // Null makes a static actor.
    const PhysKitBodyDesc* body = nullptr;
    void* userData = nullptr;
    UInt32 flags = 0;
    UInt16 group = 0;
};

struct PhysKitShapeDesc
{
    PhysKitShapeType type = kPhysKitShapeBox;
    Vector3f dimensions;   // box half extents
    float radius = 0.0f;   // sphere and capsule
    float height = 0.0f;   // capsule: length of the cylinder between the caps, along the shape's own Y
    PhysKitPose localPose; // relative to the actor
    UInt32 flags = kPhysKitShapeDefaultFlags;
    UInt16 group = 0; // collision group, 0..31
    UInt16 materialIndex = 0;
    float density = 1.0f;
    float mass = -1.0f; // positive: the shape's mass, overriding density
    float skinWidth = -1.0f;
    PhysKitCCDSkeleton* ccdSkeleton = nullptr;
    void* userData = nullptr;
    // Mesh shapes: the cooked mesh the shape references (it must outlive the shape) and kPhysKitMeshShape... flags.
    PhysKitTriangleMesh* triangleMesh = nullptr; // kPhysKitShapeMesh
    PhysKitConvexMesh* convexMesh = nullptr;     // kPhysKitShapeConvex
    UInt32 meshFlags = 0;
};

struct PhysKitRaycastHit
{
    PhysKitShape* shape = nullptr;
    Vector3f worldImpact;
    Vector3f worldNormal;
    UInt32 faceID = 0;
    float distance = 0.0f;
    float u = 0.0f;
    float v = 0.0f;
};

struct PhysKitSweepHit
{
    PhysKitShape* hitShape = nullptr;
    PhysKitShape* sweepShape = nullptr;
    Vector3f point;
    Vector3f normal;
    UInt32 faceID = 0;
    float t = 0.0f; // fraction of the sweep
};

// Sweep flags.
enum
{
    kPhysKitSweepStatics = 1,
    kPhysKitSweepDynamics = 2,
    kPhysKitSweepAllHits = 8
};

// One contact point of a reported pair. shapes[i] belongs to actors[i] of the pair (null when that shape was
// released); the normal points from the second actor's shape towards the first actor's.
struct PhysKitContactPoint
{
    PhysKitShape* shapes[2] = {nullptr, nullptr};
    Vector3f point;
    Vector3f normal;
    float separation = 0.0f; // negative: the shapes overlap by that much
};

// The actor made first comes first. An ending pair carries no points and no forces.
struct PhysKitContactPair
{
    PhysKitActor* actors[2] = {nullptr, nullptr};
    // Forces the step applied to actors[0] along the contact normals and along the surfaces, summed over the points.
    Vector3f sumNormalForce;
    Vector3f sumFrictionForce;
    // actors[0]'s linear velocity minus actors[1]'s as the step began, before its solve slowed them: the speed of
    // an impact. A static actor counts as still.
    Vector3f preStepRelativeVelocity;
    const PhysKitContactPoint* points = nullptr;
    int pointCount = 0;
};

class PhysKitContactReport
{
public:
    virtual ~PhysKitContactReport() = default;
    // A touching pair whose actor groups ask for these events (kPhysKitNotifyOn... bits). A pair starts touching in
    // one step and persists from the next; it does not persist while none of its actors is awake.
    virtual void OnContactNotify(const PhysKitContactPair& pair, UInt32 events) = 0;
};

class PhysKitTriggerReport
{
public:
    virtual ~PhysKitTriggerReport() = default;
    // status: kPhysKitTriggerOnEnter, kPhysKitTriggerOnLeave or kPhysKitTriggerOnStay, each only when the trigger
    // shape's flags ask for it. Overlaps need a body on one side; two trigger shapes ignore each other.
    virtual void OnTrigger(PhysKitShape* triggerShape, PhysKitShape* otherShape, int status) = 0;
};

class PhysKitJointBreakReport
{
public:
    virtual ~PhysKitJointBreakReport() = default;
    // Answer true to let the kit release the broken joint.
    virtual bool OnJointBreak(float breakingImpulse, PhysKitJoint* joint) = 0;
};

// Receives the hits of a ray query that reports every hit, in the kit's order.
class PhysKitRaycastReport
{
public:
    virtual ~PhysKitRaycastReport() = default;
    // Answer false to end the query.
    virtual bool OnHit(const PhysKitRaycastHit& hit) = 0;
};

// Receives the shapes an overlap query finds, in the kit's order.
class PhysKitShapeReport
{
public:
    virtual ~PhysKitShapeReport() = default;
    // Answer false to end the query.
    virtual bool OnShape(PhysKitShape* shape) = 0;
};

class PhysKitOutputStream
{
public:
    virtual ~PhysKitOutputStream() = default;
    // A kit error with its code, text and place.
    virtual void ReportError(int code, const char* message, const char* file, int line) = 0;
    // A kit assertion; the kit continues.
    virtual void ReportAssertViolation(const char* message, const char* file, int line) = 0;
    // A plain kit message.
    virtual void Print(const char* message) = 0;
};

class PhysKit
{
public:
    virtual ~PhysKit() = default;

    // --- SDK ---
    // Where kit errors, assertions and prints go (null: nowhere).
    virtual void SetOutputStream(PhysKitOutputStream* stream) = 0;
    // Sets an SDK parameter by number.
    virtual void SetParameter(PhysKitParameter parameter, float value) = 0;
    // Reads an SDK parameter by number.
    virtual float GetParameter(PhysKitParameter parameter) const = 0;
    // Makes a CCD skeleton from a closed triangle mesh (points as float triples, triangles as index triples).
    virtual PhysKitCCDSkeleton* CreateCCDSkeleton(const Vector3f* points, int pointCount, const UInt32* triangles,
                                                  int triangleCount) = 0;
    // Releases a CCD skeleton that no shape uses any more.
    virtual void ReleaseCCDSkeleton(PhysKitCCDSkeleton* skeleton) = 0;

    // --- Cooking and cooked meshes ---
    // Cooks a triangle mesh / the convex hull of the points into the stream; false when the description is refused
    // (no points or triangles, other strides, indices outside the points, non-finite points, a flat hull).
    virtual bool CookTriangleMesh(const PhysKitTriangleMeshDesc& desc, PhysKitStream& stream) = 0;
    virtual bool CookConvexMesh(const PhysKitConvexMeshDesc& desc, PhysKitStream& stream) = 0;
    // Loads a mesh from cooked data; null when the data is not such a mesh or its counts disagree with its bytes.
    virtual PhysKitTriangleMesh* CreateTriangleMesh(PhysKitStream& stream) = 0;
    virtual PhysKitConvexMesh* CreateConvexMesh(PhysKitStream& stream) = 0;
    // Releases a mesh that no shape references any more.
    virtual void ReleaseTriangleMesh(PhysKitTriangleMesh* mesh) = 0;
    virtual void ReleaseConvexMesh(PhysKitConvexMesh* mesh) = 0;

    // --- Scenes ---
    // A new scene with the kit's default description: no gravity, no reports.
    virtual PhysKitScene* CreateScene() = 0;
    // Releases a scene with everything in it.
    virtual void ReleaseScene(PhysKitScene* scene) = 0;
    // Sets the scene's gravity (bodies that ignore gravity stay unaffected).
    virtual void SetGravity(PhysKitScene* scene, const Vector3f& gravity) = 0;
    // Reads the scene's gravity.
    virtual Vector3f GetGravity(PhysKitScene* scene) const = 0;
    // Sets the stepping: variable timing advances every Simulate by exactly the time given, in one step.
    virtual void SetTiming(PhysKitScene* scene, float maxTimestep, int maxIterations, bool variable) = 0;
    // Advances the scene by elapsedTime, collecting contact and trigger reports.
    virtual void Simulate(PhysKitScene* scene, float elapsedTime) = 0;
    // Pushes buffered commands to the simulation (kept for the call order; nothing is buffered here).
    virtual void FlushStream(PhysKitScene* scene) = 0;
    // Finishes the step and hands the collected reports to the installed report objects.
    virtual void FetchResults(PhysKitScene* scene) = 0;
    // Drops the scene's cached collision data (the never-stepped scene calls it instead of stepping).
    virtual void FlushCaches(PhysKitScene* scene) = 0;
    // Counts of the scene's actors, static shapes and joints.
    virtual int GetActorCount(PhysKitScene* scene) const = 0;
    virtual int GetStaticShapeCount(PhysKitScene* scene) const = 0;
    virtual int GetJointCount(PhysKitScene* scene) const = 0;
    // Installs the report objects (null uninstalls); the scene does not own them.
    virtual void SetContactReport(PhysKitScene* scene, PhysKitContactReport* report) = 0;
    virtual PhysKitContactReport* GetContactReport(PhysKitScene* scene) const = 0;
    virtual void SetTriggerReport(PhysKitScene* scene, PhysKitTriggerReport* report) = 0;
    virtual PhysKitTriggerReport* GetTriggerReport(PhysKitScene* scene) const = 0;
    virtual void SetJointBreakReport(PhysKitScene* scene, PhysKitJointBreakReport* report) = 0;
    virtual PhysKitJointBreakReport* GetJointBreakReport(PhysKitScene* scene) const = 0;
    // Which contact events pairs of actors in groups a and b report (kPhysKitNotifyOn... bits).
    virtual void SetActorGroupPairFlags(PhysKitScene* scene, UInt16 a, UInt16 b, UInt32 flags) = 0;
    virtual UInt32 GetActorGroupPairFlags(PhysKitScene* scene, UInt16 a, UInt16 b) const = 0;
    // Whether shapes of collision groups a and b (0..31) touch; symmetric, all true in a new scene.
    virtual void SetGroupCollisionFlag(PhysKitScene* scene, UInt16 a, UInt16 b, bool collide) = 0;
    virtual bool GetGroupCollisionFlag(PhysKitScene* scene, UInt16 a, UInt16 b) const = 0;
    // Flags of one pair of shapes (kPhysKitIgnorePair); lost when either shape is released.
    virtual void SetShapePairFlags(PhysKitScene* scene, PhysKitShape* a, PhysKitShape* b, UInt32 flags) = 0;
    virtual UInt32 GetShapePairFlags(PhysKitScene* scene, PhysKitShape* a, PhysKitShape* b) const = 0;

    // --- Materials (index 0 is the scene's default material, present from the start) ---
    // Makes a material and answers its index, or kPhysKitInvalidMaterialIndex.
    virtual UInt16 CreateMaterial(PhysKitScene* scene, const PhysKitMaterialDesc& desc) = 0;
    // Releases a material; its index may be given out again. Index 0 cannot be released.
    virtual void ReleaseMaterial(PhysKitScene* scene, UInt16 index) = 0;
    // Reloads a material from a description.
    virtual void LoadMaterialFromDesc(PhysKitScene* scene, UInt16 index, const PhysKitMaterialDesc& desc) = 0;
    // Reads a material back into a description.
    virtual PhysKitMaterialDesc SaveMaterialToDesc(PhysKitScene* scene, UInt16 index) const = 0;
    // Whether the index names a live material of the scene.
    virtual bool IsMaterialIndexValid(PhysKitScene* scene, UInt16 index) const = 0;

    // --- Actors ---
    // Makes an actor (dynamic with desc.body, else static); null when the description is invalid.
    virtual PhysKitActor* CreateActor(PhysKitScene* scene, const PhysKitActorDesc& desc) = 0;
    // Releases an actor with its shapes; pairs it was part of end silently.
    virtual void ReleaseActor(PhysKitActor* actor) = 0;
    virtual PhysKitScene* GetActorScene(PhysKitActor* actor) const = 0;
    virtual void* GetActorUserData(PhysKitActor* actor) const = 0;
    virtual void SetActorUserData(PhysKitActor* actor, void* userData) = 0;
    // True for actors made with a body.
    virtual bool IsDynamic(PhysKitActor* actor) const = 0;
    // Copies a dynamic actor's whole body state into a description.
    virtual void SaveBodyToDesc(PhysKitActor* actor, PhysKitBodyDesc& desc) const = 0;
    // The actor's contact-report group.
    virtual void SetActorGroup(PhysKitActor* actor, UInt16 group) = 0;
    virtual UInt16 GetActorGroup(PhysKitActor* actor) const = 0;
    // Actor flags (kPhysKitActor...).
    virtual void RaiseActorFlag(PhysKitActor* actor, UInt32 flag) = 0;
    virtual void ClearActorFlag(PhysKitActor* actor, UInt32 flag) = 0;
    virtual bool ReadActorFlag(PhysKitActor* actor, UInt32 flag) const = 0;
    // Body flags (kPhysKitBody...), dynamic actors only.
    virtual void RaiseBodyFlag(PhysKitActor* actor, UInt32 flag) = 0;
    virtual void ClearBodyFlag(PhysKitActor* actor, UInt32 flag) = 0;
    virtual bool ReadBodyFlag(PhysKitActor* actor, UInt32 flag) const = 0;
    virtual UInt32 GetBodyFlags(PhysKitActor* actor) const = 0;

    // Teleports the actor (a kinematic actor's pending move is dropped).
    virtual void SetGlobalPose(PhysKitActor* actor, const PhysKitPose& pose) = 0;
    virtual void SetGlobalPosition(PhysKitActor* actor, const Vector3f& position) = 0;
    virtual void SetGlobalOrientation(PhysKitActor* actor, const Quaternionf& rotation) = 0;
    virtual PhysKitPose GetGlobalPose(PhysKitActor* actor) const = 0;
    virtual Vector3f GetGlobalPosition(PhysKitActor* actor) const = 0;
    virtual Quaternionf GetGlobalOrientation(PhysKitActor* actor) const = 0;
    // Kinematic actors: the target that the next step moves the actor to, pushing what is in the way.
    virtual void MoveGlobalPose(PhysKitActor* actor, const PhysKitPose& pose) = 0;
    virtual void MoveGlobalPosition(PhysKitActor* actor, const Vector3f& position) = 0;
    virtual void MoveGlobalOrientation(PhysKitActor* actor, const Quaternionf& rotation) = 0;

    // Mass properties (dynamic actors). The mass frame is relative to the actor.
    virtual void SetMass(PhysKitActor* actor, float mass) = 0;
    virtual float GetMass(PhysKitActor* actor) const = 0;
    virtual void SetMassSpaceInertiaTensor(PhysKitActor* actor, const Vector3f& inertia) = 0;
    virtual Vector3f GetMassSpaceInertiaTensor(PhysKitActor* actor) const = 0;
    virtual void SetCMassOffsetLocalPosition(PhysKitActor* actor, const Vector3f& position) = 0;
    virtual void SetCMassOffsetLocalOrientation(PhysKitActor* actor, const Quaternionf& rotation) = 0;
    virtual Vector3f GetCMassLocalPosition(PhysKitActor* actor) const = 0;
    virtual Quaternionf GetCMassLocalOrientation(PhysKitActor* actor) const = 0;
    virtual Vector3f GetCMassGlobalPosition(PhysKitActor* actor) const = 0;
    // Recomputes mass, centre and inertia from the solid (non-trigger) shapes: by density, or scaled to totalMass
    // when that is positive.
    virtual void UpdateMassFromShapes(PhysKitActor* actor, float density, float totalMass) = 0;

    // Damping and velocities (dynamic actors).
    virtual void SetLinearDamping(PhysKitActor* actor, float damping) = 0;
    virtual float GetLinearDamping(PhysKitActor* actor) const = 0;
    virtual void SetAngularDamping(PhysKitActor* actor, float damping) = 0;
    virtual float GetAngularDamping(PhysKitActor* actor) const = 0;
    virtual void SetLinearVelocity(PhysKitActor* actor, const Vector3f& velocity) = 0;
    virtual Vector3f GetLinearVelocity(PhysKitActor* actor) const = 0;
    virtual void SetAngularVelocity(PhysKitActor* actor, const Vector3f& velocity) = 0;
    virtual Vector3f GetAngularVelocity(PhysKitActor* actor) const = 0;
    // Velocity of a world point / of a point in the actor's frame, moving with the actor.
    virtual Vector3f GetPointVelocity(PhysKitActor* actor, const Vector3f& worldPoint) const = 0;
    virtual Vector3f GetLocalPointVelocity(PhysKitActor* actor, const Vector3f& localPoint) const = 0;

    // Forces and torques (world or actor frame) with a force mode; wakeUp wakes a sleeping actor.
    virtual void AddForce(PhysKitActor* actor, const Vector3f& force, PhysKitForceMode mode, bool wakeUp) = 0;
    virtual void AddLocalForce(PhysKitActor* actor, const Vector3f& force, PhysKitForceMode mode, bool wakeUp) = 0;
    virtual void AddTorque(PhysKitActor* actor, const Vector3f& torque, PhysKitForceMode mode, bool wakeUp) = 0;
    virtual void AddLocalTorque(PhysKitActor* actor, const Vector3f& torque, PhysKitForceMode mode, bool wakeUp) = 0;
    virtual void AddForceAtPos(PhysKitActor* actor, const Vector3f& force, const Vector3f& worldPosition,
                               PhysKitForceMode mode, bool wakeUp) = 0;

    // Sleeping: an awake actor whose velocities stay under its sleep velocities counts its wake counter down and
    // sleeps at zero; moving faster puts the counter back to the default.
    virtual void WakeUp(PhysKitActor* actor, float wakeCounter) = 0;
    virtual void PutToSleep(PhysKitActor* actor) = 0;
    virtual bool IsSleeping(PhysKitActor* actor) const = 0;
    virtual void SetSleepLinearVelocity(PhysKitActor* actor, float velocity) = 0;
    virtual float GetSleepLinearVelocity(PhysKitActor* actor) const = 0;
    virtual void SetSleepAngularVelocity(PhysKitActor* actor, float velocity) = 0;
    virtual float GetSleepAngularVelocity(PhysKitActor* actor) const = 0;

    // Per-actor solver iterations and angular speed limit.
    virtual void SetSolverIterationCount(PhysKitActor* actor, int count) = 0;
    virtual int GetSolverIterationCount(PhysKitActor* actor) const = 0;
    virtual void SetMaxAngularVelocity(PhysKitActor* actor, float maxAngularVelocity) = 0;
    virtual float GetMaxAngularVelocity(PhysKitActor* actor) const = 0;

    // The actor's shapes, in creation order.
    virtual int GetShapeCount(PhysKitActor* actor) const = 0;
    virtual PhysKitShape* GetShape(PhysKitActor* actor, int index) const = 0;
    // Sweeps every solid shape of the actor along motion; answers the number of hits written (at most maxHits),
    // the closest first unless kPhysKitSweepAllHits asks for all.
    virtual int LinearSweep(PhysKitActor* actor, const Vector3f& motion, UInt32 sweepFlags, PhysKitSweepHit* hits,
                            int maxHits) = 0;

    // --- Shapes ---
    // The kit's validity test of a shape description (finite pose and sizes, positive radius and height, group
    // below 32, a material index other than kPhysKitInvalidMaterialIndex).
    virtual bool IsShapeDescValid(const PhysKitShapeDesc& desc) const = 0;
    // Adds a shape to an actor; null when the description is invalid. Mass properties are not recomputed.
    virtual PhysKitShape* CreateShape(PhysKitActor* actor, const PhysKitShapeDesc& desc) = 0;
    // Removes the shape from its actor. Mass properties are not recomputed.
    virtual void ReleaseShape(PhysKitShape* shape) = 0;
    virtual PhysKitActor* GetShapeActor(PhysKitShape* shape) const = 0;
    virtual PhysKitShapeType GetShapeType(PhysKitShape* shape) const = 0;
    virtual void* GetShapeUserData(PhysKitShape* shape) const = 0;
    virtual void SetShapeUserData(PhysKitShape* shape, void* userData) = 0;
    // Raises (value true) or clears the given shape flags.
    virtual void SetShapeFlag(PhysKitShape* shape, UInt32 flags, bool value) = 0;
    virtual UInt32 GetShapeFlags(PhysKitShape* shape) const = 0;
    virtual void SetShapeGroup(PhysKitShape* shape, UInt16 group) = 0;
    virtual UInt16 GetShapeGroup(PhysKitShape* shape) const = 0;
    virtual void SetShapeMaterial(PhysKitShape* shape, UInt16 materialIndex) = 0;
    virtual UInt16 GetShapeMaterial(PhysKitShape* shape) const = 0;
    virtual PhysKitCCDSkeleton* GetShapeCCDSkeleton(PhysKitShape* shape) const = 0;
    // Pose relative to the actor / in the world (setting the world pose moves it relative to its actor).
    virtual void SetShapeLocalPose(PhysKitShape* shape, const PhysKitPose& pose) = 0;
    virtual PhysKitPose GetShapeLocalPose(PhysKitShape* shape) const = 0;
    virtual void SetShapeGlobalPose(PhysKitShape* shape, const PhysKitPose& pose) = 0;
    virtual PhysKitPose GetShapeGlobalPose(PhysKitShape* shape) const = 0;
    // Primitive dimensions.
    virtual void SetBoxDimensions(PhysKitShape* shape, const Vector3f& halfExtents) = 0;
    virtual Vector3f GetBoxDimensions(PhysKitShape* shape) const = 0;
    virtual void SetSphereRadius(PhysKitShape* shape, float radius) = 0;
    virtual float GetSphereRadius(PhysKitShape* shape) const = 0;
    virtual void SetCapsuleRadius(PhysKitShape* shape, float radius) = 0;
    virtual float GetCapsuleRadius(PhysKitShape* shape) const = 0;
    virtual void SetCapsuleHeight(PhysKitShape* shape, float height) = 0;
    virtual float GetCapsuleHeight(PhysKitShape* shape) const = 0;
    // Mesh shapes: the referenced cooked mesh (null for other shape types) and the mesh shape flags.
    virtual PhysKitTriangleMesh* GetShapeTriangleMesh(PhysKitShape* shape) const = 0;
    virtual PhysKitConvexMesh* GetShapeConvexMesh(PhysKitShape* shape) const = 0;
    virtual UInt32 GetShapeMeshFlags(PhysKitShape* shape) const = 0;
    // The shape's world bounds.
    virtual void GetShapeWorldBounds(PhysKitShape* shape, Vector3f& outMin, Vector3f& outMax) const = 0;
    // Ray test against this one shape, from origin along the unit direction up to maxDistance.
    virtual bool RaycastShape(PhysKitShape* shape, const Vector3f& origin, const Vector3f& direction, float maxDistance,
                              PhysKitRaycastHit& hit) const = 0;

    // --- Scene queries ---
    // Every shape of the scene takes part, of static and dynamic actors alike, when the bit of its group is set in
    // groupMask. Ray tests skip shapes flagged kPhysKitShapeDisableRaycasting; sweeps skip trigger shapes; overlap
    // tests see every shape. Directions are unit vectors. A maximum distance of zero or less is refused with a kit
    // error, and non-finite arguments find nothing.
    // The closest hit of the ray.
    virtual bool RaycastClosestShape(PhysKitScene* scene, const Vector3f& origin, const Vector3f& direction,
                                     float maxDistance, UInt32 groupMask, PhysKitRaycastHit& hit) = 0;
    // Whether the ray hits any shape.
    virtual bool RaycastAnyShape(PhysKitScene* scene, const Vector3f& origin, const Vector3f& direction,
                                 float maxDistance, UInt32 groupMask) = 0;
    // Reports every hit of the ray, unsorted; answers how many were reported.
    virtual int RaycastAllShapes(PhysKitScene* scene, const Vector3f& origin, const Vector3f& direction,
                                 float maxDistance, UInt32 groupMask, PhysKitRaycastReport& report) = 0;
    // Sweeps a capsule (the segment p0-p1 grown by radius; a sphere when they coincide) along motion against the
    // shapes that kPhysKitSweepStatics / kPhysKitSweepDynamics admit; writes at most maxHits hits, nearest first,
    // only the nearest unless kPhysKitSweepAllHits asks for all, and answers how many it wrote. Hit fractions are of
    // motion.
    virtual int LinearCapsuleSweep(PhysKitScene* scene, const Vector3f& p0, const Vector3f& p1, float radius,
                                   const Vector3f& motion, UInt32 sweepFlags, UInt32 groupMask, PhysKitSweepHit* hits,
                                   int maxHits) = 0;
    // Whether any shape overlaps the sphere / the capsule.
    virtual bool CheckOverlapSphere(PhysKitScene* scene, const Vector3f& center, float radius, UInt32 groupMask) = 0;
    virtual bool CheckOverlapCapsule(PhysKitScene* scene, const Vector3f& p0, const Vector3f& p1, float radius,
                                     UInt32 groupMask) = 0;
    // Reports the shapes whose world bounds overlap the sphere's bounds (no exact test); answers how many.
    virtual int OverlapSphereShapes(PhysKitScene* scene, const Vector3f& center, float radius, UInt32 groupMask,
                                    PhysKitShapeReport& report) = 0;
    // The exact test of one shape against a sphere.
    virtual bool ShapeOverlapsSphere(PhysKitShape* shape, const Vector3f& center, float radius) const = 0;

    // --- Joints (user data only; the joint classes come later) ---
    virtual void* GetJointUserData(PhysKitJoint* joint) const = 0;
};
