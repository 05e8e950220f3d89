#include "Runtime/Camera/RenderLoops/VertexLitLoop.h"

#include "Runtime/Camera/Culler.h"
#include "Runtime/Camera/RenderLoops/LightSelection.h"
#include "Runtime/Camera/RenderLoops/RenderLoop.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Shaders/IntShader.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr std::size_t kLightBlockBytes = 8192;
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
    s.rendererType = -1;
    s.transformType = -1;
    s.invScale = 0.0f;
    s.lodFade = 0.0f;
    s.material = nullptr;
    s.shader = nullptr;
    s.subShaderIndex = -1;
    s.passIndex = -1;
    s.lights = nullptr;
    s.lightmapIndex = -1;
    s.lightmapST = Vector4f(0.0f, 0.0f, 0.0f, 0.0f);
    return s;
}

bool VertexLightsEqual(const VertexLightsBlock* a, const VertexLightsBlock* b)
{
    if (a == nullptr || b == nullptr || a->lightCount != b->lightCount)
        return false;
    return std::equal(a->GetLights(), a->GetLights() + a->lightCount, b->GetLights());
}

bool VertexLitDrawStateEqual(const VertexLitDrawState& a, const VertexLitDrawState& b)
{
    if (&a == &b)
        return true;
    return a.rendererType == b.rendererType && a.transformType == b.transformType && a.material == b.material &&
           a.shader == b.shader && VertexLightsEqual(a.lights, b.lights) && a.subShaderIndex == b.subShaderIndex &&
           a.passIndex == b.passIndex && std::fabs(a.invScale - b.invScale) < 1e-6f &&
           std::fabs(a.lodFade - b.lodFade) < 0.0625f && a.lightmapIndex == b.lightmapIndex &&
           a.lightmapST.x == b.lightmapST.x && a.lightmapST.y == b.lightmapST.y && a.lightmapST.z == b.lightmapST.z &&
           a.lightmapST.w == b.lightmapST.w;
}

VertexLitLoop::VertexLitLoop(RenderLoop& context)
    : m_Context(context), m_LightBlocks(kLightBlockBytes), m_Scratch(kLightBlockBytes)
{
    m_ObjectData.reserve(kReservedObjects);
}

VertexLitLoop* CreateVertexLitLoop(RenderLoop& context)
{
    return TAVIX_NEW(VertexLitLoop, kMemRenderer)(context);
}

void DeleteVertexLitLoop(VertexLitLoop* loop)
{
    DeleteWithLabel(loop, kMemRenderer);
}

void VertexLitPath::Draw(VertexLitLoop& loop, RenderLoop& context, dynamic_array<RenderObjectEntry>& objects,
                         bool opaque, bool linear)
{
    CurrentGfxDevice().OnRenderLoopStart();
    loop.m_Objects = &objects;
    loop.m_ObjectData.clear();
    loop.m_SortEntries.clear();
    loop.m_LightBlocks.Clear();
    loop.m_Scratch.Clear();

    const UInt32 availableOptions = IsSoftVegetationEnabled() ? kLightModeOptionSoftVegetation : 0;
    const bool rgbm = DeviceUsesRGBMLightmaps();

    for (int i = 0; i < int(objects.size()); ++i)
    {
        const RenderObjectEntry& entry = objects[i];
        const VisibleRendererNode& node = *entry.node;
        ForwardObjectData& data = *loop.m_ObjectData.push_back();
        data = ForwardObjectData{node.transformInfo.invScale, node.lodFade, 0, -1};
        // Lightmaps join here: an object is lightmapped when its index names a lightmap slot that holds a texture.
        const bool lightmapped = false;

        const IntShader* parsed = entry.shader->GetParseResult();
        const int subShaderIndex =
            parsed == nullptr ? -1
                              : parsed->GetChosen(lightmapped ? kRenderPathVertexLitLightmaps : kRenderPathVertexLit);
        if (subShaderIndex == -1)
            continue;
        data.subShaderIndex = subShaderIndex;
        data.lightBlockOffset = int(loop.m_LightBlocks.Size());
        ComputeVertexLightsForObject(node, lightmapped, loop.m_LightBlocks, loop.m_Scratch);

        auto admit = [&](const Pass& pass)
        {
            if ((PassRequirements(pass) & ~availableOptions) != 0)
                return false;
            switch (PassLightMode(pass))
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
        };
        const EngineVector<Pass*>& passes = parsed->GetSubShaders()[subShaderIndex]->GetPasses();
        int admitted = 0;
        for (const Pass* pass : passes)
            if (admit(*pass) && ++admitted == 2)
                break;
        bool first = true;
        for (int p = 0; p < int(passes.size()); ++p)
        {
            if (!admit(*passes[p]))
                continue;
            std::uint32_t flags = std::uint32_t(p);
            if (admitted == 2)
                flags |= kVertexLitMultiPassBit;
            if (first)
                flags |= kVertexLitFirstPassBit;
            first = false;
            loop.m_SortEntries.push_back(RenderObjectSortEntry{i, flags});
        }
    }

    if (opaque)
        std::sort(loop.m_SortEntries.begin(), loop.m_SortEntries.end(), CompareVertexLitOpaque{objects.data()});
    else
        std::sort(loop.m_SortEntries.begin(), loop.m_SortEntries.end(), CompareVertexLitTransparent{objects.data()});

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
    const VertexChannelBindings* channels = nullptr;
    device.EnableSRGBWrite(sRGBWrite);
    active = true;
    QueueRenderableWalk walk(CurrentQueueRenderables(), context);

    const RenderObjectEntry* objects = m_Objects->data();
    for (const RenderObjectSortEntry& sortEntry : m_SortEntries)
    {
        const RenderObjectEntry& entry = objects[sortEntry.objectIndex];
        const ForwardObjectData& data = m_ObjectData[sortEntry.objectIndex];
        VertexLightsBlock& lights = *m_LightBlocks.At<VertexLightsBlock>(data.lightBlockOffset);
        const VisibleRendererNode& node = *entry.node;
        BaseRenderer& renderer = *node.renderer;

        if (walk.NeedsAdvance(entry.queue))
        {
            m_Batcher.Flush();
            batchCount = 0;
            active = false;
            walk.AdvanceTo(entry.queue);
            active = true;
            // A queue renderable changes device state: the next draw sets its pass up again.
            previous = VertexLitDrawState::NoDraw();
        }

        const bool staticBatched = entry.staticBatchKey != 0;
        VertexLitDrawState state;
        state.rendererType = renderer.GetRendererType();
        state.transformType = node.transformInfo.transformType;
        state.invScale = data.invScale;
        state.lodFade = data.lodFade;
        state.material = entry.material;
        state.shader = entry.shader;
        state.subShaderIndex = data.subShaderIndex;
        state.passIndex = int(sortEntry.passFlags & kPassIndexMask);
        state.lights = &lights;
        state.lightmapIndex = renderer.GetLightmapIndexRaw();
        state.lightmapST = staticBatched ? Vector4f(1.0f, 1.0f, 0.0f, 0.0f) : renderer.GetLightmapTilingOffset();
        if (state.lightmapIndex != previous.lightmapIndex)
            device.OnRenderLoopStart();

        if ((!staticBatched && (sortEntry.passFlags & kVertexLitMultiPassBit) != 0) ||
            !VertexLitDrawStateEqual(state, previous))
        {
            m_Batcher.Flush();
            previous = state;
            batchCount = 0;
        }
        else
            ++batchCount;

        device.LoadWorldMatrix(Matrix4x4f::identity.GetPtr());
        if (settings != nullptr)
            settings->SetDeviceAmbient();
        SetupLODFade(device, data.lodFade, data.invScale);

        bool setUp = batchCount < 1;
        if (ApplyPropertyBlockToMaterial(renderer, *entry.material, *entry.shader, data.subShaderIndex))
        {
            m_Batcher.Flush();
            previous.material = nullptr;
            batchCount = 0;
            setUp = true;
        }
        if (setUp)
        {
            // Lightmaps join here: the set-up binds the renderer's lightmap for the fixed-function stages.
            SetupVertexLightsForObject(lights.lightCount, lights.GetLights());
            channels = entry.material->SetPassWithShader(state.passIndex, entry.shader, data.subShaderIndex);
        }
        if (channels != nullptr)
            m_Batcher.Add(renderer, entry.subset, channels, node.transformInfo.worldMatrix,
                          node.transformInfo.transformType);
    }

    m_Batcher.Flush();
    active = false;
    device.EnableSRGBWrite(false);
    device.LoadViewMatrix(context.viewMatrix.GetPtr());
    walk.Finish();
}
