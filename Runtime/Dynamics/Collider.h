#pragma once
// Collider: the abstract component every collision shape derives from. A collider owns at most one kit shape, which
// lives on the actor of the nearest active Rigidbody on its own game object or an ancestor (the collider is then
// part of that body) or, without one, on a static actor of its own in the main scene. The kit shape's user data is
// the collider; a static actor's user data is null, a body actor's is its Rigidbody, and that word alone says whether
// a shape sits on a body. The shape's collision group is the game object's layer, its material the kit index of
// "m_Material" (0, the default material, when there is none).
//
// A collider never moves its shape between actors: it releases it and creates a new one. The shape exists only while
// the game object is active and the collider enabled; without a kit nothing is ever created. Subclasses fill a shape
// description in Create and hand it to CreateShape. Main thread only.

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Dynamics/PhysKit.h"
#include "Runtime/GameCode/Component.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Serialize/TransferMacros.h"

class PhysicMaterial;
class Rigidbody;
class Transform;
class Ray;
struct RaycastHit;

// What colliders pass to TransformChanged besides the Transform's own bits.
enum ColliderChangeMask : UInt32
{
    kColliderSettingChanged = 0x80000000u,
    kColliderCenterChanged = 0x80000003u,
};

class Collider : public Component
{
    TAVIX_DECLARE_OBJECT_CLASS(Collider, Component, kClassIDCollider)
    TAVIX_DECLARE_TRANSFER(Collider)
public:
    Collider(MemLabel label, SInt32 creationMode);

    // --- Object and Component overrides ---
    void AwakeObject(AwakeMode awakeMode) override;
    // Only a static actor follows the scripts: group 2 when one handles "OnCollisionStay", 1 for "OnCollisionEnter"
    // or "OnCollisionExit", else 0. A body's actor is the Rigidbody's business.
    void MessageMaskChanged(SInt32 mask) override;
    void WillDeactivate(DeactivateMode mode) override;

    // --- Collider operations, in slot order ---
    // Stores the flag; a change releases the shape and, when active and enabled, creates it again.
    virtual void SetEnabled(bool enabled);
    // The kit's world bounds of the shape; the transform position with zero extents without a shape.
    virtual AABB GetBounds();
    // Builds the shape (releasing an old one first), never on the ignored body.
    virtual void Create(Rigidbody* ignoredBody) = 0;
    // Pushes the scaled dimensions to the existing shape.
    virtual void ScaleChanged() = 0;
    // Releases the shape (only the shape on a body actor; the whole static actor otherwise).
    virtual void Cleanup();
    // Cleanup and Create, when a shape exists.
    virtual void ReCreate();
    // The shape's pose relative to the body's Transform; false (logged) when not finite.
    virtual bool GetRelativeToBodyPose(const Transform& own, const Transform& body, PhysKitPose& pose);
    // Re-attaches on a parent change, re-poses the shape, updates the body's mass and the scale as the mask says.
    virtual void TransformChanged(UInt32 changeMask);
    // Places a static shape at the Transform's world pose.
    virtual void PlaceAtTransformPose();
    // Re-poses an existing shape: relative to its body when it has one (left as it was when that pose is not
    // finite), else at the world pose.
    void RePoseShape();
    // The continuous-collision skeleton of the shape, or null.
    virtual PhysKitCCDSkeleton* CreateCCDSkeleton(float scale);
    // The texture coordinate of a hit at the world point, for a collider whose surface maps texture space by
    // position (the mesh collider looks its triangle up instead); false for the others.
    virtual bool GetHitTextureCoord(const Vector3f& point, Vector2f& textureCoord) const
    {
        (void)point;
        (void)textureCoord;
        return false;
    }

    // --- Settings ---
    bool GetEnabled() const { return m_Enabled; }
    bool GetIsTrigger() const { return m_IsTrigger; }
    // Stores the flag; with a shape, sets the kit trigger flags and ray-test exclusion and updates the body's mass.
    void SetIsTrigger(bool trigger);
    PPtr<PhysicMaterial> GetSharedMaterial() const { return m_Material; }
    // Stores the reference; with a shape, sets the shape's kit material index.
    void SetMaterial(PPtr<PhysicMaterial> material);
    // The collider's own instance of its material (made on first use), stored as its material.
    PhysicMaterial* GetMaterial();
    // The kit material index of "m_Material"; 0 when null or unresolved.
    int GetMaterialIndex() const;

    // --- Queries ---
    // The owning Rigidbody of the shape's actor; null without a shape or on a static actor.
    Rigidbody* GetAttachedRigidbody() const;
    // The point of the world bounds closest to the position, and its squared distance.
    Vector3f ClosestPointOnBounds(const Vector3f& position, float& sqrDistance);
    // The kit's ray test against this shape alone; an infinite distance tests as far as the largest float.
    bool Raycast(const Ray& ray, float maxDistance, RaycastHit& hit);

    // --- Services for bodies, joints and cloth ---
    PhysKitShape* GetShapeIfExists() const { return m_Shape; }
    // The shape, created first when the collider is active and enabled.
    PhysKitShape* GetShape();
    // Create (body) when the game object is active and the collider enabled.
    void CreateIgnoringRigidbody(Rigidbody* body);
    // Asks the body owning the shape's actor to recompute its mass distribution.
    void UpdateRigidbodyMass();
    // The nearest active Rigidbody on this game object or an ancestor, skipping the ignored one.
    Rigidbody* FindBodyToAttach(Rigidbody* ignored) const;

    // Registers "OnLayersChanged", "ForceRecreateCollider" and "OnTransformChanged" for every collider class.
    static void InitializeClass();

protected:
    ~Collider() override;

    // The common part of every Create: trigger flags, user data, material, group, then the shape on the body's
    // actor or on a new static actor.
    void CreateShape(PhysKitShapeDesc& desc, bool applyMaterial, Rigidbody* ignoredBody);
    // The world position where the shape sits: the Transform's, or that of a centre point in local space.
    virtual Vector3f GetShapeWorldPosition() const;
    // The world rotation the shape takes (subclasses turn it to their axis).
    virtual Quaternionf GetShapeWorldRotation() const;
    // The Transform's lossy world scale; (1, 1, 1) without a Transform.
    Vector3f GetTransformScale() const;
    // A point of the game object's local space in the world, scale included.
    Vector3f LocalPointToWorld(const Vector3f& localPoint) const;

    PPtr<PhysicMaterial> m_Material;
    PhysKitShape* m_Shape = nullptr;
    bool m_IsTrigger = false;
    bool m_Enabled = true;
};

// The largest finite float, which ray tests use for an infinite distance.
constexpr float kPhysicsMaxRayDistance = 3.4028235e38f;

void RegisterClass_Collider();
