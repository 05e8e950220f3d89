/*
 * Stores the scene-wide look settings and pushes fog and ambient light to the graphics device.
 * Loaded values arrive through Transfer and reach the device when AwakeObject calls ApplyFog; the
 * fog setters store a member and call ApplyFog again. The ambient colour takes its own path
 * through SetDeviceAmbient. The built-in spot cookie is remembered by instance ID for the whole
 * process, not per settings object.
 */
#include "Runtime/Camera/RenderSettings.h"

#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/BuiltinTextures.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Persistence/DefaultResources.h"
#include "Runtime/Serialize/SerializeTraitsEngineTypes.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Serialize/TransferImplementation.h"
#include "Runtime/Shaders/FixedFunctionValues.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/RuntimePropertySheet.h"

#include <algorithm>
#include <cmath>

namespace
{
// Carried into trees and files unchanged; the reader does not act on it.
constexpr TransferMetaFlags kRenderSettingsMetaFlags = TransferMetaFlags(0x800);

// Instance ID of the built-in spot cookie once looked up; asked again whenever it stops resolving.
SInt32 s_BuiltinSpotCookie = 0;

// Writes straight into the device's parameter storage through the returned reference. A name that
// is not a built-in vector is ignored.
void SetBuiltinVector(GfxDevice& device, const char* name, const Vector4f& value)
{
    const FastPropertyName property(name);
    if (property.IsBuiltinVector())
        device.GetBuiltinParamValues().GetVector(property.BuiltinIndex()) = value;
}

void SetGlobalTexture(const char* name, Texture* texture)
{
    // Without a global property sheet the texture is not bound at all; nothing queues it for
    // later.
    if (GlobalPropertySheet != nullptr)
        GlobalPropertySheet->SetTexture(FastPropertyName(name), texture);
}
} // namespace

TAVIX_IMPLEMENT_OBJECT_CLASS_WITH_HOOKS(RenderSettings, kConcreteClass, &RenderSettings::InitializeClass, nullptr)

void RenderSettings::InitializeClass()
{
    // Data saved with the field name m_Ambient is read into m_AmbientLight.
    SafeBinaryRead::RegisterRenamedField("RenderSettings", "m_Ambient", "m_AmbientLight");
}

RenderSettings::RenderSettings(MemLabel label, SInt32 creationMode) : LevelGameManager(label, creationMode) {}

RenderSettings::~RenderSettings() = default;

RenderSettings* RenderSettings::Instance()
{
    GameManager* manager = GetManagerSlot(kRenderSettingsSlot);
    // The slot's class is checked before the unchecked cast, so a manager of another class gives
    // null.
    return Object::ClassDerivesFrom(manager, kClassID) ? static_cast<RenderSettings*>(manager) : nullptr;
}

// The order of these calls is the order of the fields in the serialized data, and the names
// identify them, so neither can change freely.
template <class TransferFunction> void RenderSettings::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Fog, "m_Fog", kRenderSettingsMetaFlags);
    // The bool before this leaves the position unaligned for the colour that follows.
    transfer.Align();
    transfer.Transfer(m_FogColor, "m_FogColor", kRenderSettingsMetaFlags);
    transfer.TransferAsInt(m_FogMode, "m_FogMode", kRenderSettingsMetaFlags);
    transfer.Transfer(m_FogDensity, "m_FogDensity", kRenderSettingsMetaFlags);
    transfer.Transfer(m_LinearFogStart, "m_LinearFogStart", kRenderSettingsMetaFlags);
    transfer.Transfer(m_LinearFogEnd, "m_LinearFogEnd", kRenderSettingsMetaFlags);
    transfer.Transfer(m_AmbientLight, "m_AmbientLight", kRenderSettingsMetaFlags);
    transfer.Transfer(m_SkyboxMaterial, "m_SkyboxMaterial", kRenderSettingsMetaFlags);
    TRANSFER(m_HaloStrength);
    TRANSFER(m_FlareStrength);
    TRANSFER(m_HaloTexture);
    TRANSFER(m_SpotCookie);
}

TAVIX_IMPLEMENT_TRANSFER(RenderSettings)

void RenderSettings::Reset()
{
    Super::Reset();
    // These values repeat the member initialisers in the class; change both together.
    m_AmbientLight = ColorRGBA(0.2f, 0.2f, 0.2f, 1.0f);
    m_HaloStrength = 0.5f;
    m_FlareStrength = 1.0f;
    m_Fog = false;
    m_FogMode = kFogExp2;
    m_FogColor = ColorRGBA(0.5f, 0.5f, 0.5f, 1.0f);
    m_LinearFogStart = 0.0f;
    m_LinearFogEnd = 300.0f;
    m_FogDensity = 0.01f;
}

void RenderSettings::CheckConsistency()
{
    Super::CheckConsistency();
    // Only these two values are limited; flare strength and the linear fog distances stay as
    // loaded.
    m_FogDensity = std::clamp(m_FogDensity, 0.0f, 1.0f);
    m_HaloStrength = std::clamp(m_HaloStrength, 0.0f, 1.0f);
}

void RenderSettings::AwakeObject(AwakeMode awakeMode)
{
    Super::AwakeObject(awakeMode);
    SetGlobalTexture("_LightTextureB0", GetBuiltinAttenuationTexture());
    // Loading fills the members without going through the setters, so the fog has to be applied
    // here.
    ApplyFog();
    Texture2D* halo = m_HaloTexture;
    // A scene without its own halo texture, or whose texture no longer resolves, uses the built-in
    // radial falloff.
    SetGlobalTexture("_HaloFalloff", halo != nullptr ? halo : GetBuiltinRadialFalloffTexture());
    if (HasGfxDevice())
        CurrentGfxDevice().DisableLightsFrom(0);
}

void RenderSettings::SetDeviceAmbient() const
{
    const ColorRGBA ambient = GammaToActiveColorSpace(m_AmbientLight);
    // The halving follows the colour space conversion: a converted 0.2 is sent as 0.1.
    const float color[4] = {ambient.r * 0.5f, ambient.g * 0.5f, ambient.b * 0.5f, ambient.a * 0.5f};
    CurrentGfxDevice().SetAmbientColor(color);
}

void RenderSettings::ApplyFog() const
{
    // Without a device the vectors are skipped, but the fog mode below is still updated.
    if (HasGfxDevice())
    {
        GfxDevice& device = CurrentGfxDevice();
        const ColorRGBA color = GammaToActiveColorSpace(m_FogColor);
        // Each scalar is repeated in all four components, so a shader reads the same value from
        // any of them.
        SetBuiltinVector(device, "tavix_FogStart",
                         Vector4f(m_LinearFogStart, m_LinearFogStart, m_LinearFogStart, m_LinearFogStart));
        SetBuiltinVector(device, "tavix_FogEnd",
                         Vector4f(m_LinearFogEnd, m_LinearFogEnd, m_LinearFogEnd, m_LinearFogEnd));
        SetBuiltinVector(device, "tavix_FogDensity", Vector4f(m_FogDensity, m_FogDensity, m_FogDensity, m_FogDensity));
        SetBuiltinVector(device, "tavix_FogColor", Vector4f(color.r, color.g, color.b, color.a));
    }
    // Any mode is passed on: passes key their cached state on it by equality and the device ignores unknown modes.
    GlobalFogMode = m_Fog ? m_FogMode : kFogDisabled;
}

float RenderSettings::GetFogFactor(float distance) const
{
    if (!m_Fog)
        return 0.0f;
    // With the default density 0.01, a distance of 100 gives 1 and a factor of about 0.63; at 300
    // the factor is about 0.9999.
    const float scaled = m_FogDensity * distance;
    return 1.0f - std::exp(-(scaled * scaled));
}

Texture2D* RenderSettings::GetSpotCookie() const
{
    if (Texture2D* cookie = m_SpotCookie)
        return cookie;
    if (s_BuiltinSpotCookie != 0)
    {
        // The remembered ID may have stopped resolving, for example after its texture was
        // destroyed; control then falls through to a new lookup.
        if (Texture2D* builtin = PPtr<Texture2D>(s_BuiltinSpotCookie))
            return builtin;
    }
    Object* resource = DefaultResources::Instance().GetResource(kClassIDTexture2D, "Soft.psd");
    // A failed lookup stores 0, so the next call asks for the resource again instead of
    // remembering the failure.
    s_BuiltinSpotCookie = resource != nullptr ? resource->GetInstanceID() : 0;
    return PPtr<Texture2D>(s_BuiltinSpotCookie);
}

void ClearBuiltinSpotCookie()
{
    // The next GetSpotCookie that needs the built-in cookie then looks it up by name again.
    s_BuiltinSpotCookie = 0;
}

Material* RenderSettings::GetSkyboxMaterial() const
{
    return m_SkyboxMaterial;
}

void RenderSettings::SetSkyboxMaterial(Material* material)
{
    m_SkyboxMaterial = PPtr<Material>(material);
}

void RenderSettings::SetUseFog(bool fog)
{
    // The member must be set first, because ApplyFog reads the members; the same holds for the
    // setters below.
    m_Fog = fog;
    ApplyFog();
}

void RenderSettings::SetFogMode(int mode)
{
    m_FogMode = mode;
    ApplyFog();
}

void RenderSettings::SetFogColor(const ColorRGBA& color)
{
    m_FogColor = color;
    ApplyFog();
}

void RenderSettings::SetFogDensity(float density)
{
    m_FogDensity = density;
    ApplyFog();
}

void RenderSettings::SetLinearFogStart(float start)
{
    m_LinearFogStart = start;
    ApplyFog();
}

void RenderSettings::SetLinearFogEnd(float end)
{
    m_LinearFogEnd = end;
    ApplyFog();
}

void RenderSettings::SetAmbientLight(const ColorRGBA& color)
{
    m_AmbientLight = color;
    // ApplyFog does not read the ambient colour; the new value reaches the device with the next
    // SetDeviceAmbient.
    ApplyFog();
}
