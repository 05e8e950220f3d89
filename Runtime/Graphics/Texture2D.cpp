/*
 * Holds a 2D texture's pixels in main memory and mirrors them to the device. InitTexture or a read
 * fills m_TexData, the pixel setters change only that memory, and UploadTexture sends it. A size
 * that is not a power of two is sent twice: stretched under m_TextureID and padded under
 * m_UnscaledTextureID. After a successful upload an unreadable texture frees its pixels, so work
 * that needs them must come first. Images lie one after another, each with its full mip chain.
 */
#include "Runtime/Graphics/Texture2D.h"

#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/GfxDevice/DeviceCaps.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/DXTCompression.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Graphics/TextureHooks.h"
#include "Runtime/Math/FloatConversion.h"
#include "Runtime/Serialize/SwapEndianBytes.h"
#include "Runtime/Serialize/TransferImplementation.h"
#include "Runtime/Utilities/BitUtility.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <type_traits>

TAVIX_IMPLEMENT_OBJECT_CLASS(Texture2D, kConcreteClass)

namespace
{
// Fields the inspector shows but does not let the user edit.
constexpr TransferMetaFlags kNotEditableMask = TransferMetaFlags(0x10);
// The largest width or height a texture takes.
constexpr int kMaxTextureSize = 10000;
// The texture data is aligned for wide loads by the blitter and the DXT coder.
constexpr int kTextureDataAlignment = 32;
// Sent when the caller asks for a full upload or when the device texture has not been uploaded
// yet.
constexpr UInt32 kUploadFull = 1;
// The block compressor's modes: its mode 1 (dithering) does nothing any more, so high quality is its mode 2.
constexpr int kDXTCompressNormal = 0;
constexpr int kDXTCompressHighQuality = 2;

const char* const kNotReadableMessage = "Texture '%s' is not readable, the texture memory can not be accessed from "
                                        "scripts. You can make the texture readable in the Texture Import Settings.";
const char* const kStoredDataMismatchMessage =
    "Texture '%s' was refused: its stored size, format, mip count and image data do not agree";

// Gives the smallest power of two that is not below the value: 5 becomes 8 and 8 stays 8. Zero
// gives 1, so the texel sizes of an empty texture never divide by zero. The size cap of 10000
// leads to 16384 at most, far from overflowing the shift.
int NextPowerOfTwo(int value)
{
    int result = 1;
    while (result < value)
        result <<= 1;
    return result;
}

bool IsPowerOfTwoSize(int value)
{
    // Clearing the lowest set bit leaves nothing only for a power of two: 8 & 7 is 0, while 6 & 5
    // is 4. Zero would pass that test too, hence the first condition.
    return value > 0 && (value & (value - 1)) == 0;
}

// Index of the highest set bit: 1 gives 0, 5 gives 2, 8 gives 3. Zero and negative values give -1.
int HighestBit(int value)
{
    int bit = -1;
    while (value > 0)
    {
        value >>= 1;
        ++bit;
    }
    return bit;
}

// Room for one more pixel behind uncompressed data, so that whole-word readers at the end stay inside.
std::size_t TextureDataSlack(TextureFormat format)
{
    return IsBlockCompressedFormat(format) ? 0 : std::size_t(TextureFormatBytesPerPixel(format));
}

// Bytes of one image, with its mip chain when asked, in 64 bits: a 10000 x 10000 float chain, or the power-of-two
// copy of a large texture, does not fit the 32-bit sizes the device calls take.
SInt64 ImageSize64(int width, int height, TextureFormat format, bool mipChain)
{
    SInt64 total = 0;
    // The level count is taken once from the full size; the loop then halves each side, rounding
    // down and stopping at 1, so 5x3 goes to 2x1 and 1x1.
    const int levels = mipChain ? CalculateMipMapCount(width, height, 1) : 1;
    for (int level = 0; level < levels; ++level)
    {
        total += CalculateImageSize64(width, height, format, 1);
        width = std::max(width / 2, 1);
        height = std::max(height / 2, 1);
    }
    return total;
}

UInt8* AllocateTextureData(std::size_t bytes, TextureFormat format)
{
    // The slack is added here and is not part of any stored image size, so callers pass the plain
    // byte count. Memory from here is given back with TAVIX_FREE under the same label.
    return static_cast<UInt8*>(
        TAVIX_MALLOC_ALIGNED(kMemTexture, bytes + TextureDataSlack(format), kTextureDataAlignment));
}

// Expects a format with a single %s. A name too long for the buffer is cut off, and the result is
// still terminated.
void FormatNamed(char (&out)[512], const char* format, const char* name)
{
    std::snprintf(out, sizeof(out), format, name);
}
} // namespace

Texture2D::Texture2D(MemLabel label, SInt32 creationMode) : Texture(label, creationMode)
{
    if (HasGfxDevice())
        m_UnscaledTextureID = CurrentGfxDevice().NewTextureID();
}

Texture2D::~Texture2D()
{
    // Frees the pixels and both device textures while their IDs are still held. Afterwards the
    // unscaled ID is released here and the main one by the base destructor.
    DestroyTexture();
    if (m_UnscaledTextureID != 0 && HasGfxDevice())
        CurrentGfxDevice().ReleaseTextureID(m_UnscaledTextureID);
}

void Texture2D::Reset()
{
    Super::Reset();
    m_TextureSettings = GLTextureSettings();
}

void Texture2D::AwakeObject(AwakeMode awakeMode)
{
    Super::AwakeObject(awakeMode);
    // Having no pixels is normal after a load or a creation from code, so those two cases pass
    // quietly. In another awake mode the upload runs anyway and reports the missing memory.
    if (m_TexData != nullptr || (awakeMode != kAwakeLoadFinished && awakeMode != kAwakeFromCode))
        UploadTexture(false);
}

// --- Stored form ---

template <class TransferFunction> void Texture2D::Transfer(TransferFunction& transfer)
{
    // The order of these calls is the order of the stored fields, so it must stay the same for
    // readers and writers. Align follows the three bools, and the pixels come last because reading
    // them needs the format, sizes and image count from above.
    Super::Transfer(transfer);
    transfer.TransferAsInt(m_Width, "m_Width", kNotEditableMask);
    transfer.TransferAsInt(m_Height, "m_Height", kNotEditableMask);
    transfer.TransferAsInt(m_CompleteImageSize, "m_CompleteImageSize", kNotEditableMask);
    transfer.TransferAsInt(m_TextureFormat, "m_TextureFormat", kHideInEditorMask);
    transfer.Transfer(m_MipMap, "m_MipMap", kNotEditableMask);
    transfer.Transfer(m_IsReadable, "m_IsReadable");
    transfer.Transfer(m_ReadAllowed, "m_ReadAllowed", kNotEditableMask);
    transfer.Align();
    transfer.TransferAsInt(m_ImageCount, "m_ImageCount", kNotEditableMask);
    transfer.TransferAsInt(m_TextureDimension, "m_TextureDimension", kHideInEditorMask);
    transfer.Transfer(m_TextureSettings, "m_TextureSettings");
    transfer.TransferAsInt(m_LightmapFormat, "m_LightmapFormat");
    transfer.TransferAsInt(m_ColorSpace, "m_ColorSpace");
    TransferImageData(transfer);
}

namespace
{
// A file that keeps pixel data in a GPU resource image beside it keeps every texture's there: the native reader and
// the writer store the pixels as their count and offset in that image.
template <class TransferFunction> void SelectPixelResourceImage(TransferFunction& transfer)
{
    if constexpr (std::is_same_v<TransferFunction, BinaryRead>)
    {
        if (ResourceImage* image = transfer.GetCache().GetResourceImage(ResourceImage::kResourceImageGPU))
            transfer.GetCache().SetActiveResourceImage(image);
    }
    else if constexpr (std::is_same_v<TransferFunction, BinaryWrite>)
        transfer.SetResourceImageActive();
}
} // namespace

template <class TransferFunction> void Texture2D::TransferImageData(TransferFunction& transfer)
{
    if constexpr (TransferFunction::IsReading())
    {
        // Readers replace everything: old pixels and device textures go first.
        dynamic_array<UInt8> bytes(kMemTexture);
        SelectPixelResourceImage(transfer);
        transfer.TransferTypeless("image data", bytes, kHideInEditorMask);
        // DestroyTexture sets m_CompleteImageSize to 0, but the value just read from the stream is
        // still needed to check the pixels. It is therefore carried across the call.
        const SInt32 completeImageSize = m_CompleteImageSize;
        DestroyTexture();
        m_CompleteImageSize = completeImageSize;
        if (!bytes.empty())
        {
            // Sized by the bytes that really arrived, not by the stored width and height, which
            // have not been checked yet.
            m_TexData = AllocateTextureData(bytes.size(), m_TextureFormat);
            if (m_TexData != nullptr)
                std::memcpy(m_TexData, bytes.data(), bytes.size());
        }
        // Must run before the byte swap, whose loop length is image count times image size. When
        // the fields disagree, the pixels are freed here, and the null pointer then keeps the swap
        // from running.
        ValidateReadData(SInt32(bytes.size()));
        if (m_TexData != nullptr && transfer.ConvertEndianess())
            SwapReadData();
        // Comes after validation, which may have set the size to 0; the device size is then 1 x 1.
        UpdateSizeDerivedState();
    }
    else
    {
        // Writers and the type-tree builder see the pixels through a borrowed array.
        dynamic_array<UInt8> bytes(kMemTexture);
        const std::size_t size = m_TexData != nullptr ? std::size_t(m_ImageCount) * m_CompleteImageSize : 0;
        if (size != 0)
            bytes.wrap_external(m_TexData, m_TexData + size);
        SelectPixelResourceImage(transfer);
        transfer.TransferTypeless("image data", bytes, kHideInEditorMask);
    }
}

TAVIX_IMPLEMENT_TRANSFER(Texture2D)
// Cube maps and volume textures start their routines with this one.
TAVIX_INSTANTIATE_TRANSFER(Texture2D)

void Texture2D::ValidateReadData(SInt32 storedByteCount)
{
    // A texture stored without pixels (unreadable ones reloaded elsewhere, empty ones) is fine as it is.
    if (storedByteCount == 0 && m_ImageCount == 0)
    {
        m_CompleteImageSize = 0;
        return;
    }
    const char* problem = nullptr;
    char message[512];
    if (m_Width < 1 || m_Height < 1 || m_Width > kMaxTextureSize || m_Height > kMaxTextureSize)
        problem = "Texture has out of range widht / height";
    else if (!IsValidTextureFormat(m_TextureFormat))
        problem = "TextureFormat is invalid!";
    else
    {
        // Works in 64 bits so that large stored sizes cannot wrap into a match. Example: 4 x 4
        // ARGB32 with mips takes 64 + 16 + 4 = 84 bytes per image, so two images must come with
        // exactly 168 bytes.
        const SInt64 imageSize = ImageSize64(m_Width, m_Height, m_TextureFormat, m_MipMap);
        // A failed allocation ends here too: the byte count may agree, but m_TexData is null.
        if (m_ImageCount < 1 || imageSize != m_CompleteImageSize ||
            SInt64(m_ImageCount) * imageSize != SInt64(storedByteCount) || m_TexData == nullptr)
        {
            FormatNamed(message, kStoredDataMismatchMessage, GetName());
            problem = message;
        }
    }
    if (problem == nullptr)
        return;
    ErrorStringObject(problem, this);
    // A refused texture is left empty, with no pixels, size 0 and no images, so the pixel
    // operations stop at their first check.
    FreeTextureData();
    m_Width = m_Height = 0;
    m_ImageCount = 0;
}

void Texture2D::SwapReadData()
{
    const std::size_t size = std::size_t(m_ImageCount) * m_CompleteImageSize;
    // Two-byte pixels swap in pairs and float channels in groups of four, so bytes A B C D become
    // D C B A. Other formats are left as they were read.
    if (m_TextureFormat == kTexFormatARGB4444 || m_TextureFormat == kTexFormatRGB565)
    {
        // The bound asks for a whole pair, so an odd byte at the end would be left alone instead
        // of being swapped past the buffer.
        for (std::size_t i = 0; i + 2 <= size; i += 2)
            std::swap(m_TexData[i], m_TexData[i + 1]);
    }
    else if (m_TextureFormat == kTexFormatARGBFloat)
    {
        for (std::size_t i = 0; i + 4 <= size; i += 4)
        {
            std::swap(m_TexData[i], m_TexData[i + 3]);
            std::swap(m_TexData[i + 1], m_TexData[i + 2]);
        }
    }
}

void Texture2D::UpdateSizeDerivedState()
{
    // The sides are rounded up separately: 100 x 60 gives a device size of 128 x 64, texel sizes
    // of 1/128 and 1/64, and m_PowerOfTwo false. Call this after each change of m_Width or
    // m_Height, since the upload relies on these values.
    m_GLWidth = NextPowerOfTwo(m_Width);
    m_GLHeight = NextPowerOfTwo(m_Height);
    m_TexelSizeX = 1.0f / float(m_GLWidth);
    m_TexelSizeY = 1.0f / float(m_GLHeight);
    m_PowerOfTwo = IsPowerOfTwoSize(m_Width) && IsPowerOfTwoSize(m_Height);
}

// --- Data and device textures ---

void Texture2D::FreeTextureData()
{
    if (m_TexData != nullptr)
        TAVIX_FREE(kMemTexture, m_TexData);
    m_TexData = nullptr;
    // The image size goes to 0 with the pixels, while the width, height, format and image count
    // stay.
    m_CompleteImageSize = 0;
}

void Texture2D::DestroyTexture()
{
    FreeTextureData();
    if (HasGfxDevice())
    {
        // Only textures that were really uploaded are freed. The IDs themselves are kept, so a
        // later upload can use them again.
        if (m_TextureUploaded)
            CurrentGfxDevice().FreeTexture(m_TextureID);
        if (m_UnscaledTextureUploaded)
            CurrentGfxDevice().FreeTexture(m_UnscaledTextureID);
    }
    // Cleared even without a device, so that the next upload of each texture counts as its first
    // and is sent in full.
    m_TextureUploaded = false;
    m_UnscaledTextureUploaded = false;
}

bool Texture2D::InitTexture(int width, int height, TextureFormat format, int flags, int imageCount)
{
    // Sizes below 1 would reach the size rules and the allocation with nothing sensible to hold.
    if (width < 1 || height < 1 || width > kMaxTextureSize || height > kMaxTextureSize)
    {
        ErrorStringObject("Texture has out of range widht / height", this);
        return false;
    }
    if (!IsValidTextureFormat(format))
    {
        ErrorStringObject("TextureFormat is invalid!", this);
        return false;
    }
    if (imageCount < 1)
        return false;
    const bool mipMap = (flags & kInitTextureMipMap) != 0;
    const SInt64 imageSize = ImageSize64(width, height, format, mipMap);
    // This product cannot overflow: the size cap keeps one image near 2 to the power 31 bytes, and
    // the image count is a 32-bit number.
    const SInt64 total = imageSize * imageCount;
    // The slack is subtracted from the limit because the allocation adds it on top; pixels and
    // slack together must stay within a signed 32-bit size.
    if (imageSize < 0 || total > SInt64(0x7FFFFFFF) - SInt64(TextureDataSlack(format)))
        return false;
    // The new memory is obtained before the old is released, so a failure up to this point leaves
    // the texture just as it was.
    UInt8* data = AllocateTextureData(std::size_t(total), format);
    if (data == nullptr)
        return false;

    // With kInitTextureKeepOldData the device textures and their uploaded flags survive, so they
    // can be shown until the next upload. The old pixels are freed in both cases and are not
    // copied into the new memory.
    if ((flags & kInitTextureKeepOldData) == 0)
        DestroyTexture();
    else if (m_TexData != nullptr)
        TAVIX_FREE(kMemTexture, m_TexData);
    // The fields are set only now, because DestroyTexture above clears the image size and the
    // uploaded flags.
    m_TextureFormat = format;
    m_CompleteImageSize = SInt32(imageSize);
    m_TexData = data;
    m_ImageCount = imageCount;
    m_TextureDimension = kTexDim2D;
    m_Width = width;
    m_Height = height;
    m_MipMap = mipMap;
    UpdateSizeDerivedState();
    return true;
}

int Texture2D::CountDataMipmaps() const
{
    // Counts the levels held in m_TexData, from the texture's own size. A 5 x 5 texture has 3
    // levels here but 4 on the device, where it is 8 x 8, so the two counts must not be mixed.
    return m_MipMap ? CalculateMipMapCount(m_Width, m_Height, 1) : 1;
}

int Texture2D::CountUploadMipmaps() const
{
    // Uses the device size; for power-of-two textures this equals the data size, and so does the
    // count.
    return m_MipMap ? CalculateMipMapCount(m_GLWidth, m_GLHeight, 1) : 1;
}

TextureID Texture2D::GetUnscaledTextureID() const
{
    // Power-of-two textures never get a second device texture, so their own ID serves as the
    // unscaled one.
    return m_UnscaledTextureUploaded ? m_UnscaledTextureID : m_TextureID;
}

int Texture2D::BestFittingDataLevel(int width, int height) const
{
    // Takes the smaller of the two shifts, so that the less reduced side decides. For 16 x 16
    // data, a 4 x 4 request gives level 2, and a 4 x 8 request gives level 1. A request larger
    // than the texture gives a negative shift, which becomes 0.
    const int level = std::max(0, std::min(HighestBit(NextPowerOfTwo(m_Width)) - HighestBit(width),
                                           HighestBit(m_Height) - HighestBit(height)));
    // Capped at the last stored level; without mips that is level 0.
    return std::min(level, CountDataMipmaps() - 1);
}

void Texture2D::ApplySettings()
{
    // The base handles m_TextureID and the listeners. The unscaled copy is a separate device
    // texture and needs the same sampler settings sent under its own ID.
    Super::ApplySettings();
    if (m_UnscaledTextureUploaded)
        m_TextureSettings.Apply(m_UnscaledTextureID, GetDimension(), HasMipMap(), GetActiveColorSpaceWord());
}

// --- Upload ---

void Texture2D::PrepareUploadImages(UploadImage& scaled, UploadImage& padded)
{
    if (m_TextureDimension == kTexDim1D)
        m_TextureDimension = kTexDim2D;
    if (m_PowerOfTwo)
    {
        // Both images borrow m_TexData and are marked as not owned, so UploadTexture will not free
        // the texture's own pixels.
        scaled = UploadImage{m_TexData, m_Width, m_Height, m_TextureFormat, m_CompleteImageSize, false};
        padded = scaled;
        m_TexelSizeX = 1.0f / float(m_Width);
        m_TexelSizeY = 1.0f / float(m_Height);
        return;
    }

    const bool compressed = IsBlockCompressedFormat(m_TextureFormat);
    const int mipCount = CountUploadMipmaps();
    // Blocks cannot be stretched directly, so the scaled copy of a compressed texture is RGBA32,
    // while the padded copy keeps the block format. A 5 x 5 DXT1 texture without mips needs 8 * 8
    // * 4 = 256 bytes scaled and four 8-byte blocks, 32 bytes, padded.
    const TextureFormat scaledFormat = compressed ? TextureFormat(kTexFormatRGBA32) : m_TextureFormat;
    const SInt64 scaledSize = ImageSize64(m_GLWidth, m_GLHeight, scaledFormat, m_MipMap);
    const SInt64 paddedSize = ImageSize64(m_GLWidth, m_GLHeight, m_TextureFormat, m_MipMap);
    // The copies are sent with 32-bit sizes; larger ones cannot be sent at all.
    if (std::max(scaledSize, paddedSize) * m_ImageCount > SInt64(0x7FFFFFFF) - 16)
        return;
    // Marked as owned before the allocations, so that the caller frees whichever of the two
    // succeeded if the other one fails.
    scaled = UploadImage{nullptr, m_GLWidth, m_GLHeight, scaledFormat, int(scaledSize), true};
    padded = UploadImage{nullptr, m_GLWidth, m_GLHeight, m_TextureFormat, int(paddedSize), true};
    scaled.data = AllocateTextureData(std::size_t(scaled.imageSize) * m_ImageCount, scaledFormat);
    padded.data = AllocateTextureData(std::size_t(padded.imageSize) * m_ImageCount, m_TextureFormat);
    if (scaled.data == nullptr || padded.data == nullptr)
        return;

    for (int image = 0; image < m_ImageCount; ++image)
    {
        for (int level = 0; level < mipCount; ++level)
        {
            const int width = std::max(m_GLWidth >> level, 1);
            const int height = std::max(m_GLHeight >> level, 1);
            UInt8* scaledLevel = scaled.data + std::size_t(image) * scaled.imageSize +
                                 CalculateMipMapOffset(m_GLWidth, m_GLHeight, scaledFormat, level);
            ImageView scaledView(width, height, GetRowBytesFromWidthAndFormat(width, scaledFormat), scaledFormat,
                                 scaledLevel);
            // The stretched level is filtered from the best fitting stored level; it is not made
            // from the scaled level above it.
            ExtractImageInternal(scaledView, true, image);

            const int dataLevel = BestFittingDataLevel(width, height);
            const int dataWidth = std::max(m_Width >> dataLevel, 1);
            const int dataHeight = std::max(m_Height >> dataLevel, 1);
            // Source offsets follow the texture's own size and target offsets the device size. The
            // two chains have different level sizes, so one offset cannot serve both.
            const UInt8* source =
                GetRawImageData(image) + CalculateMipMapOffset(m_Width, m_Height, m_TextureFormat, dataLevel);
            UInt8* paddedLevel = padded.data + std::size_t(image) * padded.imageSize +
                                 CalculateMipMapOffset(m_GLWidth, m_GLHeight, m_TextureFormat, level);
            // Compressed data is moved as whole blocks, since single pixels inside a block cannot
            // be addressed.
            if (compressed)
                CopyImageBlocks(m_TextureFormat, source, dataWidth, dataHeight, paddedLevel, width, height, true);
            else
            {
                ImageView sourceView(dataWidth, dataHeight, GetRowBytesFromWidthAndFormat(dataWidth, m_TextureFormat),
                                     m_TextureFormat, const_cast<UInt8*>(source));
                ImageView paddedView(width, height, GetRowBytesFromWidthAndFormat(width, m_TextureFormat),
                                     m_TextureFormat, paddedLevel);
                paddedView.BlitImage(sourceView, kImageBlitCopy);
                // Tells PadImageEdges how much of the level holds picture: for 5 x 5 data in an 8
                // x 8 level that is 5 x 5. The minimum matters when the chosen source level is
                // larger than the target and the copy is cut.
                PadImageEdges(paddedView, std::min(dataWidth, width), std::min(dataHeight, height));
            }
        }
    }
}

void Texture2D::UploadTexture(bool full)
{
    if (m_TexData == nullptr)
    {
        ErrorStringObject("No Texture memory available to upload", this);
        return;
    }
    // An empty texture or a missing device is no error, and the pixels stay for a later upload.
    if (m_Width == 0 || m_Height == 0 || !HasGfxDevice())
        return;

    UploadImage scaled, padded;
    PrepareUploadImages(scaled, padded);
    GfxDevice& device = CurrentGfxDevice();
    // Must match the chains that PrepareUploadImages built. For power-of-two sizes the device size
    // is the data size, so the stored chain matches as well.
    const int mipCount = CountUploadMipmaps();
    const int colorSpace = GetActiveColorSpaceWord();
    const bool sent = scaled.data != nullptr && padded.data != nullptr;
    if (sent)
    {
        // The first send is full even when the caller did not ask for it. The complete chain is
        // passed along, and the master limit tells the device how many top levels to leave out.
        device.SendTexture2D(m_TextureID, GetDimension(), scaled.data, scaled.imageSize, scaled.width, scaled.height,
                             scaled.format, mipCount, full || !m_TextureUploaded ? kUploadFull : 0,
                             GetMasterTextureLimit(), m_LightmapFormat, colorSpace);
        m_TextureSettings.Apply(m_TextureID, GetDimension(), HasMipMap(), colorSpace);
        m_TextureUploaded = true;
        // The padded copy exists only for sizes that are not a power of two. It has its own
        // uploaded flag, so its first send is full independently of the scaled one.
        if (!m_PowerOfTwo)
        {
            device.SendTexture2D(m_UnscaledTextureID, GetDimension(), padded.data, padded.imageSize, padded.width,
                                 padded.height, padded.format, mipCount,
                                 full || !m_UnscaledTextureUploaded ? kUploadFull : 0, GetMasterTextureLimit(),
                                 m_LightmapFormat, colorSpace);
            m_TextureSettings.Apply(m_UnscaledTextureID, GetDimension(), HasMipMap(), colorSpace);
            m_UnscaledTextureUploaded = true;
        }
    }
    else
        ErrorStringObject("No Texture memory available to upload", this);
    // Runs after a failed preparation too, when one of the two copies may have been allocated.
    // Borrowed pixels are not owned and stay.
    if (scaled.owned && scaled.data != nullptr)
        TAVIX_FREE(kMemTexture, scaled.data);
    if (padded.owned && padded.data != nullptr)
        TAVIX_FREE(kMemTexture, padded.data);
    // Pixels that never reached the device are kept, so a later upload can still send them.
    if (!m_IsReadable && sent)
        FreeTextureData();
}

void Texture2D::UpdateImageDataWithMipmaps()
{
    // The rebuild has to come first: the upload frees the pixels of an unreadable texture, and the
    // device would otherwise get the old levels.
    RebuildMipMap();
    UploadTexture(false);
}

void Texture2D::UpdateImageData()
{
    UploadTexture(false);
}

void Texture2D::ReloadToGfxDevice()
{
    // Set by Apply when it gives up the pixels. There is then nothing to send again, so the device
    // texture is left alone.
    if (m_IsUnreloadable)
        return;
    if (m_TexData != nullptr || m_IsReadable)
    {
        if (HasGfxDevice())
        {
            // Each device texture is freed and its flag cleared before the upload, so that the
            // full upload creates it anew under the same ID.
            if (m_TextureUploaded)
                CurrentGfxDevice().FreeTexture(m_TextureID);
            if (m_UnscaledTextureUploaded)
                CurrentGfxDevice().FreeTexture(m_UnscaledTextureID);
        }
        m_TextureUploaded = m_UnscaledTextureUploaded = false;
        UploadTexture(true);
        return;
    }
    // Unreadable: the pixels exist only in the file. Reading it again uploads them; the settings a script may
    // have changed since are put back.
    const GLTextureSettings settings = m_TextureSettings;
    const TextureHooks* hooks = GetTextureHooks();
    if (hooks != nullptr && hooks->ReloadObjectFromDisk != nullptr)
        hooks->ReloadObjectFromDisk(*this);
    // Put back after the read, which overwrites the sampler settings, and then sent to the device.
    // If the hook is missing, this only applies the current settings again.
    m_TextureSettings = settings;
    ApplySettings();
}

// --- Images ---

bool Texture2D::ExtractImage(Image* image, int imageIndex) const
{
    return image != nullptr && ExtractImageInternal(*image, true, imageIndex);
}

bool Texture2D::ExtractImageInternal(ImageView& destination, bool scale, int imageIndex) const
{
    if (m_TexData == nullptr || imageIndex < 0 || imageIndex >= m_ImageCount)
    {
        ErrorStringObject("Texture is not accessible.", this);
        return false;
    }
    // Starts from the stored level nearest to the wanted size, so a small destination is not
    // filtered down from the full image.
    const int level = BestFittingDataLevel(destination.GetWidth(), destination.GetHeight());
    const int width = std::max(m_Width >> level, 1);
    const int height = std::max(m_Height >> level, 1);
    const UInt8* data = GetRawImageData(imageIndex) + CalculateMipMapOffset(m_Width, m_Height, m_TextureFormat, level);
    // Used for both plain and decoded pixels. With scale the source is stretched over the whole
    // destination; without it the source is copied at its own size, cut to fit, and the rest is
    // left to PadImageEdges.
    const auto blit = [&](const ImageView& source)
    {
        if (scale)
            destination.BlitImage(source, kImageBlitBilinear);
        else
        {
            destination.BlitImage(source, kImageBlitCopy);
            PadImageEdges(destination, std::min(source.GetWidth(), destination.GetWidth()),
                          std::min(source.GetHeight(), destination.GetHeight()));
        }
    };
    if (!IsBlockCompressedFormat(m_TextureFormat))
    {
        // The cast is needed because ImageView takes a writable pointer; the source is only read.
        blit(ImageView(width, height, GetRowBytesFromWidthAndFormat(width, m_TextureFormat), m_TextureFormat,
                       const_cast<UInt8*>(data)));
        return true;
    }
    // Of the block formats only DXT can be decoded here; for the others the destination is left
    // untouched.
    if (!IsDXTFormat(m_TextureFormat))
        return false;
    // Rounds up to whole 4 x 4 blocks, as the decoder writes complete blocks: 5 becomes 8, 8 stays
    // 8, and a 1-pixel level becomes 4.
    const int blockWidth = (width + 3) & ~3;
    const int blockHeight = (height + 3) & ~3;
    Image decoded(blockWidth, blockHeight, kTexFormatRGBA32);
    if (decoded.GetImageData() == nullptr ||
        !DecompressDXTImage(m_TextureFormat, blockWidth, blockHeight, data, blockWidth,
                            static_cast<UInt8*>(decoded.GetImageData())))
        return false;
    // The view has the real size but the row length of the decoded image. For a 5-pixel-wide level
    // it thus steps over the 3 filler columns in each row.
    blit(ImageView(width, height, decoded.GetRowBytes(), kTexFormatRGBA32, decoded.GetImageData()));
    return true;
}

bool Texture2D::GetImageReference(ImageView* view, int image, int mipLevel)
{
    // On failure the view is left as it was. On success it points into m_TexData without a copy,
    // so it must not be used after the pixels are freed or replaced.
    if (m_TexData == nullptr || IsBlockCompressedFormat(m_TextureFormat) || image < 0 || image >= m_ImageCount ||
        mipLevel < 0 || mipLevel >= CountDataMipmaps())
        return false;
    const int width = std::max(m_Width >> mipLevel, 1);
    const int height = std::max(m_Height >> mipLevel, 1);
    *view = ImageView(width, height, GetRowBytesFromWidthAndFormat(width, m_TextureFormat), m_TextureFormat,
                      GetRawImageData(image) + CalculateMipMapOffset(m_Width, m_Height, m_TextureFormat, mipLevel));
    return view->GetImageData() != nullptr;
}

void Texture2D::RebuildMipMap()
{
    if (m_TexData == nullptr || !m_MipMap)
        return;
    if (IsBlockCompressedFormat(m_TextureFormat))
    {
        ErrorStringObject("Rebuilding mipmaps of compressed textures is not supported", this);
        return;
    }
    // Each image has its own chain, whose lower levels are built from its level 0; a single pass
    // would cover just the first image.
    for (int image = 0; image < m_ImageCount; ++image)
        BuildMipMaps(GetRawImageData(image), m_Width, m_Height, 1, TextureFormatBytesPerPixel(m_TextureFormat),
                     m_TextureFormat);
}

// --- Pixel operations ---

bool Texture2D::CheckHasPixelData() const
{
    if (m_TexData != nullptr)
        return true;
    char message[512];
    // Unreadable textures get the hint about the import settings; a readable one simply has no
    // pixels yet.
    FormatNamed(message, m_IsReadable ? "Texture '%s' has no data" : kNotReadableMessage, GetName());
    ErrorStringObject(message, this);
    return false;
}

namespace
{
bool CheckImageIndex(const Texture2D& texture, int image, const char* operation)
{
    if (image >= 0 && image < texture.GetImageCount())
        return true;
    char message[256];
    std::snprintf(message, sizeof(message), "%s called on an undefined image (valid values are 0 - %d", operation,
                  texture.GetImageCount() - 1);
    ErrorStringObject(message, &texture);
    return false;
}
} // namespace

void Texture2D::SetPixel(int image, int x, int y, const ColorRGBA& color)
{
    if (!CheckHasPixelData() || !CheckImageIndex(*this, image, "SetPixel"))
        return;
    if (IsBlockCompressedFormat(m_TextureFormat))
    {
        ErrorStringObject("Unsupported texture format - needs to be ARGB32, RGBA32, RGB24 or Alpha8", this);
        return;
    }
    ImageView view;
    if (!GetImageReference(&view, image, 0))
    {
        ErrorStringObject("Unable to retrieve image reference", this);
        return;
    }
    // Changes level 0 in main memory only. The lower levels and the device keep their old content
    // until Apply or one of the UpdateImageData methods runs.
    SetImagePixel(view, x, y, m_TextureSettings.m_WrapMode == kTexWrapClamp, color);
}

ColorRGBA Texture2D::GetPixel(int image, int x, int y) const
{
    // Failed reads answer opaque white, so a caller cannot tell an error from a white pixel by the
    // result alone.
    const ColorRGBA white(1.0f, 1.0f, 1.0f, 1.0f);
    if (!CheckHasPixelData() || !CheckImageIndex(*this, image, "GetPixel"))
        return white;
    const ColorRGBA32 pixel = GetImagePixel(GetRawImageData(image), m_Width, m_Height, m_TextureFormat,
                                            m_TextureSettings.m_WrapMode == kTexWrapClamp, x, y);
    // Brings bytes into the range 0 to 1: 255 gives 1.0 and 51 gives 0.2.
    return ColorRGBA(pixel.r / 255.0f, pixel.g / 255.0f, pixel.b / 255.0f, pixel.a / 255.0f);
}

ColorRGBA Texture2D::GetPixelBilinear(int image, float u, float v) const
{
    if (!CheckHasPixelData() || !CheckImageIndex(*this, image, "GetPixelBilinear"))
        return ColorRGBA(1.0f, 1.0f, 1.0f, 1.0f);
    return GetImagePixelBilinear(GetRawImageData(image), m_Width, m_Height, m_TextureFormat,
                                 m_TextureSettings.m_WrapMode == kTexWrapClamp, u, v);
}

void Texture2D::SetPixels(int x, int y, int width, int height, int colorCount, const ColorRGBA* colors, int mipLevel,
                          int image)
{
    // An empty rectangle returns before any check, so it reports no error even for an unreadable
    // texture or a wrong image index.
    if (width == 0 || height == 0)
        return;
    if (!CheckHasPixelData() || !CheckImageIndex(*this, image, "SetPixels"))
        return;
    if (mipLevel < 0 || mipLevel >= CountDataMipmaps())
    {
        ErrorStringObject("Invalid mip level", this);
        return;
    }
    // A side may shift down to 0 before the other reaches 1: level 3 of a 16 x 4 texture is 2 wide
    // and 4 >> 3 = 0 high, which is raised to 1.
    const int levelWidth = std::max(m_Width >> mipLevel, 1);
    const int levelHeight = std::max(m_Height >> mipLevel, 1);
    SetImagePixels(GetRawImageData(image) + CalculateMipMapOffset(m_Width, m_Height, m_TextureFormat, mipLevel),
                   levelWidth, levelHeight, m_TextureFormat, x, y, width, height, colorCount, colors);
}

bool Texture2D::GetPixels(int x, int y, int width, int height, int mipLevel, ColorRGBA* colors, int image) const
{
    // Nothing asked for counts as success, and colors is not touched.
    if (width == 0 || height == 0)
        return true;
    if (!CheckHasPixelData() || !CheckImageIndex(*this, image, "GetPixels"))
        return false;
    if (mipLevel < 0 || mipLevel >= CountDataMipmaps())
    {
        ErrorStringObject("Invalid mip level", this);
        return false;
    }
    const int levelWidth = std::max(m_Width >> mipLevel, 1);
    const int levelHeight = std::max(m_Height >> mipLevel, 1);
    return GetImagePixels(GetRawImageData(image) + CalculateMipMapOffset(m_Width, m_Height, m_TextureFormat, mipLevel),
                          levelWidth, levelHeight, m_TextureFormat, x, y, width, height, colors);
}

void Texture2D::SetPixels32(int mipLevel, const ColorRGBA32* colors, int colorCount)
{
    if (!CheckHasPixelData() || IsBlockCompressedFormat(m_TextureFormat))
        return;
    if (mipLevel < 0 || mipLevel >= CountDataMipmaps())
    {
        ErrorStringObject("Invalid mip level", this);
        return;
    }
    const int width = std::max(m_Width >> mipLevel, 1);
    const int height = std::max(m_Height >> mipLevel, 1);
    // The array must cover the chosen level, not the full texture: level 1 of a 4 x 4 texture
    // takes 4 colours. Extra entries are ignored.
    if (colors == nullptr || colorCount < width * height)
    {
        ErrorStringObject("Array size must be at least width*height", this);
        return;
    }
    ImageView destination;
    if (!GetImageReference(&destination, 0, mipLevel))
        return;
    // Wraps the caller's colours as an RGBA32 image with tight rows, so that the blit does the
    // conversion to the texture's format. The cast drops const only for the view; the colours are
    // just read.
    const ImageView source(width, height, width * 4, kTexFormatRGBA32, const_cast<ColorRGBA32*>(colors));
    destination.BlitImage(source, kImageBlitCopy);
}

bool Texture2D::GetPixels32(int mipLevel, ColorRGBA32* colors, int colorCount) const
{
    if (!CheckHasPixelData())
        return false;
    if (mipLevel < 0 || mipLevel >= CountDataMipmaps())
    {
        ErrorStringObject("Invalid mip level", this);
        return false;
    }
    const int width = std::max(m_Width >> mipLevel, 1);
    const int height = std::max(m_Height >> mipLevel, 1);
    if (colors == nullptr || colorCount < width * height)
    {
        ErrorStringObject("Array size must be at least width*height", this);
        return false;
    }
    // Reads image 0 only, as there is no image parameter.
    const UInt8* data = GetRawImageData(0) + CalculateMipMapOffset(m_Width, m_Height, m_TextureFormat, mipLevel);
    ImageView destination(width, height, width * 4, kTexFormatRGBA32, colors);
    if (!IsBlockCompressedFormat(m_TextureFormat))
    {
        const ImageView source(width, height, GetRowBytesFromWidthAndFormat(width, m_TextureFormat), m_TextureFormat,
                               const_cast<UInt8*>(data));
        destination.BlitImage(source, kImageBlitCopy);
        return true;
    }
    if (!IsDXTFormat(m_TextureFormat))
        return true;
    const int block = GetTextureFormatMinBlockSize(m_TextureFormat);
    // The integer division rounds up to whole blocks: with blocks of 4, a width of 5 gives (5 + 3)
    // / 4 * 4 = 8.
    const int blockWidth = (width + block - 1) / block * block;
    const int blockHeight = (height + block - 1) / block * block;
    Image decoded(blockWidth, blockHeight, kTexFormatRGBA32);
    if (decoded.GetImageData() == nullptr ||
        !DecompressDXTImage(m_TextureFormat, blockWidth, blockHeight, data, blockWidth,
                            static_cast<UInt8*>(decoded.GetImageData())))
        return false;
    // Copied row by row because the decoded rows can be longer than the caller's tight ones. For a
    // width of 5, each row gives 20 bytes, and the filler pixels behind them are skipped.
    for (int row = 0; row < height; ++row)
        std::memcpy(colors + std::size_t(row) * width,
                    static_cast<const UInt8*>(decoded.GetImageData()) + std::size_t(row) * decoded.GetRowBytes(),
                    std::size_t(width) * 4);
    return true;
}

bool Texture2D::ReadPixels(int image, int x, int y, int width, int height, int destX, int destY, bool flip,
                           bool rebuildMipmaps)
{
    if (image < 0 || image >= m_ImageCount)
    {
        char message[256];
        std::snprintf(message, sizeof(message), "ReadPixels called on undefined image %d (valid values are 0 - %d",
                      image, m_ImageCount - 1);
        ErrorStringObject(message, this);
        return false;
    }
    if (m_TextureFormat != kTexFormatARGB32 && m_TextureFormat != kTexFormatRGB24)
    {
        ErrorStringObject("Unsupported image format - the texture needs to be ARGB32 or RGB24", this);
        return false;
    }
    ImageView view;
    if (!GetImageReference(&view, image, 0))
    {
        ErrorStringObject("Unable to retrieve image reference", this);
        return false;
    }
    // Clipped in 64 bits: the script's destination and a direct caller's rectangle may be anything an int holds.
    SInt64 sourceX = x, sourceY = y, readWidth = width, readHeight = height, toX = destX, toY = destY;
    // The window's origin is added only when no render texture is active, since coordinates in a
    // render texture do not depend on the window.
    if (HasGfxDevice() && CurrentGfxDevice().GetActiveRenderTexture() == nullptr)
    {
        const TextureHooks* hooks = GetTextureHooks();
        if (hooks != nullptr && hooks->GetRenderWindowOrigin != nullptr)
        {
            int originX = 0, originY = 0;
            hooks->GetRenderWindowOrigin(originX, originY);
            sourceX += originX;
            sourceY += originY;
        }
    }
    if (sourceX < 0)
        readWidth += sourceX;
    if (sourceY < 0)
        readHeight += sourceY;
    // The destination is clipped to the image on every side, so no part of the read lands outside it.
    if (toX < 0)
    {
        // Cutting the left edge moves the source by the same amount, so the remaining pixels keep
        // their places. With destX -2, x 0 and width 10, the read starts at source 2, is 8 wide
        // and lands at 0.
        sourceX -= toX;
        readWidth += toX;
        toX = 0;
    }
    if (toY < 0)
    {
        sourceY -= toY;
        readHeight += toY;
        toY = 0;
    }
    // Cuts the right edge: at toX 12 in a 16-wide texture, 4 columns remain. A destination beyond
    // the image makes this zero or negative, and the read ends below as a success with nothing to
    // do.
    readWidth = std::min<SInt64>(readWidth, m_Width - toX);
    readHeight = std::min<SInt64>(readHeight, m_Height - toY);
    // A source beyond every surface has nothing to read either, and its far edge could leave the int range.
    if (readWidth <= 0 || readHeight <= 0 || sourceX > kPixelCoordinateLimit || sourceY > kPixelCoordinateLimit)
        return true;
    // After the clipping these values fit an int again, so the conversions lose nothing.
    x = int(std::max<SInt64>(sourceX, 0));
    y = int(std::max<SInt64>(sourceY, 0));
    width = int(readWidth);
    height = int(readHeight);
    destX = int(toX);
    destY = int(toY);
    const bool read = HasGfxDevice() && CurrentGfxDevice().ReadPixelsToImage(&view, x, y, width, height, destX, destY);
    // Reverses the rows of the rectangle just read, not of the whole image.
    if (flip)
    {
        const int bytesPerPixel = TextureFormatBytesPerPixel(m_TextureFormat);
        UInt8* first = static_cast<UInt8*>(view.GetImageData()) + std::size_t(destY) * view.GetRowBytes() +
                       std::size_t(destX) * bytesPerPixel;
        const std::size_t rowBytes = std::size_t(width) * bytesPerPixel;
        // The two indices meet in the middle: with 5 rows, 0 swaps with 4 and 1 with 3, and row 2
        // stays.
        for (int top = 0, bottom = height - 1; top < bottom; ++top, --bottom)
            std::swap_ranges(first + std::size_t(top) * view.GetRowBytes(),
                             first + std::size_t(top) * view.GetRowBytes() + rowBytes,
                             first + std::size_t(bottom) * view.GetRowBytes());
    }
    // Only the pixels in main memory have changed; the caller still has to upload them.
    if (rebuildMipmaps && m_MipMap)
        RebuildMipMap();
    return read;
}

bool Texture2D::Apply(bool updateMipmaps, bool makeNoLongerReadable)
{
    if (!m_IsReadable)
    {
        char message[512];
        FormatNamed(message, kNotReadableMessage, GetName());
        ErrorStringObject(message, this);
        return false;
    }
    // Both flags are set before the upload on purpose: UploadTexture looks at m_IsReadable to
    // decide whether to free the pixels after sending. Once they are gone, a reload could not
    // restore them, so m_IsUnreloadable turns ReloadToGfxDevice into a no-op.
    if (makeNoLongerReadable)
    {
        m_IsReadable = false;
        m_IsUnreloadable = true;
    }
    // The levels of a compressed texture cannot be rebuilt, so such a texture is sent with the
    // chain it has.
    if (!IsBlockCompressedFormat(m_TextureFormat) && updateMipmaps)
        UpdateImageDataWithMipmaps();
    else
        UpdateImageData();
    return true;
}

bool Texture2D::Resize(int width, int height, TextureFormat format, bool mipMap)
{
    if (!m_IsReadable)
    {
        ErrorStringObject("Texture is not readable.", this);
        return false;
    }
    if (IsBlockCompressedFormat(format))
    {
        ErrorStringObject("Can't resize to a compressed texture format", this);
        return false;
    }
    // Leaves one image with new memory and drops the device textures. The old picture is not
    // carried over, and nothing is uploaded until the caller does so.
    return InitTexture(width, height, format, mipMap ? kInitTextureMipMap : 0, 1);
}

void Texture2D::Compress(bool highQuality)
{
    if (!m_IsReadable)
    {
        char message[512];
        FormatNamed(message,
                    "Texture '%s' is not readable, Compress will not work. You can make the texture readable in the "
                    "Texture Import Settings.",
                    GetName());
        ErrorStringObject(message, this);
        return;
    }
    // Without S3TC support, for a texture that is already compressed or for one without pixels,
    // the call quietly does nothing.
    if (!GetDeviceCaps().supportsS3TC || IsBlockCompressedFormat(m_TextureFormat) || m_TexData == nullptr)
        return;

    const int levels = CountDataMipmaps();
    const int chainSize = m_MipMap ? CalculateMipChainSize(m_Width, m_Height, kTexFormatRGBA32)
                                   : CalculateImageSize(m_Width, m_Height, kTexFormatRGBA32, 1);
    // A full RGBA32 copy is needed because InitTexture frees the original pixels before the
    // compressed ones can be written.
    UInt8* rgba = AllocateTextureData(std::size_t(chainSize), kTexFormatRGBA32);
    if (rgba == nullptr)
        return;
    const int width = m_Width, height = m_Height;
    // Must be read before InitTexture replaces m_TextureFormat, as it describes the original
    // pixels.
    const bool hasAlpha = HasAlphaTextureFormat(m_TextureFormat);
    for (int level = 0; level < levels; ++level)
    {
        const int w = std::max(width >> level, 1);
        const int h = std::max(height >> level, 1);
        // Each level is taken from the stored chain at its own size, without scaling, so levels
        // that were filled by hand are kept.
        ImageView levelView(w, h, w * 4, kTexFormatRGBA32,
                            rgba + CalculateMipMapOffset(width, height, kTexFormatRGBA32, level));
        ExtractImageInternal(levelView, false, 0);
    }
    // Alpha costs twice the memory: a 16 x 16 level has 16 blocks, which take 256 bytes as DXT5
    // and 128 as DXT1, against 1024 as RGBA32.
    const TextureFormat compressedFormat = hasAlpha ? kTexFormatDXT5 : kTexFormatDXT1;
    // If this fails, the original pixels and format are still in place, and the upload below sends
    // them uncompressed.
    if (InitTexture(width, height, compressedFormat, m_MipMap ? kInitTextureMipMap : 0, 1))
    {
        for (int level = 0; level < levels; ++level)
        {
            const int w = std::max(width >> level, 1);
            const int h = std::max(height >> level, 1);
            // Both offsets are for the same level but count in different formats, so each is
            // worked out with its own.
            CompressImageDXT(w, h, rgba + CalculateMipMapOffset(width, height, kTexFormatRGBA32, level),
                             m_TexData + CalculateMipMapOffset(width, height, compressedFormat, level), hasAlpha,
                             highQuality ? kDXTCompressHighQuality : kDXTCompressNormal);
        }
    }
    TAVIX_FREE(kMemTexture, rgba);
    // Uploads without a mip rebuild, which would be refused for the compressed format; the levels
    // were compressed one by one above.
    UpdateImageData();
}
