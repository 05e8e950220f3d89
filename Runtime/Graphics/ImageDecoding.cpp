// The PNG and JPEG decoders over bytes in memory. Both libraries report errors by calling a handler that must not
// return; ours jump back to the decoding function with longjmp. So that the jump skips nothing that needs
// destroying, each decoding function keeps only plain C records alive across its setjmp, and everything it owns
// (the library's structures, the row pointers) is freed on the jump's landing as well as on the way out.
#include "Runtime/Graphics/ImageDecoding.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Graphics/Image.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
// jpeglib.h needs FILE and size_t declared before it.
#include <jerror.h>
#include <jpeglib.h>
#include <png.h>

namespace
{
// Whether a decoder may go on with a picture of this size: positive sides within the largest texture. This also
// keeps every size computed from them (rows, whole images, mip chains) far from overflowing 32 bits.
bool IsDecodableSize(UInt64 width, UInt64 height)
{
    return width >= 1 && height >= 1 && width <= kImageDecodeMaxSize && height <= kImageDecodeMaxSize;
}

// Asks the target for the destination and checks that it is what was asked for: the rows are written through it
// with the picture's own width, so a view of any other shape would be overrun.
UInt8* PrepareDestination(ImageDecodeTarget& target, int width, int height, TextureFormat format, int& rowBytes)
{
    ImageView view;
    if (!target.PrepareImage(width, height, format, view))
        return nullptr;
    if (view.GetImageData() == nullptr || view.GetWidth() != width || view.GetHeight() != height ||
        view.GetFormat() != format || view.GetRowBytes() < width * TextureFormatBytesPerPixel(format))
        return nullptr;
    rowBytes = view.GetRowBytes();
    return view.GetImageData();
}

// ---- JPEG ----

struct JPEGErrorManager
{
    jpeg_error_mgr library;
    std::jmp_buf jump;
};

void JPEGErrorExit(j_common_ptr info)
{
    // The library's own text goes to its output channel; the caller only learns that decoding failed.
    (*info->err->output_message)(info);
    std::longjmp(reinterpret_cast<JPEGErrorManager*>(info->err)->jump, 1);
}

const JOCTET kJPEGEndOfImage[2] = {0xFF, JPEG_EOI};

void JPEGInitSource(j_decompress_ptr) {}

boolean JPEGFillInputBuffer(j_decompress_ptr info)
{
    // Everything was in the buffer from the start, so a request for more means the file was cut short: end the
    // image here and let the library make what it can of the rows it has.
    WARNMS(info, JWRN_JPEG_EOF);
    info->src->next_input_byte = kJPEGEndOfImage;
    info->src->bytes_in_buffer = sizeof(kJPEGEndOfImage);
    return TRUE;
}

void JPEGSkipInputData(j_decompress_ptr info, long count)
{
    if (count <= 0)
        return;
    jpeg_source_mgr* source = info->src;
    if (static_cast<unsigned long>(count) > source->bytes_in_buffer)
    {
        JPEGFillInputBuffer(info);
        return;
    }
    source->next_input_byte += count;
    source->bytes_in_buffer -= static_cast<std::size_t>(count);
}

void JPEGTermSource(j_decompress_ptr) {}

void DestroyJPEG(jpeg_decompress_struct& info)
{
    jpeg_destroy_decompress(&info);
}

// Writes one decoded scanline as RGB24 or RGBA32 pixels.
void StoreJPEGRow(const JSAMPLE* source, int width, int components, TextureFormat format, UInt8* destination)
{
    const bool withAlpha = format == kTexFormatRGBA32;
    for (int x = 0; x < width; ++x)
    {
        if (components == 1)
        {
            destination[0] = destination[1] = destination[2] = source[0];
        }
        else
        {
            // This library delivers colour scanlines red first, so the triple is stored as it comes.
            destination[0] = source[0];
            destination[1] = source[1];
            destination[2] = source[2];
        }
        if (withAlpha)
        {
            destination[3] = 255;
            destination += 4;
        }
        else
        {
            destination += 3;
        }
        source += components;
    }
}

// ---- PNG ----

struct PNGMemoryReader
{
    const UInt8* next;
    std::size_t remaining;
};

void PNGReadFromMemory(png_structp png, png_bytep out, png_size_t count)
{
    PNGMemoryReader* reader = static_cast<PNGMemoryReader*>(png_get_io_ptr(png));
    if (count > reader->remaining)
        png_error(png, "read past the end of the data");
    std::memcpy(out, reader->next, count);
    reader->next += count;
    reader->remaining -= count;
}

[[noreturn]] void PNGErrorExit(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void PNGIgnoreWarning(png_structp, png_const_charp) {}
} // namespace

void InitJPEGMemorySource(jpeg_decompress_struct* decompressor, const UInt8* bytes, std::size_t length)
{
    // From the permanent pool, so that it lives as long as the decompressor and is freed with it.
    if (decompressor->src == nullptr)
    {
        decompressor->src = static_cast<jpeg_source_mgr*>((*decompressor->mem->alloc_small)(
            reinterpret_cast<j_common_ptr>(decompressor), JPOOL_PERMANENT, sizeof(jpeg_source_mgr)));
    }
    jpeg_source_mgr* source = decompressor->src;
    source->init_source = JPEGInitSource;
    source->fill_input_buffer = JPEGFillInputBuffer;
    source->skip_input_data = JPEGSkipInputData;
    source->resync_to_restart = jpeg_resync_to_restart;
    source->term_source = JPEGTermSource;
    source->next_input_byte = bytes;
    source->bytes_in_buffer = length;
}

bool DecodeJPEGImage(const UInt8* bytes, std::size_t length, TextureFormat format, ImageDecodeTarget& target)
{
    if (bytes == nullptr || length == 0 || (format != kTexFormatRGB24 && format != kTexFormatRGBA32))
        return false;

    jpeg_decompress_struct info = {};
    JPEGErrorManager errors;
    info.err = jpeg_std_error(&errors.library);
    errors.library.error_exit = JPEGErrorExit;
    if (setjmp(errors.jump))
    {
        DestroyJPEG(info);
        return false;
    }
    jpeg_create_decompress(&info);
    InitJPEGMemorySource(&info, bytes, length);
    jpeg_read_header(&info, TRUE);
    jpeg_calc_output_dimensions(&info);

    const int components = info.output_components;
    if ((components != 1 && components != 3) || !IsDecodableSize(info.output_width, info.output_height))
    {
        DestroyJPEG(info);
        return false;
    }
    const int width = static_cast<int>(info.output_width);
    const int height = static_cast<int>(info.output_height);
    int rowBytes = 0;
    UInt8* top = PrepareDestination(target, width, height, format, rowBytes);
    if (top == nullptr)
    {
        DestroyJPEG(info);
        return false;
    }

    jpeg_start_decompress(&info);
    // The scanline buffer comes from the image pool, which the library frees itself, also after an error.
    JSAMPARRAY scanline = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                                    static_cast<JDIMENSION>(width * components), 1);
    while (info.output_scanline < info.output_height)
    {
        const int y = static_cast<int>(info.output_scanline);
        if (jpeg_read_scanlines(&info, scanline, 1) != 1)
            break;
        StoreJPEGRow(scanline[0], width, components, format, top + static_cast<std::size_t>(height - 1 - y) * rowBytes);
    }
    jpeg_finish_decompress(&info);
    DestroyJPEG(info);
    return true;
}

bool DecodePNGImage(const UInt8* bytes, std::size_t length, TextureFormat format, ImageDecodeTarget& target)
{
    if (bytes == nullptr || length < 8 || png_sig_cmp(bytes, 0, 8) != 0)
        return false;
    if (format != kTexFormatARGB32 && format != kTexFormatRGBA32)
        return false;

    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PNGErrorExit, PNGIgnoreWarning);
    if (png == nullptr)
        return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr)
    {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    PNGMemoryReader reader = {bytes, length};
    // Set after the jump point and read on the landing, hence volatile.
    png_bytep* volatile rows = nullptr;
    if (setjmp(png_jmpbuf(png)))
    {
        TAVIX_FREE(kMemTexture, rows);
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    // The library refuses larger sides itself while reading the header, before it allocates for them.
    png_set_user_limits(png, kImageDecodeMaxSize, kImageDecodeMaxSize);
    png_set_read_fn(png, &reader, PNGReadFromMemory);
    png_read_info(png, info);

    const int colorType = png_get_color_type(png, info);
    const int bitDepth = png_get_bit_depth(png, info);
    png_set_strip_16(png);
    png_set_packing(png);
    if (colorType == PNG_COLOR_TYPE_PALETTE || (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) ||
        png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_expand(png);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    // Every picture arrives as A, R, G, B for ARGB32 and as R, G, B, A for RGBA32.
    if (format == kTexFormatARGB32)
        png_set_swap_alpha(png);
    png_set_filler(png, 0xFF, format == kTexFormatARGB32 ? PNG_FILLER_BEFORE : PNG_FILLER_AFTER);
    double fileGamma = 0.0;
    if (png_get_gAMA(png, info, &fileGamma))
        png_set_gamma(png, 2.0, fileGamma);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);

    const png_uint_32 pictureWidth = png_get_image_width(png, info);
    const png_uint_32 pictureHeight = png_get_image_height(png, info);
    if (!IsDecodableSize(pictureWidth, pictureHeight))
        png_error(png, "image size out of range");
    const int width = static_cast<int>(pictureWidth);
    const int height = static_cast<int>(pictureHeight);
    // The rows are read straight into the destination, so they must come out exactly 4 bytes a pixel.
    if (png_get_rowbytes(png, info) != static_cast<png_size_t>(width) * 4)
        png_error(png, "unexpected row size after the transforms");

    int rowBytes = 0;
    UInt8* top = PrepareDestination(target, width, height, format, rowBytes);
    if (top == nullptr)
        png_error(png, "no destination for the image");
    rows = static_cast<png_bytep*>(TAVIX_MALLOC(kMemTexture, sizeof(png_bytep) * static_cast<std::size_t>(height)));
    if (rows == nullptr)
        png_error(png, "out of memory");
    for (int y = 0; y < height; ++y)
        rows[y] = top + static_cast<std::size_t>(height - 1 - y) * rowBytes;
    for (int pass = 0; pass < passes; ++pass)
        png_read_rows(png, rows, nullptr, static_cast<png_uint_32>(height));
    png_read_end(png, info);

    TAVIX_FREE(kMemTexture, rows);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}
