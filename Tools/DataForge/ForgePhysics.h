#pragma once
// Physics objects for data files: the physics settings, physic materials and box, sphere, capsule and mesh colliders
// made from plain descriptions into live engine objects that a DataForge writes like any other.
//
// Part of the settings lives in the physics kit (bounce threshold, sleep velocities, maximum angular velocity,
// minimum penetration), and the manager writes those from the kit; so settings are forged while a kit is at hand:
//
//     PhysicsForgeKit kit;                        // a kit of its own unless physics already has one
//     PhysicsSettingsForge settings;
//     settings.solverIterationCount = 10;
//     mainData.SetGlobalManager(kPhysicsManagerSlot, *ForgePhysicsManager(settings));
//
//     BoxColliderForge ground;
//     ground.size = Vector3f(20, 1, 20);
//     groundObject.AttachComponent(*ForgeBoxCollider(ground));
//
// Every forged object has a run-time instance ID and its fields set; the caller destroys it after writing (before the
// kit goes). Colliders are made without a game object.

#include "Runtime/Math/Vector3.h"
#include "Runtime/Utilities/EngineString.h"

class BoxCollider;
class CapsuleCollider;
class Mesh;
class MeshCollider;
class PhysKit;
class PhysicMaterial;
class PhysicsManager;
class SphereCollider;

// Gives physics a kit of its own (with its scenes) for as long as it lives, when physics has none yet.
class PhysicsForgeKit
{
public:
    PhysicsForgeKit();
    ~PhysicsForgeKit();
    PhysicsForgeKit(const PhysicsForgeKit&) = delete;
    PhysicsForgeKit& operator=(const PhysicsForgeKit&) = delete;

    // False when the kit could not start (then the kit-held settings are written as they read without a kit).
    bool IsRunning() const;

private:
    PhysKit* m_Kit = nullptr;
};

struct PhysicsSettingsForge
{
    Vector3f gravity = Vector3f(0.0f, -9.81f, 0.0f);
    PhysicMaterial* defaultMaterial = nullptr;
    float bounceThreshold = 2.0f;
    float sleepVelocity = 0.15f;
    float sleepAngularVelocity = 0.14f;
    float maxAngularVelocity = 7.0f;
    float minPenetrationForPenalty = 0.01f;
    int solverIterationCount = 6;
    bool raycastsHitTriggers = true;
};

struct PhysicMaterialForge
{
    EngineString name;
    float dynamicFriction = 0.4f;
    float staticFriction = 0.4f;
    float bounciness = 0.0f;
    int frictionCombine = 0; // the kit's combine-mode numbers
    int bounceCombine = 0;
    Vector3f frictionDirection2 = Vector3f(0.0f, 0.0f, 0.0f);
    float dynamicFriction2 = 0.0f;
    float staticFriction2 = 0.0f;
};

// What every collider stores.
struct ColliderForge
{
    PhysicMaterial* material = nullptr;
    bool isTrigger = false;
    bool enabled = true;
    Vector3f center = Vector3f(0.0f, 0.0f, 0.0f);
};

struct BoxColliderForge : ColliderForge
{
    Vector3f size = Vector3f(1.0f, 1.0f, 1.0f);
};

struct SphereColliderForge : ColliderForge
{
    float radius = 0.5f;
};

struct CapsuleColliderForge : ColliderForge
{
    float radius = 0.5f;
    float height = 1.0f;
    int direction = 1; // 0 X, 1 Y, 2 Z
};

// Stores no centre: the mesh's own coordinates place it.
struct MeshColliderForge
{
    PhysicMaterial* material = nullptr;
    bool isTrigger = false;
    bool enabled = true;
    Mesh* mesh = nullptr;
    bool convex = false;
    bool smoothSphereCollisions = false;
};

// A manager holding the settings; the kit-held ones go through the kit, so forge it under a PhysicsForgeKit.
PhysicsManager* ForgePhysicsManager(const PhysicsSettingsForge& settings);
PhysicMaterial* ForgePhysicMaterial(const PhysicMaterialForge& description);
BoxCollider* ForgeBoxCollider(const BoxColliderForge& description);
SphereCollider* ForgeSphereCollider(const SphereColliderForge& description);
CapsuleCollider* ForgeCapsuleCollider(const CapsuleColliderForge& description);
MeshCollider* ForgeMeshCollider(const MeshColliderForge& description);
