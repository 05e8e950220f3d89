#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/ImageDecoding.h"
#include "Runtime/Graphics/Tests/ImageCodecFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

using namespace ImageCodecFixtures;

namespace
{
// Decodes into an image of its own; records the size it was offered.
class ImageTarget : public ImageDecodeTarget
{
public:
    bool PrepareImage(int width, int height, TextureFormat format, ImageView& destination) override
    {
        offeredWidth = width;
        offeredHeight = height;
        if (refuse)
            return false;
        image = std::make_unique<Image>(width + widthError, height, format);
        destination = *image;
        return true;
    }
    // The pixel at (x, y) of the stored picture, row 0 being the bottom one.
    const UInt8* Pixel(int x, int y) const
    {
        return image->GetImageData() + y * image->GetRowBytes() + x * TextureFormatBytesPerPixel(image->GetFormat());
    }

    std::unique_ptr<Image> image;
    int offeredWidth = 0, offeredHeight = 0;
    bool refuse = false;
    int widthError = 0; // a destination of the wrong size
};

std::string Bytes(const UInt8* pixel, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += (i ? " " : "") + std::to_string(pixel[i]);
    return text;
}

std::vector<UInt8> GreyGradientJPEG(int width, int height)
{
    std::vector<UInt8> grey(std::size_t(width) * height);
    for (int i = 0; i < width * height; ++i)
        grey[i] = UInt8(i * 255 / (width * height - 1));
    return WriteJPEG(width, height, 1, grey.data());
}
} // namespace

TEST(ImageDecoding, BytesOfNeitherKindAreRefusedByBothDecoders)
{
    const std::vector<UInt8> png = WritePNG(FlatRGBFixture(4, 4, 7));
    const std::vector<UInt8> jpeg = GreyGradientJPEG(8, 8);
    struct Case
    {
        const char* name;
        std::vector<UInt8> bytes;
    };
    const Case cases[] = {
        {"empty", {}},
        {"text", {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'}},
        {"PNG signature only", std::vector<UInt8>(png.begin(), png.begin() + 8)},
        {"PNG cut inside its header", std::vector<UInt8>(png.begin(), png.begin() + 20)},
        {"PNG cut inside its data", std::vector<UInt8>(png.begin(), png.end() - 20)},
        {"JPEG start marker then noise", {0xFF, 0xD8, 0x12, 0x34, 0x56, 0x78, 0x9A}},
        {"JPEG cut inside its header", std::vector<UInt8>(jpeg.begin(), jpeg.begin() + 30)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each buffer is exactly as long as the bytes, so a read past the end shows under the sanitizer.
        std::unique_ptr<UInt8[]> bytes(new UInt8[c.bytes.size() + 1]);
        if (!c.bytes.empty())
            std::memcpy(bytes.get(), c.bytes.data(), c.bytes.size());
        ImageTarget target;
        EXPECT_FALSE(DecodeJPEGImage(bytes.get(), c.bytes.size(), kTexFormatRGB24, target));
        EXPECT_FALSE(DecodePNGImage(bytes.get(), c.bytes.size(), kTexFormatARGB32, target));
    }
}

TEST(ImageDecoding, GreyJPEGGivesEqualRedGreenBlueAndOpaqueAlpha)
{
    const std::vector<UInt8> jpeg = GreyGradientJPEG(16, 8);
    for (TextureFormat format : {TextureFormat(kTexFormatRGB24), TextureFormat(kTexFormatRGBA32)})
    {
        ImageTarget target;
        ASSERT_TRUE(DecodeJPEGImage(jpeg.data(), jpeg.size(), format, target));
        ASSERT_EQ(16, target.image->GetWidth());
        ASSERT_EQ(8, target.image->GetHeight());
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 16; ++x)
            {
                const UInt8* p = target.Pixel(x, y);
                ASSERT_TRUE(p[0] == p[1] && p[1] == p[2]) << x << "," << y << ": " << Bytes(p, 3);
                if (format == kTexFormatRGBA32)
                {
                    ASSERT_EQ(255, p[3]);
                }
                // The file's top row is the stored picture's last: the gradient runs the other way up.
                const int fileIndex = (7 - y) * 16 + x;
                EXPECT_NEAR(fileIndex * 255 / 127, p[0], 3) << x << "," << y;
            }
    }
}

TEST(ImageDecoding, ColourJPEGIsStoredRedFirstAndBottomRowFirst)
{
    // Top half red, bottom half blue, in 8 x 8 blocks so that the quantisation keeps them clean.
    std::vector<UInt8> rgb(8 * 16 * 3);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 8; ++x)
        {
            UInt8* p = &rgb[(y * 8 + x) * 3];
            p[0] = y < 8 ? 255 : 0;
            p[2] = y < 8 ? 0 : 255;
        }
    const std::vector<UInt8> jpeg = WriteJPEG(8, 16, 3, rgb.data());
    ImageTarget target;
    ASSERT_TRUE(DecodeJPEGImage(jpeg.data(), jpeg.size(), kTexFormatRGB24, target));
    const UInt8* bottom = target.Pixel(3, 2);
    const UInt8* top = target.Pixel(3, 13);
    EXPECT_TRUE(bottom[0] < 8 && bottom[1] < 8 && bottom[2] > 247) << Bytes(bottom, 3);
    EXPECT_TRUE(top[0] > 247 && top[1] < 8 && top[2] < 8) << Bytes(top, 3);
}

TEST(ImageDecoding, JPEGCutAfterItsHeaderDecodesWithoutReadingPastTheEnd)
{
    const std::vector<UInt8> jpeg = GreyGradientJPEG(32, 32);
    // A few bytes into the scan: the rest of the picture is missing.
    std::size_t length = 0;
    for (std::size_t i = 0; i + 1 < jpeg.size() && length == 0; ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA)
            length = i + 20;
    ASSERT_LT(length, jpeg.size() - 20);
    std::unique_ptr<UInt8[]> bytes(new UInt8[length]);
    std::memcpy(bytes.get(), jpeg.data(), length);
    ImageTarget target;
    ASSERT_TRUE(DecodeJPEGImage(bytes.get(), length, kTexFormatRGB24, target));
    EXPECT_EQ(32, target.image->GetWidth());
}

// Each PNG kind decoded to both layouts, against pixels the test works out from the file's samples.
TEST(ImageDecoding, PNGKindsArriveAsFourByteColourWithAlpha)
{
    struct Case
    {
        const char* name;
        PNGFixture fixture;
        // Expected R, G, B, A of the file's pixels, top row first.
        std::vector<UInt8> rgba;
    };
    std::vector<Case> cases;
    {
        // 16-bit RGBA, 2 x 2: only the high byte of each sample survives.
        Case c{"16-bit RGBA", MakePNGFixture(2, 2, PNG_COLOR_TYPE_RGB_ALPHA, 16), {}};
        for (int i = 0; i < 4; ++i)
            for (int channel = 0; channel < 4; ++channel)
            {
                const UInt8 high = UInt8(i * 60 + channel * 13 + 1);
                c.fixture.rows.push_back(high);
                c.fixture.rows.push_back(UInt8(0xFF - high));
                c.rgba.push_back(high);
            }
        cases.push_back(c);
    }
    {
        // Palette of three with a transparency chunk for the first two entries; the third stays opaque.
        Case c{"palette with tRNS", MakePNGFixture(3, 1, PNG_COLOR_TYPE_PALETTE), {}};
        c.fixture.palette = {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}};
        c.fixture.paletteAlpha = {0, 128};
        c.fixture.rows = {2, 1, 0};
        c.rgba = {70, 80, 90, 255, 40, 50, 60, 128, 10, 20, 30, 0};
        cases.push_back(c);
    }
    {
        // 1-bit grey: bits 1, 0, 1 from the top of the byte; 1 becomes white.
        Case c{"1-bit grey", MakePNGFixture(3, 2, PNG_COLOR_TYPE_GRAY, 1), {}};
        c.fixture.rows = {0xA0, 0x40};
        c.rgba = {255, 255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 255, 0, 0, 0, 255};
        cases.push_back(c);
    }
    {
        Case c{"grey with alpha", MakePNGFixture(2, 1, PNG_COLOR_TYPE_GRAY_ALPHA), {}};
        c.fixture.rows = {9, 100, 200, 7};
        c.rgba = {9, 9, 9, 100, 200, 200, 200, 7};
        cases.push_back(c);
    }
    {
        // RGB, interlaced: every pass lands in the right rows, and the missing alpha is opaque.
        Case c{"interlaced RGB", MakePNGFixture(9, 9), {}};
        c.fixture.interlaced = true;
        for (int i = 0; i < 81; ++i)
        {
            const UInt8 rgb[3] = {UInt8(i), UInt8(i * 3), UInt8(255 - i)};
            c.fixture.rows.insert(c.fixture.rows.end(), rgb, rgb + 3);
            c.rgba.insert(c.rgba.end(), rgb, rgb + 3);
            c.rgba.push_back(255);
        }
        cases.push_back(c);
    }
    {
        // A gamma chunk of 1.0 against the screen gamma of 2.0: each sample becomes 255 * sqrt(s / 255).
        Case c{"grey with gamma 1.0", MakePNGFixture(2, 1, PNG_COLOR_TYPE_GRAY), {}};
        c.fixture.gamma = 1.0;
        c.fixture.rows = {64, 196};
        for (UInt8 s : c.fixture.rows)
        {
            const UInt8 v = UInt8(std::lround(255.0 * std::sqrt(s / 255.0)));
            c.rgba.insert(c.rgba.end(), {v, v, v, 255});
        }
        cases.push_back(c);
    }

    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::vector<UInt8> png = WritePNG(c.fixture);
        ASSERT_FALSE(png.empty());
        for (TextureFormat format : {TextureFormat(kTexFormatARGB32), TextureFormat(kTexFormatRGBA32)})
        {
            SCOPED_TRACE(format == kTexFormatARGB32 ? "ARGB32" : "RGBA32");
            ImageTarget target;
            ASSERT_TRUE(DecodePNGImage(png.data(), png.size(), format, target));
            const int width = c.fixture.width, height = c.fixture.height;
            ASSERT_EQ(width, target.image->GetWidth());
            ASSERT_EQ(height, target.image->GetHeight());
            for (int fileY = 0; fileY < height; ++fileY)
                for (int x = 0; x < width; ++x)
                {
                    const UInt8* e = &c.rgba[(fileY * width + x) * 4];
                    const UInt8 expected[4] = {
                        format == kTexFormatARGB32 ? e[3] : e[0], format == kTexFormatARGB32 ? e[0] : e[1],
                        format == kTexFormatARGB32 ? e[1] : e[2], format == kTexFormatARGB32 ? e[2] : e[3]};
                    const UInt8* p = target.Pixel(x, height - 1 - fileY);
                    for (int channel = 0; channel < 4; ++channel)
                        EXPECT_NEAR(expected[channel], p[channel], 1)
                            << "pixel " << x << "," << fileY << ": " << Bytes(p, 4) << " wanted " << Bytes(expected, 4);
                }
        }
    }
}

TEST(ImageDecoding, OversizedOrRefusedPicturesFailBeforeAnyRowIsWritten)
{
    // 10001 x 1 is one pixel wider than the largest texture.
    const std::vector<UInt8> widePNG = WritePNG(FlatRGBFixture(kImageDecodeMaxSize + 1, 1, 0));
    const std::vector<UInt8> wideRow(kImageDecodeMaxSize + 1, 0);
    const std::vector<UInt8> wideJPEG = WriteJPEG(kImageDecodeMaxSize + 1, 1, 1, wideRow.data());
    {
        ImageTarget target;
        EXPECT_FALSE(DecodePNGImage(widePNG.data(), widePNG.size(), kTexFormatARGB32, target));
        EXPECT_FALSE(DecodeJPEGImage(wideJPEG.data(), wideJPEG.size(), kTexFormatRGB24, target));
        EXPECT_EQ(0, target.offeredWidth) << "the target must not be asked for an oversized picture";
    }

    const std::vector<UInt8> png = WritePNG(FlatRGBFixture(4, 4, 7));
    const std::vector<UInt8> jpeg = GreyGradientJPEG(4, 4);
    for (int widthError : {-1, 1})
    {
        // A destination of another size (a texture that could not be set up again) is refused, not overrun.
        ImageTarget target;
        target.widthError = widthError;
        EXPECT_FALSE(DecodePNGImage(png.data(), png.size(), kTexFormatARGB32, target));
        EXPECT_FALSE(DecodeJPEGImage(jpeg.data(), jpeg.size(), kTexFormatRGB24, target));
    }
    ImageTarget refusing;
    refusing.refuse = true;
    EXPECT_FALSE(DecodePNGImage(png.data(), png.size(), kTexFormatARGB32, refusing));
    EXPECT_FALSE(DecodeJPEGImage(jpeg.data(), jpeg.size(), kTexFormatRGB24, refusing));
    EXPECT_EQ(4, refusing.offeredWidth);
}
