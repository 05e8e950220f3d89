#pragma once
// GLChunkedVBO: the OpenGL device's per-frame buffer for geometry made on the CPU (dynamic batches, particles,
// text). Vertices and indices go into two scratch buffers in client memory that only grow; a chunk is written
// between GetChunk and ReleaseChunk and drawn from client memory by DrawChunk. A released chunk with nothing to
// draw has channel mask 0.

#include "Runtime/GfxDevice/VBO.h"

class GLVertexArrayState;

class GLChunkedVBO : public ChunkedVBO
{
public:
    // Vertices reserved when a chunk asks for none.
    static constexpr int kMinimumVertices = 8;

    explicit GLChunkedVBO(GLVertexArrayState& arrays);
    ~GLChunkedVBO() override;

    bool GetChunk(UInt32 channelMask, int maxVertices, int maxIndices, int mode, void** outVertices,
                  UInt16** outIndices) override;
    void ReleaseChunk(int usedVertices, int usedIndices) override;
    void DrawChunk(const VertexChannelBindings& channels, int primitiveCount) override;

    UInt32 ChannelMask() const { return m_ChannelMask; }
    int Stride() const { return m_Stride; }
    std::size_t VertexCapacity() const { return m_VertexCapacity; }
    std::size_t IndexCapacity() const { return m_IndexCapacity; }
    bool IsInUse() const { return m_InUse; }

private:
    GLVertexArrayState& m_Arrays;
    UInt8* m_Vertices = nullptr;
    std::size_t m_VertexCapacity = 0; // bytes
    UInt16* m_Indices = nullptr;
    std::size_t m_IndexCapacity = 0; // bytes
    UInt32 m_ChannelMask = 0;
    int m_Mode = 0;
    int m_Stride = 0;
    int m_VertexCount = 0;
    int m_IndexCount = 0;
    const void* m_Channels[kVertexChannelCount] = {};
    bool m_InUse = false;
};
