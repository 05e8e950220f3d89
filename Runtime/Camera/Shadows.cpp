#include "Runtime/Camera/Shadows.h"

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/Camera/IntermediateRenderer.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/LightRegistry.h"
#include "Runtime/Camera/SceneCullSetup.h"
#include "Runtime/Camera/TavixScene.h"
#include "Runtime/Filters/Renderer/Renderer.h"
#include "Runtime/Geometry/Intersection.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/DeviceCaps.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/ShaderKeywords.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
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

int NextPowerOfTwo(int value)
{
    int result = 1;
    while (result < value && result < (1 << 30))
        result <<= 1;
    return result;
}

void SetVector(const char* name, const Vector4f& value)
{
    const FastPropertyName property(name);
    if (property.IsBuiltinVector())
        CurrentGfxDevice().GetBuiltinParamValues().GetVector(property.BuiltinIndex()) = value;
}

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
    float lightRangeSqr;
    Plane spotPlanes[6];
    Matrix4x4f spotWorldToClip;
};

bool ShadowCasterFilter(const CasterCullContext& context, const SceneEntry& node, const AABB& bounds)
{
    const BaseRenderer* renderer = node.m_Renderer;
    if (renderer == nullptr || !renderer->GetCastShadows())
        return false;
    if (context.excludeLightmapped && renderer->IsLightmapped())
        return false;
    const int layer = node.m_Layer;
    if (layer < 0 || layer >= 32 || (context.cullMask & (1u << layer)) == 0)
        return false;
    const ShadowCullData& cullData = *context.cullData;
    const float distance = cullData.layerCullDistances[layer];
    if (distance != 0.0f)
    {
        if (cullData.layerCullSpherical)
            return SqrMagnitude(bounds.m_Center - cullData.cameraPosition) <= distance * distance;
        Plane farPlane = cullData.shadowFrustumPlanes[kPlaneFar];
        farPlane.d = distance + cullData.farPlaneOffset;
        return BoundsInsidePlanes(bounds, &farPlane, 1);
    }
    return true;
}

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
    if (int(out.pairs.size()) == firstPair)
        return;
    out.casters.push_back({renderer, bounds, firstPair, int(out.pairs.size()), 1u});
    if (receiver)
        out.castersBounds.Encapsulate(bounds);
}

bool DirectionalCasterCallback(void* userData, const SceneEntry& node, const AABB& bounds)
{
    CasterCullContext& context = *static_cast<CasterCullContext*>(userData);
    if (ShadowCasterFilter(context, node, bounds))
        AddShadowCaster(context, node, bounds, BoundsInsidePlanes(bounds, context.cullData->cameraFrustumPlanes, 6));
    return false;
}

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
    outDistances[0] = nearDistance;
    outDistances[count] = farDistance;
}

void SetupShadowCascades(const Light& light, ShadowCullData& cullData, Matrix4x4f matrices[kMaxShadowCascades])
{
    const QualitySetting* level = CurrentQualityLevel();
    int resolution = light.GetShadowSettings().m_Resolution;
    if (resolution == -1)
        resolution = level != nullptr ? level->shadowResolution : 0;
    cullData.resolutionShift = 3 - std::clamp(resolution, 0, 3);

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
        cullData.splitDistances[i] = cullData.splitDistances[i - 1] * 1.1f;
        cullData.splitFractions[i] = cullData.splitFractions[i - 1] * 1.1f;
    }
    for (Vector4f& sphere : cullData.splitSpheres)
        sphere = Vector4f(0.0f, 0.0f, 0.0f, -std::numeric_limits<float>::infinity());
    for (int i = cullData.cascadeCount; i < kMaxShadowCascades; ++i)
        std::fill(matrices[i].GetPtr(), matrices[i].GetPtr() + 16, 0.0f);
}

int ShadowMapSizeFor(int lightType, float lightPixels, float viewportPixels, int resolutionShift,
                     const DeviceCaps& caps)
{
    const bool largeMemory = caps.graphicsMemorySize >= 480.0f;
    const int shift = std::clamp(resolutionShift, 0, 3);
    const int pixels = int(std::clamp(lightPixels, 0.0f, float(1 << 24)));
    switch (lightType)
    {
    case kLightPoint:
        return std::clamp(NextPowerOfTwo(pixels) >> shift, 16, std::min(largeMemory ? 1024 : 512, caps.maxCubeMapSize));
    case kLightSpot:
        return std::clamp(NextPowerOfTwo(int(2.0f * float(pixels))) >> shift, 16,
                          std::min(largeMemory ? 2048 : 1024, caps.maxRenderTextureSize));
    case kLightDirectional:
    {
        const float viewport = float(int(std::clamp(viewportPixels, 0.0f, float(1 << 24))));
        return std::clamp(NextPowerOfTwo(int(3.8f * viewport)) >> shift, 32,
                          std::min(largeMemory ? 4096 : 2048, caps.maxRenderTextureSize));
    }
    default:
        return 128;
    }
}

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
    const SInt64 freeKB = SInt64(caps.graphicsMemorySize) * 1024 - deviceBytesInUse / 1024;
    const SInt64 budgetKB = SInt64(0.3 * double(freeKB));
    while (EstimateRenderTextureMemory(width, height, format, kDepthFormat16, cube, false) / 1024 >= budgetKB)
    {
        width /= 2;
        height /= 2;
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
            facing[i] = Dot(planes[i].normal, lightVector) < 0.0f;
        }
        else
        {
            const float t = planes[i].GetDistanceToPoint(lightVector);
            facing[i] = t > -0.01f;
            if (facing[i])
            {
                usable[i] = !(t < 0.01f);
                // A light just outside the plane would cull its own casters: move the plane onto the light.
                if (t < 0.0f)
                    planes[i].d -= t;
            }
        }
        if (facing[i] && (skipPlanes & (1u << i)) == 0)
            outPlanes[count++] = planes[i];
    }

    for (const FrustumEdge& edge : kFrustumEdges)
    {
        if (count >= kMaxCasterCullPlanes)
            break;
        if (facing[edge.planeA] == facing[edge.planeB] || !usable[edge.planeA] || !usable[edge.planeB])
            continue;
        const Vector3f a = FrustumCorner(edge.from, clipToWorld, cameraPosition, nearScale, farScale);
        const Vector3f b = FrustumCorner(edge.to, clipToWorld, cameraPosition, nearScale, farScale);
        const Vector3f towardsLight = directional ? lightVector : lightVector - a;
        Vector3f normal = Cross(b - a, towardsLight);
        const float length = Magnitude(normal);
        if (length < 1e-12f)
            continue;
        normal = normal / length;
        if (Dot(normal, planes[edge.planeA].normal + planes[edge.planeB].normal) < 0.0f)
            normal = -normal;
        outPlanes[count++] = Plane(normal, -Dot(normal, a));
    }
    return count;
}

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
    const Vector3f lightVector = type == kLightDirectional ? lightToWorld.GetAxisZ() : context.lightPosition;

    SceneCullSetup setup;
    setup.m_CameraPosition = cullData.cameraPosition;
    setup.m_Position = cullData.cameraPosition;
    setup.m_CullingMask = context.cullMask;
    setup.m_WorldToClip = cullData.worldToClip;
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
        context.spotWorldToClip = SpotWorldToClip(light, 0.0001f);
        ExtractProjectionPlanes(context.spotWorldToClip, context.spotPlanes);
    }
    scene->CullStaticAndDynamic(callback, &context, setup);
    scene->CullIntermediateRenderers(callback, &context, scene->GetIntermediateRenderers(), setup);
    if (const IntermediateRenderers* own = camera->FindIntermediateRenderers())
        scene->CullIntermediateRenderers(callback, &context, *own, setup);
}

// --- Shader parameters and keywords ---

void SetShadowFadeParams(const Camera& camera, float shadowStrength, Vector4f& outLightShadowData,
                         Vector4f& outFadeCenterAndType)
{
    const QualitySetting* level = CurrentQualityLevel();
    const float shadowDistance = std::min(camera.GetFar(), level != nullptr ? level->shadowDistance : 0.0f);
    Vector3f center = camera.GetCameraToWorldMatrix().GetPosition();
    float radius = shadowDistance;
    const bool sphere = GetShadowSphere(camera, center, radius);

    outLightShadowData.x = 1.0f - shadowStrength;
    if (radius > 0.0f)
    {
        outLightShadowData.y = camera.GetFar() / shadowDistance;
        const float start = radius - 0.2f * shadowDistance;
        outLightShadowData.z = 1.0f / (radius - start);
        outLightShadowData.w = -start * outLightShadowData.z;
    }
    else
    {
        outLightShadowData.y = std::numeric_limits<float>::infinity();
        outLightShadowData.z = 0.0f;
        outLightShadowData.w = 1.0f;
    }
    outFadeCenterAndType = Vector4f(center.x, center.y, center.z, sphere ? 1.0f : 0.0f);
}

void SetCascadeShaderParams(const Matrix4x4f matrices[kMaxShadowCascades], const float splitDistances[5],
                            const Vector4f splitSpheres[kMaxShadowCascades])
{
    SetMatrix("_World2Shadow1", matrices[1]);
    SetMatrix("_World2Shadow2", matrices[2]);
    SetMatrix("_World2Shadow3", matrices[3]);
    SetVector("_LightSplitsNear", Vector4f(splitDistances[0], splitDistances[1], splitDistances[2], splitDistances[3]));
    SetVector("_LightSplitsFar", Vector4f(splitDistances[1], splitDistances[2], splitDistances[3], splitDistances[4]));
    SetVector("tavix_ShadowSplitSpheres0", splitSpheres[0]);
    SetVector("tavix_ShadowSplitSpheres1", splitSpheres[1]);
    SetVector("tavix_ShadowSplitSpheres2", splitSpheres[2]);
    SetVector("tavix_ShadowSplitSpheres3", splitSpheres[3]);
    SetVector("tavix_ShadowSplitSqRadii",
              Vector4f(splitSpheres[0].w, splitSpheres[1].w, splitSpheres[2].w, splitSpheres[3].w));
}

namespace
{
struct ShadowKeywordIndices
{
    int off, depth, screen, cube, soft, splitSpheres, native;
};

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

void SetShadowKeywords(int lightType, int shadowType, bool screenSpace, bool softAllowed)
{
    const ShadowKeywordIndices& k = ShadowKeywords();
    ShaderKeywordMask& keywords = GlobalShaderKeywords();
    keywords.Disable(k.native);
    keywords.Disable(k.off);
    SetKeyword(keywords, k.soft, shadowType == kShadowSoft && softAllowed);
    SetKeyword(keywords, k.splitSpheres,
               lightType == kLightDirectional && shadowType != kShadowNone && StableFitProjection());
    SetKeyword(keywords, k.screen, screenSpace);
    SetKeyword(keywords, k.cube, !screenSpace && lightType == kLightPoint);
    SetKeyword(keywords, k.depth, !screenSpace && lightType != kLightPoint);
    if (!screenSpace && lightType != kLightPoint && GetDeviceCaps().nativeShadowMap)
        keywords.Enable(k.native);
}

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
