#pragma once
// The physics kit's cloth records: cooked cloth meshes, the description a cloth is made from, its settings, and the
// caller's buffers the kit writes each step's result into. The solver behind them is PhysKitClothSimulation; the kit
// owns one per cloth and steps it with its scene.

#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Utilities/Types.h"

struct PhysKitCloth
{
};
// A welded triangle mesh cooked for cloth, shared by any number of cloths.
struct PhysKitClothMesh
{
};

// Cloth flags.
enum
{
    kPhysKitClothPressure = 1,
    kPhysKitClothStatic = 2,
    kPhysKitClothDisableCollision = 4,
    kPhysKitClothSelfCollision = 8,
    kPhysKitClothGravity = 0x20,
    kPhysKitClothBending = 0x40,
    kPhysKitClothDamping = 0x100,
    kPhysKitClothTwoWayCollision = 0x200,
    kPhysKitClothTearable = 0x1000
};

// Cloth mesh flags: 16-bit triangle indices (the only kind cloth takes), and room to tear.
enum
{
    kPhysKitClothMesh16BitIndices = 2,
    kPhysKitClothMeshTearable = 256
};

// Attachment flags.
enum
{
    kPhysKitClothAttachTwoWay = 1,
    kPhysKitClothAttachTearable = 2
};

// What cloth-mesh cooking receives: welded points and 16-bit triangles.
struct PhysKitClothMeshDesc
{
    UInt32 numVertices = 0;
    UInt32 numTriangles = 0;
    UInt32 pointStrideBytes = 12;
    UInt32 triangleStrideBytes = 6;
    const void* points = nullptr;
    const void* triangles = nullptr;
    UInt32 flags = kPhysKitClothMesh16BitIndices;
};

// Where the kit writes a cloth's particles after each step: positions and normals (12-byte vectors), triangle indices
// (16-bit) and, for particles made by tearing, the particle each was torn from. The kit never writes past a maximum,
// and writes each count it produced; a null array or count is skipped.
struct PhysKitClothMeshData
{
    Vector3f* positions = nullptr;
    Vector3f* normals = nullptr;
    UInt32 maxVertices = 0;
    UInt32* numVertices = nullptr;
    UInt16* indices = nullptr;
    UInt32 maxIndices = 0;
    UInt32* numIndices = nullptr;
    UInt16* parentIndices = nullptr;
    UInt32 maxParentIndices = 0;
    UInt32* numParentIndices = nullptr;
};

// The settings a live cloth can change.
struct PhysKitClothParameters
{
    float bendingStiffness = 1.0f;    // 0..1, with kPhysKitClothBending
    float stretchingStiffness = 1.0f; // (0..1]
    float dampingCoefficient = 0.5f;  // 0..1, with kPhysKitClothDamping
    float thickness = 0.01f;          // particle radius against shapes
    float selfCollisionThickness = 0.01f;
    float friction = 0.5f;   // 0..1
    float pressure = 1.0f;   // the closed volume's share of its rest volume, with kPhysKitClothPressure
    float tearFactor = 1.5f; // an edge stretched past this share of its rest length tears (> 1)
    float collisionResponseCoefficient = 0.2f; // share of a contact's push given back to a body (two-way)
    float attachmentResponseCoefficient = 0.2f;
    float attachmentTearFactor = 1.5f;
    Vector3f externalAcceleration;
    UInt32 flags = kPhysKitClothGravity;
    int solverIterations = 5;
};

// How far one particle of a cloth that follows a skin may leave its constrain position p with normal n: it stays
// inside the sphere of radius maxDistance centred at p + n * maxDistance * maxDistanceBias (bias in -1..1) and
// outside the sphere of radius collisionSphereRadius centred at p - n * (collisionSphereRadius +
// collisionSphereDistance), which keeps it off the body the skin covers. A maxDistance of 0 pins it to p.
struct PhysKitClothConstrainCoefficients
{
    float maxDistance = 0.05f;
    float maxDistanceBias = 0.0f;
    float collisionSphereRadius = 0.5f;
    float collisionSphereDistance = 0.0f;
};

struct PhysKitClothDesc
{
    PhysKitClothMesh* clothMesh = nullptr;
    PhysKitClothParameters parameters;
    float density = 1.0f; // mass per unit of area
    // Where the mesh's points are placed; the identity keeps them as given.
    Vector3f globalPosition;
    Quaternionf globalRotation = Quaternionf(0, 0, 0, 1);
    PhysKitClothMeshData meshData;
    UInt16 collisionGroup = 0;
    void* userData = nullptr;
    float wakeUpCounter = 0.4f;
    float sleepLinearVelocity = -1.0f; // negative: the kit's default
    int hierarchicalSolverIterations = 2;
    float relativeGridSpacing = 0.25f;
};
