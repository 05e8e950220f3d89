#pragma once
// PhysicsManager: the global manager (slot 10) of the physics settings that the game ships in its global settings,
// and the owner of the process-wide kit state. The player hands the kit over with SetPhysKit before the classes are
// initialized; the class initialization then makes the main scene, which every active body, static collider and
// joint lives in, and the never-stepped second scene, where bodies of inactive game objects are parked with their
// state. Without a kit there are no scenes and every physics operation does nothing.
//
// The manager keeps gravity, the default material, the solver iteration count for new bodies, whether ray tests see
// triggers and the layer collision matrix. Bounce threshold, sleep velocities, maximum angular velocity and minimum
// penetration are not duplicated: they live in the kit's parameters, are read from there when written or asked for,
// and are pushed there when read. The fixed step itself, the report queues and pose smoothing are in
// PhysicsSimulation.h. Main thread only.

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Dynamics/PhysicsSimulation.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Serialize/TransferMacros.h"
#include "Runtime/Utilities/EngineContainers.h"

class Collider;
class PhysKit;
struct PhysKitScene;
class PhysicMaterial;
class Ray;
struct RaycastHit;

// The layers the collision matrix covers.
constexpr int kPhysicsLayerCount = 32;

// Hands the kit to physics (null: no physics). Set it before the class initialization, which makes the scenes, and
// leave it until after the clean-up; the caller keeps ownership.
void SetPhysKit(PhysKit* kit);
// The kit, or null when physics runs without one.
PhysKit* GetPhysKit();
// The simulated scene; null without a kit.
PhysKitScene* PhysicsSceneInstance();
// The scene that is never simulated, where parked bodies keep their state; null without a kit.
PhysKitScene* PhysicsInactiveSceneInstance();

class PhysicsManager : public GlobalGameManager
{
    TAVIX_DECLARE_OBJECT_CLASS(PhysicsManager, GlobalGameManager, kClassIDPhysicsManager)
    TAVIX_DECLARE_TRANSFER(PhysicsManager)
public:
    PhysicsManager(MemLabel label, SInt32 creationMode);

    // The manager in slot 10, or null.
    static PhysicsManager* Instance();

    // --- Object overrides ---
    // Pushes gravity, the layer matrix and (when this is the slot's manager) the default material into the kit.
    void AwakeObject(AwakeMode awakeMode) override;
    // Gravity, a 32-word layer matrix, 6 solver iterations and the kit's skin width back to their start values.
    void Reset() override;

    // --- Manager hooks ---
    // The fixed step and pose smoothing (PhysicsSimulation.h), called by the player loop.
    void BeforeFixedSteps() override { PhysicsRestoreSimulatedPoses(); }
    void FixedStep() override { PhysicsSimulate(); }
    void AfterFixedSteps() override { PhysicsInterpolate(); }
    // Character controllers' Transforms follow their kit controllers once a frame, after the scripts' Update.
    void AfterUpdate() override;
    void ZeroTimeStep() override { PhysicsSimulateZeroStep(); }
    // After a level load destroyed the previous objects: rebuilds the main scene when nothing is left in it.
    void ResetForSceneLoad() override { ResetSceneIfEmpty(); }
    void ResetSceneIfEmpty();

    // --- Settings (the script class Physics) ---
    const Vector3f& GetGravity() const { return m_Gravity; }
    void SetGravity(const Vector3f& gravity);
    float GetBounceThreshold() const;
    void SetBounceThreshold(float threshold);
    float GetSleepVelocity() const;
    void SetSleepVelocity(float velocity);
    float GetSleepAngularVelocity() const;
    void SetSleepAngularVelocity(float velocity);
    float GetMaxAngularVelocity() const;
    void SetMaxAngularVelocity(float velocity);
    // 1 without a kit.
    float GetMinPenetrationForPenalty() const;
    void SetMinPenetrationForPenalty(float penetration);
    int GetSolverIterationCount() const { return m_SolverIterationCount; }
    // Clamped to 1..100; nothing without a kit. Existing bodies keep their count.
    void SetSolverIterationCount(int count);
    bool GetRaycastsHitTriggers() const { return m_RaycastsHitTriggers; }
    void SetRaycastsHitTriggers(bool hit) { m_RaycastsHitTriggers = hit; }
    // Has no effect on the simulation; answers 0.
    float GetPenetrationPenaltyForce() const { return 0.0f; }

    PPtr<PhysicMaterial> GetDefaultMaterial() const { return m_DefaultMaterial; }
    // Stores the reference and loads its settings into the kit's material 0.
    void SetDefaultMaterial(PPtr<PhysicMaterial> material);
    // Loads the default material's settings, or the built-in ones without it, into the kit's material 0.
    void ApplyDefaultMaterial();

    // The stored layer matrix: bit j of word i is set when layers i and j collide.
    const EngineVector<UInt32>& GetLayerCollisionMatrix() const { return m_LayerCollisionMatrix; }
    // Pushes the matrix into the kit's group collision flags; of an asymmetric pair the smaller layer's word decides.
    void ApplyLayerCollisionMatrix();

    // --- Queries against the main scene (PhysicsQueries.cpp) ---
    // Directions are unit vectors. A layer mask admits the shapes of the layers whose bits are set; static and
    // dynamic shapes alike. A distance of +infinity reaches as far as a ray (or a sweep of 1000000) can. Without a
    // kit nothing is hit. The list-returning queries reuse one list each: copy it before the next call of the same
    // query.

    // The closest hit of the ray.
    bool Raycast(const Ray& ray, float maxDistance, RaycastHit& hit, UInt32 layerMask);
    // Whether the ray hits anything; also the manager hook through which rendering tests what blocks a ray.
    bool RaycastAny(const Ray& ray, float maxDistance, SInt32 layerMask) override;
    // Every hit of the ray, in the order the kit finds them (not sorted by distance).
    const EngineVector<RaycastHit>& RaycastAll(const Ray& ray, float maxDistance, UInt32 layerMask);
    // The first hit of the capsule (segment p0-p1, radius) swept along the direction for the distance; the hit's
    // distance is how far the capsule travelled. A sphere cast is a capsule whose end points coincide.
    bool CapsuleCast(const Vector3f& p0, const Vector3f& p1, float radius, const Vector3f& direction, float distance,
                     RaycastHit& hit, UInt32 layerMask);
    // Every hit of the same sweep, nearest first, at most 128.
    const EngineVector<RaycastHit>& CapsuleCastAll(const Vector3f& p0, const Vector3f& p1, float radius,
                                                   const Vector3f& direction, float distance, UInt32 layerMask);
    // Whether any shape overlaps the sphere / the capsule.
    bool CheckSphere(const Vector3f& center, float radius, UInt32 layerMask);
    bool CheckCapsule(const Vector3f& p0, const Vector3f& p1, float radius, UInt32 layerMask);
    // The colliders whose shapes overlap the sphere, once per overlapping shape, in the kit's order.
    const EngineVector<Collider*>& OverlapSphere(const Vector3f& center, float radius, UInt32 layerMask);

    // --- Collision filtering ---
    // Lets one pair of colliders pass through each other (or collide again). Both need a kit shape; the setting is
    // lost when either shape is made again.
    void IgnoreCollision(Collider& a, Collider& b, bool ignore);
    // Whether layers a and b collide, in the kit and in the stored matrix; layers outside 0..31 are refused.
    void IgnoreLayerCollision(int a, int b, bool ignore);
    // What the kit holds for the pair (false for layers outside 0..31).
    bool GetIgnoreLayerCollision(int a, int b) const;

    // --- Extra cloth scenes (PhysicsManager_ExtraScenes.cpp) ---
    // Cloth that follows a skin lives in scenes of its own, stepped once a frame with a smoothed frame time, each
    // scene in a job of its own. The slots: 4 per processor, at most 32, or 1 on a single processor.
    // The scene a new skinned cloth goes into: the first slot's scene without cloth (made in the first empty slot
    // when needed), else the one holding the fewest particles, the earlier slot on a tie; null without a kit.
    static PhysKitScene* FindExtraSceneForCloth();
    // Once a frame before rendering: smooths the frame time, skins the renderers carrying cloth, steps every scene
    // with cloth and releases those left without. Steps nothing while the smoothed time is 0, which would scale
    // gravity without bound.
    void StepExtraScenes();
    void BeforeRendering() override { StepExtraScenes(); }
    // After the render device rebuilt its resources: every cloth in an extra scene takes its skin again.
    static void RefreshExtraSceneCloths();
    float GetSmoothedFrameTime() const { return m_SmoothedFrameTime; }
    static int GetExtraSceneSlotCount();
    // The scene in the slot; null when empty or past the slots.
    static PhysKitScene* GetExtraScene(int slot);

    // Registers the old field name and, with a kit, makes the scenes.
    static void InitializeClass();
    // Releases the scenes and what is left in them.
    static void CleanupClass();

protected:
    ~PhysicsManager() override;

private:
    Vector3f m_Gravity;
    PPtr<PhysicMaterial> m_DefaultMaterial;
    SInt32 m_SolverIterationCount = 6;
    bool m_RaycastsHitTriggers = true;
    EngineVector<UInt32> m_LayerCollisionMatrix;
    EngineVector<Collider*> m_OverlapResults;
    float m_SmoothedFrameTime = 0.0f;
};

// What the extra cloth scenes call in the rendering side, built later. With nothing registered no renderer is skinned
// for cloth.
struct ExtraClothSceneHooks
{
    // Skins the renderers that carry a cloth into CPU memory; each hands its vertices to its cloth.
    void (*SkinClothRenderers)();
    // After the steps: those renderers take the vertices their cloths wrote back.
    void (*UploadClothRenderers)();
};
// Registers the hooks (the table must outlive its use); null removes them.
void SetExtraClothSceneHooks(const ExtraClothSceneHooks* hooks);
// Releases the extra scenes that hold no cloth, or every one (at shutdown, when no cloth is left).
void ReleaseExtraScenes(bool all);

void RegisterClass_PhysicsManager();
