/*
 * Renders a light's shadow map and gives shaders the matrices, split data and keywords to sample
 * it. DrawLightShadowMap settles cascades and map size first, then culls casters through a
 * callback per light type into one list, and finally draws, for each cube face, spot cone or
 * cascade tile, the casters whose mask bit is set. The cull record carries the cascade count and
 * splits between these steps, so they depend on their order. Shader values and keywords are global
 * state that a later light overwrites. BlurScreenShadows separately softens an already collected
 * screen-space shadow texture.
 */
#include "Runtime/Camera/Shadows.h"

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraHooks.h"
#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/Camera/ImageFilters.h"
#include "Runtime/Camera/IntermediateRenderer.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/LightRegistry.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/SceneCullSetup.h"
#include "Runtime/Camera/TavixScene.h"
#include "Runtime/Filters/Renderer/Renderer.h"
#include "Runtime/Geometry/Intersection.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/DeviceCaps.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/ShaderKeywords.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/RuntimePropertySheet.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace
{
// Null without a quality manager. The callers then fall back to close fit, a single cascade and a
// shadow distance of 0.
const QualitySetting* CurrentQualityLevel()
{
    const QualitySettings* quality = QualitySettings::Instance();
    return quality != nullptr ? &quality->GetCurrent() : nullptr;
}

bool StableFitProjection()
{
    const QualitySetting* level = CurrentQualityLevel();
    return level != nullptr && level->shadowProjection != 0;
}

// Rounds up: 300 gives 512, 512 stays 512, and zero or a negative value gives 1. The loop stops at
// 2^30, so the shift cannot overflow a signed int.
int NextPowerOfTwo(int value)
{
    int result = 1;
    while (result < value && result < (1 << 30))
        result <<= 1;
    return result;
}

// A built-in vector on the device, any other name as a global shader value.
void SetVector(const char* name, const Vector4f& value)
{
    const FastPropertyName property(name);
    if (property.IsBuiltinVector())
        CurrentGfxDevice().GetBuiltinParamValues().GetVector(property.BuiltinIndex()) = value;
    else if (GlobalPropertySheet != nullptr)
        GlobalPropertySheet->SetVector(property, value);
}

// Writes built-in matrices only; another name is ignored, with no fallback to the global sheet as
// SetVector has.
void SetMatrix(const char* name, const Matrix4x4f& value)
{
    const FastPropertyName property(name);
    if (property.IsBuiltinMatrix())
        CurrentGfxDevice().GetBuiltinParamValues().GetMatrix(property.BuiltinIndex()) = value;
}

Matrix4x4f LightToWorld(const Light& light)
{
    Matrix4x4f lightToWorld;
    InvertAffineMatrix4x4(light.GetWorldToLocalMatrix(), lightToWorld);
    return lightToWorld;
}

// The spot light's cone as a frustum: world space in, clip space out.
Matrix4x4f SpotWorldToClip(const Light& light, float nearClip)
{
    Matrix4x4f projection, flip;
    projection.MakePerspectiveCotan(light.GetCotanHalfSpotAngle(), nearClip, light.GetRange());
    // The light shines along its local +Z while the projection looks down -Z, so Z is mirrored
    // between the two matrices.
    flip.MakeScale(Vector3f(1.0f, 1.0f, -1.0f));
    return projection * flip * light.GetWorldToLocalMatrix();
}

// Frustum planes in the order the caster planes name them.
enum
{
    kPlaneLeft = 0,
    kPlaneRight,
    kPlaneBottom,
    kPlaneTop,
    kPlaneNear,
    kPlaneFar,
};

// Clip-space corner of a frustum edge end: x, y in -1/+1, z -1 near and +1 far.
struct ClipCorner
{
    float x, y, z;
};

// The two planes that meet in an edge, and the edge's two ends. BuildCasterCullingPlanes compares
// the planes and spans a new plane from the ends.
struct FrustumEdge
{
    int planeA, planeB;
    ClipCorner from, to;
};

// The edges a caster plane may pass through: between neighbouring side planes, then the near and the far plane
// with each side plane.
constexpr FrustumEdge kFrustumEdges[] = {
    {kPlaneLeft, kPlaneBottom, {-1, -1, -1}, {-1, -1, 1}}, {kPlaneBottom, kPlaneRight, {1, -1, -1}, {1, -1, 1}},
    {kPlaneRight, kPlaneTop, {1, 1, -1}, {1, 1, 1}},       {kPlaneTop, kPlaneLeft, {-1, 1, -1}, {-1, 1, 1}},
    {kPlaneNear, kPlaneLeft, {-1, -1, -1}, {-1, 1, -1}},   {kPlaneNear, kPlaneRight, {1, -1, -1}, {1, 1, -1}},
    {kPlaneNear, kPlaneBottom, {-1, -1, -1}, {1, -1, -1}}, {kPlaneNear, kPlaneTop, {-1, 1, -1}, {1, 1, -1}},
    {kPlaneFar, kPlaneLeft, {-1, -1, 1}, {-1, 1, 1}},      {kPlaneFar, kPlaneRight, {1, -1, 1}, {1, 1, 1}},
    {kPlaneFar, kPlaneBottom, {-1, -1, 1}, {1, -1, 1}},    {kPlaneFar, kPlaneTop, {-1, 1, 1}, {1, 1, 1}},
};

Vector3f FrustumCorner(const ClipCorner& corner, const Matrix4x4f& clipToWorld, const Vector3f& cameraPosition,
                       float nearScale, float farScale)
{
    Vector3f world;
    clipToWorld.TransformPointProjective(Vector3f(corner.x, corner.y, corner.z), world);
    // Corners slide along their ray from the camera position, so a farScale of 0.15 takes a corner
    // of a far plane at 1000 to a depth of 150. The sign of z tells near ends from far ones.
    const float scale = corner.z < 0.0f ? nearScale : farScale;
    return cameraPosition + (world - cameraPosition) * scale;
}

// What the per-type cull callbacks share.
struct CasterCullContext
{
    const Light* light;
    const ShadowCullData* cullData;
    ShadowCasterList* out;
    UInt32 cullMask;
    bool excludeLightmapped;
    Vector3f lightPosition;
    // Compared with a squared distance in PointCasterCallback; the other callbacks do not read it.
    float lightRangeSqr;
    // Filled for spot lights only, together with spotWorldToClip, before SpotCasterCallback can
    // run.
    Plane spotPlanes[6];
    Matrix4x4f spotWorldToClip;
};

// The tests shared by the three callbacks: a renderer that casts, the lightmap exclusion, the
// combined culling mask and last the layer's own cull distance. A layer distance of 0 means no
// limit beyond the planes the scene was culled with.
bool ShadowCasterFilter(const CasterCullContext& context, const SceneEntry& node, const AABB& bounds)
{
    const BaseRenderer* renderer = node.m_Renderer;
    if (renderer == nullptr || !renderer->GetCastShadows())
        return false;
    if (context.excludeLightmapped && renderer->IsLightmapped())
        return false;
    const int layer = node.m_Layer;
    // The range check has to precede the shift, since shifting by a negative amount or by 32 and
    // more is undefined.
    if (layer < 0 || layer >= 32 || (context.cullMask & (1u << layer)) == 0)
        return false;
    const ShadowCullData& cullData = *context.cullData;
    const float distance = cullData.layerCullDistances[layer];
    if (distance != 0.0f)
    {
        if (cullData.layerCullSpherical)
            return SqrMagnitude(bounds.m_Center - cullData.cameraPosition) <= distance * distance;
        // A copy takes the layer's distance in place of the shadow distance; the record itself
        // must stay as it is for the casters that follow.
        Plane farPlane = cullData.shadowFrustumPlanes[kPlaneFar];
        farPlane.d = distance + cullData.farPlaneOffset;
        return BoundsInsidePlanes(bounds, &farPlane, 1);
    }
    return true;
}

// Stores the usable pairs first and then one caster that refers to them by index range, so a
// caster's pairs lie side by side. With 5 pairs stored and two of three materials usable, the
// caster gets firstPair 5 and endPair 7. Indices are kept rather than pointers because the pair
// array may move while it grows.
void AddShadowCaster(CasterCullContext& context, const SceneEntry& node, const AABB& bounds, bool receiver)
{
    ShadowCasterList& out = *context.out;
    BaseRenderer* renderer = node.m_Renderer;
    const int firstPair = int(out.pairs.size());
    const int materialCount = renderer->GetMaterialCount();
    for (int i = 0; i < materialCount; ++i)
    {
        Material* material = renderer->GetMaterial(i);
        if (material == nullptr)
            continue;
        const Shader* shader = material->GetShader();
        if (shader != nullptr && shader->GetShadowCasterPass() != nullptr)
            out.pairs.push_back({renderer->GetSubsetIndex(i), material});
    }
    // Without a single material that has a shadow-caster pass there is nothing to draw, and the
    // renderer gets no caster entry.
    if (int(out.pairs.size()) == firstPair)
        return;
    // The mask starts with bit 0 set, which is the bit the spot light path draws with, as it does
    // no further masking.
    out.casters.push_back({renderer, bounds, firstPair, int(out.pairs.size()), 1u});
    // The bounds take in only casters flagged as receivers, so they can be narrower than the list,
    // or empty while the list is not.
    if (receiver)
        out.castersBounds.Encapsulate(bounds);
}

bool DirectionalCasterCallback(void* userData, const SceneEntry& node, const AABB& bounds)
{
    CasterCullContext& context = *static_cast<CasterCullContext*>(userData);
    if (ShadowCasterFilter(context, node, bounds))
        AddShadowCaster(context, node, bounds, BoundsInsidePlanes(bounds, context.cullData->cameraFrustumPlanes, 6));
    // Returning false leaves the node unmarked: casting into a shadow map does not make it visible
    // in this frame.
    return false;
}

// Measures from the light to the nearest point of the box, so a big box whose centre is out of
// range still counts when one side reaches in. A box exactly at the range is left out.
bool PointCasterCallback(void* userData, const SceneEntry& node, const AABB& bounds)
{
    CasterCullContext& context = *static_cast<CasterCullContext*>(userData);
    if (ShadowCasterFilter(context, node, bounds) &&
        SqrDistanceToAABB(context.lightPosition, bounds) < context.lightRangeSqr)
        AddShadowCaster(context, node, bounds, true);
    return false;
}

bool SpotCasterCallback(void* userData, const SceneEntry& node, const AABB& bounds)
{
    CasterCullContext& context = *static_cast<CasterCullContext*>(userData);
    if (!ShadowCasterFilter(context, node, bounds) || !BoundsInsidePlanes(bounds, context.spotPlanes, 6))
        return false;
    // The world box of a rotated renderer is loose: test its own box in its own space too.
    const TransformInfo& info = node.m_Renderer->GetTransformInfo();
    Plane localPlanes[6];
    // With the renderer's world matrix multiplied in, the matrix leads from local space to clip
    // space. The planes extracted from it are therefore local as well and can be tested against
    // localAABB directly.
    ExtractProjectionPlanes(context.spotWorldToClip * info.worldMatrix, localPlanes);
    if (!BoundsInsidePlanes(info.localAABB, localPlanes, 6))
        return false;
    AddShadowCaster(context, node, bounds, node.m_BoundsQueued == 0);
    return false;
}
} // namespace

// --- Cascades and map size ---

ShadowCasterList::ShadowCasterList() : casters(kMemTempAlloc), pairs(kMemTempAlloc)
{
    casters.reserve(64);
    pairs.reserve(64);
}

void ShadowCasterList::Clear()
{
    casters.clear();
    pairs.clear();
    castersBounds = ShadowBounds();
}

// Counts other than 2 and 4 are treated as 1. With four cascades the fractions are 1/15, 3/15 and
// 7/15, so each slice is twice as deep as the one before: near 0 and far 150 give 0, 10, 30, 70
// and 150. Entries past the count are not written; SetupShadowCascades fills them.
void CalculateSplits(float nearDistance, float farDistance, int count, float outDistances[5], float outFractions[5])
{
    count = count == 2 || count == 4 ? count : 1;
    outFractions[0] = 0.0f;
    outFractions[count] = 1.0f;
    if (count == 2)
    {
        outFractions[1] = 0.33333334f;
    }
    else if (count == 4)
    {
        outFractions[1] = 0.06666667f;
        outFractions[2] = 0.2f;
        outFractions[3] = 0.46666667f;
    }
    for (int i = 0; i <= count; ++i)
        outDistances[i] = nearDistance + (farDistance - nearDistance) * outFractions[i];
    // The ends are written again because near + (far - near) * 1 can round to a value slightly
    // different from far.
    outDistances[0] = nearDistance;
    outDistances[count] = farDistance;
}

// Fills the per-light part of a record that several lights may share, so it has to run for each
// light before its map is sized or drawn. CalculateShadowMapSize reads the shift set here, and the
// drawing code reads the cascade count.
void SetupShadowCascades(const Light& light, ShadowCullData& cullData, Matrix4x4f matrices[kMaxShadowCascades])
{
    const QualitySetting* level = CurrentQualityLevel();
    int resolution = light.GetShadowSettings().m_Resolution;
    // A resolution of -1 on the light means the quality level's setting applies.
    if (resolution == -1)
        resolution = level != nullptr ? level->shadowResolution : 0;
    // Level 3 gives shift 0, the full size; level 0 gives shift 3, an eighth of it on each side.
    cullData.resolutionShift = 3 - std::clamp(resolution, 0, 3);

    // Only a directional light seen in perspective is split. An orthographic camera gets one slice
    // over the whole range, and a record without a camera counts as perspective.
    const bool perspective = cullData.camera == nullptr || !cullData.camera->GetOrthographic();
    if (light.GetType() == kLightDirectional && perspective && level != nullptr)
    {
        cullData.cascadeCount = level->shadowCascades == 2 || level->shadowCascades == 4 ? level->shadowCascades : 1;
        CalculateSplits(cullData.cameraNear, cullData.shadowDistance, cullData.cascadeCount, cullData.splitDistances,
                        cullData.splitFractions);
    }
    else
    {
        cullData.cascadeCount = 1;
        cullData.splitDistances[0] = cullData.cameraNear;
        cullData.splitDistances[1] = cullData.shadowDistance;
        cullData.splitFractions[0] = 0.0f;
        cullData.splitFractions[1] = 1.0f;
    }
    // Unused entries keep growing, so shaders comparing against them never pick a missing cascade.
    for (int i = cullData.cascadeCount + 1; i <= kMaxShadowCascades; ++i)
    {
        // One cascade ending at 150 is followed by 165, 181.5 and 199.65.
        cullData.splitDistances[i] = cullData.splitDistances[i - 1] * 1.1f;
        cullData.splitFractions[i] = cullData.splitFractions[i - 1] * 1.1f;
    }
    // No squared distance is below minus infinity, so a sphere that stays unused cannot contain a
    // point.
    for (Vector4f& sphere : cullData.splitSpheres)
        sphere = Vector4f(0.0f, 0.0f, 0.0f, -std::numeric_limits<float>::infinity());
    // Only the unused matrices are cleared, so nothing from an earlier light lingers in the
    // caller's array. The first cascadeCount entries are left for the drawing code to write.
    for (int i = cullData.cascadeCount; i < kMaxShadowCascades; ++i)
        std::fill(matrices[i].GetPtr(), matrices[i].GetPtr() + 16, 0.0f);
}

int ShadowMapSizeFor(int lightType, float lightPixels, float viewportPixels, int resolutionShift,
                     const DeviceCaps& caps)
{
    // Device memory decides only the upper limit of the size, doubling it for each light type
    // handled below.
    const bool largeMemory = caps.graphicsMemorySize >= 480.0f;
    const int shift = std::clamp(resolutionShift, 0, 3);
    // Bounded before the conversion because turning an out-of-range float into an int is
    // undefined. Even doubled, a value of 2^24 still fits an int.
    const int pixels = int(std::clamp(lightPixels, 0.0f, float(1 << 24)));
    switch (lightType)
    {
    case kLightPoint:
        return std::clamp(NextPowerOfTwo(pixels) >> shift, 16, std::min(largeMemory ? 1024 : 512, caps.maxCubeMapSize));
    case kLightSpot:
        // Rounding up comes before the shift: 300 pixels double to 600, round to 1024 and become
        // 512 with a shift of 1. The clamp then applies the minimum and the device limits.
        return std::clamp(NextPowerOfTwo(int(2.0f * float(pixels))) >> shift, 16,
                          std::min(largeMemory ? 2048 : 1024, caps.maxRenderTextureSize));
    case kLightDirectional:
    {
        const float viewport = float(int(std::clamp(viewportPixels, 0.0f, float(1 << 24))));
        // Sized from the viewport, not from the light's rectangle: 1920 pixels give 7296, which
        // rounds to 8192 and becomes 4096 with a shift of 1.
        return std::clamp(NextPowerOfTwo(int(3.8f * viewport)) >> shift, 32,
                          std::min(largeMemory ? 4096 : 2048, caps.maxRenderTextureSize));
    }
    default:
        return 128;
    }
}

// Needs SetupShadowCascades to have run for the same light, since it reads resolutionShift. The
// light's rectangle is in fractions of the viewport, hence the multiplication, and the longer side
// in pixels decides.
int CalculateShadowMapSize(const Light& light, const ShadowCullData& cullData)
{
    const Rectf rect = CalculateLightScreenRect(cullData.worldToClip, light, LightToWorld(light));
    const float lightPixels = std::max(rect.width * cullData.viewportWidth, rect.height * cullData.viewportHeight);
    return ShadowMapSizeFor(light.GetType(), lightPixels, std::max(cullData.viewportWidth, cullData.viewportHeight),
                            cullData.resolutionShift, GetDeviceCaps());
}

bool FitShadowMapToMemory(int& width, int& height, RenderTextureFormat format, bool cube, const DeviceCaps& caps,
                          SInt64 deviceBytesInUse)
{
    // The arithmetic is in kilobytes and 64 bits wide. With 512 MB of graphics memory and 112 MB
    // in use, 400 MB are free and the budget is about 120 MB. When more is in use than the device
    // reports, the budget turns negative and the loop runs down to failure.
    const SInt64 freeKB = SInt64(caps.graphicsMemorySize) * 1024 - deviceBytesInUse / 1024;
    const SInt64 budgetKB = SInt64(0.3 * double(freeKB));
    while (EstimateRenderTextureMemory(width, height, format, kDepthFormat16, cube, false) / 1024 >= budgetKB)
    {
        width /= 2;
        height /= 2;
        // Sides of 4 or less are given up as useless. Width and height have been reduced by then,
        // so they mean nothing after a false result.
        if (width <= 4 || height <= 4)
            return false;
    }
    return true;
}

// --- Caster culling ---

int BuildCasterCullingPlanes(const Plane frustum[6], const Matrix4x4f& clipToWorld, const Vector3f& cameraPosition,
                             float nearScale, float farScale, int lightType, const Vector3f& lightVector,
                             UInt32 skipPlanes, Plane outPlanes[kMaxCasterCullPlanes])
{
    // Describes the volume whose contents can shadow the frustum: the frustum extended towards the
    // light. Planes that the way to the light does not cross are kept, the others are dropped, and
    // each edge between a kept and a dropped plane gets a new side plane running towards the
    // light. lightVector is the light's direction for a directional light and its position
    // otherwise.
    const bool directional = lightType == kLightDirectional;
    Plane planes[6];
    bool facing[6], usable[6];
    int count = 0;
    for (int i = 0; i < 6; ++i)
    {
        planes[i] = frustum[i];
        usable[i] = true;
        if (directional)
        {
            // The normals point inwards. With light falling straight down, the bottom plane
            // (normal up) gives -1 and stays, while the top plane gives +1 and is dropped, so
            // casters above the view survive.
            facing[i] = Dot(planes[i].normal, lightVector) < 0.0f;
        }
        else
        {
            const float t = planes[i].GetDistanceToPoint(lightVector);
            facing[i] = t > -0.01f;
            if (facing[i])
            {
                // A light within 0.01 of the plane lies almost in it, and a plane spanned through
                // one of its edges and the light would have an unreliable direction. Such edges
                // are passed over in the loop below.
                usable[i] = !(t < 0.01f);
                // A light just outside the plane would cull its own casters: move the plane onto the light.
                if (t < 0.0f)
                    planes[i].d -= t;
            }
        }
        // A skipped plane is only left out of the output. Its facing flag still decides which
        // edges get a side plane.
        if (facing[i] && (skipPlanes & (1u << i)) == 0)
            outPlanes[count++] = planes[i];
    }

    for (const FrustumEdge& edge : kFrustumEdges)
    {
        if (count >= kMaxCasterCullPlanes)
            break;
        // An edge lies on the outline seen from the light only when exactly one of its two planes
        // was kept.
        if (facing[edge.planeA] == facing[edge.planeB] || !usable[edge.planeA] || !usable[edge.planeB])
            continue;
        const Vector3f a = FrustumCorner(edge.from, clipToWorld, cameraPosition, nearScale, farScale);
        const Vector3f b = FrustumCorner(edge.to, clipToWorld, cameraPosition, nearScale, farScale);
        const Vector3f towardsLight = directional ? lightVector : lightVector - a;
        Vector3f normal = Cross(b - a, towardsLight);
        const float length = Magnitude(normal);
        // The product vanishes when the light lies in line with the edge or the edge has no
        // length, and dividing by it would give an unusable normal.
        if (length < 1e-12f)
            continue;
        normal = normal / length;
        // The sign of the cross product depends on the order of the edge's ends and on the light's
        // side. The sum of the two inward normals settles which way is inside, as the box tests
        // expect.
        if (Dot(normal, planes[edge.planeA].normal + planes[edge.planeB].normal) < 0.0f)
            normal = -normal;
        // The distance term makes the plane pass through the edge's first end, and through the
        // second too, since the normal is perpendicular to the edge.
        outPlanes[count++] = Plane(normal, -Dot(normal, a));
    }
    return count;
}

// Leaves the list as it was when there is nothing to cull: no camera, no scene, no common layer,
// or a near plane at or past the shadow distance. Only the part of the scene that can shadow the
// range up to the shadow distance is visited, and the callback for the light type appends what
// passes.
void CullShadowCasters(const Light& light, const ShadowCullData& cullData, bool excludeLightmapped,
                       ShadowCasterList& out)
{
    const Camera* camera = cullData.camera;
    if (camera == nullptr || !(camera->GetNear() < cullData.shadowDistance))
        return;
    CasterCullContext context;
    context.light = &light;
    context.cullData = &cullData;
    context.out = &out;
    // A caster must be on a layer that both the camera and the light include.
    context.cullMask = camera->GetCullingMask() & light.GetCullingMask();
    context.excludeLightmapped = excludeLightmapped;
    if (context.cullMask == 0)
        return;
    TavixScene* scene = TavixScene::Instance();
    if (scene == nullptr)
        return;

    const int type = light.GetType();
    const Matrix4x4f lightToWorld = LightToWorld(light);
    context.lightPosition = lightToWorld.GetPosition();
    context.lightRangeSqr = light.GetRange() * light.GetRange();
    // The culling planes need a direction for a directional light and a position for the other
    // types; the two must not be mixed up.
    const Vector3f lightVector = type == kLightDirectional ? lightToWorld.GetAxisZ() : context.lightPosition;

    SceneCullSetup setup;
    setup.m_CameraPosition = cullData.cameraPosition;
    setup.m_Position = cullData.cameraPosition;
    setup.m_CullingMask = context.cullMask;
    setup.m_WorldToClip = cullData.worldToClip;
    // Near corners stay in place, and far corners are pulled in by the ratio to match the planes
    // that end at the shadow distance. The layer cull mode stays at none here, as
    // ShadowCasterFilter tests the layer distances itself.
    setup.m_PlaneCount =
        BuildCasterCullingPlanes(cullData.shadowFrustumPlanes, cullData.clipToWorld, cullData.cameraPosition, 1.0f,
                                 cullData.shadowDistanceRatio, type, lightVector, 0, setup.m_Planes);

    SceneNodeVisibleCallback callback = DirectionalCasterCallback;
    if (type == kLightPoint)
    {
        callback = PointCasterCallback;
    }
    else if (type == kLightSpot)
    {
        callback = SpotCasterCallback;
        // For culling, the cone begins almost at the light itself, whereas the map is drawn from
        // 4% of the range onwards. The planes must be ready before the scene is walked, because
        // the callback reads them for each node.
        context.spotWorldToClip = SpotWorldToClip(light, 0.0001f);
        ExtractProjectionPlanes(context.spotWorldToClip, context.spotPlanes);
    }
    scene->CullStaticAndDynamic(callback, &context, setup);
    scene->CullIntermediateRenderers(callback, &context, scene->GetIntermediateRenderers(), setup);
    // The camera's own one-frame renderers are a separate list, so they take a separate call.
    // Terrain casters that a TerrainShadowCasters scope adds to that list are picked up here.
    if (const IntermediateRenderers* own = camera->FindIntermediateRenderers())
        scene->CullIntermediateRenderers(callback, &context, *own, setup);
}

// --- Drawing the map ---

namespace
{
// Takes clip-space [-1, 1] to texture space [0, 1], depth included.
Matrix4x4f ClipToTextureMatrix()
{
    Matrix4x4f scale, bias;
    scale.MakeScale(Vector3f(0.5f, 0.5f, 0.5f));
    bias.MakeTranslation(Vector3f(0.5f, 0.5f, 0.5f));
    return bias * scale;
}

// The eight corners of the camera frustum's slice between the two fractions of the way from near to far plane.
void FrustumSliceCorners(const Matrix4x4f& clipToWorld, float from, float to, Vector3f corners[8])
{
    const float xy[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (int i = 0; i < 4; ++i)
    {
        Vector3f nearCorner, farCorner;
        clipToWorld.TransformPointProjective(Vector3f(xy[i][0], xy[i][1], -1.0f), nearCorner);
        clipToWorld.TransformPointProjective(Vector3f(xy[i][0], xy[i][1], 1.0f), farCorner);
        // Entries 0 to 3 hold the nearer end and 4 to 7 the farther one, each in the same order
        // around the slice. FrustumSliceSphere depends on that layout.
        corners[i] = LerpVector3(nearCorner, farCorner, from);
        corners[i + 4] = LerpVector3(nearCorner, farCorner, to);
    }
}

// The smallest sphere around a symmetric frustum slice: its centre lies on the axis, as far from a near corner as
// from a far one. Only the slice's shape decides it, so it stays put while the camera turns.
void FrustumSliceSphere(const Vector3f corners[8], Vector3f& center, float& radius)
{
    const Vector3f nearCenter = (corners[0] + corners[1] + corners[2] + corners[3]) * 0.25f;
    const Vector3f farCenter = (corners[4] + corners[5] + corners[6] + corners[7]) * 0.25f;
    const float nearSqr = SqrMagnitude(corners[0] - nearCenter);
    const float farSqr = SqrMagnitude(corners[4] - farCenter);
    const float length = Magnitude(farCenter - nearCenter);
    // Solves t * t + nearSqr = (length - t)^2 + farSqr for the centre's place on the axis. Length
    // 10, nearSqr 1 and farSqr 25 give t = 6.2; both sides are then 39.44 and the radius is about
    // 6.28.
    float t = length > 1e-6f ? (length * length + farSqr - nearSqr) / (2.0f * length) : 0.0f;
    // In a short, wide slice the balance point falls behind the far end: length 2, nearSqr 1 and
    // farSqr 25 give 7, clamped to 2. The two distances then differ, so the radius takes the
    // larger one, here 5.
    t = std::clamp(t, 0.0f, length);
    center = length > 1e-6f ? nearCenter + (farCenter - nearCenter) * (t / length) : nearCenter;
    radius = std::sqrt(std::max(t * t + nearSqr, (length - t) * (length - t) + farSqr));
}

void LoadViewProjection(GfxDevice& device, const Matrix4x4f& view, const Matrix4x4f& projection)
{
    device.LoadProjectionMatrix(projection.GetPtr(), false);
    device.LoadViewMatrix(view.GetPtr());
}

// White and depth 1 both stand for the farthest distance, so a texel that no caster touches
// shadows nothing, whether the map keeps its values in colour or in depth.
void ClearShadowTarget(GfxDevice& device)
{
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    device.Clear(kGfxClearAll, white, 1.0f, 0);
}

// Draws the casters whose mask has the cascade's bit with their shadow-caster passes.
void RenderCasters(ShadowCasterList& list, int cascade)
{
    // The target, the light's view and projection and, for cascades, the viewport have to be set
    // before the call. One list serves all passes, because the mask bit picks the casters for
    // each.
    GfxDevice& device = CurrentGfxDevice();
    ViewProjectionState saved;
    saved.Save(device);
    device.SetScaleParamW(1.0f);
    device.GetBuiltinParamValues().GetVector(kBuiltinVecScale).w = 1.0f;
    const UInt32 bit = 1u << cascade;
    int drawn = 0;
    for (const ShadowCaster& caster : list.casters)
    {
        if ((caster.cascadeMask & bit) == 0)
            continue;
        ++drawn;
        const TransformInfo& info = caster.renderer->GetTransformInfo();
        SetDeviceWorldMatrix(info.worldMatrix, info.transformType);
        for (int i = caster.firstPair; i < caster.endPair; ++i)
        {
            const ShadowCasterPair& pair = list.pairs[std::size_t(i)];
            // A pair whose pass yields no channel bindings is skipped; the caster's other pairs
            // are still drawn.
            if (const VertexChannelBindings* channels = pair.material->SetShadowCasterPass())
                caster.renderer->Render(pair.subsetIndex, *channels);
        }
    }
    GfxDeviceStats& stats = device.GetFrameStats();
    // Counts casters and not draw calls: one with three pairs adds 1, and it adds 1 again for each
    // further cascade it is drawn into.
    if (stats.IsRecording())
        stats.m_StateCounters[kShadowCasterStatsCounter] += drawn;
    saved.Restore(device);
}

// The cube face's view: looking along the face's axis with the up direction the cube-map lookup gives that face,
// so that what a face draws is what sampling the cube in that direction reads.
Matrix4x4f CubeFaceRotation(int face)
{
    // The rows are the view's right, up and backward axes. Face 0 has (-1, 0, 0) as its last row,
    // so it looks along +X, with -Y as its up direction.
    static const float kRows[6][3][3] = {
        {{0, 0, -1}, {0, -1, 0}, {-1, 0, 0}}, {{0, 0, 1}, {0, -1, 0}, {1, 0, 0}},  {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}},
        {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}},   {{1, 0, 0}, {0, -1, 0}, {0, 0, -1}}, {{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}},
    };
    Matrix4x4f rotation = Matrix4x4f::identity;
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            rotation.Get(row, column) = kRows[face][row][column];
    return rotation;
}

// A plane of the camera frustum moved along the view to the distance (near and far planes only).
Plane PlaneAtDistance(const Plane& plane, const ShadowCullData& cullData, float distance)
{
    const Vector3f point = cullData.cameraPosition + cullData.viewDirection * distance;
    return Plane(plane.normal, -Dot(plane.normal, point));
}

// Clears the cascade bits of casters that cannot reach a cascade: outside its sphere seen along the light (stable
// fit), or outside the volume that can shadow its slice (more than one cascade).
void CullCascadeCasters(ShadowCasterList& list, const ShadowCullData& cullData, const ShadowCascadeInfo* cascades,
                        int cascadeCount, const Vector3f& lightDirection, bool stableFit)
{
    // Four cascades give binary 1111. Each caster starts in all of them, and the tests below only
    // ever clear bits.
    const UInt32 all = (1u << cascadeCount) - 1u;
    for (ShadowCaster& caster : list.casters)
        caster.cascadeMask = all;
    for (int i = 0; i < cascadeCount; ++i)
    {
        const ShadowCascadeInfo& cascade = cascades[i];
        // The bits of an invalid cascade stay set, which does no harm because the drawing loop
        // passes over that cascade.
        if (!cascade.valid)
            continue;
        Plane planes[kMaxCasterCullPlanes];
        int planeCount = 0;
        // A lone cascade needs no second volume, since CullShadowCasters has already tested the
        // casters against the whole shadow range.
        if (cascadeCount > 1)
        {
            Plane frustum[6];
            std::copy(std::begin(cullData.cameraFrustumPlanes), std::end(cullData.cameraFrustumPlanes), frustum);
            frustum[kPlaneNear] = PlaneAtDistance(frustum[kPlaneNear], cullData, cascade.nearDistance);
            frustum[kPlaneFar] = PlaneAtDistance(frustum[kPlaneFar], cullData, cascade.farDistance);
            // The scales move the camera's near and far corners to the slice: a slice starting at
            // 10 with a camera near of 0.5 scales near corners by 20. Bits 0 to 3 leave out the
            // side planes, which CullShadowCasters has applied already, so only near, far and
            // outline planes are added.
            planeCount = BuildCasterCullingPlanes(
                frustum, cullData.clipToWorld, cullData.cameraPosition, cascade.nearDistance / cullData.cameraNear,
                cascade.farDistance / cullData.cameraFar, kLightDirectional, lightDirection, 0xF, planes);
        }
        const UInt32 bit = 1u << i;
        for (ShadowCaster& caster : list.casters)
        {
            if (stableFit)
            {
                const Vector3f offset = caster.worldAABB.m_Center - cascade.sphereCenter;
                const float dx = Dot(offset, cascade.lightMatrixAxes[0]);
                const float dy = Dot(offset, cascade.lightMatrixAxes[1]);
                // Compares two circles seen along the light, the box's bounding sphere and the
                // cascade's sphere. The offset along the light is ignored, since a caster at
                // whatever depth can throw its shadow in. Extent 2 and radius 10 reach 12, so a
                // caster 13 away sideways loses the bit.
                const float reach = Magnitude(caster.worldAABB.m_Extent) + cascade.sphereRadius;
                if (dx * dx + dy * dy > reach * reach)
                    caster.cascadeMask &= ~bit;
            }
            if (planeCount > 0 && !BoundsInsidePlanes(caster.worldAABB, planes, planeCount))
                caster.cascadeMask &= ~bit;
        }
    }
}
} // namespace

// Works in a frame made of the light's own axes. The camera slice sets the width and height of the
// cascade, cut down to the receivers under close fit, while the casters alone set its depth. The
// valid flag turns true only at the very end, so a cascade left by an early return is not drawn.
void CalculateDirectionalCascade(const Light& light, const ShadowCullData& cullData, int cascade, int tileWidth,
                                 int tileHeight, const ShadowBounds& receivers, const ShadowBounds& casters,
                                 ShadowCascadeInfo& out)
{
    const bool stableFit = StableFitProjection() && cullData.camera != nullptr;
    float scale = 1.0f;
    if (stableFit)
    {
        // The shadow sphere reaches past the frustum's side corners: stretch the range so the cascades cover it.
        const Camera& camera = *cullData.camera;
        Matrix4x4f inverse;
        InvertMatrix4x4General(camera.GetProjectionMatrixWithNearFar(cullData.cameraNear, cullData.cameraFar), inverse);
        Vector3f corner;
        inverse.TransformPointProjective(Vector3f(1.0f, 1.0f, 1.0f), corner);
        const float r = Magnitude(corner) / cullData.cameraFar;
        const float f = GetShadowFadeFactor(camera);
        // The depth, in units of the shadow distance, at which a ray through the frustum's corner
        // leaves the shadow sphere; r is that ray's length per unit of depth. With r = 1 the
        // result is 1. A square view of 60 degrees has r * r = 1.667 and f = 0.267, giving about
        // 0.713, so at a shadow distance of 150 the slices end near depth 107.
        scale = (std::sqrt(f * f + (1.0f - f) * (1.0f - f) * r * r - f * f * r * r) + f) / (r * r);
    }
    const float range = cullData.cameraFar - cullData.cameraNear;
    // The fraction of the way from near to far plane that shadows cover: near 1, far 1001, scale 1
    // and distance 151 give 0.15. At zero or below, the whole range lies in front of the near
    // plane.
    const float t = (scale * cullData.shadowDistance - cullData.cameraNear) / range;
    out.valid = false;
    if (t <= 0.00001f)
        return;

    // Split fractions are relative to the shadowed range, so t converts them to the camera's full
    // range. With t = 0.15, cascade 1 of four runs from 0.01 to 0.03, which is depth 11 to 31 for
    // near 1 and far 1001.
    const float from = t * cullData.splitFractions[cascade], to = t * cullData.splitFractions[cascade + 1];
    Vector3f corners[8];
    FrustumSliceCorners(cullData.clipToWorld, from, to, corners);
    out.nearDistance = cullData.cameraNear + from * range;
    out.farDistance = cullData.cameraNear + to * range;

    const Matrix4x4f lightToWorld = LightToWorld(light);
    const Vector3f X = Normalize(lightToWorld.GetAxisX()), Y = Normalize(lightToWorld.GetAxisY());
    const Vector3f Z = Normalize(lightToWorld.GetAxisZ());
    out.lightMatrixAxes[0] = X;
    out.lightMatrixAxes[1] = Y;
    out.lightMatrixAxes[2] = Z;
    const AABB castersBox = casters.ToAABB();
    const float casterRadius = Magnitude(castersBox.m_Extent);
    // Set back by 1.2 times the box's radius, the origin has each corner of the casters' box in
    // front of it, so the depths measured below do not go negative.
    const Vector3f origin = castersBox.m_Center - Z * (1.2f * casterRadius);
    auto toLight = [&](const Vector3f& p)
    {
        const Vector3f d = p - origin;
        return Vector3f(Dot(d, X), Dot(d, Y), Dot(d, Z));
    };

    float z0 = std::numeric_limits<float>::infinity(), z1 = -z0;
    Vector3f boxCorners[8];
    for (int i = 0; i < 8; ++i)
    {
        boxCorners[i] =
            castersBox.m_Center +
            Scale(castersBox.m_Extent, Vector3f(i & 1 ? 1.0f : -1.0f, i & 2 ? 1.0f : -1.0f, i & 4 ? 1.0f : -1.0f));
        const float z = toLight(boxCorners[i]).z;
        z0 = std::min(z0, z);
        z1 = std::max(z1, z);
    }
    // Casters that are flat along the light would give a depth range of zero, which an
    // orthographic projection cannot divide by.
    const float depthHalf = std::max((z1 - z0) * 0.5f, 1e-4f);
    const float depthCenter = (z0 + z1) * 0.5f;

    ShadowBounds extent;
    for (const Vector3f& corner : corners)
    {
        const Vector3f p = toLight(corner);
        extent.Encapsulate(AABB(p, Vector3f::zero));
    }
    if (stableFit)
    {
        Vector3f center;
        float radius;
        FrustumSliceSphere(corners, center, radius);
        const float centerDepth = std::fabs(Dot(center - cullData.cameraPosition, cullData.viewDirection));
        // The sphere reaches deeper than the slice it surrounds, so the far distance moves out to
        // the sphere's end but not past the shadow distance. CullCascadeCasters places its far
        // plane by this value.
        out.farDistance = std::min(centerDepth + radius, cullData.shadowDistance);
        out.sphereCenter = center;
        out.sphereRadius = radius;
        const Vector3f c = toLight(center);
        // A square of twice the radius ignores how the camera is turned, so the size of a texel in
        // the world stays the same while the view rotates.
        extent.min = c - Vector3f(radius, radius, radius);
        extent.max = c + Vector3f(radius, radius, radius);
    }
    else if (receivers.IsValid())
    {
        // Close fit: only the part of the slice over the receivers, seen along the light, needs texels.
        ShadowBounds receiverExtent;
        const AABB receiverBox = receivers.ToAABB();
        for (int i = 0; i < 8; ++i)
        {
            const Vector3f corner =
                receiverBox.m_Center +
                Scale(receiverBox.m_Extent, Vector3f(i & 1 ? 1.0f : -1.0f, i & 2 ? 1.0f : -1.0f, i & 4 ? 1.0f : -1.0f));
            receiverExtent.Encapsulate(AABB(toLight(corner), Vector3f::zero));
        }
        // Keeps the overlap of the slice and the receivers on both light axes. Depth is left
        // alone, because it comes from the casters.
        extent.min.x = std::max(extent.min.x, receiverExtent.min.x);
        extent.min.y = std::max(extent.min.y, receiverExtent.min.y);
        extent.max.x = std::min(extent.max.x, receiverExtent.max.x);
        extent.max.y = std::min(extent.max.y, receiverExtent.max.y);
        // No receiver lies over this slice, so nothing in it can show a shadow. The matrices get
        // harmless values, since the caller copies them before it looks at the valid flag.
        if (!(extent.min.x < extent.max.x && extent.min.y < extent.max.y))
        {
            out.viewMatrix = out.shadowMatrix = Matrix4x4f::identity;
            out.projectionMatrix.MakeOrtho(-1.0f, 1.0f, -1.0f, 1.0f, 0.1f, 10.0f);
            return;
        }
    }

    const float width = std::max(extent.max.x - extent.min.x, 1e-4f);
    const float height = std::max(extent.max.y - extent.min.y, 1e-4f);
    Vector3f center = origin + X * ((extent.min.x + extent.max.x) * 0.5f) + Y * ((extent.min.y + extent.max.y) * 0.5f) +
                      Z * depthCenter;
    // Whole texels only: a map that slides by fractions of a texel makes shadow edges crawl.
    center = center - X * std::fmod(Dot(center, X), width / float(std::max(tileWidth, 1)));
    // Rounds Y in the same manner as X above: a height of 102.4 over 1024 texels is 0.1 per texel,
    // so a centre at 7.53 along the axis moves to 7.5. The lower limit of 1 prevents a division by
    // zero for an empty tile.
    center = center - Y * std::fmod(Dot(center, Y), height / float(std::max(tileHeight, 1)));
    const Vector3f eye = center - Z * (1.1f * depthHalf);

    // The eye stands 1.1 half depths before the centre, so the casters' box fills the range from
    // 0.1 to 2.1 half depths. The near plane touches its front, and 0.1 remains as a margin behind
    // it.
    out.lightNear = 0.1f * depthHalf;
    out.lightFar = 2.2f * depthHalf;
    out.projectionMatrix.MakeOrtho(-width * 0.5f, width * 0.5f, -height * 0.5f, height * 0.5f, out.lightNear,
                                   out.lightFar);
    Matrix4x4f eyeToWorld;
    // A view looks down its own -Z, so the basis takes the light's direction negated.
    eyeToWorld.SetPositionAndBasis(eye, X, Y, -Z);
    InvertAffineMatrix4x4(eyeToWorld, out.viewMatrix);
    // Leads from world space to 0..1 over a whole map. DrawLightShadowMap later squeezes that into
    // the cascade's tile.
    out.shadowMatrix = ClipToTextureMatrix() * out.projectionMatrix * out.viewMatrix;
    out.valid = true;
}

// Loads the cone's matrices and the caster parameters on the device, so the casters have to be
// drawn before another setup replaces them. The returned matrix leads from world space to texture
// space for sampling.
void SetupSpotShadowMatrices(const Light& light, Matrix4x4f& outMatrix)
{
    // The near plane scales with the range, 0.4 for a range of 10, which keeps the ratio of far to
    // near at 25 for each light. The range must be above zero, which DrawLightShadowMap checks.
    const float nearClip = 0.04f * light.GetRange(), farClip = light.GetRange();
    Matrix4x4f flip, projection;
    flip.MakeScale(Vector3f(1.0f, 1.0f, -1.0f));
    const Matrix4x4f view = flip * light.GetWorldToLocalMatrix();
    projection.MakePerspectiveCotan(light.GetCotanHalfSpotAngle(), nearClip, farClip);
    LoadViewProjection(CurrentGfxDevice(), view, projection);
    SetVector("tavix_LightShadowBias", Vector4f(light.GetShadowSettings().m_Bias, 0.0f, 0.0f, 0.0f));
    outMatrix = ClipToTextureMatrix() * projection * view;
    SetVector("_ShadowProjectionParams", Vector4f(0.0f, nearClip, farClip, 0.0f));
}

// Loads one face's view and projection for the draw that follows and returns world-to-clip, from
// which the caller derives that face's culling planes.
Matrix4x4f SetupCubeFaceMatrices(const Vector3f& lightPosition, float range, int face)
{
    Matrix4x4f translation, projection;
    translation.MakeTranslation(-lightPosition);
    const Matrix4x4f view = CubeFaceRotation(face) * translation;
    // The near plane is 0.01, or less for ranges below 1: a range of 0.5 gives 0.005. The far
    // plane lies 1% past the range, so geometry right at the limit is not clipped.
    const float nearClip = std::min(0.01f * range, 0.01f), farClip = 1.01f * range;
    // Ninety degrees with a square aspect lets the six faces meet without gap or overlap.
    projection.MakePerspective(90.0f, 1.0f, nearClip, farClip);
    LoadViewProjection(CurrentGfxDevice(), view, projection);
    SetVector("_ShadowProjectionParams", Vector4f(0.0f, nearClip, farClip, 0.0f));
    return projection * view;
}

namespace
{
// The terrains' casters of one light: added to the camera's one-frame renderers when the scope opens, removed (with
// anything else added since) when it closes, so they never reach the camera's own draw or another light's map.
class TerrainShadowCasters
{
public:
    TerrainShadowCasters(const Camera* camera, const Light& light) : m_Camera(const_cast<Camera*>(camera))
    {
        if (m_Camera == nullptr)
            return;
        const IntermediateRenderers* list = m_Camera->FindIntermediateRenderers();
        // Remembers the length before the hook runs, as that is the length to return to. It stays
        // 0 when the camera has no list yet.
        m_Size = list != nullptr ? std::uint32_t(list->renderers.size()) : 0;
        if (const auto cull = GetCameraHooks().CullTerrainShadowCasters)
            cull(light);
    }
    ~TerrainShadowCasters()
    {
        // The list is looked up again because the hook may have created it after the constructor
        // found none.
        IntermediateRenderers* list = m_Camera != nullptr ? m_Camera->FindIntermediateRenderers() : nullptr;
        if (list != nullptr && list->renderers.size() > m_Size)
            ClearIntermediateRenderers(*list, m_Size);
    }
    // A copy's destructor would cut the list back as well, possibly while the casters are still
    // being drawn.
    TerrainShadowCasters(const TerrainShadowCasters&) = delete;
    TerrainShadowCasters& operator=(const TerrainShadowCasters&) = delete;

private:
    Camera* m_Camera;
    std::uint32_t m_Size = 0;
};
} // namespace

// Null means that the light gets no shadows this time: nothing receives them, nothing casts them,
// or the device or memory does not allow the map. Otherwise the result is a temporary buffer from
// the pool, which the caller has to release. The early exits after the buffer was obtained give it
// back themselves.
RenderTexture* Shadows::DrawLightShadowMap(ShadowCullData& cullData, const ShadowBounds& receivers,
                                           bool excludeLightmapped, const Light& light,
                                           Matrix4x4f outMatrices[kMaxShadowCascades])
{
    if (!receivers.IsValid())
        return nullptr;
    // A spot or point light of range 0 (the script setter allows it) would divide by its range.
    const bool ranged = light.GetType() == kLightSpot || light.GetType() == kLightPoint;
    if (ranged && !(light.GetRange() > 0.0f))
        return nullptr;
    RenderBufferManager* pool = RenderBufferManager::Instance();
    if (pool == nullptr)
        return nullptr;
    const DeviceCaps& caps = GetDeviceCaps();
    GfxDevice& device = CurrentGfxDevice();
    // Has to come before the sizing, which reads the resolution shift, and before the test for two
    // cascades, which reads the count.
    SetupShadowCascades(light, cullData, outMatrices);
    const int size = CalculateShadowMapSize(light, cullData);
    int width = size, height = size;

    const int type = light.GetType();
    const bool cube = type == kLightPoint;
    RenderTextureFormat format = kRTFormatARGB32;
    if (cube)
    {
        if (!caps.supportsRenderToCubemap)
            return nullptr;
    }
    else
    {
        format = caps.nativeShadowMap ? kRTFormatShadowMap : kRTFormatDepth;
        // Two cascades lie side by side, so half the height suffices: a size of 2048 becomes a map
        // of 2048 by 1024 with two square tiles.
        if (cullData.cascadeCount == 2)
            height /= 2;
    }
    if (!FitShadowMapToMemory(width, height, format, cube, caps, device.GetMemoryStats().TotalBytes()))
        return nullptr;

    RenderTexture* map = pool->GetTempBuffer(width, height, kDepthFormat16, format, cube, false, kRTReadWriteLinear);
    if (map == nullptr)
        return nullptr;
    if (!map->IsCreated() && !map->Create())
    {
        pool->ReleaseTempBuffer(map);
        return nullptr;
    }

    // Opened before the casters are collected so that the terrains are among them. Being declared
    // before the list, it is also destroyed after it, so the one-frame renderers that the list
    // points to outlive all draws here.
    const TerrainShadowCasters terrainCasters(cullData.camera, light);
    ShadowCasterList list;
    CullShadowCasters(light, cullData, excludeLightmapped, list);
    if (list.casters.empty())
    {
        pool->ReleaseTempBuffer(map);
        return nullptr;
    }
    // The list can hold casters while its bounds are empty. A directional cascade still needs a
    // box for its depth range, so the receivers' box takes over.
    const ShadowBounds castersBounds = list.castersBounds.IsValid() ? list.castersBounds : receivers;
    // The caster passes write depth, or for a cube map the distance from the light.
    SetShadowKeywords(type, kShadowHard, false, false);

    if (type == kLightPoint)
    {
        const Vector3f position = LightToWorld(light).GetPosition();
        // The reciprocal range lets shaders turn a distance from the light into a 0..1 value with
        // a multiplication.
        SetVector("_LightPositionRange", Vector4f(position.x, position.y, position.z, 1.0f / light.GetRange()));
        for (int face = 0; face < 6; ++face)
        {
            RenderTexture::SetActive(map, face);
            ClearShadowTarget(device);
            Plane planes[6];
            ExtractProjectionPlanes(SetupCubeFaceMatrices(position, light.GetRange(), face), planes);
            // Bit 0 is set anew for each face, so the same list serves all six. Only the four side
            // planes are tested, as PointCasterCallback has already checked the distance from the
            // light.
            for (ShadowCaster& caster : list.casters)
                caster.cascadeMask = BoundsInsidePlanes(caster.worldAABB, planes, 4) ? 1u : 0u;
            RenderCasters(list, 0);
        }
        return map;
    }
    RenderTexture::SetActive(map);
    ClearShadowTarget(device);
    if (type == kLightSpot)
    {
        SetupSpotShadowMatrices(light, outMatrices[0]);
        RenderCasters(list, 0);
        return map;
    }

    const int count = cullData.cascadeCount;
    // One cascade fills the map, two share a row, and four form a 2 by 2 grid in which cascade 3
    // takes column 1 of row 1.
    const int columns = count == 1 ? 1 : 2, rows = count == 4 ? 2 : 1;
    const int tileWidth = width / columns, tileHeight = height / rows;
    ShadowCascadeInfo cascades[kMaxShadowCascades];
    for (int i = 0; i < count; ++i)
    {
        CalculateDirectionalCascade(light, cullData, i, tileWidth, tileHeight, receivers, castersBounds, cascades[i]);
        outMatrices[i] = cascades[i].shadowMatrix;
        cullData.splitSpheres[i] =
            Vector4f(cascades[i].sphereCenter.x, cascades[i].sphereCenter.y, cascades[i].sphereCenter.z,
                     cascades[i].sphereRadius * cascades[i].sphereRadius);
    }
    // All cascades are worked out before the first is drawn, because the masks for the whole set
    // are made in one go from their spheres and distances.
    CullCascadeCasters(list, cullData, cascades, count, Normalize(LightToWorld(light).GetAxisZ()),
                       StableFitProjection());
    for (int i = 0; i < count; ++i)
    {
        const ShadowCascadeInfo& cascade = cascades[i];
        // The tile of an invalid cascade keeps its cleared value, which reads as no shadow.
        if (!cascade.valid)
            continue;
        const int column = i % columns, row = i / columns;
        LoadViewProjection(device, cascade.viewMatrix, cascade.projectionMatrix);
        // An orthographic projection's depth term is -2 / (far - near), so the negated term turns
        // the bias from world units into clip depth. Over a range of 20, a bias of 0.05 becomes
        // 0.005.
        SetVector("tavix_LightShadowBias",
                  Vector4f(-cascade.projectionMatrix.Get(2, 2) * light.GetShadowSettings().m_Bias, 1.0f, 0.0f, 0.0f));
        SetVector("_ShadowProjectionParams", Vector4f(0.0f, cascade.lightNear, cascade.lightFar, 0.0f));
        Matrix4x4f tileOffset, tileScale;
        tileOffset.MakeTranslation(Vector3f(float(column) / float(columns), float(row) / float(rows), 0.0f));
        tileScale.MakeScale(Vector3f(1.0f / float(columns), 1.0f / float(rows), 1.0f));
        // Scales first and shifts second. For cascade 1 of four, x from 0..1 becomes 0..0.5 and
        // then 0.5..1, the right-hand tile of the first row.
        outMatrices[i] = tileOffset * tileScale * outMatrices[i];
        // A lone cascade keeps a cleared border, so lookups clamped to the edge read "no shadow". The matrix
        // shrinks with the viewport, or every shadow would sit up to a texel off towards the map's edges.
        const int inset = count == 1 ? 1 : 0;
        if (inset != 0)
        {
            // Shrinks about the middle of the map, not the corner. With 1024 texels the factor is
            // 1022 / 1024, so 0 moves to 1 / 1024, exactly the one texel by which the viewport is
            // inset.
            Matrix4x4f toCenter, shrink, back;
            toCenter.MakeTranslation(Vector3f(-0.5f, -0.5f, 0.0f));
            shrink.MakeScale(
                Vector3f(float(tileWidth - 2) / float(tileWidth), float(tileHeight - 2) / float(tileHeight), 1.0f));
            back.MakeTranslation(Vector3f(0.5f, 0.5f, 0.0f));
            outMatrices[i] = back * shrink * toCenter * outMatrices[i];
        }
        device.SetViewport(column * tileWidth + inset, row * tileHeight + inset, tileWidth - 2 * inset,
                           tileHeight - 2 * inset);
        RenderCasters(list, i);
    }
    return map;
}

// --- Shader parameters and keywords ---

void SetShadowFadeParams(const Camera& camera, float shadowStrength, Vector4f& outLightShadowData,
                         Vector4f& outFadeCenterAndType)
{
    const QualitySetting* level = CurrentQualityLevel();
    const float shadowDistance = std::min(camera.GetFar(), level != nullptr ? level->shadowDistance : 0.0f);
    Vector3f center = camera.GetCameraToWorldMatrix().GetPosition();
    float radius = shadowDistance;
    // Under close fit the call returns false and leaves its outputs alone, so the camera position
    // and the shadow distance set above stay in force.
    const bool sphere = GetShadowSphere(camera, center, radius);

    outLightShadowData.x = 1.0f - shadowStrength;
    if (radius > 0.0f)
    {
        outLightShadowData.y = camera.GetFar() / shadowDistance;
        const float start = radius - 0.2f * shadowDistance;
        // z and w form a line, distance * z + w, that is 0 where the fade starts and 1 at the
        // radius. With radius and shadow distance both 150 the start is 120, z is 1/30 and w is
        // -4, so a distance of 135 gives 0.5.
        outLightShadowData.z = 1.0f / (radius - start);
        outLightShadowData.w = -start * outLightShadowData.z;
    }
    else
    {
        // With no shadow distance the ramp is a constant 1, fully faded everywhere, and no
        // division by zero takes place.
        outLightShadowData.y = std::numeric_limits<float>::infinity();
        outLightShadowData.z = 0.0f;
        outLightShadowData.w = 1.0f;
    }
    outFadeCenterAndType = Vector4f(center.x, center.y, center.z, sphere ? 1.0f : 0.0f);
}

// Publishes matrices 1 to 3 only; the first cascade's matrix is not set here. All four slots are
// written whatever the cascade count, so the unused entries need the fillers from
// SetupShadowCascades.
void SetCascadeShaderParams(const Matrix4x4f matrices[kMaxShadowCascades], const float splitDistances[5],
                            const Vector4f splitSpheres[kMaxShadowCascades])
{
    SetMatrix("_World2Shadow1", matrices[1]);
    SetMatrix("_World2Shadow2", matrices[2]);
    SetMatrix("_World2Shadow3", matrices[3]);
    // The two vectors are the same list shifted by one, so component i of each gives the start and
    // end of cascade i.
    SetVector("_LightSplitsNear", Vector4f(splitDistances[0], splitDistances[1], splitDistances[2], splitDistances[3]));
    SetVector("_LightSplitsFar", Vector4f(splitDistances[1], splitDistances[2], splitDistances[3], splitDistances[4]));
    SetVector("tavix_ShadowSplitSpheres0", splitSpheres[0]);
    SetVector("tavix_ShadowSplitSpheres1", splitSpheres[1]);
    SetVector("tavix_ShadowSplitSpheres2", splitSpheres[2]);
    SetVector("tavix_ShadowSplitSpheres3", splitSpheres[3]);
    // The squared radii are repeated in one vector, which lets a shader test all four spheres with
    // a single comparison.
    SetVector("tavix_ShadowSplitSqRadii",
              Vector4f(splitSpheres[0].w, splitSpheres[1].w, splitSpheres[2].w, splitSpheres[3].w));
}

namespace
{
struct ShadowKeywordIndices
{
    int off, depth, screen, cube, soft, splitSpheres, native;
};

// The names are looked up once, on the first call, and the indices are kept for the rest of the
// run.
const ShadowKeywordIndices& ShadowKeywords()
{
    static const ShadowKeywordIndices indices = {
        ShaderKeywordIndex(EngineString("SHADOWS_OFF")),    ShaderKeywordIndex(EngineString("SHADOWS_DEPTH")),
        ShaderKeywordIndex(EngineString("SHADOWS_SCREEN")), ShaderKeywordIndex(EngineString("SHADOWS_CUBE")),
        ShaderKeywordIndex(EngineString("SHADOWS_SOFT")),   ShaderKeywordIndex(EngineString("SHADOWS_SPLIT_SPHERES")),
        ShaderKeywordIndex(EngineString("SHADOWS_NATIVE"))};
    return indices;
}

void SetKeyword(ShaderKeywordMask& keywords, int index, bool on)
{
    if (on)
        keywords.Enable(index);
    else
        keywords.Disable(index);
}
} // namespace

// Exactly one of screen, cube and depth ends up enabled, and native can only accompany depth. The
// keywords are global, and DrawLightShadowMap sets them for its caster passes, so they must be set
// again before a light samples its map.
void SetShadowKeywords(int lightType, int shadowType, bool screenSpace, bool softAllowed)
{
    const ShadowKeywordIndices& k = ShadowKeywords();
    ShaderKeywordMask& keywords = GlobalShaderKeywords();
    keywords.Disable(k.native);
    keywords.Disable(k.off);
    SetKeyword(keywords, k.soft, shadowType == kShadowSoft && softAllowed);
    // Spheres choose the cascade only under stable fit. Under close fit, shaders have the split
    // distances to go by.
    SetKeyword(keywords, k.splitSpheres,
               lightType == kLightDirectional && shadowType != kShadowNone && StableFitProjection());
    SetKeyword(keywords, k.screen, screenSpace);
    SetKeyword(keywords, k.cube, !screenSpace && lightType == kLightPoint);
    SetKeyword(keywords, k.depth, !screenSpace && lightType != kLightPoint);
    if (!screenSpace && lightType != kLightPoint && GetDeviceCaps().nativeShadowMap)
        keywords.Enable(k.native);
}

// The counterpart of SetShadowKeywords: off is turned on and the six others are cleared, so no
// variant of a previous light stays selected.
void SetNoShadowKeywords()
{
    const ShadowKeywordIndices& k = ShadowKeywords();
    ShaderKeywordMask& keywords = GlobalShaderKeywords();
    keywords.Enable(k.off);
    for (int index : {k.depth, k.screen, k.cube, k.soft, k.splitSpheres, k.native})
        keywords.Disable(index);
}

bool ScreenSpaceShadowsSupported()
{
    const DeviceCaps& caps = GetDeviceCaps();
    return caps.supportsRenderTextures && caps.graphicsShaderLevel >= 20 && caps.supportsShadows &&
           caps.supportsRenderToCubemap && caps.supportsImageEffects;
}

// --- Screen-space shadows ---

namespace
{
constexpr float kBlurOffsets[8][2] = {{-0.957152f, -0.387798f}, {-0.799006f, 0.953368f},   {0.940856f, 0.726248f},
                                      {0.59923f, -0.8810998f},  {-0.288248f, -0.8555254f}, {0.038728f, 0.890072f},
                                      {0.9541f, -0.130284f},    {-0.455428f, 0.317178f}};

// The blur material of the shader, made on first use and kept; looked up again while the shader is missing (or
// once the material is gone with the objects of a finished run).
Material* BlurMaterial(const char* shaderName, SInt32& instanceID)
{
    // The instance ID is kept instead of a pointer, so a material destroyed in the meantime comes
    // back as null and is made anew.
    if (Material* material = PPtr<Material>(instanceID))
        return material;
    instanceID = 0;
    ScriptMapper* mapper = ScriptMapper::Instance();
    Shader* shader = mapper != nullptr ? mapper->FindShader(EngineString(shaderName)) : nullptr;
    if (shader == nullptr)
        return nullptr;
    Material* material = Material::CreateWithShader(shader, 13); // hidden, never saved, not editable
    instanceID = material != nullptr ? material->GetInstanceID() : 0;
    return material;
}
} // namespace

// Grows with the window's area relative to 640 by 480, within 1 to 2: 800 by 600 gives 1.5625, and
// 1280 by 960 would give 4 but is held at 2.
float ScreenShadowBlurScale(float windowWidth, float windowHeight)
{
    return std::clamp((windowWidth / 640.0f) * (windowHeight / 480.0f), 1.0f, 2.0f);
}

// Takes over the source when it succeeds: the source goes back to the pool and the blurred texture
// is returned in its place. On failure the source itself is returned, so either way the caller has
// a single texture to release.
RenderTexture* Shadows::BlurScreenShadows(RenderTexture* source, float farClip, float softness, float softnessFade)
{
    RenderBufferManager* pool = RenderBufferManager::Instance();
    if (source == nullptr || pool == nullptr)
        return source;
    SetVector("tavix_ShadowBlurParams", Vector4f(0.2f / farClip, 4.0f / farClip * softnessFade, 0.0f, 0.0f));

    static SInt32 s_Plain = 0, s_Rotated = 0;
    Material* rotated = BlurMaterial("Hidden/Shadow-ScreenBlurRotated", s_Rotated);
    Material* material = nullptr;
    // No table of GPU fill rates here: every GPU counts as unknown, which allows the rotated blur.
    if (rotated != nullptr && rotated->GetShader()->IsSupported())
    {
        material = rotated;
        softness *= 0.8f;
    }
    else
    {
        material = BlurMaterial("Hidden/Shadow-ScreenBlur", s_Plain);
    }
    // Without a blur shader the shadows stay as collected: hard, but there.
    if (material == nullptr)
        return source;

    RenderTexture* destination = pool->GetTempBuffer(-1, -1, 0, kRTFormatARGB32, false, false, kRTReadWriteLinear);
    if (destination == nullptr)
        return source;
    RenderTexture::SetActive(destination);

    const RenderManager* manager = RenderManager::Instance();
    const Rectf window = manager != nullptr ? manager->GetWindowRect() : Rectf(0.0f, 0.0f, 640.0f, 480.0f);
    const float width = ScreenShadowBlurScale(window.width, window.height) * softness;
    RuntimePropertySheet& sheet = material->GetRuntimeSheet();
    static const char* const kOffsetNames[8] = {"_BlurOffsets0", "_BlurOffsets1", "_BlurOffsets2", "_BlurOffsets3",
                                                "_BlurOffsets4", "_BlurOffsets5", "_BlurOffsets6", "_BlurOffsets7"};
    // The offsets are counted in texels and turned into texture coordinates by the source's texel
    // size, so the blur covers the same number of pixels at whatever resolution.
    for (int i = 0; i < 8; ++i)
        sheet.SetVector(FastPropertyName(kOffsetNames[i]),
                        Vector4f(width * kBlurOffsets[i][0] * source->GetTexelSizeX(),
                                 width * kBlurOffsets[i][1] * source->GetTexelSizeY(), 0.0f, 0.0f));
    material->SetTexture(FastPropertyName("_MainTex"), source);

    GfxDevice& device = CurrentGfxDevice();
    DeviceMatrixState matrices;
    // The full-screen quad replaces the device's matrices, so the camera's own are put back
    // afterwards.
    matrices.Save(device);
    LoadFullScreenOrthoMatrix(-1.0f, 100.0f);
    material->SetPass(0, 0, true);
    DrawBlitQuad(false, 1.0f, 1.0f);
    // The source may be released only after the quad is drawn, because the blur pass reads from
    // it.
    pool->ReleaseTempBuffer(source);
    matrices.Restore(device);
    return destination;
}
