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

#include "Runtime/Dynamics/PhysKitClothTypes.h"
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
struct PhysKitController
{
};
// Cooked collision meshes, made from a cooked stream and shared by any number of shapes.
struct PhysKitTriangleMesh
{
};
struct PhysKitConvexMesh
{
};
// A height field: a grid of samples shared by any number of height-field shapes.
struct PhysKitHeightField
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
    kPhysKitShapeMesh = 4,
    kPhysKitShapeHeightField = 5,
    kPhysKitShapeWheel = 6
};

// Capsule flags. A swept capsule is not a solid: each step the kit casts the segment from the shape's origin along its
// own Y axis over its height, and holds its body off whatever the segment reaches into (raycast colliders).
enum
{
    kPhysKitCapsuleSwept = 1
};

// Wheel shape flags: the tyre functions take slip velocities (m/s) rather than slip ratios and angles.
enum
{
    kPhysKitWheelLateralSlipVelocity = 2,
    kPhysKitWheelLongitudinalSlipVelocity = 4
};

struct PhysKitSpring
{
    float spring = 0.0f;
    float damper = 0.0f;
    float targetValue = 0.0f;
};

// A tyre's force against its slip: rising from 0 to the extremum value at the extremum slip, easing to the asymptote
// value at the asymptote slip and flat beyond; every value is scaled by the stiffness factor.
struct PhysKitTireFunction
{
    float extremumSlip = 1.0f;
    float extremumValue = 0.02f;
    float asymptoteSlip = 2.0f;
    float asymptoteValue = 0.01f;
    float stiffnessFactor = 1000000.0f;
};

// A wheel shape: it adds no solid and no mass to its actor. Each step the kit casts from the shape's origin along its
// -Y axis over suspension travel plus radius; on a hit, a spring-damper pushes the actor up along the ground normal
// and the tyre functions push along the ground against the slip. The wheel rolls about the shape's X axis and heads
// along its Z axis turned about Y by the steer angle (radians).
struct PhysKitWheelDesc
{
    float radius = 1.0f;
    float suspensionTravel = 1.0f;
    // Spring and damper of the suspension; the target value is the fraction of the travel, from full extension, at
    // which the spring pushes nothing.
    PhysKitSpring suspension;
    PhysKitTireFunction longitudinalTire;
    PhysKitTireFunction lateralTire;
    float inverseWheelMass = 1.0f;
    UInt32 wheelFlags = 0;
    float motorTorque = 0.0f;
    float brakeTorque = 0.0f;
    float steerAngle = 0.0f;
};

// What a grounded wheel touches, as of the last step.
struct PhysKitWheelContact
{
    PhysKitShape* otherShape = nullptr;
    Vector3f contactPoint;
    Vector3f contactNormal;
    Vector3f longitudinalDirection;
    Vector3f lateralDirection;
    float contactForce = 0.0f; // of the suspension, along the normal
    float longitudinalSlip = 0.0f;
    float lateralSlip = 0.0f;
};

// A height field's samples: rows along the shape's X, columns along its Z, element row * columns + column, each a
// 32-bit word of kPhysKitHeightField... bits: the signed 16-bit height in bits 0-15, the material of the cell's first
// triangle in bits 16-22 and of its second in bits 24-30 (for the cell whose lowest corner the sample is), and the
// tessellation flag in bit 23 (set: the cell splits along the diagonal from its lowest row and column). The other
// fields are kept for the kit's description; the kit reads only what it needs.
//
// Cell (r, c) lies between samples (r, c) and (r + 1, c + 1). Its first triangle has the corners (r, c), (r, c + 1),
// (r + 1, c + 1), its second (r, c), (r + 1, c + 1), (r + 1, c). Hits name a triangle by its face number
// (r * (columns - 1) + c) * 2, plus 1 for the second.
struct PhysKitHeightFieldDesc
{
    int rows = 0;
    int columns = 0;
    const UInt32* samples = nullptr;
    int sampleStride = 4; // bytes from one sample to the next
    float convexEdgeThreshold = 0.0f;
    float thickness = 0.0f;
    float verticalExtent = 0.0f;
    UInt32 flags = 0;
};
enum
{
    kPhysKitHeightFieldHeightMask = 0xFFFF,
    kPhysKitHeightFieldMaterial0Shift = 16,
    kPhysKitHeightFieldMaterial1Shift = 24,
    kPhysKitHeightFieldMaterialMask = 0x7F,
    kPhysKitHeightFieldTessellationFlag = 1 << 23,
    // The largest grid side a kit takes.
    kPhysKitHeightFieldMaxSide = 8193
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
    Vector3f dimensions;     // box half extents
    float radius = 0.0f;     // sphere and capsule
    float height = 0.0f;     // capsule: length of the cylinder between the caps, along the shape's own Y
    UInt32 capsuleFlags = 0; // kPhysKitCapsule... bits
    PhysKitPose localPose;   // relative to the actor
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
    PhysKitWheelDesc wheel; // kPhysKitShapeWheel
    // Height-field shapes: the field (it must outlive the shape), sample (r, c) standing at (r * rowScale,
    // height * heightScale, c * columnScale) in the shape's frame. Cells whose material (with the high bits added
    // above the sample's seven) equals holeMaterial have no surface.
    PhysKitHeightField* heightField = nullptr; // kPhysKitShapeHeightField
    float heightScale = 1.0f;
    float rowScale = 1.0f;
    float columnScale = 1.0f;
    UInt16 materialIndexHighBits = 0;
    UInt16 holeMaterial = 0;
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
    // The kit material of the surface hit: the shape's, or on a height field the triangle's.
    UInt16 materialIndex = 0;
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

// Joint kinds, by the kit's own numbers. A revolute joint turns about its axis; a distance joint keeps its two anchors
// between a minimum and a maximum distance; a six-degree-of-freedom joint locks, limits or frees each motion along and
// about its frame. The frame of each side: X along the local axis, Y along the local normal, Z their cross product.
enum PhysKitJointType
{
    kPhysKitJointRevolute = 1,
    kPhysKitJointDistance = 6,
    kPhysKitJointD6 = 9
};

// Joint states: not simulated (an actor was released), simulated, broken by its force or torque limit.
enum PhysKitJointState
{
    kPhysKitJointUnbound = 0,
    kPhysKitJointSimulating = 1,
    kPhysKitJointBroken = 2
};

// Revolute flags.
enum
{
    kPhysKitRevoluteLimitEnabled = 1,
    kPhysKitRevoluteMotorEnabled = 2,
    kPhysKitRevoluteSpringEnabled = 4
};

// Distance flags.
enum
{
    kPhysKitDistanceMaxEnabled = 1,
    kPhysKitDistanceMinEnabled = 2,
    kPhysKitDistanceSpringEnabled = 4
};

// Six-degree-of-freedom motions, drive types (bits) and flags.
enum PhysKitD6Motion
{
    kPhysKitMotionLocked = 0,
    kPhysKitMotionLimited = 1,
    kPhysKitMotionFree = 2
};
enum
{
    kPhysKitDrivePosition = 1,
    kPhysKitDriveVelocity = 2
};
enum
{
    kPhysKitD6SlerpDrive = 1
};

struct PhysKitJointLimit
{
    float value = 0.0f; // radians for angles
    float restitution = 0.0f;
    float hardness = 1.0f;
};

struct PhysKitSoftJointLimit
{
    float value = 0.0f; // radians for angles, a distance for the linear limit
    float restitution = 0.0f;
    float spring = 0.0f;
    float damping = 0.0f;
};

struct PhysKitMotor
{
    float velTarget = 3.4028235e38f; // radians per second
    float maxForce = 0.0f;
    bool freeSpin = false;
};

struct PhysKitJointDrive
{
    int driveType = 0; // kPhysKitDrive... bits
    float spring = 0.0f;
    float damping = 0.0f;
    float forceLimit = 3.4028235e38f;
};

// Everything a joint is: the part all kinds share and the part of each kind (only the part of `type` is read). A joint
// keeps its last description, so that SaveJointToDesc and LoadJointFromDesc round-trip whatever the kind.
struct PhysKitJointDesc
{
    PhysKitJointType type = kPhysKitJointD6;
    // Null: the world. Index 0 and 1 frames are in their actor's frame, or in the world for a null actor.
    PhysKitActor* actors[2] = {nullptr, nullptr};
    Vector3f localNormal[2] = {Vector3f(0, 1, 0), Vector3f(0, 1, 0)};
    Vector3f localAxis[2] = {Vector3f(1, 0, 0), Vector3f(1, 0, 0)};
    Vector3f localAnchor[2];
    // The joint breaks when holding it takes more force or torque (about the anchor) than these; the largest float
    // means never.
    float maxForce = 3.4028235e38f;
    float maxTorque = 3.4028235e38f;
    void* userData = nullptr;

    struct Revolute
    {
        PhysKitJointLimit low, high;
        PhysKitMotor motor;
        PhysKitSpring spring;
        float projectionDistance = 1.0f;
        float projectionAngle = 0.0872f;
        int projectionMode = 0;
        UInt32 flags = 0; // kPhysKitRevolute... bits
    } revolute;

    struct Distance
    {
        float minDistance = 0.0f;
        float maxDistance = 0.0f;
        PhysKitSpring spring;
        UInt32 flags = 0; // kPhysKitDistance... bits
    } distance;

    struct D6
    {
        PhysKitD6Motion xMotion = kPhysKitMotionFree, yMotion = kPhysKitMotionFree, zMotion = kPhysKitMotionFree;
        PhysKitD6Motion swing1Motion = kPhysKitMotionFree, swing2Motion = kPhysKitMotionFree;
        PhysKitD6Motion twistMotion = kPhysKitMotionFree;
        PhysKitSoftJointLimit linearLimit, swing1Limit, swing2Limit, twistLimitLow, twistLimitHigh;
        PhysKitJointDrive xDrive, yDrive, zDrive, swingDrive, twistDrive, slerpDrive;
        Vector3f drivePosition;
        Quaternionf driveOrientation = Quaternionf(0, 0, 0, 1);
        Vector3f driveLinearVelocity;
        Vector3f driveAngularVelocity;
        int projectionMode = 0;
        float projectionDistance = 0.1f;
        float projectionAngle = 0.0872f;
        float gearRatio = 1.0f;
        UInt32 flags = 0; // kPhysKitD6SlerpDrive
    } d6;
};

// Character controllers: an upright capsule on a kinematic actor of its own, moved by sweeping rather than by
// simulation. A move lifts the capsule by the step offset, slides it along what it meets (slopes steeper than the
// slope limit count as walls), then sets it down again, keeping the skin width off every surface.
struct PhysKitControllerDesc
{
    Vector3f position;         // the capsule's centre
    float radius = 0.5f;       // positive
    float height = 1.0f;       // of the cylinder between the caps; positive
    float slopeLimit = 0.707f; // cosine of the steepest walkable slope; 0 walks up anything
    float skinWidth = 0.1f;    // 0 or more
    float stepOffset = 0.5f;   // 0 or more
    class PhysKitControllerHitReport* hitReport = nullptr;
    void* userData = nullptr;
    UInt16 group = 0; // collision group of the capsule shape
};

// Collision flags of a move.
enum
{
    kPhysKitControllerSides = 1,
    kPhysKitControllerUp = 2,
    kPhysKitControllerDown = 4
};

// A shape the capsule touched during a move.
struct PhysKitControllerShapeHit
{
    PhysKitController* controller = nullptr;
    PhysKitShape* shape = nullptr;
    Vector3f worldPosition;
    Vector3f worldNormal;
    Vector3f direction;  // of the motion being swept, unit length
    float length = 0.0f; // of that motion
};

class PhysKitControllerHitReport
{
public:
    virtual ~PhysKitControllerHitReport() = default;
    // Called inside MoveController, once per shape hit; must not move or release controllers.
    virtual void OnShapeHit(const PhysKitControllerShapeHit& hit) = 0;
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

// The kit. Its operations are listed once, in PhysKitOperations.def, with a comment each; the interface below, the
// Bullet kit's declaration and the test kits are all made from that list. What every kit shares sits here instead,
// once.
//
// Adding an operation costs its line in the list and its definition in each real kit, nothing else. For example, the
// line
//     // Sets the joint's breaking force (infinite: unbreakable).
//     PHYSKIT_CALL(void, SetBreakForce, (PhysKitJoint* joint, float force), (joint, force))
// makes the pure virtual function here and the override declaration in the Bullet kit, which then defines it beside
// its kind (BulletPhysKitJoint.cpp, say). The null kit of the tests answers it with nothing, and the recording double
// records "SetBreakForce(...)" and passes it on; neither needs editing.
class PhysKit
{
public:
    PhysKit();
    virtual ~PhysKit() = default;

    // --- Shared by every kit ---
    // Where kit errors, assertions and prints go (null: nowhere).
    void SetOutputStream(PhysKitOutputStream* stream) { m_Output = stream; }
    PhysKitOutputStream* GetOutputStream() const { return m_Output; }
    // Reads an SDK parameter by number (0 for a number outside the list).
    float GetParameter(PhysKitParameter parameter) const;
    // The validity test of a shape description: finite pose, sizes, density and mass, positive radius and height,
    // group below 32, a material index other than kPhysKitInvalidMaterialIndex, and the mesh of a mesh shape.
    static bool IsShapeDescValid(const PhysKitShapeDesc& desc);
    // The validity test of a wheel description: finite values, a positive radius and inverse mass, a travel of 0 or
    // more.
    static bool IsWheelDescValid(const PhysKitWheelDesc& desc);
    // The validity test of a joint description: a known kind, finite frames with non-zero axes and normals, limits
    // that are not NaN, and at most one side that is not a dynamic actor.
    bool IsJointDescValid(const PhysKitJointDesc& desc) const;

    // --- Each kit's own ---
#define PHYSKIT_READ(Return, Name, Parameters, Arguments) virtual Return Name Parameters const = 0;
#define PHYSKIT_CALL(Return, Name, Parameters, Arguments) virtual Return Name Parameters = 0;
#include "Runtime/Dynamics/PhysKitOperations.def"

protected:
    // Stores an SDK parameter; false, after a kit error, for a number outside the list or a value that is not finite.
    bool StoreParameter(PhysKitParameter parameter, float value);
    // The kinematic actor carrying a controller's capsule, as every kit makes it; null (after releasing what was made)
    // when the scene refuses it.
    PhysKitActor* CreateControllerActor(PhysKitScene* scene, const PhysKitControllerDesc& desc);
    // Reports a kit error through the output stream, with the place that found it. The call site's file and line
    // come from the compiler's built-ins rather than std::source_location, which clang 14 cannot provide with the
    // system's standard library (the fuzz build).
    void Error(const char* message, const char* file = __builtin_FILE(), int line = __builtin_LINE()) const;

private:
    float m_Parameters[kPhysKitParameterCount];
    PhysKitOutputStream* m_Output = nullptr;
};
