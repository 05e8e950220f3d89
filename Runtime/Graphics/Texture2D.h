#pragma once
// Texture2D: the texture whose pixels live on the CPU side too: m_ImageCount images (several for cube maps and
// volume textures) of m_CompleteImageSize bytes each, one after another, each level 0 followed by its smaller mip
// levels when m_MipMap is set. It is read from files, made and edited by scripts, and uploaded to the device.
//
// A size that is not a power of two is uploaded twice: a resampled power-of-two copy under the texture name and a
// padded one under the unscaled texture name. A texture that is not readable drops its pixels after the upload and
// reloads by reading itself again from its file.
//
// Invariant: with data, m_CompleteImageSize is the size of one image (chain) of m_Width x m_Height in
// m_TextureFormat and the buffer holds m_ImageCount of them; a stored form that disagrees loads as empty.

#include "Runtime/Graphics/Texture.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Serialize/TransferMacros.h"
#include "Runtime/Utilities/dynamic_array.h"

class ImageView;

// Flags of Texture2D::InitTexture.
enum InitTextureFlags
{
    kInitTextureMipMap = 1 << 0,
    kInitTextureKeepOldData = 1 << 2, // the caller destroys the old data and device textures itself
};

class Texture2D : public Texture
{
    TAVIX_DECLARE_OBJECT_CLASS(Texture2D, Texture, kClassIDTexture2D)
    TAVIX_DECLARE_TRANSFER(Texture2D)
public:
    Texture2D(MemLabel label, SInt32 creationMode);

    // --- Object ---
    void AwakeObject(AwakeMode awakeMode) override;
    void Reset() override;

    // --- Texture ---
    TextureDimension GetDimension() const override { return TextureDimension(m_TextureDimension); }
    bool ExtractImage(Image* image, int imageIndex = 0) const override;
    TextureID GetUnscaledTextureID() const override;
    int GetDataWidth() const override { return m_Width; }
    int GetDataHeight() const override { return m_Height; }
    int GetGLWidth() const override { return m_GLWidth; }
    int GetGLHeight() const override { return m_GLHeight; }
    bool HasMipMap() const override { return m_MipMap; }
    void ApplySettings() override;
    void ReloadToGfxDevice() override;

    // --- Own virtual operations ---
    // Sends the pixels to the device; full re-creates the device textures even when they exist.
    virtual void UploadTexture(bool full);
    // Sets up uninitialised pixels of the size and format (flags: InitTextureFlags); false, keeping the old
    // data, for a size outside 1..10000, an invalid format or a size that cannot be allocated.
    virtual bool InitTexture(int width, int height, TextureFormat format, int flags, int imageCount);
    // Rebuilds the mip levels, then uploads.
    virtual void UpdateImageDataWithMipmaps();
    // Uploads.
    virtual void UpdateImageData();

    // --- Pixel access (image 0 unless named) ---
    // A view of one level of one image; false for compressed formats, without data or outside the chain.
    bool GetImageReference(ImageView* view, int image, int mipLevel);
    void RebuildMipMap();
    // Frees the pixels and both device textures.
    void DestroyTexture();
    // Reports the missing pixels ("has no data" or "is not readable") and answers false when there are none.
    bool CheckHasPixelData() const;

    void SetPixel(int image, int x, int y, const ColorRGBA& color);
    ColorRGBA GetPixel(int image, int x, int y) const;
    ColorRGBA GetPixelBilinear(int image, float u, float v) const;
    void SetPixels(int x, int y, int width, int height, int colorCount, const ColorRGBA* colors, int mipLevel,
                   int image = 0);
    bool GetPixels(int x, int y, int width, int height, int mipLevel, ColorRGBA* colors, int image = 0) const;
    // The whole level; colorCount is the array's length, which must hold the level.
    void SetPixels32(int mipLevel, const ColorRGBA32* colors, int colorCount);
    bool GetPixels32(int mipLevel, ColorRGBA32* colors, int colorCount) const;
    // Reads a rectangle of the current render target into the image at (destX, destY); nothing is uploaded.
    bool ReadPixels(int image, int x, int y, int width, int height, int destX, int destY, bool flip,
                    bool rebuildMipmaps);
    // The script's Apply; false, with the not-readable message, on an unreadable texture.
    bool Apply(bool updateMipmaps, bool makeNoLongerReadable);
    // New uninitialised pixels of an uncompressed format; nothing is uploaded.
    bool Resize(int width, int height, TextureFormat format, bool mipMap);
    // DXT1, or DXT5 when the format has alpha, when the device can sample it.
    void Compress(bool highQuality);
    // The PNG file of image 0, level 0 (ARGB32 and RGB24 only); only in builds with the image codecs.
    bool EncodeToPNG(dynamic_array<UInt8>& out);

    // --- State ---
    TextureFormat GetTextureFormat() const { return m_TextureFormat; }
    int GetImageCount() const { return m_ImageCount; }
    int GetCompleteImageSize() const { return m_CompleteImageSize; }
    // The levels of the data chain (scripts' mipmapCount).
    int CountDataMipmaps() const;
    // The levels each upload sends (of the device size).
    int CountUploadMipmaps() const;
    UInt8* GetRawImageData(int image = 0)
    {
        return m_TexData != nullptr ? m_TexData + std::size_t(image) * m_CompleteImageSize : nullptr;
    }
    const UInt8* GetRawImageData(int image = 0) const
    {
        return m_TexData != nullptr ? m_TexData + std::size_t(image) * m_CompleteImageSize : nullptr;
    }
    bool IsReadable() const { return m_IsReadable; }
    void SetIsReadable(bool readable) { m_IsReadable = readable; }
    bool GetReadAllowed() const { return m_ReadAllowed; }
    void SetReadAllowed(bool allowed) { m_ReadAllowed = allowed; }
    // An unreloadable texture keeps what the device holds when textures are reloaded (its pixels live only there).
    void SetIsUnreloadable(bool unreloadable) { m_IsUnreloadable = unreloadable; }
    bool IsUploaded() const { return m_TextureUploaded; }
    bool IsUnscaledUploaded() const { return m_UnscaledTextureUploaded; }
    bool IsPowerOfTwo() const { return m_PowerOfTwo; }

protected:
    ~Texture2D() override;

    // The level of the data chain that best fits a destination of that size.
    int BestFittingDataLevel(int width, int height) const;
    // For subclasses whose upload replaces this one's (cube maps, volume textures).
    void SetTextureUploaded(bool uploaded) { m_TextureUploaded = uploaded; }

private:
    struct UploadImage
    {
        UInt8* data = nullptr;
        int width = 0, height = 0;
        TextureFormat format = 0;
        int imageSize = 0;
        bool owned = false;
    };
    void PrepareUploadImages(UploadImage& scaled, UploadImage& padded);
    bool ExtractImageInternal(ImageView& destination, bool scale, int imageIndex) const;
    // Sets the device size, texel size and power-of-two flag from m_Width and m_Height.
    void UpdateSizeDerivedState();
    // Checks a freshly read stored form; on a mismatch reports it and empties the texture.
    void ValidateReadData(SInt32 storedByteCount);
    void SwapReadData();
    void FreeTextureData();
    template <class TransferFunction> void TransferImageData(TransferFunction& transfer);

    UInt8* m_TexData = nullptr;
    SInt32 m_Width = 0, m_Height = 0;
    TextureFormat m_TextureFormat = 5; // ARGB32
    SInt32 m_CompleteImageSize = 0;
    TextureID m_UnscaledTextureID = 0;
    SInt32 m_ImageCount = 0;
    SInt32 m_TextureDimension = kTexDimNone;
    SInt32 m_GLWidth = 0, m_GLHeight = 0;
    bool m_MipMap = false;
    bool m_PowerOfTwo = true;
    bool m_TextureUploaded = false;
    bool m_UnscaledTextureUploaded = false;
    bool m_IsReadable = true;
    bool m_ReadAllowed = true;
    bool m_IsUnreloadable = false;
};

void RegisterClass_Texture2D();
