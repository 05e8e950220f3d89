/*
 * Checks how vertex data is measured and packed, the lookup tables for channels and formats, the
 * starting device capabilities and the extension list search. The two packing tests feed the same
 * three vertices in different source layouts and compare against one expected byte sequence, so
 * the result may not depend on the layout. The remaining tests compare against literal tables.
 */
#include "Runtime/GfxDevice/DeviceCaps.h"
#include "Runtime/GfxDevice/VBO.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
struct Position
{
    float x, y, z;
};
// Twelve bytes of floats and four of colour leave no padding, so the source stride of 16 equals
// the packed stride.
struct Vertex
{
    Position position;
    UInt8 color[4];
};
const Position kPositions[3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
const UInt8 kColors[3][4] = {{10, 11, 12, 13}, {20, 21, 22, 23}, {30, 31, 32, 33}};

// Builds the 48 expected bytes by hand, 12 of position then 4 of colour for each vertex, without
// using the packing code under test.
std::vector<UInt8> ExpectedPositionColorBytes()
{
    std::vector<UInt8> bytes;
    for (int i = 0; i < 3; ++i)
    {
        const UInt8* p = reinterpret_cast<const UInt8*>(&kPositions[i]);
        bytes.insert(bytes.end(), p, p + 12);
        bytes.insert(bytes.end(), kColors[i], kColors[i] + 4);
    }
    return bytes;
}
} // namespace

TEST(VertexInputTest, SeparateArraysInterleave)
{
    VBOVertexInput input;
    // The channel pointers are non-const because the same struct also describes mapped streams;
    // packing only reads through them.
    input.channels[kVertexChannelPosition] = const_cast<Position*>(kPositions);
    input.channels[kVertexChannelColor] = const_cast<UInt8(*)[4]>(kColors);
    input.vertexCount = 3;
    // The input's own stride is still 0 here, meaning separate arrays. The 16 is the packed size,
    // 12 + 4.
    EXPECT_EQ(VBOVertexInput::Stride(input), 16);
    EXPECT_EQ(VBOVertexInput::ByteSize(input), 48u);
    // Position is bit 0 and colour bit 2, so the mask is 1 + 4.
    EXPECT_EQ(input.ChannelMask(), 0x5u);

    std::vector<UInt8> out(48);
    EXPECT_EQ(VBOVertexInput::CopyInterleaved(input, out.data()), 16);
    EXPECT_EQ(out, ExpectedPositionColorBytes());
}

TEST(VertexInputTest, AlreadyInterleavedSourceCopiesTheSameBytes)
{
    Vertex vertices[3];
    for (int i = 0; i < 3; ++i)
    {
        vertices[i].position = kPositions[i];
        std::memcpy(vertices[i].color, kColors[i], 4);
    }
    VBOVertexInput input;
    // Both pointers aim into the first vertex, at offsets 0 and 12, and each then advances by the
    // shared stride of 16.
    input.channels[kVertexChannelPosition] = &vertices[0].position;
    input.channels[kVertexChannelColor] = vertices[0].color;
    input.stride = sizeof(Vertex);
    input.vertexCount = 3;
    std::vector<UInt8> out(48);
    EXPECT_EQ(VBOVertexInput::CopyInterleaved(input, out.data()), 16);
    EXPECT_EQ(out, ExpectedPositionColorBytes());
}

TEST(VertexInputTest, SizesAndChannelTables)
{
    // All channels can share one array because the size functions only test the pointers for null
    // and never read through them.
    float data[60 / 4] = {};
    VBOVertexInput all;
    for (void*& channel : all.channels)
        channel = data;
    all.vertexCount = 2;
    EXPECT_EQ(VBOVertexInput::Stride(all), 60);
    EXPECT_EQ(VBOVertexInput::ByteSize(all), 120u);
    EXPECT_EQ(VBOVertexInput::ByteSize(VBOVertexInput()), 0u);

    UInt16 indices[36] = {};
    EXPECT_EQ(VBOIndexInput::ByteSize(VBOIndexInput{indices, 36, 2}), 72u);
    // A count without data must size to nothing, so the null pointer wins over the 36.
    EXPECT_EQ(VBOIndexInput::ByteSize(VBOIndexInput{nullptr, 36, 2}), 0u);

    const int sizes[] = {12, 12, 4, 8, 8, 16, 0, 0};
    const int components[] = {3, 3, 1, 2, 2, 4, 0, 0};
    // Channels 6 and 7 are past the last one and must answer 0 rather than read beyond the tables.
    for (int channel = 0; channel < 8; ++channel)
    {
        EXPECT_EQ(VertexChannelElementSize(channel), sizes[channel]) << channel;
        EXPECT_EQ(VertexChannelComponentCount(channel), components[channel]) << channel;
    }
    const int formatSizes[] = {4, 2, 2, 1, 1, 4, 4, 4};
    for (int format = 0; format < 8; ++format)
        EXPECT_EQ(VertexFormatComponentSize(format), formatSizes[format]) << format;

    // The sevens show that the bytes after the first are left alone.
    UInt8 flag[4] = {0, 7, 7, 7};
    SetFirstByteTrue(flag);
    EXPECT_EQ(flag[0], 1);
    EXPECT_EQ(flag[1], 7);
}

TEST(DeviceCapsTest, StartingValuesBeforeAnyBackEnd)
{
    DeviceCaps caps;
    EXPECT_EQ(caps.maxTextureSize, 256);
    EXPECT_EQ(caps.graphicsShaderLevel, 5);
    EXPECT_EQ(caps.graphicsMemorySize, 16.0f);
    EXPECT_EQ(caps.maxCubeMapSize, 64);
    EXPECT_EQ(caps.maxRenderTextureSize, 128);
    EXPECT_EQ(caps.maxAnisotropy, 1);
    EXPECT_EQ(caps.maxTextureUnits, 1);
    EXPECT_TRUE(caps.hasFixedFunctionPipeline);
    EXPECT_TRUE(caps.supportsRGBMLightmapPasses);
    EXPECT_FALSE(caps.supportsRenderTextures);
    EXPECT_TRUE(caps.graphicsDeviceName.empty());
    // Formats 0 to 12 start as supported and every later one as unsupported.
    for (int format = 0; format < kTextureFormatCount; ++format)
        EXPECT_EQ(caps.supportsTextureFormat[format], format <= 12) << format;
    // Only render texture formats 7 and 9 start as supported.
    for (int format = 0; format < kRenderTextureFormatCount; ++format)
        EXPECT_EQ(caps.supportsRenderTextureFormat[format], format == 7 || format == 9) << format;
}

TEST(DeviceCapsTest, ExtensionListContainsWholeWordsOnly)
{
    struct Case
    {
        const char* list;
        const char* name;
        bool expected;
    };
    // A hit counts only when bounded by a space or an end of the list, and a rejected hit must not
    // stop the search: "xGL_EXT_texture3D GL_EXT_texture3D" still matches on its second word. A
    // name that contains a space, is empty or is null never matches, nor does a null list.
    const Case cases[] = {
        {"GL_ARB_multitexture GL_EXT_texture3D", "GL_EXT_texture3D", true},
        {"GL_EXT_texture3D GL_ARB_multitexture", "GL_EXT_texture3D", true},
        {"GL_EXT_texture3Dx", "GL_EXT_texture3D", false},
        {"xGL_EXT_texture3D", "GL_EXT_texture3D", false},
        {"xGL_EXT_texture3D GL_EXT_texture3D", "GL_EXT_texture3D", true},
        {"GL_EXT_texture3Dx GL_EXT_texture3D ", "GL_EXT_texture3D", true},
        {"GL_A GL_B", "GL_A GL_B", false},
        {"GL_A", "", false},
        {"GL_A", nullptr, false},
        {nullptr, "GL_A", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExtensionListContains(c.list, c.name), c.expected)
            << (c.list ? c.list : "(null)") << " / " << (c.name ? c.name : "(null)");
}
