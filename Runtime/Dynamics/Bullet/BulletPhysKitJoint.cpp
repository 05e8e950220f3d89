// Joints: each kind made from its description as a library constraint, the break check after every step, and what
// happens to a joint whose actor goes away.
//
// Revolute and six-degree-of-freedom joints become one six-axis spring constraint (limits, motors and springs per
// axis); a six-axis joint with every motion locked and no drive becomes the library's fixed constraint; the distance
// joint is our own constraint (the library has no distance range). The library constraint joins actor 1 (body A, or the
// world) to actor 0 (body B). The library measures its angles the other way round from the kit (a right-handed turn of
// actor 0 against actor 1 reads negative), so every angle, limit and angular target is negated on the way in and out.

#include "Runtime/Dynamics/Bullet/BulletPhysKitTypes.h"

#include <BulletDynamics/ConstraintSolver/btFixedConstraint.h>
#include <BulletDynamics/ConstraintSolver/btGeneric6DofSpring2Constraint.h>

#include <algorithm>
#include <cfloat>

namespace
{
constexpr float kNoLimit = FLT_MAX;
// The library's Y angle of an XYZ frame must stay inside +-pi/2.
constexpr float kMaxSwing = SIMD_HALF_PI * 0.99f;

BulletJoint* J(PhysKitJoint* joint)
{
    return static_cast<BulletJoint*>(joint);
}

// The frame X = axis, Y = normal made orthogonal to it, Z = their cross product, placed at the anchor.
btTransform JointFrame(const Vector3f& axis, const Vector3f& normal, const Vector3f& anchor)
{
    btVector3 x = ToBt(axis).normalized();
    btVector3 y = ToBt(normal) - x * x.dot(ToBt(normal));
    if (y.length2() < btScalar(1e-12))
    {
        btVector3 z;
        btPlaneSpace1(x, y, z);
    }
    y.normalize();
    btVector3 z = x.cross(y);
    btMatrix3x3 basis(x.x(), y.x(), z.x(), x.y(), y.y(), z.y(), x.z(), y.z(), z.z());
    return btTransform(basis, ToBt(anchor));
}

// The library body of a side and the frame there, relative to that body's centre of mass; the world and static actors
// are the library's fixed body, whose frame is the world.
btRigidBody& SideBody(const PhysKitJointDesc& desc, int side, btTransform& frame)
{
    frame = JointFrame(desc.localAxis[side], desc.localNormal[side], desc.localAnchor[side]);
    BulletActor* actor = A(desc.actors[side]);
    if (actor == nullptr)
        return btTypedConstraint::getFixedBody();
    if (!actor->dynamic)
    {
        frame = actor->ActorPose() * frame;
        return btTypedConstraint::getFixedBody();
    }
    frame = actor->massLocal.inverse() * frame;
    return *actor->body;
}

void SetAngularAxis(btGeneric6DofSpring2Constraint& c, int axis, PhysKitD6Motion motion, float low, float high)
{
    if (motion == kPhysKitMotionFree)
        c.setLimit(3 + axis, 1, -1);
    else if (motion == kPhysKitMotionLocked)
        c.setLimit(3 + axis, 0, 0);
    else
        c.setLimit(3 + axis, -std::max(low, high), -std::min(low, high));
}

void SetLinearAxis(btGeneric6DofSpring2Constraint& c, int axis, PhysKitD6Motion motion, float extent)
{
    if (motion == kPhysKitMotionFree)
        c.setLimit(axis, 1, -1);
    else if (motion == kPhysKitMotionLocked)
        c.setLimit(axis, 0, 0);
    else
        c.setLimit(axis, -std::fabs(extent), std::fabs(extent));
}

// A drive on one library axis (0..5): the position part as a spring towards target, the velocity part as a motor.
void SetDrive(btGeneric6DofSpring2Constraint& c, int axis, const PhysKitJointDrive& drive, float target, float velocity)
{
    bool position = (drive.driveType & kPhysKitDrivePosition) != 0 && drive.spring > 0.0f;
    c.enableSpring(axis, position);
    if (position)
    {
        c.setStiffness(axis, drive.spring);
        c.setDamping(axis, drive.damping);
        c.setEquilibriumPoint(axis, target);
    }
    bool motor = (drive.driveType & kPhysKitDriveVelocity) != 0;
    c.enableMotor(axis, motor);
    if (motor)
    {
        c.setTargetVelocity(axis, velocity);
        c.setMaxMotorForce(axis, drive.forceLimit);
    }
}

bool AllLocked(const PhysKitJointDesc::D6& d)
{
    const PhysKitJointDrive* drives[] = {&d.xDrive, &d.yDrive, &d.zDrive, &d.swingDrive, &d.twistDrive, &d.slerpDrive};
    for (const PhysKitJointDrive* drive : drives)
        if (drive->driveType != 0)
            return false;
    return d.xMotion == kPhysKitMotionLocked && d.yMotion == kPhysKitMotionLocked &&
           d.zMotion == kPhysKitMotionLocked && d.swing1Motion == kPhysKitMotionLocked &&
           d.swing2Motion == kPhysKitMotionLocked && d.twistMotion == kPhysKitMotionLocked;
}

// Keeps the distance between its two pivots within [minimum, maximum] with one one-sided row towards the nearer bound.
// The row is there before the bound is reached, allowing exactly the motion that ends on it, so that a body swinging
// out stops at the bound rather than a step past it.
class DistanceRangeConstraint : public btTypedConstraint
{
public:
    DistanceRangeConstraint(btRigidBody& a, btRigidBody& b, const btVector3& pivotA, const btVector3& pivotB,
                            btScalar minimum, btScalar maximum)
        : btTypedConstraint(MAX_CONSTRAINT_TYPE, a, b), m_PivotA(pivotA), m_PivotB(pivotB), m_Min(minimum),
          m_Max(maximum)
    {
    }

    void getInfo1(btConstraintInfo1* info) override
    {
        info->m_numConstraintRows = 1;
        info->nub = 5;
    }

    void getInfo2(btConstraintInfo2* info) override
    {
        btVector3 rA = m_rbA.getCenterOfMassTransform().getBasis() * m_PivotA;
        btVector3 rB = m_rbB.getCenterOfMassTransform().getBasis() * m_PivotB;
        btVector3 delta = Separation();
        btScalar d = delta.length();
        btVector3 n = d > SIMD_EPSILON ? delta / d : btVector3(0, 1, 0);
        // n points from B's pivot to A's: a positive impulse pushes the pivots apart.
        for (int i = 0; i < 3; i++)
        {
            info->m_J1linearAxis[i] = n[i];
            info->m_J2linearAxis[i] = -n[i];
        }
        btVector3 angularA = rA.cross(n);
        btVector3 angularB = -rB.cross(n);
        for (int i = 0; i < 3; i++)
        {
            info->m_J1angularAxis[i] = angularA[i];
            info->m_J2angularAxis[i] = angularB[i];
        }
        // Inside the range the whole gap may close in this step; past a bound only part of the error is corrected.
        bool nearMax = m_Max < SIMD_INFINITY && (m_Min <= 0 || d > btScalar(0.5) * (m_Min + m_Max));
        if (nearMax)
        {
            btScalar gap = m_Max - d;
            info->m_constraintError[0] = info->fps * (gap < 0 ? info->erp * gap : gap);
            info->m_lowerLimit[0] = -SIMD_INFINITY;
            info->m_upperLimit[0] = 0;
        }
        else
        {
            btScalar gap = m_Min - d;
            info->m_constraintError[0] = info->fps * (gap > 0 ? info->erp * gap : gap);
            info->m_lowerLimit[0] = 0;
            info->m_upperLimit[0] = SIMD_INFINITY;
        }
    }

    void setParam(int, btScalar, int) override {}
    btScalar getParam(int, int) const override { return 0; }

private:
    btVector3 Separation() const
    {
        return m_rbA.getCenterOfMassTransform() * m_PivotA - m_rbB.getCenterOfMassTransform() * m_PivotB;
    }

    btVector3 m_PivotA, m_PivotB;
    btScalar m_Min, m_Max;
};

std::unique_ptr<btTypedConstraint> MakeConstraint(const PhysKitJointDesc& desc)
{
    btTransform frame0, frame1;
    btRigidBody& body0 = SideBody(desc, 0, frame0);
    btRigidBody& body1 = SideBody(desc, 1, frame1);
    if (desc.type == kPhysKitJointDistance)
    {
        const auto& d = desc.distance;
        btScalar minimum = (d.flags & kPhysKitDistanceMinEnabled) ? std::min(d.minDistance, d.maxDistance) : 0;
        btScalar maximum =
            (d.flags & kPhysKitDistanceMaxEnabled) ? std::max(d.minDistance, d.maxDistance) : SIMD_INFINITY;
        return std::make_unique<DistanceRangeConstraint>(body1, body0, frame1.getOrigin(), frame0.getOrigin(), minimum,
                                                         maximum);
    }
    if (desc.type == kPhysKitJointD6 && AllLocked(desc.d6))
        return std::make_unique<btFixedConstraint>(body1, body0, frame1, frame0);

    auto c = std::make_unique<btGeneric6DofSpring2Constraint>(body1, body0, frame1, frame0, RO_XYZ);
    // Limits as stiff as the solver allows: a motor pressing on a limit must not push far through it.
    for (int axis = 0; axis < 6; axis++)
        c->setParam(BT_CONSTRAINT_STOP_ERP, 0.8f, axis);
    if (desc.type == kPhysKitJointRevolute)
    {
        const auto& r = desc.revolute;
        for (int axis = 0; axis < 3; axis++)
            c->setLimit(axis, 0, 0);
        c->setLimit(4, 0, 0);
        c->setLimit(5, 0, 0);
        if (r.flags & kPhysKitRevoluteLimitEnabled)
        {
            c->setLimit(3, -std::max(r.low.value, r.high.value), -std::min(r.low.value, r.high.value));
            c->setBounce(3, std::clamp(std::max(r.low.restitution, r.high.restitution), 0.0f, 1.0f));
        }
        else
            c->setLimit(3, 1, -1);
        bool motor = (r.flags & kPhysKitRevoluteMotorEnabled) != 0 && r.motor.velTarget != kNoLimit;
        c->enableMotor(3, motor);
        if (motor)
        {
            c->setTargetVelocity(3, -r.motor.velTarget);
            c->setMaxMotorForce(3, r.motor.maxForce);
        }
        bool spring = (r.flags & kPhysKitRevoluteSpringEnabled) != 0;
        c->enableSpring(3, spring);
        if (spring)
        {
            c->setStiffness(3, r.spring.spring);
            c->setDamping(3, r.spring.damper);
            c->setEquilibriumPoint(3, -r.spring.targetValue);
        }
        return c;
    }

    const auto& d = desc.d6;
    SetLinearAxis(*c, 0, d.xMotion, d.linearLimit.value);
    SetLinearAxis(*c, 1, d.yMotion, d.linearLimit.value);
    SetLinearAxis(*c, 2, d.zMotion, d.linearLimit.value);
    SetAngularAxis(*c, 0, d.twistMotion, d.twistLimitLow.value, d.twistLimitHigh.value);
    float swing1 = std::min(std::fabs(d.swing1Limit.value), kMaxSwing);
    SetAngularAxis(*c, 1, d.swing1Motion, -swing1, swing1);
    float swing2 = std::fabs(d.swing2Limit.value);
    SetAngularAxis(*c, 2, d.swing2Motion, -swing2, swing2);
    c->setBounce(0, std::clamp(d.linearLimit.restitution, 0.0f, 1.0f));
    c->setBounce(1, std::clamp(d.linearLimit.restitution, 0.0f, 1.0f));
    c->setBounce(2, std::clamp(d.linearLimit.restitution, 0.0f, 1.0f));
    c->setBounce(3, std::clamp(std::max(d.twistLimitLow.restitution, d.twistLimitHigh.restitution), 0.0f, 1.0f));
    c->setBounce(4, std::clamp(d.swing1Limit.restitution, 0.0f, 1.0f));
    c->setBounce(5, std::clamp(d.swing2Limit.restitution, 0.0f, 1.0f));

    SetDrive(*c, 0, d.xDrive, d.drivePosition.x, d.driveLinearVelocity.x);
    SetDrive(*c, 1, d.yDrive, d.drivePosition.y, d.driveLinearVelocity.y);
    SetDrive(*c, 2, d.zDrive, d.drivePosition.z, d.driveLinearVelocity.z);
    // The target orientation as the library's XYZ angles; the slerp drive stands in for all three angular drives.
    btScalar yaw, pitch, roll;
    btMatrix3x3(Normalized(d.driveOrientation)).getEulerZYX(yaw, pitch, roll);
    const btVector3 angles(roll, pitch, yaw);
    bool slerp = (d.flags & kPhysKitD6SlerpDrive) != 0;
    SetDrive(*c, 3, slerp ? d.slerpDrive : d.twistDrive, -angles.x(), -d.driveAngularVelocity.x);
    SetDrive(*c, 4, slerp ? d.slerpDrive : d.swingDrive, -angles.y(), -d.driveAngularVelocity.y);
    SetDrive(*c, 5, slerp ? d.slerpDrive : d.swingDrive, -angles.z(), -d.driveAngularVelocity.z);
    return c;
}

bool Breakable(const PhysKitJointDesc& desc)
{
    return desc.maxForce < kNoLimit || desc.maxTorque < kNoLimit;
}
} // namespace

PhysKitJoint* BulletPhysKit::CreateJoint(PhysKitScene* scene, const PhysKitJointDesc& desc)
{
    BulletScene* s = S(scene);
    if (!IsJointDescValid(desc))
    {
        Error("createJoint: joint descriptor is invalid");
        return nullptr;
    }
    for (PhysKitActor* actor : desc.actors)
        if (actor != nullptr && A(actor)->scene != s)
        {
            Error("createJoint: the actors must belong to the scene");
            return nullptr;
        }
    auto joint = std::make_unique<BulletJoint>();
    joint->scene = s;
    joint->desc = desc;
    BindJoint(joint.get());
    s->joints.push_back(std::move(joint));
    return s->joints.back().get();
}

void BulletPhysKit::ReleaseJoint(PhysKitJoint* joint)
{
    BulletJoint* j = J(joint);
    UnbindJoint(j);
    std::erase_if(j->scene->joints, [&](const auto& x) { return x.get() == j; });
}

PhysKitJointState BulletPhysKit::GetJointState(PhysKitJoint* joint) const
{
    return J(joint)->state;
}

PhysKitJointType BulletPhysKit::GetJointType(PhysKitJoint* joint) const
{
    return J(joint)->desc.type;
}

void BulletPhysKit::SaveJointToDesc(PhysKitJoint* joint, PhysKitJointDesc& desc) const
{
    desc = J(joint)->desc;
}

void BulletPhysKit::LoadJointFromDesc(PhysKitJoint* joint, const PhysKitJointDesc& desc)
{
    BulletJoint* j = J(joint);
    if (desc.type != j->desc.type || !IsJointDescValid(desc))
    {
        Error("loadFromDesc: joint descriptor is invalid");
        return;
    }
    for (PhysKitActor* actor : desc.actors)
        if (actor != nullptr && A(actor)->scene != j->scene)
        {
            Error("loadFromDesc: the actors must belong to the scene");
            return;
        }
    UnbindJoint(j);
    j->desc = desc;
    if (j->state != kPhysKitJointBroken)
        BindJoint(j);
}

void BulletPhysKit::SetJointBreakable(PhysKitJoint* joint, float maxForce, float maxTorque)
{
    BulletJoint* j = J(joint);
    if (maxForce != maxForce || maxTorque != maxTorque)
    {
        Error("setBreakable: break limits must not be NaN");
        return;
    }
    j->desc.maxForce = maxForce;
    j->desc.maxTorque = maxTorque;
    if (j->constraint)
        j->constraint->setJointFeedback(Breakable(j->desc) ? &j->feedback : nullptr);
}

void* BulletPhysKit::GetJointUserData(PhysKitJoint* joint) const
{
    return joint != nullptr ? J(joint)->desc.userData : nullptr;
}

float BulletPhysKit::GetRevoluteAngle(PhysKitJoint* joint) const
{
    BulletJoint* j = J(joint);
    if (j->desc.type != kPhysKitJointRevolute || !j->constraint)
        return 0.0f;
    auto* c = static_cast<btGeneric6DofSpring2Constraint*>(j->constraint.get());
    c->calculateTransforms();
    return -c->getAngle(0);
}

float BulletPhysKit::GetRevoluteVelocity(PhysKitJoint* joint) const
{
    BulletJoint* j = J(joint);
    if (j->desc.type != kPhysKitJointRevolute || !j->constraint)
        return 0.0f;
    auto* c = static_cast<btGeneric6DofSpring2Constraint*>(j->constraint.get());
    c->calculateTransforms();
    btVector3 axis = c->getCalculatedTransformB().getBasis().getColumn(0);
    btVector3 relative = c->getRigidBodyB().getAngularVelocity() - c->getRigidBodyA().getAngularVelocity();
    return (float)relative.dot(axis);
}

// Makes the library constraint of a joint whose actors all live and puts it in the world, waking its bodies.
void BulletPhysKit::BindJoint(BulletJoint* j)
{
    j->constraint = MakeConstraint(j->desc);
    j->constraint->setJointFeedback(Breakable(j->desc) ? &j->feedback : nullptr);
    j->feedback = btJointFeedback();
    j->scene->world->addConstraint(j->constraint.get(), true);
    j->state = kPhysKitJointSimulating;
    for (PhysKitActor* actor : j->desc.actors)
        if (actor != nullptr && A(actor)->IsSimulated())
            WakeIfSleeping(A(actor));
}

void BulletPhysKit::UnbindJoint(BulletJoint* j)
{
    if (!j->constraint)
        return;
    j->scene->world->removeConstraint(j->constraint.get());
    j->constraint.reset();
}

// Called before an actor goes: its joints lose their library constraint and that side, and wait unbound.
void BulletPhysKit::UnbindJointsOf(BulletActor* a)
{
    for (auto& joint : a->scene->joints)
        for (PhysKitActor*& actor : joint->desc.actors)
            if (actor == a)
            {
                UnbindJoint(joint.get());
                actor = nullptr;
                if (joint->state == kPhysKitJointSimulating)
                    joint->state = kPhysKitJointUnbound;
            }
}

// Runs after every library step: a joint that needed more than its limits is taken out of the world at once, and its
// break is handed over with the step's other reports.
void BulletPhysKit::PostTick(btDynamicsWorld* world, btScalar timeStep)
{
    BulletScene* s = static_cast<BulletScene*>(world->getWorldUserInfo());
    CheckJointBreaks(s, timeStep);
    StepCloths(s, timeStep);
}

void BulletPhysKit::CheckJointBreaks(BulletScene* s, btScalar timeStep)
{
    for (auto& joint : s->joints)
    {
        BulletJoint* j = joint.get();
        if (!j->constraint || j->state != kPhysKitJointSimulating || !j->constraint->getJointFeedback())
            continue;
        // What holding actor 0 took: the force, and the torque about the anchor rather than about its centre of mass.
        const btJointFeedback& fb = j->feedback;
        btVector3 force = fb.m_appliedForceBodyB;
        btVector3 torque = fb.m_appliedTorqueBodyB;
        const btRigidBody& body = j->constraint->getRigidBodyB();
        if (body.getInvMass() != 0 && j->desc.actors[0] != nullptr)
        {
            btVector3 anchor = body.getCenterOfMassTransform() *
                               (A(j->desc.actors[0])->massLocal.inverse() * ToBt(j->desc.localAnchor[0]));
            torque += (body.getCenterOfMassPosition() - anchor).cross(force);
        }
        else
        {
            // Actor 0 does not move: what the other side took, the same in size.
            force = fb.m_appliedForceBodyA;
            torque = fb.m_appliedTorqueBodyA;
        }
        float forceSize = (float)force.length();
        float torqueSize = (float)torque.length();
        if (forceSize <= j->desc.maxForce && torqueSize <= j->desc.maxTorque)
            continue;
        j->state = kPhysKitJointBroken;
        j->breakPending = true;
        j->breakImpulse = std::max(forceSize, torqueSize) * (float)timeStep;
        s->world->removeConstraint(j->constraint.get());
        j->constraint.reset();
    }
}

// Hands the breaks of the last step to the break report; a joint whose report answers true is released.
void BulletPhysKit::DeliverJointBreaks(BulletScene* s)
{
    std::vector<BulletJoint*> broken;
    for (auto& joint : s->joints)
        if (joint->breakPending)
        {
            joint->breakPending = false;
            broken.push_back(joint.get());
        }
    for (BulletJoint* j : broken)
        if (s->jointBreakReport != nullptr && s->jointBreakReport->OnJointBreak(j->breakImpulse, j))
            ReleaseJoint(j);
}
