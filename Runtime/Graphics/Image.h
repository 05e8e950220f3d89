#pragma once
// The engine's two pixel records and the pixel operations texture code builds on.
//
// ImageView describes pixels someone else owns: format, size, the distance between rows, and the first pixel of the
// top row. It keeps its pixels only for the formats an image can hold (IsImageFormat) at a positive size; otherwise
// it is empty (null data), and every blit into or out of it does nothing.
//
// Image is an ImageView that owns its buffer: width x bytes a pixel per row, rows back to back, with 16 bytes of
// slack behind the last pixel so readers of whole words at the end of a row stay inside the buffer.
//
// Pixel reads and writes on raw texture data follow the wrap rule: with clamp, coordinates outside the image are
// clamped to its edge; without, they repeat. Errors are logged and answered with the fallback the function names.

#include "Runtime/Graphics/ImageBlitter.h"
#include "Runtime/Graphics/TextureFormat.h"

class ColorRGBA;
class ColorRGBA32;

class ImageView
{
public:
    ImageView() = default;
    ImageView(int width, int height, int rowBytes, TextureFormat format, void* data);

    TextureFormat GetFormat() const { return m_Format; }
    int GetWidth() const { return m_Width; }
    int GetHeight() const { return m_Height; }
    int GetRowBytes() const { return m_RowBytes; }
    UInt8* GetImageData() const { return m_Image; }
    UInt8* GetRowPtr(int y) const { return m_Image + static_cast<SInt64>(y) * m_RowBytes; }

    // The blitter's surface over these pixels; invalid when the view is empty.
    ImageBlitter::Surface GetSurface() const;
    // Converts and copies the source into this view as the mode says; nothing when either has no data.
    void BlitImage(const ImageView& source, ImageBlitMode mode = kImageBlitCopy);

protected:
    TextureFormat m_Format = 0;
    int m_Width = 0, m_Height = 0;
    int m_RowBytes = 0;
    UInt8* m_Image = nullptr;
};

class Image : public ImageView
{
public:
    Image() = default;
    // Allocates width x height pixels of an image format; stays empty for other formats, sizes below 1 or sizes
    // too large to address.
    Image(int width, int height, TextureFormat format);
    ~Image();
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    // Changes the shape; keeps the buffer when the new size equals the old one (exact) or is not larger (otherwise),
    // else reallocates without keeping the contents.
    void ReformatStorage(int width, int height, TextureFormat format, bool exact);
    // Changes the shape, blitting the old contents into the new buffer with the mode.
    void ReformatImage(int width, int height, TextureFormat format, ImageBlitMode mode = kImageBlitCopy);
    // ReformatImage, only when width, height or format differ.
    void ReformatIfNeeded(int width, int height, TextureFormat format, ImageBlitMode mode = kImageBlitCopy);

    // A view of a rectangle of this image, clamped to it; an empty view of the same format when there is no data.
    ImageView GetSubRect(int x, int y, int width, int height) const;
    // Copies the source with its top-left corner at (x, y), clipped to both; no scaling (texture atlases).
    void BlitImageAt(int x, int y, const ImageView& source);
    // Fills every pixel; channels bit 0 writes the colour channels, bit 1 the alpha channel.
    void ClearImage(const ColorRGBA32& color, int channels = 3);
    // Reverses the order of the rows in place.
    void FlipVertical();

private:
    void Allocate(int width, int height, TextureFormat format);
    void Free();
};

// One pixel of raw data as bytes; opaque white (with an error) for formats it cannot read.
ColorRGBA32 GetImagePixel(const UInt8* data, int width, int height, TextureFormat format, bool clamp, int x, int y);
// A rectangle of raw data as floats, row by row, into colors (rectWidth x rectHeight of them); false with an error
// when the rectangle is empty or outside the image or the format cannot be read.
bool GetImagePixels(const UInt8* data, int width, int height, TextureFormat format, int x, int y, int rectWidth,
                    int rectHeight, ColorRGBA* colors);
// The bilinear sample at (u, v) in texture coordinates; (1, 1, 1, 1) with an error for formats it cannot read.
ColorRGBA GetImagePixelBilinear(const UInt8* data, int width, int height, TextureFormat format, bool clamp, float u,
                                float v);
// Writes one pixel of ARGB32, RGBA32, RGB24 or Alpha8 data (the alpha alone for Alpha8).
void SetImagePixel(const ImageView& view, int x, int y, bool clamp, const ColorRGBA& color);
// Writes a rectangle of colors (at least rectWidth x rectHeight of colorCount) into ARGB32, RGBA32, RGB24 or Alpha8
// data; false with an error, writing nothing, when the format, the size, the count or the rectangle is wrong.
bool SetImagePixels(UInt8* data, int width, int height, TextureFormat format, int x, int y, int rectWidth,
                    int rectHeight, int colorCount, const ColorRGBA* colors);

// Fills every mip level after the first of a chain laid out level after level, each the previous one scaled down
// with bilinear filtering. Only image formats take part.
void BuildMipMaps(UInt8* data, int width, int height, int depth, int bytesPerPixel, TextureFormat format);
// Fills the part of the view outside its top-left valid rectangle by repeating the rectangle's last column and
// last row, so filtering at the border of a padded texture does not pick up garbage.
void PadImageEdges(const ImageView& view, int validWidth, int validHeight);

// For every 32-bit pixel of the layout: each colour channel becomes min(255, channel x 8 alpha / 510) and alpha
// becomes 255 (the OpenGL back end's pass over lightmaps
// that keep a brightness scale in alpha). width pixels a row, rows rows pitch apart.
void ScaleColorByAlpha(int width, int rows, UInt8* pixels, int pitch, const ImagePixelFormat& layout);
