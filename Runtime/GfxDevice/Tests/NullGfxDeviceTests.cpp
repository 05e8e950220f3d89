/*
 * Pins down what callers get from a device that draws nothing: fixed capabilities, fixed state
 * objects, harmless answers to queries, and failure from surface creation and pixel read-back. A
 * fixture creates a fresh device for each test and keeps the text logged meanwhile. The last two
 * tests cover the parts that do hold memory, since vertex and chunk buffers must give callers real
 * storage to write into. Their layouts and sizes are therefore checked byte by byte.
 */
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/DeviceCaps.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Testing/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace
{
// Frees the device through the engine's allocator macro with the renderer label, which the default
// deleter of unique_ptr would bypass.
struct DeviceDeleter
{
    void operator()(GfxDevice* device) const { TAVIX_DELETE(device, kMemRenderer); }
};
using DevicePtr = std::unique_ptr<GfxDevice, DeviceDeleter>;

// Creating the device overwrites the process-wide capabilities, so they are saved before creation
// and put back afterwards. Without this, later tests in the same process would see the null
// device's limits.
class NullGfxDeviceTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_SavedCaps = GetDeviceCaps();
        // The capture is alive only around creation, so m_Log holds the start-up text and nothing
        // else.
        LogCapture capture;
        m_Device.reset(CreateNullGfxDevice());
        m_Log = capture.Text();
    }
    void TearDown() override
    {
        // The device goes first, so that nothing done during its destruction can touch the
        // restored capabilities.
        m_Device.reset();
        GetDeviceCaps() = m_SavedCaps;
    }

    DeviceCaps m_SavedCaps;
    DevicePtr m_Device;
    std::string m_Log;
};
} // namespace

TEST_F(NullGfxDeviceTest, WritesItsCapabilitiesAndLogsThem)
{
    const DeviceCaps& caps = GetDeviceCaps();
    EXPECT_EQ(caps.graphicsDeviceName, "Null Device");
    EXPECT_EQ(caps.graphicsDeviceVendor, "Tavix Technologies");
    EXPECT_EQ(caps.graphicsDeviceVersion, "NULL 1.0 [1.0]");
    EXPECT_EQ(caps.driverString, "(null)");
    EXPECT_EQ(caps.graphicsMemorySize, 64.0f);
    EXPECT_EQ(caps.maxTextureSize, 1024);
    EXPECT_EQ(caps.maxRenderTextureSize, 0);
    EXPECT_EQ(caps.maxTextureUnits, 2);
    EXPECT_EQ(caps.maxAnisotropy, 0);
    EXPECT_TRUE(caps.supportsMultitexture);
    for (bool supported : caps.supportsRenderTextureFormat)
        EXPECT_FALSE(supported);
    EXPECT_EQ(m_Log, "NullGfxDevice:\n    Version:  NULL 1.0 [1.0]\n    Renderer: Null Device\n"
                     "    Vendor:   Tavix Technologies\n");

    EXPECT_EQ(m_Device->GetRenderer(), kGfxBackendNull);
    EXPECT_FALSE(m_Device->UsesOpenGLConventions());
    EXPECT_EQ(m_Device->GetMaxQueuedFrames(), -1);
}

TEST_F(NullGfxDeviceTest, StateObjectsAreFixedWhateverTheDescriptor)
{
    BlendStateDesc additive;
    additive.dstBlend = kBlendOne;
    const DeviceBlendState* blend = m_Device->MakeBlendState(additive);
    // Two different descriptors give the same pointer, so the requested additive blend is not kept
    // anywhere in the result.
    EXPECT_EQ(blend, m_Device->MakeBlendState(BlendStateDesc()));
    EXPECT_EQ(blend->sourceState, BlendStateDesc());
    const DeviceDepthState* depth = m_Device->MakeDepthState(DepthStateDesc{false, kFuncAlways});
    // The request was for no depth write and an always-passing test; the answer still writes depth
    // and compares with less.
    EXPECT_TRUE(depth->sourceState.depthWrite);
    EXPECT_EQ(depth->sourceState.depthFunc, kFuncLess);
    EXPECT_EQ(m_Device->MakeRasterState(RasterStateDesc{kCullOff, 3, 1.0f})->sourceState, RasterStateDesc());
    EXPECT_EQ(m_Device->MakeStencilState(StencilStateDesc())->sourceState.back.func, kFuncAlways);
}

TEST_F(NullGfxDeviceTest, AnswersEveryQueryWithoutAGraphicsAPI)
{
    // Filled with nines so that a query which wrote nothing would be noticed.
    int rect[4] = {9, 9, 9, 9};
    m_Device->GetViewport(rect);
    EXPECT_EQ(rect[2], 1);
    m_Device->GetScissorRect(rect);
    EXPECT_EQ(rect[3], 1);
    float matrix[16];
    // Bytes of 0xFF form a NaN, which compares equal to nothing, so the zero check below passes
    // only if the call wrote the element.
    std::memset(matrix, 0xFF, sizeof(matrix));
    m_Device->ReadWorldViewMatrix(matrix);
    EXPECT_EQ(matrix[15], 0.0f);
    EXPECT_EQ(m_Device->ReadDeviceProjectionMatrix(), m_Device->ReadProjectionMatrix());

    // Null descriptors still yield a non-null handle. Release takes the handle's address so that
    // it can null the caller's copy.
    TextureCombinersHandle combiners = m_Device->BuildCombiners(2, nullptr, nullptr, false, false);
    EXPECT_NE(combiners, nullptr);
    m_Device->ReleaseCombiners(&combiners);
    EXPECT_EQ(combiners, nullptr);

    EXPECT_EQ(m_Device->NewColorSurface(1, 64, 64, 0, 0), nullptr);
    EXPECT_EQ(m_Device->NewDepthSurface(0, 64, 64, 2, 0), nullptr);
    // Even a 1 x 1 target is too large, in line with the maximum render texture size of 0.
    EXPECT_FALSE(m_Device->FitsRenderTargetLimit(1, 1, 0, 0));
    EXPECT_TRUE(m_Device->IsValidState());
    EXPECT_TRUE(m_Device->HandleInvalidState());
    EXPECT_FALSE(m_Device->NeedsBeginFrame());
}

TEST_F(NullGfxDeviceTest, PixelReadBackReportsFailure)
{
    UInt8 pixels[16];
    // The pattern shows that a failed read leaves the caller's buffer as it was.
    std::memset(pixels, 0xAB, sizeof(pixels));
    EXPECT_FALSE(m_Device->ReadScreenRGBA32(0, 0, 2, 2, pixels));
    EXPECT_EQ(pixels[0], 0xAB);
    EXPECT_FALSE(m_Device->ReadPixelsToImage(nullptr, 0, 0, 2, 2, 0, 0));
}

TEST_F(NullGfxDeviceTest, SkinningOutputKeepsAnInterleavedCopyToWriteThrough)
{
    float positions[2][3] = {{1, 2, 3}, {4, 5, 6}};
    UInt8 colors[2][4] = {{1, 1, 1, 1}, {2, 2, 2, 2}};
    float uvs[2][2] = {{0.5f, 0.25f}, {1, 1}};
    VBOVertexInput input;
    input.channels[kVertexChannelPosition] = positions;
    input.channels[kVertexChannelColor] = colors;
    input.channels[kVertexChannelTexCoord0] = uvs;
    input.vertexCount = 2;

    VBO* plain = m_Device->NewVBO();
    // Without a stream mode, mapping returns the input's own pointers, so a write through them
    // would land in the arrays above.
    plain->UpdateVertexData(input);
    VBOVertexInput layout;
    EXPECT_TRUE(plain->MapVertexStream(layout));
    EXPECT_EQ(layout.channels[kVertexChannelPosition], static_cast<void*>(positions)); // a copy of the input

    VBO* skinned = m_Device->NewVBO();
    // The mode is set before the vertex data arrives, and the update then builds the interleaved
    // copy that mapping hands out.
    skinned->SetStreamMode(1);
    skinned->SetStreamsDirty();
    skinned->UpdateVertexData(input);
    EXPECT_FALSE(skinned->IsMapped());
    ASSERT_TRUE(skinned->MapVertexStream(layout));
    EXPECT_TRUE(skinned->IsMapped());
    // Position takes 12 bytes, colour 4 and one texture coordinate pair 8, which makes 24. Missing
    // channels take no room: colour starts at 12, the pair at 16, the second vertex at 24, and the
    // normal pointer is null.
    EXPECT_EQ(layout.stride, 24);
    auto* base = static_cast<UInt8*>(layout.channels[kVertexChannelPosition]);
    EXPECT_EQ(static_cast<UInt8*>(layout.channels[kVertexChannelColor]), base + 12);
    EXPECT_EQ(static_cast<UInt8*>(layout.channels[kVertexChannelTexCoord0]), base + 16);
    EXPECT_EQ(layout.channels[kVertexChannelNormal], nullptr);
    float secondX;
    std::memcpy(&secondX, base + 24, 4);
    EXPECT_EQ(secondX, 4.0f);
    const float written[3] = {7, 8, 9}; // a skinning job writes through the mapped layout
    std::memcpy(base + 24, written, sizeof(written));
    skinned->UnmapVertexStream();
    EXPECT_FALSE(skinned->IsMapped());
    EXPECT_EQ(positions[1][0], 4.0f); // the mesh's own data is untouched

    // Both buffers count as live until they are freed through the device that made them.
    EXPECT_EQ(m_Device->LiveVBOCount(), 2u);
    m_Device->FreeVBO(plain);
    m_Device->FreeVBO(skinned);
    EXPECT_EQ(m_Device->LiveVBOCount(), 0u);
}

TEST_F(NullGfxDeviceTest, ChunkBuffersGrowNeverShrinkAndHandOutIndicesOnlyWhenIndexed)
{
    auto* chunk = static_cast<NullChunkedVBO*>(m_Device->GetChunkedVBO());
    EXPECT_EQ(m_Device->GetChunkedVBO(), chunk);
    void* vertices = nullptr;
    UInt16* indices = nullptr;
    // Bits 0 and 2 are set; the stride of 16 confirms 12 bytes of position and 4 of colour.
    const UInt32 positionAndColor = 0x5;

    ASSERT_TRUE(chunk->GetChunk(positionAndColor, 0, 0, ChunkedVBO::kTriangles, &vertices, &indices));
    EXPECT_EQ(chunk->GetStride(), 16);
    EXPECT_EQ(chunk->GetVertexCapacity(), 8u * 16u); // no vertex count still gives room for 8
    EXPECT_NE(vertices, nullptr);
    EXPECT_EQ(indices, nullptr);
    // Writes all the promised room, 8 vertices of 16 bytes, so a shorter allocation would be
    // overrun here.
    std::memset(vertices, 0, 8 * 16);
    chunk->ReleaseChunk(0, 0);
    EXPECT_EQ(chunk->GetChannelMask(), 0u); // nothing written: the mask is forgotten

    UInt16 sentinel = 0;
    indices = &sentinel;
    ASSERT_TRUE(chunk->GetChunk(positionAndColor, 100, 30, ChunkedVBO::kTriangleStrip, &vertices, &indices));
    EXPECT_EQ(indices, &sentinel); // a strip without indices leaves the pointer alone
    // 100 vertices of 16 bytes; the 30 indices asked for are ignored in this mode.
    EXPECT_EQ(chunk->GetVertexCapacity(), 1600u);
    chunk->ReleaseChunk(100, 0);
    EXPECT_EQ(chunk->GetChannelMask(), positionAndColor);

    ASSERT_TRUE(chunk->GetChunk(positionAndColor, 4, 6, ChunkedVBO::kIndexedTriangleStrip, &vertices, &indices));
    // Four vertices need only 64 bytes, yet the larger buffer stays. The index capacity is in
    // bytes too: 6 indices of 2 bytes are 12.
    EXPECT_EQ(chunk->GetVertexCapacity(), 1600u);
    EXPECT_EQ(chunk->GetIndexCapacity(), 12u);
    std::memset(indices, 0, 12);
    chunk->ReleaseChunk(4, 0);
    EXPECT_EQ(chunk->GetChannelMask(), 0u); // indexed but no indices
}
