// Decoded pictures into textures: setting the texture up for the picture, the run-time DXT path, the failure
// picture and the upload.
#include "Runtime/Graphics/ImageDecoding.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/DeviceCaps.h"
#include "Runtime/Graphics/DXTCompression.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/Texture2D.h"

#include <algorithm>
#include <cstring>

// A white field with a red exclamation mark, rows in memory order (the bottom row first, as textures store them).
#define W 255, 255, 255
#define R 255, 0, 0
const UInt8 kImageDecodeFailurePicture[8 * 8 * 3] = {
    W, W, W, R, R, W, W, W, //
    W, W, W, R, R, W, W, W, //
    W, W, W, W, W, W, W, W, //
    W, W, W, R, R, W, W, W, //
    W, W, W, W, R, R, W, W, //
    W, R, R, W, W, R, R, W, //
    W, R, R, W, W, R, R, W, //
    W, W, R, R, R, R, W, W, //
};
#undef W
#undef R

namespace
{
// Sets the texture up for the picture, then hands out level 0 of it, or with compression a new RGBA32 buffer with
// room for the texture's mip chain, which the caller takes over (also after a failed decode).
class TextureDecodeTarget : public ImageDecodeTarget
{
public:
    TextureDecodeTarget(Texture2D& texture, TextureFormat textureFormat, bool compress)
        : m_Texture(texture), m_TextureFormat(textureFormat), m_Compress(compress)
    {
    }

    bool PrepareImage(int width, int height, TextureFormat format, ImageView& destination) override
    {
        if (m_Texture.GetDataWidth() != width || m_Texture.GetDataHeight() != height ||
            m_Texture.GetTextureFormat() != m_TextureFormat)
        {
            // A texture that cannot take the picture keeps its old, smaller pixels: stop rather than write past them.
            if (!m_Texture.InitTexture(width, height, m_TextureFormat, m_Texture.HasMipMap() ? kInitTextureMipMap : 0,
                                       1))
                return false;
        }
        if (!m_Compress)
            return m_Texture.GetImageReference(&destination, 0, 0);

        // The decoder has bounded both sides, so the sums below stay far inside 64 bits; the buffer is refused
        // above the largest single allocation an image may take.
        UInt64 bytes = UInt64(width) * UInt64(height) * 4;
        if (m_Texture.HasMipMap())
        {
            const int levels = CalculateMipMapCount(width, height);
            bytes = 0;
            for (int level = 0; level < levels; ++level)
                bytes += UInt64(std::max(width >> level, 1)) * UInt64(std::max(height >> level, 1)) * 4;
        }
        if (bytes > kMaxDecodeBufferBytes)
            return false;
        m_Buffer = static_cast<UInt8*>(TAVIX_MALLOC(kMemTexture, std::size_t(bytes)));
        if (m_Buffer == nullptr)
            return false;
        destination = ImageView(width, height, width * 4, format, m_Buffer);
        return true;
    }

    UInt8* TakeBuffer()
    {
        UInt8* buffer = m_Buffer;
        m_Buffer = nullptr;
        return buffer;
    }

private:
    // Below 2^31, the most an image buffer is allowed to address.
    static constexpr UInt64 kMaxDecodeBufferBytes = 0x7FFFFFFFull;

    Texture2D& m_Texture;
    TextureFormat m_TextureFormat;
    bool m_Compress;
    UInt8* m_Buffer = nullptr;
};

bool DecodeIntoTexture(bool (*decode)(const UInt8*, std::size_t, TextureFormat, ImageDecodeTarget&),
                       TextureFormat plainFormat, TextureFormat compressedFormat, Texture2D& texture,
                       const UInt8* bytes, std::size_t length, bool compress, UInt8** outBuffer)
{
    TextureDecodeTarget target(texture, compress ? compressedFormat : plainFormat, compress);
    const bool decoded = decode(bytes, length, compress ? TextureFormat(kTexFormatRGBA32) : plainFormat, target);
    UInt8* buffer = target.TakeBuffer();
    if (outBuffer != nullptr)
        *outBuffer = buffer;
    else
        TAVIX_FREE(kMemTexture, buffer);
    return decoded;
}

void ShowFailurePicture(Texture2D& texture)
{
    if (!texture.InitTexture(8, 8, kTexFormatRGB24, 0, 1))
        return;
    if (UInt8* data = texture.GetRawImageData())
        std::memcpy(data, kImageDecodeFailurePicture, sizeof(kImageDecodeFailurePicture));
}

// Compresses level 0 of the RGBA32 buffer, and each further level of the texture's chain after building them in
// the buffer, into the texture's DXT data.
void CompressDecodedImage(Texture2D& texture, UInt8* rgba, int compressorMode)
{
    const TextureFormat format = texture.GetTextureFormat();
    const bool withAlpha = format == kTexFormatDXT5;
    const int width = texture.GetDataWidth();
    const int height = texture.GetDataHeight();
    UInt8* data = texture.GetRawImageData();
    if (data == nullptr)
        return;
    CompressImageDXT(width, height, rgba, data, withAlpha, compressorMode);
    if (!texture.HasMipMap())
        return;
    BuildMipMaps(rgba, width, height, 1, 4, kTexFormatRGBA32);
    const int levels = texture.CountDataMipmaps();
    for (int level = 1; level < levels; ++level)
    {
        const int levelWidth = std::max(width >> level, 1);
        const int levelHeight = std::max(height >> level, 1);
        CompressImageDXT(levelWidth, levelHeight, rgba + CalculateMipMapOffset(width, height, kTexFormatRGBA32, level),
                         data + CalculateMipMapOffset(width, height, format, level), withAlpha, compressorMode);
    }
}
} // namespace

bool DecodeJPEGIntoTexture(Texture2D& texture, const UInt8* bytes, std::size_t length, bool compress, UInt8** outBuffer)
{
    return DecodeIntoTexture(DecodeJPEGImage, kTexFormatRGB24, kTexFormatDXT1, texture, bytes, length, compress,
                             outBuffer);
}

bool DecodePNGIntoTexture(Texture2D& texture, const UInt8* bytes, std::size_t length, bool compress, UInt8** outBuffer)
{
    return DecodeIntoTexture(DecodePNGImage, kTexFormatARGB32, kTexFormatDXT5, texture, bytes, length, compress,
                             outBuffer);
}

bool LoadMemoryImageIntoTexture(Texture2D& texture, const UInt8* bytes, std::size_t length, int compressionMode,
                                bool makeUnreadable)
{
    if (!GetDeviceCaps().supportsS3TC)
        compressionMode = kImageCompressNone;
    const bool compress = compressionMode != kImageCompressNone;

    UInt8* buffer = nullptr;
    bool decoded = DecodeJPEGIntoTexture(texture, bytes, length, compress, &buffer);
    if (!decoded)
    {
        TAVIX_FREE(kMemTexture, buffer);
        buffer = nullptr;
        decoded = DecodePNGIntoTexture(texture, bytes, length, compress, &buffer);
    }
    if (!decoded)
    {
        // The texture still shows something, but the caller learns that the bytes were not an image.
        ShowFailurePicture(texture);
    }
    else if (buffer != nullptr && IsDXTFormat(texture.GetTextureFormat()))
    {
        CompressDecodedImage(texture, buffer, compressionMode == kImageCompressDithered ? 1 : 0);
    }
    TAVIX_FREE(kMemTexture, buffer);

    const bool compressed = IsDXTFormat(texture.GetTextureFormat());
    if (makeUnreadable && texture.IsReadable())
    {
        // Apply drops the CPU copy for good (the texture will not reload itself) after the same upload as below.
        texture.Apply(!compressed, true);
        return decoded;
    }
    if (compressed)
        texture.UpdateImageData();
    else
        texture.UpdateImageDataWithMipmaps();
    return decoded;
}
