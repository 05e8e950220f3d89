#pragma once
// SceneCullSetup: what one cull of the scene is asked to test against: the camera's planes, layer mask, per-layer
// distances and whether baked occlusion may be used. The camera fills one per cull; the scene lends it its LOD
// masks and its occlusion work area for the duration of that cull only.

#include "Runtime/Geometry/Plane.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Utilities/Types.h"

class AABB;

enum LayerCullMode
{
    kLayerCullNone = 0,
    kLayerCullPlanar = 1,
    kLayerCullSpherical = 2,
};

struct SceneCullSetup
{
    // 0 left, 1 right, 2 bottom, 3 top, 4 near, 5 far, then up to four extra planes (shadow-caster culling).
    static constexpr int kMaxPlanes = 10;
    static constexpr int kLayerCount = 32;

    Vector3f m_CameraPosition;
    float m_FieldOfView = 60.0f;
    float m_OrthoSize = 5.0f;
    int m_RenderHeight = 0;
    Plane m_Planes[kMaxPlanes];
    int m_PlaneCount = 6;
    UInt32 m_CullingMask = 0xFFFFFFFFu;
    // Planar mode: the far plane's distance term per layer; spherical mode: the cull radius per layer (0 = none).
    float m_LayerFarDistances[kLayerCount] = {};
    int m_LayerCullMode = kLayerCullNone;
    bool m_Orthographic = false;
    bool m_UseOcclusionCulling = false;
    // One LOD mask byte per LOD group; null outside a cull or without LOD groups.
    const UInt8* m_LODMasks = nullptr;
    // The occlusion query's work area while the scene runs it; null otherwise.
    void* m_OcclusionWorkArea = nullptr;
    Matrix4x4f m_WorldToClip;
    Vector3f m_Position;
};

// True when the layer's cull distance rejects the box: planar mode against the far plane moved to the layer's
// distance, spherical mode by the distance of the box centre from the setup's position; no other mode culls.
bool LayerCullDistanceTest(int layer, const AABB& bounds, const SceneCullSetup& setup);
