// Texture uploads of the OpenGL device on Mesa, read back with glGetTexImage and compared with the texels the tests
// wrote (converted here to what the API stores); a textured quad drawn through the fixed-function units; and reading
// the screen into images with offsets and rectangles that overhang the image or the screen.

#include "Runtime/GfxDevice/LustrelRecords.h"
#include "Runtime/GfxDevice/opengl/GLTextureUnits.h"
#include "Runtime/GfxDevice/opengl/Tests/GfxDeviceGLTestSupport.h"
#include "Runtime/Graphics/DXTCompression.h"
#include "Runtime/Graphics/Image.h"

#include <algorithm>
#include <array>
#include <cstring>

using gltest::GfxDeviceGLTest;

namespace
{
using RGBA = std::array<int, 4>;

// A texel pattern that differs in every channel and from texel to texel.
RGBA Texel(int x, int y, int level, int salt = 0)
{
    // Masking wraps values that leave the byte range, negative ones included: at x 3, y 3, level
    // 0, salt 155 the alpha is 255 - 51 - 87 - 155 = -38, which becomes 218. The result depends on
    // the arguments alone, so a test can compute the same texel again for comparison. Salt does
    // not reach the blue channel.
    return {(x * 37 + y * 11 + level * 50 + salt) & 0xFF, (x * 5 + y * 61 + level * 90 + salt * 3) & 0xFF,
            (200 - x * 13 - y * 7 + level * 20) & 0xFF, (255 - x * 17 - y * 29 - level * 40 - salt) & 0xFF};
}

// Writes one texel in a format's bytes; answers the value the API stores for it, as RGBA bytes.
RGBA WriteTexel(TextureFormat format, UInt8* p, const RGBA& c)
{
    switch (format)
    {
    case kTexFormatRGBA32:
        for (int i = 0; i < 4; ++i)
            p[i] = UInt8(c[i]);
        return c;
    case kTexFormatARGB32:
        // The bytes lie in memory as A, R, G, B, while the answer stays in R, G, B, A order
        // because that is how ReadLevel asks for texels.
        p[0] = UInt8(c[3]), p[1] = UInt8(c[0]), p[2] = UInt8(c[1]), p[3] = UInt8(c[2]);
        return c;
    case kTexFormatRGB565:
    {
        // Keeps the top 5, 6 and 5 bits of the channels. A red of 200 becomes 200 >> 3 = 25, and
        // the return value expands it to 25 * 255 / 31 = 205. The division truncates, so the
        // stored value may differ by one, which is why the RGB565 case below has a tolerance of 1.
        const int r = c[0] >> 3, g = c[1] >> 2, b = c[2] >> 3;
        const UInt16 word = UInt16((r << 11) | (g << 5) | b);
        // The word is copied in the machine's own byte order, and memcpy puts no alignment demand
        // on p.
        std::memcpy(p, &word, 2);
        return {r * 255 / 31, g * 255 / 63, b * 255 / 31, 255};
    }
    case kTexFormatAlpha8:
        // Only alpha is stored; reading such a texture as RGBA gives zero for the three colours.
        p[0] = UInt8(c[3]);
        return {0, 0, 0, c[3]};
    default:
        // Marks the test as failed but lets it run on, so a new format in a test table needs its
        // own case here before its comparisons mean anything.
        ADD_FAILURE() << "no writer for format " << format;
        return {};
    }
}

// A mip chain of the pattern in a plain format, and the RGBA the API should hold for each level.
struct Chain
{
    // The levels follow each other from the largest down, without padding between rows or levels.
    // The expected texels are indexed by level first, then by y * width + x within that level.
    std::vector<UInt8> data;
    std::vector<std::vector<RGBA>> expected;
};
// Fills both halves of a Chain in one pass: WriteTexel puts the encoded bytes into a small buffer
// and answers the texel to expect, so data and expectation cannot drift apart. The format must be
// one WriteTexel knows, with at most four bytes per texel.
Chain MakeChain(TextureFormat format, int width, int height, int levels, int salt = 0)
{
    Chain chain;
    const int bpp = TextureFormatBytesPerPixel(format);
    for (int level = 0; level < levels; ++level)
    {
        std::vector<RGBA> expected;
        for (int y = 0; y < height; ++y)
        {
            for (int x = 0; x < width; ++x)
            {
                UInt8 bytes[4];
                expected.push_back(WriteTexel(format, bytes, Texel(x, y, level, salt)));
                chain.data.insert(chain.data.end(), bytes, bytes + bpp);
            }
        }
        chain.expected.push_back(expected);
        // Each side halves separately and stops at 1, so 8x4 goes on to 4x2, 2x1 and 1x1.
        width = std::max(width / 2, 1);
        height = std::max(height / 2, 1);
    }
    return chain;
}

std::vector<RGBA> ToRGBA(const std::vector<UInt8>& bytes)
{
    std::vector<RGBA> out;
    for (std::size_t i = 0; i + 3 < bytes.size(); i += 4)
        out.push_back({bytes[i], bytes[i + 1], bytes[i + 2], bytes[i + 3]});
    return out;
}

// What the bound texture holds at a level, as RGBA bytes.
std::vector<RGBA> ReadLevel(unsigned target, int level, int texels)
{
    // The texture has to be bound on the active unit first; the tests do that with BindTextureUnit
    // on unit 0. The count must cover the whole level, since glGetTexImage writes all of it
    // without knowing the size of the buffer.
    const GLFunctions& gl = GetGLFunctions();
    std::vector<UInt8> bytes(std::size_t(texels) * 4);
    gl.glPixelStorei(GL_PACK_ALIGNMENT, 1);
    gl.glGetTexImage(target, level, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
    return ToRGBA(bytes);
}

int LevelParameter(unsigned target, int level, unsigned name)
{
    // Stays 0 if the call fails and writes nothing, so a failed query cannot return a stray value.
    int value = 0;
    GetGLFunctions().glGetTexLevelParameteriv(target, level, name, &value);
    return value;
}

::testing::AssertionResult SameTexels(const std::vector<RGBA>& actual, const std::vector<RGBA>& expected, int tolerance)
{
    // Comparing the sizes first keeps the indexing below in range and makes a short read a failure
    // instead of a partial match.
    if (actual.size() != expected.size())
        return ::testing::AssertionFailure() << actual.size() << " texels, expected " << expected.size();
    for (std::size_t i = 0; i < actual.size(); ++i)
    {
        for (int c = 0; c < 4; ++c)
        {
            if (std::abs(actual[i][c] - expected[i][c]) > tolerance)
                return ::testing::AssertionFailure()
                       << "texel " << i << " channel " << c << ": " << actual[i][c] << " expected " << expected[i][c];
        }
    }
    return ::testing::AssertionSuccess();
}

// RGBA pixels of a width x height picture, compressed to DXT5 level by level (each level the pattern of its own),
// with the RGBA our decoder gives for each level.
Chain MakeDXT5Chain(int width, int height, int levels)
{
    Chain chain;
    for (int level = 0; level < levels; ++level)
    {
        std::vector<UInt8> rgba;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                for (int v : Texel(x, y, level))
                    rgba.push_back(UInt8(v));
        // DXT5 works in blocks of 4x4 texels with 16 bytes each, so even the 2x2 and 1x1 levels
        // take a full block. An 8x8 chain of four levels is 64 + 16 + 16 + 16 = 112 bytes.
        std::vector<UInt8> blocks(std::size_t(CalculateImageSize(width, height, kTexFormatDXT5)));
        CompressImageDXT(width, height, rgba.data(), blocks.data(), true);
        // Rounds each side up to whole blocks, as the decoder is given room for complete blocks: 8
        // stays 8, while 2 and 1 become 4.
        const int paddedWidth = std::max(4, (width + 3) & ~3), paddedHeight = std::max(4, (height + 3) & ~3);
        std::vector<UInt8> decoded(std::size_t(paddedWidth) * paddedHeight * 4);
        EXPECT_TRUE(DecompressDXTImage(kTexFormatDXT5, width, height, blocks.data(), paddedWidth, decoded.data()));
        std::vector<RGBA> expected;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
            {
                // Rows in the decoded buffer are paddedWidth apart, and only the width x height
                // corner holds real texels. For a 2x2 level the second row starts at texel 4, not
                // 2.
                const UInt8* p = &decoded[(std::size_t(y) * paddedWidth + x) * 4];
                expected.push_back({p[0], p[1], p[2], p[3]});
            }
        chain.expected.push_back(expected);
        chain.data.insert(chain.data.end(), blocks.begin(), blocks.end());
        width = std::max(width / 2, 1);
        height = std::max(height / 2, 1);
    }
    return chain;
}

// Restores the process-wide capability record when a test changed it.
class CapsOverride
{
public:
    // Copies the whole record, so the object must be created before the first change. The arrow
    // operator reaches the live record rather than the copy, and the destructor writes the copy
    // back even when an ASSERT leaves the test early.
    CapsOverride() : m_Saved(GetDeviceCaps()) {}
    ~CapsOverride() { GetDeviceCaps() = m_Saved; }
    DeviceCaps* operator->() { return &GetDeviceCaps(); }

private:
    DeviceCaps m_Saved;
};

// Searching backwards from position 0 can only match at the very start, so this is a prefix test.
// A count for glCompressedTexImage2DARB therefore leaves out the glCompressedTexSubImage2DARB
// calls, and a prefix that ends in a comma after the level does not match a longer number.
int Count(const std::vector<std::string>& calls, const std::string& prefix)
{
    return int(
        std::count_if(calls.begin(), calls.end(), [&](const std::string& c) { return c.rfind(prefix, 0) == 0; }));
}
} // namespace

TEST_F(GfxDeviceGLTest, PlainFormatsReadBackAsTheirTexelsAtEveryLevel)
{
    struct Case
    {
        const char* what;
        TextureFormat format;
        // Sets supportsBGRA for the case. ARGB32 runs with it on and off, and both runs must read
        // back the same texels without any tolerance.
        bool bgra;
        int tolerance;
    } cases[] = {
        {"RGBA32", kTexFormatRGBA32, true, 0},
        {"ARGB32", kTexFormatARGB32, true, 0},
        {"ARGB32 through RGBA32", kTexFormatARGB32, false, 0},
        {"RGB565", kTexFormatRGB565, true, 1},
        {"Alpha8", kTexFormatAlpha8, true, 0},
    };
    const int width = 8, height = 4, levels = 4; // 8x4, 4x2, 2x1, 1x1
    for (const Case& c : cases)
    {
        // Lives inside the loop, so the capabilities are restored before the next case sets its
        // own.
        CapsOverride caps;
        caps->supportsBGRA = c.bgra;
        const Chain chain = MakeChain(c.format, width, height, levels);
        const TextureID texture = m_Device->NewTextureID();
        m_Device->SendTexture2D(texture, kTexDim2D, chain.data.data(), int(chain.data.size()), width, height, c.format,
                                levels, 0, 0, 0, 0);
        m_Device->BindTextureUnit(0, texture, kTexDim2D);
        for (int level = 0, w = width, h = height; level < levels;
             ++level, w = std::max(w / 2, 1), h = std::max(h / 2, 1))
        {
            EXPECT_EQ(LevelParameter(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH), w) << c.what;
            EXPECT_TRUE(SameTexels(ReadLevel(GL_TEXTURE_2D, level, w * h), chain.expected[level], c.tolerance))
                << c.what << " level " << level;
        }
        // Reading the error also clears it, so an error shows up under the case that caused it.
        EXPECT_EQ(GetGLFunctions().glGetError(), unsigned(GL_NO_ERROR)) << c.what;
        m_Device->FreeTexture(texture);
    }
}

TEST_F(GfxDeviceGLTest, DXT5ChainsMatchOurDecoderWithAndWithoutCompressionSupport)
{
    // One set of blocks and one set of decoded texels serve both runs, so the compressed and the
    // decoded upload are held to the same picture.
    const Chain chain = MakeDXT5Chain(8, 8, 4); // 8x8, 4x4, 2x2, 1x1
    for (bool s3tc : {true, false})
    {
        CapsOverride caps;
        caps->supportsS3TC = s3tc;
        const TextureID texture = m_Device->NewTextureID();
        m_Device->SendTexture2D(texture, kTexDim2D, chain.data.data(), int(chain.data.size()), 8, 8, kTexFormatDXT5, 4,
                                0, 0, 0, 0);
        m_Device->BindTextureUnit(0, texture, kTexDim2D);
        const unsigned internal = LevelParameter(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT);
        // Checks both directions: with support the driver must hold DXT5 blocks, and without it
        // the texture must have some other internal format. Otherwise the second run could pass
        // without the decoder having been used.
        EXPECT_EQ(internal == GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, s3tc) << std::hex << internal;
        // The driver's own decoder may round interpolated colours differently from ours.
        const int tolerance = s3tc ? 3 : 0;
        for (int level = 0, size = 8; level < 4; ++level, size = std::max(size / 2, 1))
            EXPECT_TRUE(SameTexels(ReadLevel(GL_TEXTURE_2D, level, size * size), chain.expected[level], tolerance))
                << (s3tc ? "compressed" : "decoded") << " level " << level;
        EXPECT_EQ(GetGLFunctions().glGetError(), unsigned(GL_NO_ERROR));
        m_Device->FreeTexture(texture);
    }
}

TEST_F(GfxDeviceGLTest, ExistingTexturesAreRefilledExceptCompressedLevelsBelowOneBlock)
{
    const Chain dxt = MakeDXT5Chain(8, 8, 4);
    const TextureID texture = m_Device->NewTextureID();
    m_Device->SendTexture2D(texture, kTexDim2D, dxt.data.data(), int(dxt.data.size()), 8, 8, kTexFormatDXT5, 4, 0, 0, 0,
                            0);
    // Recording starts after the first upload, so the list holds only the calls made when the same
    // texture is sent a second time.
    gltest::GLCallRecorder recorder;
    recorder.Start();
    m_Device->SendTexture2D(texture, kTexDim2D, dxt.data.data(), int(dxt.data.size()), 8, 8, kTexFormatDXT5, 4, 0, 0, 0,
                            0);
    std::vector<std::string> calls = recorder.Take();
    // 8x8 and 4x4 are refilled; the 2 x 2 level forces full uploads from there on.
    EXPECT_EQ(Count(calls, "glCompressedTexSubImage2DARB(3553,0,"), 1);
    EXPECT_EQ(Count(calls, "glCompressedTexSubImage2DARB(3553,1,"), 1);
    EXPECT_EQ(Count(calls, "glCompressedTexImage2DARB(3553,2,"), 1);
    EXPECT_EQ(Count(calls, "glCompressedTexImage2DARB(3553,3,"), 1);
    // With levels 2 and 3 matched above, a total of two proves that levels 0 and 1 were not
    // specified in full as well.
    EXPECT_EQ(Count(calls, "glCompressedTexImage2DARB"), 2);

    // The re-create flag specifies every level again.
    m_Device->SendTexture2D(texture, kTexDim2D, dxt.data.data(), int(dxt.data.size()), 8, 8, kTexFormatDXT5, 4, 1, 0, 0,
                            0);
    calls = recorder.Take();
    EXPECT_EQ(Count(calls, "glCompressedTexImage2DARB"), 4);
    EXPECT_EQ(Count(calls, "glCompressedTexSubImage2DARB"), 0);
    EXPECT_EQ(GetGLFunctions().glGetError(), unsigned(GL_NO_ERROR));
    m_Device->FreeTexture(texture);

    // A plain texture is refilled with sub-images, and the new texels are what it holds.
    const Chain first = MakeChain(kTexFormatRGBA32, 4, 4, 1, 0), second = MakeChain(kTexFormatRGBA32, 4, 4, 1, 9);
    const TextureID plain = m_Device->NewTextureID();
    m_Device->SendTexture2D(plain, kTexDim2D, first.data.data(), 0, 4, 4, kTexFormatRGBA32, 1, 0, 0, 0, 0);
    // Throws away the calls of the first upload; they would otherwise be counted with those of the
    // refill.
    recorder.Take();
    m_Device->SendTexture2D(plain, kTexDim2D, second.data.data(), 0, 4, 4, kTexFormatRGBA32, 1, 0, 0, 0, 0);
    calls = recorder.Take();
    EXPECT_EQ(Count(calls, "glTexSubImage2D(3553,0,0,0,4,4,"), 1);
    EXPECT_EQ(Count(calls, "glTexImage2D"), 0);
    m_Device->BindTextureUnit(0, plain, kTexDim2D);
    EXPECT_TRUE(SameTexels(ReadLevel(GL_TEXTURE_2D, 0, 16), second.expected[0], 0));
    m_Device->FreeTexture(plain);
}

TEST_F(GfxDeviceGLTest, LevelsOverTheMaximumSizeStartLowerOrAreScaledDown)
{
    CapsOverride caps;
    // With a limit of 16 the 64x64 and 32x32 levels are too large. A chain of seven levels keeps 7
    // - 2 = 5: 16, 8, 4, 2 and 1.
    caps->maxTextureSize = 16;
    struct Case
    {
        const char* what;
        TextureFormat format;
        int mipCount;
        int expectedLevels;
    } cases[] = {
        // a chain starts at its 16 x 16 level; a lone level is decoded where compressed and scaled down
        {"RGBA32 chain", kTexFormatRGBA32, 7, 5},
        {"RGBA32 alone", kTexFormatRGBA32, 1, 1},
        {"DXT5 chain", kTexFormatDXT5, 7, 5},
        {"DXT5 alone", kTexFormatDXT5, 1, 1},
    };
    const UInt8 color[4] = {40, 120, 200, 160}; // uniform, so scaling and block coding keep it exactly
    for (const Case& c : cases)
    {
        std::vector<UInt8> rgba;
        for (int i = 0; i < 64 * 64; ++i)
            rgba.insert(rgba.end(), color, color + 4);
        std::vector<UInt8> data;
        for (int level = 0, size = 64; level < c.mipCount; ++level, size /= 2)
        {
            if (c.format == kTexFormatDXT5)
            {
                std::vector<UInt8> blocks(std::size_t(CalculateImageSize(size, size, kTexFormatDXT5)));
                // Since the picture has one colour, the first size * size texels of the 64x64
                // buffer serve as the source for each smaller level too.
                CompressImageDXT(size, size, rgba.data(), blocks.data(), true);
                data.insert(data.end(), blocks.begin(), blocks.end());
            }
            else
            {
                data.insert(data.end(), rgba.begin(), rgba.begin() + size * size * 4);
            }
        }
        // Block coding stores its end colours with fewer bits, so the expected colour for DXT5 is
        // what our decoder gives for the first 4x4 block of the data rather than the colour put
        // in.
        std::vector<UInt8> decoded(16 * 4);
        if (c.format == kTexFormatDXT5)
            DecompressDXTImage(kTexFormatDXT5, 4, 4, data.data(), 4, decoded.data());
        const RGBA expected = c.format == kTexFormatDXT5 ? RGBA{decoded[0], decoded[1], decoded[2], decoded[3]}
                                                         : RGBA{color[0], color[1], color[2], color[3]};

        const TextureID texture = m_Device->NewTextureID();
        m_Device->SendTexture2D(texture, kTexDim2D, data.data(), int(data.size()), 64, 64, c.format, c.mipCount, 0, 0,
                                0, 0);
        EXPECT_EQ(GetGLFunctions().glGetError(), unsigned(GL_NO_ERROR)) << c.what;
        m_Device->BindTextureUnit(0, texture, kTexDim2D);
        for (int level = 0, size = 16; level < c.expectedLevels; ++level, size /= 2)
        {
            // An ASSERT rather than an EXPECT, because ReadLevel sizes its buffer from this number
            // and a larger level would be written past its end.
            ASSERT_EQ(LevelParameter(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH), size) << c.what << " level " << level;
            EXPECT_TRUE(SameTexels(ReadLevel(GL_TEXTURE_2D, level, size * size),
                                   std::vector<RGBA>(std::size_t(size * size), expected), 3))
                << c.what << " level " << level;
        }
        // The level after the last one has width 0, which means it was never specified. This
        // catches an upload that keeps more levels than it should.
        EXPECT_EQ(LevelParameter(GL_TEXTURE_2D, c.expectedLevels, GL_TEXTURE_WIDTH), 0) << c.what;
        m_Device->FreeTexture(texture);
    }
}

// Tests the two layouts in which one block of data holds several pictures: the cube stores a whole
// mip chain per face, one face after another, and the volume stores all slices of a level before
// the next level begins.
TEST_F(GfxDeviceGLTest, CubeFacesAndVolumeLevelsLandWhereTheirDataSays)
{
    // Six faces of 4 x 4 with three levels each, every face its own pattern.
    std::vector<UInt8> cube;
    std::vector<Chain> faces;
    for (int face = 0; face < 6; ++face)
    {
        // Each face gets its own salt, from 0 to 155 in steps of 31, so faces that end up swapped
        // do not match.
        faces.push_back(MakeChain(kTexFormatRGBA32, 4, 4, 3, face * 31));
        cube.insert(cube.end(), faces.back().data.begin(), faces.back().data.end());
    }
    // The distance from one face to the next, including its smaller levels: (16 + 4 + 1) texels *
    // 4 bytes = 84, which makes 504 bytes for the cube.
    const int faceBytes = int(faces[0].data.size());
    const TextureID cubeTexture = m_Device->NewTextureID();
    m_Device->SendTextureCube(cubeTexture, cube.data(), int(cube.size()), faceBytes, 4, kTexFormatRGBA32, 3, 0, 0);
    m_Device->BindTextureUnit(0, cubeTexture, kTexDimCUBE);
    // The six face targets have consecutive values from positive X on, so adding the face index
    // selects the target in the order of the data.
    for (int face = 0; face < 6; ++face)
        for (int level = 0, size = 4; level < 3; ++level, size /= 2)
            EXPECT_TRUE(SameTexels(ReadLevel(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, level, size * size),
                                   faces[face].expected[level], 0))
                << "face " << face << " level " << level;
    m_Device->FreeTexture(cubeTexture);

    // A 4 x 4 x 4 volume whose levels halve in depth too: 4x4x4, 2x2x2, 1x1x1.
    std::vector<UInt8> volume;
    std::vector<std::vector<RGBA>> expected(3);
    for (int level = 0, size = 4; level < 3; ++level, size /= 2)
    {
        for (int z = 0; z < size; ++z)
            for (int y = 0; y < size; ++y)
                for (int x = 0; x < size; ++x)
                {
                    UInt8 bytes[4];
                    // Adding 4 * z to the row gives each slice a range of rows of its own, so
                    // slices in the wrong order are noticed. Row 0 of slice 1 uses the pattern of
                    // row 4.
                    expected[level].push_back(WriteTexel(kTexFormatRGBA32, bytes, Texel(x, y + 4 * z, level)));
                    volume.insert(volume.end(), bytes, bytes + 4);
                }
    }
    const TextureID volumeTexture = m_Device->NewTextureID();
    m_Device->SendTexture3D(volumeTexture, volume.data(), int(volume.size()), 4, 4, 4, kTexFormatRGBA32, 3, 0);
    m_Device->BindTextureUnit(0, volumeTexture, kTexDim3D);
    for (int level = 0, size = 4; level < 3; ++level, size /= 2)
    {
        EXPECT_EQ(LevelParameter(GL_TEXTURE_3D, level, GL_TEXTURE_DEPTH), size) << "level " << level;
        // Reading a 3D target returns all slices of the level together, x fastest and z slowest,
        // the same order in which the loops above filled the expected texels.
        EXPECT_TRUE(SameTexels(ReadLevel(GL_TEXTURE_3D, level, size * size * size), expected[level], 0))
            << "level " << level;
    }
    EXPECT_EQ(GetGLFunctions().glGetError(), unsigned(GL_NO_ERROR));
    m_Device->FreeTexture(volumeTexture);
}

namespace
{
// A 2 x 2 ARGB32 texture stretched over the whole surface with nearest sampling, through one fixed-function
// stage (texture x white vertex colour). Answers the texels as RGBA, bottom row first.
std::array<RGBA, 4> DrawTexturedQuad(GfxDeviceGL& device)
{
    // Texel i sits at column i % 2 and row i / 2: 0 is bottom left, 1 bottom right, 2 top left and
    // 3 top right. QuadPixel relies on this order.
    std::array<RGBA, 4> texels;
    UInt8 data[16];
    for (int i = 0; i < 4; ++i)
    {
        // Opaque, so the read-back into alpha-only images has a known value.
        RGBA texel = Texel(i % 2, i / 2, 0, 100);
        texel[3] = 255;
        texels[i] = WriteTexel(kTexFormatARGB32, data + 4 * i, texel);
    }
    const TextureID texture = device.NewTextureID();
    device.SendTexture2D(texture, kTexDim2D, data, 16, 2, 2, kTexFormatARGB32, 1, 0, 0, 0, 0);
    device.SetSamplerParams(texture, kTexDim2D, 0, 1, 1, false, 0);

    using namespace CombineWord;
    CombinerStage stage;
    // Texture times vertex colour leaves the texels unchanged because the vertices below are drawn
    // with 1 in all four channels.
    stage.colorCombiner =
        Make(kCombSrcTexture, kCombOperandSrcColor, kCombOpModulate, kCombSrcPrimaryColor, kCombOperandSrcColor, 1);
    stage.alphaCombiner =
        Make(kCombSrcTexture, kCombOperandSrcAlpha, kCombOpModulate, kCombSrcPrimaryColor, kCombOperandSrcAlpha, 1);
    TextureCombinersHandle handle = device.BuildCombiners(1, &stage, nullptr, false, false);
    EXPECT_NE(handle, nullptr);
    TexEnvStageState state;
    state.textureID = texture;
    state.flags = UInt32(kTexDim2D) | kStageIdentityMatrix;
    state.matrix = Matrix4x4f::identity;
    const Vector4f color;

    const float black[4] = {0, 0, 0, 0};
    device.Clear(kGfxClearAll, black, 1.0f, 0);
    // The depth test is off, so the quad covers the surface whatever depth values are there.
    device.ApplyDepthState(device.MakeDepthState(DepthStateDesc{false, kFuncDisabled}));
    device.ApplyPreparedTextureStages(handle, &state, &color);
    device.ImmBegin(kPrimitiveQuads);
    device.ImmColor(1, 1, 1, 1);
    const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (const auto& corner : corners)
    {
        // The coordinate is set before its vertex, which takes the current one. Mapping (corner +
        // 1) / 2 turns -1 into 0 and 1 into 1, so the texture spans the surface exactly once.
        device.ImmTexCoordAll((corner[0] + 1) / 2, (corner[1] + 1) / 2, 0);
        device.ImmVertex(corner[0], corner[1], 0);
    }
    device.ImmEnd();
    // The picture is already drawn at this point, so the callers need only the returned texels and
    // have nothing to release.
    device.ReleaseCombiners(&handle);
    device.FreeTexture(texture);
    return texels;
}

// The texel the quad shows at a surface pixel (bottom row first).
RGBA QuadPixel(const std::array<RGBA, 4>& texels, int x, int y, int size)
{
    // Multiplying before dividing matters, as x / size alone would be 0 for every pixel. On a
    // surface of 32, pixel (20, 13) gives row 26 / 32 = 0 and column 40 / 32 = 1, hence texel 1.
    return texels[(y * 2 / size) * 2 + x * 2 / size];
}
} // namespace

TEST_F(GfxDeviceGLTest, TexturedQuadShowsTheUploadedTexels)
{
    const std::array<RGBA, 4> texels = DrawTexturedQuad(*m_Device);
    EXPECT_EQ(GetGLFunctions().glGetError(), unsigned(GL_NO_ERROR));
    const std::vector<UInt8> pixels = ReadSurface();
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
        {
            const UInt8* p = &pixels[(std::size_t(y) * kSize + x) * 4];
            // Stops at the first wrong pixel instead of reporting each one of the surface.
            ASSERT_TRUE(SameTexels({{p[0], p[1], p[2], p[3]}}, {QuadPixel(texels, x, y, kSize)}, 1)) << x << "," << y;
        }
}

TEST_F(GfxDeviceGLTest, ReadPixelsToImageClipsToTheImageAndTheScreen)
{
    const std::array<RGBA, 4> texels = DrawTexturedQuad(*m_Device);
    // Fills the image before each read, so pixels outside the clipped rectangle can be shown to be
    // untouched.
    const UInt8 sentinel = 0x5A;
    struct Case
    {
        const char* what;
        // The rectangle is given in screen pixels and the destination in image pixels; clipping
        // one has to shift the other. With destination (-2, -1) and source (10, 10), image pixel
        // (0, 0) receives screen pixel (12, 11). With source (-3, -2) and destination (1, 1), the
        // first image pixel written is (4, 3), from screen pixel (0, 0).
        int x, y, width, height, destX, destY;
        // The expected answer: true if part of the rectangle lands in the image, false if nothing
        // is left after clipping. In the false cases all 64 pixels must still hold the sentinel.
        bool read;
    } cases[] = {
        {"inside, at an offset", 14, 13, 4, 5, 2, 3, true},
        {"overhangs the image", 10, 10, 8, 8, 5, 6, true},
        {"negative destination", 10, 10, 4, 4, -2, -1, true},
        {"overhangs the screen's origin", -3, -2, 6, 6, 1, 1, true},
        {"overhangs the screen's far side", 29, 30, 6, 6, 0, 0, true},
        {"entirely off the image", 0, 0, 4, 4, 8, 0, false},
        {"entirely off the screen", -8, 0, 4, 4, 0, 0, false},
    };
    for (const Case& c : cases)
    {
        Image image(8, 8, kTexFormatARGB32);
        std::memset(image.GetImageData(), sentinel, std::size_t(image.GetRowBytes()) * 8);
        EXPECT_EQ(m_Device->ReadPixelsToImage(&image, c.x, c.y, c.width, c.height, c.destX, c.destY), c.read) << c.what;
        for (int iy = 0; iy < 8; ++iy)
            for (int ix = 0; ix < 8; ++ix)
            {
                // The screen pixel that lands here, if any.
                const int sx = c.x + ix - c.destX, sy = c.y + iy - c.destY;
                // A pixel counts as covered when it lies within the requested rectangle and its
                // source lies on the screen. This is worked out per image pixel, independently of
                // how the device clips its rectangle.
                const bool covered = ix - c.destX >= 0 && ix - c.destX < c.width && iy - c.destY >= 0 &&
                                     iy - c.destY < c.height && sx >= 0 && sx < kSize && sy >= 0 && sy < kSize;
                const UInt8* p = image.GetRowPtr(iy) + ix * 4;
                // Reorders the image's bytes to R, G, B, A so that they compare with the texels
                // QuadPixel answers.
                const RGBA actual = {p[1], p[2], p[3], p[0]}; // bytes A, R, G, B
                const RGBA expected =
                    covered ? QuadPixel(texels, sx, sy, kSize) : RGBA{sentinel, sentinel, sentinel, sentinel};
                ASSERT_TRUE(SameTexels({actual}, {expected}, 1)) << c.what << " at " << ix << "," << iy;
            }
    }

    // The other two image formats take their own channels; formats without a read answer false.
    Image alpha(4, 4, kTexFormatAlpha8), rgb(4, 4, kTexFormatRGB24), rgba(4, 4, kTexFormatRGBA32);
    EXPECT_TRUE(m_Device->ReadPixelsToImage(&alpha, 0, 0, 4, 4, 0, 0));
    // The quad's texels were made opaque, so the alpha read from the screen is 255 wherever the
    // rectangle lies.
    EXPECT_EQ(alpha.GetRowPtr(0)[0], 255);
    // Starts at (20, 20) to land in another quarter of the quad than the alpha read at the origin.
    EXPECT_TRUE(m_Device->ReadPixelsToImage(&rgb, 20, 20, 4, 4, 0, 0));
    const RGBA topRight = QuadPixel(texels, 20, 20, kSize);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(rgb.GetRowPtr(0)[i], topRight[i], 1);
    // The refusal must also leave no GL error behind, which the last check covers along with the
    // reads before it.
    EXPECT_FALSE(m_Device->ReadPixelsToImage(&rgba, 0, 0, 4, 4, 0, 0));
    EXPECT_EQ(GetGLFunctions().glGetError(), unsigned(GL_NO_ERROR));
}
