/*
 * Rejects a box by its layer's own cull distance, either against one shifted far plane or by a
 * squared radius around the setup's position.
 */
#include "Runtime/Camera/SceneCullSetup.h"

#include "Runtime/Geometry/AABB.h"
#include "Runtime/Geometry/Intersection.h"

bool LayerCullDistanceTest(int layer, const AABB& bounds, const SceneCullSetup& setup)
{
    if (layer < 0 || layer >= SceneCullSetup::kLayerCount)
        return false;
    const float distance = setup.m_LayerFarDistances[layer];
    switch (setup.m_LayerCullMode)
    {
    case kLayerCullPlanar:
    {
        // The far plane, moved to the layer's distance.
        const Plane plane(setup.m_Planes[5].normal, distance);
        return !BoundsInsidePlanes(bounds, &plane, 1);
    }
    case kLayerCullSpherical:
        // Only the centre is measured, so a large box goes once its middle passes the radius.
        return distance != 0.0f && distance * distance < SqrMagnitude(bounds.m_Center - setup.m_Position);
    default:
        return false;
    }
}
