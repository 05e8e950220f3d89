#pragma once
// DrawBatcher: the queue in front of the batching paths. A render loop hands it every draw of a pass; consecutive
// draws of mesh renderers with the same pass wait in the queue and go to MeshRenderer::RenderBatch together, every
// other draw happens at once. One per render loop; main thread only. Does not allocate until the first draw is
// queued.

#include "Runtime/Filters/Renderer/MeshRenderer.h"
#include "Runtime/Utilities/dynamic_array.h"

class BaseRenderer;
struct VertexChannelBindings;

class DrawBatcher
{
public:
    DrawBatcher() = default;
    DrawBatcher(const DrawBatcher&) = delete;
    DrawBatcher& operator=(const DrawBatcher&) = delete;

    // Queues the renderer's subset drawn with the applied pass whose inputs are `channels`. A different pass flushes
    // the queue first. Mesh renderers of a pass that feeds the vertex input are queued; anything else is drawn at
    // once with its matrix, leaving the queue as it is. Null channels (a pass that draws nothing) draw nothing.
    void Add(BaseRenderer& renderer, int subsetIndex, const VertexChannelBindings* channels, const Matrix4x4f& matrix,
             int transformKind);
    // Draws the queue: one entry on its own (with its renderer's property block), several as a batched run; then
    // empties the queue and forgets the pass.
    void Flush();

    int GetQueuedCount() const { return int(m_Entries.size()); }

private:
    dynamic_array<DrawBatchEntry> m_Entries{kMemRenderer};
    const VertexChannelBindings* m_Channels = nullptr;
};
