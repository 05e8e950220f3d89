/*
 * Checks pixel storage, copying, reading, writing and whole-image operations on small buffers
 * whose correct bytes can be worked out by hand. The pixel tests share two builders: one makes an
 * image whose colours spell out their own coordinates, the other makes repeatable block-compressed
 * data. Where compressed pixels have no hand-made answer, the single-pixel read serves as the
 * reference for the rectangle and bilinear reads. Refused requests are checked through their
 * return value or fallback colour and through the messages captured in the log. Each test makes
 * its own buffers, so the tests can run in any order.
 */
#include "Runtime/Graphics/Image.h"

#include "Runtime/Graphics/DXTCompression.h"
#include "Runtime/Math/Color.h"
#include "Testing/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
const char* const kSource = "Runtime/Graphics/Image";

// The tolerance is absolute and applies to each channel. One step of an 8-bit channel is 1/255,
// about 0.0039, so even the looser 1e-4 that some callers pass is far below a one-level error.
void ExpectColorNear(const ColorRGBA& expected, const ColorRGBA& actual, float tolerance = 1e-5f)
{
    EXPECT_NEAR(expected.r, actual.r, tolerance);
    EXPECT_NEAR(expected.g, actual.g, tolerance);
    EXPECT_NEAR(expected.b, actual.b, tolerance);
    EXPECT_NEAR(expected.a, actual.a, tolerance);
}

TEST(ImageView, KeepsPixelsOnlyForImageFormatsOfPositiveSize)
{
    // 4 rows of 16 bytes, exactly a 4 x 4 image at four bytes per pixel. The zeros matter later,
    // when the blits must leave them alone.
    UInt8 pixels[64] = {};
    EXPECT_NE(nullptr, ImageView(4, 4, 16, kTexFormatRGBA32, pixels).GetImageData());
    EXPECT_NE(nullptr, ImageView(4, 4, 16, kTexFormatBGRA32, pixels).GetImageData());
    // Alpha16 is refused like DXT1 although it is not block compressed, so being uncompressed is
    // not enough for a view to keep its pointer.
    EXPECT_EQ(nullptr, ImageView(4, 4, 16, kTexFormatDXT1, pixels).GetImageData());
    EXPECT_EQ(nullptr, ImageView(4, 4, 8, kTexFormatAlpha16, pixels).GetImageData());
    EXPECT_EQ(nullptr, ImageView(0, 4, 0, kTexFormatRGBA32, pixels).GetImageData());

    // Blits into or out of an empty view do nothing.
    UInt8 other[64];
    // Filled with 9 against the zeros in the first buffer, so that a copy in either direction
    // would change a checked byte.
    std::memset(other, 9, sizeof(other));
    ImageView target(4, 4, 16, kTexFormatRGBA32, other);
    target.BlitImage(ImageView(4, 4, 16, kTexFormatDXT1, pixels));
    ImageView(0, 4, 0, kTexFormatRGBA32, pixels).BlitImage(target);
    EXPECT_EQ(9, other[0]);
    EXPECT_EQ(0, pixels[0]);
}

TEST(Image, ReformatStorageKeepsTheBufferWhenItFits)
{
    Image image(8, 8, kTexFormatRGBA32);
    ASSERT_NE(nullptr, image.GetImageData());
    EXPECT_EQ(32, image.GetRowBytes());
    UInt8* buffer = image.GetImageData();
    // 4 x 4 RGB24 needs 48 bytes and the buffer was made for 8 x 8 x 4 = 256, so with the last
    // argument false the same pointer must come back. The row size still shrinks to 4 x 3 = 12.
    image.ReformatStorage(4, 4, kTexFormatRGB24, false);
    EXPECT_EQ(buffer, image.GetImageData());
    EXPECT_EQ(12, image.GetRowBytes());
    EXPECT_EQ(kTexFormatRGB24, image.GetFormat());
    // The pointer is not compared here, since an allocator may hand out the same address again
    // after a free.
    image.ReformatStorage(2, 2, kTexFormatRGB24, true); // smaller but not equal: a new buffer
    EXPECT_EQ(6, image.GetRowBytes());
    ASSERT_NE(nullptr, image.GetImageData());
    image.ReformatStorage(2, 2, kTexFormatDXT5, false);
    EXPECT_EQ(nullptr, image.GetImageData());
    EXPECT_EQ(nullptr, Image(4, 4, kTexFormatDXT1).GetImageData());
    EXPECT_EQ(nullptr, Image(-1, 4, kTexFormatRGBA32).GetImageData());
    // 65536 x 65536 is 2^32 pixels, a count that wraps to 0 in 32-bit arithmetic. Such an image
    // must end up without a buffer rather than with one that is too small.
    EXPECT_EQ(nullptr, Image(65536, 65536, kTexFormatARGBFloat).GetImageData());
}

TEST(Image, ReformatImageConvertsItsContents)
{
    Image image(2, 1, kTexFormatRGBA32);
    const UInt8 rgba[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    std::memcpy(image.GetImageData(), rgba, 8);
    // Only the format differs, yet the contents must be converted: the alpha bytes 4 and 8 move to
    // the front of their pixels.
    image.ReformatIfNeeded(2, 1, kTexFormatARGB32);
    const UInt8 argb[8] = {4, 1, 2, 3, 8, 5, 6, 7};
    EXPECT_EQ(0, std::memcmp(argb, image.GetImageData(), 8));
    // Shrinking two pixels to one with the nearest filter takes the second pixel, so the result is
    // its alpha 8, neither the first pixel's 4 nor the average 6.
    image.ReformatImage(1, 1, kTexFormatAlpha8, kImageBlitNearest);
    EXPECT_EQ(8, image.GetImageData()[0]);
}

TEST(Image, SubRectIsClampedToTheImage)
{
    Image image(4, 3, kTexFormatRGB24);
    struct Case
    {
        int x, y, w, h;
        // The offset is y * 12 + x * 3 bytes, so (1, 1) gives 15 and (3, 0) gives 9. A negative
        // origin moves to 0 without shortening the rectangle: (-2, -2) with size 3 x 3 stays 3 x
        // 3. A negative width becomes 0 while the height of 1 is kept.
        int width, height, offset;
    } cases[] = {
        {1, 1, 2, 1, 2, 1, 3 + 12}, {3, 0, 5, 9, 1, 3, 9},  {-2, -2, 3, 3, 3, 3, 0},
        {9, 9, 2, 2, 0, 0, 0},      {1, 1, -5, 1, 0, 1, 0}, {0, 0, 4, 3, 4, 3, 0},
    };
    for (const Case& c : cases)
    {
        const ImageView view = image.GetSubRect(c.x, c.y, c.w, c.h);
        EXPECT_EQ(c.width, view.GetWidth()) << c.x << "," << c.y;
        EXPECT_EQ(c.height, view.GetHeight()) << c.x << "," << c.y;
        // A sub-rectangle keeps the row size of the whole image, because its rows lie that far
        // apart in the shared buffer. This holds for the empty ones too.
        EXPECT_EQ(12, view.GetRowBytes());
        if (c.width > 0 && c.height > 0)
            EXPECT_EQ(image.GetImageData() + c.offset, view.GetImageData());
        else
            EXPECT_EQ(nullptr, view.GetImageData());
    }
    EXPECT_EQ(kTexFormatDXT1, Image(4, 4, kTexFormatDXT1).GetSubRect(0, 0, 2, 2).GetFormat());
}

TEST(Image, BlitAtClearAndFlip)
{
    Image atlas(3, 3, kTexFormatAlpha8);
    atlas.ClearImage(ColorRGBA32(0, 0, 0, 0));
    UInt8 tile[4] = {1, 2, 3, 4};
    // Only the tile's left column fits at x = 2. Its 1 lands at index 1 * 3 + 2 = 5 and its 3 at
    // index 8, while 2 and 4 are cut off instead of running into the next row.
    atlas.BlitImageAt(2, 1, ImageView(2, 2, 2, kTexFormatAlpha8, tile));
    const UInt8 placed[9] = {0, 0, 0, 0, 0, 1, 0, 0, 3};
    EXPECT_EQ(0, std::memcmp(placed, atlas.GetImageData(), 9));
    atlas.FlipVertical();
    const UInt8 flipped[9] = {0, 0, 3, 0, 0, 1, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(flipped, atlas.GetImageData(), 9));
}

// A 4 x 4 RGBA32 image whose pixel (x, y) is (x, y, x + y, 200).
std::vector<UInt8> Numbered4x4()
{
    std::vector<UInt8> pixels;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            pixels.insert(pixels.end(), {UInt8(x), UInt8(y), UInt8(x + y), 200});
    return pixels;
}

TEST(ImagePixels, OutsideCoordinatesWrapOrClamp)
{
    const std::vector<UInt8> pixels = Numbered4x4();
    struct Case
    {
        int x, y;
        bool clamp;
        // Repeating takes the coordinate modulo 4 with a result that is never negative: 5 becomes
        // 1 and -6 becomes 2. Clamping sends 5 to 3 and -6 to 0.
        int expectX, expectY;
    } cases[] = {{-1, 0, false, 3, 0}, {-1, 0, true, 0, 0}, {5, -6, false, 1, 2},
                 {5, -6, true, 3, 0},  {2, 3, false, 2, 3}, {-9, 9, true, 0, 3}};
    for (const Case& c : cases)
        EXPECT_EQ(ColorRGBA32(c.expectX, c.expectY, c.expectX + c.expectY, 200),
                  GetImagePixel(pixels.data(), 4, 4, kTexFormatRGBA32, c.clamp, c.x, c.y))
            << c.x << "," << c.y << " clamp " << c.clamp;
}

TEST(ImagePixels, SinglePixelReadFollowsByteOrders)
{
    const UInt8 bytes[4] = {10, 20, 30, 40};
    // Channels the format lacks are filled in: Alpha8 reads as white with the stored alpha, and
    // RGB24 reads as opaque.
    EXPECT_EQ(ColorRGBA32(255, 255, 255, 10), GetImagePixel(bytes, 1, 1, kTexFormatAlpha8, true, 0, 0));
    EXPECT_EQ(ColorRGBA32(10, 20, 30, 255), GetImagePixel(bytes, 1, 1, kTexFormatRGB24, true, 0, 0));
    EXPECT_EQ(ColorRGBA32(10, 20, 30, 40), GetImagePixel(bytes, 1, 1, kTexFormatRGBA32, true, 0, 0));
    EXPECT_EQ(ColorRGBA32(20, 30, 40, 10), GetImagePixel(bytes, 1, 1, kTexFormatARGB32, true, 0, 0));
    EXPECT_EQ(ColorRGBA32(30, 20, 10, 40), GetImagePixel(bytes, 1, 1, kTexFormatBGRA32, true, 0, 0));

    // Unsupported formats give opaque white instead of failing, so the log is the only sign of the
    // error. One uncompressed and one compressed format must both report the same message.
    LogCapture log;
    EXPECT_EQ(ColorRGBA32(255, 255, 255, 255), GetImagePixel(bytes, 1, 1, kTexFormatRGB565, true, 0, 0));
    EXPECT_EQ(ColorRGBA32(255, 255, 255, 255), GetImagePixel(bytes, 1, 1, kTexFormatETC_RGB4, true, 0, 0));
    EXPECT_EQ(2u, log.Count("Unsupported texture format - needs to be ARGB32, RGBA32, BGRA32, RGB24, Alpha8 or DXT",
                            kSource));
}

TEST(ImagePixels, RectangleReadNamesTheLastFailingBound)
{
    const std::vector<UInt8> pixels = Numbered4x4();
    struct Case
    {
        int x, y, w, h;
        // When several bounds fail, the later check wins, in the order x, y, right edge, bottom
        // edge. For (3, -2) with size 2 x 1 both y < 0 and 3 + 2 > 4 fail, and the message names
        // the right edge. Each call still logs just one entry.
        const char* message;
    } cases[] = {
        {0, 0, 0, 1, "Width and height must be positive"},
        {-1, 0, 1, 1, "Texture rectangle is out of bounds (-1 < 0)"},
        {-1, -2, 1, 1, "Texture rectangle is out of bounds (-2 < 0)"},
        {3, -2, 2, 1, "Texture rectangle is out of bounds (3 + 2 > 4)"},
        {3, 2, 2, 3, "Texture rectangle is out of bounds (2 + 3 > 4)"},
    };
    for (const Case& c : cases)
    {
        LogCapture log;
        ColorRGBA colors[16];
        EXPECT_FALSE(GetImagePixels(pixels.data(), 4, 4, kTexFormatRGBA32, c.x, c.y, c.w, c.h, colors));
        EXPECT_EQ(1u, log.Entries()) << c.message;
        EXPECT_TRUE(log.Holds(c.message, kSource)) << log.Text();
    }
    ColorRGBA colors[4];
    ASSERT_TRUE(GetImagePixels(pixels.data(), 4, 4, kTexFormatRGBA32, 2, 1, 2, 2, colors));
    // The result is packed by the rectangle's own width, so entry 3 of a 2 x 2 read at (2, 1) is
    // pixel (3, 2).
    ExpectColorNear(ColorRGBA32(3, 2, 5, 200).ToColorRGBA(), colors[3]);
}

// A DXT5 image of w x h with every block different.
std::vector<UInt8> PatternedDXT5(int w, int h)
{
    // Partial blocks at the right and bottom count as whole ones: 50 x 22 gives 13 x 6 = 78 blocks
    // of 16 bytes.
    const int blocks = ((w + 3) / 4) * ((h + 3) / 4);
    std::vector<UInt8> data(blocks * 16);
    UInt32 state = 12345;
    for (UInt8& b : data)
    {
        state = state * 1103515245u + 12345u;
        // The fixed seed gives the same bytes on every run. The byte is taken from the middle of
        // the state because the low bits of such a generator repeat after a short period.
        b = UInt8(state >> 16);
    }
    return data;
}

TEST(ImagePixels, DXTRectangleMatchesSinglePixelDecode)
{
    const int w = 50, h = 22;
    const std::vector<UInt8> data = PatternedDXT5(w, h);
    // A small read (stack buffer) and a large one (heap buffer), neither block aligned.
    struct Rect
    {
        // The first rectangle touches 3 x 2 blocks. The second spans columns 1 to 48 and rows 1 to
        // 20, so it reaches the last block column and row, which the image only partly fills.
        int x, y, w, h;
    } rects[] = {{3, 2, 7, 5}, {1, 1, 48, 20}};
    for (const Rect& r : rects)
    {
        std::vector<ColorRGBA> colors(r.w * r.h);
        ASSERT_TRUE(GetImagePixels(data.data(), w, h, kTexFormatDXT5, r.x, r.y, r.w, r.h, colors.data()));
        for (int y = 0; y < r.h; ++y)
            for (int x = 0; x < r.w; ++x)
                ASSERT_EQ(GetImagePixel(data.data(), w, h, kTexFormatDXT5, true, r.x + x, r.y + y).ToColorRGBA(),
                          colors[y * r.w + x])
                    << r.x + x << "," << r.y + y;
    }
}

TEST(ImagePixels, BilinearBlendsFourWrappedNeighbours)
{
    const std::vector<UInt8> pixels = Numbered4x4();
    auto pixel = [&](int x, int y) { return ColorRGBA32(x, y, x + y, 200).ToColorRGBA(); };
    // u = 0.3 of 4 pixels = 1.2, v = 0.6 of 4 = 2.4.
    const ColorRGBA inside =
        LerpColor(LerpColor(pixel(1, 2), pixel(2, 2), 0.2f), LerpColor(pixel(1, 3), pixel(2, 3), 0.2f), 0.4f);
    ExpectColorNear(inside, GetImagePixelBilinear(pixels.data(), 4, 4, kTexFormatRGBA32, true, 0.3f, 0.6f), 1e-4f);
    // u = -0.1 -> x = -0.4: floor -1 with fraction 0.6; repeat reads columns 3 and 0, clamp column 0 twice.
    const ColorRGBA repeated = LerpColor(pixel(3, 0), pixel(0, 0), 0.6f);
    ExpectColorNear(repeated, GetImagePixelBilinear(pixels.data(), 4, 4, kTexFormatRGBA32, false, -0.1f, 0.0f), 1e-4f);
    ExpectColorNear(pixel(0, 0), GetImagePixelBilinear(pixels.data(), 4, 4, kTexFormatRGBA32, true, -0.1f, 0.0f),
                    1e-4f);

    // DXT inside and across the edge agree with blending the decoded pixels.
    const std::vector<UInt8> dxt = PatternedDXT5(8, 8);
    // Passes false for clamping, so asking for column 8 wraps to column 0 just as the bilinear
    // read below should.
    auto decoded = [&](int x, int y)
    { return GetImagePixel(dxt.data(), 8, 8, kTexFormatDXT5, false, x, y).ToColorRGBA(); };
    // 0.45 * 8 = 3.6 blends columns 3 and 4, which lie in different blocks, and 0.95 * 8 = 7.6
    // blends column 7 with wrapped column 0. The row position 3.5 also straddles two blocks, with
    // a fraction of 0.5.
    for (const float u : {0.45f, 0.95f})
    {
        const int xi = int(u * 8);
        const float fx = u * 8 - xi;
        const ColorRGBA expected = LerpColor(LerpColor(decoded(xi, 3), decoded(xi + 1, 3), fx),
                                             LerpColor(decoded(xi, 4), decoded(xi + 1, 4), fx), 0.5f);
        ExpectColorNear(expected, GetImagePixelBilinear(dxt.data(), 8, 8, kTexFormatDXT5, false, u, 3.5f / 8), 1e-4f);
    }

    LogCapture log;
    ExpectColorNear(ColorRGBA(1, 1, 1, 1), GetImagePixelBilinear(pixels.data(), 4, 4, kTexFormatRGB565, true, 0, 0));
    ExpectColorNear(ColorRGBA(1, 1, 1, 1),
                    GetImagePixelBilinear(pixels.data(), 4, 4, kTexFormatPVRTC_RGB4, true, 0, 0));
    // The returned colour is ignored. The call must only survive coordinates that have no valid
    // integer form, and add no entry to the two already logged.
    GetImagePixelBilinear(pixels.data(), 4, 4, kTexFormatRGBA32, false, std::nanf(""), 1e30f);
    EXPECT_EQ(2u, log.Entries());
}

TEST(ImagePixels, WritesFollowByteOrdersAndRefuseBadRequests)
{
    const ColorRGBA color(0.2f, 0.4f, 0.6f, 0.8f);
    // The expected bytes come from this conversion, which leaves the byte order as the thing under
    // test.
    const ColorRGBA32 bytes(color);
    struct Case
    {
        TextureFormat format;
        std::vector<UInt8> stored;
    } cases[] = {{kTexFormatARGB32, {bytes.a, bytes.r, bytes.g, bytes.b}},
                 {kTexFormatRGBA32, {bytes.r, bytes.g, bytes.b, bytes.a}},
                 {kTexFormatRGB24, {bytes.r, bytes.g, bytes.b}},
                 {kTexFormatAlpha8, {bytes.a}}};
    for (const Case& c : cases)
    {
        const int bpp = TextureFormatBytesPerPixel(c.format);
        std::vector<UInt8> pixels(4 * bpp, 0);
        // (-1, 0) repeats to (1, 0) on a 2 x 2 image.
        SetImagePixel(ImageView(2, 2, 2 * bpp, c.format, pixels.data()), -1, 0, false, color);
        EXPECT_EQ(c.stored, std::vector<UInt8>(pixels.begin() + bpp, pixels.begin() + 2 * bpp)) << c.format;
        const ColorRGBA two[2] = {color, color};
        // The count of 2 is exactly width * height, the smallest that is accepted. The check after
        // it looks at the last pixel, (1, 1).
        EXPECT_TRUE(SetImagePixels(pixels.data(), 2, 2, c.format, 0, 1, 2, 1, 2, two));
        EXPECT_EQ(c.stored, std::vector<UInt8>(pixels.begin() + 3 * bpp, pixels.end())) << c.format;
    }

    UInt8 pixels[16] = {};
    const ColorRGBA colors[4] = {color, color, color, color};
    const char* const format = "Unsupported texture format - needs to be ARGB32, RGBA32, RGB24 or Alpha8";
    struct Refusal
    {
        TextureFormat format;
        int x, y, w, h, count;
        // Apart from the first, each request breaks one rule. The first has an unsupported format
        // and an empty size, and must report the format.
        const char* message;
    } refusals[] = {
        {kTexFormatDXT1, 0, 0, 0, 0, 0, format}, // the format is checked first
        {kTexFormatRGBA32, 0, 0, 0, 1, 4, "Width and height must be positive"},
        {kTexFormatRGBA32, 0, 0, 2, 2, 3, "Array size must be at least width*height"},
        {kTexFormatRGBA32, 1, 0, 2, 1, 4, "Texture rectangle is out of bounds"},
        {kTexFormatRGBA32, 0, -1, 1, 1, 4, "Texture rectangle is out of bounds"},
        {kTexFormatRGB565, 0, 0, 1, 1, 4, format},
    };
    for (const Refusal& r : refusals)
    {
        LogCapture log;
        EXPECT_FALSE(SetImagePixels(pixels, 2, 2, r.format, r.x, r.y, r.w, r.h, r.count, colors)) << r.message;
        EXPECT_TRUE(log.Holds(r.message, kSource)) << log.Text();
    }
    // BGRA32 can be read by GetImagePixel but not written, so it is refused here. The final
    // comparison covers the refused rectangles above as well: none may have changed a byte.
    LogCapture log;
    SetImagePixel(ImageView(2, 2, 16, kTexFormatBGRA32, pixels), 0, 0, true, color);
    EXPECT_TRUE(log.Holds(format, kSource));
    EXPECT_EQ(std::vector<UInt8>(16, 0), std::vector<UInt8>(pixels, pixels + 16));
}

TEST(ImageOperations, MipMapsAverageThePreviousLevel)
{
    const int chain = CalculateMipChainSize(4, 4, kTexFormatAlpha8);
    std::vector<UInt8> data(chain, 0);
    for (int i = 0; i < 16; ++i)
        data[i] = UInt8(i * 16);
    BuildMipMaps(data.data(), 4, 4, 1, 1, kTexFormatAlpha8);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
        {
            // The top left result averages 0, 16, 64 and 80 to 40. The four averages are 40, 72,
            // 168 and 200, all whole numbers, so the tolerance of 0.5 leaves no room for a wrong
            // byte. Level 1 starts at byte 16, after the 4 x 4 level, and the last level is byte
            // 20.
            const int sum = data[(2 * y) * 4 + 2 * x] + data[(2 * y) * 4 + 2 * x + 1] + data[(2 * y + 1) * 4 + 2 * x] +
                            data[(2 * y + 1) * 4 + 2 * x + 1];
            EXPECT_NEAR(sum / 4.0, data[16 + y * 2 + x], 0.5);
        }
    EXPECT_NEAR((data[16] + data[17] + data[18] + data[19]) / 4.0, data[20], 0.5);
}

TEST(ImageOperations, PadImageEdgesRepeatsTheLastColumnAndRow)
{
    UInt8 pixels[12] = {1, 2, 0, 0, 3, 4, 0, 0, 0, 0, 0, 0};
    // The used part is the 2 x 2 corner. Columns 2 and 3 repeat column 1, and row 2 repeats row 1
    // with its padding, so the far corner becomes 4.
    PadImageEdges(ImageView(4, 3, 4, kTexFormatAlpha8, pixels), 2, 2);
    const UInt8 padded[12] = {1, 2, 2, 2, 3, 4, 4, 4, 3, 4, 4, 4};
    EXPECT_EQ(0, std::memcmp(padded, pixels, 12));
    UInt8 untouched[4] = {5, 6, 7, 8};
    // With a used width of 0 there is no last column to repeat, and the pixels must stay as they
    // are.
    PadImageEdges(ImageView(2, 2, 2, kTexFormatAlpha8, untouched), 0, 2);
    EXPECT_EQ(5, untouched[0]);
}

TEST(ImageOperations, ScaleColorByAlphaMultipliesAndSaturates)
{
    UInt8 pixels[8] = {100, 200, 255, 128, 10, 20, 30, 0};
    ScaleColorByAlpha(2, 1, pixels, 8, GetImagePixelFormat(kTexFormatRGBA32));
    // 100 * 8 * 128 / 510 is 200 in integer arithmetic, while 200 would become 401 and saturates
    // at 255. Alpha ends as 255 in both pixels, even where an alpha of 0 turned the colour black.
    const UInt8 scaled[8] = {UInt8(100 * 8 * 128 / 510), 255, 255, 255, 0, 0, 0, 255};
    EXPECT_EQ(0, std::memcmp(scaled, pixels, 8));
}
} // namespace
