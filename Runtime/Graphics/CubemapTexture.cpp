/*
 * Specialises the 2D texture into six square, power-of-two faces stored one after another in a
 * single pixel buffer. InitTexture enforces that shape at creation, and UploadTexture checks it
 * again before handing the buffer to the device, since loaded data does not pass through
 * InitTexture's checks here. The script entry points create a cube map and later push its edited
 * pixels through the inherited update calls.
 */
#include "Runtime/Graphics/CubemapTexture.h"

#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/GfxDevice/DeviceCaps.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Serialize/TransferImplementation.h"
#include "Runtime/Utilities/LogAssert.h"

TAVIX_IMPLEMENT_OBJECT_CLASS(Cubemap, kConcreteClass)

namespace
{
constexpr int kCubeFaceCount = 6;

// A power of two has a single bit set, so 64 & 63 is 0 while 6 & 5 is 4. Zero and negative sizes
// fail the first test.
bool IsPowerOfTwoSide(int value)
{
    return value > 0 && (value & (value - 1)) == 0;
}
} // namespace

Cubemap::Cubemap(MemLabel label, SInt32 creationMode) : Texture2D(label, creationMode) {}

Cubemap::~Cubemap() = default;

template <class TransferFunction> void Cubemap::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
}

TAVIX_IMPLEMENT_TRANSFER(Cubemap)

bool Cubemap::InitTexture(int width, int height, TextureFormat format, int flags, int imageCount)
{
    (void)imageCount;
    if (!IsPowerOfTwoSide(width) || !IsPowerOfTwoSide(height))
    {
        ErrorStringObject("Texture has non-power of two size", this);
        return false;
    }
    if (width != height)
    {
        ErrorStringObject("Cubemap faces must be square", this);
        return false;
    }
    // The caller's image count is ignored: a cube map gets six faces whatever was asked for.
    return Texture2D::InitTexture(width, width, format, flags, kCubeFaceCount);
}

void Cubemap::UploadTexture(bool full)
{
    // Having no device or no cube-map support is not an error: it returns quietly and the texture
    // is not marked as uploaded.
    if (!HasGfxDevice() || !GetDeviceCaps().supportsCubeMaps)
        return;
    const UInt8* data = GetRawImageData();
    if (data == nullptr)
    {
        ErrorStringObject("No Texture memory available to upload", this);
        return;
    }
    // Faces of another count or shape (a damaged file) would make the device read past the pixels: refuse them.
    if (GetGLWidth() != GetGLHeight() || GetImageCount() != kCubeFaceCount || GetDataWidth() != GetGLWidth() ||
        GetDataHeight() != GetGLHeight())
    {
        ErrorStringObject("GetGLWidth() != GetGLHeight() || m_ImageCount != 6", this);
        return;
    }
    // Size of one face, and so the step from one face to the next; at 16384 bytes a face, the
    // device is told to expect 98304.
    const int faceSize = GetCompleteImageSize();
    CurrentGfxDevice().SendTextureCube(m_TextureID, data, kCubeFaceCount * faceSize, faceSize, GetGLWidth(),
                                       GetTextureFormat(), CountUploadMipmaps(), full ? 1 : 0,
                                       GetActiveColorSpaceWord());
    // Cube faces are sampled across their edges; repeat has no meaning there.
    m_TextureSettings.m_WrapMode = kTexWrapClamp;
    // Must follow the wrap-mode change, or the device would receive the old mode.
    Texture::ApplySettings();
    SetTextureUploaded(true);
}

// Returns null for a refused size such as 100, after destroying the half-made object. The awake
// call waits until set-up has succeeded.
Cubemap* Cubemap::CreateFromScript(int size, TextureFormat format, bool mipMap)
{
    auto* cubemap =
        static_cast<Cubemap*>(Object::CreateObjectOfClass(kClassIDCubemap, 0, kMemTexture, kCreateObjectDefault));
    if (cubemap == nullptr)
        return nullptr;
    cubemap->Reset();
    if (!cubemap->InitTexture(size, size, format, mipMap ? kInitTextureMipMap : 0, kCubeFaceCount))
    {
        DestroyObjectInstance(cubemap);
        return nullptr;
    }
    cubemap->AwakeObject(kAwakeFromCode);
    return cubemap;
}

void Cubemap::ApplyFromScript(bool updateMipmaps)
{
    // Block-compressed pixels are uploaded as they stand, even when new mipmaps were requested;
    // their smaller levels are not rebuilt.
    if (updateMipmaps && !IsBlockCompressedFormat(GetTextureFormat()))
        UpdateImageDataWithMipmaps();
    else
        UpdateImageData();
}
