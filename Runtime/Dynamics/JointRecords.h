#pragma once
// The records that joints and scripts exchange: a hinge's spring, motor and limits, and the soft limits and drives of
// the ragdoll and configurable joints. Angles are in degrees here; the joints convert them for the kit.

#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Serialize/TransferMacros.h"
#include "Runtime/Utilities/Types.h"

#include <cfloat>

constexpr TransferMetaFlags kJointSettingMetaFlags = TransferMetaFlags(2048);

struct JointSpring
{
    DECLARE_SERIALIZE(JointSpring)
    float spring = 0.0f;
    float damper = 0.0f;
    float targetPosition = 0.0f;
};

template <class TransferFunction> void JointSpring::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(spring, "spring", kJointSettingMetaFlags);
    transfer.Transfer(damper, "damper", kJointSettingMetaFlags);
    transfer.Transfer(targetPosition, "targetPosition", kJointSettingMetaFlags);
}

struct JointMotor
{
    DECLARE_SERIALIZE(JointMotor)
    float targetVelocity = 0.0f;
    float force = 0.0f;
    SInt32 freeSpin = 0;
};

template <class TransferFunction> void JointMotor::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(targetVelocity, "targetVelocity", kJointSettingMetaFlags);
    transfer.Transfer(force, "force");
    transfer.TransferAsInt(freeSpin, "freeSpin", TransferMetaFlags(256));
}

// Stored as min, max, minBounce, maxBounce; the hardness values only come from scripts.
struct JointLimits
{
    DECLARE_SERIALIZE(JointLimits)
    float min = 0.0f;
    float minBounce = 0.0f;
    float minHardness = 0.0f;
    float max = 0.0f;
    float maxBounce = 0.0f;
    float maxHardness = 0.0f;
};

template <class TransferFunction> void JointLimits::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(min, "min", kJointSettingMetaFlags);
    transfer.Transfer(max, "max", kJointSettingMetaFlags);
    transfer.Transfer(minBounce, "minBounce", kJointSettingMetaFlags);
    transfer.Transfer(maxBounce, "maxBounce", kJointSettingMetaFlags);
}

struct SoftJointLimit
{
    DECLARE_SERIALIZE(SoftJointLimit)
    float limit = 0.0f;
    float bounciness = 0.0f;
    float spring = 0.0f;
    float damper = 0.0f;
};

template <class TransferFunction> void SoftJointLimit::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(limit, "limit", kJointSettingMetaFlags);
    transfer.Transfer(bounciness, "bounciness", kJointSettingMetaFlags);
    transfer.Transfer(spring, "spring", kJointSettingMetaFlags);
    transfer.Transfer(damper, "damper", kJointSettingMetaFlags);
}

// mode: bit 1 drives towards the target position or rotation, bit 2 towards the target velocity.
struct JointDrive
{
    DECLARE_SERIALIZE(JointDrive)
    SInt32 mode = 0;
    float positionSpring = 0.0f;
    float positionDamper = 0.0f;
    float maximumForce = FLT_MAX;
};

template <class TransferFunction> void JointDrive::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(2);
    transfer.TransferAsInt(mode, "mode", kJointSettingMetaFlags);
    transfer.Transfer(positionSpring, "positionSpring", kJointSettingMetaFlags);
    transfer.Transfer(positionDamper, "positionDamper", kJointSettingMetaFlags);
    transfer.Transfer(maximumForce, "maximumForce", kJointSettingMetaFlags);
    // Older drives had no force limit: a position drive pulled with any force.
    if (transfer.StoredVersionIs(1) && mode == 1)
        maximumForce = FLT_MAX;
}
