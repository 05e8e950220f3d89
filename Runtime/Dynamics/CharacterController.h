#pragma once
// CharacterController: the collider that moves a character by sweeping an upright capsule through the world instead
// of simulating it. Scripts drive it: Move sweeps by a displacement and answers which sides touched something;
// SimpleMove takes a horizontal speed and adds gravity itself. Every shape touched reaches the game object's scripts
// as "OnControllerColliderHit". It owns one kit controller, whose capsule shape is the collider's shape, so queries and
// reports see it as an ordinary collider. Main thread only.

#include "Runtime/Dynamics/Collider.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Utilities/IntrusiveList.h"

// Collision flags of a move.
enum CollisionFlags
{
    kCollidedSides = 1,
    kCollidedAbove = 2,
    kCollidedBelow = 4
};

// One shape a move touched, queued during the kit's move and dispatched after it.
struct ControllerHitRecord
{
    Collider* collider = nullptr;
    Vector3f point;
    Vector3f normal;
    Vector3f moveDirection;
    float moveLength = 0.0f;
};

class CharacterController : public Collider
{
    TAVIX_DECLARE_OBJECT_CLASS(CharacterController, Collider, kClassIDCharacterController)
    TAVIX_DECLARE_TRANSFER(CharacterController)
public:
    CharacterController(MemLabel label, SInt32 creationMode);

    // --- Object, Component and Collider overrides ---
    void AwakeObject(AwakeMode awakeMode) override;
    // Radius 0.3, height 2, slope 45, step 0.3, skin 0.08, no minimum move, centre at the origin.
    void Reset() override;
    // A cube around the world centre with the radius (scaled) as half size.
    AABB GetBounds() override;
    void Create(Rigidbody* ignoredBody) override;
    void ScaleChanged() override;
    void Cleanup() override;
    void TransformChanged(UInt32 changeMask) override;

    // --- Script-facing operations ---
    // Sweeps by the motion; the collision flags (kCollided... bits), 0 without a kit controller.
    int Move(const Vector3f& motion);
    // Moves at the horizontal speed for this frame with gravity; whether the move ended on the ground.
    bool SimpleMove(const Vector3f& speed);
    bool IsGrounded() const { return (m_CollisionFlags & kCollidedBelow) != 0; }
    const Vector3f& GetVelocity() const { return m_Velocity; }
    int GetCollisionFlags() const { return int(m_CollisionFlags); }
    float GetRadius() const { return m_Radius; }
    void SetRadius(float radius);
    float GetHeight() const { return m_Height; }
    void SetHeight(float height);
    const Vector3f& GetCenter() const { return m_Center; }
    void SetCenter(const Vector3f& center);
    float GetSlopeLimit() const { return m_SlopeLimit; }
    void SetSlopeLimit(float degrees);
    float GetStepOffset() const { return m_StepOffset; }
    void SetStepOffset(float offset);
    bool GetDetectCollisions() const { return m_DetectCollisions; }
    void SetDetectCollisions(bool detect);
    float GetSkinWidth() const { return m_SkinWidth; }
    float GetMinMoveDistance() const { return m_MinMoveDistance; }

    PhysKitController* GetKitController() const { return m_Controller; }
    // The kit's capsule size from the settings and the Transform's scale: radius, and the height between the caps.
    void GetKitCapsuleSize(float& radius, float& height) const;
    // The slope limit as the kit takes it: the cosine, 0 for limits past 90 degrees.
    static float KitSlopeLimit(float degrees);

    // Places every controller's Transform where the kit's last update published it (once a frame, after Update).
    static void UpdateAll();

protected:
    ~CharacterController() override;
    Vector3f GetShapeWorldPosition() const override;

private:
    void PushCapsuleSize();

    PhysKitController* m_Controller = nullptr;
    float m_MinMoveDistance = 0.0f;
    float m_SkinWidth = 0.08f;
    float m_SlopeLimit = 45.0f;
    float m_StepOffset = 0.3f;
    float m_Height = 2.0f;
    float m_Radius = 0.3f;
    Vector3f m_Center = Vector3f(0.0f, 0.0f, 0.0f);
    bool m_DetectCollisions = true;
    float m_VerticalSpeed = 0.0f;
    Vector3f m_Velocity = Vector3f(0.0f, 0.0f, 0.0f);
    Vector3f m_SimpleMoveVelocity = Vector3f(0.0f, 0.0f, 0.0f);
    UInt32 m_CollisionFlags = 0;
    ListNode<CharacterController> m_ControllerNode{this};
};

void RegisterClass_CharacterController();
