#pragma once
// CharacterJoint: the ball-and-socket joint of ragdoll limbs. The bodies stay together at the anchor; the connected
// body twists about the axis between a low and a high angle and swings away from it within two cone angles, oriented
// by the swing axis. A rotation drive (passed to the kit with drive type none) carries a target rotation, which every
// creation of the kit joint sets to the body's world rotation.

#include "Runtime/Dynamics/Joint.h"
#include "Runtime/Dynamics/JointRecords.h"
#include "Runtime/Math/Quaternion.h"

class CharacterJoint : public Joint
{
    TAVIX_DECLARE_OBJECT_CLASS(CharacterJoint, Joint, kClassIDCharacterJoint)
    TAVIX_DECLARE_TRANSFER(CharacterJoint)
public:
    CharacterJoint(MemLabel label, SInt32 creationMode);

    // Twist -20..70, swing 1 40, swing 2 0; drive spring 50, damper 5, force 20.
    void Reset() override;
    // Twist limits within [-180, 180], swing limits within [0, 180].
    void CheckConsistency() override;
    void Create() override;
    void CalculateGlobalHingeSpace(Vector3f& anchor, Vector3f& axis, Vector3f& normal) const override;

    const Vector3f& GetSwingAxis() const { return m_SwingAxis; }
    void SetSwingAxis(const Vector3f& axis);
    const SoftJointLimit& GetLowTwistLimit() const { return m_LowTwistLimit; }
    void SetLowTwistLimit(const SoftJointLimit& limit);
    const SoftJointLimit& GetHighTwistLimit() const { return m_HighTwistLimit; }
    void SetHighTwistLimit(const SoftJointLimit& limit);
    const SoftJointLimit& GetSwing1Limit() const { return m_Swing1Limit; }
    void SetSwing1Limit(const SoftJointLimit& limit);
    const SoftJointLimit& GetSwing2Limit() const { return m_Swing2Limit; }
    void SetSwing2Limit(const SoftJointLimit& limit);
    const Quaternionf& GetTargetRotation() const { return m_TargetRotation; }
    // Stored normalized (a zero rotation becomes the identity) and applied to a live kit joint.
    void SetTargetRotation(const Quaternionf& rotation);
    const Vector3f& GetTargetAngularVelocity() const { return m_TargetAngularVelocity; }
    void SetTargetAngularVelocity(const Vector3f& velocity);
    const JointDrive& GetRotationDrive() const { return m_RotationDrive; }
    void SetRotationDrive(const JointDrive& drive);

    // A soft limit for the kit, its angle in radians.
    static PhysKitSoftJointLimit KitAngularLimit(const SoftJointLimit& limit);
    // The twist limits low to high.
    static void KitTwistLimits(const SoftJointLimit& low, const SoftJointLimit& high, PhysKitJointDesc& desc);
    // A drive for the kit with the given drive type.
    static PhysKitJointDrive KitDrive(const JointDrive& drive, int driveType);

protected:
    ~CharacterJoint() override = default;
    PhysKitJointType GetKitType() const override { return kPhysKitJointD6; }
    void FillKitDesc(PhysKitJointDesc& desc) override;
    void FixUpFrameUpdate(PhysKitJointDesc& desc) override;

private:
    static void LimitAngularMotions(PhysKitJointDesc& desc);

    Quaternionf m_TargetRotation = Quaternionf(0.0f, 0.0f, 0.0f, 1.0f);
    Vector3f m_TargetAngularVelocity = Vector3f(0.0f, 0.0f, 0.0f);
    mutable Quaternionf m_JointFrameRotation = Quaternionf(0.0f, 0.0f, 0.0f, 1.0f);
    Vector3f m_SwingAxis = Vector3f(0.0f, 1.0f, 0.0f);
    JointDrive m_RotationDrive;
    SoftJointLimit m_LowTwistLimit;
    SoftJointLimit m_HighTwistLimit;
    SoftJointLimit m_Swing1Limit;
    SoftJointLimit m_Swing2Limit;
};

void RegisterClass_CharacterJoint();
