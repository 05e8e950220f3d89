/*
 * Holds the settings of a six-axis joint and carries them into the kit's joint. Loading, Reset and
 * the setters write the members, and FillKitDesc translates them into a kit description. Setters
 * for motions, limits, drives and projection reload the whole description through UpdateJoint,
 * while the target setters patch a single field. Settings that shape the joint frames or the body
 * order are not part of FillKitDesc, so they go through UpdateFrames or Recreate instead. A setter
 * stores its member before it updates, because the update reads the members back.
 */
#include "Runtime/Dynamics/ConfigurableJoint.h"

#include "Runtime/Dynamics/CharacterJoint.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/Serialize/SerializeTraitsEngineTypes.h"
#include "Runtime/Serialize/TransferImplementation.h"

TAVIX_IMPLEMENT_OBJECT_CLASS(ConfigurableJoint, kConcreteClass)

template <class TransferFunction> void ConfigurableJoint::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    TransferConnectedBody(transfer);
    transfer.Transfer(m_Anchor, "m_Anchor", TransferMetaFlags(2048));
    transfer.Transfer(m_Axis, "m_Axis", TransferMetaFlags(2048));
    TRANSFER(m_SecondaryAxis);
    // Each array slot is stored under its own name, which fixes what the index means: m_Limits[3]
    // is "m_AngularYLimit" here and feeds swing1Limit in FillKitDesc. Renumbering slots in one
    // place only would send loaded values to the wrong axis.
    transfer.TransferAsInt(m_Motions[0], "m_XMotion");
    transfer.TransferAsInt(m_Motions[1], "m_YMotion");
    transfer.TransferAsInt(m_Motions[2], "m_ZMotion");
    transfer.TransferAsInt(m_Motions[3], "m_AngularXMotion");
    transfer.TransferAsInt(m_Motions[4], "m_AngularYMotion");
    transfer.TransferAsInt(m_Motions[5], "m_AngularZMotion");
    transfer.Transfer(m_Limits[0], "m_LinearLimit");
    transfer.Transfer(m_Limits[1], "m_LowAngularXLimit");
    transfer.Transfer(m_Limits[2], "m_HighAngularXLimit");
    transfer.Transfer(m_Limits[3], "m_AngularYLimit");
    transfer.Transfer(m_Limits[4], "m_AngularZLimit");
    TRANSFER(m_TargetPosition);
    TRANSFER(m_TargetVelocity);
    transfer.Transfer(m_Drives[0], "m_XDrive");
    transfer.Transfer(m_Drives[1], "m_YDrive");
    transfer.Transfer(m_Drives[2], "m_ZDrive");
    TRANSFER(m_TargetRotation);
    TRANSFER(m_TargetAngularVelocity);
    TRANSFER_AS_INT(m_RotationDriveMode);
    transfer.Transfer(m_Drives[3], "m_AngularXDrive");
    transfer.Transfer(m_Drives[4], "m_AngularYZDrive");
    transfer.Transfer(m_Drives[5], "m_SlerpDrive");
    TRANSFER_AS_INT(m_ProjectionMode);
    TRANSFER(m_ProjectionDistance);
    TRANSFER(m_ProjectionAngle);
    TRANSFER(m_ConfiguredInWorldSpace);
    TRANSFER(m_SwapBodies);
    // Pads after the two bools before the break limits follow.
    transfer.Align();
    TransferBreakLimits(transfer);
}

TAVIX_IMPLEMENT_TRANSFER(ConfigurableJoint)

ConfigurableJoint::ConfigurableJoint(MemLabel label, SInt32 creationMode) : Joint(label, creationMode)
{
    // These plain integers have no initializer in the class and would otherwise start
    // indeterminate.
    for (SInt32& motion : m_Motions)
        motion = kPhysKitMotionFree;
}

void ConfigurableJoint::Reset()
{
    Super::Reset();
    for (SInt32& motion : m_Motions)
        motion = kPhysKitMotionFree;
    for (SoftJointLimit& limit : m_Limits)
        limit = SoftJointLimit();
    for (JointDrive& drive : m_Drives)
        drive = JointDrive();
    // From here on the values repeat the member initializers in the class; keep both in step, so
    // that a reset joint equals a new one.
    m_ProjectionMode = 0;
    m_ProjectionDistance = 0.1f;
    m_ProjectionAngle = 5.0f;
    m_RotationDriveMode = 0;
    m_ConfiguredInWorldSpace = false;
    m_SwapBodies = false;
    m_TargetPosition = m_TargetVelocity = m_TargetAngularVelocity = Vector3f(0.0f, 0.0f, 0.0f);
    m_TargetRotation = Quaternionf(0.0f, 0.0f, 0.0f, 1.0f);
    m_SecondaryAxis = Vector3f(0.0f, 1.0f, 0.0f);
}

// The kit names angular motion by twist and swing: angular x becomes twist, y swing1 and z swing2,
// for motions and limits alike. For drives, y and z share the one swing drive.
void ConfigurableJoint::FillKitDesc(PhysKitJointDesc& desc)
{
    // Motions are stored as raw integers, so a loaded or set value may lie outside the enum. Such
    // a value, say 7 or -1, counts as free here, while the member keeps it unchanged.
    auto motion = [](SInt32 value) {
        return value >= kPhysKitMotionLocked && value <= kPhysKitMotionFree ? PhysKitD6Motion(value)
                                                                            : kPhysKitMotionFree;
    };
    auto& d6 = desc.d6;
    d6.xMotion = motion(m_Motions[0]);
    d6.yMotion = motion(m_Motions[1]);
    d6.zMotion = motion(m_Motions[2]);
    d6.twistMotion = motion(m_Motions[3]);
    d6.swing1Motion = motion(m_Motions[4]);
    d6.swing2Motion = motion(m_Motions[5]);
    // One linear limit serves x, y and z together, and its fields are copied without conversion.
    d6.linearLimit =
        PhysKitSoftJointLimit{m_Limits[0].limit, m_Limits[0].bounciness, m_Limits[0].spring, m_Limits[0].damper};
    d6.swing1Limit = CharacterJoint::KitAngularLimit(m_Limits[3]);
    d6.swing2Limit = CharacterJoint::KitAngularLimit(m_Limits[4]);
    // Twist has separate low and high limits, so the helper takes both and writes into the
    // description itself.
    CharacterJoint::KitTwistLimits(m_Limits[1], m_Limits[2], desc);
    d6.xDrive = CharacterJoint::KitDrive(m_Drives[0], m_Drives[0].mode);
    d6.yDrive = CharacterJoint::KitDrive(m_Drives[1], m_Drives[1].mode);
    d6.zDrive = CharacterJoint::KitDrive(m_Drives[2], m_Drives[2].mode);
    d6.twistDrive = CharacterJoint::KitDrive(m_Drives[3], m_Drives[3].mode);
    d6.swingDrive = CharacterJoint::KitDrive(m_Drives[4], m_Drives[4].mode);
    d6.slerpDrive = CharacterJoint::KitDrive(m_Drives[5], m_Drives[5].mode);
    d6.projectionMode = m_ProjectionMode;
    d6.projectionDistance = m_ProjectionDistance;
    // The member is in degrees and the kit field in radians: the default 5 becomes about 0.087.
    d6.projectionAngle = JointDegreesToRadians(m_ProjectionAngle);
    // Any non-zero mode selects the slerp drive. All six drives are filled in either way, so
    // switching the mode loses no drive setting.
    d6.flags = m_RotationDriveMode != 0 ? kPhysKitD6SlerpDrive : 0;
    d6.drivePosition = m_TargetPosition;
    // A zero rotation would be a degenerate drive target: the identity stands in for it.
    d6.driveOrientation = QuaternionNormalizeSafe(m_TargetRotation);
    d6.driveLinearVelocity = m_TargetVelocity;
    d6.driveAngularVelocity = m_TargetAngularVelocity;
}

void ConfigurableJoint::CalculateGlobalHingeSpace(Vector3f& anchor, Vector3f& axis, Vector3f& normal) const
{
    // An axis shorter than about 0.003 has no usable direction and is replaced by local X: (0.003,
    // 0, 0) has squared length 0.000009 and is replaced, (0.004, 0, 0) with 0.000016 is kept. Only
    // the local copy changes.
    Vector3f a = SqrMagnitude(m_Axis) < 0.00001f ? Vector3f(1.0f, 0.0f, 0.0f) : m_Axis;
    Vector3f s = m_SecondaryAxis;
    // The first vector keeps its direction and the second is bent to be perpendicular: axis (1, 0,
    // 0) with secondary (1, 1, 0) gives the normal (0, 1, 0).
    OrthoNormalize(&a, &s);
    Transform* transform = GetOwnTransform();
    // The anchor is taken as a local point even when the joint is configured in world space; that
    // flag affects the two directions only.
    anchor = transform != nullptr ? TransformPointFrom(*transform, m_Anchor) : m_Anchor;
    if (m_ConfiguredInWorldSpace || transform == nullptr)
    {
        axis = a;
        normal = s;
    }
    else
    {
        axis = transform->TransformDirection(a);
        normal = transform->TransformDirection(s);
    }
}

// Before creation, or once broken, there is nothing to reload: the setter's value stays in the
// member for the next creation. The null test has to come before GetJointState, which is given the
// joint.
void ConfigurableJoint::UpdateJoint()
{
    PhysKit* kit = GetPhysKit();
    if (m_Joint == nullptr || kit == nullptr || kit->GetJointState(m_Joint) == kPhysKitJointBroken)
        return;
    UpdateKitJoint([&](PhysKitJointDesc& desc) { FillKitDesc(desc); });
}

void ConfigurableJoint::Recreate()
{
    // Only an active game object has its bodies in the simulated scene; an inactive one takes the new setting when
    // it is activated.
    GameObject* gameObject = ResolveGameObject();
    if (gameObject == nullptr || !gameObject->IsActive())
        return;
    // The old joint is released before the new one is made, and Create works from the members as
    // they stand now.
    ReleaseKitJoint();
    Create();
}

// The index must be 0 to 5, as it is used unchecked. The motion may be any integer, since
// FillKitDesc maps unknown ones to free.
void ConfigurableJoint::SetMotion(int index, int motion)
{
    m_Motions[index] = motion;
    UpdateJoint();
}

// The index must be 0 to 4.
void ConfigurableJoint::SetLimit(int index, const SoftJointLimit& limit)
{
    m_Limits[index] = limit;
    UpdateJoint();
}

// The index must be 0 to 5.
void ConfigurableJoint::SetDrive(int index, const JointDrive& drive)
{
    m_Drives[index] = drive;
    UpdateJoint();
}

void ConfigurableJoint::SetRotationDriveMode(int mode)
{
    m_RotationDriveMode = mode;
    UpdateJoint();
}

void ConfigurableJoint::SetProjectionMode(int mode)
{
    m_ProjectionMode = mode;
    UpdateJoint();
}

void ConfigurableJoint::SetProjectionDistance(float distance)
{
    m_ProjectionDistance = distance;
    UpdateJoint();
}

// Takes degrees and stores them as given, so the getter returns the same number; only FillKitDesc
// converts.
void ConfigurableJoint::SetProjectionAngle(float angle)
{
    m_ProjectionAngle = angle;
    UpdateJoint();
}

// Changes just the drive position in the description, which spares a frequently moved target the
// full FillKitDesc.
void ConfigurableJoint::SetTargetPosition(const Vector3f& position)
{
    m_TargetPosition = position;
    UpdateKitJoint([&](PhysKitJointDesc& desc) { desc.d6.drivePosition = m_TargetPosition; });
}

void ConfigurableJoint::SetTargetRotation(const Quaternionf& rotation)
{
    m_TargetRotation = rotation;
    // The member keeps the rotation as given and the kit gets the normalized one, just as in
    // FillKitDesc; both paths must treat it alike or a later full reload would change the target.
    UpdateKitJoint([&](PhysKitJointDesc& desc) { desc.d6.driveOrientation = QuaternionNormalizeSafe(rotation); });
}

void ConfigurableJoint::SetTargetVelocity(const Vector3f& velocity)
{
    m_TargetVelocity = velocity;
    UpdateKitJoint([&](PhysKitJointDesc& desc) { desc.d6.driveLinearVelocity = m_TargetVelocity; });
}

void ConfigurableJoint::SetTargetAngularVelocity(const Vector3f& velocity)
{
    m_TargetAngularVelocity = velocity;
    UpdateKitJoint([&](PhysKitJointDesc& desc) { desc.d6.driveAngularVelocity = m_TargetAngularVelocity; });
}

// The flag decides how CalculateGlobalHingeSpace reads the axes, and FillKitDesc does not carry
// it, so UpdateJoint would have no effect here.
void ConfigurableJoint::SetConfiguredInWorldSpace(bool worldSpace)
{
    m_ConfiguredInWorldSpace = worldSpace;
    Recreate();
}

// The flag reaches the base class through SwapsBodies and not through the description, hence a new
// joint.
void ConfigurableJoint::SetSwapBodies(bool swap)
{
    m_SwapBodies = swap;
    Recreate();
}

void ConfigurableJoint::SetSecondaryAxis(const Vector3f& axis)
{
    m_SecondaryAxis = axis;
    // The secondary axis enters the kit only as part of the joint frame, through the normal from
    // CalculateGlobalHingeSpace, so the frames are updated and not the settings.
    UpdateFrames(1);
}
