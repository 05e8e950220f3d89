/*
 * Manages pixel images and reads, writes and reworks pixels in raw texture data. An ImageView only
 * borrows memory, while an Image owns one allocation; in both, a null data pointer marks an image
 * without usable pixels, which the operations here test before handing a surface to ImageBlitter.
 * The pixel functions work on tightly packed rows: plain formats are addressed directly, and DXT
 * data is decoded by the block on each read. Bilinear sampling builds on the single-pixel and
 * rectangle reads. The last functions build mip chains, pad edges and scale colours in place.
 */
#include "Runtime/Graphics/Image.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Graphics/DXTCompression.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/StringUtility.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>

namespace
{
const char* const kReadFormatError =
    "Unsupported texture format - needs to be ARGB32, RGBA32, BGRA32, RGB24, Alpha8 or DXT";
const char* const kWriteFormatError = "Unsupported texture format - needs to be ARGB32, RGBA32, RGB24 or Alpha8";
// Slack behind an image's pixels for readers of whole words at the end of a row.
const int kImageSlackBytes = 16;

// The wrap rule of pixel access: clamp to the edge or repeat; 0 for an empty size.
int WrapCoordinate(int value, int size, bool clamp)
{
    if (size <= 0)
        return 0;
    if (clamp)
        return std::clamp(value, 0, size - 1);
    // The remainder takes the sign of value, so negative positions need one size added: -1 in a
    // size of 4 gives -1, then 3.
    const int wrapped = value % size;
    return wrapped < 0 ? wrapped + size : wrapped;
}

// BGRA32 can be read but is absent from IsWritableFormat, so the two lists are not
// interchangeable.
bool IsReadablePlainFormat(TextureFormat format)
{
    return format == kTexFormatAlpha8 || format == kTexFormatRGB24 || format == kTexFormatRGBA32 ||
           format == kTexFormatARGB32 || format == kTexFormatBGRA32;
}

bool IsWritableFormat(TextureFormat format)
{
    return format == kTexFormatARGB32 || format == kTexFormatRGBA32 || format == kTexFormatRGB24 ||
           format == kTexFormatAlpha8;
}

// One pixel of a readable plain format.
ColorRGBA32 ReadPlainPixel(const UInt8* p, TextureFormat format)
{
    switch (format)
    {
    case kTexFormatAlpha8:
        // Alpha-only data reads as white carrying the stored alpha.
        return ColorRGBA32(255, 255, 255, p[0]);
    case kTexFormatRGB24:
        return ColorRGBA32(p[0], p[1], p[2], 255);
    case kTexFormatRGBA32:
        return ColorRGBA32(p[0], p[1], p[2], p[3]);
    case kTexFormatARGB32:
        return ColorRGBA32(p[1], p[2], p[3], p[0]);
    case kTexFormatBGRA32:
        return ColorRGBA32(p[2], p[1], p[0], p[3]);
    default:
        // Callers check the format before coming here, so this is only a fallback.
        return ColorRGBA32(255, 255, 255, 255);
    }
}

// One pixel of a writable format.
void WritePixel(UInt8* p, TextureFormat format, const ColorRGBA& color)
{
    // Channels the format does not store are dropped: RGB24 loses the alpha, Alpha8 loses the
    // colour.
    const ColorRGBA32 c(color);
    switch (format)
    {
    case kTexFormatARGB32:
        p[0] = c.a, p[1] = c.r, p[2] = c.g, p[3] = c.b;
        break;
    case kTexFormatRGBA32:
        p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a;
        break;
    case kTexFormatRGB24:
        p[0] = c.r, p[1] = c.g, p[2] = c.b;
        break;
    case kTexFormatAlpha8:
        p[0] = c.a;
        break;
    default:
        break;
    }
}

int DXTBlockBytes(TextureFormat format)
{
    return format == kTexFormatDXT1 ? 8 : 16;
}

// Rows of raw texture data are width pixels long.
const UInt8* PixelAddress(const UInt8* data, int width, TextureFormat format, int x, int y)
{
    return data + (static_cast<SInt64>(y) * width + x) * TextureFormatBytesPerPixel(format);
}

// A float texture coordinate times the size as a pixel position: its floor and fraction. Coordinates far beyond
// any texture (or not numbers at all) are pulled in first so the floor stays an int.
void SplitCoordinate(float coordinate, int size, int& whole, float& fraction)
{
    // For a size of 4, coordinate 0.3 becomes position 1.2, split into 1 and 0.2; -0.1 becomes
    // -0.4, split into -1 and 0.6. Floor, unlike a cast, keeps the fraction from going negative.
    double position = static_cast<double>(coordinate) * size;
    if (!std::isfinite(position))
        position = 0.0;
    // The limit also leaves room for the caller to add 1 to the whole part without overflowing an
    // int.
    position = std::clamp(position, -1e9, 1e9);
    const double floored = std::floor(position);
    whole = static_cast<int>(floored);
    fraction = static_cast<float>(position - floored);
}
} // namespace

// ---------------------------------------------------------------------------------------------------------------
// ImageView and Image

ImageView::ImageView(int width, int height, int rowBytes, TextureFormat format, void* data)
    : m_Format(format), m_Width(width), m_Height(height), m_RowBytes(rowBytes)
{
    // The pointer is stored only when size and format are usable, so non-null data implies a
    // positive width and height. The size and format fields keep the values passed in either way.
    if (data != nullptr && width > 0 && height > 0 && IsImageFormat(format))
        m_Image = static_cast<UInt8*>(data);
}

ImageBlitter::Surface ImageView::GetSurface() const
{
    return ImageBlitter::Surface(m_Width, m_Height, m_RowBytes, GetImagePixelFormat(m_Format), m_Image);
}

void ImageView::BlitImage(const ImageView& source, ImageBlitMode mode)
{
    // Views without data are skipped here so the blitter never sees an empty surface.
    if (m_Image == nullptr || source.m_Image == nullptr)
        return;
    ImageBlitter::Blit(GetSurface(), source.GetSurface(), mode);
}

Image::Image(int width, int height, TextureFormat format)
{
    Allocate(width, height, format);
}

Image::~Image()
{
    Free();
}

// Overwrites m_Image without freeing it, so a caller holding pixels must call Free first. The new
// pixels are not initialised. When the request is refused, the size and format still change but
// m_Image stays null.
void Image::Allocate(int width, int height, TextureFormat format)
{
    m_Format = format;
    m_Width = width;
    m_Height = height;
    const SInt64 rowBytes = static_cast<SInt64>(std::max(width, 0)) * TextureFormatBytesPerPixel(format);
    // A row too long for an int is stored as 0; such an image is always refused below as well,
    // because its total size exceeds the same limit.
    m_RowBytes = rowBytes <= INT_MAX ? static_cast<int>(rowBytes) : 0;
    m_Image = nullptr;
    if (!IsImageFormat(format) || width <= 0 || height <= 0)
        return;
    // Offsets into an image are 32-bit throughout texture code, so larger pictures are refused.
    const SInt64 bytes = rowBytes * height + kImageSlackBytes;
    if (bytes > INT_MAX)
    {
        ErrorString(FormatString("Image of %d x %d is too large", width, height));
        return;
    }
    m_Image = static_cast<UInt8*>(TAVIX_MALLOC_ALIGNED(kMemNewDelete, static_cast<std::size_t>(bytes), 4));
}

void Image::Free()
{
    if (m_Image != nullptr)
        TAVIX_FREE(kMemNewDelete, m_Image);
    m_Image = nullptr;
}

// Changes size and format while reusing the allocation when it fits; the old bytes are not
// converted, so the contents must be treated as undefined afterwards. With exact, storage is
// reused only when the computed sizes match, otherwise also when the new one is smaller.
void Image::ReformatStorage(int width, int height, TextureFormat format, bool exact)
{
    // The old size comes from the current fields, not from the real allocation. After shrinking in
    // place, growing back therefore allocates again. The extra pixel added to both sizes can let
    // the new pixels run past the old ones by a few bytes, which the slack behind the pixels
    // absorbs.
    const SInt64 oldSize = static_cast<SInt64>(m_Height) * m_RowBytes + TextureFormatBytesPerPixel(m_Format);
    const SInt64 newSize =
        static_cast<SInt64>(height) * width * TextureFormatBytesPerPixel(format) + TextureFormatBytesPerPixel(format);
    const bool keep = m_Image != nullptr && IsImageFormat(format) && width > 0 && height > 0 &&
                      (exact ? newSize == oldSize : newSize <= oldSize);
    if (keep)
    {
        m_Format = format;
        m_Width = width;
        m_Height = height;
        m_RowBytes = width * TextureFormatBytesPerPixel(format);
        return;
    }
    Free();
    Allocate(width, height, format);
}

// Converts through a temporary image and then takes over its memory. If the new size or format is
// refused, the old pixels are still freed and this image ends up empty.
void Image::ReformatImage(int width, int height, TextureFormat format, ImageBlitMode mode)
{
    Image reformatted(width, height, format);
    reformatted.BlitImage(*this, mode);
    // Must come after the blit, which reads these pixels.
    Free();
    m_Format = reformatted.m_Format;
    m_Width = reformatted.m_Width;
    m_Height = reformatted.m_Height;
    m_RowBytes = reformatted.m_RowBytes;
    m_Image = reformatted.m_Image;
    // Ownership has moved to this image; without this the temporary's destructor would free the
    // memory now in use.
    reformatted.m_Image = nullptr;
}

void Image::ReformatIfNeeded(int width, int height, TextureFormat format, ImageBlitMode mode)
{
    if (width != m_Width || height != m_Height || format != m_Format)
        ReformatImage(width, height, format, mode);
}

// The view shares this image's pixels and row stride, so it must not be used after the storage is
// freed or reallocated. Writing through it changes this image.
ImageView Image::GetSubRect(int x, int y, int width, int height) const
{
    if (m_Image == nullptr)
        return ImageView(0, 0, 0, m_Format, nullptr);
    // The start is clamped before the size is applied: x = -2 with a width of 4 yields columns 0
    // to 3, not 0 and 1. The sums below are 64-bit so that a huge width cannot overflow.
    x = std::clamp(x, 0, m_Width);
    y = std::clamp(y, 0, m_Height);
    const int w = std::max(static_cast<int>(std::min<SInt64>(static_cast<SInt64>(x) + width, m_Width) - x), 0);
    const int h = std::max(static_cast<int>(std::min<SInt64>(static_cast<SInt64>(y) + height, m_Height) - y), 0);
    return ImageView(w, h, m_RowBytes, m_Format,
                     m_Image + static_cast<SInt64>(x) * TextureFormatBytesPerPixel(m_Format) +
                         static_cast<SInt64>(y) * m_RowBytes);
}

void Image::BlitImageAt(int x, int y, const ImageView& source)
{
    if (m_Image == nullptr || source.GetImageData() == nullptr)
        return;
    ImageBlitter::CopyAt(GetSurface(), x, y, source.GetSurface());
}

void Image::ClearImage(const ColorRGBA32& color, int channels)
{
    if (m_Image != nullptr)
        ImageBlitter::Fill(GetSurface(), color, channels);
}

void Image::FlipVertical()
{
    if (m_Image != nullptr)
        ImageBlitter::FlipVertical(GetSurface());
}

// ---------------------------------------------------------------------------------------------------------------
// Pixel access on raw texture data

ColorRGBA32 GetImagePixel(const UInt8* data, int width, int height, TextureFormat format, bool clamp, int x, int y)
{
    const ColorRGBA32 white(255, 255, 255, 255);
    if (data == nullptr || width <= 0 || height <= 0)
        return white;
    // Positions inside the image skip the wrapping and its division.
    if (x < 0 || y < 0 || x >= width || y >= height)
    {
        x = WrapCoordinate(x, width, clamp);
        y = WrapCoordinate(y, height, clamp);
    }
    if (IsDXTFormat(format))
    {
        const SInt64 blocksPerRow = (width + 3) / 4;
        ColorRGBA32 block[16];
        // The whole block is decoded for one pixel. For x = 6, y = 5 in a DXT1 image 10 wide there
        // are 3 blocks per row, so block 1 * 3 + 1 = 4 is read at byte 32, and entry 1 * 4 + 2 = 6
        // is returned.
        DecodeDXTBlock(format, data + ((y / 4) * blocksPerRow + x / 4) * DXTBlockBytes(format), block);
        return block[(y % 4) * 4 + x % 4];
    }
    if (!IsReadablePlainFormat(format))
    {
        ErrorString(kReadFormatError);
        return white;
    }
    return ReadPlainPixel(PixelAddress(data, width, format, x, y), format);
}

// Unlike GetImagePixel, this never wraps: the rectangle must lie wholly inside the image. Colours
// are written row by row with no gaps, so the array needs rectWidth * rectHeight entries.
bool GetImagePixels(const UInt8* data, int width, int height, TextureFormat format, int x, int y, int rectWidth,
                    int rectHeight, ColorRGBA* colors)
{
    if (rectWidth < 1 || rectHeight < 1)
    {
        ErrorString("Width and height must be positive");
        return false;
    }
    // The last check that fails names the problem.
    EngineString outOfBounds;
    if (x < 0)
        outOfBounds = FormatString("Texture rectangle is out of bounds (%d < 0)", x);
    if (y < 0)
        outOfBounds = FormatString("Texture rectangle is out of bounds (%d < 0)", y);
    // Added in 64 bits, so a large x cannot overflow and slip past the check.
    if (static_cast<SInt64>(x) + rectWidth > width)
        outOfBounds = FormatString("Texture rectangle is out of bounds (%d + %d > %d)", x, rectWidth, width);
    if (static_cast<SInt64>(y) + rectHeight > height)
        outOfBounds = FormatString("Texture rectangle is out of bounds (%d + %d > %d)", y, rectHeight, height);
    if (!outOfBounds.empty())
    {
        ErrorString(outOfBounds);
        return false;
    }
    if (IsReadablePlainFormat(format))
    {
        for (int row = 0; row < rectHeight; ++row)
            for (int column = 0; column < rectWidth; ++column)
                *colors++ =
                    ReadPlainPixel(PixelAddress(data, width, format, x + column, y + row), format).ToColorRGBA();
        return true;
    }
    if (!IsDXTFormat(format))
    {
        ErrorString(kReadFormatError);
        return false;
    }

    // Whole blocks covering the rectangle, decoded one block row at a time.
    const int blockBytes = DXTBlockBytes(format);
    const SInt64 blocksPerRow = (width + 3) / 4;
    // The rectangle may start inside a block. With x = 3 and a width of 2, offsetX is 3 and (3 + 2
    // + 3) / 4 = 2 blocks are needed, making the buffer 8 pixels wide.
    const int offsetX = x % 4, offsetY = y % 4;
    const int blocksWide = (offsetX + rectWidth + 3) / 4;
    const int blocksHigh = (offsetY + rectHeight + 3) / 4;
    const int bufferWidth = blocksWide * 4;
    // The buffer holds a single block row and is reused for each one, so its size does not depend
    // on the rectangle's height.
    const int bufferPixels = bufferWidth * 4;
    // Small reads (the bilinear sample's 2 x 2 above all) stay off the heap.
    const int kStackPixels = 500;
    ColorRGBA32 stackBuffer[kStackPixels];
    dynamic_array<ColorRGBA32> heapBuffer(kMemTempAlloc);
    ColorRGBA32* buffer = stackBuffer;
    // 31 blocks across take 496 pixels and stay on the stack; 32 take 512 and go to the heap.
    if (bufferPixels >= kStackPixels)
    {
        if (!heapBuffer.resize_raw(static_cast<UInt32>(bufferPixels)))
            return false;
        buffer = heapBuffer.data();
    }
    for (int blockRow = 0; blockRow < blocksHigh; ++blockRow)
    {
        const UInt8* source = data + ((y / 4 + blockRow) * blocksPerRow + x / 4) * blockBytes;
        DecompressDXTImage(format, bufferWidth, 4, source, bufferWidth, reinterpret_cast<UInt8*>(buffer));
        for (int line = 0; line < 4; ++line)
        {
            const int row = blockRow * 4 + line - offsetY;
            if (row < 0 || row >= rectHeight)
                continue;
            for (int column = 0; column < rectWidth; ++column)
                colors[row * rectWidth + column] = buffer[line * bufferWidth + offsetX + column].ToColorRGBA();
        }
    }
    return true;
}

// Coordinates are scaled by the size without a half-pixel shift, so a whole position returns
// exactly that pixel and the fractions weigh in its right and next-row neighbours.
ColorRGBA GetImagePixelBilinear(const UInt8* data, int width, int height, TextureFormat format, bool clamp, float u,
                                float v)
{
    const ColorRGBA white(1.0f, 1.0f, 1.0f, 1.0f);
    int xi, yi;
    float fx, fy;
    SplitCoordinate(u, width, xi, fx);
    SplitCoordinate(v, height, yi, fy);
    ColorRGBA p[4]; // (xi, yi), (xi + 1, yi), (xi, yi + 1), (xi + 1, yi + 1)
    const bool dxt = IsDXTFormat(format);
    if (!dxt && !IsReadablePlainFormat(format))
    {
        ErrorString(kReadFormatError);
        return white;
    }
    // When the 2 x 2 square needs no wrapping, one rectangle read decodes each block it touches
    // once; the loop below decodes a block again for each of the four pixels.
    if (dxt && xi >= 0 && yi >= 0 && xi + 1 < width && yi + 1 < height)
    {
        GetImagePixels(data, width, height, format, xi, yi, 2, 2, p);
    }
    else
    {
        for (int i = 0; i < 4; ++i)
        {
            // Bit 0 of i selects the column and bit 1 the row, matching the order of p. Each
            // neighbour wraps on its own, so with repeat the right neighbour of the last column is
            // column 0.
            const int px = WrapCoordinate(xi + (i & 1), width, clamp);
            const int py = WrapCoordinate(yi + (i >> 1), height, clamp);
            p[i] = GetImagePixel(data, width, height, format, clamp, px, py).ToColorRGBA();
        }
    }
    // Blends along x in both rows first, then between the rows.
    return LerpColor(LerpColor(p[0], p[1], fx), LerpColor(p[2], p[3], fx), fy);
}

void SetImagePixel(const ImageView& view, int x, int y, bool clamp, const ColorRGBA& color)
{
    if (!IsWritableFormat(view.GetFormat()))
    {
        ErrorString(kWriteFormatError);
        return;
    }
    if (view.GetImageData() == nullptr)
        return;
    // A view with data has a positive size, so wrapping always lands on a real pixel.
    if (x < 0 || y < 0 || x >= view.GetWidth() || y >= view.GetHeight())
    {
        x = WrapCoordinate(x, view.GetWidth(), clamp);
        y = WrapCoordinate(y, view.GetHeight(), clamp);
    }
    WritePixel(view.GetRowPtr(y) + static_cast<SInt64>(x) * TextureFormatBytesPerPixel(view.GetFormat()),
               view.GetFormat(), color);
}

// All checks come before the first write, so a refused call leaves the texture unchanged. Colours
// are taken in row order, and any beyond rectWidth * rectHeight are ignored.
bool SetImagePixels(UInt8* data, int width, int height, TextureFormat format, int x, int y, int rectWidth,
                    int rectHeight, int colorCount, const ColorRGBA* colors)
{
    if (IsBlockCompressedFormat(format))
    {
        ErrorString(kWriteFormatError);
        return false;
    }
    if (rectWidth < 1 || rectHeight < 1)
    {
        ErrorString("Width and height must be positive");
        return false;
    }
    // The product is formed in 64 bits; an overflowed int could make a short array look long
    // enough.
    if (static_cast<SInt64>(colorCount) < static_cast<SInt64>(rectWidth) * rectHeight)
    {
        ErrorString("Array size must be at least width*height");
        return false;
    }
    if (x < 0 || y < 0 || static_cast<SInt64>(x) + rectWidth > width || static_cast<SInt64>(y) + rectHeight > height)
    {
        ErrorString("Texture rectangle is out of bounds");
        return false;
    }
    if (!IsWritableFormat(format))
    {
        ErrorString(kWriteFormatError);
        return false;
    }
    const int bytesPerPixel = TextureFormatBytesPerPixel(format);
    for (int row = 0; row < rectHeight; ++row)
    {
        UInt8* p = const_cast<UInt8*>(PixelAddress(data, width, format, x, y + row));
        for (int column = 0; column < rectWidth; ++column, p += bytesPerPixel)
            WritePixel(p, format, *colors++);
    }
    return true;
}

// ---------------------------------------------------------------------------------------------------------------
// Operations for texture code

void BuildMipMaps(UInt8* data, int width, int height, int depth, int bytesPerPixel, TextureFormat format)
{
    const int levels = CalculateMipMapCount(width, height, depth);
    UInt8* source = data;
    for (int level = 1; level < levels; ++level)
    {
        // Sides halve, rounding down, but never drop below 1, so a 4 x 1 level is followed by 2 x
        // 1.
        const int levelWidth = std::max(width / 2, 1);
        const int levelHeight = std::max(height / 2, 1);
        UInt8* destination = source + static_cast<SInt64>(width) * height * depth * bytesPerPixel;
        const ImageView from(width, height, width * bytesPerPixel, format, source);
        ImageView to(levelWidth, levelHeight, levelWidth * bytesPerPixel, format, destination);
        to.BlitImage(from, kImageBlitBilinear);
        source = destination;
        width = levelWidth;
        height = levelHeight;
        depth = std::max(depth / 2, 1);
    }
}

void PadImageEdges(const ImageView& view, int validWidth, int validHeight)
{
    const int width = view.GetWidth(), height = view.GetHeight();
    // Nothing valid to repeat: leave the view as it is rather than reading before its first pixel.
    if (view.GetImageData() == nullptr || validWidth <= 0 || validHeight <= 0)
        return;
    validWidth = std::min(validWidth, width);
    validHeight = std::min(validHeight, height);
    const int bytesPerPixel = TextureFormatBytesPerPixel(view.GetFormat());
    // Columns are padded first so that the last valid row is complete when it is copied down; that
    // also fills the corner. With 3 valid columns of 4, column 3 copies column 2.
    for (int y = 0; y < validHeight; ++y)
    {
        UInt8* row = view.GetRowPtr(y);
        const UInt8* last = row + static_cast<SInt64>(validWidth - 1) * bytesPerPixel;
        for (int x = validWidth; x < width; ++x)
            std::memcpy(row + static_cast<SInt64>(x) * bytesPerPixel, last, bytesPerPixel);
    }
    const UInt8* lastRow = view.GetRowPtr(validHeight - 1);
    for (int y = validHeight; y < height; ++y)
        std::memcpy(view.GetRowPtr(y), lastRow, static_cast<std::size_t>(width) * bytesPerPixel);
}

// Multiplies each colour channel by the pixel's alpha in place and then sets alpha to full.
// Layouts that are not 32-bit masked with an alpha channel are left untouched.
void ScaleColorByAlpha(int width, int rows, UInt8* pixels, int pitch, const ImagePixelFormat& layout)
{
    if (pixels == nullptr || layout.kind != ImagePixelFormat::kMasked || layout.bitsPerPixel != 32 ||
        layout.alphaMask == 0)
        return;
    const UInt32 colorMasks[3] = {layout.redMask, layout.greenMask, layout.blueMask};
    const int alphaShift = std::countr_zero(layout.alphaMask);
    for (int y = 0; y < rows; ++y)
    {
        UInt8* row = pixels + static_cast<SInt64>(y) * pitch;
        for (int x = 0; x < width; ++x)
        {
            UInt32 p;
            // Copying through memcpy avoids any alignment demand on the row address.
            std::memcpy(&p, row + 4 * x, 4);
            const UInt32 alpha = (p & layout.alphaMask) >> alphaShift;
            UInt32 result = layout.alphaMask;
            for (UInt32 mask : colorMasks)
            {
                // An absent channel has no lowest set bit: the count would be 32, and shifting a
                // 32-bit value that far is undefined.
                if (mask == 0)
                    continue;
                const int shift = std::countr_zero(mask);
                const UInt32 channel = (p & mask) >> shift;
                // A channel of 100 becomes 50 at alpha 32 and stays 100 at alpha 64; at alpha 255
                // it would reach 400 and is capped at 255, so it cannot spill into a neighbouring
                // channel.
                result |= (std::min<UInt32>(255, channel * 8 * alpha / 510) << shift) & mask;
            }
            std::memcpy(row + 4 * x, &result, 4);
        }
    }
}
