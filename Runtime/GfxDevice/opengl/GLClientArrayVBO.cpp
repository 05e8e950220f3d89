/*
 * Meshes are drawn from client memory, either through the caller's own pointers or, for streams
 * marked dirty, through an interleaved copy owned here. UpdateVertexData settles which of the two
 * m_Layout describes, UpdateIndexData stores the index pointer, and both draw calls read these at
 * draw time. DrawVBO only turns a byte offset into an index pointer and passes it on to
 * DrawCustomIndexed, which does the actual draw.
 */
#include "Runtime/GfxDevice/opengl/GLClientArrayVBO.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/opengl/GLFunctions.h"
#include "Runtime/GfxDevice/opengl/GLVertexArrayState.h"

#include <algorithm>
#include <climits>

GLClientArrayVBO::GLClientArrayVBO(GLVertexArrayState& arrays) : m_Arrays(arrays) {}

GLClientArrayVBO::~GLClientArrayVBO()
{
    TAVIX_FREE(kMemVertexData, m_Copy);
}

void GLClientArrayVBO::UpdateVertexData(const VBOVertexInput& input)
{
    // This takes over the caller's pointers and stride; without dirty streams that is all the
    // draws need.
    m_Layout = input;
    if (!m_StreamsDirty)
        return;
    const std::size_t size = VBOVertexInput::ByteSize(input);
    // The copy is reallocated only when the byte size changes, so repeated updates of one mesh
    // reuse the block and keep its address.
    if (size != m_CopySize)
    {
        TAVIX_FREE(kMemVertexData, m_Copy);
        m_Copy = size != 0 ? static_cast<UInt8*>(TAVIX_MALLOC(kMemVertexData, size)) : nullptr;
        m_CopySize = m_Copy != nullptr ? size : 0;
    }
    // With no data or a failed allocation the layout is emptied, so it no longer points at the
    // caller's arrays.
    if (m_Copy == nullptr)
    {
        m_Layout = VBOVertexInput();
        return;
    }
    // The channel pointers are moved from the caller's arrays into the copy. Offsets grow in
    // channel order, by the element size of each channel present.
    m_Layout.stride = VBOVertexInput::CopyInterleaved(input, m_Copy);
    int offset = 0;
    for (int channel = 0; channel < kVertexChannelCount; ++channel)
    {
        if (input.channels[channel] == nullptr)
            continue;
        m_Layout.channels[channel] = m_Copy + offset;
        offset += VertexChannelElementSize(channel);
    }
}

void GLClientArrayVBO::UpdateIndexData(const VBOIndexInput& input)
{
    m_Indices = input;
}

void GLClientArrayVBO::DrawVBO(const VertexChannelBindings& channels, int firstIndexByte, int indexCount, int topology,
                               int triangleCount, int firstVertex, int vertexCount, UInt32 missingChannels,
                               UInt32 meshChannels)
{
    if (m_Indices.indices == nullptr)
        return;
    // The offset counts bytes, so it is added before the cast: 12 skips six 16-bit indices.
    const auto* indices =
        reinterpret_cast<const UInt16*>(static_cast<const UInt8*>(m_Indices.indices) + firstIndexByte);
    DrawCustomIndexed(channels, indices, indexCount, topology, triangleCount, firstVertex, firstVertex + vertexCount,
                      vertexCount, missingChannels, meshChannels);
}

void GLClientArrayVBO::DrawCustomIndexed(const VertexChannelBindings& channels, const UInt16* indices, int indexCount,
                                         int topology, int triangleCount, int, int, int vertexCount, UInt32, UInt32)
{
    // Vertex and index pointers are client addresses here; a bound buffer would turn them into
    // offsets.
    m_Arrays.BindNoBuffers();
    const void* pointers[kVertexChannelCount];
    for (int channel = 0; channel < kVertexChannelCount; ++channel)
        pointers[channel] = m_Layout.channels[channel];
    m_Arrays.SetupArrays(channels, pointers, m_Layout.stride);
    GetGLFunctions().glDrawElements(topology != 0 ? GL_TRIANGLE_STRIP : GL_TRIANGLES, indexCount, GL_UNSIGNED_SHORT,
                                    indices);
    m_Arrays.CountDraw(triangleCount, vertexCount);
}

bool GLClientArrayVBO::MapVertexStream(VBOVertexInput& outLayout)
{
    m_IsMapped = true;
    outLayout = m_Layout;
    return true;
}

int GLClientArrayVBO::GetRuntimeMemorySize() const
{
    // Only the own copy is counted, so a mesh drawn from the caller's arrays reports 0; larger
    // sizes are capped to fit an int.
    return int(std::min<std::size_t>(m_CopySize, INT_MAX));
}
