/*
 * Splits incoming draws into those that can wait and those that must happen now. Add compares the
 * pass's channel pointer with the stored one, flushes on a change, then either copies the draw
 * into m_Entries or sets the matrix and renders at once. Flush passes the gathered entries on with
 * m_Channels, so the bindings and the renderers must outlive the wait, and the render loop has to
 * call Flush after its last draw.
 */
#include "Runtime/Filters/Renderer/DrawBatcher.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/VertexChannelBindings.h"

void DrawBatcher::Add(BaseRenderer& renderer, int subsetIndex, const VertexChannelBindings* channels,
                      const Matrix4x4f& matrix, int transformKind)
{
    // Passes are told apart by address alone, so draws meant to share a batch must hand in the
    // same bindings object.
    if (channels != m_Channels)
        Flush();
    m_Channels = channels;
    if (channels == nullptr)
        return;
    // Batches are drawn through the vertex input with their vertices moved to world space; a pass that does not
    // read positions there cannot take part.
    const bool batchablePass = (channels->targetMask & (1u << kVertexTargetVertex)) != 0;
    if (batchablePass && renderer.GetRendererType() == kRendererMesh)
    {
        DrawBatchEntry entry;
        entry.worldMatrix = matrix;
        entry.renderer = static_cast<MeshRenderer*>(&renderer);
        entry.subsetIndex = subsetIndex;
        entry.transformType = transformKind;
        m_Entries.push_back(entry);
        return;
    }
    CurrentGfxDevice().SetWorldMatrixAndKind(matrix.GetPtr(), transformKind);
    renderer.Render(subsetIndex, *channels);
}

void DrawBatcher::Flush()
{
    if (m_Entries.size() == 1)
    {
        const DrawBatchEntry& entry = m_Entries[0];
        CurrentGfxDevice().SetWorldMatrixAndKind(entry.worldMatrix.GetPtr(), entry.transformType);
        entry.renderer->Render(entry.subsetIndex, *m_Channels);
    }
    else if (m_Entries.size() > 1)
    {
        MeshRenderer::RenderBatch(m_Entries.data(), int(m_Entries.size()), *m_Channels);
    }
    m_Entries.clear();
    m_Channels = nullptr;
}
