/*
 * Geometry made on the CPU is written into two growing scratch buffers and drawn straight from
 * client memory. GetChunk records the layout and hands out the write pointers, ReleaseChunk
 * records how much was used and turns the mask into one pointer per channel, and DrawChunk gives
 * those pointers to the vertex array state and issues the draw. All three work on the state of one
 * current chunk, so they must be called in that order, and the next GetChunk replaces what the
 * last one held.
 */
#include "Runtime/GfxDevice/opengl/GLChunkedVBO.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/opengl/GLFunctions.h"
#include "Runtime/GfxDevice/opengl/GLVertexArrayState.h"

namespace
{
int StrideOfChannels(UInt32 mask)
{
    // Channels are packed without gaps in ascending order, so the stride is the sum of their
    // sizes; ReleaseChunk must walk the same order.
    int stride = 0;
    for (int channel = 0; channel < kVertexChannelCount; ++channel)
    {
        if ((mask & (1u << channel)) != 0)
            stride += VertexChannelElementSize(channel);
    }
    return stride;
}

bool IsIndexedMode(int mode)
{
    return mode == ChunkedVBO::kTriangles || mode == ChunkedVBO::kIndexedTriangleStrip;
}

// Replaces the buffer with a larger one when it holds fewer than `needed` bytes; the old contents are not kept,
// since every chunk writes its data anew.
template <typename T> void GrowScratch(T*& buffer, std::size_t& capacity, std::size_t needed)
{
    if (needed <= capacity)
        return;
    // Growing frees the old block, so pointers from an earlier GetChunk are dead afterwards. A
    // failed allocation leaves capacity 0, which makes the next request try again.
    TAVIX_FREE(kMemDynamicGeometry, buffer);
    buffer = static_cast<T*>(TAVIX_MALLOC(kMemDynamicGeometry, needed));
    capacity = buffer != nullptr ? needed : 0;
}
} // namespace

GLChunkedVBO::GLChunkedVBO(GLVertexArrayState& arrays) : m_Arrays(arrays) {}

GLChunkedVBO::~GLChunkedVBO()
{
    TAVIX_FREE(kMemDynamicGeometry, m_Vertices);
    TAVIX_FREE(kMemDynamicGeometry, m_Indices);
}

bool GLChunkedVBO::GetChunk(UInt32 channelMask, int maxVertices, int maxIndices, int mode, void** outVertices,
                            UInt16** outIndices)
{
    m_InUse = true;
    m_ChannelMask = channelMask;
    m_Mode = mode;
    m_Stride = StrideOfChannels(channelMask);
    const std::size_t vertices = maxVertices > 0 ? std::size_t(maxVertices) : std::size_t(kMinimumVertices);
    GrowScratch(m_Vertices, m_VertexCapacity, vertices * std::size_t(m_Stride));
    *outVertices = m_Vertices;
    // For non-indexed modes, or when no indices are asked for, outIndices is left unwritten.
    if (IsIndexedMode(mode) && maxIndices > 0)
    {
        GrowScratch(m_Indices, m_IndexCapacity, std::size_t(maxIndices) * sizeof(UInt16));
        *outIndices = m_Indices;
    }
    return true;
}

void GLChunkedVBO::ReleaseChunk(int usedVertices, int usedIndices)
{
    m_InUse = false;
    m_VertexCount = usedVertices;
    m_IndexCount = usedIndices;
    // The zero mask is what DrawChunk tests to skip the chunk; 12 vertices with 0 indices in an
    // indexed mode count as empty too.
    if (usedVertices == 0 || (IsIndexedMode(m_Mode) && usedIndices == 0))
    {
        m_ChannelMask = 0;
        return;
    }
    // If channels 0 and 2 are set with sizes 12 and 4, their pointers start at bytes 0 and 12 and
    // the stride is 16.
    int offset = 0;
    for (int channel = 0; channel < kVertexChannelCount; ++channel)
    {
        m_Channels[channel] = nullptr;
        if ((m_ChannelMask & (1u << channel)) == 0)
            continue;
        m_Channels[channel] = m_Vertices + offset;
        offset += VertexChannelElementSize(channel);
    }
}

void GLChunkedVBO::DrawChunk(const VertexChannelBindings& channels, int primitiveCount)
{
    if (m_ChannelMask == 0)
        return;
    // With a buffer object bound, OpenGL would read the client pointers below as offsets into that
    // buffer.
    m_Arrays.BindNoBuffers();
    m_Arrays.SetupArrays(channels, m_Channels, m_Stride);
    const GLFunctions& gl = GetGLFunctions();
    switch (m_Mode)
    {
    case kTriangleStrip:
        gl.glDrawArrays(GL_TRIANGLE_STRIP, 0, m_VertexCount);
        break;
    case kQuads:
        gl.glDrawArrays(GL_QUADS, 0, m_VertexCount);
        break;
    case kIndexedTriangleStrip:
        gl.glDrawElements(GL_TRIANGLE_STRIP, m_IndexCount, GL_UNSIGNED_SHORT, m_Indices);
        break;
    default:
        gl.glDrawElements(GL_TRIANGLES, m_IndexCount, GL_UNSIGNED_SHORT, m_Indices);
        break;
    }
    m_Arrays.CountDraw(primitiveCount, m_VertexCount);
}
