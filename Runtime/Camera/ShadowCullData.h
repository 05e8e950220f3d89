#pragma once
// ShadowCullData: what light culling and shadow-caster culling need of one camera, taken once per camera frame:
// its matrices, frustum planes (one set ending at the camera's far plane, one at the shadow distance), the shadow
// distance and the sphere of a stable-fit shadow projection.

#include "Runtime/Geometry/Plane.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Math/Vector4.h"

class Camera;

enum
{
    kMaxShadowCascades = 4,
};

struct ShadowCullData
{
    const Camera* camera = nullptr;
    Matrix4x4f clipToWorld = Matrix4x4f::identity;
    Matrix4x4f worldToClip = Matrix4x4f::identity;
    Vector3f cameraPosition = Vector3f::zero;
    Vector3f viewDirection = Vector3f(0.0f, 0.0f, 1.0f); // the camera's forward axis in world space
    float viewportWidth = 0.0f;
    float viewportHeight = 0.0f;
    float layerCullDistances[32] = {};
    bool layerCullSpherical = false;
    float farPlaneOffset = 0.0f;
    Plane cameraFrustumPlanes[6];
    Plane shadowFrustumPlanes[6];
    Vector3f shadowSphereCenter = Vector3f::zero;
    float shadowSphereRadius = 0.0f;
    float shadowSphereRadiusSqr = 0.0f;
    bool hasShadowSphere = false;
    float shadowDistance = 0.0f; // min(camera far, the quality level's shadow distance)
    float cameraNear = 0.0f;
    float cameraFar = 0.0f;
    float shadowDistanceRatio = 0.0f;
    // Per light (SetupShadowCascades): cascades 0..count-1 span splitDistances[i] to splitDistances[i + 1].
    int cascadeCount = 1;
    float splitDistances[kMaxShadowCascades + 1] = {};
    float splitFractions[kMaxShadowCascades + 1] = {};
    Vector4f splitSpheres[kMaxShadowCascades]; // centre, squared radius
    int resolutionShift = 0;                   // 3 minus the light's resolution level
};

// Fills the record for the camera at the position, rebuilding the frustum from the camera's own settings when its
// projection is oblique or otherwise custom.
void SetupShadowCullData(const Camera& camera, const Vector3f& cameraPosition, ShadowCullData& out);

// 0.4 * clamp(1 - field of view / 180, 0, 1).
float GetShadowFadeFactor(const Camera& camera);
// The stable-fit shadow sphere of the camera; false (outputs untouched) under close-fit projection.
bool GetShadowSphere(const Camera& camera, Vector3f& outCenter, float& outRadius);
