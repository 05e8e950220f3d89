/*
 * Tests the packing of several textures into one atlas, from the rectangle tree that places them
 * up to the finished and uploaded texture. The tests pass an array of inputs and read back one
 * rectangle per input, in fractions of the atlas size, together with the atlas's dimensions,
 * format and pixels. The device's maximum texture size is global state that influences packing, so
 * the fixture sets it to a known value and puts the old one back afterwards.
 */
#include "Runtime/GfxDevice/DeviceCaps.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureAtlas.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Testing/Gfx/RecordingGfxDevice.h"
#include "Testing/LogCapture.h"
#include "Testing/ObjectsOfClassCleanup.h"
#include "Testing/TestClassRegistry.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
class TextureAtlasTest : public testing::Test
{
protected:
    void SetUp() override
    {
        StartTestClassRegistry({&RegisterClass_Texture2D});
        m_Device = TAVIX_NEW(RecordingGfxDevice, kMemRenderer)();
        SetGfxDevice(m_Device);
        // Saved before the change because the capabilities outlive a single test. 4096 lies above
        // the 2048 that most tests pass, so the device limit stays out of play until a test lowers
        // it.
        m_SavedMaxSize = GetDeviceCaps().maxTextureSize;
        GetDeviceCaps().maxTextureSize = 4096;
    }
    void TearDown() override
    {
        GetDeviceCaps().maxTextureSize = m_SavedMaxSize;
        DestroyObjectsOfClassForTests(kClassIDTexture);
        DestroyGfxDevice();
    }
    static Texture2D* Create(int width, int height, TextureFormat format = kTexFormatARGB32, bool mipMap = false)
    {
        auto* texture = static_cast<Texture2D*>(
            Object::CreateObjectOfClass(kClassIDTexture2D, 0, kMemTexture, kCreateObjectDefault));
        texture->Reset();
        texture->SetName("tex");
        EXPECT_TRUE(texture->InitTexture(width, height, format, mipMap ? kInitTextureMipMap : 0, 1));
        // Clears the image data, so a test that fills only some levels or pixels starts from known
        // contents.
        std::memset(texture->GetRawImageData(0), 0, std::size_t(texture->GetCompleteImageSize()));
        return texture;
    }
    static void Fill(Texture2D& texture, int level, const ColorRGBA32& color)
    {
        // The view points into the texture's own memory, so writing through it changes the
        // texture. Pixels are taken as 4 bytes, which rules out compressed and 24-bit formats.
        ImageView view;
        ASSERT_TRUE(texture.GetImageReference(&view, 0, level));
        for (int y = 0; y < view.GetHeight(); ++y)
            for (int x = 0; x < view.GetWidth(); ++x)
                std::memcpy(view.GetRowPtr(y) + x * 4, &color, 4); // ARGB32 bytes as given
    }
    static ColorRGBA32 Texel(Texture2D& texture, int level, int x, int y)
    {
        // Copies the bytes back just as Fill wrote them, without reordering channels, so the two
        // agree whatever the format calls each byte. It uses EXPECT because ASSERT cannot be used
        // in a function that returns a value.
        ImageView view;
        EXPECT_TRUE(texture.GetImageReference(&view, 0, level));
        ColorRGBA32 color;
        std::memcpy(&color, view.GetRowPtr(y) + x * 4, 4);
        return color;
    }

    RecordingGfxDevice* m_Device = nullptr;
    int m_SavedMaxSize = 0;
};

bool SameColor(const ColorRGBA32& a, const ColorRGBA32& b)
{
    return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}
} // namespace

TEST(AtlasNodeTest, SplitsAlongTheLargerLeftoverAndTakesTightFits)
{
    AtlasNode root;
    root.rect = Rectf(0, 0, 128, 128);
    // The first 64 x 64 piece leaves 64 free in both directions. The next goes to its right and
    // the last two fill the row below.
    const float expected[][2] = {{0, 0}, {64, 0}, {0, 64}, {64, 64}};
    for (const auto& place : expected)
    {
        AtlasNode* node = root.Insert(64, 64, 0, false);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->rect, Rectf(place[0], place[1], 64, 64));
    }
    // Four squares of 64 cover the 128 x 128 area completely, so even a single pixel finds no
    // place.
    EXPECT_EQ(root.Insert(1, 1, 0, false), nullptr);

    // With alignment the split falls on a multiple of 4 and near fits are taken whole.
    AtlasNode aligned;
    aligned.rect = Rectf(0, 0, 16, 8);
    AtlasNode* first = aligned.Insert(5, 8, 0, true);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->rect, Rectf(0, 0, 5, 8));
    // The first piece is 5 wide, but the cut moves up to 8, the next multiple of 4. The second
    // piece therefore starts at 8 and not at 5.
    AtlasNode* second = aligned.Insert(6, 6, 0, true);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->rect.x, 8);
}

TEST_F(TextureAtlasTest, RectanglesForSingleRepeatedAndNullInputs)
{
    Texture2D* atlas = Create(2, 2);
    Texture2D* a = Create(64, 64);
    Texture2D* b = Create(64, 64);
    // The same texture twice takes one place and both entries get its rectangle. A null keeps its
    // index and gets an empty rectangle, so outputs always line up with inputs.
    Texture2D* inputs[] = {a, nullptr, b, a};
    Rectf rects[4];
    ASSERT_TRUE(PackTexturesIntoAtlas(*atlas, 2048, 4, inputs, rects, 0, false, false));
    EXPECT_EQ(atlas->GetDataWidth(), 128);
    EXPECT_EQ(atlas->GetDataHeight(), 64);
    // Two 64 x 64 pieces lie side by side in 128 x 64, so each is 64 / 128 = 0.5 wide and the full
    // height.
    EXPECT_EQ(rects[0], Rectf(0, 0, 0.5f, 1));
    EXPECT_EQ(rects[1], Rectf());
    EXPECT_EQ(rects[2], Rectf(0.5f, 0, 0.5f, 1));
    EXPECT_EQ(rects[3], rects[0]);

    Texture2D* only[] = {a};
    ASSERT_TRUE(PackTexturesIntoAtlas(*atlas, 2048, 1, only, rects, 0, false, false));
    EXPECT_EQ(atlas->GetDataWidth(), 64);
    EXPECT_EQ(rects[0], Rectf(0, 0, 1, 1));

    // Only nulls: nothing to pack, still a success, atlas untouched.
    Texture2D* none[] = {nullptr, nullptr};
    ASSERT_TRUE(PackTexturesIntoAtlas(*atlas, 2048, 2, none, rects, 0, false, false));
    // This entry held the whole atlas after the previous call, so the check shows that rectangles
    // are reset even when nothing is packed.
    EXPECT_EQ(rects[0], Rectf());
    EXPECT_EQ(atlas->GetDataWidth(), 64);
}

TEST_F(TextureAtlasTest, AtlasFormatFollowsTheInputs)
{
    // Compressed inputs stay compressed only if all are DXT and agree about mipmaps, and a single
    // DXT5 makes the atlas DXT5. Otherwise it becomes ARGB32. One input with mipmaps is enough to
    // give the atlas mipmaps.
    const struct
    {
        TextureFormat first, second;
        bool firstMips, secondMips;
        TextureFormat expected;
    } cases[] = {
        {kTexFormatDXT1, kTexFormatDXT1, false, false, kTexFormatDXT1},
        {kTexFormatDXT1, kTexFormatDXT5, true, true, kTexFormatDXT5},
        {kTexFormatDXT5, kTexFormatDXT1, false, false, kTexFormatDXT5},
        {kTexFormatDXT1, kTexFormatDXT1, true, false, kTexFormatARGB32},
        {kTexFormatDXT1, kTexFormatRGB24, false, false, kTexFormatARGB32},
    };
    for (const auto& c : cases)
    {
        Texture2D* atlas = Create(2, 2);
        Texture2D* inputs[] = {Create(16, 16, c.first, c.firstMips), Create(8, 8, c.second, c.secondMips)};
        Rectf rects[2];
        ASSERT_TRUE(PackTexturesIntoAtlas(*atlas, 2048, 2, inputs, rects, 0, false, false));
        EXPECT_EQ(atlas->GetTextureFormat(), c.expected) << c.first << " + " << c.second;
        EXPECT_EQ(atlas->HasMipMap(), c.firstMips || c.secondMips);
    }
}

TEST_F(TextureAtlasTest, CompressedInputsKeepTheirBlocks)
{
    Texture2D* atlas = Create(2, 2);
    Texture2D* a = Create(8, 8, kTexFormatDXT1);
    Texture2D* b = Create(8, 8, kTexFormatDXT1);
    // Each input gets one repeated byte, so copied blocks can be recognised. Decoding and
    // compressing again would not be expected to preserve such bytes.
    std::memset(a->GetRawImageData(0), 0x11, std::size_t(a->GetCompleteImageSize()));
    std::memset(b->GetRawImageData(0), 0x22, std::size_t(b->GetCompleteImageSize()));
    Texture2D* inputs[] = {a, b};
    Rectf rects[2];
    ASSERT_TRUE(PackTexturesIntoAtlas(*atlas, 2048, 2, inputs, rects, 0, false, false));
    ASSERT_EQ(atlas->GetDataWidth(), 16);
    ASSERT_EQ(atlas->GetDataHeight(), 8);
    // Two block rows of four blocks: a's two blocks left, b's two right, in every row.
    const UInt8* data = atlas->GetRawImageData(0);
    // A DXT1 block has 8 bytes and covers 4 x 4 pixels, so 16 x 8 gives eight blocks. The first
    // byte of each is compared.
    for (int block = 0; block < 8; ++block)
        EXPECT_EQ(data[block * 8], (block % 4) < 2 ? 0x11 : 0x22) << block;
}

TEST_F(TextureAtlasTest, PixelsOfEveryLevelLandInTheirRectangles)
{
    Texture2D* atlas = Create(2, 2);
    Texture2D* a = Create(8, 8, kTexFormatARGB32, true);
    Texture2D* b = Create(8, 8, kTexFormatARGB32, true);
    // The pale colours differ from what averaging level 0 would give. Finding them in level 1
    // proves that the inputs' own levels were copied and not generated anew.
    const ColorRGBA32 red(255, 0, 0, 255), blue(0, 0, 255, 255), paleRed(255, 128, 128, 255),
        paleBlue(128, 128, 255, 255);
    Fill(*a, 0, red);
    Fill(*a, 1, paleRed);
    Fill(*b, 0, blue);
    Fill(*b, 1, paleBlue);
    Texture2D* inputs[] = {a, b};
    Rectf rects[2];
    ASSERT_TRUE(PackTexturesIntoAtlas(*atlas, 2048, 2, inputs, rects, 0, false, false));
    ASSERT_EQ(atlas->GetDataWidth(), 16);
    for (int level = 0; level < 2; ++level)
    {
        // Width of one input on this level: 8, then 4. Columns below it belong to a, the others to
        // b.
        const int half = 8 >> level;
        for (int y = 0; y < half; ++y)
            for (int x = 0; x < 2 * half; ++x)
            {
                const ColorRGBA32 expected = x < half ? (level == 0 ? red : paleRed) : (level == 0 ? blue : paleBlue);
                ASSERT_TRUE(SameColor(Texel(*atlas, level, x, y), expected)) << level << ": " << x << "," << y;
            }
    }
}

TEST_F(TextureAtlasTest, ReducedTexturesAreScaledNotCropped)
{
    // 32 wide with a red left half and a blue right half; the maximum makes it 16 wide.
    Texture2D* atlas = Create(2, 2);
    Texture2D* wide = Create(32, 32);
    ImageView view;
    ASSERT_TRUE(wide->GetImageReference(&view, 0, 0));
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
        {
            // The constructor arguments are the raw bytes in memory order, alpha first for ARGB32.
            // 255, 255, 0, 0 is therefore opaque red and not yellow.
            const ColorRGBA32 color = x < 16 ? ColorRGBA32(255, 255, 0, 0) : ColorRGBA32(255, 0, 0, 255);
            std::memcpy(view.GetRowPtr(y) + x * 4, &color, 4);
        }
    Texture2D* inputs[] = {wide};
    Rectf rect;
    ASSERT_TRUE(PackTexturesIntoAtlas(*atlas, 16, 1, inputs, &rect, 0, false, false));
    ASSERT_EQ(atlas->GetDataWidth(), 16);
    EXPECT_EQ(rect, Rectf(0, 0, 1, 1));
    // The colour edge moves from column 16 to column 8. Columns 2 and 13 lie far enough from it to
    // escape blending, and a cropped copy would show red at 13 as well.
    EXPECT_TRUE(SameColor(Texel(*atlas, 0, 2, 8), ColorRGBA32(255, 255, 0, 0)));
    EXPECT_TRUE(SameColor(Texel(*atlas, 0, 13, 8), ColorRGBA32(255, 0, 0, 255)));
}

TEST_F(TextureAtlasTest, SizeLimits)
{
    Texture2D* atlas = Create(2, 2);
    // A maximum below 8 counts as 8: one 8 x 8 texture still fits whole.
    Texture2D* small[] = {Create(8, 8)};
    Rectf rects[3];
    ASSERT_TRUE(PackTexturesIntoAtlas(*atlas, 2, 1, small, rects, 0, false, false));
    EXPECT_EQ(atlas->GetDataWidth(), 8);

    // A maximum that is no power of two bounds the sides too: three 8 x 8 textures shrink to 6 x 6 in 12 x 12.
    Texture2D* three[] = {Create(8, 8), Create(8, 8), Create(8, 8)};
    ASSERT_TRUE(PackTexturesIntoAtlas(*atlas, 12, 3, three, rects, 0, false, false));
    EXPECT_EQ(atlas->GetDataWidth(), 12);
    EXPECT_EQ(atlas->GetDataHeight(), 12);
    // Two pieces fit along a side of 12, each 6 wide, and 6 / 12 is 0.5.
    EXPECT_FLOAT_EQ(rects[0].width, 0.5f);

    // The device's limit applies as well.
    GetDeviceCaps().maxTextureSize = 16;
    // The caller allows 2048, but the smaller of the two limits wins and the 64 x 64 input shrinks
    // to 16.
    Texture2D* big[] = {Create(64, 64)};
    ASSERT_TRUE(PackTexturesIntoAtlas(*atlas, 2048, 1, big, rects, 0, false, false));
    EXPECT_EQ(atlas->GetDataWidth(), 16);
}

TEST_F(TextureAtlasTest, ApplyUploadsAndCanDropTheCpuCopy)
{
    Texture2D* atlas = Create(2, 2);
    Texture2D* inputs[] = {Create(8, 8)};
    Rectf rect;
    // Counted beforehand, so calls recorded while the textures were being created cannot satisfy
    // the check.
    const std::size_t before = m_Device->Calls().size();
    ASSERT_TRUE(PackTexturesIntoAtlas(*atlas, 2048, 1, inputs, &rect, 0, true, true));
    EXPECT_GT(m_Device->Calls().size(), before);
    EXPECT_FALSE(atlas->IsReadable());
}
