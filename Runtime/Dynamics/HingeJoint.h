#pragma once
// HingeJoint: two bodies (or a body and the world) turning about one common axis, with an optional spring towards a
// target angle, a motor towards a target speed and angle limits with bounce, each behind its own switch. It reports
// the hinge's angle and speed in degrees.

#include "Runtime/Dynamics/Joint.h"
#include "Runtime/Dynamics/JointRecords.h"

class HingeJoint : public Joint
{
    TAVIX_DECLARE_OBJECT_CLASS(HingeJoint, Joint, kClassIDHingeJoint)
    TAVIX_DECLARE_TRANSFER(HingeJoint)
public:
    HingeJoint(MemLabel label, SInt32 creationMode);

    const JointMotor& GetMotor() const { return m_Motor; }
    void SetMotor(const JointMotor& motor);
    const JointLimits& GetLimits() const { return m_Limits; }
    // Also sends the motor again.
    void SetLimits(const JointLimits& limits);
    const JointSpring& GetSpring() const { return m_Spring; }
    void SetSpring(const JointSpring& spring);
    bool GetUseMotor() const { return m_UseMotor; }
    void SetUseMotor(bool use);
    bool GetUseLimits() const { return m_UseLimits; }
    void SetUseLimits(bool use);
    bool GetUseSpring() const { return m_UseSpring; }
    void SetUseSpring(bool use);
    // Degrees per second and degrees; 0 without a kit joint.
    float GetVelocity() const;
    float GetAngle() const;

    // The kit's view of the records: the motor, the spring and the limits ordered low to high.
    static PhysKitMotor KitMotor(const JointMotor& motor);
    static PhysKitSpring KitSpring(const JointSpring& spring);
    static void KitLimits(const JointLimits& limits, PhysKitJointLimit& low, PhysKitJointLimit& high);

protected:
    ~HingeJoint() override = default;
    PhysKitJointType GetKitType() const override { return kPhysKitJointRevolute; }
    void FillKitDesc(PhysKitJointDesc& desc) override;

private:
    void SetFlag(UInt32 flag, bool on);

    JointLimits m_Limits;
    JointSpring m_Spring;
    JointMotor m_Motor;
    bool m_UseLimits = false;
    bool m_UseMotor = false;
    bool m_UseSpring = false;
};

void RegisterClass_HingeJoint();
