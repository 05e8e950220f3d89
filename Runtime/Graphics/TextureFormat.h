#pragma once
// TextureFormat codes and everything that follows from a code alone: bytes a pixel, the byte size of an image and of
// a mip chain, the smallest size texture code pads to, and the alpha and compression predicates. Images, textures
// and every render back end share these codes; the back ends upload by them, so the numbers are fixed.
//
// Valid codes are 1-20 and 30-40. Plain formats have a bytes-a-pixel count; compressed ones answer 0 there and are
// sized by their block rules (CalculateImageSize).

#include "Runtime/GfxDevice/GfxDeviceTypes.h"

enum TextureFormatCode
{
    kTexFormatAlpha8 = 1,
    kTexFormatARGB4444 = 2, // 16-bit little-endian word: alpha in the top four bits, then red, green, blue
    kTexFormatRGB24 = 3,    // bytes R, G, B
    kTexFormatRGBA32 = 4,   // bytes R, G, B, A
    kTexFormatARGB32 = 5,   // bytes A, R, G, B
    kTexFormatARGBFloat = 6,
    kTexFormatRGB565 = 7, // 16-bit word: red in the top five bits, green in the middle six, blue in the low five
    kTexFormatBGR24 = 8,  // bytes B, G, R
    kTexFormatAlpha16 = 9,
    kTexFormatDXT1 = 10,
    kTexFormatDXT3 = 11,
    kTexFormatDXT5 = 12,
    kTexFormatFirstTiled = 13, // 13-20: stored in rectangular tiles (see the tiled geometry in TextureFormat.cpp)
    kTexFormatLastTiled = 20,
    kTexFormatPVRTC_RGB2 = 30,
    kTexFormatPVRTC_RGBA2 = 31,
    kTexFormatPVRTC_RGB4 = 32,
    kTexFormatPVRTC_RGBA4 = 33,
    kTexFormatETC_RGB4 = 34,
    kTexFormatATC_RGB4 = 35,
    kTexFormatATC_RGBA8 = 36,
    kTexFormatBGRA32 = 37,       // bytes B, G, R, A
    kTexFormatCompressed38 = 38, // 38-40: compressed codes without a size rule; only 39 has alpha
    kTexFormatCompressed39 = 39,
    kTexFormatCompressed40 = 40,
};

// Bytes a pixel of a plain format; 0 for compressed and invalid codes.
int TextureFormatBytesPerPixel(TextureFormat format);
// width x bytes a pixel.
int GetRowBytesFromWidthAndFormat(int width, TextureFormat format);

// 1-20 and 30-40.
bool IsValidTextureFormat(TextureFormat format);
// 10-20, 30-36 and 38-40.
bool IsBlockCompressedFormat(TextureFormat format);
// 35 and 36.
bool IsATCFormat(TextureFormat format);
// 38, 39 and 40.
bool IsBlockCompressedFormat38To40(TextureFormat format);
// 10-12.
bool IsDXTFormat(TextureFormat format);
// The formats an ImageView can hold pixels of: 1-8 and 37.
bool IsImageFormat(TextureFormat format);
bool HasAlphaTextureFormat(TextureFormat format);
// The granularity texture code pads a size to before decompressing: 4 for 4 x 4 block formats, 8 or 16 for the
// PVRTC formats, 1 for plain formats.
int GetTextureFormatMinBlockSize(TextureFormat format);

// The separable blocks a format's data is stored in: 4 x 4 blocks of 8 bytes (DXT1, ETC, ATC RGB) or 16 bytes
// (DXT3, DXT5, ATC RGBA), and the tiles of the tiled codes. False for plain formats and for compressed codes whose
// data cannot be cut into blocks (PVRTC, 38-40).
bool GetTextureFormatBlockLayout(TextureFormat format, int& blockWidth, int& blockHeight, int& blockBytes);

// Bytes of one image (depth > 1 for volume data). Sizes below the format's smallest are charged as the smallest.
// Computed in 64 bits so that a size read from a file cannot wrap.
SInt64 CalculateImageSize64(int width, int height, TextureFormat format, int depth = 1);
// CalculateImageSize64 for sizes the caller has already bounded.
int CalculateImageSize(int width, int height, TextureFormat format, int depth = 1);
// 1 + the index of the highest set bit of the largest dimension (1 for 1 x 1 x 1).
int CalculateMipMapCount(int width, int height, int depth = 1);
// Bytes of the levels before `level` in a mip chain: level 0 first, each following level halved (never below 1).
// 0 when width or height is 0 or level < 1.
int CalculateMipMapOffset(int width, int height, TextureFormat format, int level);
// Bytes of a whole mip chain.
int CalculateMipChainSize(int width, int height, TextureFormat format);

// The channel layout the image blitter reads and writes a plain format with; masks apply to the pixel read as a
// little-endian integer of its size. Formats the blitter cannot address get an empty layout (bitsPerPixel 0).
struct ImagePixelFormat
{
    enum Kind
    {
        kEmpty,  // not addressable
        kMasked, // integer pixel with the four masks below
        kAlpha8, // one byte of alpha; intensity reads as white
        kFloat,  // four 32-bit floats in the channel order of floatChannels
    };
    Kind kind = kEmpty;
    int bitsPerPixel = 0;
    UInt32 redMask = 0, greenMask = 0, blueMask = 0, alphaMask = 0;
    // For kFloat: the channel stored at float i (1 alpha, 2 red, 4 green, 8 blue).
    UInt8 floatChannels[4] = {};
};
ImagePixelFormat GetImagePixelFormat(TextureFormat format);
