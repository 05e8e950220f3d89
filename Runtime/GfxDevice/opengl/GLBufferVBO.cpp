/*
 * Fills a mesh's vertex and index buffer objects and draws from them. Updates give a buffer fresh
 * storage, map it, copy the data in and record the layout; both draw entry points choose where
 * indices come from and then share DrawGLBufferVBO. All binding goes through the shared
 * GLVertexArrayState, so its record of the bound buffers matches GL. The vertex count and index
 * size act as validity flags: they are non-zero only after a successful copy, and draws test them
 * first.
 */
#include "Runtime/GfxDevice/opengl/GLBufferVBO.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/opengl/GLFunctions.h"
#include "Runtime/GfxDevice/opengl/GLVertexArrayState.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

GLBufferVBO::GLBufferVBO(GLVertexArrayState& arrays) : m_Arrays(arrays) {}

GLBufferVBO::~GLBufferVBO()
{
    const GLFunctions& gl = GetGLFunctions();
    for (unsigned* buffer : {&m_VertexBuffer, &m_IndexBuffer})
    {
        if (*buffer == 0)
            continue;
        // GL may hand a deleted name out again, so the tracked state has to drop it before the
        // delete; otherwise a new buffer with the same name could pass for one already bound.
        m_Arrays.ForgetDeletedBuffer(*buffer);
        gl.glDeleteBuffersARB(1, buffer);
        *buffer = 0;
    }
}

// Clearing the count is what stops draws, since DrawGLBufferVBO tests it. The buffer name is kept,
// so the next update can reuse it.
void GLBufferVBO::ForgetVertexData()
{
    m_VertexCount = 0;
    m_Stride = 0;
    std::fill(std::begin(m_ChannelOffsets), std::end(m_ChannelOffsets), 0);
}

void GLBufferVBO::UpdateVertexData(const VBOVertexInput& input)
{
    const GLFunctions& gl = GetGLFunctions();
    // Stream mode 1 always streams. Mode 0 starts static and turns to streaming at the second
    // update, when the buffer already exists. Any other mode stays static.
    const bool refill = m_StreamMode == 1 || (m_StreamMode == 0 && m_VertexBuffer != 0);
    const GLenum usage = refill ? GL_STREAM_DRAW_ARB : GL_STATIC_DRAW_ARB;
    if (m_VertexBuffer == 0)
        gl.glGenBuffersARB(1, &m_VertexBuffer);
    if (m_VertexBuffer == 0)
    {
        ForgetVertexData();
        return;
    }
    m_Arrays.BindArrayBuffer(m_VertexBuffer);
    m_VertexBufferSize = VBOVertexInput::ByteSize(input) + kVertexDataOffset;
    // Null data gives the buffer new storage, so the driver need not wait for draws still reading
    // the old one.
    gl.glBufferDataARB(GL_ARRAY_BUFFER_ARB, GLsizeiptrARB(m_VertexBufferSize), nullptr, usage);
    m_VertexUsage = usage;
    m_Arrays.Device().GetFrameStats().AddVertexBufferUpload(int(std::min<std::size_t>(m_VertexBufferSize, INT_MAX)));

    auto* mapped = static_cast<UInt8*>(gl.glMapBufferARB(GL_ARRAY_BUFFER_ARB, GL_WRITE_ONLY_ARB));
    if (mapped == nullptr)
    {
        // The buffer's contents are undefined now; drawing them would read vertices that were never written.
        ForgetVertexData();
        return;
    }
    m_Stride = VBOVertexInput::CopyInterleaved(input, mapped + kVertexDataOffset);
    // Offsets are rebuilt by walking the channels in ascending order, which must match the order
    // CopyInterleaved packs them in. With channels 0 and 2 present and channel 0 taking 12 bytes,
    // the offsets are 32, 0 and 44.
    int offset = kVertexDataOffset;
    for (int channel = 0; channel < kVertexChannelCount; ++channel)
    {
        m_ChannelOffsets[channel] = input.channels[channel] != nullptr ? offset : 0;
        if (input.channels[channel] != nullptr)
            offset += VertexChannelElementSize(channel);
    }
    // A negative count is stored as 0, which draws treat as no data.
    m_VertexCount = std::max(input.vertexCount, 0);
    gl.glUnmapBufferARB(GL_ARRAY_BUFFER_ARB);
}

void GLBufferVBO::UpdateIndexData(const VBOIndexInput& input)
{
    const GLFunctions& gl = GetGLFunctions();
    const std::size_t size = VBOIndexInput::ByteSize(input);
    // Unlike the vertices, indices ignore the stream mode: the first fill is static and each later
    // one is streaming.
    GLenum usage = GL_STREAM_DRAW_ARB;
    if (m_IndexBuffer == 0)
    {
        gl.glGenBuffersARB(1, &m_IndexBuffer);
        usage = GL_STATIC_DRAW_ARB;
    }
    if (m_IndexBuffer == 0)
    {
        m_IndexBufferSize = 0;
        return;
    }
    m_Arrays.BindElementArrayBuffer(m_IndexBuffer);
    gl.glBufferDataARB(GL_ELEMENT_ARRAY_BUFFER_ARB, GLsizeiptrARB(size), nullptr, usage);
    m_IndexUsage = usage;
    // Stays 0 until the copy is done, so an empty input or a failed map leaves DrawVBO with
    // nothing to draw.
    m_IndexBufferSize = 0;
    m_Arrays.Device().GetFrameStats().AddIndexBufferUpload(int(std::min<std::size_t>(size, INT_MAX)));
    if (size == 0)
        return;
    void* mapped = gl.glMapBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, GL_WRITE_ONLY_ARB);
    if (mapped == nullptr)
        return; // no index data: draws from the buffer do nothing
    std::memcpy(mapped, input.indices, size);
    gl.glUnmapBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB);
    m_IndexBufferSize = size;
}

void GLBufferVBO::DrawVBO(const VertexChannelBindings& channels, int firstIndexByte, int indexCount, int topology,
                          int triangleCount, int, int vertexCount, UInt32, UInt32)
{
    if (m_IndexBuffer == 0 || m_IndexBufferSize == 0)
        return;
    m_Arrays.BindElementArrayBuffer(m_IndexBuffer);
    // With an element buffer bound, GL reads the index pointer as a byte offset into it, so
    // firstIndexByte is passed on unchanged.
    DrawGLBufferVBO(channels, std::uintptr_t(firstIndexByte), indexCount, topology, triangleCount, vertexCount);
}

void GLBufferVBO::DrawCustomIndexed(const VertexChannelBindings& channels, const UInt16* indices, int indexCount,
                                    int topology, int triangleCount, int, int, int vertexCount, UInt32, UInt32)
{
    // With no element buffer bound, GL reads the index pointer as client memory, which is what the
    // caller's array needs.
    m_Arrays.BindElementArrayBuffer(0);
    DrawGLBufferVBO(channels, reinterpret_cast<std::uintptr_t>(indices), indexCount, topology, triangleCount,
                    vertexCount);
}

void GLBufferVBO::DrawGLBufferVBO(const VertexChannelBindings& channels, std::uintptr_t indices, int indexCount,
                                  int topology, int triangleCount, int vertexCount)
{
    // Without vertex data the array pointers below would be small offsets read as client addresses.
    if (m_VertexBuffer == 0 || m_VertexCount == 0)
        return;
    // Has to come before SetupArrays: GL ties each array pointer to the array buffer bound at the
    // time it is set.
    m_Arrays.BindArrayBuffer(m_VertexBuffer);
    const void* pointers[kVertexChannelCount];
    for (int channel = 0; channel < kVertexChannelCount; ++channel)
        pointers[channel] = reinterpret_cast<const void*>(std::uintptr_t(m_ChannelOffsets[channel]));
    m_Arrays.SetupArrays(channels, pointers, m_Stride);

    const GLFunctions& gl = GetGLFunctions();
    const bool strip = topology != 0;
    const GLenum mode = strip ? GL_TRIANGLE_STRIP : GL_TRIANGLES;
    GLIndexPiece piece;
    while (NextGLIndexPiece(indexCount, strip, piece))
    {
        // Pieces count in indices, while the address is in bytes: a piece starting at index 300
        // begins 600 bytes in.
        const std::uintptr_t first = indices + std::uintptr_t(piece.firstIndex) * sizeof(UInt16);
        gl.glDrawElements(mode, piece.count, GL_UNSIGNED_SHORT, reinterpret_cast<const void*>(first));
    }
    // Counted once per call with the caller's totals, however many pieces were drawn.
    m_Arrays.CountDraw(triangleCount, vertexCount);
}

// Replaces the storage at its current size and hands out pointers by the layout of the last
// UpdateVertexData. The old contents are dropped, so the caller has to write the vertices anew,
// then call UnmapVertexStream before drawing.
bool GLBufferVBO::MapVertexStream(VBOVertexInput& outLayout)
{
    if (m_VertexBuffer == 0)
        return false;
    const GLFunctions& gl = GetGLFunctions();
    m_Arrays.BindArrayBuffer(m_VertexBuffer);
    gl.glBufferDataARB(GL_ARRAY_BUFFER_ARB, GLsizeiptrARB(m_VertexBufferSize), nullptr, GL_STREAM_DRAW_ARB);
    m_Arrays.Device().GetFrameStats().AddVertexBufferUpload(int(std::min<std::size_t>(m_VertexBufferSize, INT_MAX)));
    auto* mapped = static_cast<UInt8*>(
        gl.glMapBufferARB(GL_ARRAY_BUFFER_ARB, m_StreamMode == 1 ? GL_WRITE_ONLY_ARB : GL_READ_WRITE_ARB));
    if (mapped == nullptr)
        return false;
    m_IsMapped = true;
    // Offset 0 marks an absent channel, since real data starts at byte 32; it becomes a null
    // pointer for the caller.
    for (int channel = 0; channel < kVertexChannelCount; ++channel)
        outLayout.channels[channel] = m_ChannelOffsets[channel] != 0 ? mapped + m_ChannelOffsets[channel] : nullptr;
    outLayout.stride = m_Stride;
    outLayout.vertexCount = m_VertexCount;
    return true;
}

void GLBufferVBO::UnmapVertexStream()
{
    // Makes a call without a successful MapVertexStream harmless.
    if (!m_IsMapped)
        return;
    m_IsMapped = false;
    // Unmapping acts on whichever buffer is bound, and another one may have been bound since the
    // map.
    m_Arrays.BindArrayBuffer(m_VertexBuffer);
    GetGLFunctions().glUnmapBufferARB(GL_ARRAY_BUFFER_ARB);
}

int GLBufferVBO::GetRuntimeMemorySize() const
{
    // The sum is capped, so a size beyond the int range does not turn negative.
    return int(std::min<std::size_t>(m_VertexBufferSize + m_IndexBufferSize, INT_MAX));
}
