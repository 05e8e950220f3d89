/*
 * Turns a list of visible objects into batched vertex-lit draws in two stages. VertexLitPath::Draw
 * records per-object data, a light block and one sort entry for each allowed pass, then sorts the
 * entries; PerformRendering walks them in that order and starts a new batch when the draw state
 * changes. The stages meet through index-aligned arrays: a sort entry's objectIndex selects both
 * the object and its ForwardObjectData, whose lightBlockOffset leads to the lights.
 */
#include "Runtime/Camera/RenderLoops/VertexLitLoop.h"

#include "Runtime/Camera/Culler.h"
#include "Runtime/Camera/RenderLoops/LightSelection.h"
#include "Runtime/Camera/RenderLoops/RenderLoop.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/LightmapSettings.h"
#include "Runtime/Shaders/IntShader.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"

#include <algorithm>

namespace
{
// A starting capacity, not a limit: a longer list makes the array grow.
constexpr std::uint32_t kReservedObjects = 256;
} // namespace

bool& VertexLitLoopActive()
{
    static bool active = false;
    return active;
}

VertexLitDrawState VertexLitDrawState::NoDraw()
{
    VertexLitDrawState s;
    s.SetNoDraw();
    // Null lights make VertexLightsEqual fail, so the first entry compared with this state opens a
    // batch and gets its pass set up.
    s.lights = nullptr;
    return s;
}

bool VertexLightsEqual(const VertexLightsBlock* a, const VertexLightsBlock* b)
{
    // Null equals nothing, not even another null, while two blocks with zero lights are equal. The
    // count check also keeps std::equal within b's lights.
    if (a == nullptr || b == nullptr || a->lightCount != b->lightCount)
        return false;
    return std::equal(a->GetLights(), a->GetLights() + a->lightCount, b->GetLights());
}

bool VertexLitDrawStateEqual(const VertexLitDrawState& a, const VertexLitDrawState& b)
{
    // Identity answers first, so a state equals itself even when its lights are null.
    if (&a == &b)
        return true;
    return PathDrawStateEqual(a, b) && VertexLightsEqual(a.lights, b.lights);
}

VertexLitLoop::VertexLitLoop(RenderLoop& context) : PathLoopStorage(context)
{
    m_ObjectData.reserve(kReservedObjects);
}

VertexLitLoop* CreateVertexLitLoop(RenderLoop& context)
{
    return TAVIX_NEW(VertexLitLoop, kMemRenderer)(context);
}

void DeleteVertexLitLoop(VertexLitLoop* loop)
{
    // The label has to match the one CreateVertexLitLoop allocated with.
    DeleteWithLabel(loop, kMemRenderer);
}

void VertexLitPath::Draw(VertexLitLoop& loop, RenderLoop& context, dynamic_array<RenderObjectEntry>& objects,
                         bool opaque, bool linear)
{
    CurrentGfxDevice().OnRenderLoopStart();
    loop.Begin(objects);

    const UInt32 availableOptions = IsSoftVegetationEnabled() ? kLightModeOptionSoftVegetation : 0;
    const bool rgbm = DeviceUsesRGBMLightmaps();
    const LightmapSettings* lightmaps = LightmapSettings::Instance();

    for (int i = 0; i < int(objects.size()); ++i)
    {
        const RenderObjectEntry& entry = objects[i];
        const VisibleRendererNode& node = *entry.node;
        // Pushed for each object before the skip below, so that m_ObjectData[i] keeps describing
        // objects[i]. Pushing only drawable objects would shift the later ones onto the wrong
        // data.
        ForwardObjectData& data = *loop.m_ObjectData.push_back();
        data = ForwardObjectData{node.transformInfo.invScale, node.lodFade, 0, -1};
        // Unlike the forward loop, an index whose slot holds no texture draws unlit by lightmaps.
        const bool lightmapped =
            lightmaps != nullptr && lightmaps->HasLightmapTexture(node.renderer->GetLightmapIndexRaw());

        const IntShader* parsed = entry.shader->GetParseResult();
        const int subShaderIndex =
            parsed == nullptr ? -1
                              : parsed->GetChosen(lightmapped ? kRenderPathVertexLitLightmaps : kRenderPathVertexLit);
        // Also covers a shader without a parse result, so parsed is not null from here on. A
        // skipped object gets no sort entry, and the draw loop does not reach its data.
        if (subShaderIndex == -1)
            continue;
        data.subShaderIndex = subShaderIndex;
        // Taken before the lights are appended, so the old size is where the new block starts:
        // with Size() at 96, this object's block is found at 96. An offset, unlike a pointer,
        // stays good if the storage moves as it grows.
        data.lightBlockOffset = int(loop.m_LightBlocks.Size());
        ComputeVertexLightsForObject(node, lightmapped, loop.m_LightBlocks, loop.m_Scratch);

        // The vertex-lit subshader's passes run as on a forward camera that falls back to it.
        loop.AddPassSortEntries(
            i, parsed->GetSubShaders()[subShaderIndex]->GetPasses(),
            [&](const Pass& pass)
            {
                return ForwardPassAllowed(PassLightMode(pass), PassRequirements(pass), availableOptions, lightmapped,
                                          rgbm, true, false);
            },
            [](const Pass&) { return std::uint32_t(0); }, kVertexLitFirstPassBit, kVertexLitMultiPassBit);
    }

    // The entries refer to objects and m_ObjectData by index, so neither array may be reordered
    // between here and the end of drawing.
    SortByKey(loop.m_SortEntries, objects.data(), opaque ? VertexLitOpaqueSortKey : VertexLitTransparentSortKey,
              loop.m_KeyedSortEntries);

    loop.PerformRendering(RenderLoopSRGBWrite(context.GetCamera(), linear));
}

void VertexLitLoop::PerformRendering(bool sRGBWrite)
{
    GfxDevice& device = CurrentGfxDevice();
    const RenderQueueContext& context = m_Context.GetContext();
    const RenderSettings* settings = RenderSettings::Instance();
    bool& active = VertexLitLoopActive();

    device.LoadViewMatrix(context.viewMatrix.GetPtr());
    VertexLitDrawState previous = VertexLitDrawState::NoDraw();
    int batchCount = 0;
    // Outlives one iteration on purpose: an entry that joins a running batch reuses the channels
    // its first entry got from SetPassWithShader.
    const VertexChannelBindings* channels = nullptr;
    device.EnableSRGBWrite(sRGBWrite);
    active = true;
    QueueRenderableWalk walk(CurrentQueueRenderables(), context);

    const RenderObjectEntry* objects = m_Objects->data();
    for (const RenderObjectSortEntry& sortEntry : m_SortEntries)
    {
        const RenderObjectEntry& entry = objects[sortEntry.objectIndex];
        const ForwardObjectData& data = m_ObjectData[sortEntry.objectIndex];
        // The state keeps a pointer to this block, and previous carries it into later iterations,
        // so m_LightBlocks must not grow or be cleared while this loop runs.
        VertexLightsBlock& lights = *m_LightBlocks.At<VertexLightsBlock>(data.lightBlockOffset);
        const VisibleRendererNode& node = *entry.node;
        BaseRenderer& renderer = *node.renderer;

        AdvanceQueueRenderables(walk, entry.queue, previous, batchCount, &active);

        const bool staticBatched = entry.staticBatchKey != 0;
        VertexLitDrawState state;
        state.Set(entry, data, int(sortEntry.passFlags & kPassIndexMask));
        state.lights = &lights;
        if (state.lightmapIndex != previous.lightmapIndex)
            device.OnRenderLoopStart();

        // Entries with the multi-pass bit start a new batch even when their state matches, unless
        // they are statically batched. For three matching single-pass entries batchCount runs 0,
        // 1, 2, and only the first sets up the pass.
        if ((!staticBatched && (sortEntry.passFlags & kVertexLitMultiPassBit) != 0) ||
            !VertexLitDrawStateEqual(state, previous))
        {
            m_Batcher.Flush();
            previous = state;
            batchCount = 0;
        }
        else
            ++batchCount;

        // The device holds identity because each object's own world matrix is handed to
        // m_Batcher.Add.
        device.LoadWorldMatrix(Matrix4x4f::identity.GetPtr());
        if (settings != nullptr)
            settings->SetDeviceAmbient();
        SetupLODFade(device, data.lodFade, data.invScale);

        bool setUp = batchCount < 1;
        // An object with its own property values cannot share the running batch. What is queued is
        // flushed before the pass is set up again, and the cleared material keeps the next entry
        // from matching this state and inheriting those values.
        if (ApplyPropertyBlockToMaterial(renderer, *entry.material, *entry.shader, data.subShaderIndex))
        {
            m_Batcher.Flush();
            previous.material = nullptr;
            batchCount = 0;
            setUp = true;
        }
        if (setUp)
        {
            // Lightmap and lights go in before the pass is set. They hold for the whole batch,
            // which is why both the lightmap index and the lights are part of the compared state.
            SetupLightmapForRenderer(LightmapSettings::Instance(), state.lightmapIndex, state.lightmapST, true);
            SetupVertexLightsForObject(lights.lightCount, lights.GetLights());
            channels = entry.material->SetPassWithShader(state.passIndex, entry.shader, data.subShaderIndex);
        }
        // Without channels the object is not drawn, nor are later entries that join the same
        // batch, since they reuse the null.
        if (channels != nullptr)
            m_Batcher.Add(renderer, entry.subset, channels, node.transformInfo.worldMatrix,
                          node.transformInfo.transformType);
    }

    // The last batch is still pending after the loop. It has to go out before the flag and sRGB
    // writing are turned off, or it would draw under the wrong state.
    m_Batcher.Flush();
    active = false;
    device.EnableSRGBWrite(false);
    device.LoadViewMatrix(context.viewMatrix.GetPtr());
    walk.Finish();
}
