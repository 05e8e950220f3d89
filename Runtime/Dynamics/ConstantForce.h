#pragma once
// ConstantForce: pushes the Rigidbody of its game object with the same world force, local force, world torque and
// local torque in every fixed step while it is enabled on an active game object. It acts from the fixed-update list
// with key -1, so before the fixed-rate callbacks of scripts (key 0) and before the physics step. Main thread only.

#include "Runtime/GameCode/Behaviour.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Serialize/TransferMacros.h"

class ConstantForce : public Behaviour
{
    TAVIX_DECLARE_OBJECT_CLASS(ConstantForce, Behaviour, kClassIDConstantForce)
    TAVIX_DECLARE_TRANSFER(ConstantForce)
public:
    ConstantForce(MemLabel label, SInt32 creationMode);

    // The four vectors to zero.
    void Reset() override;
    // Applies the four pushes to the game object's body; nothing without one.
    void FixedUpdate() override;
    void JoinUpdateLists() override;
    void LeaveUpdateLists() override;

    const Vector3f& GetForce() const { return m_Force; }
    void SetForce(const Vector3f& force) { m_Force = force; }
    const Vector3f& GetRelativeForce() const { return m_RelativeForce; }
    void SetRelativeForce(const Vector3f& force) { m_RelativeForce = force; }
    const Vector3f& GetTorque() const { return m_Torque; }
    void SetTorque(const Vector3f& torque) { m_Torque = torque; }
    const Vector3f& GetRelativeTorque() const { return m_RelativeTorque; }
    void SetRelativeTorque(const Vector3f& torque) { m_RelativeTorque = torque; }

protected:
    ~ConstantForce() override = default;

private:
    Vector3f m_Force = Vector3f::zero;
    Vector3f m_RelativeForce = Vector3f::zero;
    Vector3f m_Torque = Vector3f::zero;
    Vector3f m_RelativeTorque = Vector3f::zero;
    BehaviourListNode m_UpdateNode{this};
};

void RegisterClass_ConstantForce();
