/*
 * Encodes small images to PNG and checks the files with libpng's own reader, so that the encoder
 * is judged independently; one test goes through the engine's decoder instead. Images hold their
 * bottom row first while PNG files begin at the top, so the expected rows appear in swapped order.
 * The image views wrap pixel arrays owned by the tests, which must outlive the encoding call. The
 * remaining tests cover refused empty images and writing to disk.
 */
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/ImageDecoding.h"
#include "Runtime/Graphics/PNGEncoding.h"
#include "Runtime/Utilities/File.h"
#include "Testing/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <png.h>

#include <memory>
#include <vector>

namespace
{
// What libpng's own reader makes of a PNG file: the header and the rows, top row first, unconverted.
struct ReadBack
{
    // Becomes true only after the whole file has been read, so callers must check it before they
    // index the rows.
    bool ok = false;
    png_uint_32 width = 0, height = 0;
    // No PNG colour type is -1, so an unread header cannot pass for a real one.
    int colorType = -1, bitDepth = 0;
    std::vector<std::vector<UInt8>> rows;
};

// Feeds the bytes to libpng from memory and asks for no conversions, so the rows come back with
// the channels and depth the file holds.
ReadBack ReadWithLibrary(const UInt8* bytes, std::size_t length)
{
    ReadBack result;
    // A cursor over the caller's bytes. libpng keeps a pointer to it, so it has to stay alive
    // until the read struct is destroyed.
    struct Source
    {
        const UInt8* next;
        std::size_t remaining;
    } source = {bytes, length};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back here. The partly filled result is then given up for a
    // fresh one whose ok is false.
    if (setjmp(png_jmpbuf(png)))
    {
        png_destroy_read_struct(&png, &info, nullptr);
        return ReadBack();
    }
    // The callback has to convert to a plain function pointer, so it captures nothing and gets its
    // cursor from png_get_io_ptr.
    png_set_read_fn(png, &source,
                    [](png_structp p, png_bytep out, png_size_t count)
                    {
                        Source* s = static_cast<Source*>(png_get_io_ptr(p));
                        // A file that ends too early is turned into a libpng error, which keeps
                        // the copy below from reading past the buffer.
                        if (count > s->remaining)
                            png_error(p, "short");
                        std::memcpy(out, s->next, count);
                        s->next += count;
                        s->remaining -= count;
                    });
    png_read_info(png, info);
    result.width = png_get_image_width(png, info);
    result.height = png_get_image_height(png, info);
    result.colorType = png_get_color_type(png, info);
    result.bitDepth = png_get_bit_depth(png, info);
    // Row storage is sized after the header is read. Two 8-bit RGBA pixels, for instance, need 8
    // bytes per row.
    result.rows.assign(result.height, std::vector<UInt8>(png_get_rowbytes(png, info)));
    for (auto& row : result.rows)
        png_read_row(png, row.data(), nullptr);
    // Reads on to the closing chunk, so a file cut off after its pixels also counts as failed.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    result.ok = true;
    return result;
}

// Gives the decoder memory to write into: the decoder asks for a size and format, and the target
// allocates an image and hands back a view of it.
class ImageTarget : public ImageDecodeTarget
{
public:
    bool PrepareImage(int width, int height, TextureFormat format, ImageView& destination) override
    {
        image = std::make_unique<Image>(width, height, format);
        // The view refers to the image's own memory, so the image stays in the target and can be
        // read after decoding.
        destination = *image;
        return true;
    }
    std::unique_ptr<Image> image;
};
} // namespace

// The file starts at the top of the picture, which images keep last; channels come out R, G, B(, A) whatever the
// image's layout, and the colour type follows whether the layout has alpha.
TEST(PNGEncoding, FilesHoldTheTopRowFirstInRGBOrRGBA)
{
    struct Case
    {
        const char* name;
        TextureFormat format;
        std::vector<UInt8> pixels; // 2 x 2, bottom row first, in the format's layout
        int colorType;
        std::vector<UInt8> fileRows; // top row first
    };
    // Pixel n has alpha n and colours n0, n1, n2, so any misplaced byte can be traced. Pixel 3
    // opens the top row: 3, 30, 31, 32 in ARGB32 leaves as 30, 31, 32, 3. In RGB565 the top row
    // starts with the bytes 1F 00, the word 0x001F, which is full blue and leaves as 0, 0, 255.
    const Case cases[] = {
        {"ARGB32",
         kTexFormatARGB32,
         {1, 10, 11, 12, 2, 20, 21, 22, 3, 30, 31, 32, 4, 40, 41, 42},
         PNG_COLOR_TYPE_RGB_ALPHA,
         {30, 31, 32, 3, 40, 41, 42, 4, 10, 11, 12, 1, 20, 21, 22, 2}},
        {"RGBA32",
         kTexFormatRGBA32,
         {10, 11, 12, 1, 20, 21, 22, 2, 30, 31, 32, 3, 40, 41, 42, 4},
         PNG_COLOR_TYPE_RGB_ALPHA,
         {30, 31, 32, 3, 40, 41, 42, 4, 10, 11, 12, 1, 20, 21, 22, 2}},
        {"RGB24",
         kTexFormatRGB24,
         {10, 11, 12, 20, 21, 22, 30, 31, 32, 40, 41, 42},
         PNG_COLOR_TYPE_RGB,
         {30, 31, 32, 40, 41, 42, 10, 11, 12, 20, 21, 22}},
        // RGB565 words (little-endian): pure red, green, blue and white, whose 8-bit values are exact.
        {"RGB565",
         kTexFormatRGB565,
         {0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0xFF, 0xFF},
         PNG_COLOR_TYPE_RGB,
         {0, 0, 255, 255, 255, 255, 255, 0, 0, 0, 255, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const int bytesPerPixel = TextureFormatBytesPerPixel(c.format);
        // Rows are packed without padding, so the row pitch is two pixels. The cast is needed
        // because the view takes a writable pointer.
        const ImageView view(2, 2, 2 * bytesPerPixel, c.format, const_cast<UInt8*>(c.pixels.data()));
        dynamic_array<UInt8> png(kMemTexture);
        ASSERT_TRUE(EncodeImageToPNG(view, png));
        const ReadBack file = ReadWithLibrary(png.data(), png.size());
        ASSERT_TRUE(file.ok);
        EXPECT_EQ(2u, file.width);
        EXPECT_EQ(2u, file.height);
        EXPECT_EQ(c.colorType, file.colorType);
        EXPECT_EQ(8, file.bitDepth);
        // Half of the expected bytes make one row: 8 for RGBA, 6 for RGB.
        const std::size_t rowBytes = c.fileRows.size() / 2;
        EXPECT_EQ(std::vector<UInt8>(c.fileRows.begin(), c.fileRows.begin() + rowBytes), file.rows[0]);
        EXPECT_EQ(std::vector<UInt8>(c.fileRows.begin() + rowBytes, c.fileRows.end()), file.rows[1]);
    }
}

TEST(PNGEncoding, OneByOneARGB32GivesAnRGBAFile)
{
    // Alpha comes first in ARGB32, so 128 has to move from the front of the pixel to its end.
    const UInt8 pixel[4] = {128, 1, 2, 3};
    dynamic_array<UInt8> png(kMemTexture);
    ASSERT_TRUE(EncodeImageToPNG(ImageView(1, 1, 4, kTexFormatARGB32, const_cast<UInt8*>(pixel)), png));
    const ReadBack file = ReadWithLibrary(png.data(), png.size());
    ASSERT_TRUE(file.ok);
    EXPECT_EQ(PNG_COLOR_TYPE_RGB_ALPHA, file.colorType);
    EXPECT_EQ((std::vector<UInt8>{1, 2, 3, 128}), file.rows[0]);
}

// Encoding then decoding gives the image back, for the layouts the decoder produces and for RGB24.
TEST(PNGEncoding, RoundTripThroughTheDecoderGivesTheImageBack)
{
    // Unequal odd sides would reveal swapped dimensions, and an RGB24 row of 13 * 3 = 39 bytes is
    // not a multiple of four.
    const int width = 13, height = 7;
    for (TextureFormat format :
         {TextureFormat(kTexFormatARGB32), TextureFormat(kTexFormatRGBA32), TextureFormat(kTexFormatRGB24)})
    {
        SCOPED_TRACE(int(format));
        Image source(width, height, format);
        const int bytesPerPixel = TextureFormatBytesPerPixel(format);
        // The cast wraps at 256: i = 7 gives 264, stored as 8. As 37 is odd, any 256 bytes in a
        // row are all different, so shifted data would not match.
        for (int i = 0; i < width * height * bytesPerPixel; ++i)
            source.GetImageData()[i] = UInt8(i * 37 + 5);
        dynamic_array<UInt8> png(kMemTexture);
        ASSERT_TRUE(EncodeImageToPNG(source, png));

        // An RGB24 source is decoded as RGBA32, which keeps R, G and B at the same offsets within
        // the pixel and lets one channel loop serve every format.
        const TextureFormat decodedFormat = format == kTexFormatRGB24 ? TextureFormat(kTexFormatRGBA32) : format;
        ImageTarget target;
        ASSERT_TRUE(DecodePNGImage(png.data(), png.size(), decodedFormat, target));
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
            {
                const UInt8* in = source.GetImageData() + (y * width + x) * bytesPerPixel;
                // Decoded pixels are four bytes wide in every case, while the step through the
                // source depends on its format.
                const UInt8* out = target.image->GetImageData() + (y * width + x) * 4;
                for (int channel = 0; channel < bytesPerPixel; ++channel)
                    ASSERT_EQ(in[channel], out[channel]) << x << "," << y << " channel " << channel;
                if (format == kTexFormatRGB24)
                {
                    // The file has no alpha for this format, so the decoder must fill it in as
                    // opaque.
                    ASSERT_EQ(255, out[3]);
                }
            }
    }
}

TEST(PNGEncoding, EmptyImagesAreRefusedAndLeaveTheOutputAlone)
{
    dynamic_array<UInt8> png(kMemTexture);
    // A marker byte shows whether a refused call clears or extends the output.
    png.push_back(42);
    EXPECT_FALSE(EncodeImageToPNG(ImageView(), png));
    // This view has a real pointer and a height of 4 but no width, so it is refused for its size
    // rather than for missing memory.
    EXPECT_FALSE(EncodeImageToPNG(ImageView(0, 4, 0, kTexFormatARGB32, png.data()), png));
    ASSERT_EQ(1u, png.size());
    EXPECT_EQ(42, png[0]);
}

TEST(PNGEncoding, WriteImageToPNGFileWritesTheEncodedBytes)
{
    TemporaryFolder folder;
    // One pixel wide and two high: 1, 2, 3 is the bottom row, so 4, 5, 6 must come first in the
    // file.
    const UInt8 pixels[2 * 3] = {1, 2, 3, 4, 5, 6};
    const ImageView view(1, 2, 3, kTexFormatRGB24, const_cast<UInt8*>(pixels));
    const EngineString path = folder.Path("shot.png");
    ASSERT_TRUE(WriteImageToPNGFile(view, path));
    EngineString bytes;
    ASSERT_TRUE(ReadWholeFile(bytes, path));
    const ReadBack file = ReadWithLibrary(reinterpret_cast<const UInt8*>(bytes.data()), bytes.size());
    ASSERT_TRUE(file.ok);
    EXPECT_EQ((std::vector<UInt8>{4, 5, 6}), file.rows[0]);

    // The parent folder does not exist and is not created for the caller; the write reports
    // failure instead.
    EXPECT_FALSE(WriteImageToPNGFile(view, folder.Path("no such folder/shot.png")));
}
