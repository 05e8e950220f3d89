/*
 * Gathers one camera's matrices, frustum planes and shadow distances into a record that culling
 * and shadow drawing read afterwards. The matrices come first, because the planes are extracted
 * from whichever world-to-clip matrix is finally kept. The plane set ending at the shadow distance
 * is then copied to make the one ending at the camera's far plane. The stable-fit sphere depends
 * only on the camera and the current quality level, so it can also be asked for without a record.
 */
#include "Runtime/Camera/ShadowCullData.h"

#include "Runtime/Camera/Camera.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Misc/QualitySettings.h"

#include <algorithm>

namespace
{
// The current quality level, or null when there is no quality manager (no shadows then).
const QualitySetting* CurrentQualityLevel()
{
    const QualitySettings* quality = QualitySettings::Instance();
    return quality != nullptr ? &quality->GetCurrent() : nullptr;
}

float CameraShadowDistance(const Camera& camera)
{
    const QualitySetting* level = CurrentQualityLevel();
    return std::min(camera.GetFar(), level != nullptr ? level->shadowDistance : 0.0f);
}

// Whether the clip-to-world matrix is a plain frustum: each side edge, from its near corner, grows by far / near
// from the apex. An oblique near plane (a mirror's clip plane, say) or another custom projection fails.
bool IsPlainFrustum(const Matrix4x4f& clipToWorld, const Vector3f& apex, float nearDistance, float farDistance)
{
    const float scale = farDistance / nearDistance;
    const float edges[4][2] = {{-1.0f, -1.0f}, {1.0f, -1.0f}, {1.0f, 1.0f}, {-1.0f, 1.0f}};
    for (const auto& edge : edges)
    {
        Vector3f nearCorner, farCorner;
        clipToWorld.TransformPointProjective(Vector3f(edge[0], edge[1], -1.0f), nearCorner);
        clipToWorld.TransformPointProjective(Vector3f(edge[0], edge[1], 1.0f), farCorner);
        const Vector3f scaled = apex + (nearCorner - apex) * scale;
        // The squared error must stay below 1% of the squared edge length, a tenth of the edge.
        // The negated comparison makes a NaN corner fail too.
        if (!(SqrMagnitude(scaled - farCorner) < 0.01f * SqrMagnitude(farCorner - nearCorner)))
            return false;
    }
    return true;
}
} // namespace

void SetupShadowCullData(const Camera& camera, const Vector3f& cameraPosition, ShadowCullData& out)
{
    const Matrix4x4f cameraToWorld = camera.GetCameraToWorldMatrix();
    out.camera = &camera;
    out.cameraPosition = cameraPosition;
    out.viewDirection = -cameraToWorld.GetAxisZ();
    out.shadowDistance = CameraShadowDistance(camera);
    out.cameraNear = camera.GetProjectionNear();
    out.cameraFar = camera.GetProjectionFar();
    // Caster culling pulls the far frustum corners towards the camera by this factor: far 1000 and
    // shadow distance 150 give 0.15.
    out.shadowDistanceRatio = out.shadowDistance / out.cameraFar;
    const Rectf pixelRect = camera.GetPixelRect();
    out.viewportWidth = pixelRect.width;
    out.viewportHeight = pixelRect.height;

    out.worldToClip = camera.GetWorldToClipMatrix();
    InvertMatrix4x4General(out.worldToClip, out.clipToWorld);
    if (!IsPlainFrustum(out.clipToWorld, cameraToWorld.GetPosition(), out.cameraNear, out.cameraFar))
    {
        // Culling wants the camera's own frustum, not the custom one it renders with.
        out.worldToClip =
            camera.GetProjectionMatrixWithNearFar(camera.GetNear(), camera.GetFar()) * camera.GetWorldToCameraMatrix();
        InvertMatrix4x4General(out.worldToClip, out.clipToWorld);
    }

    camera.ExtractFrustumPlanes(out.shadowFrustumPlanes, out.worldToClip, out.shadowDistance, out.farPlaneOffset, true);
    std::copy(std::begin(out.shadowFrustumPlanes), std::end(out.shadowFrustumPlanes), out.cameraFrustumPlanes);
    // The two sets share the other five planes; only the far one moves out from the shadow
    // distance to the camera's far distance.
    out.cameraFrustumPlanes[5].d = out.cameraFar + out.farPlaneOffset;

    Vector3f center;
    float radius;
    out.hasShadowSphere = GetShadowSphere(camera, center, radius);
    if (out.hasShadowSphere)
    {
        out.shadowSphereCenter = center;
        out.shadowSphereRadius = radius;
        out.shadowSphereRadiusSqr = radius * radius;
    }

    std::copy(camera.GetLayerCullDistances(), camera.GetLayerCullDistances() + Camera::kNumLayers,
              out.layerCullDistances);
    out.layerCullSpherical = camera.GetLayerCullSpherical();
}

float GetShadowFadeFactor(const Camera& camera)
{
    return 0.4f * std::clamp(1.0f - camera.GetFov() / 180.0f, 0.0f, 1.0f);
}

bool GetShadowSphere(const Camera& camera, Vector3f& outCenter, float& outRadius)
{
    const QualitySetting* level = CurrentQualityLevel();
    if (level == nullptr || level->shadowProjection == 0)
        return false;
    const float shadowDistance = CameraShadowDistance(camera);
    const float fade = GetShadowFadeFactor(camera);
    const Matrix4x4f cameraToWorld = camera.GetCameraToWorldMatrix();
    // Centre offset and radius add up to the shadow distance, so the sphere ends exactly there on
    // the view axis. A field of view of 60 gives a fade of 0.267; with distance 150 the centre
    // lies 40 ahead and the radius is 110.
    outCenter = cameraToWorld.GetPosition() - cameraToWorld.GetAxisZ() * (fade * shadowDistance);
    outRadius = (1.0f - fade) * shadowDistance;
    return true;
}
