/*
 * Gives the joint base a D6 description with its motions locked, so that the two bodies move as
 * one.
 */
#include "Runtime/Dynamics/FixedJoint.h"

#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Serialize/SerializeTraitsEngineTypes.h"
#include "Runtime/Serialize/TransferImplementation.h"

TAVIX_IMPLEMENT_OBJECT_CLASS(FixedJoint, kConcreteClass)

template <class TransferFunction> void FixedJoint::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    TransferConnectedBody(transfer);
    TransferBreakLimits(transfer);
}

TAVIX_IMPLEMENT_TRANSFER(FixedJoint)

FixedJoint::FixedJoint(MemLabel label, SInt32 creationMode) : Joint(label, creationMode) {}

void FixedJoint::FillKitDesc(PhysKitJointDesc& desc)
{
    auto& d6 = desc.d6;
    // Three linear and three angular freedoms: one left unlocked would let the bodies move along
    // or about it.
    d6.xMotion = d6.yMotion = d6.zMotion = kPhysKitMotionLocked;
    d6.swing1Motion = d6.swing2Motion = d6.twistMotion = kPhysKitMotionLocked;
}
