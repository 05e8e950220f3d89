/*
 * Draws a camera's opaque objects with deferred lighting, walking one sorted list several times.
 * LightPrePassPath::Draw sorts the list, then the base pass writes normals, depth and stencil tags
 * and sets aside objects it cannot handle. The lighting pass turns those buffers into a light
 * buffer, and the final pass draws the objects again while reading it. The passes share the loop's
 * object pointer and its batcher, so each pass has to flush the batcher before it changes device
 * state or ends. The order is fixed: each step reads buffers that the one before has filled, and
 * the layer table that tags pixels is the one handed to the lighting.
 */
#include "Runtime/Camera/RenderLoops/PrePassLoop.h"

#include "Runtime/Camera/BuiltinMaterial.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/Camera/Culler.h"
#include "Runtime/Camera/ImageFilters.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/LightProbes.h"
#include "Runtime/Camera/LightRegistry.h"
#include "Runtime/Camera/RenderLoops/ForwardLoop.h"
#include "Runtime/Camera/RenderLoops/ForwardShadows.h"
#include "Runtime/Camera/RenderLoops/RenderLoop.h"
#include "Runtime/Camera/RenderLoops/ReplacementShaderPath.h"
#include "Runtime/Camera/RenderLoops/SphericalHarmonics.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Camera/Shadows.h"
#include "Runtime/GfxDevice/ColorSpace.h"
#include "Runtime/GfxDevice/DeviceCaps.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceStates.h"
#include "Runtime/GfxDevice/ShaderKeywords.h"
#include "Runtime/GfxDevice/StaticPropertyName.h"
#include "Runtime/Graphics/BuiltinTextures.h"
#include "Runtime/Graphics/LightmapSettings.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Shaders/BuiltinShaders.h"
#include "Runtime/Shaders/IntShader.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Pass.h"
#include "Runtime/Shaders/RuntimePropertySheet.h"
#include "Runtime/Shaders/Shader.h"

#include <algorithm>
#include <cmath>

namespace
{

// Answers -1 both for an entry without a shader or parse result and for a shader with no subshader
// chosen for this path, so callers need a single test.
int DeferredSubShader(const RenderObjectEntry& entry)
{
    const IntShader* parsed = entry.shader != nullptr ? entry.shader->GetParseResult() : nullptr;
    return parsed != nullptr ? parsed->GetChosen(kRenderPathPrepass) : -1;
}

// Follows the shader, its parse result and the subshader index unchecked: call it only with an
// index from DeferredSubShader that is not -1.
const EngineVector<Pass*>& PassesOf(const RenderObjectEntry& entry, int subShader)
{
    return entry.shader->GetParseResult()->GetSubShaders()[subShader]->GetPasses();
}

// Null when there is no buffer pool or the pool has nothing to give. The buffer is not registered
// anywhere here; the caller lists it on the render loop with AddTempRenderTexture, or it is not
// given back after the camera.
RenderTexture* TakeCameraSizedBuffer(int depthFormat, RenderTextureFormat format)
{
    RenderBufferManager* pool = RenderBufferManager::Instance();
    if (pool == nullptr)
        return nullptr;
    RenderTexture* texture = pool->GetTempBuffer(-1, -1, depthFormat, format, false, false, kRTReadWriteLinear);
    if (texture == nullptr)
        return nullptr;
    texture->SetFilterMode(kTexFilterNearest);
    // Callers ask for the surface handles straight after this, so the texture has to exist on the
    // device before it is returned.
    if (!texture->IsCreated())
        texture->Create();
    return texture;
}

// What two consecutive draws of one deferred pass must share to go into one batch.
using PrePassDrawState = PathDrawState;

void SetDrawState(PrePassDrawState& state, const RenderObjectEntry& entry, int subShader)
{
    const VisibleRendererNode& node = *entry.node;
    const ForwardObjectData data{node.transformInfo.invScale, node.lodFade, 0, subShader};
    state.Set(entry, data, -1);
}

// The base pass compares the LOD fade loosely, the final pass within 1e-6 and on the lightmap too.
bool SameBatch(const PrePassDrawState& a, const PrePassDrawState& b, bool finalPass)
{
    // Everything here is state that one batch can hold only once, so any difference ends the
    // batch. With LOD fades of 0.50 and 0.55 the gap is 0.05: under 0.0625, so the base pass joins
    // the two, while the final pass keeps them apart.
    if (a.transformType != b.transformType || a.material != b.material || a.shader != b.shader ||
        a.subShaderIndex != b.subShaderIndex || std::fabs(a.invScale - b.invScale) >= 1e-6f)
        return false;
    // The base pass does not read lightmaps, so their index and scale-offset matter only in the
    // final pass, which sets them once for the batch.
    if (!finalPass)
        return std::fabs(a.lodFade - b.lodFade) < 0.0625f;
    return std::fabs(a.lodFade - b.lodFade) < 1e-6f && a.lightmapIndex == b.lightmapIndex &&
           a.lightmapST.x == b.lightmapST.x && a.lightmapST.y == b.lightmapST.y && a.lightmapST.z == b.lightmapST.z &&
           a.lightmapST.w == b.lightmapST.w;
}
// Starts an entry's draws: a statically batched entry of the previous draw's state joins its batch (counted), any
// other flushes it; so does a renderer's property block written into its material.
void BeginEntryDraws(PrePassLoop& loop, const RenderObjectEntry& entry, int subShader, bool finalPass,
                     PrePassDrawState& state, PrePassDrawState& previous, int& batchCount)
{
    const VisibleRendererNode& node = *entry.node;
    SetDrawState(state, entry, subShader);
    // An entry with a static batch key of 0 never joins. The comparison is with the entry that
    // opened the batch, since previous is not updated on a join, so small fade steps cannot add
    // up: in the base pass, fades 0.50, 0.55, 0.60 join the second but flush at the third, 0.10
    // from the first.
    if (entry.staticBatchKey != 0 && SameBatch(state, previous, finalPass))
        ++batchCount;
    else
    {
        loop.m_Batcher.Flush();
        previous = state;
        batchCount = 0;
    }
    SetupLODFade(CurrentGfxDevice(), node.lodFade, node.transformInfo.invScale);
    // The material now carries this renderer's own values. Clearing the previous material keeps
    // the next entry from matching, and the zero count makes the pass loop set the pass again so
    // that the new values reach the device.
    if (ApplyPropertyBlockToMaterial(*node.renderer, *entry.material, *entry.shader, subShader))
    {
        loop.m_Batcher.Flush();
        previous.material = nullptr;
        batchCount = 0;
    }
}
} // namespace

PrePassLoop::PrePassLoop(RenderLoop& context) : m_Context(context) {}

// Allocated under the kMemRenderer label, so it must be freed through DeletePrePassLoop, which
// uses the same label.
PrePassLoop* CreatePrePassLoop(RenderLoop& context)
{
    return TAVIX_NEW(PrePassLoop, kMemRenderer)(context);
}

void DeletePrePassLoop(PrePassLoop* loop)
{
    DeleteWithLabel(loop, kMemRenderer);
}

bool PrePassTargetUsable(const RenderTexture* target)
{
    // Draw uses the camera's target without a null check and needs its stencil for the tags, so
    // this must hold before the path is chosen.
    return target != nullptr && target->GetDepthFormat() == kDepthFormat24 && GetDeviceCaps().renderTextureStencil;
}

// Intersects the culling masks, then inverts the result. Masks 0xFFFFFFFF and 0xFFFFFEFF leave
// 0xFFFFFEFF lit by both, so the answer is 0x100, layer 8. With no lights nothing is cleared and
// the answer is 0.
UInt32 GetLightExcludedLayers()
{
    UInt32 lit = ~0u;
    for (const Light& light : GetLightRegistry().GetLights())
        if (light.GetCullingMask() != 0)
            lit &= light.GetCullingMask();
    return ~lit;
}

// For mask 0x700, layers 8, 9 and 10 get bits 3, 4 and 5. From the fifth masked layer on the entry
// stays -1 although its mask bit is set; the base pass recognises exactly that pair and leaves
// such objects to the forward path.
void BuildLayerStencilTable(UInt32 mask, LayerStencilTable& table)
{
    table.mask = mask;
    int next = 0;
    for (int layer = 0; layer < 32; ++layer)
    {
        table.bits[layer] = -1;
        if ((mask & (1u << layer)) != 0 && next < kPrePassLayerStencilBitCount)
            table.bits[layer] = kPrePassLayerStencilBitFirst + next++;
    }
}

// The absolute values pick the box corner farthest along the axis, whatever the rotation. For a
// view turned 45 degrees about y and extents of 1, it gives about 0.707 + 0 + 0.707 = 1.414. Only
// the rotation row is read, so the camera position plays no part.
float ViewExtentAlongAxis(const Matrix4x4f& view, const Vector3f& extents)
{
    return std::fabs(view.Get(2, 0)) * extents.x + std::fabs(view.Get(2, 1)) * extents.y +
           std::fabs(view.Get(2, 2)) * extents.z;
}

// The value is never 0, which leaves 0, the cleared stencil, to pixels no object covered. A
// lightmapped object in range with no layer bit gets 1; a realtime one beyond the distance with
// layer bit 3 gets 3 + 4 + 8 = 15. The largest, 3 + 4 + 64 = 71, fits the base pass's write mask
// of 127.
int PrePassBaseStencilRef(bool lightmappedOrProbeLit, bool withinShadowDistance, int layerBit)
{
    int ref = lightmappedOrProbeLit ? 1 : 3;
    if (!withinShadowDistance)
        ref += 4;
    if (layerBit >= 0)
        ref |= 1 << layerBit;
    return ref;
}

// Returns null before anything is drawn or appended when no normals buffer can be had; Draw then
// sends the whole list forward.
RenderTexture* RenderPrePassBase(PrePassLoop& loop, RenderTexture* target, const LayerStencilTable& table,
                                 dynamic_array<RenderObjectEntry>& leftovers, ShadowBounds& receivers)
{
    GfxDevice& device = CurrentGfxDevice();
    RenderLoop& context = loop.m_Context;
    const Camera& camera = context.GetCamera();
    const Matrix4x4f& view = context.GetContext().viewMatrix;
    device.SetNormalizationAndFlip(0, false);

    StencilStateDesc desc;
    desc.enabled = true;
    desc.readMask = 255;
    // Bit 7 of the stencil is left as it was. Both faces replace the value, so the tag does not
    // depend on which way a triangle faces.
    desc.writeMask = 127;
    desc.front.passOp = kStencilOpReplace;
    desc.back = desc.front;
    const DeviceStencilState* stencil = device.MakeStencilState(desc);

    RenderTexture* normals = TakeCameraSizedBuffer(kDepthFormatNone, kRTFormatDefault);
    if (normals == nullptr)
        return nullptr;
    // A camera that does not clear keeps the target's depth and stencil: it draws over what is there.
    const bool keep = camera.GetClearFlags() == kCameraClearDontClear;
    RenderSurfaceHandle color = normals->GetColorSurface();
    RenderTexture::SetActiveBuffers(1, &color, target->GetDepthSurface(), normals, normals->GetWidth(),
                                    normals->GetHeight(), -1, keep ? 2u : 6u);
    context.AddTempRenderTexture(normals);
    const float clear[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // The normals start from zero either way. Depth and stencil belong to the target, so they are
    // cleared only when the camera does not keep its contents.
    device.Clear(keep ? kGfxClearColor : kGfxClearAll, clear, 1.0f, 0);
    device.LoadViewMatrix(view.GetPtr());

    const LightProbes* probes = GetCurrentLightProbes();
    const LightmapSettings* lightmaps = LightmapSettings::Instance();
    // An object counts as probe-lit only with probe data present and outside dual lightmaps mode.
    // In dual mode an object without a lightmap therefore keeps bit 1 of the stencil value, even
    // if it uses probes.
    const bool probesAllowed = probes != nullptr && probes->GetTetrahedraCount() > 0 &&
                               (lightmaps == nullptr || lightmaps->GetLightmapsMode() != kLightmapsModeDual);
    const float shadowDistance = context.GetShadowCullData().shadowDistance;

    dynamic_array<RenderObjectEntry>& objects = *loop.m_Objects;
    leftovers.reserve(objects.size() / 16);
    PrePassDrawState previous;
    previous.SetNoDraw();
    int batchCount = 0;
    // No pass index or stencil value is -1, so the first pass drawn always sets its state.
    int lastPass = -1, lastRef = -1;
    const VertexChannelBindings* channels = nullptr;
    for (const RenderObjectEntry& entry : objects)
    {
        const VisibleRendererNode& node = *entry.node;
        BaseRenderer& renderer = *node.renderer;
        const AABB& bounds = node.transformInfo.worldAABB;
        // The nearest part of the object decides, not its depth alone. At depth 52 with a
        // half-extent of 3 and a shadow distance of 50, 52 fails but 52 - 3 = 49 passes, so the
        // object is tagged as within. The extent is worked out only when the first test fails.
        const bool within = entry.viewDepth <= shadowDistance ||
                            entry.viewDepth - ViewExtentAlongAxis(view, bounds.m_Extent) <= shadowDistance;
        const int layer = renderer.GetLayer();
        const int layerBit = table.bits[layer & 31];
        const int subShader = DeferredSubShader(entry);
        // A layer some light excludes but that found no stencil bit could not keep that light out: the forward
        // path, which honours every light's culling mask, draws it instead.
        const bool untaggedExcluded = (table.mask & (1u << (layer & 31))) != 0 && layerBit < 0;
        if (subShader == -1 || untaggedExcluded)
        {
            // Leftovers in range still widen the receiver bounds, because the main light's shadows
            // gathered during lighting are handed to the forward path for them too.
            if (within && renderer.GetReceiveShadows())
                receivers.Encapsulate(bounds);
            leftovers.push_back(entry);
            continue;
        }

        PrePassDrawState state;
        BeginEntryDraws(loop, entry, subShader, false, state, previous, batchCount);

        // The type test has to come before the cast: an intermediate renderer must not be treated
        // as a Renderer, and so it never counts as probe-lit.
        const bool probeLit = probesAllowed && renderer.GetRendererType() != kRendererIntermediate &&
                              static_cast<Renderer&>(renderer).GetUseLightProbes();
        const int ref = PrePassBaseStencilRef(renderer.HasLightmap() || probeLit, within, layerBit);

        const EngineVector<Pass*>& passes = PassesOf(entry, subShader);
        for (int p = 0; p < int(passes.size()); ++p)
        {
            if (PassLightMode(*passes[p]) != kLightModePrepassBase)
                continue;
            // The stencil reference is device state shared by a whole batch. Two objects with the
            // same material but values 1 and 5, one inside the shadow distance and one beyond it,
            // must go out in separate draws.
            const bool samePass = p == lastPass && ref == lastRef;
            if (!samePass)
            {
                loop.m_Batcher.Flush();
                batchCount = 0;
            }
            // In a run of matching static entries with one base pass and one stencil value, the
            // count goes 0, 1, 2: the first two set the pass, and from the third on its channels
            // are reused. Comparing the pass index is enough because an entry with another
            // material has already reset the count to 0. Null channels are asked for again each
            // time.
            if (!samePass || batchCount < 2 || channels == nullptr)
            {
                device.ApplyStencilState(stencil, ref);
                channels = entry.material->SetPassWithShader(p, entry.shader, subShader);
                lastPass = p;
                lastRef = ref;
            }
            receivers.Encapsulate(bounds);
            if (channels != nullptr)
                loop.m_Batcher.Add(renderer, entry.subset, channels, node.transformInfo.worldMatrix,
                                   node.transformInfo.transformType);
        }
    }
    // The last batch is still held by the batcher and must be drawn while the normals buffer is
    // bound.
    loop.m_Batcher.Flush();
    return normals;
}

// Repeats the base passes into a depth-only buffer, one object at a time and without the batcher.
// Null when no buffer can be had, in which case Draw carries on with the target's own depth.
RenderTexture* RenderPrePassDepthTexture(PrePassLoop& loop)
{
    GfxDevice& device = CurrentGfxDevice();
    RenderLoop& context = loop.m_Context;
    RenderTexture* depth = TakeCameraSizedBuffer(kDepthFormat24, kRTFormatDepth);
    if (depth == nullptr)
        return nullptr;
    RenderTexture::SetActive(depth);
    context.AddTempRenderTexture(depth);
    const float clear[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    device.Clear(kGfxClearAll, clear, 1.0f, 0);
    device.LoadViewMatrix(context.GetContext().viewMatrix.GetPtr());
    for (const RenderObjectEntry& entry : *loop.m_Objects)
    {
        const int subShader = DeferredSubShader(entry);
        if (subShader == -1)
            continue;
        const VisibleRendererNode& node = *entry.node;
        SetupLODFade(device, node.lodFade, node.transformInfo.invScale);
        const EngineVector<Pass*>& passes = PassesOf(entry, subShader);
        for (int p = 0; p < int(passes.size()); ++p)
        {
            if (PassLightMode(*passes[p]) != kLightModePrepassBase)
                continue;
            if (const VertexChannelBindings* channels = entry.material->SetPassWithShader(p, entry.shader, subShader))
            {
                // With no batcher to carry the matrix, it has to be set for each draw.
                SetDeviceWorldMatrix(node.transformInfo.worldMatrix, node.transformInfo.transformType);
                node.renderer->Render(entry.subset, *channels);
            }
        }
    }
    return depth;
}

// Needs the list already sorted and set on the loop, and the light buffer filled. A null light
// buffer is allowed and means the objects get only lightmaps, probes and ambient.
void RenderPrePassFinal(PrePassLoop& loop, RenderTexture* target, RenderTexture* lightBuffer, bool hdr, bool linear)
{
    static const EngineString kHDRKeyword("HDR_LIGHT_PREPASS_ON");
    static const StaticPropertyName kLightBufferName("_LightBuffer");
    GfxDevice& device = CurrentGfxDevice();
    RenderLoop& context = loop.m_Context;
    const Camera& camera = context.GetCamera();
    device.SetNormalizationAndFlip(0, false);
    RenderTexture::SetActive(target);
    device.LoadViewMatrix(context.GetContext().viewMatrix.GetPtr());
    const bool sRGBWrite = !hdr && RenderLoopSRGBWrite(camera, linear);

    // HDR and plain light buffers have opposite neutral colours, so this choice must follow the
    // same flag as the keyword below; mixing the two would make the shader read no light as full
    // light or the reverse.
    Texture* neutral = hdr ? GetBuiltinBlackTexture() : GetBuiltinWhiteTexture();
    if (GlobalPropertySheet != nullptr)
        GlobalPropertySheet->SetTexture(kLightBufferName, lightBuffer != nullptr ? lightBuffer : neutral);
    // Keywords are global state, so both cases are written out: otherwise an HDR camera's setting
    // would carry over to the next camera.
    if (hdr)
        EnableShaderKeyword(kHDRKeyword);
    else
        DisableShaderKeyword(kHDRKeyword);

    const LightProbes* probes = GetCurrentLightProbes();
    const bool probesAllowed = probes != nullptr && probes->GetTetrahedraCount() > 0;
    const RenderSettings* settings = RenderSettings::Instance();
    const ColorRGBA ambient =
        settings != nullptr ? GammaToActiveColorSpace(settings->GetAmbientLight()) : ColorRGBA(0.0f, 0.0f, 0.0f, 0.0f);
    const LightmapSettings* lightmaps = LightmapSettings::Instance();

    device.EnableSRGBWrite(sRGBWrite);
    // The batching runs as in the base pass, except that no stencil value takes part, so only a
    // change of pass or of draw state ends a batch.
    PrePassDrawState previous;
    previous.SetNoDraw();
    int batchCount = 0;
    int lastPass = -1;
    const VertexChannelBindings* channels = nullptr;
    for (const RenderObjectEntry& entry : *loop.m_Objects)
    {
        const int subShader = DeferredSubShader(entry);
        if (subShader == -1)
            continue;
        const VisibleRendererNode& node = *entry.node;
        BaseRenderer& renderer = *node.renderer;

        PrePassDrawState state;
        BeginEntryDraws(loop, entry, subShader, true, state, previous, batchCount);

        const EngineVector<Pass*>& passes = PassesOf(entry, subShader);
        for (int p = 0; p < int(passes.size()); ++p)
        {
            if (PassLightMode(*passes[p]) != kLightModePrepassFinal)
                continue;
            if (p != lastPass)
            {
                loop.m_Batcher.Flush();
                batchCount = 0;
            }
            if (p != lastPass || batchCount < 2 || channels == nullptr)
            {
                // One setting serves the whole batch, which is why joining in this pass demands
                // the same lightmap index and the same scale and offset.
                SetupLightmapForRenderer(lightmaps, state.lightmapIndex, state.lightmapST, false);
                float sh[kSHCoefficientFloats] = {};
                if (probesAllowed)
                    if (const LightProbes* own = LightProbesForRenderer(renderer))
                        AddLightProbesToSH(*own, renderer, node.transformInfo, sh);
                // Ambient is the same from every direction, so it goes only into the first three
                // values, one per colour channel. It adds to the probes' light; without probes the
                // set starts at zero and holds ambient alone.
                sh[0] += ambient.r * kAmbientToSH;
                sh[1] += ambient.g * kAmbientToSH;
                sh[2] += ambient.b * kAmbientToSH;
                SetSHShaderParams(sh, device);
                channels = entry.material->SetPassWithShader(p, entry.shader, subShader);
                lastPass = p;
            }
            if (channels != nullptr)
                loop.m_Batcher.Add(renderer, entry.subset, channels, node.transformInfo.worldMatrix,
                                   node.transformInfo.transformType);
        }
    }
    loop.m_Batcher.Flush();
    // Must follow the flush: the batcher's last draws still need the sRGB setting chosen above.
    device.EnableSRGBWrite(false);
}

// Leaves the combined texture as the active target, so the caller has to bind its own again. On
// failure it returns null with the global texture property untouched.
RenderTexture* CombineDepthNormals(PrePassLoop& loop)
{
    static PPtr<Material> s_Material;
    // The material is kept between calls and made again only when the pointer no longer resolves,
    // for instance after the object was destroyed.
    if (s_Material.Get() == nullptr)
        s_Material = PPtr<Material>(CreateBuiltinShaderMaterial(kCombineDepthNormalsShaderResource));
    Material* material = s_Material.Get();
    if (material == nullptr)
        return nullptr;
    RenderTexture* combined = TakeCameraSizedBuffer(kDepthFormatNone, kRTFormatDefault);
    if (combined == nullptr)
        return nullptr;
    RenderTexture::SetActive(combined);
    const float clear[4] = {0.5f, 0.5f, 1.0f, 1.0f};
    CurrentGfxDevice().Clear(kGfxClearColor, clear, 1.0f, 0);
    ImageFilters::Blit(nullptr, combined, *material, 0, false);
    loop.m_Context.AddTempRenderTexture(combined);
    if (GlobalPropertySheet != nullptr)
        GlobalPropertySheet->SetTexture(FastPropertyName("_CameraDepthNormalsTexture"), combined);
    return combined;
}

void LightPrePassPath::Draw(PrePassLoop& loop, RenderLoop& context, dynamic_array<RenderObjectEntry>& objects,
                            PrePassOutput& out, bool linear)
{
    // The caller may reuse one output for many cameras, so whatever the last run left is reset
    // before any early return.
    out.leftovers.clear();
    out.depthTexture = out.depthNormalsTexture = out.mainShadows = nullptr;
    out.separateDepth = false;
    // The passes read the caller's list through this pointer, so the list must stay alive and
    // unmoved until they are done.
    loop.m_Objects = &objects;
    // Reorders the caller's own list. Batches form only between neighbours, so this order decides
    // how many draws can be joined.
    std::sort(objects.begin(), objects.end(), ComparePrePassObjects());

    GfxDevice& device = CurrentGfxDevice();
    Camera& camera = context.GetCamera();
    Vector4f lightmapFade, fadeCenter;
    SetShadowFadeParams(camera, 1.0f, lightmapFade, fadeCenter);
    SetShaderVector(FastPropertyName("tavix_LightmapFade"), lightmapFade);
    SetShaderVector(FastPropertyName("tavix_ShadowFadeCenterAndType"), fadeCenter);
    const RenderSettings* settings = RenderSettings::Instance();
    const ColorRGBA ambient =
        settings != nullptr ? GammaToActiveColorSpace(settings->GetAmbientLight()) : ColorRGBA(0.0f, 0.0f, 0.0f, 0.0f);
    SetShaderVector(FastPropertyName("tavix_Ambient"), Vector4f(ambient.r, ambient.g, ambient.b, ambient.a));

    RenderTexture* target = camera.GetCurrentTargetTexture();
    // The base pass takes the target's depth surface, and the handles below are fetched from it,
    // so it has to exist by now.
    if (!target->IsCreated())
        target->Create();

    LayerStencilTable table;
    // Built once per run and given to both the base pass and the lighting, so the bits written and
    // the bits tested mean the same layers.
    BuildLayerStencilTable(GetLightExcludedLayers(), table);
    ShadowBounds receivers;
    RenderTexture* normals = RenderPrePassBase(loop, target, table, out.leftovers, receivers);
    if (normals == nullptr)
    {
        // No room for the path's buffers: every object draws forward.
        out.leftovers = objects;
        return;
    }
    // Names the normals buffer until a depth texture is made below; separateDepth tells the two
    // cases apart.
    out.depthTexture = normals;
    // The two surfaces are where the leftovers' depth is drawn, and the texture ID is what the
    // lighting samples. They must name the same depth, so the branch below replaces all three
    // together.
    RenderSurfaceHandle colorSurface = normals->GetColorSurface();
    RenderSurfaceHandle depthSurface = target->GetDepthSurface();
    TextureID depthID = target->GetDepthTextureID();

    const DeviceCaps& caps = GetDeviceCaps();
    if (device.GetRenderer() == kGfxBackendOpenGL && caps.separateDepthPrePass)
    {
        if (RenderTexture* depth = RenderPrePassDepthTexture(loop))
        {
            out.depthTexture = depth;
            colorSurface = depth->GetColorSurface();
            depthSurface = depth->GetDepthSurface();
            depthID = depth->GetTextureID();
            out.separateDepth = true;
        }
    }
    // The forward leftovers' depth joins the deferred objects' when the main light's shadows or the camera read it.
    if (caps.supportsDepthTextureReads)
    {
        const Light* main = GetLightRegistry().GetMainLight();
        const bool mainShadows =
            main != nullptr && main->GetType() == kLightDirectional && main->GetShadows() != kShadowNone;
        const bool depthWanted = (camera.GetDepthTextureMode() & kDepthTexDepthBit) != 0;
        // Has to happen before the lighting, which works out shadows on screen from this depth;
        // without it the leftovers would be absent from the shadows collected for them.
        if (mainShadows || depthWanted)
            RenderForwardObjectsDepth(out.leftovers, target, colorSurface, depthSurface, target->GetWidth(),
                                      target->GetHeight(), depthWanted);
    }
    // A device that cannot sample the target's depth buffer in place copies it, leftovers' depth included, into a
    // texture of its own.
    if (device.GetRenderer() == kGfxBackendD3D9 && caps.supportsDepthTextureReads && caps.supportsDepthResolve)
    {
        // If no buffer is available, the lighting keeps the depth chosen so far and separateDepth
        // does not change.
        if (RenderTexture* resolved = TakeCameraSizedBuffer(kDepthFormat24, kRTFormatDefault))
        {
            context.AddTempRenderTexture(resolved);
            device.ResolveDepthToTexture(resolved->GetColorSurface());
            out.depthTexture = resolved;
            depthID = resolved->GetTextureID();
            out.separateDepth = true;
        }
    }

    RenderTexture* lightBuffer = nullptr;
    // Reads the normals, the depth and the stencil tags, so it comes after every step that writes
    // them. The light buffer and the main light's shadows come back through the reference
    // arguments.
    RenderPrePassLighting(loop, target, depthID, normals, lightBuffer, lightmapFade, table, receivers, out.mainShadows);
    const bool hdr = camera.GetHDR() && camera.GetUsingHDR();
    RenderPrePassFinal(loop, target, lightBuffer, hdr, linear);

    if ((camera.GetDepthTextureMode() & kDepthTexDepthNormalsBit) != 0)
    {
        out.depthNormalsTexture = CombineDepthNormals(loop);
        // Combining made its own texture the active target; the forward path draws the leftovers
        // next and needs the camera's target bound.
        RenderTexture::SetActive(target);
    }
    // Hands the device back with the camera's view matrix and the normalization setting the base
    // and final passes start from, whatever the steps in between have set.
    device.LoadViewMatrix(context.GetContext().viewMatrix.GetPtr());
    device.SetNormalizationAndFlip(0, false);
}
