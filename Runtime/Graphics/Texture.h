#pragma once
// Texture: the abstract base of every texture asset. It owns a device texture name (taken from the device when the
// object is made, handed back when it dies), the sampler settings, the words every upload carries (lightmap format,
// colour space), the UV scale and texel size that shaders read, and the list of texture environments showing it.
//
// It also holds the process-wide texture state: the master texture limit (top mip levels every 2D upload skips)
// and the anisotropic filtering mode. Changing either reapplies or re-uploads every live texture.

#include "Runtime/GameCode/NamedObject.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Graphics/TextureListener.h"
#include "Runtime/Graphics/TextureSettings.h"

class Image;

enum AnisotropicFilteringMode
{
    kAnisotropicDisable = 0,
    kAnisotropicEnable = 1,     // each texture's own level
    kAnisotropicForceEnable = 2 // at least 9
};

class Texture : public NamedObject
{
    TAVIX_DECLARE_OBJECT_CLASS(Texture, NamedObject, kClassIDTexture)
public:
    Texture(MemLabel label, SInt32 creationMode);

    // --- What each kind of texture answers ---
    virtual TextureDimension GetDimension() const = 0;
    // Fills the image (its size and format chosen by the caller) from the texture's pixels; false without pixels.
    virtual bool ExtractImage(Image* image, int imageIndex = 0) const = 0;
    // The device texture of the unscaled copy; textures without one answer their own.
    virtual TextureID GetUnscaledTextureID() const { return m_TextureID; }
    virtual int GetDataWidth() const = 0;
    virtual int GetDataHeight() const = 0;
    // The size of the device texture.
    virtual int GetGLWidth() const { return GetDataWidth(); }
    virtual int GetGLHeight() const { return GetDataHeight(); }
    virtual bool HasMipMap() const = 0;
    // Sends the sampler settings to the device and the mip bias to every environment showing the texture.
    virtual void ApplySettings();
    // Re-creates the device texture (after a device reset or a new master texture limit).
    virtual void ReloadToGfxDevice() = 0;

    // --- Object ---
    void CheckConsistency() override;
    void Reset() override;

    // --- Settings: each applies only when the value changed ---
    void SetFilterMode(int mode);
    void SetWrapMode(int mode);
    void SetAnisoLevel(int level);
    void SetMipMapBias(float bias);
    void SetLightmapFormat(int format);
    void SetStoredColorSpace(int colorSpace);
    // For textures whose device texture does not exist yet.
    void SetStoredColorSpaceNoApply(int colorSpace) { m_ColorSpace = colorSpace; }
    const GLTextureSettings& GetSettings() const { return m_TextureSettings; }
    GLTextureSettings& GetSettings() { return m_TextureSettings; }
    int GetFilterMode() const { return m_TextureSettings.m_FilterMode; }
    int GetWrapMode() const { return m_TextureSettings.m_WrapMode; }
    int GetAnisoLevel() const { return m_TextureSettings.m_Aniso; }
    float GetMipBias() const { return m_TextureSettings.m_MipBias; }
    int GetLightmapFormat() const { return m_LightmapFormat; }
    int GetStoredColorSpace() const { return m_ColorSpace; }
    // The colour-space word of uploads and sampler calls: the stored one while rendering is linear, else 0.
    int GetActiveColorSpaceWord() const;

    TextureID GetTextureID() const { return m_TextureID; }
    // (1, 1) unless only part of the device texture holds picture.
    float GetUVScaleX() const { return m_UVScaleX; }
    float GetUVScaleY() const { return m_UVScaleY; }
    void SetUVScale(float x, float y);
    // 1 / device width and 1 / device height once a size is known.
    float GetTexelSizeX() const { return m_TexelSizeX; }
    float GetTexelSizeY() const { return m_TexelSizeY; }
    void SetTexelSize(float x, float y)
    {
        m_TexelSizeX = x;
        m_TexelSizeY = y;
    }

    // The environments that show the texture.
    TextureListenerList& GetTexEnvUsers() { return m_TexEnvUsers; }
    void PropagateUVScale();
    void PropagateMipBias();

    // --- Process-wide texture state ---
    static int GetMasterTextureLimit();
    // With reload, every live texture re-uploads, then the procedural ones.
    static void SetMasterTextureLimit(int limit, bool reload);
    static int GetAnisotropicFilteringMode();
    static void SetAnisotropicFilteringMode(int mode);
    // Every loaded texture re-creates its device texture, then the procedural ones.
    static void ReloadAllToGfxDevice();

protected:
    ~Texture() override;

    GLTextureSettings m_TextureSettings;
    TextureID m_TextureID = 0;
    SInt32 m_LightmapFormat = 0; // the usage word of uploads
    SInt32 m_ColorSpace = 0;
    float m_UVScaleX = 1.0f, m_UVScaleY = 1.0f;
    float m_TexelSizeX = 1.0f, m_TexelSizeY = 1.0f;
    TextureListenerList m_TexEnvUsers;
};

void RegisterClass_Texture();
