// GfxDeviceGL's texture uploads and screen read-back. Each level is brought into the upload format first (decoded,
// converted or scaled into scratch buffers that live for one upload and grow only on its first, largest level),
// then sent as GL level 0, 1, ... of the texture bound on unit 0.

#include "Runtime/GfxDevice/DeviceCaps.h"
#include "Runtime/GfxDevice/opengl/GLFunctions.h"
#include "Runtime/GfxDevice/opengl/GLTextureFormats.h"
#include "Runtime/GfxDevice/opengl/GfxDeviceGL.h"
#include "Runtime/Graphics/DXTCompression.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/ImageBlitter.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

namespace
{
// Sends 2D, cube and volume textures to GL level by level, refills regions, and reads screen
// pixels back into an image. The whole-texture senders choose an upload format, pass each level
// through PrepareGLTextureLevel, and finish by giving the summed upload size to CountTextureBytes;
// a region refill leaves that count alone. A GLLevelPixels owns nothing: it points into the
// caller's data or a scratch buffer, so it must be sent before the next level is prepared. Each
// sender binds the texture and calls SetTightUnpacking before its upload calls, which rely on
// both.
constexpr UInt32 kGLUploadRecreate = 1 << 0;

// One level's pixels as the API will read them; rowPixels is the distance between rows (the API's row length).
struct GLLevelPixels
{
    const UInt8* data = nullptr;
    int width = 0, height = 0;
    int rowPixels = 0;
};

// The buffers are separate because one level can need several at once: a conversion reads
// intermediate while writing converted, and scaling then reads converted while writing scaled.
struct GLLevelScratch
{
    std::vector<UInt8> converted;
    std::vector<UInt8> intermediate;
    std::vector<UInt8> scaled;
};

// Never shrinks, so a smaller level reuses the storage and finds older pixels in it; callers must
// overwrite or clear what they send. Growing can move the buffer, which makes pointers from an
// earlier call stale.
UInt8* Reserve(std::vector<UInt8>& buffer, SInt64 bytes)
{
    if (SInt64(buffer.size()) < bytes)
        buffer.resize(std::size_t(bytes));
    return buffer.data();
}

// The blitter's surface takes a mutable pointer even for a source, hence the cast. Constant data
// must only be passed to Blit as its second argument, the one it reads.
ImageBlitter::Surface SurfaceOf(const UInt8* data, int width, int height, int rowBytes, TextureFormat format)
{
    return ImageBlitter::Surface(width, height, rowBytes, GetImagePixelFormat(format), const_cast<UInt8*>(data));
}

// Colour spaces 1 and 2 select the sRGB variant of the internal format, and other values the plain
// one.
unsigned InternalFormat(TextureFormat format, int colorSpace)
{
    const GLTextureFormatInfo& info = GetGLTextureFormatInfo(format);
    return colorSpace == 1 || colorSpace == 2 ? info.srgbInternalFormat : info.internalFormat;
}

// Decodes a level into RGBA32 of whole blocks, at least 4 x 4. Codes without a decoder here come out transparent
// black rather than as whatever the scratch buffer held.
GLLevelPixels DecompressGLTextureLevel(TextureFormat format, const UInt8* source, int width, int height, int usage,
                                       std::vector<UInt8>& buffer)
{
    // The decoder writes whole 4 x 4 blocks, so the buffer is rounded up: a 5 x 2 level needs 8 x
    // 4 pixels, or 128 bytes, although only 5 x 2 of them are sent.
    const int paddedWidth = std::max(4, (width + 3) & ~3);
    const int paddedHeight = std::max(4, (height + 3) & ~3);
    const SInt64 bytes = SInt64(paddedWidth) * paddedHeight * 4;
    UInt8* pixels = Reserve(buffer, bytes);
    if (!DecompressDXTImage(format, width, height, source, paddedWidth, pixels))
        std::memset(pixels, 0, std::size_t(bytes));
    if (usage == 2)
        ScaleColorByAlpha(width, height, pixels, paddedWidth * 4, GetImagePixelFormat(kTexFormatRGBA32));
    // The true size is returned with the padded width as row distance, so the upload can skip the
    // padding at the end of each row.
    return {pixels, width, height, paddedWidth};
}

// Converts a level into the upload format through the blitter; usage 2 and colour space 2 pass through RGBA32,
// where usage 2 folds a lightmap's brightness scale into its colour.
GLLevelPixels ConvertGLTextureLevel(TextureFormat sourceFormat, const UInt8* source, int width, int height,
                                    TextureFormat uploadFormat, int usage, int colorSpace, GLLevelScratch& scratch)
{
    const int uploadBytesPerPixel = TextureFormatBytesPerPixel(uploadFormat);
    const SInt64 bytes = SInt64(width) * height * uploadBytesPerPixel;
    UInt8* pixels = Reserve(scratch.converted, bytes);
    const ImageBlitter::Surface from =
        SurfaceOf(source, width, height, width * TextureFormatBytesPerPixel(sourceFormat), sourceFormat);
    const ImageBlitter::Surface to = SurfaceOf(pixels, width, height, width * uploadBytesPerPixel, uploadFormat);
    bool converted;
    if (usage == 2 || colorSpace == 2)
    {
        UInt8* rgba = Reserve(scratch.intermediate, SInt64(width) * height * 4);
        const ImageBlitter::Surface middle = SurfaceOf(rgba, width, height, width * 4, kTexFormatRGBA32);
        converted = ImageBlitter::Blit(middle, from, kImageBlitCopy);
        if (converted && usage == 2)
            ScaleColorByAlpha(width, height, rgba, width * 4, middle.layout);
        // The second blit runs only if the first succeeded. Otherwise the middle buffer could hold
        // pixels of an earlier level, and those would be sent in place of black.
        converted = converted && ImageBlitter::Blit(to, middle, kImageBlitCopy);
    }
    else
    {
        converted = ImageBlitter::Blit(to, from, kImageBlitCopy);
    }
    // A source the blitter cannot read still defines the level, as black.
    if (!converted)
        std::memset(pixels, 0, std::size_t(bytes));
    return {pixels, width, height, width};
}

// Scales an uncompressed level to the upload size: bilinear through the blitter, or nearest pixels for layouts it
// cannot address (16-bit alpha).
GLLevelPixels ScaleGLTextureLevel(const GLLevelPixels& level, TextureFormat format, int width, int height,
                                  std::vector<UInt8>& buffer)
{
    const int bytesPerPixel = TextureFormatBytesPerPixel(format);
    UInt8* pixels = Reserve(buffer, SInt64(width) * height * bytesPerPixel);
    const ImageBlitter::Surface from =
        SurfaceOf(level.data, level.width, level.height, level.rowPixels * bytesPerPixel, format);
    const ImageBlitter::Surface to = SurfaceOf(pixels, width, height, width * bytesPerPixel, format);
    if (!ImageBlitter::Blit(to, from, kImageBlitBilinear))
    {
        for (int y = 0; y < height; ++y)
        {
            // Integer division picks the source row, and the same is done for columns: going from
            // 3 pixels to 4 takes source pixels 0, 0, 1, 2. The result stays below the source size
            // because y is below height. Stepping by rowPixels, not width, skips any padding left
            // by decoding.
            const UInt8* row = level.data + SInt64(y * level.height / height) * level.rowPixels * bytesPerPixel;
            for (int x = 0; x < width; ++x)
                std::memcpy(pixels + (SInt64(y) * width + x) * bytesPerPixel,
                            row + SInt64(x * level.width / width) * bytesPerPixel, std::size_t(bytesPerPixel));
        }
    }
    return {pixels, width, height, width};
}

// The level in the upload format at its source size.
GLLevelPixels PrepareGLTextureLevel(TextureFormat sourceFormat, const GLTextureUpload& upload, int colorSpace,
                                    const UInt8* source, int width, int height, GLLevelScratch& scratch)
{
    // Decoding is tested first because block data has no per-pixel layout for the blitter to read.
    if (upload.decompress)
        return DecompressGLTextureLevel(sourceFormat, source, width, height, upload.usage, scratch.converted);
    if (upload.format != sourceFormat || upload.usage != 0 || colorSpace == 2)
        return ConvertGLTextureLevel(sourceFormat, source, width, height, upload.format, upload.usage, colorSpace,
                                     scratch);
    // Nothing needs changing, so the caller's own memory is passed on without a copy.
    return {source, width, height, width};
}

// Sends one level to the bound texture: a full specification or a refill at (0, 0).
void UploadGLTextureLevel(unsigned target, int level, const GLTextureUpload& upload, unsigned internalFormat,
                          const GLLevelPixels& pixels, bool full)
{
    const GLFunctions& gl = GetGLFunctions();
    // Compressed data is sent by total byte size and takes the internal format in both calls,
    // where the uncompressed calls describe the pixels by format and type.
    if (upload.compressed)
    {
        const int size = GLCompressedImageSize(pixels.width, pixels.height, upload.format);
        if (full)
            gl.glCompressedTexImage2DARB(target, level, internalFormat, pixels.width, pixels.height, 0, size,
                                         pixels.data);
        else
            gl.glCompressedTexSubImage2DARB(target, level, 0, 0, pixels.width, pixels.height, internalFormat, size,
                                            pixels.data);
        return;
    }
    const GLTextureFormatInfo& info = GetGLTextureFormatInfo(upload.format);
    // A decoded 2 x 2 level lies in rows of 4 pixels, so GL must be told the row distance or it
    // would read the second row from the padding. It is reset to 0 afterwards because tightly
    // packed levels don't set it themselves.
    const bool padded = pixels.rowPixels != pixels.width;
    if (padded)
        gl.glPixelStorei(GL_UNPACK_ROW_LENGTH, pixels.rowPixels);
    if (full)
        gl.glTexImage2D(target, level, GLint(internalFormat), pixels.width, pixels.height, 0, info.pixelFormat,
                        info.pixelType, pixels.data);
    else
        gl.glTexSubImage2D(target, level, 0, 0, pixels.width, pixels.height, info.pixelFormat, info.pixelType,
                           pixels.data);
    if (padded)
        gl.glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

void SetTightUnpacking()
{
    const GLFunctions& gl = GetGLFunctions();
    gl.glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    // GL's default alignment of 4 would misread tight rows: an RGB24 row 3 pixels wide takes 9
    // bytes, but GL would look for the next one at byte 12.
    gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
}

// The format of the levels of a cube or 3D texture: decoded where the device cannot sample the compressed data.
GLTextureUpload ChooseGLWholeTextureUpload(TextureFormat format, const DeviceCaps& caps)
{
    GLTextureUpload upload;
    if (IsBlockCompressedFormat(format))
    {
        // Block formats other than DXT take the decoding branch whatever the device supports, as
        // does DXT without S3TC.
        if (IsDXTFormat(format) && caps.supportsS3TC)
        {
            upload.format = format;
            upload.compressed = true;
        }
        else
        {
            upload.format = kTexFormatRGBA32;
            upload.decompress = true;
        }
        return upload;
    }
    upload.format = ChooseGLUncompressedFormat(format, caps);
    return upload;
}
} // namespace

void GfxDeviceGL::SendTexture2D(TextureID texture, TextureDimension dim, const UInt8* data, int, int width, int height,
                                TextureFormat format, int mipCount, UInt32 flags, int skippedMips, int usageMode,
                                int colorSpace)
{
    if (dim != kTexDim2D)
    {
        AssertString("Incorrect texture dimension!");
        return;
    }
    // Missing data or an empty size returns before the bind, so the texture and its recorded size
    // stay as they were.
    if (data == nullptr || width <= 0 || height <= 0)
        return;
    const DeviceCaps& caps = GetDeviceCaps();
    GLTextureUpload upload = ChooseGLTextureUpload(format, usageMode, colorSpace, caps);
    // Both memory figures are passed in units of 1024 bytes. The used amount is a 64-bit sum, so
    // it is capped at INT_MAX before it is narrowed to int.
    const GLTextureBudget budget = {caps.maxTextureSize, int(caps.graphicsMemorySize * 1024.0f),
                                    int(std::min<SInt64>(m_MemoryStats.TotalBytes() / 1024, INT_MAX))};
    const GLTextureUploadPlan plan = PlanGLTextureUpload(format, upload, width, height, mipCount, skippedMips, budget);

    const GLFunctions& gl = GetGLFunctions();
    // GL must be asked before the bind below, because a name becomes a texture object when it is
    // first bound and the answer would then be true. A texture that doesn't exist yet has no
    // storage to refill, so its levels need a full specification.
    bool full = (flags & kGLUploadRecreate) != 0 || gl.glIsTexture(texture) == GL_FALSE;
    BindTextureUnit(0, texture, kTexDim2D);
    SetTightUnpacking();
    const unsigned internalFormat = InternalFormat(upload.format, colorSpace);

    GLLevelScratch scratch;
    SInt64 bytes = 0;
    // The plan's offset skips the source levels that aren't sent, so source already points at
    // plan.firstLevel.
    const UInt8* source = data + plan.dataOffset;
    int sourceWidth = plan.sourceWidth, sourceHeight = plan.sourceHeight;
    int uploadWidth = plan.uploadWidth, uploadHeight = plan.uploadHeight;
    // The two counters differ when leading levels are dropped: with firstLevel 2 and mipCount 5,
    // source levels 2, 3 and 4 become GL levels 0, 1 and 2. A mipCount of 0 is treated as one
    // level.
    for (int level = plan.firstLevel, glLevel = 0; level < std::max(mipCount, 1); ++level, ++glLevel)
    {
        GLLevelPixels pixels =
            PrepareGLTextureLevel(format, upload, colorSpace, source, sourceWidth, sourceHeight, scratch);
        // A sub-image refill of a compressed level must cover whole blocks.
        if (upload.compressed && (sourceWidth < 4 || sourceHeight < 4))
            full = true;
        // Scaling works on single pixels, so it is limited to uncompressed uploads, and it comes
        // after preparation so that it sees the upload format.
        if (!upload.compressed && (sourceWidth != uploadWidth || sourceHeight != uploadHeight))
            pixels = ScaleGLTextureLevel(pixels, upload.format, uploadWidth, uploadHeight, scratch.scaled);
        // Once set, full stays set for the rest of the chain: refilling a 16 x 16 compressed
        // texture updates the 16, 8 and 4 levels in place and specifies 2 and 1 anew.
        UploadGLTextureLevel(GL_TEXTURE_2D, glLevel, upload, internalFormat, pixels, full);
        // The memory count uses the size and format that GL receives, while the source pointer
        // below advances by the size and format of the input. For a 4 x 4 DXT1 level decoded to
        // RGBA32 that means 64 bytes counted but 8 bytes stepped over.
        bytes += CalculateImageSize64(uploadWidth, uploadHeight, upload.format);

        source += CalculateImageSize64(sourceWidth, sourceHeight, format);
        // Source and upload sizes halve separately, and each side stops at 1, so 8 x 2 is followed
        // by 4 x 1, 2 x 1 and 1 x 1.
        sourceWidth = std::max(sourceWidth / 2, 1);
        sourceHeight = std::max(sourceHeight / 2, 1);
        uploadWidth = std::max(uploadWidth / 2, 1);
        uploadHeight = std::max(uploadHeight / 2, 1);
    }
    CountTextureBytes(texture, bytes);
}

void GfxDeviceGL::SendTexture2DRegion(TextureID texture, const UInt8* data, int, int mipLevel, int x, int y, int width,
                                      int height, TextureFormat format, int)
{
    if (data == nullptr || width <= 0 || height <= 0)
        return;
    BindTextureUnit(0, texture, kTexDim2D);
    const DeviceCaps& caps = GetDeviceCaps();
    // Devices with BGRA support take the data as it comes. Others get the format table's fallback,
    // and the conversion below runs only where that differs from the input.
    const TextureFormat uploadFormat = caps.supportsBGRA ? format : GetGLTextureFormatInfo(format).fallback;
    const GLTextureFormatInfo& info = GetGLTextureFormatInfo(uploadFormat);
    // Compressed regions and formats the API cannot take have no pixel format to send.
    if (info.pixelFormat == 0)
        return;
    std::vector<UInt8> converted;
    if (uploadFormat != format)
    {
        GLLevelScratch scratch;
        const GLLevelPixels pixels = ConvertGLTextureLevel(format, data, width, height, uploadFormat, 0, 0, scratch);
        // The converted pixels must outlive this block's scratch buffers. Swapping vectors hands
        // over the storage without moving it, so pixels.data stays valid until the upload.
        converted.swap(scratch.converted);
        data = pixels.data;
    }
    SetTightUnpacking();
    // This only refills existing storage, so the mip level must have been specified earlier and
    // the region must lie inside it.
    GetGLFunctions().glTexSubImage2D(GL_TEXTURE_2D, mipLevel, x, y, width, height, info.pixelFormat, info.pixelType,
                                     data);
}

void GfxDeviceGL::SendTextureCube(TextureID texture, const UInt8* data, int, int faceDataSize, int size,
                                  TextureFormat format, int mipCount, int, int colorSpace)
{
    const DeviceCaps& caps = GetDeviceCaps();
    if (!caps.supportsCubeMaps || data == nullptr || size <= 0)
        return;
    BindTextureUnit(0, texture, kTexDimCUBE);
    SetTightUnpacking();
    const GLTextureUpload upload = ChooseGLWholeTextureUpload(format, caps);
    const unsigned internalFormat = InternalFormat(upload.format, colorSpace);
    // The order of this table is the order of the faces in the source data: the first block is
    // positive X and the last negative Z.
    static const unsigned kFaces[6] = {GL_TEXTURE_CUBE_MAP_POSITIVE_X, GL_TEXTURE_CUBE_MAP_NEGATIVE_X,
                                       GL_TEXTURE_CUBE_MAP_POSITIVE_Y, GL_TEXTURE_CUBE_MAP_NEGATIVE_Y,
                                       GL_TEXTURE_CUBE_MAP_POSITIVE_Z, GL_TEXTURE_CUBE_MAP_NEGATIVE_Z};
    GLLevelScratch scratch;
    SInt64 bytes = 0;
    for (int face = 0; face < 6; ++face)
    {
        // Each face starts at its own multiple of faceDataSize, whatever the levels of the
        // previous face added up to. Widening before the multiplication keeps large offsets from
        // overflowing an int.
        const UInt8* source = data + SInt64(face) * faceDataSize;
        int levelSize = size;
        for (int level = 0; level < std::max(mipCount, 1); ++level)
        {
            // Colour space 0 avoids the detour through RGBA32; the requested colour space acts
            // only through internalFormat.
            const GLLevelPixels pixels =
                PrepareGLTextureLevel(format, upload, 0, source, levelSize, levelSize, scratch);
            // Cube faces are always specified in full, so no check for an existing texture is
            // needed.
            UploadGLTextureLevel(kFaces[face], level, upload, internalFormat, pixels, true);
            bytes += CalculateImageSize64(levelSize, levelSize, upload.format);
            source += CalculateImageSize64(levelSize, levelSize, format);
            levelSize = std::max(levelSize / 2, 1);
        }
    }
    CountTextureBytes(texture, bytes);
}

void GfxDeviceGL::SendTexture3D(TextureID texture, const UInt8* data, int, int width, int height, int depth,
                                TextureFormat format, int mipCount, int)
{
    const DeviceCaps& caps = GetDeviceCaps();
    if (!caps.supports3DTextures || data == nullptr || width <= 0 || height <= 0 || depth <= 0)
        return;
    const GLTextureUpload upload = ChooseGLWholeTextureUpload(format, caps);
    // Volume data comes uncompressed; the API has no call here for compressed slices.
    if (upload.compressed || upload.decompress)
        return;
    BindTextureUnit(0, texture, kTexDim3D);
    SetTightUnpacking();
    // Volumes use the plain internal format and never the sRGB one.
    const GLTextureFormatInfo& info = GetGLTextureFormatInfo(upload.format);
    GLLevelScratch scratch;
    SInt64 bytes = 0;
    for (int level = 0; level < std::max(mipCount, 1); ++level)
    {
        // The slices of a level lie one after another, so they convert as one tall image.
        const GLLevelPixels pixels = PrepareGLTextureLevel(format, upload, 0, data, width, height * depth, scratch);
        GetGLFunctions().glTexImage3D(GL_TEXTURE_3D, level, GLint(info.internalFormat), width, height, depth, 0,
                                      info.pixelFormat, info.pixelType, pixels.data);
        // Every level halves in depth too, as the mip chain of a volume is laid out and as the API expects.
        data += CalculateImageSize64(width, height, format, depth);
        // Both sums need this level's dimensions, so they come before the halving. An 8 x 8 x 4
        // volume goes on to 4 x 4 x 2, 2 x 2 x 1 and 1 x 1 x 1.
        bytes += CalculateImageSize64(width, height, upload.format, depth);
        width = std::max(width / 2, 1);
        height = std::max(height / 2, 1);
        depth = std::max(depth / 2, 1);
    }
    CountTextureBytes(texture, bytes);
}

bool GfxDeviceGL::ReadPixelsToImage(ImageView* image, int x, int y, int width, int height, int destX, int destY)
{
    if (image == nullptr || image->GetImageData() == nullptr)
        return false;
    unsigned pixelFormat, pixelType;
    // Only these three layouts can be written directly by GL; an image in another format is
    // refused before any state changes.
    switch (image->GetFormat())
    {
    case kTexFormatAlpha8:
        pixelFormat = GL_ALPHA, pixelType = GL_UNSIGNED_BYTE;
        break;
    case kTexFormatRGB24:
        pixelFormat = GL_RGB, pixelType = GL_UNSIGNED_BYTE;
        break;
    case kTexFormatARGB32:
        // The packed type puts blue in the highest byte and alpha in the lowest, which on a
        // little-endian machine lies in memory as A, R, G, B.
        pixelFormat = GL_BGRA, pixelType = GL_UNSIGNED_INT_8_8_8_8;
        break;
    default:
        return false;
    }
    const int bytesPerPixel = TextureFormatBytesPerPixel(image->GetFormat());
    // The API spaces rows in whole pixels.
    if (image->GetRowBytes() < image->GetWidth() * bytesPerPixel || image->GetRowBytes() % bytesPerPixel != 0)
        return false;
    // Nothing lies left of or below the screen's origin: those image pixels keep their values. Pixels beyond the
    // far edges the API itself leaves unwritten.
    auto clip = [](int& source, int& destination, int& extent, int limit)
    {
        // Cutting off the start moves the other side by the same amount: source -10, destination 0
        // and extent 100 become 0, 10 and 90.
        if (source < 0)
        {
            destination -= source;
            extent += source;
            source = 0;
        }
        // This runs after the source step, which may already have raised a negative destination.
        // Moving the source forward here can't make it negative again.
        if (destination < 0)
        {
            source -= destination;
            extent += destination;
            destination = 0;
        }
        // The far end is cut to the image, which keeps GL from writing past a row or the last row.
        // The extent can drop to zero or below, and the test after the clipping catches that.
        extent = std::min(extent, limit - destination);
    };
    clip(x, destX, width, image->GetWidth());
    clip(y, destY, height, image->GetHeight());
    // With a colour surface bound its size is known, so the area is cut to it as well, and an area
    // wholly outside it makes the call return false.
    if (const RenderSurfaceBase* color = m_RenderTargets.colors[0])
    {
        width = std::min(width, color->width - x);
        height = std::min(height, color->height - y);
    }
    if (width <= 0 || height <= 0)
        return false;

    const GLFunctions& gl = GetGLFunctions();
    // GL wants the row distance in pixels, so an RGB24 image with 300 bytes per row gives 100.
    // Without it, a region narrower than the image would be packed tightly and land in the wrong
    // rows.
    gl.glPixelStorei(GL_PACK_ROW_LENGTH, image->GetRowBytes() / bytesPerPixel);
    gl.glPixelStorei(GL_PACK_ALIGNMENT, 1);
    gl.glReadPixels(x, y, width, height, pixelFormat, pixelType,
                    image->GetRowPtr(destY) + SInt64(destX) * bytesPerPixel);
    gl.glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    return true;
}
