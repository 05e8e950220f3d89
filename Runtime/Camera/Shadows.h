#pragma once
// Shadows: one light's shadow map for one camera, and what the shaders need to read it. The render loops build a
// ShadowCullData per camera; per shadow-casting light they call Shadows::DrawLightShadowMap, which sizes the map from
// the light's screen size, the quality level and the memory left, finds the casters through the scene culling, fits
// one to four cascades (directional), six cube faces (point) or one view (spot) and draws the casters with their
// shadow-caster passes. The loops then set the keywords and parameters below and, for directional lights, collect
// the map on screen (BlurScreenShadows softens that collection).
//
//     ShadowCullData cullData;
//     SetupShadowCullData(camera, cameraPosition, cullData);
//     Matrix4x4f matrices[kMaxShadowCascades];
//     RenderTexture* map = Shadows::DrawLightShadowMap(cullData, receivers, false, light, matrices);
//     ...
//     RenderBufferManager::ReleaseTempBuffer(map);

#include "Runtime/Camera/ShadowCullData.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Utilities/dynamic_array.h"

class BaseRenderer;
class Camera;
class RenderTexture;
class Light;
class Material;
struct DeviceCaps;
struct SceneEntry;

enum
{
    kMaxCasterCullPlanes = 10,
};

// A box grown from points and boxes; empty (invalid) until the first one.
struct ShadowBounds
{
    Vector3f min = Vector3f::infinityVec;
    Vector3f max = -Vector3f::infinityVec;

    bool IsValid() const { return min.x <= max.x && min.y <= max.y && min.z <= max.z; }
    void Encapsulate(const AABB& box)
    {
        min = Min(min, box.GetMin());
        max = Max(max, box.GetMax());
    }
    AABB ToAABB() const
    {
        AABB box;
        box.SetMinMax(min, max);
        return box;
    }
};

// One (subset, material) draw of a caster; the material's shader has a shadow-caster pass.
struct ShadowCasterPair
{
    int subsetIndex;
    Material* material;
};

// A renderer found for the current light: its pairs are [firstPair, endPair) of the list's pairs. Bit i of the
// cascade mask draws it into cascade (or cube face) i.
struct ShadowCaster
{
    BaseRenderer* renderer;
    AABB worldAABB;
    int firstPair;
    int endPair;
    UInt32 cascadeMask;
};

struct ShadowCasterList
{
    ShadowCasterList();
    void Clear();

    dynamic_array<ShadowCaster> casters;
    dynamic_array<ShadowCasterPair> pairs;
    // The casters that also receive (are seen by the camera); empty when none does.
    ShadowBounds castersBounds;
};

// --- Cascades and map size ---
// Split fractions and distances of 1, 2 or 4 cascades from near to far; entries 0..count are written.
void CalculateSplits(float nearDistance, float farDistance, int count, float outDistances[5], float outFractions[5]);
// The light's resolution shift, cascade count and splits into the record; shadow matrices from the cascade count
// up are zeroed.
void SetupShadowCascades(const Light& light, ShadowCullData& cullData, Matrix4x4f matrices[kMaxShadowCascades]);
// Map size of a light type from the larger side of its screen rectangle in pixels (point and spot) or the larger
// side of the viewport (directional), shifted down by the resolution shift and kept within the device's limits.
int ShadowMapSizeFor(int lightType, float lightPixels, float viewportPixels, int resolutionShift,
                     const DeviceCaps& caps);
// The above for a light seen by the camera of the record.
int CalculateShadowMapSize(const Light& light, const ShadowCullData& cullData);
// Halves the map until its memory stays under 0.3 of what the device has left; false (the light casts no shadow)
// when either side falls to 4 or below.
bool FitShadowMapToMemory(int& width, int& height, RenderTextureFormat format, bool cube, const DeviceCaps& caps,
                          SInt64 deviceBytesInUse);

// --- Caster culling ---
// Planes bounding what can cast into the frustum given by the six planes (left, right, bottom, top, near, far) and
// the clip-to-world matrix, whose near and far corners are scaled about the camera position by the two scales. The
// light vector is the direction of a directional light and the position of any other. Bit i of skipPlanes keeps
// frustum plane i out (its edges still count). Answers the plane count (at most kMaxCasterCullPlanes).
int BuildCasterCullingPlanes(const Plane frustum[6], const Matrix4x4f& clipToWorld, const Vector3f& cameraPosition,
                             float nearScale, float farScale, int lightType, const Vector3f& lightVector,
                             UInt32 skipPlanes, Plane outPlanes[kMaxCasterCullPlanes]);
// The renderers (scene nodes and the camera's one-frame renderers) that can cast into the shadow distance for the
// light, with their shadow-caster pairs.
void CullShadowCasters(const Light& light, const ShadowCullData& cullData, bool excludeLightmapped,
                       ShadowCasterList& out);

// --- Drawing the map ---
enum
{
    kShadowCasterStatsCounter = 0, // the frame statistics' state counter that counts drawn casters
};

// One cascade of a directional light's map, as CalculateDirectionalCascade fits it.
struct ShadowCascadeInfo
{
    bool valid = false;
    Matrix4x4f viewMatrix = Matrix4x4f::identity;
    Matrix4x4f projectionMatrix = Matrix4x4f::identity;
    Matrix4x4f shadowMatrix = Matrix4x4f::identity; // world to the map's [0, 1] texture and depth space
    Vector3f lightMatrixAxes[3];                    // the light's X, Y and Z axes
    Vector3f sphereCenter = Vector3f::zero;
    float sphereRadius = -1e9f;
    float nearDistance = 0.0f; // of the camera's frustum slice this cascade covers
    float farDistance = 0.0f;
    float lightNear = 0.0f; // of the cascade's orthographic projection
    float lightFar = 0.0f;
};

// Fits cascade i of a directional light into a tile of tileWidth x tileHeight texels: the slice of the camera frustum
// between the cascade's split fractions, seen along the light, snapped to whole texels.
void CalculateDirectionalCascade(const Light& light, const ShadowCullData& cullData, int cascade, int tileWidth,
                                 int tileHeight, const ShadowBounds& receivers, const ShadowBounds& casters,
                                 ShadowCascadeInfo& out);
// The spot light's shadow view and projection on the device; the world-to-map matrix out.
void SetupSpotShadowMatrices(const Light& light, Matrix4x4f& outMatrix);
// Face 0-5 (+X, -X, +Y, -Y, +Z, -Z) of a point light's cube map on the device; its view-projection out.
Matrix4x4f SetupCubeFaceMatrices(const Vector3f& lightPosition, float range, int face);

namespace Shadows
{
// The light's shadow map for the camera of the record, borrowed from the temporary pool (the caller gives it back),
// or null when the light casts no shadow this frame: empty receivers, no casters, no room, no cube render targets
// for a point light or a texture that cannot be made. Matrices 0..3 take world space to the map.
RenderTexture* DrawLightShadowMap(ShadowCullData& cullData, const ShadowBounds& receivers, bool excludeLightmapped,
                                  const Light& light, Matrix4x4f outMatrices[kMaxShadowCascades]);
// Softens collected screen shadows with an eight-tap disk (rotated per pixel when that shader is there) whose width
// follows the softness and the window size; depth differences beyond what "tavix_ShadowBlurParams" allows keep
// taps apart. Gives the source back to the pool and returns the blurred texture; without a blur shader, the source.
RenderTexture* BlurScreenShadows(RenderTexture* source, float farClip, float softness, float softnessFade);
} // namespace Shadows

// The blur width's factor for the window: (width / 640) * (height / 480), kept within [1, 2].
float ScreenShadowBlurScale(float windowWidth, float windowHeight);

// --- Shader parameters and keywords ---
// "_LightShadowData" and "tavix_ShadowFadeCenterAndType" for the camera and the light's shadow strength.
void SetShadowFadeParams(const Camera& camera, float shadowStrength, Vector4f& outLightShadowData,
                         Vector4f& outFadeCenterAndType);
// The cascade matrices 1-3, the split distances and spheres as built-in parameters ("_World2Shadow" is the
// caller's).
void SetCascadeShaderParams(const Matrix4x4f matrices[kMaxShadowCascades], const float splitDistances[5],
                            const Vector4f splitSpheres[kMaxShadowCascades]);
void SetShadowKeywords(int lightType, int shadowType, bool screenSpace, bool softAllowed);
void SetNoShadowKeywords();

// Whether the device can collect shadows on screen (render textures, shader level 20, shadows, render to cube maps
// and image effects).
bool ScreenSpaceShadowsSupported();
