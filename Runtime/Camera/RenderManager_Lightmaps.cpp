/*
 * Publishes a renderer's lightmap as global state: shader keywords, built-in texture slots, and
 * built-in vector and matrix values of the current device. SetupLightmapForRenderer decides
 * whether a lightmap applies and uses the two helpers for keywords and textures. What it writes
 * stays in force until overwritten, so a loop calls it again whenever the lightmap changes, before
 * setting the pass.
 */
#include "Runtime/Camera/RenderManager.h"

#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/ShaderKeywords.h"
#include "Runtime/Graphics/BuiltinTextures.h"
#include "Runtime/Graphics/LightmapSettings.h"
#include "Runtime/Shaders/TexEnv.h"

namespace
{
void SetLightmapKeywords(bool lightmapped, bool directional)
{
    // The indices are looked up on the first call only and kept for later ones.
    static const int lightmapOff = ShaderKeywordIndex(EngineString("LIGHTMAP_OFF"));
    static const int lightmapOn = ShaderKeywordIndex(EngineString("LIGHTMAP_ON"));
    static const int dirLightmapOff = ShaderKeywordIndex(EngineString("DIRLIGHTMAP_OFF"));
    static const int dirLightmapOn = ShaderKeywordIndex(EngineString("DIRLIGHTMAP_ON"));
    ShaderKeywordMask& keywords = GlobalShaderKeywords();
    // Each pair is switched together, so exactly one keyword of it is on afterwards. Enabling
    // without disabling would leave the previous renderer's choice on as well.
    if (lightmapped)
    {
        keywords.Enable(lightmapOn);
        keywords.Disable(lightmapOff);
    }
    else
    {
        keywords.Enable(lightmapOff);
        keywords.Disable(lightmapOn);
    }
    if (directional)
    {
        keywords.Enable(dirLightmapOn);
        keywords.Disable(dirLightmapOff);
    }
    else
    {
        keywords.Enable(dirLightmapOff);
        keywords.Disable(dirLightmapOn);
    }
}

void BindBuiltinTexture(const FastPropertyName& name, TextureID texture)
{
    // A name without a built-in slot is ignored. An ID of 0 binds black rather than skipping,
    // since otherwise the map of the previous renderer would stay in the slot.
    if (TexEnv* env = GetBuiltinTexEnv(name))
        env->SetTextureID(texture != 0 ? texture : GetBuiltinBlackTextureID(), kTexDim2D, nullptr, CompanionVector());
}
} // namespace

bool SetupLightmapForRenderer(const LightmapSettings* settings, int lightmapIndex, const Vector4f& tilingOffset,
                              bool setMatrix)
{
    // Only the keywords change here; textures and tiling from an earlier call stay in place. The
    // check also guards the GetLightmapTexture lookup below, which uses the same index.
    if (settings == nullptr || !settings->HasLightmapTexture(lightmapIndex))
    {
        SetLightmapKeywords(false, false);
        return false;
    }
    SetLightmapKeywords(true, settings->GetLightmapsMode() == kLightmapsModeDirectional);

    static const FastPropertyName lightmap("tavix_Lightmap");
    static const FastPropertyName indirect("tavix_LightmapInd");
    static const FastPropertyName third("tavix_LightmapThird");
    static const FastPropertyName scaleOffset("tavix_LightmapST");
    static const FastPropertyName matrix("tavix_LightmapMatrix");
    const LightmapTextureIDs& textures = settings->GetLightmapTexture(lightmapIndex);
    BindBuiltinTexture(lightmap, textures.lightmap);
    BindBuiltinTexture(indirect, textures.indirectLightmap);
    BindBuiltinTexture(third, textures.thirdLightmap);

    BuiltinParams& params = CurrentGfxDevice().GetBuiltinParamValues();
    if (scaleOffset.IsBuiltinVector())
        params.GetVector(scaleOffset.BuiltinIndex()) = tilingOffset;
    if (setMatrix && matrix.IsBuiltinMatrix())
    {
        // Fixed-function stages take the scale and offset as a texture matrix.
        Matrix4x4f& m = params.GetMatrix(matrix.BuiltinIndex());
        // Starting from identity clears what the last renderer left. With tilingOffset (0.5, 0.25,
        // 0.1, 0.2), u becomes 0.5u + 0.1 and v becomes 0.25v + 0.2, so (1, 1) maps to (0.6,
        // 0.45).
        m = Matrix4x4f::identity;
        m.Get(0, 0) = tilingOffset.x;
        m.Get(1, 1) = tilingOffset.y;
        m.Get(0, 3) = tilingOffset.z;
        m.Get(1, 3) = tilingOffset.w;
    }
    return true;
}

void SetLightmapFadeForForward()
{
    static const FastPropertyName fade("tavix_LightmapFade");
    // Does nothing when the name is not a built-in vector, as its index would then not refer to
    // one.
    if (fade.IsBuiltinVector())
        CurrentGfxDevice().GetBuiltinParamValues().GetVector(fade.BuiltinIndex()) = Vector4f(1.0f, 1.0f, 1.0f, 1.0f);
}
