#pragma once
// SpringJoint: keeps the distance between its anchor on the own body and the point of the connected body (or of the
// world) that coincided with it when the kit joint was made between a minimum and a maximum, with a spring and a
// damper. One per game object.

#include "Runtime/Dynamics/Joint.h"

class SpringJoint : public Joint
{
    TAVIX_DECLARE_OBJECT_CLASS(SpringJoint, Joint, kClassIDSpringJoint)
    TAVIX_DECLARE_TRANSFER(SpringJoint)
public:
    SpringJoint(MemLabel label, SInt32 creationMode);

    // Distances 0 and 0.5, spring 2, damper 0.2.
    void Reset() override;

    float GetSpring() const { return m_Spring; }
    void SetSpring(float spring);
    float GetDamper() const { return m_Damper; }
    void SetDamper(float damper);
    float GetMinDistance() const { return m_MinDistance; }
    void SetMinDistance(float distance);
    float GetMaxDistance() const { return m_MaxDistance; }
    void SetMaxDistance(float distance);

protected:
    ~SpringJoint() override = default;
    PhysKitJointType GetKitType() const override { return kPhysKitJointDistance; }
    void FillKitDesc(PhysKitJointDesc& desc) override;

private:
    void SetKitDistances(PhysKitJointDesc& desc) const;

    float m_MinDistance = 0.0f;
    float m_MaxDistance = 0.5f;
    float m_Spring = 2.0f;
    float m_Damper = 0.2f;
};

void RegisterClass_SpringJoint();
