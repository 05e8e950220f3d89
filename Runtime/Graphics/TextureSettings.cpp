/*
 * Clamps stored sampler settings, derives the effective anisotropy from them and two process-wide
 * limits, and passes the result to the current device; changing the limits re-applies nothing by
 * itself.
 */
#include "Runtime/Graphics/TextureSettings.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>

namespace
{
int gUserMinAniso = 1;
int gUserMaxAniso = 16;
} // namespace

void GLTextureSettings::CheckConsistency()
{
    m_FilterMode = std::clamp<SInt32>(m_FilterMode, kTexFilterNearest, kTexFilterTrilinear);
    m_WrapMode = std::clamp<SInt32>(m_WrapMode, kTexWrapRepeat, kTexWrapClamp);
}

// The upper limit is applied last, so it wins over a larger lower one: asking for 8 with limits 4
// and 2 gives max(8, 4) = 8, then min(8, 2) = 2.
int GLTextureSettings::EffectiveAnisotropy() const
{
    if (m_Aniso == 0 || m_FilterMode == kTexFilterNearest)
        return 1;
    // Not std::clamp: limits set the wrong way round (reported, kept) must still give an answer.
    return std::min(std::max(int(m_Aniso), gUserMinAniso), gUserMaxAniso);
}

void GLTextureSettings::Apply(TextureID texture, TextureDimension dimension, bool hasMipMap, int colorSpace) const
{
    // Without a device there is nothing to send to, so the call does nothing.
    if (!HasGfxDevice())
        return;
    CurrentGfxDevice().SetSamplerParams(texture, dimension, m_FilterMode, m_WrapMode, EffectiveAnisotropy(), hasMipMap,
                                        colorSpace);
}

void TextureSettings::SetAnisoLimits(int minAniso, int maxAniso)
{
    gUserMinAniso = minAniso;
    gUserMaxAniso = maxAniso;
    if (minAniso < 1)
        AssertString("gUserMinAniso < 1");
    if (maxAniso > 16)
        AssertString("gUserMaxAniso > 16");
}

void TextureSettings::GetAnisoLimits(int& minAniso, int& maxAniso)
{
    minAniso = gUserMinAniso;
    maxAniso = gUserMaxAniso;
}
