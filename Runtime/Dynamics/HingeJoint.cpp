/*
 * Maps the hinge's motor, spring and limit records, kept in degrees, onto the kit's revolute
 * joint, which works in radians. FillKitDesc writes the whole set when the base builds or
 * refreshes a joint, while the setters store their value first and then edit a live joint through
 * UpdateKitJoint. The stored members are therefore what a later rebuild starts from.
 */
#include "Runtime/Dynamics/HingeJoint.h"

#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Serialize/SerializeTraitsEngineTypes.h"
#include "Runtime/Serialize/TransferImplementation.h"

#include <utility>

TAVIX_IMPLEMENT_OBJECT_CLASS(HingeJoint, kConcreteClass)

template <class TransferFunction> void HingeJoint::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    TransferConnectedBody(transfer);
    transfer.Transfer(m_Anchor, "m_Anchor", TransferMetaFlags(2048));
    transfer.Transfer(m_Axis, "m_Axis", TransferMetaFlags(2048));
    TRANSFER(m_UseSpring);
    // Pads after the lone bool, so that the record behind it starts on an aligned position.
    transfer.Align();
    TRANSFER(m_Spring);
    TRANSFER(m_UseMotor);
    transfer.Align();
    TRANSFER(m_Motor);
    TRANSFER(m_UseLimits);
    transfer.Align();
    TRANSFER(m_Limits);
    TransferBreakLimits(transfer);
}

TAVIX_IMPLEMENT_TRANSFER(HingeJoint)

HingeJoint::HingeJoint(MemLabel label, SInt32 creationMode) : Joint(label, creationMode) {}

PhysKitMotor HingeJoint::KitMotor(const JointMotor& motor)
{
    PhysKitMotor kit;
    // A target of 90 degrees per second becomes about 1.571 radians per second; the force is
    // passed on unscaled.
    kit.velTarget = JointDegreesToRadians(motor.targetVelocity);
    kit.maxForce = motor.force;
    kit.freeSpin = motor.freeSpin != 0;
    return kit;
}

PhysKitSpring HingeJoint::KitSpring(const JointSpring& spring)
{
    PhysKitSpring kit;
    kit.spring = spring.spring;
    kit.damper = spring.damper;
    kit.targetValue = JointDegreesToRadians(spring.targetPosition);
    return kit;
}

void HingeJoint::KitLimits(const JointLimits& limits, PhysKitJointLimit& low, PhysKitJointLimit& high)
{
    low = PhysKitJointLimit{JointDegreesToRadians(limits.min), limits.minBounce, limits.minHardness};
    high = PhysKitJointLimit{JointDegreesToRadians(limits.max), limits.maxBounce, limits.maxHardness};
    // The kit gets its limits in ascending order even when min exceeds max: min 45 and max -30
    // give low -30 and high 45 degrees, in radians. Whole entries are swapped, so bounce and
    // hardness stay with their own angle.
    if (high.value < low.value)
        std::swap(low, high);
}

void HingeJoint::FillKitDesc(PhysKitJointDesc& desc)
{
    desc.revolute.motor = KitMotor(m_Motor);
    KitLimits(m_Limits, desc.revolute.low, desc.revolute.high);
    desc.revolute.spring = KitSpring(m_Spring);
    // Assigned as a whole: bits that came in with a saved description are dropped, and the three
    // switches alone decide.
    desc.revolute.flags = (m_UseMotor ? kPhysKitRevoluteMotorEnabled : 0) |
                          (m_UseLimits ? kPhysKitRevoluteLimitEnabled : 0) |
                          (m_UseSpring ? kPhysKitRevoluteSpringEnabled : 0);
}

void HingeJoint::SetMotor(const JointMotor& motor)
{
    m_Motor = motor;
    UpdateKitJoint([&](PhysKitJointDesc& desc) { desc.revolute.motor = KitMotor(m_Motor); });
}

void HingeJoint::SetLimits(const JointLimits& limits)
{
    m_Limits = limits;
    UpdateKitJoint(
        [&](PhysKitJointDesc& desc)
        {
            KitLimits(m_Limits, desc.revolute.low, desc.revolute.high);
            desc.revolute.motor = KitMotor(m_Motor);
        });
}

void HingeJoint::SetSpring(const JointSpring& spring)
{
    m_Spring = spring;
    UpdateKitJoint([&](PhysKitJointDesc& desc) { desc.revolute.spring = KitSpring(m_Spring); });
}

void HingeJoint::SetFlag(UInt32 flag, bool on)
{
    // Changes the given bit alone, so switching the motor leaves the limit and spring bits of the
    // live joint as they are.
    UpdateKitJoint([&](PhysKitJointDesc& desc)
                   { desc.revolute.flags = on ? desc.revolute.flags | flag : desc.revolute.flags & ~flag; });
}

void HingeJoint::SetUseMotor(bool use)
{
    m_UseMotor = use;
    SetFlag(kPhysKitRevoluteMotorEnabled, use);
}

void HingeJoint::SetUseLimits(bool use)
{
    m_UseLimits = use;
    SetFlag(kPhysKitRevoluteLimitEnabled, use);
}

void HingeJoint::SetUseSpring(bool use)
{
    m_UseSpring = use;
    SetFlag(kPhysKitRevoluteSpringEnabled, use);
}

float HingeJoint::GetVelocity() const
{
    PhysKit* kit = GetPhysKit();
    return m_Joint != nullptr && kit != nullptr ? JointRadiansToDegrees(kit->GetRevoluteVelocity(m_Joint)) : 0.0f;
}

float HingeJoint::GetAngle() const
{
    PhysKit* kit = GetPhysKit();
    return m_Joint != nullptr && kit != nullptr ? JointRadiansToDegrees(kit->GetRevoluteAngle(m_Joint)) : 0.0f;
}
