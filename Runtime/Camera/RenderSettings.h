#pragma once
// RenderSettings: the level manager (slot 19) of the scene-wide look: fog, ambient light, the strengths of light
// halos and flares, the halo falloff texture, the default spot cookie and the skybox of cameras without a skybox
// component. Fog reaches shaders through four built-in vectors and the process-wide fog mode, loaded when the
// settings are awakened or changed by a script; the ambient colour is read fresh by every draw. Colours are authored
// in gamma space and converted with GammaToActiveColorSpace (Material.h) wherever they reach the device.
//
// The three references are kept as instance IDs and resolved on use; Reset leaves them alone. The level's lights
// live in its light registry, so each new level starts without lights.

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Camera/LightRegistry.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Serialize/TransferMacros.h"

class Material;
class Texture2D;

class RenderSettings : public LevelGameManager
{
    TAVIX_DECLARE_OBJECT_CLASS(RenderSettings, LevelGameManager, kClassIDRenderSettings)
    TAVIX_DECLARE_TRANSFER(RenderSettings)
public:
    RenderSettings(MemLabel label, SInt32 creationMode);

    // The manager of the current scene, or null.
    static RenderSettings* Instance();
    // Registers the renamed ambient field and generates the built-in textures.
    static void InitializeClass();

    void Reset() override;
    // Clamps the fog density and the halo strength into [0, 1]; scripts may set them out of range afterwards.
    void CheckConsistency() override;
    // Binds the attenuation and halo falloff textures, loads the fog values, turns the fixed-function lights off.
    void AwakeObject(AwakeMode awakeMode) override;

    // The ambient colour in the active colour space, halved (alpha too), as the fixed-function ambient.
    void SetDeviceAmbient() const;
    // Loads the four fog vectors of the current device (whether or not fog is on) and the process-wide fog mode.
    void ApplyFog() const;
    // 1 - exp(-(density * distance)^2) while fog is on, whatever the mode; 0 while it is off.
    float GetFogFactor(float distance) const;
    // The scene's spot cookie, else the built-in "Soft.psd"; null when neither exists.
    Texture2D* GetSpotCookie() const;

    // The skybox material of cameras without a skybox component; null when none resolves.
    Material* GetSkyboxMaterial() const;
    // Stores the material's instance ID (0 for null); the next camera draws it.
    void SetSkyboxMaterial(Material* material);

    // Setters of the script interface: each stores the value unchecked, then reloads the fog values.
    void SetUseFog(bool fog);
    void SetFogMode(int mode);
    void SetFogColor(const ColorRGBA& color);
    void SetFogDensity(float density);
    void SetLinearFogStart(float start);
    void SetLinearFogEnd(float end);
    void SetAmbientLight(const ColorRGBA& color);
    void SetHaloStrength(float strength) { m_HaloStrength = strength; }
    void SetFlareStrength(float strength) { m_FlareStrength = strength; }

    bool GetUseFog() const { return m_Fog; }
    int GetFogMode() const { return m_FogMode; }
    const ColorRGBA& GetFogColor() const { return m_FogColor; }
    float GetFogDensity() const { return m_FogDensity; }
    float GetLinearFogStart() const { return m_LinearFogStart; }
    float GetLinearFogEnd() const { return m_LinearFogEnd; }
    const ColorRGBA& GetAmbientLight() const { return m_AmbientLight; }
    float GetHaloStrength() const { return m_HaloStrength; }
    float GetFlareStrength() const { return m_FlareStrength; }
    PPtr<Texture2D> GetHaloTexture() const { return m_HaloTexture; }
    void SetHaloTexture(PPtr<Texture2D> texture) { m_HaloTexture = texture; }
    void SetSpotCookie(PPtr<Texture2D> texture) { m_SpotCookie = texture; }
    LightRegistry& GetLightRegistry() { return m_LightRegistry; }

protected:
    ~RenderSettings() override;

private:
    LightRegistry m_LightRegistry;
    ColorRGBA m_AmbientLight = ColorRGBA(0.2f, 0.2f, 0.2f, 1.0f);
    float m_HaloStrength = 0.5f;
    float m_FlareStrength = 1.0f;
    bool m_Fog = false;
    SInt32 m_FogMode = kFogExp2;
    ColorRGBA m_FogColor = ColorRGBA(0.5f, 0.5f, 0.5f, 1.0f);
    float m_LinearFogStart = 0.0f;
    float m_LinearFogEnd = 300.0f;
    float m_FogDensity = 0.01f;
    PPtr<Texture2D> m_SpotCookie;
    PPtr<Texture2D> m_HaloTexture;
    PPtr<Material> m_SkyboxMaterial;
};

// Forgets the remembered built-in spot cookie (tests that replace the built-in resources).
void ClearBuiltinSpotCookie();

void RegisterClass_RenderSettings();
