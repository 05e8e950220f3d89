/*
 * Decides, without any GL call, how a texture's pixels reach OpenGL: in which format and transfer
 * type, whether they are decoded first, and which source level at which size becomes GL level 0. A
 * caller gets a GLTextureUpload from ChooseGLTextureUpload and hands it to PlanGLTextureUpload,
 * which may still switch it to decoding, so its format and flags must be read after the plan. The
 * format choice rests on a table where an internal format of 0 marks what GL cannot take. Nothing
 * is kept between calls.
 */
#include "Runtime/GfxDevice/opengl/GLTextureFormats.h"

#include "Runtime/GfxDevice/DeviceCaps.h"
#include "Runtime/GfxDevice/opengl/GLFunctions.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/StringUtility.h"

#include <algorithm>

namespace
{
// Indexed by TextureFormat 1-12; entry 0 (and 6, four floats) is what the API cannot take.
const GLTextureFormatInfo kGLTextureFormats[] = {
    {0, 0, 0, 0, 0},
    {GL_ALPHA, GL_ALPHA, GL_ALPHA, GL_UNSIGNED_BYTE, kTexFormatAlpha8},
    {GL_RGBA, GL_RGBA, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, kTexFormatRGBA32},
    {GL_RGB, GL_SRGB8, GL_RGB, GL_UNSIGNED_BYTE, kTexFormatRGB24},
    {GL_RGBA, GL_SRGB8_ALPHA8, GL_RGBA, GL_UNSIGNED_BYTE, kTexFormatRGBA32},
    {GL_RGBA, GL_SRGB8_ALPHA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8, kTexFormatRGBA32},
    {0, 0, 0, 0, 0},
    {GL_RGB, GL_RGB, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, kTexFormatRGBA32},
    {GL_RGB, GL_SRGB8, GL_BGR, GL_UNSIGNED_BYTE, kTexFormatRGB24},
    {GL_ALPHA16, GL_ALPHA16, GL_ALPHA, GL_UNSIGNED_SHORT, kTexFormatAlpha16},
    {GL_COMPRESSED_RGB_S3TC_DXT1_EXT, GL_COMPRESSED_SRGB_S3TC_DXT1_EXT, 0, 0, kTexFormatDXT1},
    {GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT3_EXT, 0, 0, kTexFormatDXT3},
    {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT, 0, 0, kTexFormatDXT5},
};
constexpr int kGLTextureFormatCount = int(sizeof(kGLTextureFormats) / sizeof(kGLTextureFormats[0]));

// The usage word keeps 2 (lightmaps with a brightness scale in alpha, re-packed on upload) only where the render
// loops cannot use the lightmapped passes that decode it in a combiner: fewer than three units, or no such passes.
int UsageForDevice(int usage, const DeviceCaps& caps)
{
    if (usage == 2 && (caps.maxTextureUnits < 3 || !caps.supportsRGBMLightmapPasses))
        return 2;
    return usage == 2 ? 0 : usage;
}

// A full mip chain adds about a third to level 0: 1024 x 1024 at four bytes a pixel is 4194304 +
// 1398101 bytes, so 5461 KB. Anything under 1024 bytes rounds down to 0 and cannot exceed the
// limit, which is at least 1.
SInt64 NeededKB(int width, int height, TextureFormat format, bool hasMips)
{
    SInt64 bytes = CalculateImageSize64(width, height, format);
    if (hasMips)
        bytes += bytes / 3;
    return bytes / 1024;
}

GLTextureUploadPlan Plan(TextureFormat sourceFormat, const GLTextureUpload& upload, int width, int height, int mipCount,
                         int skippedMips, const GLTextureBudget& budget, bool log)
{
    GLTextureUploadPlan plan;
    int skip = std::max(skippedMips, 0);
    // For a 16 x 16 texture asked to skip 3 levels, 16 >> 3 is 2, so the skip drops to 2 and the
    // upload starts at 4 x 4.
    if (upload.compressed)
    {
        // Compressed levels below one block cannot start a texture.
        while (skip > 0 && ((width >> skip) < 4 || (height >> skip) < 4))
            --skip;
    }
    plan.sourceWidth = std::max(width, 1);
    plan.sourceHeight = std::max(height, 1);
    // The offset grows by the current level's size before that size is halved, and counts in the
    // source format, since it indexes the undecoded data.
    auto skipSourceLevel = [&plan, sourceFormat]
    {
        plan.dataOffset += CalculateImageSize64(plan.sourceWidth, plan.sourceHeight, sourceFormat);
        plan.sourceWidth = std::max(plan.sourceWidth / 2, 1);
        plan.sourceHeight = std::max(plan.sourceHeight / 2, 1);
        ++plan.firstLevel;
    };
    const int lastLevel = std::max(mipCount, 1) - 1;
    while (plan.firstLevel < std::min(skip, lastLevel))
        skipSourceLevel();
    plan.uploadWidth = plan.sourceWidth;
    plan.uploadHeight = plan.sourceHeight;

    // Measured in the format GL receives, so a DXT source that will be decoded counts as RGBA32.
    SInt64 neededKB = NeededKB(plan.uploadWidth, plan.uploadHeight, upload.format, mipCount > 1);
    const SInt64 usedKB = budget.usedKB;
    // With 65536 KB allowed and 15536 used, one texture may take 0.4 x 50000 = 20000 KB. When use
    // has passed the allowance the product is negative and the limit becomes 1.
    const SInt64 limitKB = std::max<SInt64>(1, SInt64(0.4 * double(SInt64(budget.allowedKB) - usedKB)));
    const bool memoryBound = sourceFormat != kTexFormatAlpha8;
    while (plan.uploadWidth > budget.maxTextureSize || plan.uploadHeight > budget.maxTextureSize ||
           (memoryBound && neededKB > limitKB))
    {
        if (plan.uploadWidth <= 4 && plan.uploadHeight <= 4)
            break;
        if (log)
        {
            LogString(
                FormatString("Texture2D %ix%i won't fit, reducing size (needed mem=%i used mem=%i allowedmem=%i)\n",
                             plan.uploadWidth, plan.uploadHeight, int(neededKB), int(usedKB), int(limitKB)));
        }
        ++plan.reductions;
        // Once the source levels run out only the upload size goes on shrinking, and that
        // difference tells PlanGLTextureUpload that pixels must be scaled: 4096 x 4096 under a
        // maximum of 2048 gives source 2048 with mips, but source 4096 and upload 2048 without.
        if (plan.firstLevel < lastLevel)
            skipSourceLevel();
        plan.uploadWidth = std::max(plan.uploadWidth / 2, 1);
        plan.uploadHeight = std::max(plan.uploadHeight / 2, 1);
        neededKB /= 4;
    }
    return plan;
}
} // namespace

const GLTextureFormatInfo& GetGLTextureFormatInfo(TextureFormat format)
{
    if (format < 0 || format >= kGLTextureFormatCount)
        return kGLTextureFormats[0];
    return kGLTextureFormats[format];
}

int GLCompressedImageSize(int width, int height, TextureFormat format)
{
    // Partial blocks count whole: 5 x 5 makes 2 x 2 blocks, 32 bytes in DXT1 and 64 in DXT5.
    const int blocks = ((width + 3) / 4) * ((height + 3) / 4);
    switch (format)
    {
    case kTexFormatDXT1:
    case kTexFormatATC_RGB4:
    case kTexFormatETC_RGB4:
        return blocks * 8;
    case kTexFormatDXT3:
    case kTexFormatDXT5:
    case kTexFormatATC_RGBA8:
        return blocks * 16;
    default:
        return 0;
    }
}

TextureFormat ChooseGLUncompressedFormat(TextureFormat format, const DeviceCaps& caps)
{
    const TextureFormat chosen = caps.supportsBGRA ? format : GetGLTextureFormatInfo(format).fallback;
    return GetGLTextureFormatInfo(chosen).internalFormat != 0 ? chosen : TextureFormat(kTexFormatRGBA32);
}

GLTextureUpload ChooseGLTextureUpload(TextureFormat format, int usage, int colorSpace, const DeviceCaps& caps)
{
    GLTextureUpload upload;
    upload.usage = UsageForDevice(usage, caps);
    const bool decodeDXT = IsDXTFormat(format) && (!caps.supportsS3TC || upload.usage == 2 || colorSpace == 2);
    if (decodeDXT || (IsBlockCompressedFormat(format) && !IsDXTFormat(format)))
    {
        upload.format = kTexFormatRGBA32;
        upload.decompress = true;
        return upload;
    }
    upload.format = ChooseGLUncompressedFormat(format, caps);
    upload.compressed = IsBlockCompressedFormat(upload.format);
    return upload;
}

GLTextureUploadPlan PlanGLTextureUpload(TextureFormat sourceFormat, GLTextureUpload& upload, int width, int height,
                                        int mipCount, int skippedMips, const GLTextureBudget& budget)
{
    if (upload.compressed)
    {
        const GLTextureUploadPlan trial =
            Plan(sourceFormat, upload, width, height, mipCount, skippedMips, budget, false);
        if (trial.uploadWidth != trial.sourceWidth || trial.uploadHeight != trial.sourceHeight)
        {
            upload.format = kTexFormatRGBA32;
            upload.decompress = true;
            upload.compressed = false;
        }
    }
    // Planned anew because a switch to RGBA32 raises the memory need, eightfold from DXT1, and
    // lifts the 4 x 4 floor on skipped levels, so both level and size may differ from the trial's.
    // Only this run logs.
    return Plan(sourceFormat, upload, width, height, mipCount, skippedMips, budget, true);
}
