/*
 * Loads PNG, JPEG and unrecognised bytes into textures and checks the format, size, pixels, mip
 * levels and device uploads that result. Helpers build flat-coloured files in memory, and a
 * recording device notes what each upload carried. The tests create a texture first and then load
 * over it, so they also show which of its old properties are replaced. DXT support is a flag in
 * the global device capabilities, which the fixture saves and puts back around each test.
 */
#include "Runtime/GfxDevice/DeviceCaps.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/ImageDecoding.h"
#include "Runtime/Graphics/Tests/ImageCodecFixtures.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Math/Color.h"
#include "Testing/Gfx/RecordingGfxDevice.h"
#include "Testing/ObjectsOfClassCleanup.h"
#include "Testing/TestClassRegistry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace ImageCodecFixtures;

namespace
{
// Remembers the format and size of each 2D upload.
class UploadRecordingDevice : public RecordingGfxDevice
{
public:
    struct Upload
    {
        // The order of these members matters, because SendTexture2D fills the struct by position.
        int width, height, format, mipCount;
    };
    void SendTexture2D(TextureID texture, TextureDimension dim, const UInt8* data, int dataSize, int width, int height,
                       TextureFormat format, int mipCount, UInt32 flags, int skippedMips, int usageMode,
                       int colorSpace) override
    {
        // The call is passed on before it is noted, so the base class still records it like any
        // other device call.
        RecordingGfxDevice::SendTexture2D(texture, dim, data, dataSize, width, height, format, mipCount, flags,
                                          skippedMips, usageMode, colorSpace);
        uploads.push_back({width, height, format, mipCount});
    }
    // Uploads are kept in the order they arrive, so back() describes the latest one.
    std::vector<Upload> uploads;
};

class LoadImageIntoTextureTest : public testing::Test
{
protected:
    void SetUp() override
    {
        StartTestClassRegistry({&RegisterClass_Texture2D});
        m_Device = TAVIX_NEW(UploadRecordingDevice, kMemRenderer)();
        SetGfxDevice(m_Device);
        // Saved for TearDown, since a test may change the flag and the capabilities outlive the
        // test.
        m_SavedS3TC = GetDeviceCaps().supportsS3TC;
    }
    void TearDown() override
    {
        GetDeviceCaps().supportsS3TC = m_SavedS3TC;
        // Textures are destroyed while the device is still installed, and the device follows.
        DestroyObjectsOfClassForTests(kClassIDTexture);
        DestroyGfxDevice();
    }
    // Makes a texture through the class registry, resets it and gives it storage of the asked size
    // and format. It stays registered as an object, so the sweep in TearDown destroys it and
    // callers need not.
    static Texture2D* Create(int width, int height, TextureFormat format, bool mipMap)
    {
        auto* texture = static_cast<Texture2D*>(
            Object::CreateObjectOfClass(kClassIDTexture2D, 0, kMemTexture, kCreateObjectDefault));
        texture->Reset();
        // EXPECT is used because a gtest ASSERT returns without a value, which does not compile in
        // a function that returns a pointer.
        EXPECT_TRUE(texture->InitTexture(width, height, format, mipMap ? kInitTextureMipMap : 0, 1));
        return texture;
    }

    UploadRecordingDevice* m_Device = nullptr;
    bool m_SavedS3TC = false;
};

std::vector<UInt8> FlatPNG(int width, int height, UInt8 r, UInt8 g, UInt8 b, UInt8 a)
{
    // The RGBA colour type makes each pixel four bytes, which matches the four values inserted per
    // pixel below.
    PNGFixture fixture = MakePNGFixture(width, height, PNG_COLOR_TYPE_RGB_ALPHA);
    for (int i = 0; i < width * height; ++i)
        fixture.rows.insert(fixture.rows.end(), {r, g, b, a});
    return WritePNG(fixture);
}

std::vector<UInt8> FlatJPEG(int width, int height, UInt8 r, UInt8 g, UInt8 b)
{
    // Three bytes per pixel match the channel count given to WriteJPEG. JPEG is lossy, so colours
    // from this helper need a tolerance when compared.
    std::vector<UInt8> rgb;
    for (int i = 0; i < width * height; ++i)
        rgb.insert(rgb.end(), {r, g, b});
    return WriteJPEG(width, height, 3, rgb.data());
}
} // namespace

TEST_F(LoadImageIntoTextureTest, BytesOfNeitherKindShowTheFailurePictureAndReportFailure)
{
    // The picture row by row in memory order: W white, R red.
    const char* const rows[8] = {"WWWRRWWW", "WWWRRWWW", "WWWWWWWW", "WWWRRWWW",
                                 "WWWWRRWW", "WRRWWRRW", "WRRWWRRW", "WWRRRRWW"};
    // Each letter becomes three bytes, W as 255, 255, 255 and R as 255, 0, 0, giving 8 * 8 * 3 =
    // 192 bytes in the RGB24 layout.
    std::vector<UInt8> expected;
    for (const char* row : rows)
        for (const char* p = row; *p; ++p)
            expected.insert(expected.end(), {255, UInt8(*p == 'W' ? 255 : 0), UInt8(*p == 'W' ? 255 : 0)});

    // The texture starts at 16 x 16 in ARGB32 with mip levels, so its size, format and mip chain
    // must all change for the checks below to hold.
    Texture2D* texture = Create(16, 16, kTexFormatARGB32, true);
    // The bytes open with the GIF signature, so neither the PNG nor the JPEG signature matches.
    const UInt8 garbage[] = {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0};
    // False does not mean the texture was left alone: its old contents are replaced by the failure
    // picture, which is uploaded too.
    EXPECT_FALSE(LoadMemoryImageIntoTexture(*texture, garbage, sizeof(garbage), kImageCompressNone, false));
    ASSERT_EQ(kTexFormatRGB24, texture->GetTextureFormat());
    ASSERT_EQ(8, texture->GetDataWidth());
    ASSERT_EQ(8, texture->GetDataHeight());
    EXPECT_FALSE(texture->HasMipMap());
    EXPECT_EQ(expected, std::vector<UInt8>(texture->GetRawImageData(), texture->GetRawImageData() + 8 * 8 * 3));
    ASSERT_FALSE(m_Device->uploads.empty());
    EXPECT_EQ(kTexFormatRGB24, m_Device->uploads.back().format);
}

TEST_F(LoadImageIntoTextureTest, DecodedPicturesTakeTheirSizeAndTheDecodersFormat)
{
    // One byte per pixel makes a greyscale JPEG, which must still arrive as RGB24 with the grey
    // repeated in three channels.
    const std::vector<UInt8> grey(16 * 8, 77);
    const std::vector<UInt8> jpeg = WriteJPEG(16, 8, 1, grey.data());
    const std::vector<UInt8> png = FlatPNG(3, 5, 10, 20, 30, 40);

    // Both loads go into this one texture, so the second must also undo the size and format of the
    // first: 2 x 2 becomes 16 x 8, then 3 x 5.
    Texture2D* texture = Create(2, 2, kTexFormatARGB32, false);
    EXPECT_TRUE(LoadMemoryImageIntoTexture(*texture, jpeg.data(), jpeg.size(), kImageCompressNone, false));
    ASSERT_EQ(kTexFormatRGB24, texture->GetTextureFormat());
    ASSERT_EQ(16, texture->GetDataWidth());
    ASSERT_EQ(8, texture->GetDataHeight());
    for (int i = 0; i < 16 * 8; ++i)
    {
        const UInt8* p = texture->GetRawImageData() + i * 3;
        // The channels must agree exactly, but the grey may lie between 75 and 79 because JPEG
        // coding is lossy.
        ASSERT_TRUE(p[0] == p[1] && p[1] == p[2] && std::abs(p[0] - 77) <= 2) << i;
    }

    EXPECT_TRUE(LoadMemoryImageIntoTexture(*texture, png.data(), png.size(), kImageCompressNone, false));
    ASSERT_EQ(kTexFormatARGB32, texture->GetTextureFormat());
    ASSERT_EQ(3, texture->GetDataWidth());
    ASSERT_EQ(5, texture->GetDataHeight());
    const UInt8* first = texture->GetRawImageData();
    // The file's R, G, B, A of 10, 20, 30, 40 are stored alpha first, as 40, 10, 20, 30.
    EXPECT_EQ((std::vector<UInt8>{40, 10, 20, 30}), std::vector<UInt8>(first, first + 4));
    EXPECT_EQ(kTexFormatARGB32, m_Device->uploads.back().format);
    EXPECT_TRUE(texture->IsReadable());
}

// With DXT support, a compressing load ends block-compressed on every level of the chain; without, the mode falls
// back to plain pixels. Pure colours survive the block coding, so every level reads back as the file's colour.
TEST_F(LoadImageIntoTextureTest, CompressingLoadsFollowTheDevicesDXTSupport)
{
    const std::vector<UInt8> png = FlatPNG(16, 8, 0, 255, 0, 136);
    const std::vector<UInt8> jpeg = FlatJPEG(16, 16, 0, 255, 0);
    // The PNG has alpha and is expected as DXT5, or ARGB32 without DXT support; the JPEG has none
    // and is expected as DXT1. Only the JPEG row has a tolerance, for the loss in the file itself.
    const struct
    {
        const char* name;
        const std::vector<UInt8>* bytes;
        bool s3tc;
        int mode;
        TextureFormat expected;
        ColorRGBA32 color;
        int tolerance;
    } cases[] = {
        {"PNG, dithered", &png, true, kImageCompressDithered, kTexFormatDXT5, ColorRGBA32(0, 255, 0, 136), 0},
        {"PNG, no DXT", &png, false, kImageCompressDithered, kTexFormatARGB32, ColorRGBA32(0, 255, 0, 136), 0},
        {"JPEG", &jpeg, true, kImageCompress, kTexFormatDXT1, ColorRGBA32(0, 255, 0, 255), 8},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The flag is set before the load in every row, since a value left by the previous row
        // would otherwise decide the outcome.
        GetDeviceCaps().supportsS3TC = c.s3tc;
        // The texture is created with mip levels because the chain is expected to remain after
        // loading a picture of another size.
        Texture2D* texture = Create(4, 4, kTexFormatDXT5, true);
        EXPECT_TRUE(LoadMemoryImageIntoTexture(*texture, c.bytes->data(), c.bytes->size(), c.mode, false));
        ASSERT_EQ(c.expected, texture->GetTextureFormat());
        ASSERT_TRUE(texture->HasMipMap());
        EXPECT_EQ(c.expected, m_Device->uploads.back().format);
        const int width = texture->GetDataWidth(), height = texture->GetDataHeight();
        for (int level = 0; level < texture->CountDataMipmaps(); ++level)
        {
            // Each side halves per level but never drops below one pixel. For 16 x 8 the counts
            // are 128, 32, 8, 2 and 1; at the last level 8 >> 4 is 0 and is raised to 1.
            const int count = std::max(width >> level, 1) * std::max(height >> level, 1);
            std::vector<ColorRGBA32> back(count);
            ASSERT_TRUE(texture->GetPixels32(level, back.data(), count));
            for (const ColorRGBA32& p : back)
            {
                // Alpha has no tolerance, even for the JPEG, which must read back fully opaque.
                ASSERT_TRUE(std::abs(p.r - c.color.r) <= c.tolerance && std::abs(p.g - c.color.g) <= c.tolerance &&
                            std::abs(p.b - c.color.b) <= c.tolerance && p.a == c.color.a)
                    << "level " << level << ": " << int(p.r) << " " << int(p.g) << " " << int(p.b) << " " << int(p.a);
            }
        }
    }
}

TEST_F(LoadImageIntoTextureTest, MakeUnreadableDropsTheCopyAfterTheUpload)
{
    const std::vector<UInt8> png = FlatPNG(4, 4, 1, 2, 3, 4);
    Texture2D* texture = Create(4, 4, kTexFormatARGB32, false);
    // The last argument is true here and false in the other tests, where the pixels are still read
    // on the CPU side after loading.
    EXPECT_TRUE(LoadMemoryImageIntoTexture(*texture, png.data(), png.size(), kImageCompressNone, true));
    EXPECT_FALSE(texture->IsReadable());
    ASSERT_FALSE(m_Device->uploads.empty());
    EXPECT_EQ(4, m_Device->uploads.back().width);
}
