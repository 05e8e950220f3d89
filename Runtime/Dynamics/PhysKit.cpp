// What every kit shares: its SDK parameters, where its errors go, and the check of a shape description.

#include "Runtime/Dynamics/PhysKit.h"

#include "Runtime/Dynamics/PhysKitFinite.h"

PhysKit::PhysKit()
{
    // The values every kit starts with; the ones not named start at 0.
    for (float& parameter : m_Parameters)
        parameter = 0.0f;
    m_Parameters[kPhysKitSkinWidth] = 0.025f;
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
    if (m_Output)
        m_Output->ReportError(0, message, file, line);
}

bool PhysKit::IsShapeDescValid(const PhysKitShapeDesc& desc)
{
    if (!Finite(desc.localPose) || desc.group >= 32 || desc.materialIndex == kPhysKitInvalidMaterialIndex ||
        !Finite(desc.density) || !Finite(desc.mass))
        return false;
    switch (desc.type)
    {
    case kPhysKitShapeBox:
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
    }
    return false;
}
