#include "Runtime/Graphics/Texture3D.h"

#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Serialize/TransferImplementation.h"
#include "Runtime/Utilities/LogAssert.h"

TAVIX_IMPLEMENT_OBJECT_CLASS(Texture3D, kConcreteClass)

namespace
{
bool IsPowerOfTwoSide(int value)
{
    return value > 0 && (value & (value - 1)) == 0;
}
} // namespace

Texture3D::Texture3D(MemLabel label, SInt32 creationMode) : Texture2D(label, creationMode) {}

Texture3D::~Texture3D() = default;

template <class TransferFunction> void Texture3D::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
}

TAVIX_IMPLEMENT_TRANSFER(Texture3D)

bool Texture3D::InitTexture(int width, int height, TextureFormat format, int flags, int depth)
{
    if (!IsPowerOfTwoSide(width) || !IsPowerOfTwoSide(height) || !IsPowerOfTwoSide(depth))
    {
        ErrorStringObject("Texture has non-power of two size", this);
        return false;
    }
    return Texture2D::InitTexture(width, height, format, flags, depth);
}

void Texture3D::UploadTexture(bool full)
{
    if (!HasGfxDevice())
        return;
    const UInt8* data = GetRawImageData();
    if (data == nullptr)
    {
        ErrorStringObject("No Texture memory available to upload", this);
        return;
    }
    // Slices read from a file need not be powers of two; the device would read a larger volume than the pixels.
    const int depth = GetDepth();
    if (GetDataWidth() != GetGLWidth() || GetDataHeight() != GetGLHeight() || !IsPowerOfTwoSide(depth))
    {
        ErrorStringObject("Texture has non-power of two size", this);
        return;
    }
    const int mipCount = HasMipMap() ? CalculateMipMapCount(GetGLWidth(), GetGLHeight(), depth) : 1;
    // The whole buffer, every slice with its own level chain one after another, so the device can check its reads.
    CurrentGfxDevice().SendTexture3D(m_TextureID, data, depth * GetCompleteImageSize(), GetGLWidth(), GetGLHeight(),
                                     depth, GetTextureFormat(), mipCount, full ? 1 : 0);
    Texture::ApplySettings();
    SetTextureUploaded(true);
}
