#pragma once
// GLTextureSettings: the sampler state of one texture (filter, anisotropy, mip bias, wrap) as files store it, and the
// process-wide anisotropy limits that quality levels set. Apply turns the settings into one device call; the
// effective anisotropy is worked out there, so a change of the limits takes effect on the next apply.

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Serialize/SerializeTraits.h"

enum TextureFilterMode
{
    kTexFilterNearest = 0,
    kTexFilterBilinear = 1,
    kTexFilterTrilinear = 2,
};

enum TextureWrapMode
{
    kTexWrapRepeat = 0,
    kTexWrapClamp = 1,
};

struct GLTextureSettings
{
    DECLARE_SERIALIZE(GLTextureSettings)

    SInt32 m_FilterMode = kTexFilterBilinear;
    SInt32 m_Aniso = 1; // asked-for anisotropy; 0 is off
    float m_MipBias = 0.0f;
    SInt32 m_WrapMode = kTexWrapRepeat;

    // Filter into 0..2 and wrap into 0..1; anisotropy and bias are kept as they are.
    void CheckConsistency();
    // The anisotropy the device receives: 1 when off or point filtered, else m_Aniso within the user limits.
    int EffectiveAnisotropy() const;
    // Sends the settings of a device texture to the current device.
    void Apply(TextureID texture, TextureDimension dimension, bool hasMipMap, int colorSpace) const;
};

template <class TransferFunction> void GLTextureSettings::Transfer(TransferFunction& transfer)
{
    TRANSFER_AS_INT(m_FilterMode);
    TRANSFER_AS_INT(m_Aniso);
    TRANSFER(m_MipBias);
    TRANSFER_AS_INT(m_WrapMode);
}

namespace TextureSettings
{
// Stores both limits; a minimum below 1 or a maximum above 16 is reported, and kept.
void SetAnisoLimits(int minAniso, int maxAniso);
void GetAnisoLimits(int& minAniso, int& maxAniso);
} // namespace TextureSettings
