#pragma once
// GLClientArrayVBO: a mesh drawn straight from client memory, for drivers without buffer objects. It keeps the
// mesh's own channel and index pointers, which must stay valid while it draws; only a buffer marked with
// SetStreamsDirty (the target of skinning) keeps an interleaved copy of its own, which MapVertexStream hands out.

#include "Runtime/GfxDevice/VBO.h"

class GLVertexArrayState;

class GLClientArrayVBO : public VBO
{
public:
    explicit GLClientArrayVBO(GLVertexArrayState& arrays);
    ~GLClientArrayVBO() override;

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
    void UnmapVertexStream() override { m_IsMapped = false; }
    bool IsVertexBufferLost() const override { return false; }
    int GetRuntimeMemorySize() const override;

    // The channels the draws read from: the mesh's arrays, or the own copy.
    const VBOVertexInput& Layout() const { return m_Layout; }

private:
    GLVertexArrayState& m_Arrays;
    VBOVertexInput m_Layout;
    VBOIndexInput m_Indices;
    UInt8* m_Copy = nullptr;
    std::size_t m_CopySize = 0;
};
