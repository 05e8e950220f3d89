/*
 * Keeps the state common to the texture kinds and passes changes on to the device and to the
 * listeners. A setter that sees a new value stores it and calls the virtual ApplySettings, which
 * sends the sampler state and the mip bias. The process-wide setters store their value first and
 * then walk the live textures, because the uploads and sampler calls they start read that value
 * back.
 */
#include "Runtime/Graphics/Texture.h"

#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/GfxDevice/ColorSpace.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/TextureHooks.h"
#include "Runtime/Utilities/dynamic_array.h"

TAVIX_IMPLEMENT_OBJECT_CLASS(Texture, kAbstractClass)

namespace
{
int s_MasterTextureLimit = 0;
int s_AnisotropicFilteringMode = kAnisotropicEnable;

void ReloadProceduralTextures()
{
    // Hooks are optional: without a table or without this entry, procedural textures are skipped.
    const TextureHooks* hooks = GetTextureHooks();
    if (hooks != nullptr && hooks->ReloadProceduralTextures != nullptr)
        hooks->ReloadProceduralTextures();
}

// Every live texture, by ascending instance ID so that the order of device calls does not depend on the map.
void CollectTextures(dynamic_array<Object*>& textures)
{
    Object::FindObjectsOfClass(kClassIDTexture, &textures, true);
}
} // namespace

Texture::Texture(MemLabel label, SInt32 creationMode) : NamedObject(label, creationMode)
{
    // Without a device the ID stays 0, which the destructor takes to mean that there is nothing to
    // hand back.
    if (HasGfxDevice())
        m_TextureID = CurrentGfxDevice().NewTextureID();
}

Texture::~Texture()
{
    if (m_TextureID != 0 && HasGfxDevice())
        CurrentGfxDevice().ReleaseTextureID(m_TextureID);
    m_TexEnvUsers.Clear();
}

void Texture::CheckConsistency()
{
    Super::CheckConsistency();
    m_TextureSettings.CheckConsistency();
}

void Texture::Reset()
{
    Super::Reset();
    // The sampler settings are not touched here; Texture2D::Reset puts its own back to their
    // defaults.
    m_LightmapFormat = 0;
    m_ColorSpace = 0;
}

int Texture::GetActiveColorSpaceWord() const
{
    return CurrentColorSpace() == kLinearColorSpace ? m_ColorSpace : 0;
}

void Texture::ApplySettings()
{
    // The virtual calls let each kind of texture supply its dimension and mip state, so one
    // sampler path serves them.
    m_TextureSettings.Apply(m_TextureID, GetDimension(), HasMipMap(), GetActiveColorSpaceWord());
    PropagateMipBias();
}

void Texture::SetFilterMode(int mode)
{
    if (m_TextureSettings.m_FilterMode == mode)
        return;
    m_TextureSettings.m_FilterMode = mode;
    ApplySettings();
}

void Texture::SetWrapMode(int mode)
{
    if (m_TextureSettings.m_WrapMode == mode)
        return;
    m_TextureSettings.m_WrapMode = mode;
    ApplySettings();
}

void Texture::SetAnisoLevel(int level)
{
    // The level is kept as given, even out of range. The process-wide limits act when it is
    // applied, so a later change of mode can still start from the texture's own level.
    if (m_TextureSettings.m_Aniso == level)
        return;
    m_TextureSettings.m_Aniso = level;
    ApplySettings();
}

void Texture::SetMipMapBias(float bias)
{
    // An exact comparison: a NaN bias never equals itself and so is applied on each call.
    if (m_TextureSettings.m_MipBias == bias)
        return;
    m_TextureSettings.m_MipBias = bias;
    ApplySettings();
}

void Texture::SetLightmapFormat(int format)
{
    if (m_LightmapFormat == format)
        return;
    m_LightmapFormat = format;
    ApplySettings();
}

void Texture::SetStoredColorSpace(int colorSpace)
{
    if (m_ColorSpace == colorSpace)
        return;
    m_ColorSpace = colorSpace;
    ApplySettings();
}

void Texture::SetUVScale(float x, float y)
{
    // Unlike the sampler setters, this one tells the listeners on each call, even when the scale
    // is the same.
    m_UVScaleX = x;
    m_UVScaleY = y;
    PropagateUVScale();
}

void Texture::PropagateUVScale()
{
    for (TextureListener& user : m_TexEnvUsers)
        user.SetUVScale(m_UVScaleX, m_UVScaleY);
}

void Texture::PropagateMipBias()
{
    for (TextureListener& user : m_TexEnvUsers)
        user.SetMipBias(m_TextureSettings.m_MipBias);
}

int Texture::GetMasterTextureLimit()
{
    return s_MasterTextureLimit;
}

void Texture::SetMasterTextureLimit(int limit, bool reload)
{
    if (limit == s_MasterTextureLimit)
        return;
    // Stored before the reload, since each upload asks GetMasterTextureLimit for the value.
    s_MasterTextureLimit = limit;
    if (!reload)
        return;
    dynamic_array<Object*> textures(kMemTempAlloc);
    CollectTextures(textures);
    for (Object* texture : textures)
        static_cast<Texture*>(texture)->ReloadToGfxDevice();
    ReloadProceduralTextures();
}

int Texture::GetAnisotropicFilteringMode()
{
    return s_AnisotropicFilteringMode;
}

void Texture::SetAnisotropicFilteringMode(int mode)
{
    if (mode == s_AnisotropicFilteringMode)
        return;
    s_AnisotropicFilteringMode = mode;
    // The limits must be in place before the loop below, because applying a texture's settings
    // clamps its level with them. Force enable turns level 2 into 9; disable turns it into 1.
    if (mode == kAnisotropicDisable)
        TextureSettings::SetAnisoLimits(1, 1);
    else if (mode == kAnisotropicForceEnable)
        TextureSettings::SetAnisoLimits(9, 16);
    else
        TextureSettings::SetAnisoLimits(1, 16);
    dynamic_array<Object*> textures(kMemTempAlloc);
    CollectTextures(textures);
    for (Object* texture : textures)
        static_cast<Texture*>(texture)->ApplySettings();
}

void Texture::ReloadAllToGfxDevice()
{
    // IDs first, objects resolved one by one: a reload may read a texture again from its file.
    dynamic_array<SInt32> ids(kMemTempAlloc);
    Object::FindInstanceIDsOfClass(kClassIDTexture, &ids, true);
    // An ID that no longer resolves to an object is skipped.
    for (SInt32 id : ids)
        if (Texture* texture = static_cast<Texture*>(Object::FindByInstanceID(id)))
            texture->ReloadToGfxDevice();
    ReloadProceduralTextures();
}
