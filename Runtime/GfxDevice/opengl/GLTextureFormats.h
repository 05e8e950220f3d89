#pragma once
// The OpenGL back end's texture rules that need no context: how each TextureFormat is handed to the API, the format
// a texture's levels go up in, and which source level becomes GL level 0 under the maximum texture size and the
// video-memory budget. GfxDeviceGL_Textures.cpp runs the uploads these decide.

#include "Runtime/GfxDevice/GfxDeviceTypes.h"

struct DeviceCaps;

// How one TextureFormat reaches the API. The pixel format and type are 0 for compressed formats, every field is 0
// for the formats the API cannot take as they are (the float format and codes outside 1-12).
struct GLTextureFormatInfo
{
    unsigned internalFormat;
    unsigned srgbInternalFormat; // for colour spaces 1 and 2
    unsigned pixelFormat;
    unsigned pixelType;
    TextureFormat fallback; // uploaded instead when the device cannot take blue-first data
};
const GLTextureFormatInfo& GetGLTextureFormatInfo(TextureFormat format);
// The format an uncompressed texture reaches the API in: the format itself, or its fallback without BGRA support,
// and RGBA32 for a format the API cannot take.
TextureFormat ChooseGLUncompressedFormat(TextureFormat format, const DeviceCaps& caps);

// Bytes of one level of a compressed format: 4 x 4 blocks of 8 bytes (DXT1, ATC RGB, ETC) or 16 (DXT3, DXT5,
// ATC RGBA); 0 for others.
int GLCompressedImageSize(int width, int height, TextureFormat format);

// The format a texture's levels reach the API in.
struct GLTextureUpload
{
    TextureFormat format = 0; // what the API receives
    int usage = 0;            // the usage word after the device's rule (2: brightness-in-alpha lightmap re-pack)
    bool decompress = false;  // levels are decoded to RGBA32 first
    bool compressed = false;  // levels go up through the compressed-image calls
};
// Decodes DXT without S3TC support, for usage 2 and for colour space 2, and every other block-compressed format
// always; otherwise the source format, or its fallback without BGRA support. Formats the API cannot take (the
// float format, 37) are converted to RGBA32.
GLTextureUpload ChooseGLTextureUpload(TextureFormat format, int usage, int colorSpace, const DeviceCaps& caps);

// Which source levels a 2D upload sends and at which size.
struct GLTextureUploadPlan
{
    int firstLevel = 0;    // the source level that becomes GL level 0
    SInt64 dataOffset = 0; // bytes of the source levels before it
    int sourceWidth = 0;   // size of the first uploaded source level
    int sourceHeight = 0;  //
    int uploadWidth = 0;   // size of GL level 0; smaller than the source level only when the source has no
    int uploadHeight = 0;  // smaller level to start from, and that level is then scaled down
    int reductions = 0;    // how many times "won't fit" was logged
};
// The budget of one upload, in KB: what the device has and what textures and render textures use already.
struct GLTextureBudget
{
    int maxTextureSize = 0;
    int allowedKB = 0;
    int usedKB = 0;
};
// Skips the requested levels (block-compressed uploads keep level 0 at least 4 x 4), then halves while a side
// exceeds the maximum size or the level with its mips needs more than max(1, 0.4 x (allowed - used)) KB (never
// for Alpha8), logging each halving, until both sides are 4 or less. When that leaves a compressed upload smaller
// than its source level, the upload turns to decompression, since compressed data cannot be scaled and GL level 0
// must not be left undefined; `upload` then changes with the plan.
GLTextureUploadPlan PlanGLTextureUpload(TextureFormat sourceFormat, GLTextureUpload& upload, int width, int height,
                                        int mipCount, int skippedMips, const GLTextureBudget& budget);
