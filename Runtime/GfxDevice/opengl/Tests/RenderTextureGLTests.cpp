// Render surfaces of the OpenGL device on Mesa: binding (and not re-binding), clearing and drawing into colour
// surfaces of every format and reading their textures back, depth with stencil, depth-only targets, mip levels that
// follow rendering, several colour surfaces at once, cube faces, screen copies, and freeing a bound surface. The
// expected pixels are computed here from the colours the tests clear or draw with.

#include "Runtime/GfxDevice/opengl/GLCaps.h"
#include "Runtime/GfxDevice/opengl/Tests/GfxDeviceGLTestSupport.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Testing/LogCapture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>

using gltest::GfxDeviceGLTest;

namespace
{
using RGBA = std::array<int, 4>;

constexpr const char* kSource = "Runtime/GfxDevice/opengl/RenderTextureGL";
constexpr const char* kDestroyWarning =
    "RenderTexture warning: Destroying active render texture. Switching to main context.";
constexpr int kRT = 16; // render-texture side

// Copies the whole of the device caps when made and writes the copy back when it goes out of
// scope, so a test can change the global caps and still leave them as they were when an ASSERT
// returns early. Copying is deleted because the copy's destructor would write the caps back as
// well, at a moment of its own.
class CapsOverride
{
public:
    CapsOverride() : m_Saved(GetDeviceCaps()) {}
    ~CapsOverride() { GetDeviceCaps() = m_Saved; }
    CapsOverride(const CapsOverride&) = delete;
    CapsOverride& operator=(const CapsOverride&) = delete;

private:
    DeviceCaps m_Saved;
};

// A channel of c stored with this many bits, read back as a byte; no bits: the channel reads as full.
int Quantized(float c, int bits)
{
    if (bits == 0)
        return 255;
    // Widths above 8 are capped, since the result is a byte anyway. The colour is first rounded to
    // a storable level, then that level is stretched to 0..255: 0.25 in 5 bits is 7.75 of 31,
    // stored as 8, and reads back as 8 * 255 / 31, which rounds to 66.
    const int levels = (1 << std::min(bits, 8)) - 1;
    return int(std::lround(std::lround(c * float(levels)) * 255.0 / levels));
}

// The bytes expected from a surface with eight bits in each channel: 0.2, 0.4, 0.6, 0.8 become 51,
// 102, 153, 204.
RGBA Bytes(const float c[4])
{
    return {Quantized(c[0], 8), Quantized(c[1], 8), Quantized(c[2], 8), Quantized(c[3], 8)};
}

::testing::AssertionResult Near(const RGBA& actual, const RGBA& expected, int tolerance = 1)
{
    for (int i = 0; i < 4; ++i)
    {
        // A difference equal to the tolerance still passes. The first channel out of range ends
        // the check, and the message shows all four so that the whole colour can be judged.
        if (std::abs(actual[i] - expected[i]) > tolerance)
            return ::testing::AssertionFailure()
                   << "(" << actual[0] << " " << actual[1] << " " << actual[2] << " " << actual[3] << ") expected ("
                   << expected[0] << " " << expected[1] << " " << expected[2] << " " << expected[3] << ")";
    }
    return ::testing::AssertionSuccess();
}

int GetInteger(GLenum name)
{
    // There is room for a single value here, so pass just names that return one; a name such as
    // GL_VIEWPORT writes four and would run over the stack.
    GLint value = 0;
    GetGLFunctions().glGetIntegerv(name, &value);
    return value;
}

// A quad from x0 to x1 over the whole height at depth z, with identity matrices (clip space = object space).
void Quad(GfxDevice& device, float x0, float x1, float z, float r, float g, float b)
{
    // No matrix is loaded here: the corners are clip coordinates only while the device's current
    // matrices are identity. With x from -1 to 0 the quad covers the left half of the viewport,
    // whatever its size in pixels.
    device.ImmBegin(kPrimitiveQuads);
    device.ImmColor(r, g, b, 1);
    device.ImmVertex(x0, -1, z);
    device.ImmVertex(x1, -1, z);
    device.ImmVertex(x1, 1, z);
    device.ImmVertex(x0, 1, z);
    device.ImmEnd();
}

// Keeps every surface the helpers make in m_Surfaces, so a test that stops at a failed ASSERT
// still gives them back in TearDown.
class RenderTextureGLTest : public GfxDeviceGLTest
{
protected:
    void TearDown() override
    {
        // This has to come before the base TearDown, which destroys the device that m_Device
        // points to. Entries may be null, either because creation was refused or because the test
        // freed the surface through its reference, and freeing a null handle does nothing.
        for (RenderSurfaceHandle& surface : m_Surfaces)
            m_Device->FreeRenderSurface(&surface);
        GfxDeviceGLTest::TearDown();
    }

    // Surfaces made here are freed at the end of the test unless the test frees them first.
    RenderSurfaceHandle& Keep(RenderSurfaceHandle surface)
    {
        // The reference returned is to the stored handle itself. A test that frees a surface early
        // must do it through this reference, so that the stored handle is the one set to null;
        // freeing through a copy would leave a stale pointer here for TearDown to free again.
        m_Surfaces.push_back(surface);
        return m_Surfaces.back();
    }
    RenderSurfaceHandle& Color(RenderTextureFormat format, UInt32 flags = 0, int size = kRT)
    {
        return Keep(m_Device->NewColorSurface(m_Device->NewTextureID(), size, size, format, flags));
    }
    RenderSurfaceHandle& Depth(int depthFormat, bool texture = false, int size = kRT)
    {
        // Texture name 0 asks for a depth surface without a texture, which is then a renderbuffer
        // and cannot be read with glGetTexImage. In the tests below, format 2 shows 24 depth and 8
        // stencil bits, and format 1 counts as two bytes a pixel.
        return Keep(m_Device->NewDepthSurface(texture ? m_Device->NewTextureID() : 0, size, size, depthFormat, 0));
    }
    // Returns what the device returns: true when the binding changed, false when these targets
    // with this face were bound already. A face of -1 names none.
    bool Bind(RenderSurfaceHandle color, RenderSurfaceHandle depth, int face = -1)
    {
        return m_Device->BindRenderTargets(1, &color, depth, face);
    }
    // Null handles for both colour and depth stand for the window. The result is false if the
    // window is bound already, which is why tests assert it only after binding something else.
    bool BindWindow() { return Bind(nullptr, nullptr); }

    // A level of a texture (a face's image of a cube map), bottom row first.
    std::vector<RGBA> ReadTexture(const RenderSurfaceBase* surface, int level = 0, GLenum target = GL_TEXTURE_2D)
    {
        const bool cube = target != GL_TEXTURE_2D;
        // glGetTexImage reads whatever is bound to the active unit, so the texture is bound first.
        // A cube map is bound as a whole, while target goes on to name the one face to read.
        m_Device->BindTextureUnit(0, surface->textureID, cube ? kTexDimCUBE : kTexDim2D);
        // Each level halves the size and stops at 1: for a side of 16, level 1 is 8 and level 4 is
        // 1. The lower limit of 1 keeps the smaller side of an oblong texture from reaching 0.
        const int width = std::max(surface->width >> level, 1), height = std::max(surface->height >> level, 1);
        std::vector<UInt8> bytes(std::size_t(width) * height * 4);
        // Four bytes a texel make every row a multiple of four, so GL's default pack alignment
        // adds no padding and the tightly sized vector is enough.
        GetGLFunctions().glGetTexImage(target, level, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
        std::vector<RGBA> texels;
        for (std::size_t i = 0; i < bytes.size(); i += 4)
            texels.push_back({bytes[i], bytes[i + 1], bytes[i + 2], bytes[i + 3]});
        return texels;
    }
    ::testing::AssertionResult AllNear(const std::vector<RGBA>& texels, const RGBA& expected, int tolerance = 1)
    {
        for (std::size_t i = 0; i < texels.size(); ++i)
        {
            ::testing::AssertionResult result = Near(texels[i], expected, tolerance);
            if (!result)
                return result << " at texel " << i;
        }
        return ::testing::AssertionSuccess();
    }
    int InternalFormat(const RenderSurfaceBase* surface)
    {
        // Works for 2D textures alone: both the bind and the query below name the 2D target, so a
        // cube map surface must not be passed.
        m_Device->BindTextureUnit(0, surface->textureID, kTexDim2D);
        GLint format = 0;
        GetGLFunctions().glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
        return format;
    }
    void Clear(const float color[4], float depth = 1.0f) { m_Device->Clear(kGfxClearAll, color, depth, 0); }

    std::deque<RenderSurfaceHandle> m_Surfaces; // references stay valid as it grows
};
} // namespace

TEST_F(RenderTextureGLTest, BindingTheSameTargetsAgainSendsNothing)
{
    RenderSurfaceHandle color = Color(kRTFormatARGB32);
    RenderSurfaceHandle depth = Depth(2);
    ASSERT_NE(color, nullptr);
    ASSERT_NE(depth, nullptr);
    EXPECT_FALSE(BindWindow()) << "the window is bound from the start";

    // Applied so that there is a blend state for the bind below to forget; without it the null
    // check would prove nothing.
    m_Device->ApplyBlendState(m_Device->MakeBlendState(BlendStateDesc()), 0);
    EXPECT_TRUE(Bind(color, depth));
    EXPECT_EQ(m_Device->GetAppliedStates().blend, nullptr) << "a new target forgets the blend state";
    EXPECT_EQ(m_Device->ActiveColorSurface(0), color);
    EXPECT_EQ(m_Device->ActiveDepthSurface(), depth);
    EXPECT_NE(GetInteger(GL_FRAMEBUFFER_BINDING_EXT), 0);

    // Made after the first bind so that the log holds just the repeated and refused calls. From
    // here on the GL queries in this test go through the recorder too, which is why the log is
    // taken before the next GetInteger.
    gltest::GLCallRecorder recorder;
    recorder.Start();
    EXPECT_FALSE(Bind(color, depth));
    // Counts outside 1 to 4 are refused the same way.
    RenderSurfaceHandle five[5] = {color, color, color, color, color};
    // The array really has five entries, so the second call is turned down for its count while
    // every handle it names is valid.
    EXPECT_FALSE(m_Device->BindRenderTargets(0, five, depth, -1));
    EXPECT_FALSE(m_Device->BindRenderTargets(5, five, depth, -1));
    EXPECT_TRUE(recorder.Take().empty());
    EXPECT_EQ(m_Device->ActiveColorSurface(0), color);

    // Another face is another binding.
    EXPECT_TRUE(Bind(color, depth, 0));
    EXPECT_TRUE(BindWindow());
    EXPECT_EQ(GetInteger(GL_FRAMEBUFFER_BINDING_EXT), 0);
    EXPECT_EQ(m_Device->ActiveColorSurface(0), nullptr);
    // The indices just below and just above the four colour slots answer null as well.
    EXPECT_EQ(m_Device->ActiveColorSurface(-1), nullptr);
    EXPECT_EQ(m_Device->ActiveColorSurface(4), nullptr);
}

TEST_F(RenderTextureGLTest, ClearedColourSurfaceReadsBackTheClearColour)
{
    struct Case
    {
        RenderTextureFormat format;
        int bits[4]; // red, green, blue, alpha as stored
        GLenum internalFormat;
        GLenum srgbInternalFormat;
    };
    // Half floats are listed as 8 bits because they hold more than the byte they are read back as.
    // RGB565 stores no alpha, so its 0 bits make the expected alpha 255. ARGB32 is the one format
    // here whose internal format changes with the sRGB flag.
    const Case cases[] = {
        {kRTFormatARGB32, {8, 8, 8, 8}, GL_RGBA, GL_SRGB8_ALPHA8_EXT},
        {kRTFormatARGBHalf, {8, 8, 8, 8}, GL_RGBA16F_ARB, GL_RGBA16F_ARB},
        {kRTFormatRGB565, {5, 6, 5, 0}, GL_RGB5, GL_RGB5},
        {kRTFormatARGB4444, {4, 4, 4, 4}, GL_RGBA4, GL_RGBA4},
        {kRTFormatARGB1555, {5, 5, 5, 1}, GL_RGB5_A1, GL_RGB5_A1},
    };
    const float clear[4] = {0.25f, 0.5f, 0.75f, 0.6f};
    RenderSurfaceHandle depth = Depth(2);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.format);
        ASSERT_TRUE(GetDeviceCaps().supportsRenderTextureFormat[c.format]);
        RenderSurfaceHandle color = Color(c.format);
        ASSERT_NE(color, nullptr);
        EXPECT_EQ(InternalFormat(color), int(c.internalFormat));
        // This second surface is made just to ask for its internal format; it is never bound as a
        // target and is freed in TearDown.
        EXPECT_EQ(InternalFormat(Color(c.format, kSurfaceCreateSRGB)), int(c.srgbInternalFormat));

        ASSERT_TRUE(Bind(color, depth));
        m_Device->SetViewport(0, 0, kRT, kRT);
        Clear(clear);
        ASSERT_TRUE(BindWindow());
        RGBA expected;
        // One tolerance serves all four channels and grows to the widest step among the narrow
        // ones. For 5, 6 and 5 bits the steps are 255 / 31 = 8 and 255 / 63 = 4, so it ends at 9;
        // with eight bits everywhere it stays 1.
        int tolerance = 1;
        for (int i = 0; i < 4; ++i)
        {
            expected[i] = Quantized(clear[i], c.bits[i]);
            // Whether the driver rounds or truncates into a narrow channel is its own affair: one step either way.
            if (c.bits[i] != 0 && c.bits[i] < 8)
                tolerance = std::max(tolerance, 255 / ((1 << c.bits[i]) - 1) + 1);
        }
        EXPECT_TRUE(AllNear(ReadTexture(color), expected, tolerance));
    }
}

TEST_F(RenderTextureGLTest, SRGBSurfaceWithoutSRGBSupportIsLinear)
{
    CapsOverride saved;
    // Must be set before the surface is made, as the internal format is chosen at creation. The
    // request is not refused: the sRGB flag is dropped and a plain surface comes back.
    GetDeviceCaps().supportsSRGB = false;
    RenderSurfaceHandle color = Color(kRTFormatARGB32, kSurfaceCreateSRGB);
    ASSERT_NE(color, nullptr);
    EXPECT_EQ(InternalFormat(color), GL_RGBA);
}

TEST_F(RenderTextureGLTest, DepthWithStencilTestsDepthAndStencilAsComputed)
{
    ASSERT_TRUE(GetDeviceCaps().supportsPackedDepthStencil);
    for (bool depthTexture : {false, true})
    {
        SCOPED_TRACE(depthTexture ? "depth texture" : "depth renderbuffer");
        RenderSurfaceHandle color = Color(kRTFormatARGB32);
        RenderSurfaceHandle depth = Depth(2, depthTexture);
        ASSERT_TRUE(Bind(color, depth));
        EXPECT_EQ(GetInteger(GL_DEPTH_BITS), 24);
        EXPECT_EQ(GetInteger(GL_STENCIL_BITS), 8);
        m_Device->SetViewport(0, 0, kRT, kRT);
        const float black[4] = {0, 0, 0, 1};
        Clear(black, 0.5f);
        m_Device->ApplyBlendState(m_Device->MakeBlendState(BlendStateDesc()), 0);

        // Stencil 1 in the left half (no depth test), then green only where the stencil is 1 and in front.
        StencilStateDesc write;
        write.enabled = true;
        // Replace writes the reference value, the 1 given to ApplyStencilState below, wherever the
        // quad passes.
        write.front.passOp = write.back.passOp = kStencilOpReplace;
        m_Device->ApplyDepthState(m_Device->MakeDepthState(DepthStateDesc{false, kFuncDisabled}));
        m_Device->ApplyStencilState(m_Device->MakeStencilState(write), 1);
        // At z 0 this quad has depth 0.5, exactly the cleared value, so a less-than test would
        // reject it and no stencil would be written; hence the depth test is off. Its red must be
        // gone at the end, covered by the green.
        Quad(*m_Device, -1, 0, 0, 1, 0, 0);
        StencilStateDesc equal;
        equal.enabled = true;
        equal.front.func = equal.back.func = kFuncEqual;
        m_Device->ApplyStencilState(m_Device->MakeStencilState(equal), 1);
        m_Device->ApplyDepthState(m_Device->MakeDepthState(DepthStateDesc{true, kFuncLess}));
        // The quad spans the whole width, but the right half still has the cleared stencil 0 and
        // fails the comparison with 1, so green lands on the left alone.
        Quad(*m_Device, -1, 1, -0.5f, 0, 1, 0); // depth 0.25, in front of the cleared 0.5
        // Without stencil: blue in front in the right half, then white behind everything.
        m_Device->ApplyStencilState(m_Device->MakeStencilState(StencilStateDesc()), 0);
        Quad(*m_Device, 0, 1, -0.5f, 0, 0, 1);
        Quad(*m_Device, -1, 1, 0.5f, 1, 1, 1); // depth 0.75: behind what was drawn and the clear

        std::vector<UInt8> pixels(kRT * kRT * 4);
        // Reads the bound target, so it has to run before the window is bound again.
        ASSERT_TRUE(m_Device->ReadScreenRGBA32(0, 0, kRT, kRT, pixels.data()));
        for (int y = 0; y < kRT; ++y)
            for (int x = 0; x < kRT; ++x)
            {
                const UInt8* p = &pixels[(std::size_t(y) * kRT + x) * 4];
                const RGBA expected = x < kRT / 2 ? RGBA{0, 255, 0, 255} : RGBA{0, 0, 255, 255};
                ASSERT_TRUE(Near({p[0], p[1], p[2], p[3]}, expected)) << x << "," << y;
            }
        ASSERT_TRUE(BindWindow());
    }
}

TEST_F(RenderTextureGLTest, DepthRenderTextureHasAColourBufferOnlyWhenTheDriverNeedsOne)
{
    const float clearDepth = 0.25f;
    for (bool colorBuffer : {true, false})
    {
        SCOPED_TRACE(colorBuffer ? "with colour buffer" : "without");
        CapsOverride saved;
        GetDeviceCaps().depthTargetColorBuffer = colorBuffer;
        // Made without Color(), which takes a texture name each time. Name 0 with the depth format
        // gives the colour side of a depth-only target, with no texture and, depending on the cap
        // set above, a renderbuffer or nothing.
        RenderSurfaceHandle color = Keep(m_Device->NewColorSurface(0, kRT, kRT, kRTFormatDepth, 0));
        ASSERT_NE(color, nullptr);
        EXPECT_EQ(static_cast<GLColorSurface*>(color)->renderBuffer != 0, colorBuffer);
        RenderSurfaceHandle depth = Depth(1, true);
        ASSERT_TRUE(Bind(color, depth));
        // Draw and read buffers belong to the bound framebuffer, so they are asked for while it is
        // bound. Without a colour attachment both must be GL_NONE, or the framebuffer counts as
        // incomplete.
        EXPECT_EQ(GetInteger(GL_DRAW_BUFFER), colorBuffer ? GL_COLOR_ATTACHMENT0_EXT : GL_NONE);
        EXPECT_EQ(GetInteger(GL_READ_BUFFER), colorBuffer ? GL_COLOR_ATTACHMENT0_EXT : GL_NONE);
        m_Device->SetViewport(0, 0, kRT, kRT);
        const float white[4] = {1, 1, 1, 1};
        Clear(white, clearDepth);
        ASSERT_TRUE(BindWindow());

        m_Device->BindTextureUnit(0, depth->textureID, kTexDim2D);
        // Filled with -1, which no depth can be, so a read that writes nothing fails the
        // comparison below instead of passing by chance.
        std::vector<float> depths(kRT * kRT, -1.0f);
        GetGLFunctions().glGetTexImage(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, GL_FLOAT, depths.data());
        // The tolerance is one step of 16-bit depth: 0.25 * 65535 is 16383.75, which cannot be
        // stored exactly.
        for (float d : depths)
            ASSERT_NEAR(d, clearDepth, 1.0 / 65535);
    }
}

TEST_F(RenderTextureGLTest, MipmappedTargetRegeneratesItsLevelsOnceWhenRenderingLeavesIt)
{
    RenderSurfaceHandle color = Color(kRTFormatARGB32, kSurfaceCreateMipmap);
    RenderSurfaceHandle depth = Depth(0);
    const int lastLevel = 4; // 1 x 1
    const float first[4] = {0.2f, 0.4f, 0.6f, 0.8f};
    const float second[4] = {1.0f, 0.5f, 0.0f, 1.0f};

    ASSERT_TRUE(Bind(color, depth));
    m_Device->SetViewport(0, 0, kRT, kRT);
    Clear(first);
    // Started after the bind and the clear, so what it logs is the leaving alone. The second
    // BindWindow changes nothing and must not regenerate the levels again.
    gltest::GLCallRecorder recorder;
    recorder.Start();
    ASSERT_TRUE(BindWindow());
    EXPECT_FALSE(BindWindow());
    const std::vector<std::string> calls = recorder.Take();
    // The recorder writes enums as decimal numbers; 3553 is GL_TEXTURE_2D.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "glGenerateMipmapEXT(3553)"), 1);
    // The clear gives every texel the same colour, so averaging down to 1 x 1 keeps it and the
    // last level can be compared with the clear colour directly.
    EXPECT_TRUE(AllNear(ReadTexture(color, lastLevel), Bytes(first)));

    // While rendering goes on the levels keep what they had; leaving brings them up to date.
    ASSERT_TRUE(Bind(color, depth));
    Clear(second);
    EXPECT_TRUE(AllNear(ReadTexture(color, lastLevel), Bytes(first)));
    ASSERT_TRUE(BindWindow());
    EXPECT_TRUE(AllNear(ReadTexture(color, 1), Bytes(second)));
    EXPECT_TRUE(AllNear(ReadTexture(color, lastLevel), Bytes(second)));
}

TEST_F(RenderTextureGLTest, FreeingABoundSurfaceWarnsAndLeavesTheWindowBound)
{
    for (bool freeDepth : {false, true})
    {
        SCOPED_TRACE(freeDepth ? "depth surface freed" : "colour surface freed");
        // References, not copies, so that freeing sets the stored handles to null and TearDown
        // does not free them twice. The mipmap flag matters: regenerating levels binds the
        // texture, and binding a deleted name would create it anew.
        RenderSurfaceHandle& color = Color(kRTFormatARGB32, kSurfaceCreateMipmap);
        RenderSurfaceHandle& depth = Depth(2, true);
        // The names are noted now because the surfaces that hold them are gone once freed.
        const TextureID colorTexture = color->textureID, depthTexture = depth->textureID;
        ASSERT_TRUE(Bind(color, depth));
        LogCapture log;
        RenderSurfaceHandle& freed = freeDepth ? depth : color;
        m_Device->FreeRenderSurface(&freed);
        EXPECT_EQ(freed, nullptr);
        EXPECT_EQ(log.Count(kDestroyWarning, kSource), 1u) << log.Text();
        EXPECT_EQ(GetInteger(GL_FRAMEBUFFER_BINDING_EXT), 0);
        EXPECT_EQ(m_Device->ActiveColorSurface(0), nullptr);
        EXPECT_EQ(m_Device->ActiveDepthSurface(), nullptr);
        // The freed texture stays freed: leaving the mipmapped surface does not bring its name back.
        EXPECT_FALSE(GetGLFunctions().glIsTexture(freeDepth ? depthTexture : colorTexture));

        // The other one is no longer bound: freeing it is quiet.
        RenderSurfaceHandle& other = freeDepth ? color : depth;
        m_Device->FreeRenderSurface(&other);
        EXPECT_EQ(log.Count(kDestroyWarning, kSource), 1u);
        EXPECT_FALSE(GetGLFunctions().glIsTexture(colorTexture));
        EXPECT_FALSE(GetGLFunctions().glIsTexture(depthTexture));
    }
    // Both a null handle and a null pointer to a handle are accepted and do nothing.
    RenderSurfaceHandle none = nullptr;
    m_Device->FreeRenderSurface(&none);
    m_Device->FreeRenderSurface(nullptr);
}

TEST_F(RenderTextureGLTest, TwoColourSurfacesAreDrawnTogether)
{
    ASSERT_GE(GetDeviceCaps().supportedRenderTargetCount, 2);
    RenderSurfaceHandle big = Color(kRTFormatARGB32);
    RenderSurfaceHandle small = Color(kRTFormatARGB32, 0, kRT / 2);
    RenderSurfaceHandle depth = Depth(0);
    RenderSurfaceHandle both[2] = {big, small};
    ASSERT_TRUE(m_Device->BindRenderTargets(2, both, depth, -1));
    EXPECT_EQ(m_Device->ActiveColorSurface(1), small);
    // Both attachments must be draw buffers, or the clear below would reach the first surface
    // alone.
    EXPECT_EQ(GetInteger(GL_DRAW_BUFFER0_ARB), GL_COLOR_ATTACHMENT0_EXT);
    EXPECT_EQ(GetInteger(GL_DRAW_BUFFER1_ARB), GL_COLOR_ATTACHMENT1_EXT);
    m_Device->SetViewport(0, 0, kRT, kRT);
    const float first[4] = {0.1f, 0.3f, 0.5f, 0.7f};
    Clear(first);

    // Back to the first alone: the second keeps its pixels, and no longer limits the size drawn to.
    ASSERT_TRUE(Bind(big, depth));
    EXPECT_EQ(m_Device->ActiveColorSurface(1), nullptr);
    const float second[4] = {0.9f, 0.8f, 0.0f, 1.0f};
    // While both were bound, drawing was limited to the 8 x 8 corner they share, so the rest of
    // the big surface was not cleared. This clear has to fill all 16 x 16 for the last check to
    // pass.
    Clear(second);
    ASSERT_TRUE(BindWindow());
    EXPECT_TRUE(AllNear(ReadTexture(small), Bytes(first)));
    EXPECT_TRUE(AllNear(ReadTexture(big), Bytes(second)));
}

TEST_F(RenderTextureGLTest, CubeFacesAreRenderedAndCopiedSeparately)
{
    RenderSurfaceHandle cube = Color(kRTFormatARGB32, kSurfaceCreateCubemap);
    RenderSurfaceHandle depth = Depth(2);
    const float colors[3][4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
    m_Device->SetViewport(0, 0, kRT, kRT);
    ASSERT_TRUE(Bind(cube, depth, 2));
    Clear(colors[0]);
    ASSERT_TRUE(Bind(cube, depth, -1)); // no face: the first one
    Clear(colors[1]);
    ASSERT_TRUE(BindWindow());
    m_Device->SetViewport(0, 0, kSize, kSize);
    Clear(colors[2]);
    // The source is the bound window, its lower left 16 x 16 pixels, and the destination is face
    // 3. Faces count from positive X, which the reads below follow by adding the face number to
    // that enum.
    m_Device->CopyScreenToSurface(cube, 3, 0, 0, kRT, kRT);

    EXPECT_TRUE(AllNear(ReadTexture(cube, 0, GL_TEXTURE_CUBE_MAP_POSITIVE_X + 2), Bytes(colors[0])));
    EXPECT_TRUE(AllNear(ReadTexture(cube, 0, GL_TEXTURE_CUBE_MAP_POSITIVE_X), Bytes(colors[1])));
    EXPECT_TRUE(AllNear(ReadTexture(cube, 0, GL_TEXTURE_CUBE_MAP_POSITIVE_X + 3), Bytes(colors[2])));
}

TEST_F(RenderTextureGLTest, CopyScreenToSurfaceTakesTheRectangle)
{
    const float outside[4] = {0.2f, 0.2f, 0.2f, 1.0f};
    const float inside[4] = {0.8f, 0.1f, 0.4f, 1.0f};
    Clear(outside);
    // The rectangle is x, y, width, height, so it covers columns 8 to 15 and rows 4 to 11 of the
    // window.
    m_Device->SetScissorRect(8, 4, 8, 8);
    Clear(inside);
    m_Device->DisableScissor();

    RenderSurfaceHandle color = Color(kRTFormatARGB32);
    const int fromX = 4, fromY = 0;
    // The copy starts at window column 4, so texel (4, 4) shows window pixel (8, 4), the first
    // corner of the inner rectangle. As x and y are shifted differently, swapped offsets would
    // show up.
    m_Device->CopyScreenToSurface(color, -1, fromX, fromY, kRT, kRT);
    // A null destination is accepted; the texels read below must come from the copy before it.
    m_Device->CopyScreenToSurface(nullptr, -1, 0, 0, kRT, kRT);

    const std::vector<RGBA> texels = ReadTexture(color);
    for (int v = 0; v < kRT; ++v)
        for (int u = 0; u < kRT; ++u)
        {
            const int x = fromX + u, y = fromY + v;
            const bool inRect = x >= 8 && x < 16 && y >= 4 && y < 12;
            ASSERT_TRUE(Near(texels[std::size_t(v) * kRT + u], Bytes(inRect ? inside : outside))) << u << "," << v;
        }
}

TEST_F(RenderTextureGLTest, UnsupportedRequestsMakeNoSurface)
{
    // The values just outside both ends of the format range are refused with a null handle, which
    // Keep stores and TearDown passes over.
    EXPECT_EQ(Color(-1), nullptr);
    EXPECT_EQ(Color(kRenderTextureFormatCount), nullptr);
    EXPECT_EQ(Color(kRTFormatShadowMap), nullptr) << "no shadow-map textures here";
    RenderSurfaceHandle byDefault = Color(kRTFormatDefault);
    ASSERT_NE(byDefault, nullptr);
    // The surface records the format actually chosen, not the default it was asked for.
    EXPECT_EQ(byDefault->format, kRTFormatARGB32);

    CapsOverride saved;
    GetDeviceCaps().supportsRenderTextures = false;
    EXPECT_EQ(Color(kRTFormatARGB32), nullptr);
    EXPECT_EQ(Depth(2), nullptr);
}

TEST_F(RenderTextureGLTest, MemoryStatisticsCountSurfacesAndTexturesUntilFreed)
{
    // Held by reference, so each check below reads the current counts. The starting values are
    // subtracted because the fixture's own setup may have counted something already.
    const GfxDeviceMemoryStats& memory = m_Device->GetMemoryStats();
    const SInt64 startRT = memory.renderTextureBytes, startTextures = memory.textureBytes;
    struct Case
    {
        RenderTextureFormat format;
        UInt32 flags;
        SInt64 bytes; // of a 16 x 16 colour surface
    };
    // Expected sizes are bytes per pixel times area, times six for a cube. A mip chain is counted
    // as a third more in whole numbers: 1024 + 341 = 1365, one byte above the exact sum of the
    // levels, 1364.
    const Case cases[] = {
        {kRTFormatARGB32, 0, 16 * 16 * 4},
        {kRTFormatARGBHalf, 0, 16 * 16 * 8},
        {kRTFormatARGB32, kSurfaceCreateCubemap, 6 * 16 * 16 * 4},
        {kRTFormatARGB32, kSurfaceCreateMipmap, 16 * 16 * 4 + 16 * 16 * 4 / 3},
    };
    for (const Case& c : cases)
    {
        RenderSurfaceHandle& surface = Color(c.format, c.flags, 16);
        ASSERT_NE(surface, nullptr);
        EXPECT_EQ(memory.renderTextureBytes - startRT, c.bytes) << c.format << " flags " << c.flags;
        m_Device->FreeRenderSurface(&surface);
        EXPECT_EQ(memory.renderTextureBytes, startRT);
    }
    RenderSurfaceHandle& depth16 = Depth(1, true, 16);
    RenderSurfaceHandle& depth24 = Depth(2, false, 16);
    // The 16-bit surface counts 512 bytes and the 24-bit one 1024, as its stencil fills the fourth
    // byte.
    EXPECT_EQ(memory.renderTextureBytes - startRT, 16 * 16 * 2 + 16 * 16 * 4);
    m_Device->FreeRenderSurface(&depth16);
    m_Device->FreeRenderSurface(&depth24);
    EXPECT_EQ(memory.renderTextureBytes, startRT);

    // A texture counts what was sent of it; sending it again replaces the count, freeing it takes it off.
    const TextureID texture = m_Device->NewTextureID();
    // Twice the size of the top level, 512 bytes, which leaves room for the whole chain of 340
    // that the first send reads.
    std::vector<UInt8> pixels(8 * 8 * 4 * 2, 0x80);
    m_Device->SendTexture2D(texture, kTexDim2D, pixels.data(), int(pixels.size()), 8, 8, kTexFormatRGBA32, 4, 0, 0, 0,
                            0);
    // Four levels of 8, 4, 2 and 1 texels a side make 85 texels, or 340 bytes. The second send has
    // one level, and the count must drop to 256 rather than grow to 596.
    EXPECT_EQ(memory.textureBytes - startTextures, (64 + 16 + 4 + 1) * 4);
    m_Device->SendTexture2D(texture, kTexDim2D, pixels.data(), int(pixels.size()), 8, 8, kTexFormatRGBA32, 1, 0, 0, 0,
                            0);
    EXPECT_EQ(memory.textureBytes - startTextures, 64 * 4);
    // This texture belongs to no surface, so TearDown would not free it.
    m_Device->FreeTexture(texture);
    EXPECT_EQ(memory.textureBytes, startTextures);
}
