#pragma once
// ConfigurableJoint: the kit's six-axis joint almost directly. Each linear and angular motion along and about the
// joint frame (X the axis, Y the secondary axis made orthogonal, Z their cross product) is locked, limited or free;
// soft limits, six drives towards target position, rotation and velocities, projection, a frame given in world space
// and swapped bodies. Drives and projection are approximations of the kit (see the kit's joint notes).

#include "Runtime/Dynamics/Joint.h"
#include "Runtime/Dynamics/JointRecords.h"
#include "Runtime/Math/Quaternion.h"

class ConfigurableJoint : public Joint
{
    TAVIX_DECLARE_OBJECT_CLASS(ConfigurableJoint, Joint, kClassIDConfigurableJoint)
    TAVIX_DECLARE_TRANSFER(ConfigurableJoint)
public:
    ConfigurableJoint(MemLabel label, SInt32 creationMode);

    // Every motion free, no drive, projection off.
    void Reset() override;
    void CalculateGlobalHingeSpace(Vector3f& anchor, Vector3f& axis, Vector3f& normal) const override;

    // Motions: 0 locked, 1 limited, 2 free; index 0..2 linear x, y, z, 3..5 angular x, y, z.
    int GetMotion(int index) const { return m_Motions[index]; }
    void SetMotion(int index, int motion);
    // Limits: 0 linear, 1 low angular x, 2 high angular x, 3 angular y, 4 angular z.
    const SoftJointLimit& GetLimit(int index) const { return m_Limits[index]; }
    void SetLimit(int index, const SoftJointLimit& limit);
    // Drives: 0..2 x, y, z, 3 angular x, 4 angular y-z, 5 slerp.
    const JointDrive& GetDrive(int index) const { return m_Drives[index]; }
    void SetDrive(int index, const JointDrive& drive);
    int GetRotationDriveMode() const { return m_RotationDriveMode; }
    void SetRotationDriveMode(int mode);
    int GetProjectionMode() const { return m_ProjectionMode; }
    void SetProjectionMode(int mode);
    float GetProjectionDistance() const { return m_ProjectionDistance; }
    void SetProjectionDistance(float distance);
    float GetProjectionAngle() const { return m_ProjectionAngle; }
    void SetProjectionAngle(float angle);
    const Vector3f& GetTargetPosition() const { return m_TargetPosition; }
    void SetTargetPosition(const Vector3f& position);
    const Quaternionf& GetTargetRotation() const { return m_TargetRotation; }
    void SetTargetRotation(const Quaternionf& rotation);
    const Vector3f& GetTargetVelocity() const { return m_TargetVelocity; }
    void SetTargetVelocity(const Vector3f& velocity);
    const Vector3f& GetTargetAngularVelocity() const { return m_TargetAngularVelocity; }
    void SetTargetAngularVelocity(const Vector3f& velocity);
    bool GetConfiguredInWorldSpace() const { return m_ConfiguredInWorldSpace; }
    void SetConfiguredInWorldSpace(bool worldSpace);
    bool GetSwapBodies() const { return m_SwapBodies; }
    void SetSwapBodies(bool swap);
    const Vector3f& GetSecondaryAxis() const { return m_SecondaryAxis; }
    void SetSecondaryAxis(const Vector3f& axis);

protected:
    ~ConfigurableJoint() override = default;
    PhysKitJointType GetKitType() const override { return kPhysKitJointD6; }
    // Every setting into the description.
    void FillKitDesc(PhysKitJointDesc& desc) override;
    bool SwapsBodies() const override { return m_SwapBodies; }

private:
    // Reloads a live kit joint with every setting; a broken one only waits for the next creation.
    void UpdateJoint();
    // Makes the kit joint again with fresh frames, on an active game object only.
    void Recreate();

    SInt32 m_Motions[6];
    SoftJointLimit m_Limits[5];
    JointDrive m_Drives[6];
    SInt32 m_ProjectionMode = 0;
    float m_ProjectionDistance = 0.1f;
    float m_ProjectionAngle = 5.0f;
    SInt32 m_RotationDriveMode = 0;
    bool m_ConfiguredInWorldSpace = false;
    bool m_SwapBodies = false;
    Vector3f m_TargetPosition = Vector3f(0.0f, 0.0f, 0.0f);
    Quaternionf m_TargetRotation = Quaternionf(0.0f, 0.0f, 0.0f, 1.0f);
    Vector3f m_TargetVelocity = Vector3f(0.0f, 0.0f, 0.0f);
    Vector3f m_TargetAngularVelocity = Vector3f(0.0f, 0.0f, 0.0f);
    Vector3f m_SecondaryAxis = Vector3f(0.0f, 1.0f, 0.0f);
};

void RegisterClass_ConfigurableJoint();
