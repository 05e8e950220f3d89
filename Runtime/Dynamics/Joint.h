#pragma once
// Joint: the base of the joint components. It ties the Rigidbody of its game object to a connected body (or to the
// world when there is none) through one kit joint in the main scene, which it owns. The base keeps what all joints
// share (connected body, anchor and axis in the own body's local space, break force and torque) and the rules of the
// kit joint's life: made when the component wakes on an active game object, reloaded in place when settings change,
// made afresh when the bodies' actors change, released on deactivation and destruction. Each kind fills the part of
// the kit description that is its own (FillKitDesc).
//
// Bodies tell their joints when they release or make their actors (JointsActorReleased / JointsActorCreated), so a
// kit joint never outlives an actor it names and comes back once both actors exist again. Main thread only.

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Dynamics/PhysKit.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/GameCode/Component.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Serialize/TransferMacros.h"
#include "Runtime/Utilities/IntrusiveList.h"

class Rigidbody;
class Transform;

// Degrees to the kit's radians and back, in double precision with single-precision pi.
float JointDegreesToRadians(float degrees);
float JointRadiansToDegrees(float radians);
// A break limit for the kit: infinity becomes the largest float.
float JointKitBreakLimit(float limit);

class Joint : public Component
{
    TAVIX_DECLARE_OBJECT_CLASS(Joint, Component, kClassIDJoint)
public:
    Joint(MemLabel label, SInt32 creationMode);

    // --- Object and Component overrides ---
    void AwakeObject(AwakeMode awakeMode) override;
    void WillDeactivate(DeactivateMode mode) override;
    // The anchor at the top of the local bounds (or the origin), the axis along x.
    void Reset() override;
    // A joint cannot connect its body to itself.
    void CheckConsistency() override;

    // --- Script-facing operations ---
    Rigidbody* GetConnectedBody() const;
    void SetConnectedBody(Rigidbody* body);
    const Vector3f& GetAxis() const { return m_Axis; }
    void SetAxis(const Vector3f& axis);
    const Vector3f& GetAnchor() const { return m_Anchor; }
    void SetAnchor(const Vector3f& anchor);
    float GetBreakForce() const { return m_BreakForce; }
    void SetBreakForce(float force);
    float GetBreakTorque() const { return m_BreakTorque; }
    void SetBreakTorque(float torque);

    // --- For the physics manager, bodies and tests ---
    PhysKitJoint* GetKitJoint() const { return m_Joint; }
    // The kit broke and released the joint.
    void ForgetBrokenKitJoint() { m_Joint = nullptr; }
    // Makes the kit joint, or loads the current settings into the live one.
    virtual void Create();
    // The world anchor, axis and normal of the joint frame from the own Transform.
    virtual void CalculateGlobalHingeSpace(Vector3f& anchor, Vector3f& axis, Vector3f& normal) const;

protected:
    ~Joint() override;

    template <class TransferFunction> void TransferConnectedBody(TransferFunction& transfer);
    template <class TransferFunction> void TransferBreakLimits(TransferFunction& transfer);

    // The kit kind and the kind's own settings.
    virtual PhysKitJointType GetKitType() const = 0;
    virtual void FillKitDesc(PhysKitJointDesc& desc) = 0;
    // What a frame update changes besides the frames (the ragdoll joint re-limits its angular motions).
    virtual void FixUpFrameUpdate(PhysKitJointDesc& desc) { (void)desc; }
    // The configurable joint may put its own body into the kit's second slot.
    virtual bool SwapsBodies() const { return false; }

    // Fills the shared part of the description and the actors (making sure both bodies have them); false when the own
    // game object has no body, so no kit joint can be made. Releases a live kit joint whose actors changed, and
    // computes fresh frames whenever a kit joint is to be made.
    bool SetupJointDesc(PhysKitJointDesc& desc);
    // Computes the frames: parts 1 the normals and axes, 2 the anchors.
    void SetupAxes(PhysKitJointDesc& desc, int parts) const;
    // Reads the live kit joint, lets `change` alter it, and loads it back; nothing without a kit joint.
    template <class Change> void UpdateKitJoint(Change change);
    // The frame update of the axis, anchor and second-axis setters: only on an active game object with a kit joint.
    void UpdateFrames(int parts);
    void ReleaseKitJoint();
    // The own game object's Transform, or null.
    Transform* GetOwnTransform() const;

    PhysKitJoint* m_Joint = nullptr;
    Vector3f m_Anchor = Vector3f(0.0f, 0.0f, 0.0f);
    Vector3f m_Axis = Vector3f(1.0f, 0.0f, 0.0f);
    bool m_DidSetupAxes = false;
    float m_BreakForce;
    float m_BreakTorque;
    PPtr<Rigidbody> m_ConnectedBody;

private:
    friend void JointsActorReleased(Rigidbody& body);
    friend void JointsActorCreated(Rigidbody& body);
    // Whether the joint names the body as its own or its connected body.
    bool Involves(const Rigidbody& body) const;
    // Create's work (virtual so that the configurable joint can follow its own order).
    void CreateKitJoint();

    bool m_Creating = false;

    ListNode<Joint> m_JointNode{this};
};

void RegisterClass_Joint();

// Told by a body just before it releases its actor: its joints release their kit joints.
void JointsActorReleased(Rigidbody& body);
// Told by a body that made its actor in the main scene: its joints on active game objects make their kit joint (or make
// it again with this actor) once every actor they need exists.
void JointsActorCreated(Rigidbody& body);

template <class TransferFunction> void Joint::TransferConnectedBody(TransferFunction& transfer)
{
    transfer.Transfer(m_ConnectedBody, "m_ConnectedBody", TransferMetaFlags(2048));
}

template <class TransferFunction> void Joint::TransferBreakLimits(TransferFunction& transfer)
{
    TRANSFER(m_BreakForce);
    TRANSFER(m_BreakTorque);
}

template <class Change> void Joint::UpdateKitJoint(Change change)
{
    PhysKit* kit = GetPhysKit();
    if (m_Joint == nullptr || kit == nullptr)
        return;
    PhysKitJointDesc desc;
    kit->SaveJointToDesc(m_Joint, desc);
    change(desc);
    kit->LoadJointFromDesc(m_Joint, desc);
}
