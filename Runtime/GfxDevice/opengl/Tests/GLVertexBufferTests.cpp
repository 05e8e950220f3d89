// The buffer-object and client-memory VBOs on Mesa: the same mesh gives the same, computed pixels through both,
// buffer layout and refills, the index split, the binding caches and what happens when a buffer cannot be made.

#include "Runtime/GfxDevice/opengl/GLBufferVBO.h"
#include "Runtime/GfxDevice/opengl/GLClientArrayVBO.h"
#include "Runtime/GfxDevice/opengl/Tests/GLVertexBufferTestSupport.h"
#include "Testing/LogCapture.h"

#include <utility>

using namespace glvbotest;

namespace
{
std::vector<std::pair<int, int>> Pieces(int indexCount, bool strip)
{
    std::vector<std::pair<int, int>> pieces;
    GLIndexPiece piece;
    while (NextGLIndexPiece(indexCount, strip, piece))
        pieces.emplace_back(piece.firstIndex, piece.count);
    return pieces;
}

// Counters behind the wrapped entry points of the failure and cache tests.
int s_BindCalls = 0;
decltype(GLFunctions::glBindBufferARB) s_RealBindBuffer = nullptr;
int s_PointerCalls = 0;
decltype(GLFunctions::glVertexPointer) s_RealVertexPointer = nullptr;
} // namespace

TEST(GLIndexPieces, SplitsAt63000AndOverlapsStripsByTwo)
{
    using P = std::vector<std::pair<int, int>>;
    struct Case
    {
        int count;
        bool strip;
        P pieces;
    };
    const Case cases[] = {
        {0, false, {}},
        {0, true, {}},
        {6, false, {{0, 6}}},
        {63000, true, {{0, 63000}}},
        {63003, false, {{0, 63000}, {63000, 3}}},
        {63001, true, {{0, 63000}, {62998, 3}}},
        {100000, true, {{0, 63000}, {62998, 37002}}},
        {100000, false, {{0, 63000}, {63000, 37000}}},
        {126000, true, {{0, 63000}, {62998, 63000}, {125996, 4}}},
        {189000, false, {{0, 63000}, {63000, 63000}, {126000, 63000}}},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(Pieces(c.count, c.strip), c.pieces) << c.count << (c.strip ? " strip" : " list");
        // Strip pieces start on even indices, so each keeps the strip's winding.
        for (const auto& [first, count] : Pieces(c.count, c.strip))
            EXPECT_EQ(c.strip ? first % 2 : 0, 0);
    }
}

TEST_F(GLVertexBufferTest, BufferAndClientArraysDrawTheComputedPixels)
{
    TestMesh mesh(TwoQuads());
    const std::vector<Color> expected = Expected(TwoQuads());

    VBO* buffer = NewVBO();
    ASSERT_NE(dynamic_cast<GLBufferVBO*>(buffer), nullptr);
    GetDeviceCaps().supportsVBO = false; // as without GL_ARB_vertex_buffer_object
    VBO* client = NewVBO();
    ASSERT_NE(dynamic_cast<GLClientArrayVBO*>(client), nullptr);
    GetDeviceCaps().supportsVBO = true;
    EXPECT_EQ(m_Device->LiveVBOCount(), 2u);

    for (bool asStrip : {false, true})
    {
        for (VBO* vbo : {buffer, client})
        {
            vbo->UpdateVertexData(mesh.Input());
            vbo->UpdateIndexData(mesh.Indices(asStrip));
            ClearTarget();
            DrawAll(vbo, mesh, asStrip);
            EXPECT_EQ(Mismatches(ReadTarget(), expected), 0)
                << (vbo == buffer ? "buffer" : "client") << (asStrip ? " strip" : " triangles");
        }
    }
    // Interleaved in the buffer, separate arrays in client memory: the same pixels either way, and the client one
    // drew from the mesh's own arrays.
    EXPECT_EQ(static_cast<GLClientArrayVBO*>(client)->Layout().channels[kVertexChannelColor], mesh.colors.data());
    EXPECT_EQ(GetGLFunctions().glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(GLVertexBufferTest, DrawsSubrangesAndCustomIndicesFromEitherKind)
{
    TestMesh mesh(TwoQuads());
    const std::vector<FlatQuad> rightOnly = {TwoQuads()[1]};
    VBO* buffer = NewVBO();
    GetDeviceCaps().supportsVBO = false;
    VBO* client = NewVBO();
    GetDeviceCaps().supportsVBO = true;
    for (VBO* vbo : {buffer, client})
    {
        vbo->UpdateVertexData(mesh.Input());
        vbo->UpdateIndexData(mesh.Indices(false));
        ClearTarget();
        // The second quad's six indices start at byte 12.
        vbo->DrawVBO(PositionAndColor(), 12, 6, 0, 2, 4, 4, 0, 0x1f);
        EXPECT_EQ(Mismatches(ReadTarget(), Expected(rightOnly)), 0) << (vbo == buffer ? "buffer" : "client");

        ClearTarget();
        const UInt16 leftQuad[] = {0, 1, 2, 2, 1, 3};
        vbo->DrawCustomIndexed(PositionAndColor(), leftQuad, 6, 0, 2, 0, 4, 4, 0, 0x1f);
        EXPECT_EQ(Mismatches(ReadTarget(), Expected({TwoQuads()[0]})), 0) << (vbo == buffer ? "buffer" : "client");
    }
}

TEST_F(GLVertexBufferTest, BufferLayoutStartsAt32AndSecondUpdateStreams)
{
    auto* vbo = static_cast<GLBufferVBO*>(NewVBO());
    TestMesh mesh(TwoQuads());
    VBOVertexInput input;
    input.channels[kVertexChannelPosition] = mesh.positions.data();
    input.channels[kVertexChannelTexCoord0] = mesh.uvs.data();
    input.vertexCount = 8;
    m_Device->StartFrameStats();
    vbo->UpdateVertexData(input);
    EXPECT_EQ(vbo->Stride(), 20);
    const int offsets[kVertexChannelCount] = {32, 0, 0, 44, 0, 0};
    for (int channel = 0; channel < kVertexChannelCount; ++channel)
        EXPECT_EQ(vbo->ChannelOffset(channel), offsets[channel]) << channel;
    EXPECT_EQ(vbo->VertexUsage(), GLenum(GL_STATIC_DRAW_ARB));
    EXPECT_EQ(vbo->GetRuntimeMemorySize(), 8 * 20 + 32);
    EXPECT_EQ(m_Device->GetFrameStats().m_VertexBufferUploads, 1);
    EXPECT_EQ(m_Device->GetFrameStats().m_VertexBufferUploadBytes, 8 * 20 + 32);

    // Growing: every channel, same buffer name, refilled for streaming.
    const unsigned name = vbo->VertexBufferName();
    vbo->UpdateVertexData(mesh.Input());
    EXPECT_EQ(vbo->VertexBufferName(), name);
    EXPECT_EQ(vbo->VertexUsage(), GLenum(GL_STREAM_DRAW_ARB));
    EXPECT_EQ(vbo->Stride(), 36);
    GLint size = 0;
    m_TestGL.GetBufferParameteriv(GL_ARRAY_BUFFER_ARB, GL_BUFFER_SIZE_ARB, &size);
    EXPECT_EQ(size, 8 * 36 + 32);

    // Shrinking to one quad; indices add their bytes.
    TestMesh small({TwoQuads()[0]});
    vbo->UpdateVertexData(small.Input());
    vbo->UpdateIndexData(small.Indices(false));
    EXPECT_EQ(vbo->IndexUsage(), GLenum(GL_STATIC_DRAW_ARB));
    EXPECT_EQ(vbo->GetRuntimeMemorySize(), 4 * 36 + 32 + 6 * 2);
    ClearTarget();
    DrawAll(vbo, small, false);
    EXPECT_EQ(Mismatches(ReadTarget(), Expected({TwoQuads()[0]})), 0);
    vbo->UpdateIndexData(small.Indices(true));
    EXPECT_EQ(vbo->IndexUsage(), GLenum(GL_STREAM_DRAW_ARB));

    // Stream mode streams from the first fill on.
    auto* streamed = static_cast<GLBufferVBO*>(NewVBO());
    streamed->SetStreamMode(1);
    streamed->UpdateVertexData(input);
    EXPECT_EQ(streamed->VertexUsage(), GLenum(GL_STREAM_DRAW_ARB));
}

TEST_F(GLVertexBufferTest, MappedStreamWritesReachTheDraw)
{
    // A skinning target: mapped, written through the handed-out layout, unmapped, drawn. Moving every vertex one
    // unit right leaves the left quad where the right one was.
    TestMesh mesh(TwoQuads());
    VBO* buffer = NewVBO();
    GetDeviceCaps().supportsVBO = false;
    VBO* client = NewVBO();
    GetDeviceCaps().supportsVBO = true;
    std::vector<FlatQuad> moved = {TwoQuads()[0]};
    moved[0].x0 += 1.0f;
    moved[0].x1 += 1.0f;
    for (VBO* vbo : {buffer, client})
    {
        TestMesh own(TwoQuads());
        vbo->SetStreamMode(1);
        vbo->SetStreamsDirty();
        vbo->UpdateVertexData(own.Input());
        vbo->UpdateIndexData(mesh.Indices(false));
        VBOVertexInput layout;
        ASSERT_TRUE(vbo->MapVertexStream(layout));
        EXPECT_TRUE(vbo->IsMapped());
        ASSERT_EQ(layout.vertexCount, 8);
        EXPECT_EQ(layout.stride, 36);
        // Written interleaved in either kind: the mesh's own arrays stay as they were.
        EXPECT_NE(layout.channels[kVertexChannelPosition], own.positions.data());
        for (int vertex = 0; vertex < 8; ++vertex)
        {
            auto* position = reinterpret_cast<float*>(static_cast<UInt8*>(layout.channels[kVertexChannelPosition]) +
                                                      vertex * layout.stride);
            position[0] = mesh.positions[std::size_t(vertex) * 3] + 1.0f;
            position[1] = mesh.positions[std::size_t(vertex) * 3 + 1];
            position[2] = 0.0f;
            auto* color = static_cast<Color*>(
                static_cast<void*>(static_cast<UInt8*>(layout.channels[kVertexChannelColor]) + vertex * layout.stride));
            *color = mesh.colors[std::size_t(vertex)];
        }
        vbo->UnmapVertexStream();
        EXPECT_FALSE(vbo->IsMapped());
        ClearTarget();
        vbo->DrawVBO(PositionAndColor(), 0, 6, 0, 2, 0, 4, 0, 0x1f);
        EXPECT_EQ(Mismatches(ReadTarget(), Expected(moved)), 0) << (vbo == buffer ? "buffer" : "client");
        EXPECT_EQ(own.positions, mesh.positions);
    }
    // The client kind keeps that copy and counts it; the buffer kind counts its buffers.
    EXPECT_EQ(client->GetRuntimeMemorySize(), 8 * 36);
    EXPECT_EQ(buffer->GetRuntimeMemorySize(), 8 * 36 + 32 + 12 * 2);
}

TEST_F(GLVertexBufferTest, ClientArraysHandOutTheMeshArraysUnlessStreamsAreDirty)
{
    GetDeviceCaps().supportsVBO = false;
    auto* vbo = static_cast<GLClientArrayVBO*>(NewVBO());
    TestMesh mesh(TwoQuads());
    vbo->UpdateVertexData(mesh.Input());
    VBOVertexInput layout;
    ASSERT_TRUE(vbo->MapVertexStream(layout));
    EXPECT_EQ(layout.channels[kVertexChannelPosition], mesh.positions.data());
    EXPECT_EQ(layout.stride, 0);
    vbo->UnmapVertexStream();
    EXPECT_EQ(vbo->GetRuntimeMemorySize(), 0);

    // With a copy: it follows the input's size, growing and shrinking.
    vbo->SetStreamsDirty();
    vbo->UpdateVertexData(mesh.Input());
    EXPECT_EQ(vbo->GetRuntimeMemorySize(), 8 * 36);
    TestMesh small({TwoQuads()[0]});
    vbo->UpdateVertexData(small.Input());
    EXPECT_EQ(vbo->GetRuntimeMemorySize(), 4 * 36);
    vbo->UpdateIndexData(small.Indices(false));
    ClearTarget();
    DrawAll(vbo, small, false);
    EXPECT_EQ(Mismatches(ReadTarget(), Expected({TwoQuads()[0]})), 0);
}

TEST_F(GLVertexBufferTest, RepeatedDrawsBindAndPointNothingUntilStateIsForgotten)
{
    TestMesh mesh(TwoQuads());
    VBO* vbo = NewVBO();
    vbo->UpdateVertexData(mesh.Input());
    vbo->UpdateIndexData(mesh.Indices(false));
    DrawAll(vbo, mesh, false);

    s_BindCalls = 0;
    s_RealBindBuffer = GetGLFunctions().glBindBufferARB;
    GetGLFunctions().glBindBufferARB = [](GLenum target, GLuint buffer)
    {
        ++s_BindCalls;
        s_RealBindBuffer(target, buffer);
    };
    s_PointerCalls = 0;
    s_RealVertexPointer = GetGLFunctions().glVertexPointer;
    GetGLFunctions().glVertexPointer = [](GLint size, GLenum type, GLsizei stride, const void* pointer)
    {
        ++s_PointerCalls;
        s_RealVertexPointer(size, type, stride, pointer);
    };
    DrawAll(vbo, mesh, false);
    EXPECT_EQ(s_BindCalls, 0);
    EXPECT_EQ(s_PointerCalls, 0);

    // After a context switch releases the bindings, the caches know nothing is bound and nothing is pointed at.
    ReleaseGLBindings();
    EXPECT_EQ(m_Arrays->BoundArrayBuffer(), 0u);
    EXPECT_EQ(m_Arrays->BoundElementArrayBuffer(), 0u);
    s_BindCalls = 0;
    ClearTarget();
    DrawAll(vbo, mesh, false);
    EXPECT_EQ(s_BindCalls, 2);
    EXPECT_EQ(s_PointerCalls, 1);
    EXPECT_EQ(Mismatches(ReadTarget(), Expected(TwoQuads())), 0);

    // Forgotten state (the device's InvalidateState) is sent again.
    m_Arrays->ForgetGLClientArrays();
    s_BindCalls = 0;
    s_PointerCalls = 0;
    DrawAll(vbo, mesh, false);
    EXPECT_EQ(s_BindCalls, 2);
    EXPECT_EQ(s_PointerCalls, 1);
}

TEST_F(GLVertexBufferTest, DrawsCountInTheFrameStatistics)
{
    TestMesh mesh(TwoQuads());
    VBO* vbo = NewVBO();
    vbo->UpdateVertexData(mesh.Input());
    vbo->UpdateIndexData(mesh.Indices(true));
    m_Device->StartFrameStats();
    DrawAll(vbo, mesh, true);
    const GfxDeviceStats& stats = m_Device->GetFrameStats();
    EXPECT_EQ(stats.m_DrawCalls, 1);
    EXPECT_EQ(stats.m_Triangles, int(mesh.strip.size()) - 2);
    EXPECT_EQ(stats.m_Primitives, int(mesh.strip.size()) - 2);
    EXPECT_EQ(stats.m_Vertices, 8);
}

TEST_F(GLVertexBufferTest, BindingsTheArraysCannotTakeSetNoArray)
{
    TestMesh mesh(TwoQuads());
    VBO* vbo = NewVBO();
    vbo->UpdateVertexData(mesh.Input());
    vbo->UpdateIndexData(mesh.Indices(false));
    VertexChannelBindings bindings = PositionAndColor();
    bindings.slots[kVertexTargetTexCoord] = kVertexChannelTexCoord0; // the generic texcoord: no array
    bindings.slots[kVertexTargetNormal] = kVertexChannelColor;       // packed bytes are no normal
    bindings.targetMask |= (1u << kVertexTargetTexCoord) | (1u << kVertexTargetNormal);
    LogCapture log;
    ClearTarget();
    vbo->DrawVBO(bindings, 0, 12, 0, 4, 0, 8, 0, 0x1f);
    EXPECT_NE(log.Text().find("Warning: unspecified texcoord bound\n"), std::string::npos) << log.Text();
    EXPECT_EQ(m_Arrays->UsedTargetMask(), (1u << kVertexTargetVertex) | (1u << kVertexTargetColor));
    EXPECT_EQ(GetGLFunctions().glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(Mismatches(ReadTarget(), Expected(TwoQuads())), 0);
}

TEST_F(GLVertexBufferTest, BufferThatCannotBeMadeOrMappedDrawsNothing)
{
    TestMesh mesh(TwoQuads());
    const std::vector<Color> cleared = Expected({});

    // No buffer name: nothing is filled, drawn or mapped.
    GetGLFunctions().glGenBuffersARB = [](GLsizei count, GLuint* names)
    {
        for (GLsizei i = 0; i < count; ++i)
            names[i] = 0;
    };
    auto* unmade = static_cast<GLBufferVBO*>(NewVBO());
    unmade->UpdateVertexData(mesh.Input());
    unmade->UpdateIndexData(mesh.Indices(false));
    ClearTarget();
    DrawAll(unmade, mesh, false);
    EXPECT_EQ(Mismatches(ReadTarget(), cleared), 0);
    VBOVertexInput layout;
    EXPECT_FALSE(unmade->MapVertexStream(layout));
    EXPECT_FALSE(unmade->IsMapped());
    GetGLFunctions() = m_SavedFunctions;

    // A buffer that cannot be mapped: the vertices are not written, so nothing is drawn from them, and mapping
    // for a stream reports the failure.
    auto* unmapped = static_cast<GLBufferVBO*>(NewVBO());
    unmapped->UpdateVertexData(mesh.Input());
    unmapped->UpdateIndexData(mesh.Indices(false));
    GetGLFunctions().glMapBufferARB = [](GLenum, GLenum) -> void* { return nullptr; };
    unmapped->UpdateVertexData(mesh.Input());
    EXPECT_EQ(unmapped->VertexCount(), 0);
    ClearTarget();
    DrawAll(unmapped, mesh, false);
    EXPECT_EQ(Mismatches(ReadTarget(), cleared), 0);
    EXPECT_FALSE(unmapped->MapVertexStream(layout));
    EXPECT_FALSE(unmapped->IsMapped());
    GetGLFunctions() = m_SavedFunctions;

    // Filled again once mapping works.
    unmapped->UpdateVertexData(mesh.Input());
    ClearTarget();
    DrawAll(unmapped, mesh, false);
    EXPECT_EQ(Mismatches(ReadTarget(), Expected(TwoQuads())), 0);
}

TEST_F(GLVertexBufferTest, FreeingABoundBufferClearsTheCache)
{
    TestMesh mesh(TwoQuads());
    VBO* first = NewVBO();
    first->UpdateVertexData(mesh.Input());
    first->UpdateIndexData(mesh.Indices(false));
    DrawAll(first, mesh, false);
    EXPECT_NE(m_Arrays->BoundArrayBuffer(), 0u);
    m_VBOs.clear();
    m_Device->FreeVBO(first);
    EXPECT_EQ(m_Device->LiveVBOCount(), 0u);
    EXPECT_EQ(m_Arrays->BoundArrayBuffer(), 0u);
    EXPECT_EQ(m_Arrays->BoundElementArrayBuffer(), 0u);

    // A new buffer may get the freed name; it is bound again, not taken for bound already.
    VBO* second = NewVBO();
    second->UpdateVertexData(mesh.Input());
    second->UpdateIndexData(mesh.Indices(false));
    ClearTarget();
    DrawAll(second, mesh, false);
    EXPECT_EQ(Mismatches(ReadTarget(), Expected(TwoQuads())), 0);
}
