/*
 * Two kinds of input, a camera's culling output and a prebuilt list of render objects, become the
 * same temporary array of entries, which one routine sorts and draws. AddReplacementEntry decides
 * whether a pair is drawn and with which subshader, and DrawReplacementEntries relies on that
 * choice. The entries hold plain pointers to nodes, materials and the shader, so these have to
 * stay alive until the draw is done. RenderForwardObjectsDepth sits on top and picks the objects,
 * the shader, the tag and the surfaces.
 */
#include "Runtime/Camera/RenderLoops/ReplacementShaderPath.h"

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/Camera/Culler.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RenderQueue.h"
#include "Runtime/Filters/Renderer/Renderer.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/ShaderNameRegistry.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Shaders/IntShader.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"

#include <algorithm>

namespace
{
// Without a render manager or a current camera the view is the identity, so the sort distance in
// Draw becomes the world z of the centre.
Matrix4x4f CurrentViewMatrix()
{
    const RenderManager* manager = RenderManager::Instance();
    const Camera* camera = manager != nullptr ? manager->GetCurrentCamera() : nullptr;
    return camera != nullptr ? camera->GetWorldToCameraMatrix() : Matrix4x4f::identity;
}

// The value the shader's first subshader gives the tag, or -1.
int FirstSubShaderTagValue(const Shader& shader, int tagID)
{
    const IntShader* parsed = shader.GetParseResult();
    if (parsed == nullptr || parsed->GetSubShaders().empty())
        return -1;
    const ShaderTagMap& tags = parsed->GetSubShaders()[0]->GetTags();
    const auto found = tags.find(tagID);
    return found != tags.end() ? found->second : -1;
}
} // namespace

void AddReplacementEntry(int tagID, Material* material, dynamic_array<ReplacementEntry>& entries, Shader& replacement,
                         bool tagEmpty, const VisibleRendererNode& node, float distance, int materialIndex)
{
    if (material == nullptr)
        material = SharedDefaultMaterial();
    if (material == nullptr)
        return;
    // With an empty tag the index stays 0 and neither shader is looked at here; a replacement
    // without subshaders is then caught in DrawReplacementEntries.
    int subShaderIndex = 0;
    if (!tagEmpty)
    {
        const Shader* shader = material->GetShader();
        // A missing shader, one without a parse result and an absent tag all give -1, which drops
        // the pair before the replacement is searched.
        const int value = shader != nullptr ? FirstSubShaderTagValue(*shader, tagID) : -1;
        if (value < 0)
            return;
        subShaderIndex = replacement.FindSubShaderWithTagValue(tagID, value);
        if (subShaderIndex < 0)
            return;
    }
    entries.push_back(ReplacementEntry{distance, subShaderIndex, material, &node, &replacement, materialIndex});
}

void DrawReplacementEntries(const Matrix4x4f& viewMatrix, dynamic_array<ReplacementEntry>& entries)
{
    // Entries given as (subshader, distance) (1, -2), (0, -9), (0, -4) come out as (0, -4), (0,
    // -9), (1, -2). Entries equal in both keys may come out in either order, as std::sort is not
    // stable.
    std::sort(entries.begin(), entries.end(),
              [](const ReplacementEntry& a, const ReplacementEntry& b)
              {
                  if (a.subShaderIndex != b.subShaderIndex)
                      return a.subShaderIndex < b.subShaderIndex;
                  return a.distance > b.distance;
              });
    GfxDevice& device = CurrentGfxDevice();
    device.LoadViewMatrix(viewMatrix.GetPtr());
    for (const ReplacementEntry& entry : entries)
    {
        device.SetScaleParamW(1.0f);
        const IntShader* parsed = entry.shader->GetParseResult();
        // Index 0 with no subshaders ends here too, since 0 >= 0.
        if (parsed == nullptr || entry.subShaderIndex >= int(parsed->GetSubShaders().size()))
            continue;
        const int passCount = parsed->GetSubShaders()[entry.subShaderIndex]->GetPassCount();
        BaseRenderer& renderer = *entry.node->renderer;
        for (int pass = 0; pass < passCount; ++pass)
        {
            const VertexChannelBindings* channels =
                entry.material->SetPassWithShader(pass, entry.shader, entry.subShaderIndex);
            // A null result skips this pass alone; the entry's later passes are still tried.
            if (channels == nullptr)
                continue;
            SetDeviceWorldMatrix(entry.node->transformInfo.worldMatrix, entry.node->transformInfo.transformType);
            renderer.Render(renderer.GetSubsetIndex(entry.materialIndex), *channels);
        }
    }
}

void ReplacementShaderPath::Draw(const CameraCullOutput& output, Shader& shader, const EngineString& tag)
{
    const bool tagEmpty = tag.empty();
    const int tagID = ShaderTagNameToID(tag);
    const Matrix4x4f view = CurrentViewMatrix();
    dynamic_array<ReplacementEntry> entries(kMemTempAlloc);
    // A starting capacity, not a limit: 100 visible nodes reserve 25 slots, and push_back grows
    // the array when more pairs match.
    entries.reserve(output.visible.size() / 4);
    for (const VisibleRendererNode& node : output.visible)
    {
        const Vector3f center = node.transformInfo.worldAABB.m_Center;
        // The third row of the view matrix gives the view-space z of the bounds' centre. The
        // camera looks along negative z, so a centre 5 units ahead gives -5 and one 20 ahead gives
        // -20, and the larger value is the nearer. All materials of the node share this distance.
        const float distance =
            view.Get(2, 0) * center.x + view.Get(2, 1) * center.y + view.Get(2, 2) * center.z + view.Get(2, 3);
        BaseRenderer& renderer = *node.renderer;
        for (int i = 0; i < renderer.GetMaterialCount(); ++i)
            AddReplacementEntry(tagID, renderer.GetMaterial(i), entries, shader, tagEmpty, node, distance, i);
    }
    DrawReplacementEntries(view, entries);
}

void ReplacementShaderPath::DrawCulled(Camera& camera, Shader& shader, const EngineString& tag)
{
    if (const CameraCullOutput* output = camera.GetCullOutput())
        Draw(*output, shader, tag);
}

// The sort distances are taken over as they are, so they must already follow the rule that larger
// is nearer. The current camera supplies only the matrix for drawing.
void DrawEntriesWithReplacement(const dynamic_array<RenderObjectEntry>& list, Shader& shader, const EngineString& tag)
{
    const bool tagEmpty = tag.empty();
    const int tagID = ShaderTagNameToID(tag);
    dynamic_array<ReplacementEntry> entries(kMemTempAlloc);
    entries.reserve(list.size() / 4);
    for (const RenderObjectEntry& entry : list)
        AddReplacementEntry(tagID, entry.node->renderer->GetMaterial(entry.materialIndex), entries, shader, tagEmpty,
                            *entry.node, entry.sortDistance, entry.materialIndex);
    DrawReplacementEntries(CurrentViewMatrix(), entries);
}

void RenderForwardObjectsDepth(const dynamic_array<RenderObjectEntry>& list, RenderTexture* target,
                               RenderSurfaceHandle colorSurface, RenderSurfaceHandle depthSurface, int width,
                               int height, bool depthTextureWanted)
{
    if (list.empty())
        return;
    Shader* depthShader = FindSupportedShader("Hidden/Camera-DepthTexture");
    if (depthShader == nullptr)
        return;

    const dynamic_array<RenderObjectEntry>* drawn = &list;
    // Declared outside the branch because drawn may point at it until the draw at the end.
    dynamic_array<RenderObjectEntry> receivers(kMemTempAlloc);
    if (!depthTextureWanted)
    {
        // Only the main light's shadows read this depth, so only what receives them and draws lit needs it.
        for (const RenderObjectEntry& entry : list)
        {
            // An entry without a shader or a parse result counts as not drawn lit and is left out.
            const IntShader* parsed = entry.shader != nullptr ? entry.shader->GetParseResult() : nullptr;
            if (entry.node->renderer->GetReceiveShadows() && parsed != nullptr &&
                parsed->GetChosen(kRenderPathForward) != -1)
                receivers.push_back(entry);
        }
        if (receivers.empty())
            return;
        drawn = &receivers;
    }

    // Bound only once something is left to draw: the early returns above leave the active surfaces
    // as they were. Nothing is cleared here, so the depth adds to what the surfaces already hold.
    RenderTexture::SetActiveBuffers(1, &colorSurface, depthSurface, target, width, height, -1, 0);
    // A material whose shader has no "RenderType" tag in its first subshader, or a value the depth
    // shader lacks, writes no depth.
    DrawEntriesWithReplacement(*drawn, *depthShader, EngineString("RenderType"));
}
