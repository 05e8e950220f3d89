/*
 * Checks copying, scaling, filling and flipping of pixel surfaces that may differ in format and
 * size. A surface describes memory held by a byte vector, so the tests wrap vectors, run one
 * operation and compare the raw bytes. Small images with easily traced values make the sampling
 * positions visible in the results. The last test covers refusal, where the operations return
 * false and leave the pixels as they were.
 */
#include "Runtime/Graphics/ImageBlitter.h"

#include "Runtime/Math/Color.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
// Sizes the vector and describes it as tightly packed rows. The surface just points into the
// vector, which must outlive it and must not be resized meanwhile. A vector that already has the
// right size keeps its contents; an empty one is filled with zeros.
ImageBlitter::Surface SurfaceOver(std::vector<UInt8>& pixels, int width, int height, TextureFormat format)
{
    const int bytes = TextureFormatBytesPerPixel(format);
    pixels.resize(static_cast<std::size_t>(width) * height * bytes);
    return ImageBlitter::Surface(width, height, width * bytes, GetImagePixelFormat(format), pixels.data());
}

// Gives the floats as they lie in memory, so that float pixels can be compared byte for byte like
// the other formats.
std::vector<UInt8> FloatBytes(std::initializer_list<float> values)
{
    std::vector<UInt8> bytes(values.size() * 4);
    std::memcpy(bytes.data(), values.begin(), bytes.size());
    return bytes;
}

// One format with a test colour. stored is checked after converting from RGBA32, readBack after
// converting those bytes back; the two colours differ where the format lacks a channel, such as
// alpha 255 from RGB24.
struct ConversionCase
{
    TextureFormat format;
    ColorRGBA32 color;         // exact in the format
    std::vector<UInt8> stored; // the pixel's bytes in the format
    ColorRGBA32 readBack;      // what converting back to RGBA32 gives
};

TEST(ImageBlitter, ConvertsBetweenEveryLayoutThroughRGBA32)
{
    // Packed formats are stored low byte first: the 4444 colour is 0x4123, hence 0x23, 0x41, and
    // the 565 one is 0x8210, hence 0x10, 0x82. The float format keeps alpha in front, so the 51 in
    // green appears third, as 51 / 255 = 0.2.
    const ConversionCase cases[] = {
        {kTexFormatAlpha8, {1, 2, 3, 0x44}, {0x44}, {255, 255, 255, 0x44}},
        {kTexFormatARGB4444, {0x11, 0x22, 0x33, 0x44}, {0x23, 0x41}, {0x11, 0x22, 0x33, 0x44}},
        {kTexFormatRGB24, {1, 2, 3, 4}, {1, 2, 3}, {1, 2, 3, 255}},
        {kTexFormatBGR24, {1, 2, 3, 4}, {3, 2, 1}, {1, 2, 3, 255}},
        {kTexFormatRGBA32, {1, 2, 3, 4}, {1, 2, 3, 4}, {1, 2, 3, 4}},
        {kTexFormatARGB32, {1, 2, 3, 4}, {4, 1, 2, 3}, {1, 2, 3, 4}},
        {kTexFormatBGRA32, {1, 2, 3, 4}, {3, 2, 1, 4}, {1, 2, 3, 4}},
        // 16 in each field: red 10000 (0x84), green 010000 (0x41), blue 10000.
        {kTexFormatRGB565, {0x84, 0x41, 0x84, 9}, {0x10, 0x82}, {0x84, 0x41, 0x84, 255}},
        {kTexFormatARGBFloat, {0, 51, 255, 255}, FloatBytes({1.0f, 0.0f, 0.2f, 1.0f}), {0, 51, 255, 255}},
    };
    for (const ConversionCase& c : cases)
    {
        std::vector<UInt8> rgba = {c.color.r, c.color.g, c.color.b, c.color.a}, converted, back;
        const ImageBlitter::Surface source(1, 1, 4, GetImagePixelFormat(kTexFormatRGBA32), rgba.data());
        ASSERT_TRUE(ImageBlitter::Blit(SurfaceOver(converted, 1, 1, c.format), source, kImageBlitCopy));
        EXPECT_EQ(c.stored, converted) << "format " << c.format;
        // Reads the bytes just written, so this step relies on the check above for a meaningful
        // result.
        ASSERT_TRUE(ImageBlitter::Blit(SurfaceOver(back, 1, 1, kTexFormatRGBA32),
                                       SurfaceOver(converted, 1, 1, c.format), kImageBlitCopy));
        EXPECT_EQ(c.readBack, ColorRGBA32(back[0], back[1], back[2], back[3])) << "format " << c.format;
    }
}

TEST(ImageBlitter, CopyModeConvertsOnlyTheOverlap)
{
    std::vector<UInt8> source = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, destination(2 * 2 * 3, 0xEE);
    // 4 x 1 RGB24 into 2 x 2 RGB24: the overlap is 2 x 1.
    ImageBlitter::Blit(SurfaceOver(destination, 2, 2, kTexFormatRGB24), SurfaceOver(source, 4, 1, kTexFormatRGB24),
                       kImageBlitCopy);
    // The first two of the four source pixels arrive. The second row has no source row, so copy
    // mode leaves it as it was instead of scaling.
    EXPECT_EQ((std::vector<UInt8>{1, 2, 3, 4, 5, 6, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}), destination);
}

TEST(ImageBlitter, NearestSamplesAtStepCentres)
{
    // Going from 4 to 2 pixels the step is 2, so the centres lie at 1.0 and 3.0 and pick the
    // pixels 1 and 3, not 0 and 2.
    std::vector<UInt8> source = {10, 20, 30, 40}, reduced, enlarged;
    ImageBlitter::Blit(SurfaceOver(reduced, 2, 1, kTexFormatAlpha8), SurfaceOver(source, 4, 1, kTexFormatAlpha8),
                       kImageBlitNearest);
    EXPECT_EQ((std::vector<UInt8>{20, 40}), reduced);
    std::vector<UInt8> pair = {10, 20};
    ImageBlitter::Blit(SurfaceOver(enlarged, 5, 1, kTexFormatAlpha8), SurfaceOver(pair, 2, 1, kTexFormatAlpha8),
                       kImageBlitNearest);
    // Centres at 0.2, 0.6, 1.0, 1.4, 1.8 source pixels.
    EXPECT_EQ((std::vector<UInt8>{10, 10, 20, 20, 20}), enlarged);
}

TEST(ImageBlitter, BilinearHalvingAveragesTwoByTwo)
{
    const int w = 4, h = 4;
    std::vector<UInt8> source, destination;
    // The surface has to be made before the loop below, because SurfaceOver is what gives the
    // vector its size.
    const ImageBlitter::Surface from = SurfaceOver(source, w, h, kTexFormatRGBA32);
    for (int i = 0; i < w * h * 4; ++i)
        source[i] = UInt8((i * 37) % 251);
    ImageBlitter::Blit(SurfaceOver(destination, 2, 2, kTexFormatRGBA32), from, kImageBlitBilinear);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            for (int c = 0; c < 4; ++c)
            {
                // Reads channel c of one source pixel. The bytes are promoted to int when added,
                // so a sum of up to 1020 does not wrap.
                auto at = [&](int sx, int sy) { return source[(sy * w + sx) * 4 + c]; };
                const float sum =
                    at(2 * x, 2 * y) + at(2 * x + 1, 2 * y) + at(2 * x, 2 * y + 1) + at(2 * x + 1, 2 * y + 1);
                // Half a unit is the most that rounding to a byte can add; the rest allows for
                // float error.
                EXPECT_NEAR(sum / 4.0f, destination[(y * 2 + x) * 4 + c], 0.5f + 1e-3f) << x << "," << y << "," << c;
            }
}

TEST(ImageBlitter, BilinearEnlargingStepsFromTheFirstToTheLastPixel)
{
    // Both ends land exactly on a source pixel, unlike the centre sampling of the nearest mode, so
    // the values 0 and 200 are reached and nothing is read past the last pixel.
    std::vector<UInt8> source = {0, 200}, destination;
    ImageBlitter::Blit(SurfaceOver(destination, 5, 1, kTexFormatAlpha8), SurfaceOver(source, 2, 1, kTexFormatAlpha8),
                       kImageBlitBilinear);
    // Step (2 - 1) / (5 - 1): samples at 0, 0.25, 0.5, 0.75, 1.
    EXPECT_EQ((std::vector<UInt8>{0, 50, 100, 150, 200}), destination);
}

TEST(ImageBlitter, FloatToFloatKeepsValuesAboveOne)
{
    // Two pixels with alpha in front are averaged into one: (2 + 4) / 2 = 3, and likewise 4 and 5.
    // Going through 8-bit colours would cut these to 1.
    std::vector<UInt8> source = FloatBytes({1, 2, 3, 4, 1, 4, 5, 6}), destination;
    ImageBlitter::Blit(SurfaceOver(destination, 1, 1, kTexFormatARGBFloat),
                       SurfaceOver(source, 2, 1, kTexFormatARGBFloat), kImageBlitBilinear);
    EXPECT_EQ(FloatBytes({1, 3, 4, 5}), destination);
}

TEST(ImageBlitter, CopyAtClipsToBothSurfaces)
{
    std::vector<UInt8> source = {1, 2, 3, 4}, destination(16, 0);
    const ImageBlitter::Surface into = SurfaceOver(destination, 4, 4, kTexFormatAlpha8);
    ASSERT_TRUE(ImageBlitter::CopyAt(into, 3, -1, SurfaceOver(source, 2, 2, kTexFormatAlpha8)));
    std::vector<UInt8> expected(16, 0);
    expected[3] = 3; // source (0, 1) lands on (3, 0); everything else falls outside
    EXPECT_EQ(expected, destination);
    // At x = 4 the source lies wholly outside. An empty overlap counts as success and writes
    // nothing.
    EXPECT_TRUE(ImageBlitter::CopyAt(into, 4, 0, SurfaceOver(source, 2, 2, kTexFormatAlpha8)));
    EXPECT_EQ(expected, destination);
}

TEST(ImageBlitter, FillWritesOnlySelectedChannels)
{
    const ColorRGBA32 color(0x11, 0x22, 0x33, 0x44);
    std::vector<UInt8> rgba = {9, 9, 9, 9, 9, 9, 9, 9};
    // The last argument selects channels: 1 writes the colour and keeps alpha, 2 writes alpha and
    // keeps the colour.
    ImageBlitter::Fill(SurfaceOver(rgba, 2, 1, kTexFormatRGBA32), color, 1);
    EXPECT_EQ((std::vector<UInt8>{0x11, 0x22, 0x33, 9, 0x11, 0x22, 0x33, 9}), rgba);
    ImageBlitter::Fill(SurfaceOver(rgba, 2, 1, kTexFormatRGBA32), ColorRGBA32(0, 0, 0, 0x77), 2);
    EXPECT_EQ((std::vector<UInt8>{0x11, 0x22, 0x33, 0x77, 0x11, 0x22, 0x33, 0x77}), rgba);

    // As a 16-bit value this is 0x0FFF. Alpha is the top nibble, and 0x44 shrinks to 4, giving
    // 0x4FFF while the twelve colour bits stay.
    std::vector<UInt8> packed = {0xFF, 0x0F};
    ImageBlitter::Fill(SurfaceOver(packed, 1, 1, kTexFormatARGB4444), color, 2);
    EXPECT_EQ((std::vector<UInt8>{0xFF, 0x4F}), packed);

    std::vector<UInt8> floats = FloatBytes({0.5f, 0.5f, 0.5f, 0.5f});
    // Alpha is the first float and stays 0.5; the colour becomes 1, 0 and 51 / 255 = 0.2.
    ImageBlitter::Fill(SurfaceOver(floats, 1, 1, kTexFormatARGBFloat), ColorRGBA32(255, 0, 51, 0), 1);
    EXPECT_EQ(FloatBytes({0.5f, 1.0f, 0.0f, 0.2f}), floats);
}

TEST(ImageBlitter, FlipReversesRows)
{
    // Three rows swap in place around the middle one, which stays where it is. The pixels within a
    // row keep their order.
    std::vector<UInt8> pixels = {1, 2, 3, 4, 5, 6};
    ImageBlitter::FlipVertical(SurfaceOver(pixels, 2, 3, kTexFormatAlpha8));
    EXPECT_EQ((std::vector<UInt8>{5, 6, 3, 4, 1, 2}), pixels);
}

TEST(ImageBlitter, RefusesSurfacesWithoutPixelsOrLayout)
{
    std::vector<UInt8> goodPixels, pixels(64, 7);
    // This surface is valid, so a refusal below can only be due to the bad one it is paired with.
    const ImageBlitter::Surface good = SurfaceOver(goodPixels, 2, 2, kTexFormatRGBA32);
    // In turn: no pixel pointer, zero width, and two formats whose pixel layout the blitter does
    // not take, one block-compressed and one with 16-bit alpha.
    const ImageBlitter::Surface cases[] = {
        ImageBlitter::Surface(2, 2, 8, GetImagePixelFormat(kTexFormatRGBA32), nullptr),
        ImageBlitter::Surface(0, 2, 8, GetImagePixelFormat(kTexFormatRGBA32), pixels.data()),
        ImageBlitter::Surface(2, 2, 8, GetImagePixelFormat(kTexFormatDXT1), pixels.data()),
        ImageBlitter::Surface(2, 2, 8, GetImagePixelFormat(kTexFormatAlpha16), pixels.data()),
    };
    for (const ImageBlitter::Surface& bad : cases)
    {
        // Each bad surface is tried as source, as destination and as fill target, since every role
        // needs its own check.
        EXPECT_FALSE(ImageBlitter::Blit(good, bad, kImageBlitBilinear));
        EXPECT_FALSE(ImageBlitter::Blit(bad, good, kImageBlitCopy));
        EXPECT_FALSE(ImageBlitter::Fill(bad, ColorRGBA32(), 3));
    }
    // Three of the bad surfaces point at this buffer, so it would show any write made before the
    // refusal.
    EXPECT_EQ(std::vector<UInt8>(64, 7), pixels);
}
} // namespace
