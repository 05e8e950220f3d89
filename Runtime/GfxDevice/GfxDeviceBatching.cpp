// Static and dynamic batching, shared by every back end through the GfxDevice base.
//
// One static and one dynamic batch may be open at a time, process-wide; both live on the thread that owns the
// device. Both refuse an add that would not fit (the static index buffer, the chunk asked for at start) instead of
// writing past the end: callers size their runs so that this never happens, and a refused range is simply not drawn.

#include "Runtime/GfxDevice/GfxDeviceBatching.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/TransformVertices.h"
#include "Runtime/GfxDevice/VertexChannelBindings.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace
{
// Largest vertex count a batch can address with 16-bit indices.
constexpr UInt32 kMaxBatchVertices = 0x10000;

// The steady clock never runs backwards, so the unsigned difference of two readings, taken when a
// batch starts and when it is flushed, cannot wrap to a huge value.
UInt64 NowTicks()
{
    return UInt64(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// Counts for the statistics, taken from the gathered indices. For strips the degenerate joining
// triangles are included: two strips of 4 joined make 10 indices and count as 8 primitives, though
// they hold 4 visible triangles.
int PrimitivesOfIndices(int indexCount, bool strips)
{
    if (strips)
        return indexCount > 2 ? indexCount - 2 : 0;
    return indexCount / 3;
}

// The result has to match the packed layout TransformBatchVertices writes, because
// AddToDynamicBatch moves its vertex cursor by this stride.
int StrideOfChannelMask(UInt32 mask)
{
    int stride = 0;
    for (int channel = 0; channel < kVertexChannelCount; ++channel)
        if ((mask & (1u << channel)) != 0)
            stride += VertexChannelElementSize(channel);
    return stride;
}

// Vertices stay in the shared vertex buffer, so the batch keeps just their indices and the range
// those vertices span.
struct StaticBatchState
{
    alignas(32) UInt16 indices[kStaticBatchIndexLimit];
    VertexChannelBindings channels;
    bool strips = false;
    int indexCount = 0;
    int vertexTotal = 0;
    int meshCount = 0;
    // Lowest and highest start at the opposite extremes, so the first range added replaces both.
    // The highest is an exclusive end.
    UInt32 lowestFirstVertex = 0xFFFFFFFFu;
    UInt32 highestEndVertex = 0;
    UInt64 startTicks = 0;
    bool open = false;
};

// The two write pointers are cursors into the chunk and move with the counts: each points just
// past what has been written so far.
struct DynamicBatchState
{
    VertexChannelBindings channels;
    UInt32 channelMask = 0;
    int maxVertices = 0;
    int maxIndices = 0;
    bool strips = false;
    int stride = 0;
    UInt8* vertexWrite = nullptr;
    UInt16* indexWrite = nullptr;
    int vertexCount = 0;
    int indexCount = 0;
    int meshCount = 0;
    UInt64 startTicks = 0;
    bool open = false;
};

// In static storage: the index buffer lives for the whole run without an allocation that could outlive the memory
// manager at exit.
StaticBatchState s_StaticBatch;
DynamicBatchState s_DynamicBatch;
} // namespace

// The value of count matters only as zero or not zero, which lets AddToDynamicBatch pass a vertex
// count here. Adding 5 strip indices to a non-empty batch needs 5 + 2 + 1 = 8. The sum must stay
// in step with AppendBatchIndices and AppendOffsetIndices, since the capacity checks rely on it.
int BatchIndicesNeeded(int count, int n, bool strips)
{
    if (!strips)
        return n;
    return n + (count > 0 ? 2 : 0) + ((n & 1) != 0 ? 1 : 0);
}

int AppendBatchIndices(UInt16* dst, int count, const UInt16* src, int n, bool strips)
{
    if (n <= 0)
        return count;
    // Strip 0 1 2 3 followed by strip 4 5 6 becomes 0 1 2 3 3 4 4 5 6 6: the count goes from 4 to
    // 6 for the join, to 9 for the copy and to 10 for the padding.
    if (strips && count > 0)
    {
        dst[count] = dst[count - 1];
        dst[count + 1] = src[0];
        count += 2;
    }
    std::memcpy(dst + count, src, std::size_t(n) * sizeof(UInt16));
    count += n;
    // Padding keeps the count even after each range, and a join adds two, so each range starts at
    // an even position. At an odd one its triangles would face the other way.
    if (strips && (n & 1) != 0)
    {
        dst[count] = dst[count - 1];
        ++count;
    }
    return count;
}

int AppendOffsetIndices(UInt16* dst, const UInt8* indexBase, int firstIndexByte, int n, UInt32 firstVertex,
                        UInt32 vertexOffset, bool strips)
{
    if (n <= 0)
        return 0;
    const UInt8* source = indexBase + firstIndexByte;
    // Unsigned wrap-around does the subtraction when the range moves down.
    const UInt32 delta = vertexOffset - firstVertex;
    // The range start is given in bytes and need not be aligned for UInt16, so each index is
    // copied out instead of being read through a cast pointer.
    auto read = [source](int i)
    {
        UInt16 index;
        std::memcpy(&index, source + std::size_t(i) * sizeof(UInt16), sizeof(UInt16));
        return index;
    };
    int written = 0;
    // A non-zero offset stands for "something was added before", so dst[-1] is then the last index
    // of the previous range.
    if (strips && vertexOffset != 0)
    {
        dst[0] = dst[-1];
        dst[1] = UInt16(read(0) + delta);
        written = 2;
    }
    // With firstVertex 100 and vertexOffset 10, source index 105 becomes 15: the 32-bit sum wraps
    // and the cast keeps its low 16 bits.
    for (int i = 0; i < n; ++i)
        dst[written++] = UInt16(read(i) + delta);
    if (strips && (n & 1) != 0)
    {
        dst[written] = dst[written - 1];
        ++written;
    }
    return written;
}

int TransformBatchVertices(void* destination, const float matrix[16], const VBOVertexInput& source, int firstVertex,
                           int count)
{
    if (count <= 0)
        return 0;
    // Channels the source lacks stay null, and the stepping loop below passes over them.
    const void* channels[kVertexChannelCount] = {};
    for (int channel = 0; channel < kVertexChannelCount; ++channel)
    {
        if (source.channels[channel] == nullptr)
            continue;
        // Moves each channel to firstVertex: with a stride of 32 and firstVertex 10 it starts 320
        // bytes further on.
        const int step = source.stride != 0 ? source.stride : VertexChannelElementSize(channel);
        channels[channel] = static_cast<const UInt8*>(source.channels[channel]) + std::size_t(firstVertex) * step;
    }
    if (source.stride != 0)
    {
        TransformVerticesInterleaved(channels, source.stride, destination, matrix, count);
        return count;
    }
    // Separate arrays: one vertex at a time, each channel stepping by its own element size.
    const int destinationStride = VBOVertexInput::Stride(source);
    UInt8* out = static_cast<UInt8*>(destination);
    for (int v = 0; v < count; ++v)
    {
        TransformVerticesInterleaved(channels, 0, out, matrix, 1);
        out += destinationStride;
        for (int channel = 0; channel < kVertexChannelCount; ++channel)
            if (channels[channel] != nullptr)
                channels[channel] = static_cast<const UInt8*>(channels[channel]) + VertexChannelElementSize(channel);
    }
    return count;
}

// --- Static batches ---

void GfxDevice::StartStaticBatch(const VertexChannelBindings& channels, bool strips)
{
    // Everything but the index array is set anew; its old contents no longer count once indexCount
    // is 0. Starting while a batch is open discards what that one gathered, without drawing it.
    StaticBatchState& batch = s_StaticBatch;
    batch.startTicks = NowTicks();
    batch.channels = channels;
    batch.strips = strips;
    batch.indexCount = 0;
    batch.vertexTotal = 0;
    batch.meshCount = 0;
    batch.lowestFirstVertex = 0xFFFFFFFFu;
    batch.highestEndVertex = 0;
    batch.open = true;
}

void GfxDevice::AddToStaticBatch(int firstVertex, int vertexCount, const UInt16* const* indexBuffer, int firstIndexByte,
                                 int indexCount)
{
    StaticBatchState& batch = s_StaticBatch;
    if (!batch.open || indexBuffer == nullptr || *indexBuffer == nullptr || indexCount < 0 || firstIndexByte < 0)
        return;
    // Limit: the gathered indices stay within kStaticBatchIndexLimit; a range that would not fit is left out.
    if (batch.indexCount + BatchIndicesNeeded(batch.indexCount, indexCount, batch.strips) > kStaticBatchIndexLimit)
        return;
    const UInt32 first = UInt32(firstVertex);
    // Ranges of 24 vertices from 100 and 10 from 40 give a total of 34, a lowest vertex of 40 and
    // an end of 124. The total is therefore not the width of the span.
    batch.vertexTotal += vertexCount;
    batch.lowestFirstVertex = std::min(batch.lowestFirstVertex, first);
    batch.highestEndVertex = std::max(batch.highestEndVertex, first + UInt32(vertexCount));
    const UInt16* source =
        reinterpret_cast<const UInt16*>(reinterpret_cast<const UInt8*>(*indexBuffer) + firstIndexByte);
    batch.indexCount = AppendBatchIndices(batch.indices, batch.indexCount, source, indexCount, batch.strips);
    batch.meshCount += 1;
}

void GfxDevice::FlushStaticBatch(VBO* vbo, const float world[16], int transformKind, int triangleCount,
                                 UInt32 missingChannels, UInt32 meshChannels, int* outPrimitives, int* outVertices)
{
    StaticBatchState& batch = s_StaticBatch;
    int primitives = 0;
    int vertices = 0;
    if (batch.open)
    {
        // Set even when no indices were gathered, so an open batch leaves this world matrix behind
        // either way.
        SetWorldMatrixAndKind(world, transformKind);
        if (vbo != nullptr && batch.indexCount > 0)
            vbo->DrawCustomIndexed(batch.channels, batch.indices, batch.indexCount, batch.strips ? 1 : 0, triangleCount,
                                   int(batch.lowestFirstVertex), int(batch.highestEndVertex), batch.vertexTotal,
                                   missingChannels, meshChannels);
        primitives = PrimitivesOfIndices(batch.indexCount, batch.strips);
        vertices = batch.vertexTotal;
        m_Stats.AddBatch(batch.meshCount, primitives, vertices, NowTicks() - batch.startTicks);
        // A second flush without a new start then draws nothing, adds no statistics and reports
        // zeros.
        batch.open = false;
    }
    if (outPrimitives != nullptr)
        *outPrimitives = primitives;
    if (outVertices != nullptr)
        *outVertices = vertices;
}

// --- Dynamic batches ---

bool GfxDevice::StartDynamicBatch(const VertexChannelBindings& channels, UInt32 channelMask, int maxVertices,
                                  int maxIndices, bool strips)
{
    DynamicBatchState& batch = s_DynamicBatch;
    batch.startTicks = NowTicks();
    batch.channels = channels;
    batch.channelMask = channelMask;
    // A negative limit becomes 0, which makes each later add fail the capacity check.
    batch.maxVertices = std::max(maxVertices, 0);
    batch.maxIndices = std::max(maxIndices, 0);
    batch.strips = strips;
    batch.vertexCount = 0;
    batch.indexCount = 0;
    batch.meshCount = 0;
    batch.stride = StrideOfChannelMask(channelMask);
    batch.vertexWrite = nullptr;
    batch.indexWrite = nullptr;
    ChunkedVBO* chunk = GetChunkedVBO();
    void* vertices = nullptr;
    UInt16* indices = nullptr;
    // The batch opens only when the chunk supplied both pointers. Otherwise adds answer 0 and the
    // flush returns early, so the pointers stored below go unused.
    batch.open =
        chunk != nullptr &&
        chunk->GetChunk(channelMask, maxVertices, maxIndices,
                        strips ? ChunkedVBO::kIndexedTriangleStrip : ChunkedVBO::kTriangles, &vertices, &indices) &&
        vertices != nullptr && indices != nullptr;
    batch.vertexWrite = static_cast<UInt8*>(vertices);
    batch.indexWrite = indices;
    return batch.open;
}

int GfxDevice::AddToDynamicBatch(const float world[16], const VBOVertexInput& source, int firstVertex, int vertexCount,
                                 const UInt16* const* indexBuffer, int firstIndexByte, int indexCount)
{
    DynamicBatchState& batch = s_DynamicBatch;
    // All checks come before the first write, so a refused range leaves the batch and its cursors
    // as they were.
    if (!batch.open || indexBuffer == nullptr || *indexBuffer == nullptr || indexCount <= 0 || vertexCount <= 0 ||
        firstVertex < 0 || firstIndexByte < 0)
        return 0;
    // The chunk was laid out for the batch's channels: a source with others would not fit its stride.
    if (source.ChannelMask() != batch.channelMask || source.channels[kVertexChannelPosition] == nullptr)
        return 0;
    // Summed as size_t so that two large ints cannot overflow; a negative source count is raised
    // to 0 first, or the conversion would make it huge.
    if (std::size_t(firstVertex) + std::size_t(vertexCount) > std::size_t(std::max(source.vertexCount, 0)))
        return 0;
    // Limits: the chunk holds what was asked for at start, and 16-bit indices address at most 65536 vertices.
    const int indicesNeeded = BatchIndicesNeeded(batch.vertexCount, indexCount, batch.strips);
    if (batch.vertexCount + vertexCount > batch.maxVertices || batch.indexCount + indicesNeeded > batch.maxIndices ||
        UInt32(batch.vertexCount + vertexCount) > kMaxBatchVertices)
        return 0;

    // The vertex count before this add is the position its first vertex will take, so the indices
    // must be shifted before the counters advance.
    const int written =
        AppendOffsetIndices(batch.indexWrite, reinterpret_cast<const UInt8*>(*indexBuffer), firstIndexByte, indexCount,
                            UInt32(firstVertex), UInt32(batch.vertexCount), batch.strips);
    const int transformed = TransformBatchVertices(batch.vertexWrite, world, source, firstVertex, vertexCount);
    batch.indexCount += written;
    batch.vertexCount += transformed;
    batch.indexWrite += written;
    batch.vertexWrite += std::size_t(transformed) * std::size_t(batch.stride);
    batch.meshCount += 1;
    return transformed;
}

void GfxDevice::FlushDynamicBatch(int transformKind, int primitiveCount)
{
    DynamicBatchState& batch = s_DynamicBatch;
    if (!batch.open)
        return;
    ChunkedVBO* chunk = GetChunkedVBO();
    // Hands back the counts really written, which may be less than was asked for at start, and
    // does so before the draw.
    chunk->ReleaseChunk(batch.vertexCount, batch.indexCount);
    // The vertices are in world space already.
    static const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // The meshes' own matrices were applied on the CPU, so any other world matrix here would move
    // the vertices twice.
    SetWorldMatrixAndKind(kIdentity, transformKind);
    chunk->DrawChunk(batch.channels, primitiveCount);
    m_Stats.AddBatch(batch.meshCount, PrimitivesOfIndices(batch.indexCount, batch.strips), batch.vertexCount,
                     NowTicks() - batch.startTicks);
    batch.open = false;
}
