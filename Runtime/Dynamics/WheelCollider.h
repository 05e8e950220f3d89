#pragma once
// WheelCollider: turns a point of a Rigidbody into a vehicle wheel. The kit's wheel shape casts down from the centre
// over the suspension travel plus the radius, pushes the body up with the suspension spring and along the ground with
// the two tyre curves, and turns its axle by the motor and brake torques. The component stores the geometry, the
// suspension, the wheel mass and the curves; motor torque, brake torque and steer angle live in the kit shape only, so
// every new shape starts them at 0. Without a body up the hierarchy there is no shape, and an error says so.

#include "Runtime/Dynamics/Collider.h"
#include "Runtime/Dynamics/JointRecords.h"

// A tyre's force against its slip (see PhysKitTireFunction), as scripts and files hold it.
struct WheelFrictionCurve
{
    DECLARE_SERIALIZE(WheelFrictionCurve)
    float extremumSlip = 1.0f;
    float extremumValue = 20000.0f;
    float asymptoteSlip = 2.0f;
    float asymptoteValue = 10000.0f;
    float stiffness = 1.0f;

    bool operator==(const WheelFrictionCurve& other) const = default;
};

template <class TransferFunction> void WheelFrictionCurve::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(extremumSlip, "extremumSlip", TransferMetaFlags(0x800));
    transfer.Transfer(extremumValue, "extremumValue", TransferMetaFlags(0x800));
    transfer.Transfer(asymptoteSlip, "asymptoteSlip", TransferMetaFlags(0x800));
    transfer.Transfer(asymptoteValue, "asymptoteValue", TransferMetaFlags(0x800));
    transfer.Transfer(stiffness, "stiffnessFactor", TransferMetaFlags(0x800));
}

// What a grounded wheel touches.
struct WheelGroundHit
{
    Vector3f point;
    Vector3f normal;
    Vector3f forwardDir;
    Vector3f sidewaysDir;
    float force = 0.0f;
    float forwardSlip = 0.0f;
    float sidewaysSlip = 0.0f;
    Collider* collider = nullptr;
};

class WheelCollider : public Collider
{
    TAVIX_DECLARE_OBJECT_CLASS(WheelCollider, Collider, kClassIDWheelCollider)
    TAVIX_DECLARE_TRANSFER(WheelCollider)
public:
    WheelCollider(MemLabel label, SInt32 creationMode);

    void AwakeObject(AwakeMode awakeMode) override;
    void Reset() override;
    // A wheel just added fits the bounds of what its game object draws.
    void ResetFromSiblings() override;
    void Create(Rigidbody* ignoredBody) override;
    void ScaleChanged() override;
    // Re-poses the shape and wakes the body; never re-attaches on a parent change and never touches the mass.
    void TransformChanged(UInt32 changeMask) override;

    // Stored settings, unscaled. Each setter that reaches a shape wakes the body.
    const Vector3f& GetCenter() const { return m_Center; }
    void SetCenter(const Vector3f& center);
    float GetRadius() const { return m_Radius; }
    void SetRadius(float radius);
    float GetSuspensionDistance() const { return m_SuspensionDistance; }
    void SetSuspensionDistance(float distance);
    const JointSpring& GetSuspensionSpring() const { return m_SuspensionSpring; }
    void SetSuspensionSpring(const JointSpring& spring);
    float GetMass() const { return m_Mass; }
    // Stored no lower than 0.00001.
    void SetMass(float mass);
    const WheelFrictionCurve& GetForwardFriction() const { return m_ForwardFriction; }
    void SetForwardFriction(const WheelFrictionCurve& curve);
    const WheelFrictionCurve& GetSidewaysFriction() const { return m_SidewaysFriction; }
    void SetSidewaysFriction(const WheelFrictionCurve& curve);

    // Kit state: nothing is stored without a shape, and the getters answer 0.
    void SetMotorTorque(float torque);
    float GetMotorTorque() const;
    void SetBrakeTorque(float torque);
    float GetBrakeTorque() const;
    // Degrees.
    void SetSteerAngle(float degrees);
    float GetSteerAngle() const;
    // Axle revolutions per minute.
    float GetRpm() const;
    bool GetIsGrounded() const;
    // False without a shape or a contact, leaving the hit untouched.
    bool GetGroundHit(WheelGroundHit& hit) const;

    float GetScaledRadius() const;
    float GetScaledSuspensionDistance() const;

protected:
    ~WheelCollider() override = default;
    Vector3f GetShapeWorldPosition() const override;

private:
    PhysKitWheelDesc KitDesc() const;
    // Writes the description back to the shape and wakes the body.
    void Push(const PhysKitWheelDesc& desc);
    void WakeBody();

    Vector3f m_Center;
    JointSpring m_SuspensionSpring;
    WheelFrictionCurve m_ForwardFriction;
    WheelFrictionCurve m_SidewaysFriction;
    float m_Radius = 1.0f;
    float m_SuspensionDistance = 0.1f;
    float m_Mass = 1.0f;
};

void RegisterClass_WheelCollider();
