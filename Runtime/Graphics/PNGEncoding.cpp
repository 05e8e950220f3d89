// PNG encoding through libpng. The library reports errors by jumping back to the encoding function, so that function
// keeps only records whose destruction the jump does not skip: the converted image is made before the jump point.
#include "Runtime/Graphics/PNGEncoding.h"

#include "Runtime/Graphics/Image.h"
#include "Runtime/Utilities/File.h"

#include <csetjmp>
#include <png.h>

namespace
{
void PNGAppendToArray(png_structp png, png_bytep data, png_size_t count)
{
    dynamic_array<UInt8>* out = static_cast<dynamic_array<UInt8>*>(png_get_io_ptr(png));
    if (out->insert(out->end(), data, data + count) == nullptr && count != 0)
        png_error(png, "out of memory");
}

void PNGNoFlush(png_structp) {}
} // namespace

bool EncodeImageToPNG(const ImageView& image, dynamic_array<UInt8>& out)
{
    if (image.GetImageData() == nullptr)
        return false;
    const TextureFormat sourceFormat = image.GetFormat();
    const bool opaque = sourceFormat == kTexFormatRGB24 || sourceFormat == kTexFormatRGB565;
    Image converted(image.GetWidth(), image.GetHeight(), opaque ? kTexFormatRGB24 : kTexFormatRGBA32);
    if (converted.GetImageData() == nullptr)
        return false;
    converted.BlitImage(image, kImageBlitCopy);

    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr)
        return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr)
    {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    const std::uint32_t originalSize = out.size();
    if (setjmp(png_jmpbuf(png)))
    {
        png_destroy_write_struct(&png, &info);
        out.resize_raw(originalSize);
        return false;
    }
    out.reserve(originalSize + 4096);
    png_set_write_fn(png, &out, PNGAppendToArray, PNGNoFlush);
    // Speed over size: screenshots and script encodes happen while the game runs.
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, png_uint_32(converted.GetWidth()), png_uint_32(converted.GetHeight()), 8,
                 opaque ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Images keep the bottom row first; the file starts at the top.
    for (int y = converted.GetHeight() - 1; y >= 0; --y)
        png_write_row(png, converted.GetImageData() + std::size_t(y) * converted.GetRowBytes());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out.size() > originalSize;
}

bool WriteImageToPNGFile(const ImageView& image, const EngineString& path)
{
    dynamic_array<UInt8> bytes(kMemTexture);
    if (!EncodeImageToPNG(image, bytes))
        return false;
    return WriteWholeFile(bytes.data(), bytes.size(), path);
}
