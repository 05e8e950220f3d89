/*
 * Runs the device's static and dynamic batching on a null device and reads back what would have
 * been drawn. Static batches gather indices and end in a custom-indexed draw, which CapturingVBO
 * records; dynamic batches write transformed vertices and shifted indices into a chunk, which
 * CapturingChunkedVBO keeps. Each batch goes through start, add and flush in that order, and the
 * captured state is checked after the flush. The two index helpers are also tested alone, since
 * their joining and padding of strips decide the counts expected elsewhere.
 */
#include "Runtime/GfxDevice/GfxDeviceBatching.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/GfxDevice/VertexChannelBindings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
// A chunk that keeps what was written into it, so that tests read the batch's vertices and indices back.
class CapturingChunkedVBO : public ChunkedVBO
{
public:
    bool GetChunk(UInt32 channelMask, int maxVertices, int maxIndices, int mode, void** outVertices,
                  UInt16** outIndices) override
    {
        // Lets a test play a device without chunk memory; the out pointers stay untouched, so the
        // caller must not use them after false.
        if (refuse)
            return false;
        mask = channelMask;
        chunkMode = mode;
        int stride = 0;
        // The stride is the sum of the element sizes of the channels in the mask: position, normal
        // and tangent make 12 + 12 + 16 = 40 bytes.
        for (int c = 0; c < kVertexChannelCount; ++c)
            if ((channelMask & (1u << c)) != 0)
                stride += VertexChannelElementSize(c);
        // The storage belongs to this object and outlives ReleaseChunk, so tests can read it after
        // the flush; the next GetChunk replaces it and makes earlier pointers invalid.
        vertices.assign(std::size_t(maxVertices) * stride, 0);
        indices.assign(std::size_t(maxIndices), 0);
        *outVertices = vertices.data();
        *outIndices = indices.data();
        return true;
    }
    void ReleaseChunk(int usedVertices, int usedIndices) override
    {
        releasedVertices = usedVertices;
        releasedIndices = usedIndices;
    }
    void DrawChunk(const VertexChannelBindings&, int primitiveCount) override { drawnPrimitives = primitiveCount; }

    bool refuse = false;
    UInt32 mask = 0;
    int chunkMode = -1;
    std::vector<UInt8> vertices;
    std::vector<UInt16> indices;
    // -1 marks a call that never came, which a count of 0 could not.
    int releasedVertices = -1;
    int releasedIndices = -1;
    int drawnPrimitives = -1;
};

// A buffer that keeps the indices of its last custom-indexed draw.
class CapturingVBO : public NullVBO
{
public:
    void DrawCustomIndexed(const VertexChannelBindings&, const UInt16* indexData, int indexCount, int topology, int,
                           int firstVertex, int vertexEnd, int vertexCount, UInt32, UInt32) override
    {
        // Copied, because the index list belongs to the caller and may be reused by the next
        // batch.
        indices.assign(indexData, indexData + indexCount);
        drawnTopology = topology;
        // Kept unsigned, as a first vertex above the int range arrives here as a negative number.
        drawnFirstVertex = UInt32(firstVertex);
        drawnVertexEnd = UInt32(vertexEnd);
        drawnVertexCount = vertexCount;
    }

    std::vector<UInt16> indices;
    int drawnTopology = -1;
    UInt32 drawnFirstVertex = 0;
    UInt32 drawnVertexEnd = 0;
    int drawnVertexCount = 0;
};

class BatchingDevice : public NullGfxDevice
{
public:
    // Handing out a member means the base never makes its own per-frame buffer, and nothing tries
    // to delete this one.
    ChunkedVBO* GetChunkedVBO() override { return &chunk; }
    void SetWorldMatrixAndKind(const float world[16], int transformKind) override
    {
        std::memcpy(loadedWorld, world, sizeof(loadedWorld));
        loadedKind = transformKind;
    }

    CapturingChunkedVBO chunk;
    float loadedWorld[16] = {};
    int loadedKind = -1;
};

const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

void AddRange(GfxDevice& device, const std::vector<UInt16>& indices, int firstVertex, int vertexCount)
{
    // The vector is often a temporary that is gone before the flush, so the tests pass only if the
    // device copies the indices during the call.
    const UInt16* data = indices.data();
    device.AddToStaticBatch(firstVertex, vertexCount, &data, 0, int(indices.size()));
}
} // namespace

TEST(GfxDeviceBatching, AppendBatchIndicesJoinsStripsAndPadsOddRanges)
{
    struct Case
    {
        bool strips;
        std::vector<UInt16> first;
        std::vector<UInt16> second;
        std::vector<UInt16> expected;
    };
    // Strips are joined by repeating the last index and the next range's first, and an odd range
    // repeats its own last index. The first case makes 4 + 2 joins + 3 + 1 pad = 10; the second
    // pads before joining, 3 + 1 + 2 + 4 = 10. Even counts let each range start at an even place,
    // which keeps the winding of its triangles. Lists need neither, so they are just put end to
    // end.
    const Case cases[] = {
        {true, {0, 1, 2, 3}, {10, 11, 12}, {0, 1, 2, 3, 3, 10, 10, 11, 12, 12}},
        {true, {0, 1, 2}, {5, 6, 7, 8}, {0, 1, 2, 2, 2, 5, 5, 6, 7, 8}},
        {false, {0, 1, 2}, {10, 11, 12}, {0, 1, 2, 10, 11, 12}},
    };
    for (const Case& c : cases)
    {
        UInt16 buffer[32] = {};
        int count = AppendBatchIndices(buffer, 0, c.first.data(), int(c.first.size()), c.strips);
        // The room asked for must include joins and padding: in the first case 2 + 3 + 1 = 6 on
        // top of 4. If it were too low, a batch could write past its buffer.
        EXPECT_EQ(BatchIndicesNeeded(count, int(c.second.size()), c.strips) + count, int(c.expected.size()));
        count = AppendBatchIndices(buffer, count, c.second.data(), int(c.second.size()), c.strips);
        EXPECT_EQ(std::vector<UInt16>(buffer, buffer + count), c.expected) << "strips " << c.strips;
    }
}

TEST(GfxDeviceBatching, AppendOffsetIndicesShiftsToTheBatchPlace)
{
    // A range whose first vertex is 100, added after 40 batched vertices: every index moves by -60.
    const UInt16 source[] = {0xAAAA, 100, 101, 102, 102, 101, 103};
    UInt16 list[8] = {};
    // The offset is in bytes: 2 steps over the leading 0xAAAA, which must not turn up in the
    // result.
    EXPECT_EQ(AppendOffsetIndices(list, reinterpret_cast<const UInt8*>(source), 2, 6, 100, 40, false), 6);
    EXPECT_EQ(std::vector<UInt16>(list, list + 6), (std::vector<UInt16>{40, 41, 42, 42, 41, 43}));

    // Strips join to the index before the write place and pad an odd range.
    UInt16 strip[8] = {7, 0, 0, 0, 0, 0, 0, 0};
    // The join reads the index just before the write place, here the 7, so a strip needs a valid
    // one there. The result of 6 counts 2 joins, 3 indices and 1 pad, but not the 7.
    EXPECT_EQ(AppendOffsetIndices(strip + 1, reinterpret_cast<const UInt8*>(source), 2, 3, 100, 40, true), 6);
    EXPECT_EQ(std::vector<UInt16>(strip, strip + 7), (std::vector<UInt16>{7, 7, 40, 40, 41, 42, 42}));
}

TEST(GfxDeviceBatching, StaticBatchDrawsGatheredIndicesAndCountsPrimitives)
{
    BatchingDevice device;
    CapturingVBO vbo;
    VertexChannelBindings channels;
    device.GetFrameStats().StartFrameStats(0.0);

    // Strips: 10 indices are 8 primitives.
    device.StartStaticBatch(channels, true);
    AddRange(device, {0, 1, 2, 3}, 0, 4);
    AddRange(device, {10, 11, 12}, 10, 3);
    const float world[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 5, 6, 7, 1};
    int primitives = -1;
    int vertices = -1;
    // The 10 strip indices give 10 - 2 = 8 primitives, with the empty ones made by joins counted
    // in. The vertex end is 10 + 3 = 13, while the vertex count adds up the ranges, 4 + 3 = 7, and
    // leaves out the gap between them.
    device.FlushStaticBatch(&vbo, world, 2, 4, 0, 1, &primitives, &vertices);
    EXPECT_EQ(vbo.indices, (std::vector<UInt16>{0, 1, 2, 3, 3, 10, 10, 11, 12, 12}));
    EXPECT_EQ(vbo.drawnTopology, 1);
    EXPECT_EQ(vbo.drawnFirstVertex, 0u);
    EXPECT_EQ(vbo.drawnVertexEnd, 13u);
    EXPECT_EQ(primitives, 8);
    EXPECT_EQ(vertices, 7);
    EXPECT_EQ(device.loadedWorld[12], 5.0f);
    EXPECT_EQ(device.loadedKind, 2);

    // Lists: 9 indices are 3 primitives. A first range with a huge first vertex is still the lowest.
    device.StartStaticBatch(channels, false);
    AddRange(device, {0, 1, 2, 3, 4, 5, 6, 7, 8}, int(0xF0000000u), 9);
    device.FlushStaticBatch(&vbo, kIdentity, 1, 3, 0, 1, &primitives, &vertices);
    // The lowest vertex must start afresh with each batch, or the 0 of the first would remain, and
    // must be compared unsigned.
    EXPECT_EQ(vbo.drawnFirstVertex, 0xF0000000u);
    EXPECT_EQ(vbo.drawnTopology, 0);
    EXPECT_EQ(primitives, 3);

    const GfxDeviceStats& stats = device.GetFrameStats();
    // The totals cover both flushes: 2 + 1 ranges as draw calls, 8 + 3 primitives and 7 + 9
    // vertices.
    EXPECT_EQ(stats.m_Batches, 2);
    EXPECT_EQ(stats.m_BatchedDrawCalls, 3);
    EXPECT_EQ(stats.m_BatchedPrimitives, 11);
    EXPECT_EQ(stats.m_BatchedVertices, 16);
}

TEST(GfxDeviceBatching, StaticBatchLeavesOutARangeThatWouldOverflowItsBuffer)
{
    BatchingDevice device;
    CapturingVBO vbo;
    VertexChannelBindings channels;
    device.StartStaticBatch(channels, false);
    const std::vector<UInt16> range(9999, 1);
    for (int i = 0; i < 4; ++i)
        AddRange(device, range, 0, 2);
    int primitives = 0;
    int vertices = 0;
    device.FlushStaticBatch(&vbo, kIdentity, 1, 0, 0, 1, &primitives, &vertices);
    // Three ranges make 29997 indices, and the fourth would bring 39996. It is dropped whole, so
    // its 2 vertices are not counted either and 3 * 2 = 6 remain.
    EXPECT_EQ(vbo.indices.size(), 29997u);
    EXPECT_EQ(vertices, 6);
}

TEST(GfxDeviceBatching, DynamicBatchTransformsIntoWorldSpaceAndDrawsWithIdentity)
{
    BatchingDevice device;
    VertexChannelBindings channels;
    // Interleaved position, normal, tangent; two vertices, the first skipped by firstVertex.
    struct Vertex
    {
        float position[3];
        float normal[3];
        float tangent[4];
    };
    Vertex vertices[3] = {
        {{9, 9, 9}, {0, 0, 0}, {0, 0, 0, 0}},
        {{1, 2, 3}, {0, 1, 0}, {1, 0, 0, -1}},
        {{0, 0, 0}, {1, 0, 0}, {0, 0, 1, 1}},
    };
    VBOVertexInput interleaved;
    // One stride serves all three channels, each pointer naming its field in the first vertex; the
    // separate arrays below leave the stride at its default and are read as packed.
    interleaved.stride = sizeof(Vertex);
    interleaved.vertexCount = 3;
    interleaved.channels[kVertexChannelPosition] = &vertices[0].position;
    interleaved.channels[kVertexChannelNormal] = &vertices[0].normal;
    interleaved.channels[kVertexChannelTangent] = &vertices[0].tangent;
    // The mask fixes the chunk's layout at the start, so both sources must offer exactly these
    // channels.
    const UInt32 mask = interleaved.ChannelMask();

    // The same two vertices again as separate arrays.
    float positions[] = {1, 2, 3, 0, 0, 0};
    float normals[] = {0, 1, 0, 1, 0, 0};
    float tangents[] = {1, 0, 0, -1, 0, 0, 1, 1};
    VBOVertexInput separate;
    separate.vertexCount = 2;
    separate.channels[kVertexChannelPosition] = positions;
    separate.channels[kVertexChannelNormal] = normals;
    separate.channels[kVertexChannelTangent] = tangents;

    // Rotate 90 degrees about z (x -> y, y -> -x), then move by (10, 20, 30).
    const float world[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 10, 20, 30, 1};
    // Indices count from the source's first vertex: with firstVertex 1, {1, 2, 1} becomes {0, 1,
    // 0}. The second source starts after 2 batched vertices, so its {0, 1, 0} becomes {2, 3, 2}.
    const UInt16 indices[] = {1, 2, 1};
    const UInt16* indexData = indices;
    const UInt16 separateIndices[] = {0, 1, 0};
    const UInt16* separateData = separateIndices;

    // The room is exactly what the two adds use, 4 vertices and 6 indices, so a limit that is off
    // by one would refuse the second.
    ASSERT_TRUE(device.StartDynamicBatch(channels, mask, 4, 6, false));
    EXPECT_EQ(device.chunk.chunkMode, ChunkedVBO::kTriangles);
    EXPECT_EQ(device.AddToDynamicBatch(world, interleaved, 1, 2, &indexData, 0, 3), 2);
    EXPECT_EQ(device.AddToDynamicBatch(world, separate, 0, 2, &separateData, 0, 3), 2);
    device.FlushDynamicBatch(2, 2);

    // Position (1, 2, 3) turns to (-2, 1, 3) and moves to (8, 21, 33). Normal (0, 1, 0) turns to
    // (-1, 0, 0) without the move, and the tangent's xyz turns likewise while its w of -1 is kept.
    const float expectedVertex[2][10] = {
        {8, 21, 33, -1, 0, 0, 0, 1, 0, -1},
        {10, 20, 30, 0, 1, 0, 0, 0, 1, 1},
    };
    std::vector<float> written(40);
    std::memcpy(written.data(), device.chunk.vertices.data(), 40 * sizeof(float));
    // Both sources hold the same two vertices, so vertices 2 and 3 must repeat 0 and 1; v % 2
    // picks the expected row.
    for (int v = 0; v < 4; ++v)
        for (int f = 0; f < 10; ++f)
            EXPECT_FLOAT_EQ(written[v * 10 + f], expectedVertex[v % 2][f]) << "vertex " << v << " float " << f;
    EXPECT_EQ(std::vector<UInt16>(device.chunk.indices.begin(), device.chunk.indices.begin() + 6),
              (std::vector<UInt16>{0, 1, 0, 2, 3, 2}));
    EXPECT_EQ(device.chunk.releasedVertices, 4);
    EXPECT_EQ(device.chunk.releasedIndices, 6);
    EXPECT_EQ(device.chunk.drawnPrimitives, 2);
    // The vertices are in world space already; any other matrix at the draw would move them twice.
    EXPECT_EQ(std::memcmp(device.loadedWorld, kIdentity, sizeof(kIdentity)), 0);
    EXPECT_EQ(device.loadedKind, 2);
}

TEST(GfxDeviceBatching, DynamicBatchRefusesWhatDoesNotFitItsChunk)
{
    BatchingDevice device;
    VertexChannelBindings channels;
    float positions[3 * 4] = {};
    VBOVertexInput source;
    source.vertexCount = 4;
    source.channels[kVertexChannelPosition] = positions;
    float colorless[3 * 4] = {};
    VBOVertexInput withNormals = source;
    withNormals.channels[kVertexChannelNormal] = colorless;
    const UInt16 indices[] = {0, 1, 2, 1, 2, 3};
    const UInt16* indexData = indices;

    device.chunk.refuse = true;
    EXPECT_FALSE(device.StartDynamicBatch(channels, 1, 8, 12, false));
    // After a refused start no batch is open, so the add must answer 0 and write nothing.
    EXPECT_EQ(device.AddToDynamicBatch(kIdentity, source, 0, 4, &indexData, 0, 6), 0);

    device.chunk.refuse = false;
    ASSERT_TRUE(device.StartDynamicBatch(channels, 1, 6, 9, true));
    EXPECT_EQ(device.chunk.chunkMode, ChunkedVBO::kIndexedTriangleStrip);
    // The first range needs no join, and 4 indices need no pad, so 2 vertices and 5 indices of
    // room remain for the adds below.
    EXPECT_EQ(device.AddToDynamicBatch(kIdentity, source, 0, 4, &indexData, 0, 4), 4);
    // Vertex room: 4 + 4 > 6.
    EXPECT_EQ(device.AddToDynamicBatch(kIdentity, source, 0, 4, &indexData, 0, 3), 0);
    // Index room: 4 + (2 joins + 3 + 1 pad) > 9.
    EXPECT_EQ(device.AddToDynamicBatch(kIdentity, source, 0, 2, &indexData, 0, 3), 0);
    // A source whose channels differ from the chunk's layout, or a range past its vertices.
    EXPECT_EQ(device.AddToDynamicBatch(kIdentity, withNormals, 0, 2, &indexData, 0, 2), 0);
    // Vertices 3 and 4 are asked for, but the source has just 4, numbered 0 to 3.
    EXPECT_EQ(device.AddToDynamicBatch(kIdentity, source, 3, 2, &indexData, 0, 2), 0);
    // Accepted after four refusals, which shows that they used up no room: 4 + 2 = 6 vertices fill
    // the chunk, and 4 + 2 joins + 2 = 8 indices fit in 9.
    EXPECT_EQ(device.AddToDynamicBatch(kIdentity, source, 0, 2, &indexData, 0, 2), 2);
    device.FlushDynamicBatch(1, 6);
    EXPECT_EQ(device.chunk.releasedVertices, 6);
    EXPECT_EQ(device.chunk.releasedIndices, 8);
    // The join repeats 1 and 4; the added range {0, 1} is shifted by the 4 vertices before it to
    // {4, 5}.
    EXPECT_EQ(std::vector<UInt16>(device.chunk.indices.begin(), device.chunk.indices.begin() + 8),
              (std::vector<UInt16>{0, 1, 2, 1, 1, 4, 4, 5}));
}
