// The per-frame chunk buffer on Mesa: chunks of every mode draw the computed pixels, the scratch buffers grow
// across chunks of different sizes, and chunks with nothing in them draw nothing.

#include "Runtime/GfxDevice/opengl/GLChunkedVBO.h"
#include "Runtime/GfxDevice/opengl/Tests/GLVertexBufferTestSupport.h"

#include <cstring>

using namespace glvbotest;

namespace
{
constexpr UInt32 kPositionAndColor = (1u << kVertexChannelPosition) | (1u << kVertexChannelColor);

// One vertex of a position-and-colour chunk, as the chunk lays it out.
struct ChunkVertex
{
    float x, y, z;
    Color color;
};
static_assert(sizeof(ChunkVertex) == 16);

// Writes the quads' corners in quad order (x0y0, x1y0, x1y1, x0y1) and answers the vertex count.
int WriteQuads(void* out, const std::vector<FlatQuad>& quads)
{
    auto* vertices = static_cast<ChunkVertex*>(out);
    int count = 0;
    for (const FlatQuad& q : quads)
    {
        const ChunkVertex corners[4] = {
            {q.x0, q.y0, 0, q.color}, {q.x1, q.y0, 0, q.color}, {q.x1, q.y1, 0, q.color}, {q.x0, q.y1, 0, q.color}};
        std::memcpy(vertices + count, corners, sizeof(corners));
        count += 4;
    }
    return count;
}

// A row of narrow quads over the lower half, alternating colours.
std::vector<FlatQuad> Stripes(int count)
{
    std::vector<FlatQuad> quads;
    for (int i = 0; i < count; ++i)
    {
        const float x0 = -1.0f + 2.0f * float(i) / float(count);
        const float x1 = -1.0f + 2.0f * float(i + 1) / float(count);
        quads.push_back({x0, -1.0f, x1, 0.0f, i % 2 == 0 ? kLeftColor : kRightColor});
    }
    return quads;
}
} // namespace

TEST_F(GLVertexBufferTest, ChunksOfEveryModeDrawTheComputedPixels)
{
    ChunkedVBO* chunk = m_Arrays->GetChunkedVBO();
    ASSERT_EQ(chunk, m_Arrays->GetChunkedVBO());
    const std::vector<FlatQuad> quads = TwoQuads();

    for (int mode :
         {ChunkedVBO::kQuads, ChunkedVBO::kTriangles, ChunkedVBO::kIndexedTriangleStrip, ChunkedVBO::kTriangleStrip})
    {
        // A plain strip holds one quad; the other modes both.
        const std::vector<FlatQuad> drawn =
            mode == ChunkedVBO::kTriangleStrip ? std::vector<FlatQuad>{quads[0]} : quads;
        void* vertices = nullptr;
        UInt16* indices = nullptr;
        ASSERT_TRUE(chunk->GetChunk(kPositionAndColor, 8, 12, mode, &vertices, &indices));
        int vertexCount = WriteQuads(vertices, drawn);
        int indexCount = 0;
        if (mode == ChunkedVBO::kTriangleStrip)
            std::swap(static_cast<ChunkVertex*>(vertices)[2], static_cast<ChunkVertex*>(vertices)[3]);
        if (mode == ChunkedVBO::kTriangles || mode == ChunkedVBO::kIndexedTriangleStrip)
        {
            ASSERT_NE(indices, nullptr);
            const UInt16 triangles[] = {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7};
            const UInt16 strip[] = {0, 1, 3, 2, 2, 4, 4, 5, 7, 6};
            const bool list = mode == ChunkedVBO::kTriangles;
            indexCount = list ? 12 : 10;
            std::memcpy(indices, list ? triangles : strip, std::size_t(indexCount) * 2);
        }
        chunk->ReleaseChunk(vertexCount, indexCount);
        ClearTarget();
        chunk->DrawChunk(PositionAndColor(), 4);
        EXPECT_EQ(Mismatches(ReadTarget(), Expected(drawn)), 0) << "mode " << mode;
    }
    EXPECT_EQ(GetGLFunctions().glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(GLVertexBufferTest, ChunkScratchGrowsAcrossChunksAndDrawsEachOne)
{
    auto* chunk = static_cast<GLChunkedVBO*>(m_Arrays->GetChunkedVBO());
    void* vertices = nullptr;
    UInt16* indices = nullptr;

    // No vertices asked for: room for 8 all the same.
    ASSERT_TRUE(chunk->GetChunk(kPositionAndColor, 0, 0, ChunkedVBO::kQuads, &vertices, &indices));
    EXPECT_TRUE(chunk->IsInUse());
    EXPECT_EQ(chunk->Stride(), 16);
    EXPECT_EQ(chunk->VertexCapacity(), 8u * 16u);
    EXPECT_EQ(indices, nullptr) << "quads take no indices";
    chunk->ReleaseChunk(WriteQuads(vertices, TwoQuads()), 0);
    EXPECT_FALSE(chunk->IsInUse());
    ClearTarget();
    chunk->DrawChunk(PositionAndColor(), 4);
    EXPECT_EQ(Mismatches(ReadTarget(), Expected(TwoQuads())), 0);

    // Chunks of growing and then shrinking size, each drawn whole: the buffer grows to the largest and stays.
    m_Device->StartFrameStats();
    for (int stripes : {4, 16, 2})
    {
        const std::vector<FlatQuad> quads = Stripes(stripes);
        ASSERT_TRUE(chunk->GetChunk(kPositionAndColor, stripes * 4, 0, ChunkedVBO::kQuads, &vertices, &indices));
        EXPECT_GE(chunk->VertexCapacity(), std::size_t(stripes) * 4 * 16);
        chunk->ReleaseChunk(WriteQuads(vertices, quads), 0);
        ClearTarget();
        chunk->DrawChunk(PositionAndColor(), stripes * 2);
        EXPECT_EQ(Mismatches(ReadTarget(), Expected(quads)), 0) << stripes << " stripes";
    }
    EXPECT_EQ(chunk->VertexCapacity(), 16u * 4u * 16u);
    EXPECT_EQ(m_Device->GetFrameStats().m_DrawCalls, 3);
    EXPECT_EQ(m_Device->GetFrameStats().m_Triangles, (4 + 16 + 2) * 2);
    EXPECT_EQ(m_Device->GetFrameStats().m_Vertices, (4 + 16 + 2) * 4);
}

TEST_F(GLVertexBufferTest, EmptyChunksDrawNothing)
{
    ChunkedVBO* chunk = m_Arrays->GetChunkedVBO();
    m_Device->StartFrameStats();
    struct Case
    {
        int mode;
        int vertices;
        int indices;
    };
    // No vertices in any mode; an indexed mode without indices.
    const Case cases[] = {{ChunkedVBO::kQuads, 0, 0},
                          {ChunkedVBO::kTriangleStrip, 0, 0},
                          {ChunkedVBO::kTriangles, 8, 0},
                          {ChunkedVBO::kIndexedTriangleStrip, 8, 0}};
    for (const Case& c : cases)
    {
        void* vertices = nullptr;
        UInt16* indices = nullptr;
        ASSERT_TRUE(chunk->GetChunk(kPositionAndColor, 8, 12, c.mode, &vertices, &indices));
        WriteQuads(vertices, TwoQuads());
        chunk->ReleaseChunk(c.vertices, c.indices);
        EXPECT_EQ(static_cast<GLChunkedVBO*>(chunk)->ChannelMask(), 0u) << "mode " << c.mode;
        ClearTarget();
        chunk->DrawChunk(PositionAndColor(), 4);
        EXPECT_EQ(Mismatches(ReadTarget(), Expected({})), 0) << "mode " << c.mode;
    }
    EXPECT_EQ(m_Device->GetFrameStats().m_DrawCalls, 0);
}
