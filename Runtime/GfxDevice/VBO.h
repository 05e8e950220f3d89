#pragma once
// Vertex data as meshes hand it to the device, and the two buffer interfaces of the device: VBO, the vertex and
// index buffer of one mesh, and ChunkedVBO, the device's one per-frame buffer for geometry made on the CPU.
//
// Vertex channels, in order: 0 position (12 bytes), 1 normal (12), 2 colour (4 packed bytes), 3 first texture
// coordinates (8), 4 second texture coordinates (8), 5 tangent (16). Interleaved vertices hold the present channels
// in that order.

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Utilities/IntrusiveList.h"

enum VertexChannel
{
    kVertexChannelPosition = 0,
    kVertexChannelNormal,
    kVertexChannelColor,
    kVertexChannelTexCoord0,
    kVertexChannelTexCoord1,
    kVertexChannelTangent,
    kVertexChannelCount,
};

// Bytes of one element of the channel (12, 12, 4, 8, 8, 16); 0 outside 0..5.
int VertexChannelElementSize(int channel);
// Components of the channel (3, 3, 1, 2, 2, 4); 0 for any other index.
int VertexChannelComponentCount(int channel);
// Bytes of one component of a vertex component format code (codes 0-7: 4, 2, 2, 1, 1, 4, 4, 4); 0 for others.
int VertexFormatComponentSize(int format);

// A mesh's vertex data: one pointer per channel (null when absent), the source stride (0 when every channel is its
// own tightly packed array) and the vertex count. A mapped vertex stream is described the same way.
struct VBOVertexInput
{
    void* channels[kVertexChannelCount] = {};
    int stride = 0;
    int vertexCount = 0;

    // The channels present, one bit per channel.
    UInt32 ChannelMask() const;
    // Bytes of one interleaved vertex: the summed element sizes of the present channels (60 with all six).
    static int Stride(const VBOVertexInput& input);
    // Stride times the vertex count.
    static std::size_t ByteSize(const VBOVertexInput& input);
    // Writes the present channels of every vertex interleaved into destination (ByteSize bytes) and answers the
    // destination stride.
    static int CopyInterleaved(const VBOVertexInput& input, void* destination);
};

// A mesh's index data.
struct VBOIndexInput
{
    const void* indices = nullptr;
    int count = 0;
    int elementSize = 2;

    // 0 without data, else count times the element size.
    static std::size_t ByteSize(const VBOIndexInput& input);
};

// The vertex and index buffer of one mesh; made by GfxDevice::NewVBO, which links it into the device's list of
// live buffers, and destroyed by GfxDevice::FreeVBO. Unlinks itself from that list when destroyed.
class VBO
{
public:
    VBO() : m_DeviceListNode(this) {}
    virtual ~VBO() = default;
    VBO(const VBO&) = delete;
    VBO& operator=(const VBO&) = delete;

    // Takes the mesh's vertex data.
    virtual void UpdateVertexData(const VBOVertexInput& input) = 0;
    // Takes the mesh's index data.
    virtual void UpdateIndexData(const VBOIndexInput& input) = 0;
    // Draws a range of the buffer; topology 0 triangles, any other a triangle strip. missingChannels are those the
    // binding asks for and the mesh lacks, meshChannels the mesh's own.
    virtual void DrawVBO(const VertexChannelBindings& channels, int firstIndexByte, int indexCount, int topology,
                         int triangleCount, int firstVertex, int vertexCount, UInt32 missingChannels,
                         UInt32 meshChannels) = 0;
    // The same draw from indices the caller holds; vertexEnd is the first vertex plus the vertex count.
    virtual void DrawCustomIndexed(const VertexChannelBindings& channels, const UInt16* indices, int indexCount,
                                   int topology, int triangleCount, int firstVertex, int vertexEnd, int vertexCount,
                                   UInt32 missingChannels, UInt32 meshChannels) = 0;
    // Re-creates the API buffer from the kept copy.
    virtual void Recreate() = 0;
    // Answers false in every back end.
    virtual bool QueryReserved(int, int) { return false; }
    // Hands out the layout of the vertex data for writing and flags the buffer as mapped; false when it cannot.
    virtual bool MapVertexStream(VBOVertexInput& outLayout) = 0;
    // Clears the mapped flag and takes the written data.
    virtual void UnmapVertexStream() = 0;
    // True when the API lost the buffer; the mesh then fills it again.
    virtual bool IsVertexBufferLost() const = 0;
    // Whether the vertex stream is mapped.
    virtual bool IsMapped() const { return m_IsMapped; }
    // 1 keeps the vertex data in client memory without an API buffer.
    virtual void SetStreamMode(int mode) { m_StreamMode = mode; }
    // Marks the buffer as the receiver of skinned vertices; back ends that draw from client memory then keep an
    // interleaved copy of their own.
    virtual void SetStreamsDirty() { m_StreamsDirty = true; }
    // Bytes of vertex data the buffer holds.
    virtual int GetRuntimeMemorySize() const = 0;
    // Lets go of API buffers before a device reset.
    virtual void ReleaseBuffers() {}

    ListNode<VBO> m_DeviceListNode;

protected:
    bool m_IsMapped = false;
    bool m_StreamsDirty = false;
    int m_StreamMode = 0;
};

// The device's one per-frame buffer for CPU-made geometry. Modes: 0 indexed triangles, 1 triangle strip without
// indices, 2 quads (four vertices each), 3 indexed triangle strip. One chunk is open at a time.
class ChunkedVBO
{
public:
    enum Mode
    {
        kTriangles = 0,
        kTriangleStrip = 1,
        kQuads = 2,
        kIndexedTriangleStrip = 3,
    };

    ChunkedVBO() = default;
    virtual ~ChunkedVBO() = default;
    ChunkedVBO(const ChunkedVBO&) = delete;
    ChunkedVBO& operator=(const ChunkedVBO&) = delete;

    // Reserves room for the chunk and hands out write pointers; false when it cannot.
    virtual bool GetChunk(UInt32 channelMask, int maxVertices, int maxIndices, int mode, void** outVertices,
                          UInt16** outIndices) = 0;
    // Ends the writing with the counts actually written.
    virtual void ReleaseChunk(int usedVertices, int usedIndices) = 0;
    // Draws what was released and counts primitiveCount triangles and primitives.
    virtual void DrawChunk(const VertexChannelBindings& channels, int primitiveCount) = 0;
    // Re-creates API buffers after a device reset.
    virtual void Recreate() {}
};

// Writes 1 into the first byte of the object: the setter of a leading bool field shared by several classes.
void SetFirstByteTrue(void* object);
