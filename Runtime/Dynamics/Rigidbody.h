#pragma once
// Rigidbody: makes its game object a simulated body. It owns one dynamic kit actor (in the main scene while its game
// object is active, parked in the never-stepped second scene otherwise, keeping its state), gives it mass, damping,
// gravity, kinematic state, constraints and a collision-detection mode, keeps it in step with the Transform in both
// directions, and offers forces, velocities, sleeping and moves to scripts. The colliders of the game object and of
// its descendants attach their shapes to its actor; the fixed step writes the actor's pose back into the Transform.
//
// Getters read the kit directly, so scripts see the simulated values. Every operation is safe without an actor (the
// kit may refuse to make one, or there is no kit): setters then only store what the component keeps, getters answer
// the stored or neutral values. Main thread only.

#include "Runtime/Dynamics/PhysKit.h"
#include "Runtime/GameCode/Component.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Serialize/TransferMacros.h"
#include "Runtime/Utilities/EngineContainers.h"
#include "Runtime/Utilities/IntrusiveList.h"

class Collider;
struct InterpolationRecord;
struct RaycastHit;

// Frozen axes; the values are the kit's body flags, used unchanged. Other bits are dropped.
enum RigidbodyConstraints
{
    kFreezePositionX = 2,
    kFreezePositionY = 4,
    kFreezePositionZ = 8,
    kFreezeRotationX = 16,
    kFreezeRotationY = 32,
    kFreezeRotationZ = 64,
    kFreezeRotation = 112,
    kConstraintsMask = 0x7E,
};

enum RigidbodyInterpolation
{
    kInterpolateNone = 0,
    kInterpolate = 1,
    kExtrapolate = 2,
};

enum ForceMode
{
    kForceModeForce = 0,
    kForceModeImpulse = 1,
    kForceModeVelocityChange = 2,
    kForceModeAcceleration = 5,
};

// The wake counter of an explicit wake-up: 20 steps of 0.02 s in single precision.
constexpr float kRigidbodyWakeCounter = 0.39999998f;

class Rigidbody : public Component
{
    TAVIX_DECLARE_OBJECT_CLASS(Rigidbody, Component, kClassIDRigidbody)
    TAVIX_DECLARE_TRANSFER(Rigidbody)
public:
    Rigidbody(MemLabel label, SInt32 creationMode);

    // --- Object and Component overrides ---
    void AwakeObject(AwakeMode awakeMode) override;
    // Raises a mass that is not above 1e-7 to 1e-7.
    void CheckConsistency() override;
    void Reset() override;
    // Chooses the actor's contact-report group from the scripts' collision messages.
    void MessageMaskChanged(SInt32 mask) override;
    // Parks the actor in the second scene unless the whole game object is being destroyed.
    void WillDeactivate(DeactivateMode mode) override;

    // --- Services for colliders, joints and the fixed step ---
    // Makes sure the actor exists in the requested scene (moving it between scenes with its state).
    void CreateActor(bool inMainScene);
    // Releases the actor; with rebuild, its colliders attach elsewhere or become static.
    void ReleaseActor(bool rebuildColliders);
    // Places the actor at the Transform's world pose.
    void FetchPoseFromTransform();
    // Centre of mass and inertia from the solid shapes (only while automatic).
    void UpdateMassDistribution();
    void UpdateInterpolationRecord();
    void JoinDepthList();
    // Told by the Transform that it moved (the change mask).
    void TransformChanged(SInt32 changeMask);

    PhysKitActor* GetActor() const { return m_Actor; }
    bool IsActorInMainScene() const { return m_ActorInMainScene; }
    InterpolationRecord* GetInterpolationRecord() const { return m_InterpolationRecord; }
    ListNode<Rigidbody>& GetDepthListNode() { return m_DepthListNode; }
    bool GetTransformDrivesKinematic() const { return m_TransformDrivesKinematic != 0; }

    // --- Script-facing operations ---
    Vector3f GetVelocity() const;
    void SetVelocity(const Vector3f& velocity);
    Vector3f GetAngularVelocity() const;
    void SetAngularVelocity(const Vector3f& velocity);
    float GetDrag() const;
    void SetDrag(float drag);
    float GetAngularDrag() const;
    void SetAngularDrag(float drag);
    float GetMass() const;
    void SetMass(float mass);
    bool GetUseGravity() const;
    void SetUseGravity(bool useGravity);
    bool GetIsKinematic() const;
    void SetIsKinematic(bool kinematic);
    bool GetFreezeRotation() const;
    void SetFreezeRotation(bool freeze);
    int GetConstraints() const;
    void SetConstraints(int constraints);
    int GetCollisionDetectionMode() const { return m_CollisionDetection; }
    void SetCollisionDetectionMode(int mode);
    int GetInterpolation() const { return m_Interpolate; }
    void SetInterpolation(int interpolation);
    Vector3f GetCenterOfMass() const;
    void SetCenterOfMass(const Vector3f& center);
    Vector3f GetWorldCenterOfMass() const;
    Vector3f GetInertiaTensor() const;
    void SetInertiaTensor(const Vector3f& tensor);
    Quaternionf GetInertiaTensorRotation() const;
    void SetInertiaTensorRotation(const Quaternionf& rotation);
    bool GetDetectCollisions() const;
    void SetDetectCollisions(bool detect);
    bool GetUseConeFriction() const;
    void SetUseConeFriction(bool useConeFriction);
    int GetSolverIterationCount() const;
    void SetSolverIterationCount(int count);
    float GetSleepVelocity() const;
    void SetSleepVelocity(float velocity);
    float GetSleepAngularVelocity() const;
    void SetSleepAngularVelocity(float velocity);
    float GetMaxAngularVelocity() const;
    void SetMaxAngularVelocity(float velocity);
    Vector3f GetPosition() const;
    void SetPosition(const Vector3f& position);
    Quaternionf GetRotation() const;
    void SetRotation(const Quaternionf& rotation);

    void AddForce(const Vector3f& force, int mode);
    void AddRelativeForce(const Vector3f& force, int mode);
    void AddTorque(const Vector3f& torque, int mode);
    void AddRelativeTorque(const Vector3f& torque, int mode);
    void AddForceAtPosition(const Vector3f& force, const Vector3f& position, int mode);
    void AddExplosionForce(float force, const Vector3f& position, float radius, float upwardsModifier, int mode);
    Vector3f GetPointVelocity(const Vector3f& worldPoint) const;
    Vector3f GetRelativePointVelocity(const Vector3f& localPoint) const;
    void MovePosition(const Vector3f& position);
    void MoveRotation(const Quaternionf& rotation);
    void SetDensity(float density);
    void Sleep();
    void WakeUp();
    bool IsSleeping() const;
    // Sweeps the body's shapes along the direction (unit length) up to the distance (infinity sweeps 1000000) against
    // static and dynamic shapes; the first hit. False without an actor or a hit.
    bool SweepTest(const Vector3f& direction, float distance, RaycastHit& hit);
    // Every hit of the same sweep (at most 128); empty without an actor. The list is reused by the next call.
    const EngineVector<RaycastHit>& SweepTestAll(const Vector3f& direction, float distance);
    // The closest point of the shapes' world bounds to the position and its squared distance.
    Vector3f ClosestPointOnBounds(const Vector3f& position, float* squaredDistance = nullptr) const;

    // Registers "OnTransformChanged" for the class.
    static void InitializeClass();

protected:
    ~Rigidbody() override;

private:
    void SetBodyFlag(UInt32 flag, bool raise);
    bool HasBodyFlag(UInt32 flag) const;

    ListNode<Rigidbody> m_DepthListNode{this};
    PhysKitActor* m_Actor = nullptr;
    float m_Mass = 1.0f;
    float m_Drag = 0.0f;
    float m_AngularDrag = 0.05f;
    bool m_ActorInMainScene = false;
    bool m_AutoMassDistribution = true;
    bool m_UseGravity = true;
    bool m_IsKinematic = false;
    SInt32 m_Constraints = 0;
    SInt32 m_CollisionDetection = 0;
    SInt32 m_AppliedCollisionDetection = 0;
    UInt8 m_Interpolate = 0;
    SInt32 m_TransformDrivesKinematic = 0;
    InterpolationRecord* m_InterpolationRecord = nullptr;
};

void RegisterClass_Rigidbody();
