// What every kit shares: its SDK parameters, where its errors go, and the check of a shape description.

#include "Runtime/Dynamics/PhysKit.h"

#include "Runtime/Dynamics/PhysKitFinite.h"

PhysKit::PhysKit()
{
    // The values every kit starts with; the ones not named start at 0.
    for (float& parameter : m_Parameters)
        parameter = 0.0f;
    // Parameter numbers 5, 6 and 9 have no name but own a slot, which stays at 0.
    m_Parameters[kPhysKitSkinWidth] = 0.025f;
    // Sleep velocities are kept squared: 0.15 is stored as 0.0225, and 0.14 below as 0.0196.
    m_Parameters[kPhysKitDefaultSleepLinVelSquared] = 0.15f * 0.15f;
    m_Parameters[kPhysKitDefaultSleepAngVelSquared] = 0.14f * 0.14f;
    m_Parameters[kPhysKitBounceThreshold] = -2.0f;
    m_Parameters[kPhysKitMaxAngularVelocity] = 7.0f;
    m_Parameters[kPhysKitCCDEpsilon] = 0.01f;
    m_Parameters[kPhysKitImprovedSpringSolver] = 1.0f;
}

float PhysKit::GetParameter(PhysKitParameter parameter) const
{
    return parameter >= 0 && parameter < kPhysKitParameterCount ? m_Parameters[parameter] : 0.0f;
}

// The number is tested before it is used as an index, and a refused call leaves the old value in
// place.
bool PhysKit::StoreParameter(PhysKitParameter parameter, float value)
{
    if (parameter < 0 || parameter >= kPhysKitParameterCount || !Finite(value))
    {
        Error("setParameter: unknown parameter or value not finite");
        return false;
    }
    m_Parameters[parameter] = value;
    return true;
}

void PhysKit::Error(const char* message, const char* file, int line) const
{
    // Without an output stream the message is dropped. Errors sent from here carry code 0, so the
    // text and place tell them apart.
    if (m_Output)
        m_Output->ReportError(0, message, file, line);
}

// Tests what all shapes share first, then the fields of the given kind; fields of other kinds are
// ignored. A mass of -1, the default, passes because mass and density need only be finite.
bool PhysKit::IsShapeDescValid(const PhysKitShapeDesc& desc)
{
    if (!Finite(desc.localPose) || desc.group >= 32 || desc.materialIndex == kPhysKitInvalidMaterialIndex ||
        !Finite(desc.density) || !Finite(desc.mass))
        return false;
    switch (desc.type)
    {
    case kPhysKitShapeBox:
        // A box may be flat: half extents of (1, 0, 1) pass, while a sphere of radius 0 is
        // refused.
        return Finite(desc.dimensions) && desc.dimensions.x >= 0.0f && desc.dimensions.y >= 0.0f &&
               desc.dimensions.z >= 0.0f;
    case kPhysKitShapeSphere:
        return Finite(desc.radius) && desc.radius > 0.0f;
    case kPhysKitShapeCapsule:
        return Finite(desc.radius) && desc.radius > 0.0f && Finite(desc.height) && desc.height > 0.0f;
    case kPhysKitShapeConvex:
        return desc.convexMesh != nullptr;
    case kPhysKitShapeMesh:
        return desc.triangleMesh != nullptr;
    case kPhysKitShapeWheel:
        return IsWheelDescValid(desc.wheel);
    case kPhysKitShapeHeightField:
        // Row and column scales must be positive to give cells an area. The height scale may be
        // zero or negative, which flattens or mirrors the field.
        return desc.heightField != nullptr && Finite(desc.heightScale) && Finite(desc.rowScale) &&
               Finite(desc.columnScale) && desc.rowScale > 0.0f && desc.columnScale > 0.0f;
    }
    // Reached only when type holds a number that is none of the enumerators.
    return false;
}

bool PhysKit::IsWheelDescValid(const PhysKitWheelDesc& desc)
{
    // Both tyre functions get the same test: finiteness alone, with no demand on sign or on the
    // order of the two slips.
    const PhysKitTireFunction* tires[2] = {&desc.longitudinalTire, &desc.lateralTire};
    for (const PhysKitTireFunction* tire : tires)
        if (!Finite(tire->extremumSlip) || !Finite(tire->extremumValue) || !Finite(tire->asymptoteSlip) ||
            !Finite(tire->asymptoteValue) || !Finite(tire->stiffnessFactor))
            return false;
    return Finite(desc.radius) && desc.radius > 0.0f && Finite(desc.suspensionTravel) &&
           desc.suspensionTravel >= 0.0f && Finite(desc.suspension.spring) && Finite(desc.suspension.damper) &&
           Finite(desc.suspension.targetValue) && Finite(desc.inverseWheelMass) && desc.inverseWheelMass > 0.0f &&
           Finite(desc.motorTorque) && Finite(desc.brakeTorque) && Finite(desc.steerAngle);
}

bool PhysKit::IsJointDescValid(const PhysKitJointDesc& desc) const
{
    if (desc.type != kPhysKitJointRevolute && desc.type != kPhysKitJointDistance && desc.type != kPhysKitJointD6)
        return false;
    // Both frames are tested, even for a null actor, whose frame is in world space. The squared
    // length limit of 1e-12 refuses vectors shorter than about 1e-6, which give no usable
    // direction.
    for (int i = 0; i < 2; i++)
        if (!Finite(desc.localNormal[i]) || !Finite(desc.localAxis[i]) || !Finite(desc.localAnchor[i]) ||
            SqrMagnitude(desc.localAxis[i]) < 1e-12f || SqrMagnitude(desc.localNormal[i]) < 1e-12f)
            return false;
    // NaN limits would poison the solver; infinite ones mean "no limit" and are fine.
    const float values[] = {desc.maxForce,
                            desc.maxTorque,
                            desc.revolute.low.value,
                            desc.revolute.high.value,
                            desc.revolute.motor.maxForce,
                            desc.revolute.spring.spring,
                            desc.revolute.spring.damper,
                            desc.revolute.spring.targetValue,
                            desc.distance.minDistance,
                            desc.distance.maxDistance,
                            desc.d6.linearLimit.value,
                            desc.d6.swing1Limit.value,
                            desc.d6.swing2Limit.value,
                            desc.d6.twistLimitLow.value,
                            desc.d6.twistLimitHigh.value};
    // NaN is the only float that differs from itself, so infinity passes this test. The values of
    // every kind are tested, whatever the type.
    for (float value : values)
        if (value != value)
            return false;
    // The world and static actors count as 0. A dynamic actor tied to the world gives 1 and
    // passes; a static one tied to the world gives 0 and is refused, as nothing could move.
    int dynamicSides = 0;
    for (PhysKitActor* actor : desc.actors)
        dynamicSides += actor != nullptr && IsDynamic(actor) ? 1 : 0;
    return dynamicSides >= 1;
}

// Builds the actor first and its capsule second, through the kit's own CreateActor and
// CreateShape. The caller gets a complete pair or null.
PhysKitActor* PhysKit::CreateControllerActor(PhysKitScene* scene, const PhysKitControllerDesc& desc)
{
    PhysKitBodyDesc body;
    // Controllers move by sweeping, so the body is kinematic and takes no gravity.
    body.flags = kPhysKitBodyKinematic | kPhysKitBodyDisableGravity;
    PhysKitActorDesc actorDesc;
    actorDesc.globalPose.position = desc.position;
    // The description only points at the local body, which therefore has to live until CreateActor
    // returns.
    actorDesc.body = &body;
    PhysKitActor* actor = CreateActor(scene, actorDesc);
    if (actor == nullptr)
        return nullptr;
    PhysKitShapeDesc shape;
    shape.type = kPhysKitShapeCapsule;
    shape.radius = desc.radius;
    // Height excludes the caps: radius 0.5 with height 1 makes a capsule 2 units tall.
    shape.height = desc.height;
    shape.group = desc.group;
    if (CreateShape(actor, shape) == nullptr)
    {
        // The caller never learns of this actor, so it has to be released here or it would stay in
        // the scene without a shape.
        ReleaseActor(actor);
        return nullptr;
    }
    return actor;
}
