/*
 * Draws a list of render objects with their forward passes, falling back to vertex-lit subshaders
 * where a shader has no forward one. ForwardPath::Draw first goes through the objects, choosing a
 * subshader, gathering lights and adding one sort entry for each allowed pass; it then sorts the
 * entries and hands over to ForwardLoop::PerformRendering. That walks them in order, compares each
 * draw state with the previous one and sets up the device only where a batch starts. The two
 * phases share the loop's storage: sort entries refer to objects by index and object data refers
 * to light blocks by offset, so Begin has to come first and the object list must stay unchanged
 * until rendering ends.
 */
#include "Runtime/Camera/RenderLoops/ForwardLoop.h"

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/Culler.h"
#include "Runtime/Camera/LODGroupManager.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/RenderLoops/LightSelection.h"
#include "Runtime/Camera/RenderLoops/RenderLoop.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/MaterialPropertyBlock.h"
#include "Runtime/GfxDevice/ShaderKeywords.h"
#include "Runtime/Graphics/LightmapSettings.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Shaders/IntShader.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
constexpr std::size_t kLightBlockBytes = 8192;
constexpr int kNoDrawLightMode = 10;
// The light mode travels in bits 8 to 15 of a sort entry's pass flags: Draw shifts it in and
// PerformRendering masks it out. Mode 4, for example, is stored as 0x400. A mode above 255 would
// spill out of the mask.
constexpr std::uint32_t kLightModeShift = 8;
constexpr std::uint32_t kLightModeMask = 0xFFu << kLightModeShift;

// Zero coefficients for passes that take no lighting, so they do not keep the ones set for an
// earlier object.
const float kNoSH[kSHCoefficientFloats] = {};

} // namespace

// One word carries two values: the mode in the upper 16 bits and the requirement bits in the lower
// 16. A word of 0x00030001 gives mode 3 here and requirements 1 from PassRequirements.
int PassLightMode(const Pass& pass)
{
    return pass.GetLightModeWord() >> 16;
}

UInt32 PassRequirements(const Pass& pass)
{
    return UInt32(pass.GetLightModeWord()) & 0xFFFFu;
}

void PathDrawState::Set(const RenderObjectEntry& entry, const ForwardObjectData& data, int pass)
{
    const VisibleRendererNode& node = *entry.node;
    BaseRenderer& renderer = *node.renderer;
    rendererType = renderer.GetRendererType();
    transformType = node.transformInfo.transformType;
    invScale = data.invScale;
    lodFade = data.lodFade;
    material = entry.material;
    shader = entry.shader;
    subShaderIndex = data.subShaderIndex;
    passIndex = pass;
    lightmapIndex = renderer.GetLightmapIndexRaw();
    // Statically batched entries take the identity tiling and offset in place of the renderer's
    // own, so this field cannot split two of them in PathDrawStateEqual.
    lightmapST = entry.staticBatchKey != 0 ? Vector4f(1.0f, 1.0f, 0.0f, 0.0f) : renderer.GetLightmapTilingOffset();
}

void PathDrawState::SetNoDraw()
{
    rendererType = -1;
    transformType = -1;
    invScale = 0.0f;
    lodFade = 0.0f;
    material = nullptr;
    shader = nullptr;
    subShaderIndex = -1;
    passIndex = -1;
    lightmapIndex = -1;
    lightmapST = Vector4f(0.0f, 0.0f, 0.0f, 0.0f);
}

// The state that stands before the first draw. Its null light block makes ForwardDrawStateEqual
// fail against every real entry, so the first one always starts a batch.
ForwardDrawState ForwardDrawState::NoDraw()
{
    ForwardDrawState s;
    s.SetNoDraw();
    s.lightMode = kNoDrawLightMode;
    s.lights = nullptr;
    s.receiveShadows = false;
    return s;
}

bool ForwardPassAllowed(int lightMode, UInt32 requirementMask, UInt32 availableOptions, bool lightmapped, bool rgbm,
                        bool vertexLitSubShader, bool hasAdditive)
{
    // Each bit a pass requires has to be among the available options. With requirement 1 and no
    // options, 1 & ~0 is 1 and the pass is refused.
    if ((requirementMask & ~availableOptions) != 0)
        return false;
    // In a vertex-lit subshader the three vertex modes exclude each other: a lightmapped object on
    // an RGBM device, for instance, gets the RGBM pass and neither of the other two. Forward modes
    // are refused here, as vertex modes are in the switch below.
    if (vertexLitSubShader)
    {
        switch (lightMode)
        {
        case kLightModeAlways:
            return true;
        case kLightModeVertex:
            return !lightmapped;
        case kLightModeVertexLM:
            return lightmapped && !rgbm;
        case kLightModeVertexLMRGBM:
            return lightmapped && rgbm;
        default:
            return false;
        }
    }
    switch (lightMode)
    {
    case kLightModeAlways:
    case kLightModeForwardBase:
        return true;
    case kLightModeForwardAdd:
        return hasAdditive;
    default:
        return false;
    }
}

// Null equals nothing, not even another null, which is what makes a no-draw state differ from all
// others.
bool ForwardLightsBlockEqual(const ForwardLightsBlock* a, const ForwardLightsBlock* b)
{
    if (a == nullptr || b == nullptr)
        return false;
    if (a->mainLight != b->mainLight || a->vertexLightCount != b->vertexLightCount ||
        a->pixelLightCount != b->pixelLightCount)
        return false;
    const int count = a->pixelLightCount + a->vertexLightCount;
    // The lights are compared by pointer and in order, pixel lights first and vertex lights after
    // them. The same lights in another order count as a difference.
    if (!std::equal(a->GetLights(), a->GetLights() + count, b->GetLights()))
        return false;
    // Bit for bit: the coefficients of one probe set are the same numbers, so any difference is a real one.
    if (std::memcmp(a->sh, b->sh, sizeof(a->sh)) != 0)
        return false;
    return std::fabs(a->pixelFade - b->pixelFade) < 1e-6f && std::fabs(a->vertexFade - b->vertexFade) < 1e-6f;
}

bool PathDrawStateEqual(const PathDrawState& a, const PathDrawState& b)
{
    // The LOD fade may differ by less than 1/16 within a batch: 0.50 and 0.55 match, 0.50 and
    // 0.5625 do not. As the caller replaces its previous state only when a batch breaks, the
    // comparison is with the batch's first entry and small steps do not add up.
    return a.rendererType == b.rendererType && a.transformType == b.transformType && a.material == b.material &&
           a.shader == b.shader && a.subShaderIndex == b.subShaderIndex && a.passIndex == b.passIndex &&
           std::fabs(a.invScale - b.invScale) < 1e-6f && std::fabs(a.lodFade - b.lodFade) < 0.0625f &&
           a.lightmapIndex == b.lightmapIndex && a.lightmapST.x == b.lightmapST.x && a.lightmapST.y == b.lightmapST.y &&
           a.lightmapST.z == b.lightmapST.z && a.lightmapST.w == b.lightmapST.w;
}

bool ForwardDrawStateEqual(const ForwardDrawState& a, const ForwardDrawState& b)
{
    // The shortcut also changes the result for a state without lights: it equals itself, though
    // the comparison below would say no.
    if (&a == &b)
        return true;
    return PathDrawStateEqual(a, b) && a.lightMode == b.lightMode && a.receiveShadows == b.receiveShadows &&
           ForwardLightsBlockEqual(a.lights, b.lights);
}

void SetupLODFade(GfxDevice& device, float fade, float invScale)
{
    static const EngineString kLODFadeKeyword("ENABLE_LOD_FADE");
    device.SetScaleParamW(invScale);
    device.GetBuiltinParamValues().GetVector(kBuiltinVecScale).Set(0.0f, 0.0f, fade, invScale);
    // The keyword is switched both ways on every call, so a fading object does not leave it on for
    // the next full one. The comparison is exact: only kLODFadeFull itself counts as unfaded.
    if (fade == kLODFadeFull)
        DisableShaderKeyword(kLODFadeKeyword);
    else
        EnableShaderKeyword(kLODFadeKeyword);
}

// Copies the renderer's property block into the material itself, so the values stay there after
// the draw. It returns true whenever a block exists, even if no property matched, and the caller
// then ends the batch.
bool ApplyPropertyBlockToMaterial(BaseRenderer& renderer, Material& material, Shader& shader, int subShaderIndex)
{
    const MaterialPropertyBlock* block = renderer.GetCustomProperties();
    if (block == nullptr)
        return false;
    IntShader* parsed = shader.GetParseResult();
    if (parsed != nullptr && subShaderIndex >= 0 && subShaderIndex < int(parsed->GetSubShaders().size()))
    {
        const dynamic_array<int>& used = parsed->GetSubShaders()[subShaderIndex]->GetReferencedProperties();
        for (const PropertyBlockRecord& record : block->GetProperties())
        {
            // Properties that the chosen subshader does not reference are left out.
            if (std::find(used.begin(), used.end(), record.name) == used.end())
                continue;
            FastPropertyName name;
            name.index = record.name;
            const float* value = block->GetValue(record);
            // Single floats, four-component rows and 4 x 4 matrices are copied; a record of
            // another shape is passed over silently.
            if (record.rows == 1 && record.columns == 1)
                material.SetFloat(name, value[0]);
            else if (record.rows == 1 && record.columns == 4)
                material.SetColor(name, ColorRGBA(value[0], value[1], value[2], value[3]));
            else if (record.rows == 4 && record.columns == 4)
            {
                Matrix4x4f matrix;
                std::copy_n(value, 16, matrix.GetPtr());
                material.SetMatrix(name, matrix);
            }
        }
    }
    CurrentGfxDevice().OnRenderLoopStart();
    return true;
}

PathLoopStorage::PathLoopStorage(RenderLoop& context)
    : m_Context(context), m_LightBlocks(kLightBlockBytes), m_Scratch(kLightBlockBytes)
{
}

// The list is kept by pointer and not copied, so it has to outlive PerformRendering. Clearing the
// light blocks makes offsets from an earlier run meaningless, which is why the object data is
// cleared with them.
void PathLoopStorage::Begin(dynamic_array<RenderObjectEntry>& objects)
{
    m_Objects = &objects;
    m_ObjectData.clear();
    m_SortEntries.clear();
    m_LightBlocks.Clear();
    m_Scratch.Clear();
}

ForwardLoop* CreateForwardLoop(RenderLoop& context)
{
    return TAVIX_NEW(ForwardLoop, kMemRenderer)(context);
}

void DeleteForwardLoop(ForwardLoop* loop)
{
    // The label has to be the one CreateForwardLoop allocates with.
    DeleteWithLabel(loop, kMemRenderer);
}

void ForwardPath::Draw(ForwardLoop& loop, RenderLoop& context, dynamic_array<RenderObjectEntry>& objects, bool opaque,
                       bool afterDeferred, bool linear, RenderTexture* deferredShadows)
{
    const QualitySettings* quality = QualitySettings::Instance();
    const bool rgbm = DeviceUsesRGBMLightmaps();

    loop.Begin(objects);
    loop.m_Shadows.Begin(opaque, context.GetShadowCullData());

    const UInt32 availableOptions = IsSoftVegetationEnabled() ? kLightModeOptionSoftVegetation : 0;
    // Without quality settings no pixel lights are allowed.
    const int pixelLightCount = quality != nullptr ? quality->GetCurrent().pixelLightCount : 0;
    const RenderSettings* settings = RenderSettings::Instance();
    const ColorRGBA ambient =
        settings != nullptr ? GammaToActiveColorSpace(settings->GetAmbientLight()) : ColorRGBA(0.0f, 0.0f, 0.0f, 0.0f);
    const LightmapSettings* lightmaps = LightmapSettings::Instance();
    const bool dualLightmaps = lightmaps != nullptr && lightmaps->GetLightmapsMode() == kLightmapsModeDual;

    for (int i = 0; i < int(objects.size()); ++i)
    {
        const RenderObjectEntry& entry = objects[i];
        const VisibleRendererNode& node = *entry.node;
        BaseRenderer& renderer = *node.renderer;
        const bool lightmapped = renderer.HasLightmap();
        // The entry is added before any of the early exits below, so m_ObjectData keeps the same
        // indices as the object list. A skipped object keeps its placeholder data, but it has no
        // sort entry and so is never looked up.
        ForwardObjectData& data = *loop.m_ObjectData.push_back();
        data = ForwardObjectData{node.transformInfo.invScale, node.lodFade, 0, -1};

        const IntShader* parsed = entry.shader->GetParseResult();
        if (parsed == nullptr)
            continue;
        // A chosen index of -1 means that the shader has no subshader for that path. Forward is
        // tried first, then the vertex-lit path that suits the object's lightmap; if both give -1
        // the object is not drawn.
        int subShaderIndex = parsed->GetChosen(kRenderPathForward);
        const bool vertexLit = subShaderIndex == -1;
        if (vertexLit)
            subShaderIndex = parsed->GetChosen(lightmapped ? kRenderPathVertexLitLightmaps : kRenderPathVertexLit);
        if (subShaderIndex == -1)
            continue;
        const SubShader& subShader = *parsed->GetSubShaders()[subShaderIndex];
        data.subShaderIndex = subShaderIndex;

        // A forward subshader without an additive pass could not draw further pixel lights, so the
        // light selection is told to do without them.
        const bool noPixelLights = !vertexLit && !subShader.HasForwardAdd();
        const std::size_t offset =
            ComputeForwardLightsForObject(node, lightmapped, dualLightmaps, vertexLit, pixelLightCount, noPixelLights,
                                          ambient, loop.m_LightBlocks, loop.m_Scratch);
        data.lightBlockOffset = int(offset);
        const ForwardLightsBlock& block = *loop.m_LightBlocks.At<ForwardLightsBlock>(offset);
        // Additive passes get a sort entry only when the object has at least one pixel light to
        // draw with them.
        const bool hasAdditive = block.pixelLightCount != 0;
        loop.m_Shadows.AddObject(i, entry, block, subShader, context.GetContext().viewMatrix);

        loop.AddPassSortEntries(
            i, subShader.GetPasses(),
            [&](const Pass& pass)
            {
                return ForwardPassAllowed(PassLightMode(pass), PassRequirements(pass), availableOptions, lightmapped,
                                          rgbm, vertexLit, hasAdditive);
            },
            [](const Pass& pass) { return std::uint32_t(PassLightMode(pass)) << kLightModeShift; },
            kForwardFirstPassBit, kForwardMultiPassBit);
    }

    // Sorting waits until every object has added its passes. It decides which entries become
    // neighbours, and only neighbours can share a batch.
    SortByKey(loop.m_SortEntries, objects.data(), opaque ? ForwardOpaqueSortKey : ForwardTransparentSortKey,
              loop.m_KeyedSortEntries);

    SetLightmapFadeForForward();
    loop.PerformRendering(afterDeferred, RenderLoopSRGBWrite(context.GetCamera(), linear), deferredShadows);
}

void ForwardLoop::PerformRendering(bool afterDeferred, bool sRGBWrite, RenderTexture* deferredShadows)
{
    GfxDevice& device = CurrentGfxDevice();
    const RenderQueueContext& context = m_Context.GetContext();
    const RenderSettings* settings = RenderSettings::Instance();
    const Camera& camera = m_Context.GetCamera();
    const LightmapSettings* lightmaps = LightmapSettings::Instance();
    const bool dualForward = lightmaps != nullptr && lightmaps->GetUseDualLightmapsInForward();
    m_Shadows.RenderMaps(m_Objects->data(), deferredShadows, m_Context.GetShadowCullData(), context.viewMatrix,
                         dualForward);

    // The camera's view is loaded after the shadow maps are rendered, so a view used for them does
    // not carry over to the objects.
    device.LoadViewMatrix(context.viewMatrix.GetPtr());
    ForwardDrawState previous = ForwardDrawState::NoDraw();
    int batchCount = 0;
    const VertexChannelBindings* channels = nullptr;
    device.EnableSRGBWrite(sRGBWrite);
    QueueRenderableWalk walk(CurrentQueueRenderables(), context);

    const RenderObjectEntry* objects = m_Objects->data();
    for (const RenderObjectSortEntry& sortEntry : m_SortEntries)
    {
        const RenderObjectEntry& entry = objects[sortEntry.objectIndex];
        const ForwardObjectData& data = m_ObjectData[sortEntry.objectIndex];
        ForwardLightsBlock& block = *m_LightBlocks.At<ForwardLightsBlock>(data.lightBlockOffset);
        const VisibleRendererNode& node = *entry.node;
        BaseRenderer& renderer = *node.renderer;

        AdvanceQueueRenderables(walk, entry.queue, previous, batchCount);

        const bool staticBatched = entry.staticBatchKey != 0;
        ForwardDrawState state;
        // The pass index sits in the low bits of the same flags and needs no shift.
        state.Set(entry, data, int(sortEntry.passFlags & kPassIndexMask));
        state.lightMode = int((sortEntry.passFlags & kLightModeMask) >> kLightModeShift);
        state.lights = &block;
        // This is part of the compared state, so an object within shadow range does not share a
        // batch with one beyond it.
        state.receiveShadows =
            m_Shadows.IsOn() && renderer.GetReceiveShadows() && m_Shadows.InShadowRange(node.transformInfo.worldAABB);

        // While the main light has a map, its casters draw one by one.
        const bool breakBatch =
            (!staticBatched && ((sortEntry.passFlags & kForwardMultiPassBit) != 0 || afterDeferred)) ||
            state.lightMode == kLightModeForwardAdd ||
            (!staticBatched && m_Shadows.GetMainLight() != nullptr && renderer.GetCastShadows()) ||
            !ForwardDrawStateEqual(state, previous);
        // The batch count is 0 for the entry that opens a batch and rises by one for each that
        // joins: three matching entries count 0, 1, 2, and only the first does the setup further
        // down. The flush draws what was gathered before the state changes for the new batch.
        if (breakBatch)
        {
            m_Batcher.Flush();
            previous = state;
            batchCount = 0;
        }
        else
            ++batchCount;

        if (settings != nullptr)
            settings->SetDeviceAmbient();
        SetupLODFade(device, data.lodFade, data.invScale);

        if (ApplyPropertyBlockToMaterial(renderer, *entry.material, *entry.shader, data.subShaderIndex))
        {
            m_Batcher.Flush();
            // No entry has a null material, so the next one is certain to start a new batch
            // instead of joining this renderer's. The zero count makes the current entry apply its
            // pass again, now with the block's values.
            previous.material = nullptr;
            batchCount = 0;
        }

        const Matrix4x4f& world = node.transformInfo.worldMatrix;
        // Additive passes go around the batcher and draw the object once per pixel light. Nothing
        // is pending at this point, since this light mode always breaks the batch above.
        if (state.lightMode == kLightModeForwardAdd)
        {
            const Light* const* lights = block.GetLights();
            for (int k = 0; k < block.pixelLightCount; ++k)
            {
                // Only the last pixel light is faded: with three lights the factors are 1, 1 and
                // pixelFade.
                const float fade = k == block.pixelLightCount - 1 ? block.pixelFade : 1.0f;
                SetupForwardAddLight(*lights[k], fade);
                const bool shadowed = m_Shadows.SetupAddPass(camera, *lights[k], state.receiveShadows);
                // The pass is applied anew for each light, after the light and its shadow have
                // been set up.
                const VertexChannelBindings* addChannels =
                    entry.material->SetPassWithShader(state.passIndex, entry.shader, data.subShaderIndex);
                if (addChannels != nullptr)
                {
                    SetDeviceWorldMatrix(world, node.transformInfo.transformType);
                    renderer.Render(entry.subset, *addChannels);
                }
                // Cleared straight away, so that a following light without a shadow does not draw
                // with this one's keywords.
                if (shadowed)
                    SetNoShadowKeywords();
            }
            // The bindings of an earlier batch end here. The next entry with another light mode
            // breaks the batch and fetches its own.
            channels = nullptr;
            continue;
        }

        if (batchCount < 1)
        {
            switch (state.lightMode)
            {
            case kLightModeAlways:
                device.DisableLightsFrom(0);
                SetSHShaderParams(kNoSH, device);
                break;
            case kLightModeVertex:
            case kLightModeVertexLM:
            case kLightModeVertexLMRGBM:
                // The identity matrix keeps the previous object's transform out of the light
                // setup; the object's own matrix goes to the batcher with the renderer.
                device.LoadWorldMatrix(Matrix4x4f::identity.GetPtr());
                // Vertex lights follow the pixel lights in the block's array: with two pixel and
                // three vertex lights they are at indices 2 to 4.
                SetupVertexLightsForObject(block.vertexLightCount, block.GetLights() + block.pixelLightCount);
                break;
            case kLightModeForwardBase:
                device.LoadWorldMatrix(Matrix4x4f::identity.GetPtr());
                SetupForwardBaseLights(block);
                m_Shadows.SetupBasePass(camera, block.mainLight, state.receiveShadows);
                break;
            default:
                break;
            }
            // Vertex passes read the lightmap through fixed-function stages, which take a texture matrix.
            const bool fixedFunction = state.lightMode == kLightModeVertex || state.lightMode == kLightModeVertexLM ||
                                       state.lightMode == kLightModeVertexLMRGBM;
            SetupLightmapForRenderer(LightmapSettings::Instance(), state.lightmapIndex, state.lightmapST,
                                     fixedFunction);
            // The whole batch uses the bindings fetched here. If they are null, the entries that
            // join it are not drawn either.
            channels = entry.material->SetPassWithShader(state.passIndex, entry.shader, data.subShaderIndex);
        }
        if (channels != nullptr)
            m_Batcher.Add(renderer, entry.subset, channels, world, node.transformInfo.transformType);
        if (state.lightMode == kLightModeForwardBase)
            SetNoShadowKeywords();
    }

    // The last batch has no following entry to flush it, so it is drawn here. This has to come
    // before the shadow maps are released, because the pending draws may still read them.
    m_Batcher.Flush();
    m_Shadows.ReleaseMaps(deferredShadows);
    walk.Finish();
    device.EnableSRGBWrite(false);
    device.LoadViewMatrix(context.viewMatrix.GetPtr());
}
