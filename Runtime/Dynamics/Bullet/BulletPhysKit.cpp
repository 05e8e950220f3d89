// The Bullet kit object: its parameters, CCD skeletons and error output, and the factory that makes it.

#include "Runtime/Dynamics/Bullet/BulletPhysKit.h"

#include "Runtime/Dynamics/Bullet/BulletPhysKitTypes.h"

#include <BulletCollision/CollisionDispatch/btCompoundCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btCompoundCompoundCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btManifoldResult.h>

#include <algorithm>

BulletPhysKit::BulletPhysKit()
{
    SetPhysKitDefaultParameters(m_Parameters);
    gDeactivationTime = kWakeCounterSpan;
    gCompoundCompoundChildShapePairCallback = ChildShapesMayTouch;
    gCompoundChildShapePairCallback = ChildShapesMayTouch;
    gContactAddedCallback = CombineMaterials;
}

BulletPhysKit::~BulletPhysKit()
{
    while (!m_Scenes.empty())
        ReleaseScene(m_Scenes.back().get());
}

void BulletPhysKit::SetOutputStream(PhysKitOutputStream* stream)
{
    m_Output = stream;
}

void BulletPhysKit::SetParameter(PhysKitParameter parameter, float value)
{
    if (parameter < 0 || parameter >= kPhysKitParameterCount || !Finite(value))
    {
        Error("setParameter: unknown parameter or value not finite");
        return;
    }
    m_Parameters[parameter] = value;
    if (parameter == kPhysKitContinuousCD)
        for (auto& scene : m_Scenes)
            for (auto& actor : scene->actors)
                UpdateCCD(actor.get());
}

float BulletPhysKit::GetParameter(PhysKitParameter parameter) const
{
    return parameter >= 0 && parameter < kPhysKitParameterCount ? m_Parameters[parameter] : 0.0f;
}

PhysKitCCDSkeleton* BulletPhysKit::CreateCCDSkeleton(const Vector3f* points, int pointCount, const UInt32* triangles,
                                                     int triangleCount)
{
    if (!points || pointCount <= 0 || !triangles || triangleCount <= 0)
    {
        Error("createCCDSkeleton: empty mesh");
        return nullptr;
    }
    for (int i = 0; i < triangleCount * 3; i++)
        if (triangles[i] >= (UInt32)pointCount)
        {
            Error("createCCDSkeleton: triangle index out of range");
            return nullptr;
        }
    Vector3f lo = points[0], hi = points[0];
    for (int i = 1; i < pointCount; i++)
        for (int axis = 0; axis < 3; axis++)
        {
            lo[axis] = std::min(lo[axis], points[i][axis]);
            hi[axis] = std::max(hi[axis], points[i][axis]);
        }
    auto skeleton = std::make_unique<BulletCCDSkeleton>();
    skeleton->radius = 0.5f * std::min({hi.x - lo.x, hi.y - lo.y, hi.z - lo.z});
    m_Skeletons.push_back(std::move(skeleton));
    return m_Skeletons.back().get();
}

void BulletPhysKit::ReleaseCCDSkeleton(PhysKitCCDSkeleton* skeleton)
{
    std::erase_if(m_Skeletons, [&](const auto& s) { return s.get() == skeleton; });
}

void* BulletPhysKit::GetJointUserData(PhysKitJoint*) const
{
    return nullptr;
}

void BulletPhysKit::Error(const char* message) const
{
    if (m_Output)
        m_Output->ReportError(0, message, __FILE__, __LINE__);
}

PhysKit* CreateBulletPhysKit()
{
    return new BulletPhysKit();
}
