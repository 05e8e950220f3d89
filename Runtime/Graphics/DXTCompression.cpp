/*
 * Converts between DXT blocks and RGBA pixels in software, and pads or widens compressed data
 * without decoding it. Images are walked block by block: DecompressDXTImage sends each block
 * through DecodeDXTBlock into a 16-pixel scratch array and copies its rows out, while
 * CompressImageDXT gathers 16 pixels and hands them to the stb compressor. CopyImageBlocks and
 * WidenDXT1ToDXT5 move the stored blocks as plain bytes. No state survives a call, and no function
 * is told a buffer's length, so callers must size destinations for whole blocks.
 */
#include "Runtime/Graphics/DXTCompression.h"

#include "Runtime/Math/Color.h"

#include <algorithm>
#include <cstring>

// Built here, file-local, so no other user of the header can clash with it; the BC4/BC5 compressors go unused.
#define STB_DXT_STATIC
#define STB_DXT_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#include TAVIX_STB_DXT_HEADER
#pragma GCC diagnostic pop

namespace
{
// Repeats each channel's top bits in its low bits so the full range is reached: 31 becomes 255 and
// 0 stays 0, where a plain shift would stop at 248. A red of 16 gives 128 | 4 = 132.
ColorRGBA32 ExpandRGB565(UInt32 c)
{
    const UInt32 r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
    return ColorRGBA32(static_cast<UInt8>((r << 3) | (r >> 2)), static_cast<UInt8>((g << 2) | (g >> 4)),
                       static_cast<UInt8>((b << 3) | (b >> 2)), 255);
}

// Weighted average, rounded down; the weights must add up to divisor for the result to fit a byte.
// Mix(100, 50, 2, 1, 3) is 250 / 3 = 83.
UInt8 Mix(UInt32 a, UInt32 b, UInt32 weightA, UInt32 weightB, UInt32 divisor)
{
    return static_cast<UInt8>((a * weightA + b * weightB) / divisor);
}

// Writes all four channels of all 16 pixels, so for DXT3 and DXT5 it has to run before the alpha
// decoder, which then replaces only the alpha.
void DecodeColorBlock(const UInt8* block, ColorRGBA32* pixels)
{
    const UInt32 c0 = block[0] | (block[1] << 8), c1 = block[2] | (block[3] << 8);
    ColorRGBA32 palette[4] = {ExpandRGB565(c0), ExpandRGB565(c1)};
    const ColorRGBA32& p0 = palette[0];
    const ColorRGBA32& p1 = palette[1];
    // The order of the two end points selects the palette: c0 > c1 gives two blends at thirds,
    // otherwise there is one midpoint and entry 3 is transparent black.
    if (c0 > c1)
    {
        palette[2] = ColorRGBA32(Mix(p0.r, p1.r, 2, 1, 3), Mix(p0.g, p1.g, 2, 1, 3), Mix(p0.b, p1.b, 2, 1, 3), 255);
        palette[3] = ColorRGBA32(Mix(p0.r, p1.r, 1, 2, 3), Mix(p0.g, p1.g, 1, 2, 3), Mix(p0.b, p1.b, 1, 2, 3), 255);
    }
    else
    {
        palette[2] = ColorRGBA32(Mix(p0.r, p1.r, 1, 1, 2), Mix(p0.g, p1.g, 1, 1, 2), Mix(p0.b, p1.b, 1, 1, 2), 255);
        palette[3] = ColorRGBA32(0, 0, 0, 0);
    }
    // One byte per row, two bits per pixel, lowest bits leftmost: pixel 6 is read from block[5],
    // shifted right by 4.
    for (int i = 0; i < 16; ++i)
        pixels[i] = palette[(block[4 + i / 4] >> (2 * (i % 4))) & 3];
}

void DecodeExplicitAlpha(const UInt8* block, ColorRGBA32* pixels)
{
    // Two pixels share a byte, the low half first. Multiplying by 17 spreads 0..15 over 0..255, so
    // 8 becomes 136 and 15 becomes 255.
    for (int i = 0; i < 16; ++i)
        pixels[i].a = static_cast<UInt8>(((block[i / 2] >> (4 * (i % 2))) & 15) * 17);
}

void DecodeInterpolatedAlpha(const UInt8* block, ColorRGBA32* pixels)
{
    const UInt32 a0 = block[0], a1 = block[1];
    UInt8 alphas[8] = {static_cast<UInt8>(a0), static_cast<UInt8>(a1)};
    // As with colours, the order of the end points picks the table: six blends between them, or
    // four blends plus fixed 0 and 255.
    if (a0 > a1)
    {
        // Adding 3 before dividing by 7 rounds to nearest: for end points 255 and 0 the first
        // blend is (6 * 255 + 3) / 7 = 219.
        for (UInt32 i = 1; i <= 6; ++i)
            alphas[1 + i] = static_cast<UInt8>(((7 - i) * a0 + i * a1 + 3) / 7);
    }
    else
    {
        for (UInt32 i = 1; i <= 4; ++i)
            alphas[1 + i] = static_cast<UInt8>(((5 - i) * a0 + i * a1 + 2) / 5);
        alphas[6] = 0;
        alphas[7] = 255;
    }
    // The 48 index bits are read as two 24-bit groups, each holding eight 3-bit indices, that is,
    // two rows of pixels.
    for (int group = 0; group < 2; ++group)
    {
        const UInt8* bytes = block + 2 + 3 * group;
        const UInt32 indices = bytes[0] | (bytes[1] << 8) | (bytes[2] << 16);
        for (int i = 0; i < 8; ++i)
            pixels[group * 8 + i].a = alphas[(indices >> (3 * i)) & 7];
    }
}
} // namespace

// For a format other than the three handled here the pixels are left untouched, so callers check
// the format first.
void DecodeDXTBlock(TextureFormat format, const UInt8* block, ColorRGBA32* pixels)
{
    switch (format)
    {
    case kTexFormatDXT1:
        DecodeColorBlock(block, pixels);
        break;
    case kTexFormatDXT3:
        DecodeColorBlock(block + 8, pixels);
        DecodeExplicitAlpha(block, pixels);
        break;
    case kTexFormatDXT5:
        DecodeColorBlock(block + 8, pixels);
        DecodeInterpolatedAlpha(block, pixels);
        break;
    default:
        break;
    }
}

// Edge blocks are written whole: a 5 x 5 image is 2 x 2 blocks and fills 8 x 8 destination pixels.
// The source blocks must follow each other with no padding between block rows.
bool DecompressDXTImage(TextureFormat format, int width, int height, const UInt8* data, int destinationPitch,
                        UInt8* destination)
{
    if (!IsDXTFormat(format))
        return false;
    const int blockBytes = format == kTexFormatDXT1 ? 8 : 16;
    const int blocksWide = (width + 3) / 4, blocksHigh = (height + 3) / 4;
    ColorRGBA32 pixels[16];
    for (int by = 0; by < blocksHigh; ++by)
    {
        for (int bx = 0; bx < blocksWide; ++bx, data += blockBytes)
        {
            DecodeDXTBlock(format, data, pixels);
            for (int row = 0; row < 4; ++row)
                std::memcpy(destination + ((static_cast<SInt64>(by) * 4 + row) * destinationPitch + bx * 4) * 4,
                            pixels + row * 4, 16);
        }
    }
    return true;
}

void CompressImageDXT(int width, int height, const UInt8* pixels, UInt8* destination, bool withAlpha, int mode)
{
    if (width <= 0 || height <= 0)
        return;
    const int blockBytes = withAlpha ? 16 : 8;
    for (int by = 0; by < height; by += 4)
    {
        for (int bx = 0; bx < width; bx += 4, destination += blockBytes)
        {
            // At the right and bottom edges fewer pixels are valid: with a width of 6, the block
            // at bx = 4 has 2 columns. Copying only those keeps the read inside the source.
            const int columns = std::min(4, width - bx), rows = std::min(4, height - by);
            UInt8 block[64];
            for (int row = 0; row < rows; ++row)
            {
                UInt8* line = block + row * 16;
                std::memcpy(line, pixels + ((static_cast<SInt64>(by) + row) * width + bx) * 4, columns * 4);
                // Missing columns repeat valid ones, so edge blocks keep the picture's own colours.
                switch (columns)
                {
                case 1:
                    std::memcpy(line + 4, line, 4);
                    std::memcpy(line + 8, line, 4);
                    std::memcpy(line + 12, line, 4);
                    break;
                case 2:
                    std::memcpy(line + 8, line, 8);
                    break;
                case 3:
                    std::memcpy(line + 12, line + 4, 4);
                    break;
                default:
                    break;
                }
            }
            // Going downwards lets a row copy one that was itself just filled: with a single valid
            // row, row 1 copies row 0, row 2 copies row 1 and row 3 copies row 2.
            for (int row = rows; row < 4; ++row)
                std::memcpy(block + row * 16, block + (row - rows) * 16, 16);
            stb_compress_dxt_block(destination, block, withAlpha ? 1 : 0, mode);
        }
    }
}

bool CopyImageBlocks(TextureFormat format, const UInt8* source, int sourceWidth, int sourceHeight, UInt8* destination,
                     int destinationWidth, int destinationHeight, bool zeroFill)
{
    int blockWidth, blockHeight, blockBytes;
    if (!GetTextureFormatBlockLayout(format, blockWidth, blockHeight, blockBytes))
        return false;
    // Sizes round up to whole blocks, and negative ones count as none.
    const auto blocks = [](int size, int block) { return std::max((size + block - 1) / block, 0); };
    const int sourceRow = blocks(sourceWidth, blockWidth), sourceRows = blocks(sourceHeight, blockHeight);
    const int destinationRow = blocks(destinationWidth, blockWidth);
    const int destinationRows = blocks(destinationHeight, blockHeight);
    // For DXT1, 10 pixels into 16 means 3 blocks into 4: 24 bytes are copied per row and, with
    // zeroFill, the last 8 are cleared. Without zeroFill those bytes keep what they held.
    const std::size_t copied = static_cast<std::size_t>(std::min(sourceRow, destinationRow)) * blockBytes;
    const std::size_t rowBytes = static_cast<std::size_t>(destinationRow) * blockBytes;
    for (int row = 0; row < destinationRows; ++row)
    {
        UInt8* to = destination + row * rowBytes;
        if (row < sourceRows)
        {
            std::memcpy(to, source + static_cast<std::size_t>(row) * sourceRow * blockBytes, copied);
            if (zeroFill)
                std::memset(to + copied, 0, rowBytes - copied);
        }
        else if (zeroFill)
        {
            std::memset(to, 0, rowBytes);
        }
    }
    return true;
}

// The colour block is carried over bit for bit, so no quality is lost. The destination must be at
// least as wide as the source, and separate from it: each 16 bytes written would overwrite source
// blocks not yet read. Blocks beyond the source's size are not touched.
void WidenDXT1ToDXT5(const UInt8* source, int sourceWidth, int sourceHeight, UInt8* destination, int destinationWidth)
{
    const int blocksWide = (sourceWidth + 3) / 4, blocksHigh = (sourceHeight + 3) / 4;
    const std::size_t destinationRow = static_cast<std::size_t>((destinationWidth + 3) / 4) * 16;
    for (int by = 0; by < blocksHigh; ++by)
    {
        UInt8* to = destination + by * destinationRow;
        for (int bx = 0; bx < blocksWide; ++bx, source += 8, to += 16)
        {
            // Both alpha end points 255 and every index 7: opaque whichever alpha mode the decoder picks.
            std::memset(to, 0xFF, 8);
            std::memcpy(to + 8, source, 8);
        }
    }
}
