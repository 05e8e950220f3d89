#pragma once
// ImageBlitter: the engine's pixel-format conversion and scaling core. It works on surfaces laid over pixels the
// caller owns (it never allocates a picture) and converts between any two channel layouts of GetImagePixelFormat:
// masked integer pixels of 8 to 32 bits, alpha-only bytes and four-float pixels.
//
// Conversion runs row by row through an intermediate row of 8-bit RGBA, or of floats when either side is a float
// layout, so no precision is lost between two 8-bit layouts and floats keep their range between float layouts. A
// channel the source lacks reads as 255 for alpha and 0 for colour; an alpha-only source reads as white.
//
// Textures, the image records and the OpenGL and OpenGL ES back ends share it.

#include "Runtime/Graphics/TextureFormat.h"

class ColorRGBA32;

// How a blit maps the source onto the destination.
enum ImageBlitMode
{
    kImageBlitCopy = 0,     // convert the overlapping top-left region (the smaller width and height); no scaling
    kImageBlitNearest = 1,  // resample the whole source onto the whole destination, nearest pixel at step centres
    kImageBlitBilinear = 2, // resample with bilinear filtering; a 2:1 reduction averages 2 x 2 pixels
};

class ImageBlitter
{
public:
    // Pixels of one layout the caller owns. Valid when it has data, a positive size and an addressable layout.
    struct Surface
    {
        Surface() = default;
        Surface(int width, int height, int rowBytes, const ImagePixelFormat& layout, void* data);

        bool IsValid() const;
        UInt8* Row(int y) const { return data + static_cast<SInt64>(y) * rowBytes; }
        int BytesPerPixel() const { return layout.bitsPerPixel / 8; }

        int width = 0, height = 0;
        int rowBytes = 0;
        ImagePixelFormat layout;
        UInt8* data = nullptr;
    };

    // Converts the source into the destination as the mode says; false (nothing written) when either is invalid.
    static bool Blit(const Surface& destination, const Surface& source, ImageBlitMode mode);
    // Converts the source into the destination with its top-left corner at (x, y), clipped to both; no scaling.
    static bool CopyAt(const Surface& destination, int x, int y, const Surface& source);
    // Fills every pixel with the colour; channels bit 0 writes the colour channels, bit 1 the alpha channel, and
    // the unselected channels keep their values.
    static bool Fill(const Surface& destination, const ColorRGBA32& color, int channels);
    // Reverses the order of the rows in place.
    static bool FlipVertical(const Surface& destination);
};
