/*
 * Answers size, alpha and layout questions from a format code alone, with switches and constant
 * tables and no changing state. CalculateImageSize64 holds the size rules: CalculateImageSize
 * narrows its result, CalculateMipMapOffset sums it over levels, and CalculateMipChainSize asks
 * for the offset just past the last level. Image sizes and block layouts read the same tile
 * tables, so an edit there changes both.
 */
#include "Runtime/Graphics/TextureFormat.h"

#include <algorithm>

namespace
{
// Bytes a pixel of codes 0-20; 37 is handled apart.
const UInt8 kBytesPerPixel[21] = {0, 1, 2, 3, 4, 4, 16, 2, 3, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// Tile geometry of the tiled codes 13-20.
const UInt8 kTiledBlockWidth[8] = {8, 8, 8, 4, 4, 4, 4, 8};
const UInt8 kTiledBlockHeight[8] = {8, 4, 4, 4, 4, 4, 4, 8};
// The three tile tables are indexed by format - 13, so IsTiledFormat must hold before a lookup.
const UInt8 kTiledBitsPerPixel[8] = {4, 8, 8, 16, 16, 16, 32, 4};

bool IsTiledFormat(TextureFormat format)
{
    return format >= kTexFormatFirstTiled && format <= kTexFormatLastTiled;
}

// Relies on integer division dropping the remainder; the multiple must be positive. Rounding 9 to
// a multiple of 8 gives 16, and 0 stays 0.
SInt64 RoundUp(SInt64 value, SInt64 multiple)
{
    return (value + multiple - 1) / multiple * multiple;
}
} // namespace

int TextureFormatBytesPerPixel(TextureFormat format)
{
    // 37 lies beyond the table, so it is answered before the range check that keeps other codes
    // from reading past the end.
    if (format == kTexFormatBGRA32)
        return 4;
    if (format < 0 || format > 20)
        return 0;
    return kBytesPerPixel[format];
}

int GetRowBytesFromWidthAndFormat(int width, TextureFormat format)
{
    return width * TextureFormatBytesPerPixel(format);
}

bool IsValidTextureFormat(TextureFormat format)
{
    return (format >= 1 && format <= 20) || (format >= 30 && format <= 40);
}

bool IsBlockCompressedFormat(TextureFormat format)
{
    // Separate ranges, because 37 (BGRA32) lies among the compressed codes but is plain.
    return (format >= kTexFormatDXT1 && format <= kTexFormatLastTiled) ||
           (format >= kTexFormatPVRTC_RGB2 && format <= kTexFormatATC_RGBA8) || IsBlockCompressedFormat38To40(format);
}

bool IsATCFormat(TextureFormat format)
{
    return format == kTexFormatATC_RGB4 || format == kTexFormatATC_RGBA8;
}

bool IsBlockCompressedFormat38To40(TextureFormat format)
{
    return format >= kTexFormatCompressed38 && format <= kTexFormatCompressed40;
}

bool IsDXTFormat(TextureFormat format)
{
    return format >= kTexFormatDXT1 && format <= kTexFormatDXT5;
}

bool IsImageFormat(TextureFormat format)
{
    return (format >= kTexFormatAlpha8 && format <= kTexFormatBGR24) || format == kTexFormatBGRA32;
}

// DXT1 answers false even though its blocks can encode one-bit alpha. Unknown codes also answer
// false.
bool HasAlphaTextureFormat(TextureFormat format)
{
    switch (format)
    {
    case kTexFormatAlpha8:
    case kTexFormatARGB4444:
    case kTexFormatRGBA32:
    case kTexFormatARGB32:
    case kTexFormatARGBFloat:
    case kTexFormatAlpha16:
    case kTexFormatDXT3:
    case kTexFormatDXT5:
    case 15:
    case 16:
    case 18:
    case 19:
    case 20:
    case kTexFormatPVRTC_RGBA2:
    case kTexFormatPVRTC_RGBA4:
    case kTexFormatATC_RGBA8:
    case kTexFormatBGRA32:
    case kTexFormatCompressed39:
        return true;
    default:
        return false;
    }
}

int GetTextureFormatMinBlockSize(TextureFormat format)
{
    switch (format)
    {
    case kTexFormatDXT1:
    case kTexFormatDXT3:
    case kTexFormatDXT5:
    case 20:
    case kTexFormatETC_RGB4:
    case kTexFormatATC_RGB4:
    case kTexFormatATC_RGBA8:
        return 4;
    case kTexFormatPVRTC_RGB2:
    case kTexFormatPVRTC_RGBA2:
        return 16;
    case kTexFormatPVRTC_RGB4:
    case kTexFormatPVRTC_RGBA4:
        return 8;
    default:
        return 1;
    }
}

bool GetTextureFormatBlockLayout(TextureFormat format, int& blockWidth, int& blockHeight, int& blockBytes)
{
    blockWidth = blockHeight = 4;
    switch (format)
    {
    case kTexFormatDXT1:
    case kTexFormatETC_RGB4:
    case kTexFormatATC_RGB4:
        blockBytes = 8;
        return true;
    case kTexFormatDXT3:
    case kTexFormatDXT5:
    case kTexFormatATC_RGBA8:
        blockBytes = 16;
        return true;
    default:
        break;
    }
    if (!IsTiledFormat(format))
    {
        // Clears the 4 x 4 preset, so a caller that gets false also gets zeros.
        blockWidth = blockHeight = blockBytes = 0;
        return false;
    }
    // The tile's bytes follow from its size rule, so a tile copy moves exactly what the image holds.
    const int i = format - kTexFormatFirstTiled;
    blockWidth = kTiledBlockWidth[i];
    blockHeight = kTiledBlockHeight[i];
    blockBytes = blockWidth * blockHeight * kTiledBitsPerPixel[i] / 8;
    return true;
}

SInt64 CalculateImageSize64(int width, int height, TextureFormat format, int depth)
{
    // Negative sides count as 0. The 64-bit operands keep the products below in 64 bits too.
    const SInt64 w = std::max(width, 0), h = std::max(height, 0), d = std::max(depth, 0);
    switch (format)
    {
    case kTexFormatDXT1:
    case kTexFormatATC_RGB4:
        // Partial blocks are charged whole: 5 x 5 needs 2 * 2 blocks, 32 bytes.
        return ((w + 3) / 4) * ((h + 3) / 4) * 8 * d;
    case kTexFormatDXT3:
    case kTexFormatDXT5:
    case kTexFormatATC_RGBA8:
        return ((w + 3) / 4) * ((h + 3) / 4) * 16 * d;
    case kTexFormatPVRTC_RGB2:
    case kTexFormatPVRTC_RGBA2:
        // The minimum applies even to a zero side, so 8 x 8 and 0 x 0 both give 16 * 8 * 2 / 8 =
        // 32 bytes a slice.
        return (std::max<SInt64>(w, 16) * std::max<SInt64>(h, 8) * 2 + 7) / 8 * d;
    case kTexFormatPVRTC_RGB4:
    case kTexFormatPVRTC_RGBA4:
        return (std::max<SInt64>(w, 8) * std::max<SInt64>(h, 8) * 4 + 7) / 8 * d;
    case kTexFormatETC_RGB4:
        return (std::max<SInt64>(w, 4) * std::max<SInt64>(h, 4) * 4 + 7) / 8 * d;
    case kTexFormatCompressed38:
    case kTexFormatCompressed39:
    case kTexFormatCompressed40:
        return 0;
    default:
        break;
    }
    if (IsTiledFormat(format))
    {
        const int i = format - kTexFormatFirstTiled;
        return RoundUp(w, kTiledBlockWidth[i]) * RoundUp(h, kTiledBlockHeight[i]) * kTiledBitsPerPixel[i] * d / 8;
    }
    return w * TextureFormatBytesPerPixel(format) * h * d;
}

// The result must fit in an int: 16384 x 16384 in ARGBFloat is 2^32 bytes, whose low 32 bits are
// 0.
int CalculateImageSize(int width, int height, TextureFormat format, int depth)
{
    return static_cast<int>(CalculateImageSize64(width, height, format, depth));
}

int CalculateMipMapCount(int width, int height, int depth)
{
    // Including 1 gives zero or negative sizes one level. The value came from an int, so the shift
    // below reaches 31 at most, which is still defined for 32 bits. 100 has highest bit 6 and so 7
    // levels: 100, 50, 25, 12, 6, 3, 1.
    const UInt32 largest = static_cast<UInt32>(std::max({width, height, depth, 1}));
    int highestBit = 0;
    while ((largest >> (highestBit + 1)) != 0)
        ++highestBit;
    return highestBit + 1;
}

int CalculateMipMapOffset(int width, int height, TextureFormat format, int level)
{
    if (width == 0 || height == 0 || level < 1)
        return 0;
    // Summed in 64 bits and narrowed at the end. For 4 x 4 in ARGB32, level 2 starts at 64 + 16 =
    // 80.
    SInt64 offset = 0;
    for (int i = 0; i < level; ++i)
    {
        offset += CalculateImageSize64(width, height, format, 1);
        width = std::max(width / 2, 1);
        height = std::max(height / 2, 1);
    }
    return static_cast<int>(offset);
}

int CalculateMipChainSize(int width, int height, TextureFormat format)
{
    // The level count serves as the level past the last: 4 x 4 in ARGB32 has 3 levels, 64 + 16 + 4
    // = 84 bytes.
    return CalculateMipMapOffset(width, height, format, CalculateMipMapCount(width, height, 1));
}

// Fills a layout for exactly the codes IsImageFormat accepts, so the two need to change together;
// other codes keep the empty default.
ImagePixelFormat GetImagePixelFormat(TextureFormat format)
{
    ImagePixelFormat layout;
    auto masked = [&layout](int bits, UInt32 r, UInt32 g, UInt32 b, UInt32 a)
    {
        layout.kind = ImagePixelFormat::kMasked;
        layout.bitsPerPixel = bits;
        layout.redMask = r;
        layout.greenMask = g;
        layout.blueMask = b;
        layout.alphaMask = a;
    };
    switch (format)
    {
    case kTexFormatAlpha8:
        layout.kind = ImagePixelFormat::kAlpha8;
        layout.bitsPerPixel = 8;
        layout.alphaMask = 0xFF;
        break;
    case kTexFormatARGB4444:
        masked(16, 0x0F00, 0x00F0, 0x000F, 0xF000);
        break;
    case kTexFormatRGB24:
        masked(24, 0x0000FF, 0x00FF00, 0xFF0000, 0);
        break;
    case kTexFormatBGR24:
        // Blue first in memory, as the OpenGL back end uploads it.
        masked(24, 0xFF0000, 0x00FF00, 0x0000FF, 0);
        break;
    case kTexFormatRGBA32:
        masked(32, 0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000);
        break;
    case kTexFormatARGB32:
        // Alpha is the first byte in memory, hence the lowest eight bits of the little-endian
        // integer.
        masked(32, 0x0000FF00, 0x00FF0000, 0xFF000000, 0x000000FF);
        break;
    case kTexFormatARGBFloat:
        layout.kind = ImagePixelFormat::kFloat;
        layout.bitsPerPixel = 128;
        // Alpha first, as the format's name says.
        layout.floatChannels[0] = 1;
        layout.floatChannels[1] = 2;
        layout.floatChannels[2] = 4;
        layout.floatChannels[3] = 8;
        break;
    case kTexFormatRGB565:
        masked(16, 0xF800, 0x07E0, 0x001F, 0);
        break;
    case kTexFormatBGRA32:
        masked(32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000);
        break;
    default:
        break;
    }
    return layout;
}
