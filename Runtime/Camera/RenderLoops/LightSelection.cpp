#include "Runtime/Camera/RenderLoops/LightSelection.h"

#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/Camera/Culler.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/LightProbes.h"
#include "Runtime/Camera/LightRegistry.h"
#include "Runtime/Camera/RenderLoops/MemoryBlock.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Geometry/Intersection.h"
#include "Runtime/Geometry/Plane.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/DeviceCaps.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/ShaderKeywords.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Shaders/Material.h"

#include <algorithm>

const float kLightRenderModeBias[3] = {0.0f, 1000.0f, -1000.0f};

// Records and light lists are laid end to end in the memory blocks, whose allocations round up to whole pointers.
static_assert(sizeof(ObjectLightRecord) % sizeof(void*) == 0, "records must be contiguous in the scratch block");
static_assert(sizeof(ForwardLightsBlock) % alignof(Light*) == 0, "the light list follows the block directly");
static_assert(sizeof(VertexLightsBlock) % alignof(Light*) == 0, "the light list follows the count directly");

namespace
{
// Importance gaps at least this wide lie between render-mode classes.
constexpr float kRenderModeClassGap = 1000.0f;

// Scripts store the render mode unchecked; anything outside the three modes counts as Auto.
int RenderModeOf(const Light& light)
{
    const int mode = light.GetRenderMode();
    return mode >= kLightRenderModeAuto && mode <= kLightRenderModeForceVertex ? mode : kLightRenderModeAuto;
}

// A cookie that names a missing texture counts as none.
bool HasCookie(const Light& light)
{
    return light.GetCookie().Get() != nullptr;
}

Vector3f DirectionTowardsLight(const Light& light)
{
    return -light.GetWorldDirection();
}

void SetBuiltinVector(GfxDevice& device, const FastPropertyName& name, const Vector4f& value)
{
    if (name.IsBuiltinVector())
        device.GetBuiltinParamValues().GetVector(name.BuiltinIndex()) = value;
}

Vector4f ToVector(const ColorRGBA& color)
{
    return Vector4f(color.r, color.g, color.b, color.a);
}

// The light's position and cookie matrix of a lit pass.
void SetLightPositionAndMatrix(GfxDevice& device, const Light& light)
{
    static const FastPropertyName lightPosition("_WorldSpaceLightPos0");
    static const FastPropertyName lightMatrix("_LightMatrix0");
    const Vector4f position = light.GetType() == kLightDirectional ? Vector4f(DirectionTowardsLight(light), 0.0f)
                                                                   : Vector4f(light.GetWorldPosition(), 1.0f);
    SetBuiltinVector(device, lightPosition, position);
    if (lightMatrix.IsBuiltinMatrix())
        light.ComputeLightMatrix(light.GetWorldToLocalMatrix(),
                                 device.GetBuiltinParamValues().GetMatrix(lightMatrix.BuiltinIndex()));
}

// The spot cone in the object's space; the object's local bounds must not lie outside any of its planes.
bool SpotLightReachesBounds(const Light& light, const AABB& localBounds, const Matrix4x4f& objectMatrix)
{
    const float range = light.GetRange();
    Matrix4x4f projection;
    projection.MakePerspectiveCotan(light.GetCotanHalfSpotAngle(), std::max(range * 0.00001f, 0.0001f), range);
    // Light space looks along +z, the projection along -z.
    Matrix4x4f flipZ;
    flipZ.MakeScale(Vector3f(1.0f, 1.0f, -1.0f));
    const Matrix4x4f objectToCone = projection * flipZ * light.GetWorldToLocalMatrix() * objectMatrix;
    Plane planes[6];
    ExtractProjectionPlanes(objectToCone, planes);
    return BoundsInsideFrustum(localBounds, planes);
}

// The light's sphere in the object's space must come closer to the local bounds than its radius. The object matrix's
// axes carry the uniform scale, so projecting onto them and dividing by the scale twice gives the local position.
bool PointLightReachesBounds(const Light& light, const AABB& localBounds, const Matrix4x4f& objectMatrix,
                             float invScale)
{
    const Vector3f offset = light.GetWorldPosition() - objectMatrix.GetPosition();
    const Vector3f local = Vector3f(Dot(objectMatrix.GetAxisX(), offset), Dot(objectMatrix.GetAxisY(), offset),
                                    Dot(objectMatrix.GetAxisZ(), offset)) *
                           (invScale * invScale);
    return IntersectSphereAABB(localBounds, local, light.GetRange() * invScale);
}

Light** ListOf(ForwardLightsBlock& block)
{
    return reinterpret_cast<Light**>(&block + 1);
}

// The main light, pixel lights, vertex lights and SH of a forward-lit object from its sorted records, then the
// fades at the pixel and vertex limits.
void SelectForwardLights(const VisibleRendererNode& node, const ObjectLightRecord* records, int count, UInt32 layerMask,
                         bool lightmapped, bool probeLit, int maxPixelLights, bool noPixelLights,
                         ForwardLightsBlock& block)
{
    Light* mainLight = GetLightRegistry().GetMainLight();
    if (mainLight != nullptr && (mainLight->GetCullingMask() & layerMask) != 0 && !HasCookie(*mainLight) &&
        (!probeLit || mainLight->GetEffectiveLightmapping() != kLightmappingAuto))
        block.mainLight = mainLight;

    Light** list = ListOf(block);
    Light* vertexLights[kMaxForwardVertexLights];
    int vertexRecords[kMaxForwardVertexLights]; // each vertex light's position among the records
    int vertexCount = 0;
    int lastPixelRecord = -1;

    for (int i = 0; i < count; ++i)
    {
        const ObjectLightRecord& record = records[i];
        Light& light = *record.light;
        const int mode = RenderModeOf(light);
        // A realtime-only light still lights a lightmapped object per pixel, main light or not.
        const bool keep = lightmapped && light.GetEffectiveLightmapping() == kLightmappingRealtimeOnly;

        if (&light == block.mainLight && !keep)
            continue; // the base pass lights it
        if (block.mainLight == nullptr && light.GetType() == kLightDirectional && mode != kLightRenderModeForceVertex &&
            !keep && !HasCookie(light))
        {
            block.mainLight = &light;
            continue;
        }
        if ((mode == kLightRenderModeForcePixel ||
             (mode != kLightRenderModeForceVertex && block.pixelLightCount < maxPixelLights)) &&
            !noPixelLights)
        {
            // A light whose volume the camera cannot see lights no pixel of the object.
            if (record.visible)
            {
                list[block.pixelLightCount++] = &light;
                if (block.pixelLightCount == maxPixelLights && mode != kLightRenderModeForcePixel)
                    lastPixelRecord = i;
            }
            continue;
        }
        if (lightmapped)
            continue; // the lightmap holds what vertex and SH lighting would add
        if (light.GetType() == kLightDirectional || vertexCount == kMaxForwardVertexLights)
        {
            AddLightToSH(light, node, block.sh, 1.0f);
        }
        else
        {
            vertexRecords[vertexCount] = i;
            vertexLights[vertexCount++] = &light;
        }
    }

    // The fades: the last pixel light of an object whose importance lies close to the next light's hands part of
    // itself to vertex or SH lighting, so that lights do not pop between the classes as objects move.
    int lastVertexRecord = vertexCount > 0 ? vertexRecords[vertexCount - 1] : -1;
    float fade;
    if (lastPixelRecord >= 0 && !lightmapped && GetLightFade(records, count, lastPixelRecord, fade))
    {
        block.pixelFade = fade;
        Light& light = *records[lastPixelRecord].light;
        if (light.GetType() == kLightDirectional)
        {
            AddLightToSH(light, node, block.sh, 1.0f - fade);
        }
        else
        {
            // Entered again as the first vertex light; with four already, the last one falls off.
            if (vertexCount == kMaxForwardVertexLights)
            {
                --vertexCount;
                lastVertexRecord = vertexCount > 0 ? vertexRecords[vertexCount - 1] : -1;
            }
            std::copy_backward(vertexLights, vertexLights + vertexCount, vertexLights + vertexCount + 1);
            vertexLights[0] = &light;
            ++vertexCount;
        }
    }
    // The last vertex light fades by its own neighbours among the records. A vertex part holding only the faded
    // pixel light has its weight from the pixel fade.
    if (lastVertexRecord >= 0 && GetLightFade(records, count, lastVertexRecord, fade))
        block.vertexFade = fade;

    std::copy(vertexLights, vertexLights + vertexCount, list + block.pixelLightCount);
    block.vertexLightCount = vertexCount;
}
} // namespace

float LightImportance(const Light& light, const Vector3f& objectCenter)
{
    const ColorRGBA& color = light.GetColor();
    const float luminance = 0.3f * color.r + 0.59f * color.g + 0.11f * color.b;
    float importance = luminance * light.GetIntensity();
    if (light.GetType() == kLightDirectional)
    {
        if (light.GetShadows() != kShadowNone)
            importance *= 16.0f;
    }
    else
    {
        importance *= light.AttenuateApprox(SqrMagnitude(objectCenter - light.GetWorldPosition()));
    }
    return importance;
}

int GetLightsForObject(const AABB& worldBounds, const AABB& localBounds, const Matrix4x4f& objectMatrix, float invScale,
                       UInt32 layerMask, MemoryBlock& scratch, bool excludeAutoLightmapped)
{
    const std::size_t start = scratch.Size();
    int count = 0;
    for (const VisibleLight& visible : GetLightRegistry().GetVisibleLights())
    {
        const Light& light = *visible.light;
        if (excludeAutoLightmapped && light.GetEffectiveLightmapping() == kLightmappingAuto)
            continue;
        if ((light.GetCullingMask() & layerMask) == 0)
            continue;
        // A light of no range or no cone would divide by zero in every attenuation term.
        if (!light.IsValidToRender())
            continue;
        switch (light.GetType())
        {
        case kLightSpot:
            if (!IntersectAABBAABB(worldBounds, visible.bounds) ||
                !SpotLightReachesBounds(light, localBounds, objectMatrix))
                continue;
            break;
        case kLightPoint:
            if (!IntersectAABBAABB(worldBounds, visible.bounds) ||
                !PointLightReachesBounds(light, localBounds, objectMatrix, invScale))
                continue;
            break;
        case kLightDirectional:
            break;
        default:
            continue; // area lights are baked only
        }
        ObjectLightRecord& record = *scratch.At<ObjectLightRecord>(scratch.Allocate(sizeof(ObjectLightRecord)));
        record.light = visible.light;
        record.importance = LightImportance(light, worldBounds.m_Center) + kLightRenderModeBias[RenderModeOf(light)];
        record.visible = visible.visible;
        ++count;
    }
    ObjectLightRecord* records = scratch.At<ObjectLightRecord>(start);
    std::sort(records, records + count,
              [](const ObjectLightRecord& a, const ObjectLightRecord& b) { return a.importance > b.importance; });
    return count;
}

bool GetLightFade(const ObjectLightRecord* records, int count, int i, float& outFade)
{
    if (i <= 0 || i >= count - 1)
        return false;
    const float gap = records[i - 1].importance - records[i + 1].importance;
    if (!(gap < kRenderModeClassGap))
        return false;
    outFade = std::clamp((records[i].importance - records[i + 1].importance) / (gap + 0.001f), 0.0f, 1.0f);
    return true;
}

ColorRGBA LightColorAtObject(const Light& light, const AABB& localBounds, const AABB& worldBounds, float scale)
{
    const ColorRGBA color = GammaToActiveColorSpace(light.GetColor());
    if (light.GetType() == kLightDirectional)
        return color * light.GetIntensity();
    const float extentSqr = SqrMagnitude(localBounds.m_Extent * scale);
    const float rangeSqr = light.GetRange() * light.GetRange();
    float intensity = light.GetIntensity();
    // An object larger than the light's reach takes the light's share of its size.
    if (rangeSqr < extentSqr)
        intensity *= rangeSqr / extentSqr;
    // Attenuated no closer than the object's own size, so a light inside a large object does not blow it out.
    const float distanceSqr = SqrMagnitude(worldBounds.m_Center - light.GetWorldPosition());
    return color * (light.AttenuateApprox(std::max(extentSqr, distanceSqr)) * intensity);
}

void AddLightToSH(const Light& light, const VisibleRendererNode& node, float sh[kSHCoefficientFloats], float fade)
{
    const TransformInfo& info = node.transformInfo;
    // A light at the bounds' centre comes from no direction: only its constant terms remain.
    const Vector3f direction = light.GetType() == kLightDirectional
                                   ? DirectionTowardsLight(light)
                                   : NormalizeSafe(light.GetWorldPosition() - info.worldAABB.m_Center);
    const ColorRGBA color =
        LightColorAtObject(light, info.localAABB, info.worldAABB, 1.0f / info.invScale) * (2.0f * fade);
    SHAddDirectionalLight(direction, color, sh);
}

std::size_t ComputeForwardLightsForObject(const VisibleRendererNode& node, bool lightmapped, bool dualLightmaps,
                                          bool vertexLitOnly, int maxPixelLights, bool noPixelLights,
                                          const ColorRGBA& ambient, MemoryBlock& output, MemoryBlock& scratch)
{
    const TransformInfo& info = node.transformInfo;
    const UInt32 layerMask = 1u << node.renderer->GetLayer();
    // Dual lightmaps keep the baked lights' realtime share for near objects, probe-lit ones included.
    const LightProbes* probes = LightProbesForRenderer(*node.renderer);
    const bool probeLit = probes != nullptr && !dualLightmaps;

    const std::size_t scratchStart = scratch.Size();
    const int count = GetLightsForObject(info.worldAABB, info.localAABB, info.worldMatrix, info.invScale, layerMask,
                                         scratch, lightmapped || probeLit);
    const ObjectLightRecord* records = scratch.At<ObjectLightRecord>(scratchStart);

    // Room for every candidate and the one a fade enters twice; the unused tail is given back below.
    const std::size_t blockOffset = output.Allocate(sizeof(ForwardLightsBlock) + (count + 1) * sizeof(Light*));
    ForwardLightsBlock& block = *output.At<ForwardLightsBlock>(blockOffset);
    std::fill(block.sh, block.sh + kSHCoefficientFloats, 0.0f);
    block.mainLight = nullptr;
    block.pixelLightCount = 0;
    block.vertexLightCount = 0;
    block.pixelFade = 1.0f;
    block.vertexFade = 1.0f;

    if (vertexLitOnly)
    {
        const int n = std::max(0, std::min({count, kMaxVertexLitLights, GetDeviceCaps().maxLights}));
        Light** list = ListOf(block);
        for (int i = 0; i < n; ++i)
            list[i] = records[i].light;
        block.vertexLightCount = n;
    }
    else
    {
        block.sh[0] = ambient.r * kAmbientToSH;
        block.sh[1] = ambient.g * kAmbientToSH;
        block.sh[2] = ambient.b * kAmbientToSH;
        SelectForwardLights(node, records, count, layerMask, lightmapped, probeLit, maxPixelLights, noPixelLights,
                            block);
        if (probes != nullptr)
            AddLightProbesToSH(*probes, *node.renderer, info, block.sh);
    }

    output.Restore(blockOffset + sizeof(ForwardLightsBlock) +
                   std::size_t(block.pixelLightCount + block.vertexLightCount) * sizeof(Light*));
    scratch.Restore(scratchStart);
    return blockOffset;
}

void ComputeVertexLightsForObject(const VisibleRendererNode& node, bool excludeAutoLightmapped, MemoryBlock& output,
                                  MemoryBlock& scratch)
{
    const TransformInfo& info = node.transformInfo;
    const std::size_t scratchStart = scratch.Size();
    const int count = GetLightsForObject(info.worldAABB, info.localAABB, info.worldMatrix, info.invScale,
                                         1u << node.renderer->GetLayer(), scratch, excludeAutoLightmapped);
    const int n = std::max(0, std::min({count, kMaxVertexLitLights, GetDeviceCaps().maxLights}));

    const std::size_t offset = output.Allocate(sizeof(VertexLightsBlock) + std::size_t(n) * sizeof(Light*));
    VertexLightsBlock& block = *output.At<VertexLightsBlock>(offset);
    block.lightCount = n;
    Light** lights = reinterpret_cast<Light**>(&block + 1);
    const ObjectLightRecord* records = scratch.At<ObjectLightRecord>(scratchStart);
    for (int i = 0; i < n; ++i)
        lights[i] = records[i].light;
    scratch.Restore(scratchStart);
}

void SetupVertexLightsForObject(int count, Light* const* lights)
{
    const int n = std::max(0, std::min(count, GetDeviceCaps().maxLights));
    for (int i = 0; i < n; ++i)
        lights[i]->SetupFixedLight(i);
    CurrentGfxDevice().DisableLightsFrom(n);
}

void SetupForwardBaseLights(const ForwardLightsBlock& block)
{
    static const FastPropertyName vertexLightColors[kMaxForwardVertexLights] = {
        FastPropertyName("tavix_LightColor0"), FastPropertyName("tavix_LightColor1"),
        FastPropertyName("tavix_LightColor2"), FastPropertyName("tavix_LightColor3")};
    static const FastPropertyName vertexLightPosX("tavix_4LightPosX0");
    static const FastPropertyName vertexLightPosY("tavix_4LightPosY0");
    static const FastPropertyName vertexLightPosZ("tavix_4LightPosZ0");
    static const FastPropertyName vertexLightAtten("tavix_4LightAtten0");
    static const FastPropertyName mainLightColor("_LightColor0");
    // The built-in keywords are seeded in a fixed order, so the index outlives a clean-up of the keyword table.
    static const int vertexLightKeyword = ShaderKeywordIndex(EngineString("VERTEXLIGHT_ON"));

    GfxDevice& device = CurrentGfxDevice();
    SetSHShaderParams(block.sh, device);

    const int vertexCount = std::min(block.vertexLightCount, kMaxForwardVertexLights);
    if (vertexCount == 0)
    {
        GlobalShaderKeywords().Disable(vertexLightKeyword);
    }
    else
    {
        Vector4f colors[kMaxForwardVertexLights];
        Vector4f posX, posY, posZ;
        Vector4f atten(1.0f, 1.0f, 1.0f, 1.0f);
        const Light* const* lights = block.GetLights() + block.pixelLightCount;
        // A faded last pixel light that is not directional was entered again as the first vertex light; a
        // directional one went to SH instead and leaves the first vertex light whole.
        const bool firstIsFadedPixelLight =
            block.pixelFade != 1.0f && block.pixelLightCount > 0 && lights[-1] == lights[0];
        for (int i = 0; i < vertexCount; ++i)
        {
            const Light& light = *lights[i];
            float factor = 2.0f * light.GetIntensity();
            if (i == 0 && firstIsFadedPixelLight)
                factor *= 1.0f - block.pixelFade; // the share the additive pass leaves
            else if (i == vertexCount - 1)
                factor *= block.vertexFade;
            colors[i] = ToVector(GammaToActiveColorSpace(light.GetColor()) * factor);
            const Vector3f& position = light.GetWorldPosition();
            posX[i] = position.x;
            posY[i] = position.y;
            posZ[i] = position.z;
            atten[i] = LightQuadraticAttenuation(light.GetRange());
        }
        for (int i = 0; i < kMaxForwardVertexLights; ++i)
            SetBuiltinVector(device, vertexLightColors[i], colors[i]);
        SetBuiltinVector(device, vertexLightPosX, posX);
        SetBuiltinVector(device, vertexLightPosY, posY);
        SetBuiltinVector(device, vertexLightPosZ, posZ);
        SetBuiltinVector(device, vertexLightAtten, atten);
        GlobalShaderKeywords().Enable(vertexLightKeyword);
    }

    if (const Light* mainLight = block.mainLight)
    {
        SetLightPositionAndMatrix(device, *mainLight);
        mainLight->SetLightKeyword();
        mainLight->SetLightColorAndCookie(1.0f);
    }
    else
    {
        SetBuiltinVector(device, mainLightColor, Vector4f(0.0f, 0.0f, 0.0f, 0.0f));
    }
}

void SetupForwardAddLight(const Light& light, float fade)
{
    SetLightPositionAndMatrix(CurrentGfxDevice(), light);
    light.SetLightKeyword();
    light.SetLightColorAndCookie(fade);
}
