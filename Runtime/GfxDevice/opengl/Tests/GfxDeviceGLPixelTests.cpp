// Pixels rendered by the OpenGL device on Mesa's software rasterizer, read back and compared with values computed
// here: clear colours, the blend equation, depth and scissor regions, and a triangle's inside test.

#include "Runtime/GfxDevice/opengl/Tests/GfxDeviceGLTestSupport.h"

#include <array>
#include <cmath>

using gltest::GfxDeviceGLTest;

namespace
{
using RGBA = std::array<int, 4>;

int ToByte(float value)
{
    return int(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f));
}

RGBA Bytes(float r, float g, float b, float a)
{
    return {ToByte(r), ToByte(g), ToByte(b), ToByte(a)};
}

RGBA PixelAt(const std::vector<UInt8>& pixels, int x, int y, int width)
{
    const UInt8* p = &pixels[(std::size_t(y) * width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

// Within one step of 8-bit rounding.
::testing::AssertionResult Near(const RGBA& actual, const RGBA& expected)
{
    for (int i = 0; i < 4; ++i)
    {
        if (std::abs(actual[i] - expected[i]) > 1)
            return ::testing::AssertionFailure()
                   << "(" << actual[0] << " " << actual[1] << " " << actual[2] << " " << actual[3] << ") expected ("
                   << expected[0] << " " << expected[1] << " " << expected[2] << " " << expected[3] << ")";
    }
    return ::testing::AssertionSuccess();
}

// A quad over the whole surface at depth z, with identity matrices (clip space = object space).
void FullScreenQuad(GfxDevice& device, float z, float r, float g, float b, float a)
{
    device.ImmBegin(kPrimitiveQuads);
    device.ImmColor(r, g, b, a);
    device.ImmVertex(-1, -1, z);
    device.ImmVertex(1, -1, z);
    device.ImmVertex(1, 1, z);
    device.ImmVertex(-1, 1, z);
    device.ImmEnd();
}
} // namespace

TEST_F(GfxDeviceGLTest, ClearFillsTheSurfaceWithTheClearColour)
{
    const float colors[][4] = {{0.25f, 0.5f, 0.75f, 1.0f}, {1.0f, 0.0f, 0.2f, 0.4f}};
    for (const auto& color : colors)
    {
        m_Device->Clear(kGfxClearAll, color, 1.0f, 0);
        const std::vector<UInt8> pixels = ReadSurface();
        const RGBA expected = Bytes(color[0], color[1], color[2], color[3]);
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x)
                ASSERT_TRUE(Near(PixelAt(pixels, x, y, kSize), expected)) << x << "," << y;
    }
}

TEST_F(GfxDeviceGLTest, BlendedQuadFollowsTheBlendEquation)
{
    const float background[4] = {0.2f, 0.4f, 0.6f, 1.0f};
    const float quad[4] = {1.0f, 0.0f, 0.5f, 0.25f};
    m_Device->Clear(kGfxClearAll, background, 1.0f, 0);
    m_Device->ApplyDepthState(m_Device->MakeDepthState(DepthStateDesc{false, kFuncDisabled}));
    BlendStateDesc alphaBlend;
    alphaBlend.srcBlend = alphaBlend.srcBlendAlpha = kBlendSrcAlpha;
    alphaBlend.dstBlend = alphaBlend.dstBlendAlpha = kBlendOneMinusSrcAlpha;
    m_Device->ApplyBlendState(m_Device->MakeBlendState(alphaBlend), 0);
    FullScreenQuad(*m_Device, 0, quad[0], quad[1], quad[2], quad[3]);

    float expected[4];
    for (int i = 0; i < 4; ++i)
        expected[i] = quad[i] * quad[3] + background[i] * (1.0f - quad[3]);
    const std::vector<UInt8> pixels = ReadSurface();
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
            ASSERT_TRUE(Near(PixelAt(pixels, x, y, kSize), Bytes(expected[0], expected[1], expected[2], expected[3])))
                << x << "," << y;
}

TEST_F(GfxDeviceGLTest, DepthTestAndScissorLimitWhatIsDrawn)
{
    const float black[4] = {0, 0, 0, 1};
    m_Device->Clear(kGfxClearAll, black, 1.0f, 0);
    m_Device->ApplyBlendState(m_Device->MakeBlendState(BlendStateDesc()), 0);
    m_Device->ApplyDepthState(m_Device->MakeDepthState(DepthStateDesc{true, kFuncLess}));
    FullScreenQuad(*m_Device, 0.0f, 1, 0, 0, 1); // red in front of the cleared depth
    FullScreenQuad(*m_Device, 0.5f, 0, 1, 0, 1); // green behind red: hidden
    m_Device->SetScissorRect(0, 0, kSize / 2, kSize);
    FullScreenQuad(*m_Device, -0.5f, 0, 0, 1, 1); // blue in front, only in the left half
    m_Device->DisableScissor();

    const std::vector<UInt8> pixels = ReadSurface();
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
        {
            const RGBA expected = x < kSize / 2 ? Bytes(0, 0, 1, 1) : Bytes(1, 0, 0, 1);
            ASSERT_TRUE(Near(PixelAt(pixels, x, y, kSize), expected)) << x << "," << y;
        }
}

TEST_F(GfxDeviceGLTest, ImmediateTriangleCoversThePixelsInsideIt)
{
    const float black[4] = {0, 0, 0, 1};
    m_Device->Clear(kGfxClearAll, black, 1.0f, 0);
    m_Device->ApplyDepthState(m_Device->MakeDepthState(DepthStateDesc{false, kFuncDisabled}));
    m_Device->ApplyBlendState(m_Device->MakeBlendState(BlendStateDesc()), 0);
    Matrix4x4f projection;
    projection.MakeOrtho(0, float(kSize), 0, float(kSize), -1, 1);
    m_Device->LoadProjectionMatrix(projection.GetPtr(), false);
    m_Device->LoadViewMatrix(Matrix4x4f::identity.GetPtr());

    // The lower-left half of the surface, below the line x + y = size.
    m_Device->ImmBegin(kPrimitiveTriangles);
    m_Device->ImmColor(0, 1, 0, 1);
    m_Device->ImmVertex(0, 0, 0);
    m_Device->ImmVertex(float(kSize), 0, 0);
    m_Device->ImmVertex(0, float(kSize), 0);
    m_Device->ImmEnd();

    const std::vector<UInt8> pixels = ReadSurface();
    int inside = 0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
        {
            const float edge = (float(x) + 0.5f) + (float(y) + 0.5f) - float(kSize);
            if (edge == 0.0f)
                continue; // centres on the edge go by the rasterizer's tie rule
            const RGBA expected = edge < 0 ? Bytes(0, 1, 0, 1) : Bytes(0, 0, 0, 1);
            inside += edge < 0;
            ASSERT_TRUE(Near(PixelAt(pixels, x, y, kSize), expected)) << x << "," << y;
        }
    EXPECT_EQ(inside, kSize * (kSize - 1) / 2);
}

TEST_F(GfxDeviceGLTest, ReadBackNeverHandsOutPixelsItDidNotRead)
{
    const float white[4] = {1, 1, 1, 1};
    m_Device->Clear(kGfxClearColor, white, 1.0f, 0);

    // A rectangle hanging over the surface's right edge: the part outside is zero, not the buffer's old bytes.
    std::vector<UInt8> pixels(8 * 2 * 4, 0xAB);
    EXPECT_TRUE(m_Device->ReadScreenRGBA32(kSize - 4, 0, 8, 2, pixels.data()));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_TRUE(Near(PixelAt(pixels, x, y, 8), x < 4 ? RGBA{255, 255, 255, 255} : RGBA{0, 0, 0, 0}))
                << x << "," << y;

    // Nothing to read is not a success.
    std::vector<UInt8> one(4, 0xAB);
    EXPECT_FALSE(m_Device->ReadScreenRGBA32(0, 0, 0, 1, one.data()));
    EXPECT_FALSE(m_Device->ReadScreenRGBA32(0, 0, -1, 1, one.data()));
    EXPECT_FALSE(m_Device->ReadScreenRGBA32(0, 0, 1, 1, nullptr));
    EXPECT_EQ(one, std::vector<UInt8>(4, 0xAB));

    // A framebuffer without attachments cannot be read: the API refuses, and so does the device.
    const GLFunctions& gl = GetGLFunctions();
    GLuint framebuffer = 0;
    gl.glGenFramebuffersEXT(1, &framebuffer);
    gl.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffer);
    EXPECT_FALSE(m_Device->ReadScreenRGBA32(0, 0, 1, 1, one.data()));
    EXPECT_EQ(one, std::vector<UInt8>(4, 0));
    gl.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    gl.glDeleteFramebuffersEXT(1, &framebuffer);
}
