#pragma once
// Light: the component that makes a game object a realtime light source. It stores what the author chose (kind,
// colour, intensity, range, spot cone, cookie, shadow settings, halo, flare, pixel or vertex preference, culling
// mask, lightmapping mode) and keeps what the render loops read every frame: the world-to-light matrix and
// position, the final colour, the cookie to bind, the shader keyword of its kind and a ready record for
// fixed-function lighting.
//
// While it is enabled on an active game object of a loaded level it is a member of that level's LightRegistry
// (GetLightRegistry), in the order the lights joined; with no level loaded it joins none. Main thread only; light
// culling may read enabled lights while the main thread renders, and nothing here changes them during rendering.

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/LightRegistry.h"
#include "Runtime/GameCode/Behaviour.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Utilities/IntrusiveList.h"

class Texture;
class Light;
// The lens flare asset: its class lives with the flare renderer; lights only keep and store the reference.
class Flare;
template <> inline const char* PPtrTypeString<Flare>()
{
    return "PPtr<Flare>";
}

enum LightType
{
    kLightSpot = 0,
    kLightDirectional = 1,
    kLightPoint = 2,
    kLightArea = 3,
};

enum LightRenderMode
{
    kLightRenderModeAuto = 0,
    kLightRenderModeForcePixel = 1,
    kLightRenderModeForceVertex = 2,
};

enum LightmappingMode
{
    kLightmappingRealtimeOnly = 0,
    kLightmappingAuto = 1,
    kLightmappingBakedOnly = 2,
};

enum ShadowType
{
    kShadowNone = 0,
    kShadowHard = 1,
    kShadowSoft = 2,
};

enum CookieProjection
{
    kCookieProjectionSpot = 0,
    kCookieProjectionPoint = 1,
    kCookieProjectionDirectionalCookie = 2,
    kCookieProjectionDirectional = 3,
};

// The light keywords hold the first five keyword indices, so one light's keyword is one of bits 0-4.
enum LightKeyword
{
    kLightKeywordSpot = 0,
    kLightKeywordDirectional = 1,
    kLightKeywordDirectionalCookie = 2,
    kLightKeywordPoint = 3,
    kLightKeywordPointCookie = 4,
    kLightKeywordCount = 5,
};

struct ShadowSettings
{
    DECLARE_SERIALIZE(ShadowSettings)
    SInt32 m_Type = kShadowNone;
    SInt32 m_Resolution = -1; // 0-3, or -1 for the quality level's setting
    float m_Strength = 1.0f;
    float m_Bias = 0.05f;
    float m_Softness = 4.0f;
    float m_SoftnessFade = 1.0f;
};

// 25 / range^2: the quadratic term that brings a light to 1/26 at its range. A range of 0 (which the range setter
// allows) gives the largest finite float instead of infinity, so no NaN reaches the device or the approximation.
float LightQuadraticAttenuation(float range);
// The fall-off sampled into the built-in attenuation texture; x = squared distance / squared range.
float LightAttenuationCurve(float x);

class Light : public Behaviour
{
    TAVIX_DECLARE_OBJECT_CLASS(Light, Behaviour, kClassIDLight)
    TAVIX_DECLARE_TRANSFER(Light)
public:
    Light(MemLabel label, SInt32 creationMode);

    // --- Object and Behaviour overrides ---
    void AwakeObject(AwakeMode awakeMode) override;
    // Drops cookies of the wrong kind (and non-square spot cookies, with an error) and clamps the ranges.
    void CheckConsistency() override;
    void Reset() override;
    void JoinUpdateLists() override;
    void LeaveUpdateLists() override;

    // --- Settings ---
    int GetType() const { return m_Type; }
    // Type, colour and intensity changes may move the main light.
    void SetType(int type);
    const ColorRGBA& GetColor() const { return m_Color; }
    void SetColor(const ColorRGBA& color);
    float GetIntensity() const { return m_Intensity; }
    // Kept in [0, 8].
    void SetIntensity(float intensity);
    float GetRange() const { return m_Range; }
    // Negative ranges store 0.
    void SetRange(float range);
    float GetSpotAngle() const { return m_SpotAngle; }
    // Kept in [1, 179].
    void SetSpotAngle(float angle);
    float GetCookieSize() const { return m_CookieSize; }
    void SetCookieSize(float size) { m_CookieSize = size; }
    const ShadowSettings& GetShadowSettings() const { return m_Shadows; }
    ShadowSettings& GetShadowSettingsForEdit() { return m_Shadows; }
    int GetShadows() const { return m_Shadows.m_Type; }
    // Shadows make a directional light a stronger claimant of the main light.
    void SetShadows(int type);
    PPtr<Texture> GetCookie() const { return m_Cookie; }
    void SetCookie(PPtr<Texture> cookie);
    PPtr<Flare> GetFlare() const { return m_Flare; }
    // A new flare takes effect at once while the light is enabled and active.
    void SetFlare(PPtr<Flare> flare);
    bool GetDrawHalo() const { return m_DrawHalo; }
    void SetDrawHalo(bool drawHalo) { m_DrawHalo = drawHalo; }
    bool GetActuallyLightmapped() const { return m_ActuallyLightmapped; }
    void SetActuallyLightmapped(bool baked) { m_ActuallyLightmapped = baked; }
    int GetRenderMode() const { return m_RenderMode; }
    void SetRenderMode(int mode);
    UInt32 GetCullingMask() const { return m_CullingMask.m_Bits; }
    void SetCullingMask(UInt32 mask) { m_CullingMask.m_Bits = mask; }
    int GetLightmapping() const { return m_Lightmapping; }
    void SetLightmapping(int mode) { m_Lightmapping = mode; }

    // --- Derived values ---
    // BakedOnly for area lights; otherwise the lightmapping mode when baked, else RealtimeOnly.
    int GetEffectiveLightmapping() const;
    // False for spot lights of range or angle below 0.001 and point lights of range below 1e-8.
    bool IsValidToRender() const;
    // 1 / (1 + 25 / range^2 * squaredDistance).
    float AttenuateApprox(float squaredDistance) const;
    const Matrix4x4f& GetWorldToLocalMatrix() const { return m_WorldToLocalMatrix; }
    const Vector3f& GetWorldPosition() const { return m_WorldPosition; }
    // The transform's forward direction; +z without a transform.
    Vector3f GetWorldDirection() const;
    const ColorRGBA& GetFinalColor() const { return m_FinalColor; }
    float GetCotanHalfSpotAngle() const { return m_CotanHalfSpotAngle; }
    float GetInvCosHalfSpotAngle() const { return m_InvCosHalfSpotAngle; }
    SInt32 GetCachedCookieID() const { return m_CachedCookie; }
    Texture* GetCachedCookie() const;
    int GetCookieProjection() const { return m_CookieProjection; }
    int GetLightKeyword() const { return m_LightKeyword; }

    // Re-derives cookie, projection, keyword, final colour and spot terms from the settings.
    void UpdateCachedData();
    // Clears bits 0-4 of the global keyword set and sets the light's.
    void SetLightKeyword() const;
    // The cookie matrix from the world-to-light matrix; untouched for directional lights without a cookie.
    void ComputeLightMatrix(const Matrix4x4f& worldToLight, Matrix4x4f& result) const;
    // Sets the built-in "_LightColor0" to the final colour times the factor and, when the cached cookie resolves,
    // the global "_LightTexture0" to it (left as it is otherwise).
    void SetLightColorAndCookie(float factor) const;
    // The fixed-function record, recomputed when stale.
    const FixedLightData& GetFixedLightData();
    bool IsFixedLightDataValid() const { return m_FixedLightDataValid != 0; }
    // Hands the record to the device's fixed-function light of the index.
    void SetupFixedLight(int index);

    // The transform moved: refresh the world-to-light matrix and position while in the lists.
    void OnTransformChanged();

    ListNode<Light>& GetLightNode() { return m_LightNode; }

    static void InitializeClass();

protected:
    ~Light() override;

private:
    void UpdateTransformInfo();
    void UpdateSpotTerms();
    void ComputeFixedLightData();
    // The light's halo record follows its drawing flag, colour, range and position (Light_Halo.cpp); it goes while
    // the light is disabled or inactive.
    void UpdateHalo();
    void RemoveHalo();
    // The same for the light's lens flare (Light_Flare.cpp).
    void UpdateFlare();
    void RemoveFlare();

    // Stored.
    SInt32 m_Type = kLightPoint;
    ColorRGBA m_Color{1.0f, 1.0f, 1.0f, 1.0f};
    float m_Intensity = 1.0f;
    float m_Range = 10.0f;
    float m_SpotAngle = 30.0f;
    float m_CookieSize = 10.0f;
    ShadowSettings m_Shadows;
    PPtr<Texture> m_Cookie;
    bool m_DrawHalo = false;
    bool m_ActuallyLightmapped = false;
    PPtr<Flare> m_Flare;
    SInt32 m_RenderMode = kLightRenderModeAuto;
    BitField m_CullingMask{0xFFFFFFFFu};
    SInt32 m_Lightmapping = kLightmappingAuto;

    // Derived.
    ListNode<Light> m_LightNode{this};
    Matrix4x4f m_WorldToLocalMatrix = Matrix4x4f::identity;
    Vector3f m_WorldPosition = Vector3f::zero;
    ColorRGBA m_FinalColor{1.0f, 1.0f, 1.0f, 1.0f};
    float m_CotanHalfSpotAngle = 0.0f;
    float m_InvCosHalfSpotAngle = 0.0f;
    SInt32 m_CachedCookie = 0;
    SInt32 m_CookieProjection = kCookieProjectionPoint;
    SInt32 m_LightKeyword = kLightKeywordDirectional;
    SInt32 m_HaloHandle = 0;
    SInt32 m_FlareHandle = -1;
    FixedLightData m_FixedLightData;
    UInt8 m_FixedLightDataValid = 0;
};

void RegisterClass_Light();
