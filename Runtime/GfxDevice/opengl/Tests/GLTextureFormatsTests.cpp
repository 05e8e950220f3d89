// The OpenGL back end's texture rules without a context: the upload format a texture's levels take, and which level
// starts the texture under the maximum size and the video-memory budget, with the lines that budget logs.

#include "Runtime/GfxDevice/DeviceCaps.h"
#include "Runtime/GfxDevice/opengl/GLFunctions.h"
#include "Runtime/GfxDevice/opengl/GLTextureFormats.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Testing/LogCapture.h"

#include <gtest/gtest.h>

namespace
{
// A device that can take the compressed and BGRA formats used below; a test copies it and turns
// off the one ability it is about. Eight units keep it clear of the limit of three that decides
// about usage 2.
DeviceCaps FullCaps()
{
    DeviceCaps caps;
    caps.supportsS3TC = true;
    caps.supportsBGRA = true;
    caps.maxTextureUnits = 8;
    return caps;
}
} // namespace

// Two kinds of fallback are told apart. A block format the device cannot take is unpacked, which
// sets decompress; a plain format in the wrong layout only changes its upload format, so ARGB32
// becomes RGBA32 with decompress still false.
TEST(GLTextureUploadChoice, FollowsCompressionSupportUsageAndColourSpace)
{
    DeviceCaps full = FullCaps();
    DeviceCaps noS3TC = full;
    noS3TC.supportsS3TC = false;
    DeviceCaps noBGRA = full;
    noBGRA.supportsBGRA = false;
    // Below three units usage 2 is kept, and the same DXT1 texture that otherwise goes up
    // compressed is then decoded to RGBA32.
    DeviceCaps twoUnits = full;
    twoUnits.maxTextureUnits = 2;
    struct Case
    {
        const char* what;
        TextureFormat format;
        int usage, colorSpace;
        const DeviceCaps* caps;
        TextureFormat expected;
        bool decompress, compressed;
        // The choice may change the usage it is given, so the result is checked as well as the
        // format: 2 comes back as 0 on the eight-unit device.
        int expectedUsage;
    } cases[] = {
        {"DXT5 as it is", kTexFormatDXT5, 0, 0, &full, kTexFormatDXT5, false, true, 0},
        {"DXT5 without S3TC", kTexFormatDXT5, 0, 0, &noS3TC, kTexFormatRGBA32, true, false, 0},
        {"DXT1 in colour space 2", kTexFormatDXT1, 0, 2, &full, kTexFormatRGBA32, true, false, 0},
        {"usage 2 becomes 0 with three units", kTexFormatDXT1, 2, 0, &full, kTexFormatDXT1, false, true, 0},
        {"usage 2 kept below three units", kTexFormatDXT1, 2, 0, &twoUnits, kTexFormatRGBA32, true, false, 2},
        {"ETC is always decoded", kTexFormatETC_RGB4, 0, 0, &full, kTexFormatRGBA32, true, false, 0},
        {"ARGB32 with BGRA", kTexFormatARGB32, 0, 0, &full, kTexFormatARGB32, false, false, 0},
        {"ARGB32 without BGRA", kTexFormatARGB32, 0, 0, &noBGRA, kTexFormatRGBA32, false, false, 0},
        {"BGR24 without BGRA", kTexFormatBGR24, 0, 0, &noBGRA, kTexFormatRGB24, false, false, 0},
        {"Alpha8 is its own fallback", kTexFormatAlpha8, 0, 0, &noBGRA, kTexFormatAlpha8, false, false, 0},
        {"floats go up as RGBA32", kTexFormatARGBFloat, 0, 0, &full, kTexFormatRGBA32, false, false, 0},
    };
    for (const Case& c : cases)
    {
        const GLTextureUpload upload = ChooseGLTextureUpload(c.format, c.usage, c.colorSpace, *c.caps);
        EXPECT_EQ(upload.format, c.expected) << c.what;
        EXPECT_EQ(upload.decompress, c.decompress) << c.what;
        EXPECT_EQ(upload.compressed, c.compressed) << c.what;
        EXPECT_EQ(upload.usage, c.expectedUsage) << c.what;
    }
    EXPECT_EQ(GetGLTextureFormatInfo(kTexFormatRGBA32).srgbInternalFormat, unsigned(GL_SRGB8_ALPHA8));
    // Sizes are counted in whole 4 x 4 blocks. A 2 x 2 image still takes one DXT5 block of 16
    // bytes, and a height of 5 needs two rows of DXT1 blocks, which makes four blocks of 8 bytes.
    EXPECT_EQ(GLCompressedImageSize(2, 2, kTexFormatDXT5), 16);
    EXPECT_EQ(GLCompressedImageSize(8, 5, kTexFormatDXT1), 2 * 2 * 8);
}

TEST(GLTextureUploadPlan, SkipsLevelsAndHalvesWithinSizeAndBudget)
{
    // Budgets are in KB and list the maximum edge length, the total video memory and the memory
    // already used.
    const int kb64MB = 64 * 1024;
    struct Case
    {
        const char* what;
        TextureFormat format;
        int width, height, mipCount, skip;
        GLTextureBudget budget;
        // One number stands for both edges because each texture here is square. The source size is
        // that of the chosen level, the upload size what is sent after any scaling. Reductions
        // count the halvings forced by size or budget; levels skipped on request are not among
        // them.
        int firstLevel, sourceSize, uploadSize, reductions;
        // Byte position of the chosen level in the chain: level 1 of the 8 x 8 RGBA32 texture lies
        // behind 8 x 8 x 4 = 256 bytes.
        SInt64 offset;
    } cases[] = {
        // a compressed texture starts at a whole block: 4 x 4 (level 6), not 1 x 1 (level 8)
        {"DXT1 keeps a 4 x 4 start",
         kTexFormatDXT1,
         256,
         256,
         9,
         8,
         {4096, kb64MB, 0},
         6,
         4,
         4,
         0,
         CalculateMipMapOffset(256, 256, kTexFormatDXT1, 6)},
        {"RGBA32 skips as asked",
         kTexFormatRGBA32,
         256,
         256,
         9,
         8,
         {4096, kb64MB, 0},
         8,
         1,
         1,
         0,
         CalculateMipMapOffset(256, 256, kTexFormatRGBA32, 8)},
        {"skip beyond the chain stops at its end",
         kTexFormatRGBA32,
         8,
         8,
         2,
         5,
         {4096, kb64MB, 0},
         1,
         4,
         4,
         0,
         8 * 8 * 4},
        // 87381 KB needed against 0.4 x (65536 - 20480) = 18022: 21845 is still too much, 5461 fits
        {"4096 RGBA32 with 20 MB used",
         kTexFormatRGBA32,
         4096,
         4096,
         13,
         0,
         {8192, kb64MB, 20 * 1024},
         2,
         1024,
         1024,
         2,
         CalculateMipMapOffset(4096, 4096, kTexFormatRGBA32, 2)},
        {"Alpha8 ignores the budget", kTexFormatAlpha8, 4096, 4096, 13, 0, {8192, 1, 0}, 0, 4096, 4096, 0, 0},
        {"Alpha8 still obeys the maximum size",
         kTexFormatAlpha8,
         4096,
         4096,
         13,
         0,
         {1024, 1, 0},
         2,
         1024,
         1024,
         2,
         CalculateMipMapOffset(4096, 4096, kTexFormatAlpha8, 2)},
        // without smaller levels the top level is scaled down instead
        {"one level over the maximum size", kTexFormatRGBA32, 64, 64, 1, 0, {16, kb64MB, 0}, 0, 64, 16, 2, 0},
        {"halving stops at 4 x 4", kTexFormatRGBA32, 64, 64, 1, 0, {2, kb64MB, 0}, 0, 64, 4, 4, 0},
    };
    for (const Case& c : cases)
    {
        // Created anew for each row and before the plan is made, so the count below covers that
        // row's messages alone.
        LogCapture log;
        GLTextureUpload upload = ChooseGLTextureUpload(c.format, 0, 0, FullCaps());
        // With a single level of 64 and a maximum of 16, the upload size goes 64, 32, 16 in two
        // reductions while the source stays level 0 at 64. With a maximum of 2 it goes on to 8 and
        // 4 and stops there, after four reductions and still above the maximum.
        const GLTextureUploadPlan plan =
            PlanGLTextureUpload(c.format, upload, c.width, c.height, c.mipCount, c.skip, c.budget);
        EXPECT_EQ(plan.firstLevel, c.firstLevel) << c.what;
        EXPECT_EQ(plan.dataOffset, c.offset) << c.what;
        EXPECT_EQ(plan.sourceWidth, c.sourceSize) << c.what;
        EXPECT_EQ(plan.sourceHeight, c.sourceSize) << c.what;
        EXPECT_EQ(plan.uploadWidth, c.uploadSize) << c.what;
        EXPECT_EQ(plan.uploadHeight, c.uploadSize) << c.what;
        EXPECT_EQ(plan.reductions, c.reductions) << c.what;
        // Each halving logs one line, so the number of messages has to equal the number of
        // reductions.
        EXPECT_EQ(log.Count("won't fit", "Runtime/GfxDevice/opengl/GLTextureFormats"), std::size_t(c.reductions))
            << c.what;
    }

    LogCapture log;
    GLTextureUpload upload = ChooseGLTextureUpload(kTexFormatRGBA32, 0, 0, FullCaps());
    // Repeats the 20 MB row to check the wording. The 4096 level takes 65536 KB, and 4/3 of that
    // for the chain is 87381; the 2048 level takes 16384 KB, or 21845 with its chain. Each message
    // names the size that was rejected, so 1024 does not appear as one.
    PlanGLTextureUpload(kTexFormatRGBA32, upload, 4096, 4096, 13, 0, {8192, kb64MB, 20 * 1024});
    const std::string text = log.Text();
    EXPECT_NE(text.find("Texture2D 4096x4096 won't fit, reducing size (needed mem=87381 used mem=20480 "
                        "allowedmem=18022)"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Texture2D 2048x2048 won't fit, reducing size (needed mem=21845 used mem=20480 "
                        "allowedmem=18022)"),
              std::string::npos)
        << text;
}

TEST(GLTextureUploadPlan, CompressedLevelOverTheMaximumSizeIsDecodedAndScaled)
{
    // A single DXT5 level of 64 x 64 on a device that takes 16: its blocks cannot be scaled, so level 0 would be
    // sent at the wrong size and stay undefined. The plan decodes it instead.
    GLTextureUpload upload = ChooseGLTextureUpload(kTexFormatDXT5, 0, 0, FullCaps());
    // The texture has to start out compressed, or the change expected below would prove nothing.
    ASSERT_TRUE(upload.compressed);
    LogCapture log;
    // The plan reports through two channels: it returns sizes and level, and it rewrites the
    // upload it was handed. A caller must therefore read format, decompress and compressed after
    // this call, not before.
    const GLTextureUploadPlan plan = PlanGLTextureUpload(kTexFormatDXT5, upload, 64, 64, 1, 0, {16, 64 * 1024, 0});
    EXPECT_TRUE(upload.decompress);
    EXPECT_FALSE(upload.compressed);
    EXPECT_EQ(upload.format, kTexFormatRGBA32);
    EXPECT_EQ(plan.sourceWidth, 64);
    EXPECT_EQ(plan.uploadWidth, 16);
    EXPECT_EQ(plan.reductions, 2);

    // With a chain to start lower in, the compressed data goes up as it is.
    GLTextureUpload chained = ChooseGLTextureUpload(kTexFormatDXT5, 0, 0, FullCaps());
    // Seven levels run from 64 down to 1, so level 2 is the first of 16 x 16. Starting there needs
    // no scaling, and the blocks remain usable.
    const GLTextureUploadPlan lower = PlanGLTextureUpload(kTexFormatDXT5, chained, 64, 64, 7, 0, {16, 64 * 1024, 0});
    EXPECT_TRUE(chained.compressed);
    EXPECT_EQ(lower.firstLevel, 2);
    EXPECT_EQ(lower.uploadWidth, 16);
}
