#pragma once
// FixedJoint: welds its body to the connected body (or to the world) in the relative pose the two had when the kit
// joint was made. Stores no anchor or axis.

#include "Runtime/Dynamics/Joint.h"

class FixedJoint : public Joint
{
    TAVIX_DECLARE_OBJECT_CLASS(FixedJoint, Joint, kClassIDFixedJoint)
    TAVIX_DECLARE_TRANSFER(FixedJoint)
public:
    FixedJoint(MemLabel label, SInt32 creationMode);

protected:
    ~FixedJoint() override = default;
    PhysKitJointType GetKitType() const override { return kPhysKitJointD6; }
    void FillKitDesc(PhysKitJointDesc& desc) override;
};

void RegisterClass_FixedJoint();
