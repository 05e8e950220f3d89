/*
 * Checks the DXT block decoder and compressor and the helpers that move whole blocks between
 * images. The decoding tests build blocks by hand with known endpoints and a fixed index pattern,
 * then compare the pixels with interpolation formulas written out in the test. The compression
 * tests have no fixed expected bytes: they decode the result again and bound the error. Since
 * decoding serves as the yardstick for the later tests, a failure among the decoding tests should
 * be looked at first. Guard values around outputs show writes beyond the expected blocks.
 */
#include "Runtime/Graphics/DXTCompression.h"

#include "Runtime/Math/Color.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace
{
// Endpoint widening by bit replication, written out per channel.
ColorRGBA32 Widen565(UInt16 c)
{
    // Red is the top five bits, green the middle six, blue the low five. The top bits of a field
    // are repeated in the freed low bits so that the full range is reached: a red of 16 becomes
    // 128 | 4 = 132.
    const int r = c >> 11, g = (c >> 5) & 63, b = c & 31;
    return ColorRGBA32((r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2), 255);
}

// A colour block whose pixel i uses index i % 4.
std::vector<UInt8> ColorBlock(UInt16 c0, UInt16 c1)
{
    // Endpoints are stored low byte first. 0xE4 is 11 10 01 00 in binary, read from the lowest
    // bits, so each byte gives the four pixels of a row the indices 0, 1, 2, 3.
    return {UInt8(c0), UInt8(c0 >> 8), UInt8(c1), UInt8(c1 >> 8), 0xE4, 0xE4, 0xE4, 0xE4};
}

// Decodes one block to 16 pixels, row by row. The decoder receives no length, so the caller must
// pass a full block: 8 bytes for DXT1, 16 for DXT3 and DXT5.
std::vector<ColorRGBA32> Decode(TextureFormat format, const std::vector<UInt8>& block)
{
    std::vector<ColorRGBA32> pixels(16);
    DecodeDXTBlock(format, block.data(), pixels.data());
    return pixels;
}

TEST(DXTDecode, DXT1FourColourModeInterpolatesThirds)
{
    const UInt16 c0 = 0xF81F, c1 = 0x07E0; // magenta over green: c0 > c1
    const ColorRGBA32 a = Widen565(c0), b = Widen565(c1);
    const std::vector<ColorRGBA32> pixels = Decode(kTexFormatDXT1, ColorBlock(c0, c1));
    // The endpoints widen to (255, 0, 255) and (0, 255, 0), so index 2 gives (170, 85, 170) and
    // index 3 gives (85, 170, 85). The order of the endpoints selects this mode; swapping them
    // would lose the second blend.
    const ColorRGBA32 expected[4] = {a, b,
                                     ColorRGBA32((2 * a.r + b.r) / 3, (2 * a.g + b.g) / 3, (2 * a.b + b.b) / 3, 255),
                                     ColorRGBA32((a.r + 2 * b.r) / 3, (a.g + 2 * b.g) / 3, (a.b + 2 * b.b) / 3, 255)};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(expected[i % 4], pixels[i]) << i;
}

TEST(DXTDecode, DXT1ThreeColourModeHasTransparentBlack)
{
    // c0 below c1, and c0 equal to c1, both select the three-colour mode.
    for (const UInt16 c0 : {UInt16(0x001F), UInt16(0x8410)})
    {
        // The first value, blue, is paired with the larger red endpoint; the second is paired with
        // itself. For blue and red, index 2 is the truncated half (127, 0, 127).
        const UInt16 c1 = c0 == 0x001F ? 0xF800 : c0;
        const ColorRGBA32 a = Widen565(c0), b = Widen565(c1);
        const std::vector<ColorRGBA32> pixels = Decode(kTexFormatDXT1, ColorBlock(c0, c1));
        EXPECT_EQ(a, pixels[0]);
        EXPECT_EQ(b, pixels[1]);
        EXPECT_EQ(ColorRGBA32((a.r + b.r) / 2, (a.g + b.g) / 2, (a.b + b.b) / 2, 255), pixels[2]);
        // Index 3 is no blend in this mode but black with zero alpha, the one case where a DXT1
        // pixel is not opaque.
        EXPECT_EQ(ColorRGBA32(0, 0, 0, 0), pixels[3]);
    }
}

TEST(DXTDecode, EndpointsWidenByBitReplication)
{
    // 5-bit 1 -> 8 (00001 000), 6-bit 33 -> 134 (100001 10), 5-bit 31 -> 255.
    const UInt16 c0 = (1 << 11) | (33 << 5) | 31;
    // The expected colour is given as plain numbers, so this test does not lean on Widen565. Pixel
    // 0 uses index 0, which is the first endpoint in either mode.
    EXPECT_EQ(ColorRGBA32(8, 134, 255, 255), Decode(kTexFormatDXT1, ColorBlock(c0, 0))[0]);
}

TEST(DXTDecode, DXT3TakesFourBitAlphaLowNibbleFirst)
{
    // With the low nibble first, 0x10 holds 0 and then 1, 0x32 holds 2 and then 3, so pixel i gets
    // the alpha value i.
    std::vector<UInt8> block = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE};
    const std::vector<UInt8> color = ColorBlock(0xFFFF, 0x0000);
    block.insert(block.end(), color.begin(), color.end());
    const std::vector<ColorRGBA32> pixels = Decode(kTexFormatDXT3, block);
    // Four bits widen by repeating the nibble, which equals multiplying by 17: 1 becomes 0x11 and
    // 15 becomes 255.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(i * 17, pixels[i].a) << i;
    // The alpha takes the first eight bytes, so a correct colour shows that the colour block is
    // read from the last eight.
    EXPECT_EQ(Widen565(0xFFFF).r, pixels[0].r);
}

// A DXT5 block whose pixel i uses alpha index i % 8.
std::vector<UInt8> AlphaBlock(UInt8 a0, UInt8 a1)
{
    // Indices 0..7 packed three bits each: 0o76543210 in each 24-bit group.
    const UInt32 group = 0 | (1 << 3) | (2 << 6) | (3 << 9) | (4 << 12) | (5 << 15) | (6 << 18) | (7 << 21);
    // One 24-bit group covers eight pixels, or two rows. It is written twice, low byte first, to
    // fill all 16 pixels after the two alpha endpoints.
    std::vector<UInt8> block = {a0,
                                a1,
                                UInt8(group),
                                UInt8(group >> 8),
                                UInt8(group >> 16),
                                UInt8(group),
                                UInt8(group >> 8),
                                UInt8(group >> 16)};
    const std::vector<UInt8> color = ColorBlock(0xFFFF, 0x0000);
    block.insert(block.end(), color.begin(), color.end());
    return block;
}

TEST(DXTDecode, DXT5EightAlphaMode)
{
    // The first alpha must be the larger one to select eight alphas. The + 3 rounds the division
    // by 7 to nearest: index 2 is 1213 / 7 = 173, where plain 1210 / 7 would truncate to 172.
    const int a0 = 200, a1 = 10;
    const std::vector<ColorRGBA32> pixels = Decode(kTexFormatDXT5, AlphaBlock(a0, a1));
    const int expected[8] = {a0,
                             a1,
                             (6 * a0 + a1 + 3) / 7,
                             (5 * a0 + 2 * a1 + 3) / 7,
                             (4 * a0 + 3 * a1 + 3) / 7,
                             (3 * a0 + 4 * a1 + 3) / 7,
                             (2 * a0 + 5 * a1 + 3) / 7,
                             (a0 + 6 * a1 + 3) / 7};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(expected[i % 8], pixels[i].a) << i;
}

TEST(DXTDecode, DXT5SixAlphaModeEndsWithZeroAndOpaque)
{
    // With the first alpha smaller, just four values are blended, in fifths: index 2 is 242 / 5 =
    // 48. Indices 6 and 7 are then the constants 0 and 255, whatever the endpoints.
    const int a0 = 10, a1 = 200;
    const std::vector<ColorRGBA32> pixels = Decode(kTexFormatDXT5, AlphaBlock(a0, a1));
    const int expected[8] = {
        a0, a1, (4 * a0 + a1 + 2) / 5, (3 * a0 + 2 * a1 + 2) / 5, (2 * a0 + 3 * a1 + 2) / 5, (a0 + 4 * a1 + 2) / 5,
        0,  255};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(expected[i % 8], pixels[i].a) << i;
}

TEST(DXTDecode, ImageWritesWholeBlocksAtThePitch)
{
    // Two DXT1 blocks side by side (a 7 x 3 image), decoded into rows 10 pixels apart.
    std::vector<UInt8> data = ColorBlock(0xF800, 0x0000);
    const std::vector<UInt8> second = ColorBlock(0x001F, 0x0000);
    data.insert(data.end(), second.begin(), second.end());
    // The pitch counts pixels here, not bytes. A 7 x 3 image is written as full blocks, 8 x 4
    // pixels, so the buffer needs four rows and a pitch of at least 8.
    const int pitch = 10;
    std::vector<ColorRGBA32> out(pitch * 4, ColorRGBA32(1, 2, 3, 4));
    ASSERT_TRUE(DecompressDXTImage(kTexFormatDXT1, 7, 3, data.data(), pitch, reinterpret_cast<UInt8*>(out.data())));
    const std::vector<ColorRGBA32> left = Decode(kTexFormatDXT1, ColorBlock(0xF800, 0x0000));
    const std::vector<ColorRGBA32> right = Decode(kTexFormatDXT1, second);
    for (int y = 0; y < 4; ++y)
    {
        for (int x = 0; x < 4; ++x)
        {
            EXPECT_EQ(left[y * 4 + x], out[y * pitch + x]);
            EXPECT_EQ(right[y * 4 + x], out[y * pitch + 4 + x]);
        }
        // Column 8 lies just past the second block and must keep its fill colour; this shows that
        // the pitch is used to step between rows, not to widen them.
        EXPECT_EQ(ColorRGBA32(1, 2, 3, 4), out[y * pitch + 8]) << "beyond the blocks";
    }
    // Formats other than DXT are refused by the return value, including ETC, which is
    // block-compressed too.
    EXPECT_FALSE(DecompressDXTImage(kTexFormatRGBA32, 4, 4, data.data(), 4, reinterpret_cast<UInt8*>(out.data())));
    EXPECT_FALSE(DecompressDXTImage(kTexFormatETC_RGB4, 4, 4, data.data(), 4, reinterpret_cast<UInt8*>(out.data())));
}

// A smooth 6 x 6 ramp (its colours lie on one line, as a block compressor can represent) with varying alpha.
std::vector<UInt8> Gradient6x6()
{
    // x + y reaches 10 at most, so red stays within 40 to 100, green within 150 to 200 and blue
    // within 60 to 100. Alpha changes by row, from 255 down to 55, and nothing wraps around.
    std::vector<UInt8> pixels;
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x)
            pixels.insert(pixels.end(), {UInt8(40 + 6 * (x + y)), UInt8(200 - 5 * (x + y)), UInt8(60 + 4 * (x + y)),
                                         UInt8(255 - 40 * y)});
    return pixels;
}

TEST(DXTCompress, SixBySixRoundTripsWithinColourErrorAndRepeatsEdges)
{
    const std::vector<UInt8> source = Gradient6x6();
    for (const bool withAlpha : {true, false})
    {
        const int blockBytes = withAlpha ? 16 : 8;
        // The 16 extra bytes are a guard: 0xA5 must survive there after the four blocks are
        // written.
        std::vector<UInt8> compressed(4 * blockBytes + 16, 0xA5);
        CompressImageDXT(6, 6, source.data(), compressed.data(), withAlpha, 0);
        for (std::size_t i = 4 * blockBytes; i < compressed.size(); ++i)
            ASSERT_EQ(0xA5, compressed[i]) << "a 6 x 6 image is 2 x 2 blocks";

        // Decoding writes whole blocks, so 6 x 6 pixels need room for 8 x 8. From here on source
        // rows are 6 pixels apart and decoded rows 8.
        std::vector<ColorRGBA32> decoded(8 * 8);
        DecompressDXTImage(withAlpha ? kTexFormatDXT5 : kTexFormatDXT1, 6, 6, compressed.data(), 8,
                           reinterpret_cast<UInt8*>(decoded.data()));
        int worst = 0;
        for (int y = 0; y < 6; ++y)
        {
            for (int x = 0; x < 6; ++x)
            {
                const UInt8* s = &source[(y * 6 + x) * 4];
                const ColorRGBA32& d = decoded[y * 8 + x];
                // Keeps the largest error of any channel over the image. Alpha joins in for DXT5;
                // for DXT1 the source alpha is dropped and the result must be fully opaque.
                worst = std::max({worst, std::abs(s[0] - d.r), std::abs(s[1] - d.g), std::abs(s[2] - d.b)});
                if (withAlpha)
                    worst = std::max(worst, std::abs(s[3] - d.a));
                else
                    EXPECT_EQ(255, d.a);
            }
        }
        EXPECT_LE(worst, 12) << (withAlpha ? "DXT5" : "DXT1");
        // Padding columns and rows repeat the valid ones: column 6 repeats 4, row 7 repeats row 5.
        for (int y = 0; y < 6; ++y)
            EXPECT_LE(std::abs(decoded[y * 8 + 6].r - source[(y * 6 + 4) * 4]), 12) << y;
        // The padding went through the same lossy compression, so it gets the same limit of 12
        // instead of an exact comparison.
        for (int x = 0; x < 6; ++x)
            EXPECT_LE(std::abs(decoded[7 * 8 + x].g - source[(5 * 6 + x) * 4 + 1]), 12) << x;
    }
}

TEST(DXTCompress, SinglePixelFillsItsBlock)
{
    // Red and blue 0x84 are the 5-bit value 16 widened, green 0x41 the 6-bit value 16, so nothing
    // is lost and all 16 pixels can be compared exactly.
    const UInt8 pixel[4] = {0x84, 0x41, 0x84, 0xFF}; // exact in 565
    UInt8 block[8];
    CompressImageDXT(1, 1, pixel, block, false, 2);
    for (const ColorRGBA32& c : Decode(kTexFormatDXT1, std::vector<UInt8>(block, block + 8)))
        EXPECT_EQ(ColorRGBA32(0x84, 0x41, 0x84, 255), c);
}

TEST(DXTBlocks, WidenedDXT1DecodesAsOpaqueDXT5)
{
    // A 4 x 8 DXT1 image (two block rows) into a DXT5 image 8 wide: block rows 32 bytes apart.
    std::vector<UInt8> source = ColorBlock(0xF800, 0x001F);
    const std::vector<UInt8> second = ColorBlock(0x07E0, 0xFFFF); // three-colour mode: index 3 transparent in DXT1
    source.insert(source.end(), second.begin(), second.end());
    // Two block rows of two 16-byte blocks make 64 bytes. The source is one block wide, so it
    // fills the first block of each row and leaves the second alone.
    std::vector<UInt8> widened(64, 0);
    WidenDXT1ToDXT5(source.data(), 4, 8, widened.data(), 8);
    for (int row = 0; row < 2; ++row)
    {
        const std::vector<ColorRGBA32> dxt1 =
            Decode(kTexFormatDXT1, std::vector<UInt8>(source.begin() + 8 * row, source.begin() + 8 * row + 8));
        const std::vector<ColorRGBA32> dxt5 =
            Decode(kTexFormatDXT5, std::vector<UInt8>(widened.begin() + 32 * row, widened.begin() + 32 * row + 16));
        for (int i = 0; i < 16; ++i)
        {
            // Holds for index 3 of the second block as well, where the DXT1 decoding gives alpha
            // 0.
            EXPECT_EQ(255, dxt5[i].a);
            EXPECT_EQ(dxt1[i].r, dxt5[i].r);
            EXPECT_EQ(dxt1[i].b, dxt5[i].b);
        }
        EXPECT_TRUE(std::all_of(widened.begin() + 32 * row + 16, widened.begin() + 32 * row + 32,
                                [](UInt8 b) { return b == 0; }));
    }
}

TEST(DXTBlocks, CopyPadsRowsAndZeroFills)
{
    // The source bytes run from 1 to 16, so none can be mistaken for the zero fill or for 0xCC.
    std::vector<UInt8> source(2 * 8);
    for (std::size_t i = 0; i < source.size(); ++i)
        source[i] = UInt8(i + 1);
    // 8 x 4 DXT1 (two blocks) into 12 x 8 (three blocks a row, two rows).
    std::vector<UInt8> destination(6 * 8, 0xCC);
    ASSERT_TRUE(CopyImageBlocks(kTexFormatDXT1, source.data(), 8, 4, destination.data(), 12, 8, true));
    EXPECT_TRUE(std::equal(source.begin(), source.end(), destination.begin()));
    // The source is a single row of two blocks, 16 bytes. What follows is the third block of that
    // row and the whole second row, 32 bytes, all of which must be zeroed.
    EXPECT_TRUE(std::all_of(destination.begin() + 16, destination.end(), [](UInt8 b) { return b == 0; }));

    // Without the zero flag the same 32 bytes must keep what they held.
    std::vector<UInt8> kept(6 * 8, 0xCC);
    ASSERT_TRUE(CopyImageBlocks(kTexFormatDXT1, source.data(), 8, 4, kept.data(), 12, 8, false));
    EXPECT_TRUE(std::all_of(kept.begin() + 16, kept.end(), [](UInt8 b) { return b == 0xCC; }));
}

TEST(DXTBlocks, CopyMovesWholeTilesOfTheTiledFormats)
{
    // Code 19 tiles are 4 x 4 at 32 bits a pixel: the whole 64-byte image must move, as its size rule says.
    std::vector<UInt8> source(64);
    for (std::size_t i = 0; i < source.size(); ++i)
        source[i] = UInt8(i + 1);
    // Room for two tiles side by side; the source tile has to arrive complete in the first 64
    // bytes.
    std::vector<UInt8> destination(64 * 2, 0);
    ASSERT_TRUE(CopyImageBlocks(19, source.data(), 4, 4, destination.data(), 8, 4, true));
    EXPECT_TRUE(std::equal(source.begin(), source.end(), destination.begin()));

    UInt8 untouched[64] = {};
    EXPECT_FALSE(CopyImageBlocks(kTexFormatPVRTC_RGB4, source.data(), 8, 8, untouched, 16, 16, true));
    // An uncompressed format is refused even though both sizes agree, so callers have to copy such
    // images another way.
    EXPECT_FALSE(CopyImageBlocks(kTexFormatRGBA32, source.data(), 4, 4, untouched, 4, 4, true));
}
} // namespace
