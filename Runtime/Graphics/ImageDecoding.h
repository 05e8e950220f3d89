#pragma once
// Decoding of PNG and JPEG bytes held in memory: into any destination through ImageDecodeTarget, and into a
// Texture2D. Pictures are stored bottom row first, as textures keep them: the file's first (top) row becomes the
// last row of the destination.
//
// Outside bytes are untrusted: the declared size is checked before anything is allocated for it, and every error
// the PNG or JPEG library raises comes back here as a failed decode, never as an exit or a crash.

#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Utilities/Types.h"

#include <cstddef>

class ImageView;
class Texture2D;
struct jpeg_decompress_struct;

enum
{
    // The largest width or height a decoder accepts: the largest texture there is.
    kImageDecodeMaxSize = 10000,
};

// Where a decoder writes its pixels. Asked once the picture's size is known and within limits, before any pixel is
// written; the rows then go to the view it filled in.
class ImageDecodeTarget
{
public:
    // Fills in the destination of a picture of the given size and format: a view of exactly that size and format.
    // False, or a view of another shape, refuses the picture and the decode fails.
    virtual bool PrepareImage(int width, int height, TextureFormat format, ImageView& destination) = 0;

protected:
    ~ImageDecodeTarget() = default;
};

// JPEG into RGB24 or RGBA32 pixels (grey is spread over red, green and blue; alpha is 255). False when the bytes are
// not a JPEG, are damaged, hold neither 1 nor 3 colour components, are too large, or the target refuses them.
bool DecodeJPEGImage(const UInt8* bytes, std::size_t length, TextureFormat format, ImageDecodeTarget& target);
// PNG into ARGB32 or RGBA32 pixels: 16-bit channels keep their high byte, palettes, grey and transparency chunks
// are expanded, missing alpha is 255, and a gamma chunk is corrected to a screen gamma of 2.0. False as for JPEG.
bool DecodePNGImage(const UInt8* bytes, std::size_t length, TextureFormat format, ImageDecodeTarget& target);

// Reads the JPEG decompressor's input from the whole of [bytes, bytes + length). Past the end the source reports
// the library's premature-end warning and supplies an end-of-image marker, as often as it is asked.
void InitJPEGMemorySource(jpeg_decompress_struct* decompressor, const UInt8* bytes, std::size_t length);

// Decodes into level 0 of image 0 of the texture, set up again (same mip flag, 1 image) unless it already has the
// picture's size and format: RGB24 for JPEG and ARGB32 for PNG, or, with compress, DXT1 and DXT5, the pixels then
// going to a new RGBA32 buffer with room for the texture's mip chain, handed back in outBuffer (freed by the
// caller with kMemTexture, also after a failure). False when the bytes are not of the decoder's kind or are damaged,
// or the texture cannot take the picture.
bool DecodeJPEGIntoTexture(Texture2D& texture, const UInt8* bytes, std::size_t length, bool compress,
                           UInt8** outBuffer);
bool DecodePNGIntoTexture(Texture2D& texture, const UInt8* bytes, std::size_t length, bool compress, UInt8** outBuffer);

enum ImageCompressionMode
{
    kImageCompressNone = 0,
    kImageCompress = 1,
    kImageCompressDithered = 2, // the compressor's mode 1
};

// Decodes JPEG or PNG bytes into the texture, compressing to DXT when asked and the device supports it, and
// uploads it. When neither decoder takes the bytes the texture becomes the 8 x 8 RGB24 failure picture and the
// answer is false. makeUnreadable drops the CPU copy after the upload.
bool LoadMemoryImageIntoTexture(Texture2D& texture, const UInt8* bytes, std::size_t length, int compressionMode,
                                bool makeUnreadable);

// The failure picture: 8 x 8 RGB24, rows in memory order.
extern const UInt8 kImageDecodeFailurePicture[8 * 8 * 3];
