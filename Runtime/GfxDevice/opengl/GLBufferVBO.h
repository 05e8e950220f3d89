#pragma once
// GLBufferVBO: a mesh's vertices and indices in buffer objects. The vertex buffer holds the channels interleaved
// from byte 32 on, so a channel offset of 0 means the channel is absent. Buffers are made on the first update and
// refilled by orphaning and mapping; the vertex buffer holds data only while vertexCount is non-zero (a failed map
// leaves it without), and nothing is drawn without it. Needs a current context from the first update on.

#include "Runtime/GfxDevice/VBO.h"

class GLVertexArrayState;

class GLBufferVBO : public VBO
{
public:
    // Bytes before the first vertex in the vertex buffer.
    static constexpr int kVertexDataOffset = 32;

    explicit GLBufferVBO(GLVertexArrayState& arrays);
    ~GLBufferVBO() override;

    void UpdateVertexData(const VBOVertexInput& input) override;
    void UpdateIndexData(const VBOIndexInput& input) override;
    void DrawVBO(const VertexChannelBindings& channels, int firstIndexByte, int indexCount, int topology,
                 int triangleCount, int firstVertex, int vertexCount, UInt32 missingChannels,
                 UInt32 meshChannels) override;
    void DrawCustomIndexed(const VertexChannelBindings& channels, const UInt16* indices, int indexCount, int topology,
                           int triangleCount, int firstVertex, int vertexEnd, int vertexCount, UInt32 missingChannels,
                           UInt32 meshChannels) override;
    void Recreate() override {}
    bool MapVertexStream(VBOVertexInput& outLayout) override;
    void UnmapVertexStream() override;
    bool IsVertexBufferLost() const override { return false; }
    int GetRuntimeMemorySize() const override;

    unsigned VertexBufferName() const { return m_VertexBuffer; }
    unsigned IndexBufferName() const { return m_IndexBuffer; }
    int Stride() const { return m_Stride; }
    int ChannelOffset(int channel) const { return m_ChannelOffsets[channel]; }
    int VertexCount() const { return m_VertexCount; }
    // The usage the vertex and index buffers were last filled with (GL_STATIC_DRAW or GL_STREAM_DRAW; 0 before).
    unsigned VertexUsage() const { return m_VertexUsage; }
    unsigned IndexUsage() const { return m_IndexUsage; }

private:
    // Binds the vertex buffer, wires the arrays and draws in pieces; indices is an offset into the bound element
    // buffer or a client pointer.
    void DrawGLBufferVBO(const VertexChannelBindings& channels, std::uintptr_t indices, int indexCount, int topology,
                         int triangleCount, int vertexCount);
    void ForgetVertexData();

    GLVertexArrayState& m_Arrays;
    unsigned m_VertexBuffer = 0;
    unsigned m_IndexBuffer = 0;
    std::size_t m_VertexBufferSize = 0; // vertex data + kVertexDataOffset
    std::size_t m_IndexBufferSize = 0;
    int m_Stride = 0;
    int m_ChannelOffsets[kVertexChannelCount] = {};
    int m_VertexCount = 0;
    unsigned m_VertexUsage = 0;
    unsigned m_IndexUsage = 0;
};
