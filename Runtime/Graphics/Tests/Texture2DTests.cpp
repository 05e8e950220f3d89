/*
 * Exercises Texture2D from creation through pixel access, upload, compression, resizing and screen
 * reads to loading from stored bytes. The tests build textures through the fixture, act on them
 * and then look at the texture's own state, at what the fake device captured and at logged
 * messages. A LogCapture has to exist before the call whose message it should hold. The
 * stored-form tests assemble a file image by hand, so they can feed the reader both byte orders
 * and break one field at a time.
 */
#include "Runtime/GfxDevice/DeviceCaps.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/DXTCompression.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Graphics/TextureHooks.h"
#include "Testing/Gfx/RecordingGfxDevice.h"
#include "Testing/LogCapture.h"
#include "Testing/ObjectsOfClassCleanup.h"
#include "Testing/Serialize/BadInputTable.h"
#include "Testing/Serialize/TransferRoundTrip.h"
#include "Testing/TestClassRegistry.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

using namespace transfertest;

namespace
{
const char* const kSource = "Runtime/Graphics/Texture2D";

// Keeps a copy of every 2D upload's bytes next to the recorded call.
class UploadCapturingDevice : public RecordingGfxDevice
{
public:
    struct Upload
    {
        TextureID texture;
        int width, height, format, mipCount;
        std::vector<UInt8> bytes;
    };
    void SendTexture2D(TextureID texture, TextureDimension dim, const UInt8* data, int dataSize, int width, int height,
                       TextureFormat format, int mipCount, UInt32 flags, int skippedMips, int usageMode,
                       int colorSpace) override
    {
        RecordingGfxDevice::SendTexture2D(texture, dim, data, dataSize, width, height, format, mipCount, flags,
                                          skippedMips, usageMode, colorSpace);
        // The vector copies dataSize bytes, so a test can still compare them after the texture
        // changes or frees its own memory.
        uploads.push_back({texture, width, height, format, mipCount, std::vector<UInt8>(data, data + dataSize)});
    }
    // Fills the rectangle with the number of each screen row read (1 for the first).
    bool ReadPixelsToImage(ImageView* image, int x, int y, int width, int height, int destX, int destY) override
    {
        RecordingGfxDevice::ReadPixelsToImage(image, x, y, width, height, destX, destY);
        // Four bytes per pixel are assumed, so the image has to be in a 32-bit format. The
        // numbering starts at 1 to keep written rows apart from memory that was cleared to 0.
        for (int row = 0; row < height; ++row)
            std::memset(image->GetRowPtr(destY + row) + destX * 4, row + 1, std::size_t(width) * 4);
        return true;
    }
    // In upload order. Nothing in this class empties the list, so indices count from the creation
    // of the device, whatever happens to the recorded calls.
    std::vector<Upload> uploads;
};

class Texture2DTest : public testing::Test
{
protected:
    void SetUp() override
    {
        StartTestClassRegistry({&RegisterClass_Texture2D});
        m_Device = TAVIX_NEW(UploadCapturingDevice, kMemRenderer)();
        SetGfxDevice(m_Device);
    }
    void TearDown() override
    {
        // Textures go first, while the device that holds their uploaded copies still exists.
        DestroyObjectsOfClassForTests(kClassIDTexture);
        DestroyGfxDevice();
    }
    // Gives a texture without any image. The stored-form tests pass an empty name here, so that a
    // later "tex" can only have come from the bytes read.
    static Texture2D* Create(const char* name = "tex")
    {
        auto* texture = static_cast<Texture2D*>(
            Object::CreateObjectOfClass(kClassIDTexture2D, 0, kMemTexture, kCreateObjectDefault));
        texture->Reset();
        texture->SetName(name);
        return texture;
    }
    // A refused InitTexture only marks the test as failed and the texture is still returned, so
    // callers need not check for null.
    static Texture2D* Create(int width, int height, TextureFormat format, bool mipMap)
    {
        Texture2D* texture = Create();
        EXPECT_TRUE(texture->InitTexture(width, height, format, mipMap ? kInitTextureMipMap : 0, 1));
        return texture;
    }

    // Kept only to inspect what was recorded. SetGfxDevice installs the same object and TearDown
    // ends it through DestroyGfxDevice, so it must not be deleted through this pointer.
    UploadCapturingDevice* m_Device = nullptr;
};

// The RGB24 test pattern: distinct in every pixel of a 100 x 60 picture.
void PatternPixel(int x, int y, UInt8* out)
{
    // Nothing wraps at this size: x * 2 reaches 198, y * 4 reaches 236 and x + y reaches 158. The
    // first two channels alone already tell column and row apart.
    out[0] = UInt8(x * 2);
    out[1] = UInt8(y * 4);
    out[2] = UInt8((x + y) & 0xFF);
}
} // namespace

TEST_F(Texture2DTest, InitTextureTakesSizesFromOneTo10000)
{
    Texture2D* texture = Create();
    // The limit itself is accepted. The device width is the next power of two: 8192 is too small
    // for 10000, so it becomes 16384.
    EXPECT_TRUE(texture->InitTexture(10000, 1, kTexFormatAlpha8, 0, 1));
    EXPECT_EQ(texture->GetGLWidth(), 16384);
    // One step past the limit on either side, a zero, a negative side and a format value outside
    // the valid ones. All cases run on the same texture, so a refusal that damaged it would show
    // at once.
    const struct
    {
        int width, height;
        TextureFormat format;
        const char* message;
    } refused[] = {
        {10001, 1, kTexFormatAlpha8, "Texture has out of range widht / height"},
        {1, 10001, kTexFormatAlpha8, "Texture has out of range widht / height"},
        {0, 4, kTexFormatAlpha8, "Texture has out of range widht / height"},
        {4, -2, kTexFormatAlpha8, "Texture has out of range widht / height"},
        {4, 4, 21, "TextureFormat is invalid!"},
    };
    for (const auto& c : refused)
    {
        LogCapture log;
        EXPECT_FALSE(texture->InitTexture(c.width, c.height, c.format, 0, 1)) << c.width << "x" << c.height;
        EXPECT_TRUE(log.Holds(c.message, kSource)) << log.Text();
        // The old data stays.
        EXPECT_EQ(texture->GetDataWidth(), 10000);
        EXPECT_NE(texture->GetRawImageData(), nullptr);
    }
}

TEST_F(Texture2DTest, NonPowerOfTwoUploadsAScaledAndAPaddedPowerOfTwoCopy)
{
    Texture2D* texture = Create(100, 60, kTexFormatRGB24, true);
    // The data halves from 100 as 100, 50, 25, 12, 6, 3, 1, which makes 7 levels. The upload
    // starts at 128 and needs 8 levels to get down to 1.
    EXPECT_EQ(texture->CountDataMipmaps(), 7);
    EXPECT_EQ(texture->CountUploadMipmaps(), 8);
    UInt8* pixels = texture->GetRawImageData();
    // Only level 0 is filled, as tightly packed rows of 300 bytes. The comparisons below therefore
    // stay within level 0 of the uploads.
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 100; ++x)
            PatternPixel(x, y, pixels + (y * 100 + x) * 3);
    texture->UploadTexture(false);

    ASSERT_EQ(m_Device->uploads.size(), 2u);
    // The order matters: the scaled copy is sent first under the ordinary texture ID, the padded
    // one second under the unscaled ID.
    const auto& scaled = m_Device->uploads[0];
    const auto& padded = m_Device->uploads[1];
    EXPECT_EQ(scaled.texture, texture->GetTextureID());
    EXPECT_EQ(padded.texture, texture->GetUnscaledTextureID());
    EXPECT_NE(padded.texture, scaled.texture);
    for (const auto* upload : {&scaled, &padded})
    {
        EXPECT_EQ(upload->width, 128);
        EXPECT_EQ(upload->height, 64);
        EXPECT_EQ(upload->format, kTexFormatRGB24);
        EXPECT_EQ(upload->mipCount, 8);
        EXPECT_EQ(int(upload->bytes.size()), CalculateMipChainSize(128, 64, kTexFormatRGB24));
    }
    // The padded copy holds the picture at the top left and repeats its last column and row beyond it.
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 128; ++x)
        {
            UInt8 expected[3];
            // Clamping gives the repeated border. Upload pixel (127, 63) must equal picture pixel
            // (99, 59), whose bytes are 198, 236 and 158.
            PatternPixel(std::min(x, 99), std::min(y, 59), expected);
            ASSERT_EQ(std::memcmp(&padded.bytes[(y * 128 + x) * 3], expected, 3), 0) << x << "," << y;
        }
    // The scaled copy stretches the picture over the whole texture: its corners are the picture's corners.
    const int corners[4][4] = {{0, 0, 0, 0}, {127, 0, 99, 0}, {0, 63, 0, 59}, {127, 63, 99, 59}};
    for (const auto& c : corners)
    {
        UInt8 expected[3];
        PatternPixel(c[2], c[3], expected);
        for (int channel = 0; channel < 3; ++channel)
            EXPECT_NEAR(scaled.bytes[(c[1] * 128 + c[0]) * 3 + channel], expected[channel], 1) << c[0] << "," << c[1];
    }
    // Both uploads went out with the texture's settings.
    EXPECT_EQ(m_Device->CallsNamed("SetSamplerParams").size(), 2u);

    LogCapture log;
    const ColorRGBA color(1, 0, 0, 1);
    // The 7 data levels are numbered 0 to 6, so 7 is the first invalid one even though the upload
    // has 8 levels.
    texture->SetPixels(0, 0, 1, 1, 1, &color, 7);
    EXPECT_TRUE(log.Holds("Invalid mip level", kSource));
    texture->SetPixels(0, 0, 1, 1, 1, &color, 6); // the 1 x 1 level
    // Level 0 must be untouched. Its first red byte is 0 in the pattern, whereas the red just
    // written to the last level would read as 1.
    EXPECT_EQ(texture->GetPixel(0, 0, 0).r, pixels[0] / 255.0f);
}

TEST_F(Texture2DTest, PowerOfTwoUploadsOnceUnderItsOwnName)
{
    Texture2D* texture = Create(256, 256, kTexFormatARGB32, false);
    texture->UploadTexture(false);
    texture->UploadTexture(false);
    const auto uploads = m_Device->CallsNamed("SendTexture2D");
    ASSERT_EQ(uploads.size(), 2u);
    // The first upload creates the device texture, the second only refreshes it.
    const std::string id = std::to_string(texture->GetTextureID());
    // A search limited to position 0 makes this a prefix test. 262144 is 256 * 256 * 4 bytes, and
    // the two expected texts differ only in the flags argument after the mip count: 1 for
    // creating, 0 for refreshing.
    EXPECT_EQ(uploads[0].rfind("SendTexture2D(" + id + ", 2, ptr, 262144, 256, 256, 5, 1, 1, 0, 0, 0)", 0), 0u)
        << uploads[0];
    EXPECT_EQ(uploads[1].rfind("SendTexture2D(" + id + ", 2, ptr, 262144, 256, 256, 5, 1, 0, 0, 0, 0)", 0), 0u)
        << uploads[1];
    EXPECT_FALSE(texture->IsUnscaledUploaded());
    // Without a padded copy the unscaled ID falls back to the ordinary one, so callers can use it
    // for either kind of texture.
    EXPECT_EQ(texture->GetUnscaledTextureID(), texture->GetTextureID());
}

TEST_F(Texture2DTest, PixelOperationsRefuseBadImagesLevelsAndArrays)
{
    Texture2D* texture = Create(4, 4, kTexFormatARGB32, true);
    {
        LogCapture log;
        // Image 0 is the only one, so index 1 is refused. The fallback colour is opaque white,
        // whose four channels add up to 4.
        const ColorRGBA white = texture->GetPixel(1, 0, 0);
        EXPECT_EQ(white.r + white.g + white.b + white.a, 4.0f);
        EXPECT_TRUE(log.Holds("GetPixel called on an undefined image (valid values are 0 - 0", kSource));
    }
    {
        LogCapture log;
        ColorRGBA32 colors[3];
        // Level 0 needs 4 * 4 = 16 colours and only 3 are offered. The read after it fails for
        // another reason: a 4 x 4 texture has levels 0 to 2, so 3 does not exist.
        texture->SetPixels32(0, colors, 3);
        EXPECT_TRUE(log.Holds("Array size must be at least width*height", kSource));
        EXPECT_FALSE(texture->GetPixels32(3, colors, 3));
        EXPECT_TRUE(log.Holds("Invalid mip level", kSource));
    }
    // Level 1 of a 4 x 4 texture is 2 x 2.
    const ColorRGBA32 level1[4] = {{10, 20, 30, 40}, {50, 60, 70, 80}, {1, 2, 3, 4}, {5, 6, 7, 8}};
    // Exactly 4 colours are enough here, because the required array size follows the chosen level
    // and not the whole texture. Sixteen different channel values would expose a swapped channel
    // on the way back.
    texture->SetPixels32(1, level1, 4);
    ColorRGBA32 back[4];
    EXPECT_TRUE(texture->GetPixels32(1, back, 4));
    EXPECT_EQ(std::memcmp(back, level1, sizeof(back)), 0);
}

TEST_F(Texture2DTest, GetPixels32OfATinyDXTLevelWritesOneColour)
{
    Texture2D* texture = Create(4, 4, kTexFormatDXT1, true);
    // Every block: colour 0 pure red (0xF800) above colour 1 black, every index 0.
    const UInt8 block[8] = {0x00, 0xF8, 0x00, 0x00, 0, 0, 0, 0};
    // The 4 x 4, 2 x 2 and 1 x 1 levels each take one whole block of 8 bytes, since a block is the
    // smallest DXT unit. Level b therefore starts at byte b * 8.
    for (int b = 0; b < 3; ++b)
        std::memcpy(texture->GetRawImageData() + b * 8, block, 8);
    // A block decodes to 16 pixels but level 2 has only one. The second entry is a guard that must
    // keep its 9s, which proves that the surplus pixels are not written to the caller's array.
    ColorRGBA32 colors[2] = {{1, 1, 1, 1}, {9, 9, 9, 9}};
    EXPECT_TRUE(texture->GetPixels32(2, colors, 2));
    EXPECT_EQ(colors[0], ColorRGBA32(255, 0, 0, 255));
    EXPECT_EQ(colors[1], ColorRGBA32(9, 9, 9, 9));
}

TEST_F(Texture2DTest, ReadPixelsClipsTheDestinationToTheTexture)
{
    Texture2D* texture = Create(64, 32, kTexFormatARGB32, false);
    // A destination of 54 leaves 64 - 54 = 10 columns. A source x of -5 loses 5 columns while the
    // destination stays at 0. A destination of (-4, -2) moves the source to (4, 2) and leaves 16 x
    // 6. A source at INT_MIN with width INT_MAX ends at -1, so nothing of it remains.
    const struct
    {
        int x, y, width, height, destX, destY;
        const char* expected; // the device call's arguments after the image, or "" for no call
    } cases[] = {
        {0, 0, 50, 8, 54, 0, "0, 0, 10, 8, 54, 0)"},
        {-5, 0, 20, 8, 0, 0, "0, 0, 15, 8, 0, 0)"},
        {0, 0, 20, 8, -4, -2, "4, 2, 16, 6, 0, 0)"},
        {0, 0, 20, 8, 64, 0, ""},
        {0, 0, 20, 8, 70, 0, ""},
        {0, 0, 20, 40, 0, 30, "0, 0, 20, 2, 0, 30)"},
        // Extreme integers from scripts are clipped without overflowing.
        {0, 0, 20, 8, INT_MIN, 0, ""},
        {0, 0, 20, 8, 0, INT_MIN, ""},
        {0, 0, INT_MAX, INT_MAX, 60, 30, "0, 0, 4, 2, 60, 30)"},
        {INT_MIN, 0, INT_MAX, 8, 0, 0, ""},
        {INT_MAX, INT_MAX, 20, 8, 0, 0, ""},
        {-10, 0, 20, 8, -INT_MAX, 0, ""},
    };
    for (const auto& c : cases)
    {
        // Drops the calls of the previous case, so the count below belongs to this one alone.
        m_Device->ClearCalls();
        texture->ReadPixels(0, c.x, c.y, c.width, c.height, c.destX, c.destY, false, false);
        const auto calls = m_Device->CallsNamed("ReadPixelsToImage");
        if (c.expected[0] == '\0')
            EXPECT_TRUE(calls.empty()) << c.destX;
        else
        {
            ASSERT_EQ(calls.size(), 1u) << c.destX;
            EXPECT_EQ(calls[0], std::string("ReadPixelsToImage(ptr, ") + c.expected);
        }
    }
    // With flip the rows land upside down, inside the rectangle only.
    std::memset(texture->GetRawImageData(), 0, std::size_t(texture->GetCompleteImageSize()));
    // The device writes 1, 2 and 3 into rows 1 to 3, and flipping turns them into 3, 2 and 1,
    // which is 4 - y. The memory was zeroed first so that any write outside the rectangle shows.
    EXPECT_TRUE(texture->ReadPixels(0, 0, 0, 2, 3, 5, 1, true, false));
    // The window is one pixel larger than the rectangle on each side, so it also covers the border
    // that must stay 0.
    for (int y = 0; y < 5; ++y)
        for (int x = 4; x < 8; ++x)
        {
            const bool inside = x >= 5 && x < 7 && y >= 1 && y < 4;
            EXPECT_EQ(texture->GetRawImageData()[(y * 64 + x) * 4], inside ? 4 - y : 0) << x << "," << y;
        }

    LogCapture log;
    EXPECT_FALSE(texture->ReadPixels(1, 0, 0, 4, 4, 0, 0, false, false));
    EXPECT_TRUE(log.Holds("ReadPixels called on undefined image 1 (valid values are 0 - 0", kSource));
}

TEST_F(Texture2DTest, ApplyMakingTheTextureUnreadableDropsItsPixels)
{
    Texture2D* texture = Create(8, 8, kTexFormatRGB24, false);
    EXPECT_TRUE(texture->Apply(true, true));
    // One upload is enough because 8 x 8 is a power of two and needs no padded copy. It has to
    // happen before the pixels are released.
    EXPECT_EQ(m_Device->CallsNamed("SendTexture2D").size(), 1u);
    EXPECT_EQ(texture->GetRawImageData(), nullptr);
    EXPECT_EQ(texture->GetCompleteImageSize(), 0);
    LogCapture log;
    const ColorRGBA white = texture->GetPixel(0, 1, 1);
    EXPECT_EQ(white.r + white.g + white.b + white.a, 4.0f);
    const std::string notReadable = "Texture 'tex' is not readable, the texture memory can not be accessed from "
                                    "scripts. You can make the texture readable in the Texture Import Settings.";
    EXPECT_TRUE(log.Holds(notReadable, kSource)) << log.Text();
    EXPECT_FALSE(texture->Apply(false, false));
    // GetPixel logged the message once and the refused Apply a second time.
    EXPECT_EQ(log.Count(notReadable, kSource), 2u);
    // It was made unreadable by a script: it never reloads itself.
    m_Device->ClearCalls();
    texture->ReloadToGfxDevice();
    EXPECT_TRUE(m_Device->Calls().empty());
}

TEST_F(Texture2DTest, CompressPicksDXT1OrDXT5AndNeedsDeviceSupport)
{
    const ColorRGBA color(0.0f, 1.0f, 0.0f, 1.0f);
    // 64 colours cover the 8 x 8 level. Smaller levels read only the front of the same array,
    // which works because every entry is equal.
    const std::vector<ColorRGBA> colors(64, color);
    // A source without alpha becomes DXT1 and one with alpha DXT5. Without device support the
    // texture keeps its format, and the pixel checks below must still hold.
    const struct
    {
        TextureFormat from;
        bool s3tc;
        TextureFormat expected;
    } cases[] = {{kTexFormatRGB24, true, kTexFormatDXT1},
                 {kTexFormatARGB32, true, kTexFormatDXT5},
                 {kTexFormatRGB24, false, kTexFormatRGB24}};
    for (const auto& c : cases)
    {
        GetDeviceCaps().supportsS3TC = c.s3tc;
        Texture2D* texture = Create(8, 8, c.from, true);
        for (int level = 0; level < texture->CountDataMipmaps(); ++level)
        {
            const int size = 8 >> level;
            texture->SetPixels(0, 0, size, size, size * size, colors.data(), level);
        }
        texture->Compress(false);
        EXPECT_EQ(texture->GetTextureFormat(), c.expected) << c.from;
        EXPECT_TRUE(texture->HasMipMap());
        // Pure green survives the block coding exactly on every level.
        for (int level = 0; level < texture->CountDataMipmaps(); ++level)
        {
            // The sizes run 8, 4, 2, 1. The last two are smaller than a 4 x 4 block and cover the
            // decoding of partly used blocks.
            const int size = 8 >> level;
            std::vector<ColorRGBA32> back(size * size);
            ASSERT_TRUE(texture->GetPixels32(level, back.data(), size * size));
            for (const ColorRGBA32& pixel : back)
                EXPECT_EQ(pixel, ColorRGBA32(0, 255, 0, 255)) << c.from << " level " << level;
        }
    }
}

// --- Stored form ---

namespace
{
// The stored bytes of a 2 x 2 RGB565 texture named "tex" in either byte order: RGB565 pixels are 16-bit words, so
// a big-endian file holds each of them swapped as well.
struct StoredTexture
{
    // The defaults agree with each other: 2 * 2 pixels of 2 bytes make 8, which is both the
    // complete size and the byte count. The fields are kept separately and nothing is derived, so
    // a test can falsify one and leave the rest as they were.
    SInt32 width = 2, height = 2, completeSize = 8, format = kTexFormatRGB565;
    UInt8 mipMap = 0, readable = 1, readAllowed = 1;
    SInt32 imageCount = 1, dimension = 2;
    SInt32 filter = 1, aniso = 1, wrap = 0;
    SInt32 byteCount = 8;
    std::vector<UInt16> pixels{0xF800, 0x07E0, 0x001F, 0xFFFF};

    // The order of the writes is the file layout, and moving one shifts everything after it. The
    // fields are written unchecked, so a falsified struct gives a falsified file.
    Bytes Assemble(bool bigEndian) const
    {
        Bytes out;
        // Writes the number 3 as 03 00 00 00 in little-endian order and as 00 00 00 03 in
        // big-endian order.
        const auto put32 = [&](UInt32 v)
        {
            for (int i = 0; i < 4; ++i)
                out.push_back(UInt8(bigEndian ? v >> (24 - 8 * i) : v >> (8 * i)));
        };
        // The name is stored as its length and its characters. The 0 after "tex" is not counted in
        // the length: it pads the 3 characters to a multiple of 4.
        put32(3);
        out.insert(out.end(), {'t', 'e', 'x', 0});
        for (SInt32 v : {width, height, completeSize, format})
            put32(UInt32(v));
        // Single bytes need no swapping. The fourth one is padding that brings the next number
        // back to a multiple of 4.
        out.insert(out.end(), {mipMap, readable, readAllowed, 0});
        for (SInt32 v : {imageCount, dimension, filter, aniso})
            put32(UInt32(v));
        put32(0); // mip bias 0.0f
        put32(UInt32(wrap));
        put32(0); // lightmap format
        put32(0); // colour space
        // Taken from the field and not from the size of pixels, so whoever changes one must change
        // the other to keep the file readable.
        put32(UInt32(byteCount));
        for (UInt16 p : pixels)
        {
            // Red, 0xF800, becomes F8 00 in big-endian order and 00 F8 in little-endian order.
            out.push_back(UInt8(bigEndian ? p >> 8 : p));
            out.push_back(UInt8(bigEndian ? p : p >> 8));
        }
        // Has an effect only when the pixel bytes are no multiple of 4: three pixels make 6 bytes
        // and get 2 of padding.
        while (out.size() % 4 != 0)
            out.push_back(0);
        return out;
    }
};

} // namespace

TEST_F(Texture2DTest, StoredFormLoadsTheSamePixelsInBothByteOrders)
{
    const StoredTexture stored;
    Texture2D* little = Create("");
    Read(*little, stored.Assemble(false));
    Texture2D* big = Create("");
    ASSERT_TRUE(ReadBigEndian(*big, stored.Assemble(true)));
    for (Texture2D* texture : {little, big})
    {
        EXPECT_STREQ(texture->GetName(), "tex");
        EXPECT_EQ(texture->GetDataWidth(), 2);
        EXPECT_EQ(texture->GetGLWidth(), 2);
        EXPECT_EQ(texture->GetTexelSizeX(), 0.5f);
        EXPECT_EQ(texture->GetTextureFormat(), kTexFormatRGB565);
        ASSERT_NE(texture->GetRawImageData(), nullptr);
        // Comparing whole words shows that the big-endian load swapped each pixel into the host's
        // order. The copy avoids reading raw bytes through a UInt16 pointer.
        UInt16 words[4];
        std::memcpy(words, texture->GetRawImageData(), sizeof(words));
        EXPECT_EQ(std::vector<UInt16>(words, words + 4), stored.pixels);
    }
    // Our writer makes the same bytes, and the name-matching reader takes them too.
    EXPECT_EQ(Written(*little), stored.Assemble(false));
    Texture2D* safe = Create("");
    EXPECT_TRUE(SafeRead(*safe, TreeOf(*little), stored.Assemble(false)));
    ASSERT_NE(safe->GetRawImageData(), nullptr);
    EXPECT_EQ(std::memcmp(safe->GetRawImageData(), little->GetRawImageData(), 8), 0);
}

TEST_F(Texture2DTest, StoredFormsThatDisagreeLoadEmpty)
{
    const std::string mismatch = "Texture 'tex' was refused: its stored size, format, mip count and image data do "
                                 "not agree";
    // The size of 8 bytes is contradicted in several ways: ARGB32 would need 16, a mip chain 8 + 2
    // = 10, two images 16 and no images none. Sizes and formats that are invalid in themselves get
    // the same messages as InitTexture gives.
    const std::vector<Corruption<StoredTexture>> cases = {
        {"zero width", [](StoredTexture& s) { s.width = 0; }, "Texture has out of range widht / height"},
        {"huge height", [](StoredTexture& s) { s.height = 20000; }, "Texture has out of range widht / height"},
        {"negative width", [](StoredTexture& s) { s.width = -2; }, "Texture has out of range widht / height"},
        {"unknown format", [](StoredTexture& s) { s.format = 25; }, "TextureFormat is invalid!"},
        {"format of other size", [](StoredTexture& s) { s.format = kTexFormatARGB32; }, mismatch},
        {"image size too small", [](StoredTexture& s) { s.completeSize = 4; }, mismatch},
        {"mip flag without levels", [](StoredTexture& s) { s.mipMap = 1; }, mismatch},
        {"two images, one stored", [](StoredTexture& s) { s.imageCount = 2; }, mismatch},
        {"no images, bytes stored", [](StoredTexture& s) { s.imageCount = 0; }, mismatch},
        {"too few bytes",
         [](StoredTexture& s)
         {
             // The count and the pixels shrink together, so the stream itself stays readable and
             // only the disagreement with the image size of 8 is tested.
             s.byteCount = 6;
             s.pixels.pop_back();
         },
         mismatch},
        {"more bytes than image", [](StoredTexture& s) { s.byteCount = 12, s.pixels.resize(6); }, mismatch},
    };
    CorruptionOptions options;
    options.bigEndian = {false, true};
    options.source = kSource;
    ExpectEachCorruptionRefused(
        StoredTexture(), cases,
        [&](const StoredTexture& stored, bool bigEndian, LogCapture& log)
        {
            Texture2D* texture = Create("");
            if (bigEndian)
                ReadBigEndian(*texture, stored.Assemble(true));
            else
                Read(*texture, stored.Assemble(false));
            // A refused texture is left empty as a whole, size included, so no later code can
            // combine stored dimensions with missing pixels.
            EXPECT_EQ(texture->GetRawImageData(), nullptr);
            EXPECT_EQ(texture->GetDataWidth(), 0);
            EXPECT_EQ(texture->GetCompleteImageSize(), 0);
            // Nothing later reads past the missing pixels.
            texture->AwakeObject(kAwakeReadOnMainThread);
            // Waking the object normally uploads it. With no pixels it must log and send nothing.
            EXPECT_TRUE(m_Device->CallsNamed("SendTexture2D").empty());
            EXPECT_TRUE(log.Holds("No Texture memory available to upload", kSource));
            const ColorRGBA white = texture->GetPixel(0, 0, 0);
            EXPECT_EQ(white.r, 1.0f);
            EXPECT_TRUE(log.Holds("Texture 'tex' has no data", kSource));
            DestroyObjectInstance(texture);
        },
        options);
}

namespace
{
// What the player's persistent manager does for the reload hook: reads the object's stored bytes again and awakes it.
Bytes s_StoredForReload;
// The hook receives only the object, so the bytes reach it through the static above, which has to
// be filled before the reload. They are read as little-endian.
bool ReloadFromStoredBytes(Object& object)
{
    Read(object, s_StoredForReload);
    object.AwakeObject(kAwakeReadOnMainThread);
    return true;
}
} // namespace

TEST_F(Texture2DTest, ReloadReuploadsReadablePixelsAndReadsUnreadableTexturesAgain)
{
    // 6 is no power of two, so this texture owns a scaled and a padded device copy. A reload has
    // to free both and send both again, each 8 wide.
    Texture2D* readable = Create(6, 4, kTexFormatRGB24, false);
    readable->UploadTexture(false);
    m_Device->ClearCalls();
    readable->ReloadToGfxDevice();
    const std::string id = std::to_string(readable->GetTextureID());
    const std::string unscaled = std::to_string(readable->GetUnscaledTextureID());
    EXPECT_EQ(m_Device->CallsNamed("FreeTexture"),
              (std::vector<std::string>{"FreeTexture(" + id + ")", "FreeTexture(" + unscaled + ")"}));
    const auto sends = m_Device->CallsNamed("SendTexture2D");
    ASSERT_EQ(sends.size(), 2u);
    for (const std::string& send : sends)
        EXPECT_NE(send.find(", 8, 4, 3, 1, 1, 0, 0, 0)"), std::string::npos) << send; // full uploads

    // An unreadable texture from a file has no pixels once uploaded; a reload reads it again and keeps the
    // settings a script gave it meanwhile.
    StoredTexture stored;
    stored.readable = 0;
    s_StoredForReload = stored.Assemble(false);
    Texture2D* unreadable = Create("");
    Read(*unreadable, s_StoredForReload);
    unreadable->AwakeObject(kAwakeReadOnMainThread);
    EXPECT_EQ(unreadable->GetRawImageData(), nullptr);
    // The stored wrap mode is 0, and reading the file again would bring that value back. The
    // reload has to carry this setting over the read.
    unreadable->SetWrapMode(kTexWrapClamp);
    static const TextureHooks kHooks = {nullptr, &ReloadFromStoredBytes, nullptr};
    // The hook table is static, so the pointer stays valid while it is installed. It is removed
    // right after the reload to keep the hook out of other tests.
    SetTextureHooks(&kHooks);
    m_Device->ClearCalls();
    unreadable->ReloadToGfxDevice();
    SetTextureHooks(nullptr);
    // A 2 x 2 texture needs no padded copy, so reading it again leads to a single upload.
    EXPECT_EQ(m_Device->CallsNamed("SendTexture2D").size(), 1u);
    EXPECT_EQ(unreadable->GetWrapMode(), kTexWrapClamp);
    const auto samplers = m_Device->CallsNamed("SetSamplerParams");
    ASSERT_FALSE(samplers.empty());
    // The last call decides which settings the device texture ends up with, so earlier ones are
    // not checked.
    EXPECT_NE(samplers.back().find(", 1, 1, 1, false, 0)"), std::string::npos) << samplers.back();
}

TEST_F(Texture2DTest, ResizeRefusesUnreadableTexturesAndCompressedFormats)
{
    Texture2D* texture = Create(4, 4, kTexFormatARGB32, false);
    {
        LogCapture log;
        EXPECT_FALSE(texture->Resize(8, 8, kTexFormatDXT1, false));
        EXPECT_TRUE(log.Holds("Can't resize to a compressed texture format", kSource));
    }
    // Size, format and mip setting may all change at once. The levels are 8 x 2, 4 x 1, 2 x 1 and
    // 1 x 1, because a side stops shrinking at 1, which makes 4.
    EXPECT_TRUE(texture->Resize(8, 2, kTexFormatRGB24, true));
    EXPECT_EQ(texture->GetCompleteImageSize(), CalculateMipChainSize(8, 2, kTexFormatRGB24));
    EXPECT_EQ(texture->CountDataMipmaps(), 4);
    texture->SetIsReadable(false);
    LogCapture log;
    EXPECT_FALSE(texture->Resize(4, 4, kTexFormatRGB24, false));
    EXPECT_TRUE(log.Holds("Texture is not readable.", kSource));
    // The refused call leaves the width of the earlier successful resize in place.
    EXPECT_EQ(texture->GetDataWidth(), 8);
}
