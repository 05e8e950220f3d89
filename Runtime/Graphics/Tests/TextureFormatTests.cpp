/*
 * Checks the size rules and the classification predicates of texture format codes against tables
 * written out by hand. The size tests go from one image to a full mip chain, whose sums depend on
 * the single-image rule and on the level count. The predicate tests walk the numeric codes instead
 * of the enum names, so a code that moves from one range to another shows up. No device or texture
 * object is needed, and the tests share no state.
 */
#include "Runtime/Graphics/TextureFormat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <utility>

namespace
{
struct ImageSizeCase
{
    int width, height;
    TextureFormat format;
    int depth;
    int bytes;
};

TEST(TextureFormat, ImageSizeFollowsEachFormatsRule)
{
    // Block formats count whole blocks: 5 x 5 DXT5 needs 2 x 2 blocks of 16 bytes, so 64, and 8 x
    // 4 DXT1 with depth 2 needs 2 blocks of 8 bytes per slice, so 32. Uncompressed formats
    // multiply plainly: 7 x 3 RGB24 with depth 2 is 7 * 3 * 3 * 2 = 126.
    const ImageSizeCase cases[] = {
        {1, 1, kTexFormatDXT1, 1, 8},
        {5, 5, kTexFormatDXT5, 1, 64},
        {5, 5, kTexFormatDXT3, 1, 64},
        {8, 4, kTexFormatDXT1, 2, 32},
        {1, 1, kTexFormatATC_RGB4, 1, 8},
        {1, 1, kTexFormatATC_RGBA8, 1, 16},
        {1, 1, kTexFormatPVRTC_RGB2, 1, 32},
        {1, 1, kTexFormatPVRTC_RGBA2, 1, 32},
        {32, 16, kTexFormatPVRTC_RGB2, 1, 128},
        {1, 1, kTexFormatPVRTC_RGBA4, 1, 32},
        {1, 1, kTexFormatPVRTC_RGB4, 1, 32},
        {1, 1, kTexFormatETC_RGB4, 1, 8},
        {7, 3, kTexFormatARGB32, 1, 84},
        {7, 3, kTexFormatRGB24, 2, 126},
        {3, 3, kTexFormatARGBFloat, 1, 144},
        {3, 1, kTexFormatBGRA32, 1, 12},
        {100, 100, kTexFormatCompressed38, 1, 0},
        {1, 1, kTexFormatCompressed39, 1, 0},
        {64, 64, kTexFormatCompressed40, 1, 0},
        // Tiled codes round each side up to their tile.
        {1, 1, 13, 1, 32},
        {9, 1, 14, 1, 64},
        {1, 1, 16, 1, 32},
        {5, 5, 19, 1, 256},
        {1, 1, 20, 1, 32},
        {0, 4, kTexFormatARGB32, 1, 0},
        {4, 4, 0, 1, 0},
    };
    for (const ImageSizeCase& c : cases)
        EXPECT_EQ(c.bytes, CalculateImageSize(c.width, c.height, c.format, c.depth))
            << c.width << "x" << c.height << " format " << c.format << " depth " << c.depth;
}

TEST(TextureFormat, ImageSizeDoesNotWrapForHugeSizes)
{
    // The cast comes first so that the expected product, 2 to the power 36, is itself computed in
    // 64 bits.
    EXPECT_EQ(SInt64(65536) * 65536 * 16, CalculateImageSize64(65536, 65536, kTexFormatARGBFloat, 1));
}

TEST(TextureFormat, MipMapCountIsOnePlusHighestBitOfLargestSide)
{
    EXPECT_EQ(1, CalculateMipMapCount(1, 1, 1));
    EXPECT_EQ(9, CalculateMipMapCount(256, 1, 1));
    // The largest side decides, and it need not be a power of two: the highest bit of 300 is bit 8
    // (256), which gives 9 levels.
    EXPECT_EQ(9, CalculateMipMapCount(300, 200, 1));
    EXPECT_EQ(9, CalculateMipMapCount(1, 1, 256));
    EXPECT_EQ(2, CalculateMipMapCount(2, 3, 1));
}

TEST(TextureFormat, MipChainSumsEveryLevel)
{
    EXPECT_EQ(349524, CalculateMipChainSize(256, 256, kTexFormatARGB32));
    // The levels 4x4, 2x2 and 1x1 each still take one whole 8-byte block, so the chain is 24 bytes
    // and not 8 + 2 + 1.
    EXPECT_EQ(24, CalculateMipChainSize(4, 4, kTexFormatDXT1));
    // 8x2, 4x1, 2x1, 1x1 RGB24.
    EXPECT_EQ(48 + 12 + 6 + 3, CalculateMipChainSize(8, 2, kTexFormatRGB24));
    // The offset of level 2 is the sum of the two levels before it.
    EXPECT_EQ(256 * 256 * 4 + 128 * 128 * 4, CalculateMipMapOffset(256, 256, kTexFormatARGB32, 2));
    EXPECT_EQ(0, CalculateMipMapOffset(256, 256, kTexFormatARGB32, 0));
    EXPECT_EQ(0, CalculateMipMapOffset(0, 256, kTexFormatARGB32, 3));
}

TEST(TextureFormat, PredicatesCoverTheirCodeRanges)
{
    // The loop starts one below the first code and ends one above the last, so both outer edges
    // are tested as well as the gap from 21 to 29.
    for (int code = -1; code <= 41; ++code)
    {
        const bool valid = (code >= 1 && code <= 20) || (code >= 30 && code <= 40);
        const bool compressed = (code >= 10 && code <= 20) || (code >= 30 && code <= 36) || (code >= 38 && code <= 40);
        const bool image = (code >= 1 && code <= 8) || code == 37;
        EXPECT_EQ(valid, IsValidTextureFormat(code)) << code;
        EXPECT_EQ(compressed, IsBlockCompressedFormat(code)) << code;
        EXPECT_EQ(image, IsImageFormat(code)) << code;
        EXPECT_EQ(code == 35 || code == 36, IsATCFormat(code)) << code;
        EXPECT_EQ(code >= 38 && code <= 40, IsBlockCompressedFormat38To40(code)) << code;
        if (compressed || !valid)
        {
            EXPECT_EQ(0, TextureFormatBytesPerPixel(code)) << code;
        }
    }
    const int alpha[] = {1, 2, 4, 5, 6, 9, 11, 12, 15, 16, 18, 19, 20, 31, 33, 36, 37, 39};
    for (int code = 0; code <= 40; ++code)
        EXPECT_EQ(std::find(std::begin(alpha), std::end(alpha), code) != std::end(alpha), HasAlphaTextureFormat(code))
            << code;
    const int bytes[] = {0, 1, 2, 3, 4, 4, 16, 2, 3, 2};
    for (int code = 0; code <= 9; ++code)
        EXPECT_EQ(bytes[code], TextureFormatBytesPerPixel(code)) << code;
    EXPECT_EQ(4, TextureFormatBytesPerPixel(kTexFormatBGRA32));
}

TEST(TextureFormat, MinBlockSizeIsThePaddingGranularity)
{
    // A padding granularity is not the tile size for each compressed code: 13 and 38 are block
    // compressed, yet answer 1.
    const std::pair<int, int> cases[] = {{4, 1},  {10, 4}, {12, 4}, {13, 1}, {20, 4}, {30, 16}, {31, 16},
                                         {32, 8}, {33, 8}, {34, 4}, {35, 4}, {36, 4}, {37, 1},  {38, 1}};
    for (auto [code, size] : cases)
        EXPECT_EQ(size, GetTextureFormatMinBlockSize(code)) << code;
}
} // namespace
