/*
 * Checks a texture's PNG encoder against the matching decoder, with a recording device in place of
 * a real one. One test writes a small picture, encodes it, decodes the bytes into a second texture
 * and compares pixels. The other checks that an unsupported format is refused with a logged
 * message and no output. Textures are destroyed before the device goes.
 */
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/ImageDecoding.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Testing/Gfx/RecordingGfxDevice.h"
#include "Testing/LogCapture.h"
#include "Testing/ObjectsOfClassCleanup.h"
#include "Testing/TestClassRegistry.h"

#include <gtest/gtest.h>

namespace
{
class Texture2DPNGTest : public testing::Test
{
protected:
    void SetUp() override
    {
        StartTestClassRegistry({&RegisterClass_Texture2D});
        SetGfxDevice(TAVIX_NEW(RecordingGfxDevice, kMemRenderer)());
    }
    void TearDown() override
    {
        DestroyObjectsOfClassForTests(kClassIDTexture);
        DestroyGfxDevice();
    }
    static Texture2D* Create(int width, int height, TextureFormat format)
    {
        auto* texture = static_cast<Texture2D*>(
            Object::CreateObjectOfClass(kClassIDTexture2D, 0, kMemTexture, kCreateObjectDefault));
        texture->Reset();
        texture->SetName("tex");
        EXPECT_TRUE(texture->InitTexture(width, height, format, 0, 1));
        return texture;
    }
};
} // namespace

TEST_F(Texture2DPNGTest, EncodedPixelsDecodeToTheSamePixels)
{
    for (TextureFormat format : {TextureFormat(kTexFormatARGB32), TextureFormat(kTexFormatRGB24)})
    {
        Texture2D* texture = Create(3, 2, format);
        // Red takes 0, 0.5 and 1 and green 0 or 1, so the six pixels differ and a swapped row or
        // column shows. RGB24 stores no alpha, hence 1.0 there, which the ARGB32 copy must read
        // back.
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                texture->SetPixel(0, x, y, ColorRGBA(x / 2.0f, y, 0.2f, format == kTexFormatRGB24 ? 1.0f : 0.6f));
        dynamic_array<UInt8> png(kMemTempAlloc);
        ASSERT_TRUE(texture->EncodeToPNG(png));

        // Starts at 1 x 1, so the 3 x 2 size checked below can only come from the decoder.
        Texture2D* decoded = Create(1, 1, kTexFormatARGB32);
        UInt8* buffer = nullptr;
        ASSERT_TRUE(DecodePNGIntoTexture(*decoded, png.data(), png.size(), false, &buffer));
        // The decoder leaves a buffer to its caller, which frees it here.
        TAVIX_FREE(kMemTexture, buffer);
        ASSERT_EQ(decoded->GetDataWidth(), 3);
        ASSERT_EQ(decoded->GetDataHeight(), 2);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
            {
                const ColorRGBA a = texture->GetPixel(0, x, y), b = decoded->GetPixel(0, x, y);
                EXPECT_EQ(ColorRGBA32(a), ColorRGBA32(b)) << format << " " << x << "," << y;
            }
    }
}

TEST_F(Texture2DPNGTest, OnlyARGB32AndRGB24TexturesEncode)
{
    Texture2D* texture = Create(2, 2, kTexFormatRGBA32);
    dynamic_array<UInt8> png(kMemTempAlloc);
    LogCapture log;
    EXPECT_FALSE(texture->EncodeToPNG(png));
    EXPECT_TRUE(log.Holds("Unsupported image format - the texture needs to be ARGB32 or RGB24",
                          "Runtime/Graphics/Texture2D_PNG"));
    EXPECT_TRUE(png.empty());
}
