// The Bullet kit object: its reaction to parameters, its CCD skeletons, and the factory that makes it.

#include "Runtime/Dynamics/Bullet/BulletPhysKit.h"

#include "Runtime/Dynamics/Bullet/BulletPhysKitTypes.h"

#include <BulletCollision/CollisionDispatch/btCompoundCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btCompoundCompoundCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btManifoldResult.h>

#include <algorithm>

BulletPhysKit::BulletPhysKit()
{
    // These four are globals of the library, so they act on every Bullet world in the process, not
    // just on this kit's scenes.
    gDeactivationTime = kWakeCounterSpan;
    gCompoundCompoundChildShapePairCallback = ChildShapesMayTouch;
    gCompoundChildShapePairCallback = ChildShapesMayTouch;
    // Bullet calls this only for objects that carry CF_CUSTOM_MATERIAL_CALLBACK, which CreateActor
    // sets.
    gContactAddedCallback = CombineMaterials;
}

BulletPhysKit::~BulletPhysKit()
{
    // The loop ends only because ReleaseScene takes the scene out of m_Scenes.
    while (!m_Scenes.empty())
        ReleaseScene(m_Scenes.back().get());
}

void BulletPhysKit::SetParameter(PhysKitParameter parameter, float value)
{
    // UpdateCCD reads this switch, so existing actors must be gone through again when it changes.
    if (StoreParameter(parameter, value) && parameter == kPhysKitContinuousCD)
        for (auto& scene : m_Scenes)
            for (auto& actor : scene->actors)
                UpdateCCD(actor.get());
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
    // Half the thinnest side of the bounds: points spanning 2 by 4 by 1 give 0.5. A flat mesh
    // gives 0, which turns the sweep off in UpdateCCD.
    skeleton->radius = 0.5f * std::min({hi.x - lo.x, hi.y - lo.y, hi.z - lo.z});
    // The kit owns the skeleton; the returned pointer stays valid as the vector grows, until
    // ReleaseCCDSkeleton.
    m_Skeletons.push_back(std::move(skeleton));
    return m_Skeletons.back().get();
}

void BulletPhysKit::ReleaseCCDSkeleton(PhysKitCCDSkeleton* skeleton)
{
    std::erase_if(m_Skeletons, [&](const auto& s) { return s.get() == skeleton; });
}

PhysKit* CreateBulletPhysKit()
{
    return new BulletPhysKit();
}
