/*
 * Stores a spring, a damper and two distance limits, and writes them into the kit's distance joint
 * description. FillKitDesc supplies the whole set, while each setter stores its field and then
 * passes UpdateKitJoint a small function that rewrites only the part it affects. Both paths send
 * the limits through SetKitDistances, so the kit gets them in ascending order.
 */
#include "Runtime/Dynamics/SpringJoint.h"

#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Serialize/SerializeTraitsEngineTypes.h"
#include "Runtime/Serialize/TransferImplementation.h"

#include <algorithm>

TAVIX_IMPLEMENT_OBJECT_CLASS(SpringJoint, kConcreteClass)

template <class TransferFunction> void SpringJoint::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    TransferConnectedBody(transfer);
    transfer.Transfer(m_Anchor, "m_Anchor", TransferMetaFlags(2048));
    transfer.Transfer(m_Spring, "m_Spring", TransferMetaFlags(2048));
    transfer.Transfer(m_Damper, "m_Damper", TransferMetaFlags(2048));
    transfer.Transfer(m_MinDistance, "m_MinDistance", TransferMetaFlags(2048));
    transfer.Transfer(m_MaxDistance, "m_MaxDistance", TransferMetaFlags(2048));
    TransferBreakLimits(transfer);
}

TAVIX_IMPLEMENT_TRANSFER(SpringJoint)

SpringJoint::SpringJoint(MemLabel label, SInt32 creationMode) : Joint(label, creationMode) {}

void SpringJoint::Reset()
{
    Super::Reset();
    m_MinDistance = 0.0f;
    m_MaxDistance = 0.5f;
    m_Spring = 2.0f;
    m_Damper = 0.2f;
}

// Orders the two limits for the kit without changing the fields: a minimum of 3 with a maximum of
// 0.5 arrives as 0.5 to 3, while the getters still return 3 and 0.5.
void SpringJoint::SetKitDistances(PhysKitJointDesc& desc) const
{
    desc.distance.minDistance = std::min(m_MinDistance, m_MaxDistance);
    desc.distance.maxDistance = std::max(m_MinDistance, m_MaxDistance);
}

void SpringJoint::FillKitDesc(PhysKitJointDesc& desc)
{
    desc.distance.spring.spring = m_Spring;
    desc.distance.spring.damper = m_Damper;
    SetKitDistances(desc);
    // The flags are added with OR, so bits already set in the description survive.
    desc.distance.flags |= kPhysKitDistanceMaxEnabled | kPhysKitDistanceMinEnabled | kPhysKitDistanceSpringEnabled;
}

void SpringJoint::SetSpring(float spring)
{
    m_Spring = spring;
    UpdateKitJoint([&](PhysKitJointDesc& desc) { desc.distance.spring.spring = m_Spring; });
}

void SpringJoint::SetDamper(float damper)
{
    m_Damper = damper;
    UpdateKitJoint([&](PhysKitJointDesc& desc) { desc.distance.spring.damper = m_Damper; });
}

void SpringJoint::SetMinDistance(float distance)
{
    m_MinDistance = distance;
    // Both limits are rewritten, because changing one can swap which field serves as the minimum.
    // Raising the minimum from 0 to 2 with a maximum of 0.5 changes the kit's range from 0 to 0.5
    // into 0.5 to 2.
    UpdateKitJoint([&](PhysKitJointDesc& desc) { SetKitDistances(desc); });
}

void SpringJoint::SetMaxDistance(float distance)
{
    m_MaxDistance = distance;
    UpdateKitJoint([&](PhysKitJointDesc& desc) { SetKitDistances(desc); });
}
