/*
 * Sets up a six-degree-of-freedom kit joint whose linear axes are locked and whose twist and
 * swings are limited. Settings live in the members in degrees and reach the kit by two ways:
 * FillKitDesc writes the whole description, while each limit or drive setter stores its value and
 * then edits the description through UpdateKitJoint. CalculateGlobalHingeSpace also caches
 * m_JointFrameRotation, which SetTargetRotation needs to express a target in the joint's frame.
 * Create therefore runs the base creation first and sends the target rotation last.
 */
#include "Runtime/Dynamics/CharacterJoint.h"

#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Serialize/SerializeTraitsEngineTypes.h"
#include "Runtime/Serialize/TransferImplementation.h"

#include <algorithm>
#include <utility>

TAVIX_IMPLEMENT_OBJECT_CLASS(CharacterJoint, kConcreteClass)

template <class TransferFunction> void CharacterJoint::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    TransferConnectedBody(transfer);
    transfer.Transfer(m_Anchor, "m_Anchor", TransferMetaFlags(2048));
    transfer.Transfer(m_Axis, "m_Axis", TransferMetaFlags(2048));
    TRANSFER(m_SwingAxis);
    TRANSFER(m_LowTwistLimit);
    TRANSFER(m_HighTwistLimit);
    TRANSFER(m_Swing1Limit);
    TRANSFER(m_Swing2Limit);
    TransferBreakLimits(transfer);
}

TAVIX_IMPLEMENT_TRANSFER(CharacterJoint)

CharacterJoint::CharacterJoint(MemLabel label, SInt32 creationMode) : Joint(label, creationMode)
{
    // Reset repeats these defaults, so a change here must be made there too. Swing 2 is left at
    // the default of SoftJointLimit in both places.
    m_RotationDrive.positionSpring = 50.0f;
    m_RotationDrive.positionDamper = 5.0f;
    m_RotationDrive.maximumForce = 20.0f;
    m_LowTwistLimit.limit = -20.0f;
    m_HighTwistLimit.limit = 70.0f;
    m_Swing1Limit.limit = 40.0f;
}

void CharacterJoint::Reset()
{
    Super::Reset();
    // Assigning a fresh record first also clears the fields that the next three lines do not name,
    // such as the drive's mode.
    m_RotationDrive = JointDrive();
    m_RotationDrive.positionSpring = 50.0f;
    m_RotationDrive.positionDamper = 5.0f;
    m_RotationDrive.maximumForce = 20.0f;
    m_LowTwistLimit = m_HighTwistLimit = m_Swing1Limit = m_Swing2Limit = SoftJointLimit();
    m_LowTwistLimit.limit = -20.0f;
    m_HighTwistLimit.limit = 70.0f;
    m_Swing1Limit.limit = 40.0f;
}

void CharacterJoint::CheckConsistency()
{
    Super::CheckConsistency();
    // Each limit is clamped on its own, so the low twist may still lie above the high one
    // afterwards. KitTwistLimits puts them in order.
    m_LowTwistLimit.limit = std::clamp(m_LowTwistLimit.limit, -180.0f, 180.0f);
    m_HighTwistLimit.limit = std::clamp(m_HighTwistLimit.limit, -180.0f, 180.0f);
    m_Swing1Limit.limit = std::clamp(m_Swing1Limit.limit, 0.0f, 180.0f);
    m_Swing2Limit.limit = std::clamp(m_Swing2Limit.limit, 0.0f, 180.0f);
}

PhysKitSoftJointLimit CharacterJoint::KitAngularLimit(const SoftJointLimit& limit)
{
    return PhysKitSoftJointLimit{JointDegreesToRadians(limit.limit), limit.bounciness, limit.spring, limit.damper};
}

void CharacterJoint::KitTwistLimits(const SoftJointLimit& low, const SoftJointLimit& high, PhysKitJointDesc& desc)
{
    desc.d6.twistLimitLow = KitAngularLimit(low);
    desc.d6.twistLimitHigh = KitAngularLimit(high);
    // The whole records are swapped, so spring, damper and bounciness travel with their angle. A
    // low of 30 and a high of -10 reach the kit as -10 to 30 degrees, in radians, while the
    // members keep what was set.
    if (desc.d6.twistLimitHigh.value < desc.d6.twistLimitLow.value)
        std::swap(desc.d6.twistLimitLow, desc.d6.twistLimitHigh);
}

PhysKitJointDrive CharacterJoint::KitDrive(const JointDrive& drive, int driveType)
{
    return PhysKitJointDrive{driveType, drive.positionSpring, drive.positionDamper, drive.maximumForce};
}

void CharacterJoint::LimitAngularMotions(PhysKitJointDesc& desc)
{
    desc.d6.swing1Motion = desc.d6.swing2Motion = desc.d6.twistMotion = kPhysKitMotionLimited;
}

void CharacterJoint::FillKitDesc(PhysKitJointDesc& desc)
{
    // Locking the three linear axes is what holds the bodies together at the anchor. The drive
    // orientation is not filled in here; it follows from SetTargetRotation.
    desc.d6.xMotion = desc.d6.yMotion = desc.d6.zMotion = kPhysKitMotionLocked;
    KitTwistLimits(m_LowTwistLimit, m_HighTwistLimit, desc);
    LimitAngularMotions(desc);
    desc.d6.flags = kPhysKitD6SlerpDrive;
    desc.d6.swing1Limit = KitAngularLimit(m_Swing1Limit);
    desc.d6.swing2Limit = KitAngularLimit(m_Swing2Limit);
    desc.d6.driveAngularVelocity = m_TargetAngularVelocity;
    // The drive's mode is kept for scripts only: the kit's drives stay of type none.
    desc.d6.swingDrive = desc.d6.twistDrive = desc.d6.slerpDrive = KitDrive(m_RotationDrive, 0);
}

void CharacterJoint::FixUpFrameUpdate(PhysKitJointDesc& desc)
{
    LimitAngularMotions(desc);
}

void CharacterJoint::Create()
{
    // The base creation comes first because SetTargetRotation can change a kit joint only once
    // there is one. Without a transform the earlier target rotation stays.
    Joint::Create();
    if (Transform* transform = GetOwnTransform())
        SetTargetRotation(transform->GetRotation());
}

void CharacterJoint::CalculateGlobalHingeSpace(Vector3f& anchor, Vector3f& axis, Vector3f& normal) const
{
    // An axis shorter than about 0.003 has no usable direction, so x replaces it: (0.001, 0, 0)
    // has a squared length of 0.000001, below the threshold. The member itself is not changed.
    Vector3f a = SqrMagnitude(m_Axis) < 0.00001f ? Vector3f(1.0f, 0.0f, 0.0f) : m_Axis;
    Vector3f s = m_SwingAxis;
    OrthoNormalize(&a, &s);
    Transform* transform = GetOwnTransform();
    // Without a transform the results stay in local space and the cached frame rotation keeps its
    // last value.
    if (transform == nullptr)
    {
        anchor = m_Anchor;
        axis = a;
        normal = s;
        return;
    }
    anchor = TransformPointFrom(*transform, m_Anchor);
    axis = transform->TransformDirection(a);
    normal = transform->TransformDirection(s);
    Matrix3x3 frame;
    frame.SetRows(axis, normal, Cross(axis, normal));
    // The cache is mutable so that this const method can refresh it. SetTargetRotation reads
    // whatever the last call left, or the identity before the first one.
    m_JointFrameRotation = QuaternionMultiply(QuaternionFromRotationMatrix(frame), Conjugate(transform->GetRotation()));
}

void CharacterJoint::SetSwingAxis(const Vector3f& axis)
{
    // The axis is stored as given, and CalculateGlobalHingeSpace makes a copy perpendicular to the
    // twist axis, so the getter returns the raw input.
    m_SwingAxis = axis;
    UpdateFrames(1);
}

void CharacterJoint::SetLowTwistLimit(const SoftJointLimit& limit)
{
    m_LowTwistLimit = limit;
    // Both twist limits are written again because the new value may cross the other one and change
    // their order.
    UpdateKitJoint(
        [&](PhysKitJointDesc& desc)
        {
            LimitAngularMotions(desc);
            KitTwistLimits(m_LowTwistLimit, m_HighTwistLimit, desc);
        });
}

void CharacterJoint::SetHighTwistLimit(const SoftJointLimit& limit)
{
    m_HighTwistLimit = limit;
    UpdateKitJoint(
        [&](PhysKitJointDesc& desc)
        {
            LimitAngularMotions(desc);
            KitTwistLimits(m_LowTwistLimit, m_HighTwistLimit, desc);
        });
}

void CharacterJoint::SetSwing1Limit(const SoftJointLimit& limit)
{
    m_Swing1Limit = limit;
    UpdateKitJoint(
        [&](PhysKitJointDesc& desc)
        {
            LimitAngularMotions(desc);
            desc.d6.swing1Limit = KitAngularLimit(m_Swing1Limit);
        });
}

void CharacterJoint::SetSwing2Limit(const SoftJointLimit& limit)
{
    m_Swing2Limit = limit;
    UpdateKitJoint(
        [&](PhysKitJointDesc& desc)
        {
            LimitAngularMotions(desc);
            desc.d6.swing2Limit = KitAngularLimit(m_Swing2Limit);
        });
}

void CharacterJoint::SetTargetRotation(const Quaternionf& rotation)
{
    // Kept even without a kit joint, so that the getter answers what was set.
    m_TargetRotation = QuaternionNormalizeSafe(rotation);
    const Quaternionf& f = m_JointFrameRotation;
    // The target is inverted and then carried into the joint frame by f and its conjugate. With f
    // the identity, a target of 90 degrees about x is sent as -90 degrees about x.
    const Quaternionf orientation =
        QuaternionMultiply(QuaternionMultiply(f, Conjugate(m_TargetRotation)), Conjugate(f));
    UpdateKitJoint([&](PhysKitJointDesc& desc) { desc.d6.driveOrientation = orientation; });
}

void CharacterJoint::SetTargetAngularVelocity(const Vector3f& velocity)
{
    m_TargetAngularVelocity = velocity;
    UpdateKitJoint([&](PhysKitJointDesc& desc) { desc.d6.driveAngularVelocity = m_TargetAngularVelocity; });
}

void CharacterJoint::SetRotationDrive(const JointDrive& drive)
{
    m_RotationDrive = drive;
    UpdateKitJoint(
        [&](PhysKitJointDesc& desc)
        {
            LimitAngularMotions(desc);
            desc.d6.swingDrive = desc.d6.twistDrive = desc.d6.slerpDrive = KitDrive(m_RotationDrive, 0);
        });
}
