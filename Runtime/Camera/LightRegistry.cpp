#include "Runtime/Camera/LightRegistry.h"

#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Camera/ShadowCullData.h"
#include "Runtime/Geometry/BoundsMinMax.h"
#include "Runtime/Geometry/Intersection.h"
#include "Runtime/Geometry/PolygonClipping.h"
#include "Runtime/Math/FloatConversion.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Threads/JobScheduler.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace
{
// The culling job's state. It is process-wide, so one camera's culling is in flight at a time; the owner is the
// registry whose job runs (null when none does). Only the main thread touches these, apart from the job itself,
// which reads the parameters and fills the output between AddJob and FinishGroup.
const ShadowCullData* s_CullParameters = nullptr;
VisibleLights s_JobOutput;
JobScheduler::JobGroupID s_JobGroup = -1;
LightRegistry* s_JobOwner = nullptr;

std::uint32_t CullJob(void* userData)
{
    CullLights(*s_CullParameters, static_cast<const LightRegistry*>(userData)->GetLights(), s_JobOutput);
    return 0;
}

// Waits for the running job; the output is complete afterwards.
void FinishCullJob()
{
    if (s_JobOwner == nullptr)
        return;
    if (JobScheduler* scheduler = JobScheduler::Instance())
        scheduler->FinishGroup(s_JobGroup);
    s_JobGroup = -1;
    s_JobOwner = nullptr;
}

void FreeVisibleLights(VisibleLights& lights)
{
    VisibleLights().swap(lights);
}

// Whether the light's volume reaches the stable-fit shadow sphere.
bool BoundsTouchShadowSphere(const AABB& bounds, const ShadowCullData& cullData)
{
    if (SqrMagnitude(bounds.m_Center - cullData.shadowSphereCenter) < cullData.shadowSphereRadiusSqr)
        return true;
    return IntersectSphereAABB(bounds, cullData.shadowSphereCenter, cullData.shadowSphereRadius);
}

Matrix4x4f LightToWorldMatrix(const Light& light)
{
    // The light keeps its rigid world-to-light matrix; the transform itself is not read, so a culling job never
    // touches the transform hierarchy.
    Matrix4x4f lightToWorld;
    InvertAffineMatrix4x4(light.GetWorldToLocalMatrix(), lightToWorld);
    return lightToWorld;
}
} // namespace

// --- Registry and main light ---

LightRegistry::LightRegistry() = default;

LightRegistry::~LightRegistry()
{
    EndCamera();
    m_Lights.Clear();
    m_MainLight = nullptr;
}

void LightRegistry::AddLight(Light& light)
{
    m_Lights.Append(light.GetLightNode());
    UpdateMainLight(light);
}

void LightRegistry::RemoveLight(Light& light)
{
    light.GetLightNode().Unlink();
    if (&light == m_MainLight)
        FindMainLight();
}

void LightRegistry::UpdateMainLight(Light& light)
{
    const float importance = MainLightImportance(light);
    if (&light == m_MainLight && importance < m_MainLightImportance)
    {
        FindMainLight();
    }
    else if ((m_MainLight == nullptr || importance > m_MainLightImportance) && importance > 0.0f)
    {
        m_MainLight = &light;
        m_MainLightImportance = importance;
    }
}

void LightRegistry::FindMainLight()
{
    m_MainLight = nullptr;
    m_MainLightImportance = 0.0f;
    for (Light& light : m_Lights)
        UpdateMainLight(light);
}

float MainLightImportance(const Light& light)
{
    if (light.GetType() != kLightDirectional || light.GetRenderMode() == kLightRenderModeForceVertex ||
        light.GetEffectiveLightmapping() == kLightmappingBakedOnly)
        return 0.0f;
    const ColorRGBA& color = light.GetColor();
    float importance = (0.3f * color.r + 0.59f * color.g + 0.11f * color.b) * light.GetIntensity();
    if (light.GetShadows() != kShadowNone)
        importance *= 16.0f;
    return importance;
}

namespace
{
// Lights that join while no level is loaded join nothing: this registry stays empty.
LightRegistry& LevelessLightRegistry()
{
    static LightRegistry registry;
    return registry;
}
} // namespace

LightRegistry& GetLightRegistry()
{
    RenderSettings* settings = RenderSettings::Instance();
    return settings != nullptr ? settings->GetLightRegistry() : LevelessLightRegistry();
}

// --- Per-camera culling ---

void LightRegistry::CullForCamera(const ShadowCullData& cullData, bool asJob)
{
    // A job still in flight, of this registry or another, owns the process-wide parameters and output.
    if (s_JobOwner != nullptr)
        s_JobOwner->WaitForCulling();

    m_CullingStarted = true;
    m_CullingDone = false;
    m_CullingAsJob = false;
    s_CullParameters = &cullData;

    JobScheduler* scheduler = asJob ? JobScheduler::Instance() : nullptr;
    if (scheduler != nullptr)
    {
        const JobScheduler::JobGroupID group = scheduler->OpenGroup(0);
        if (group >= 0)
        {
            m_VisibleLights.clear();
            s_JobOutput.clear();
            s_JobGroup = group;
            s_JobOwner = this;
            m_CullingAsJob = true;
            if (scheduler->AddJob(group, &CullJob, this))
                return;
            // The job could not be queued: close the group and cull here instead.
            FinishCullJob();
            m_CullingAsJob = false;
        }
    }
    CullLights(cullData, m_Lights, m_VisibleLights);
    m_CullingDone = true;
}

void LightRegistry::WaitForCulling()
{
    if (!m_CullingStarted || m_CullingDone)
        return;
    if (s_JobOwner == this)
    {
        FinishCullJob();
        m_VisibleLights.swap(s_JobOutput);
    }
    m_CullingDone = true;
}

void LightRegistry::EndCamera()
{
    // A job still writing the process-wide output must finish before that output is freed.
    if (s_JobOwner == this)
        FinishCullJob();
    m_CullingAsJob = false;
    if (s_JobOwner == nullptr)
    {
        s_CullParameters = nullptr;
        FreeVisibleLights(s_JobOutput);
    }
    m_CullingStarted = false;
    m_CullingDone = false;
    FreeVisibleLights(m_VisibleLights);
}

void LightRegistry::PushCullState()
{
    WaitForCulling();
    SavedCull& saved = m_SavedCulls.emplace_back();
    saved.visibleLights.swap(m_VisibleLights);
    saved.started = m_CullingStarted;
    saved.done = m_CullingDone;
    m_CullingStarted = false;
    m_CullingDone = false;
}

void LightRegistry::PopCullState()
{
    if (m_SavedCulls.empty())
        return;
    EndCamera();
    SavedCull& saved = m_SavedCulls.back();
    m_VisibleLights.swap(saved.visibleLights);
    m_CullingStarted = saved.started;
    m_CullingDone = saved.done;
    m_SavedCulls.pop_back();
}

void CullLights(const ShadowCullData& cullData, const LightRegistry::LightList& lights, VisibleLights& output)
{
    output.clear();
    const Vector3f viewDirection = cullData.viewDirection;
    const float cameraDepth = Dot(cullData.cameraPosition, viewDirection);
    const float farDistance = cullData.camera != nullptr ? cullData.camera->GetFar() : cullData.cameraFar;
    const float shadowDistance = cullData.shadowDistance;
    const bool hasShadowRegion = shadowDistance > 0.0f;

    for (const Light& light : lights)
    {
        const int lightmapping = light.GetEffectiveLightmapping();
        if (lightmapping == kLightmappingBakedOnly || light.GetCullingMask() == 0)
            continue;
        const int type = light.GetType();
        if (type == kLightDirectional)
        {
            VisibleLight& record = *output.push_back();
            record = VisibleLight();
            record.light = const_cast<Light*>(&light);
            record.inShadowRange = true;
            record.visible = true;
            record.depth = -kInfinity;
            record.bounds = AABB(Vector3f::zero, Vector3f::infinityVec);
            continue;
        }
        // A spot or point light of no reach lights nothing, and its attenuation terms would not be finite.
        if ((type != kLightSpot && type != kLightPoint) || !light.IsValidToRender())
            continue;

        const Matrix4x4f lightToWorld = LightToWorldMatrix(light);
        const Vector3f position = lightToWorld.GetPosition();
        const float radius = type == kLightPoint ? light.GetRange() : light.GetRange() * light.GetInvCosHalfSpotAngle();
        const float depth = Dot(position, viewDirection) - cameraDepth;
        bool visible = true;
        for (const Plane& plane : cullData.cameraFrustumPlanes)
            if (plane.GetDistanceToPoint(position) + radius < 0.0f)
                visible = false;

        float nearestDepth = depth - radius;
        AABB bounds(position, Vector3f(radius, radius, radius));
        if (type == kLightSpot)
        {
            Vector3f corners[5];
            SpotLightFrustumPoints(light, lightToWorld, corners);
            BoundsMinMax box;
            float nearestCorner = kInfinity;
            for (const Vector3f& corner : corners)
            {
                nearestCorner = std::min(nearestCorner, Dot(corner, viewDirection) - cameraDepth);
                box.Encapsulate(corner);
            }
            nearestDepth = std::max(nearestCorner, nearestDepth);
            if (nearestDepth > farDistance)
                visible = false;
            bounds = box.ToAABB();
        }

        bool inShadowRange = hasShadowRegion && shadowDistance > nearestDepth;
        if (inShadowRange && cullData.hasShadowSphere)
            inShadowRange = Magnitude(position - cullData.shadowSphereCenter) <= radius + cullData.shadowSphereRadius &&
                            BoundsTouchShadowSphere(bounds, cullData);
        // Beyond the shadow distance an Auto light is represented by the baked lighting.
        if (lightmapping == kLightmappingAuto && !inShadowRange)
            visible = false;

        VisibleLight& record = *output.push_back();
        record = VisibleLight();
        record.light = const_cast<Light*>(&light);
        record.inShadowRange = inShadowRange;
        record.visible = visible;
        record.depth = depth;
        record.bounds = bounds;
    }
}

void SpotLightFrustumPoints(const Light& light, const Matrix4x4f& lightToWorld, Vector3f points[5])
{
    const float range = light.GetRange();
    const float r = range / light.GetCotanHalfSpotAngle();
    points[0] = lightToWorld.TransformPoint(Vector3f::zero);
    points[1] = lightToWorld.TransformPoint(Vector3f(-r, -r, range));
    points[2] = lightToWorld.TransformPoint(Vector3f(r, -r, range));
    points[3] = lightToWorld.TransformPoint(Vector3f(r, r, range));
    points[4] = lightToWorld.TransformPoint(Vector3f(-r, r, range));
}

Rectf CalculateLightScreenRect(const Matrix4x4f& worldToClip, const Light& light, const Matrix4x4f& lightToWorld)
{
    const int type = light.GetType();
    if (type != kLightSpot && type != kLightPoint)
        return Rectf(0.0f, 0.0f, 1.0f, 1.0f);

    // The light's volume as polygons stored back to back.
    Vector3f polygons[24];
    std::uint8_t counts[6];
    int polygonCount = 0;
    if (type == kLightSpot)
    {
        Vector3f p[5];
        SpotLightFrustumPoints(light, lightToWorld, p);
        const Vector3f faces[] = {p[0], p[1], p[2], p[0], p[2], p[3], p[0], p[3],
                                  p[4], p[0], p[4], p[1], p[1], p[2], p[3], p[4]};
        std::copy(std::begin(faces), std::end(faces), polygons);
        const std::uint8_t faceCounts[] = {3, 3, 3, 3, 4};
        std::copy(std::begin(faceCounts), std::end(faceCounts), counts);
        polygonCount = 5;
    }
    else
    {
        const float range = light.GetRange();
        Vector3f cube[8];
        BoundsMinMax(AABB(lightToWorld.GetPosition(), Vector3f(range, range, range))).GetVertices(cube);
        // GetVertices: the min.z face counter-clockwise from min (0-3), then the same four at max.z (4-7).
        const int faces[6][4] = {{0, 1, 2, 3}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
        for (int face = 0; face < 6; ++face)
        {
            for (int i = 0; i < 4; ++i)
                polygons[face * 4 + i] = cube[faces[face][i]];
            counts[face] = 4;
        }
        polygonCount = 6;
    }

    // Pushed a little towards the camera's inside, so vertices cut onto the near plane project in front of it.
    Plane nearPlane = ExtractNearPlane(worldToClip);
    nearPlane.d -= std::fabs(nearPlane.d) * 0.0001f;

    BoundsMinMax bounds;
    ProjectClippedPolygonsBounds(polygons, counts, polygonCount, nearPlane, worldToClip, bounds);
    // Nothing in front of the camera, or everything off one side of the viewport: the light touches no pixel.
    if (!bounds.IsValid() || bounds.m_Min.x > bounds.m_Max.x || bounds.m_Min.y > bounds.m_Max.y)
        return Rectf(0.0f, 0.0f, 0.0f, 0.0f);
    return Rectf((bounds.m_Min.x + 1.0f) * 0.5f, (bounds.m_Min.y + 1.0f) * 0.5f,
                 (bounds.m_Max.x - bounds.m_Min.x) * 0.5f, (bounds.m_Max.y - bounds.m_Min.y) * 0.5f);
}
