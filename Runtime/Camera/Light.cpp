/*
 * Turns a light's stored settings and its transform into the values that rendering reads. Setters,
 * loading and transform messages change the source values, then either rebuild the derived ones at
 * once (cookie, projection, keyword, final colour, spot terms) or mark the fixed-function record
 * stale, to be recomputed when next asked for. Joining the update lists reads the transform and
 * enters the light in the level's registry; changes that bear on the main light make that registry
 * elect again. The matrix, colour and keyword methods work from the derived values, so those must
 * be current before a light is set up for drawing.
 */
#include "Runtime/Camera/Light.h"

#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/GfxDevice/ColorSpace.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/ShaderKeywords.h"
#include "Runtime/GfxDevice/StaticPropertyName.h"
#include "Runtime/Graphics/BuiltinTextures.h"
#include "Runtime/Graphics/CubemapTexture.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Math/ColorSpaceConversion.h"
#include "Runtime/Math/FloatConversion.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Serialize/SerializeTraitsEngineTypes.h"
#include "Runtime/Serialize/TransferImplementation.h"
#include "Runtime/Shaders/RuntimePropertySheet.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace
{
constexpr TransferMetaFlags kLightMetaFlags = TransferMetaFlags(0x800);

// The cast relies on InitializeClass registering this handler under Light's own class ID.
void HandleTransformChanged(Object* receiver, int, MessageArgument*)
{
    static_cast<Light*>(receiver)->OnTransformChanged();
}

// The light's claim on the main light changed: the registry holding it elects again.
void UpdateMainLightOf(Light& light)
{
    // Both tests are needed: a light that joined while there were no RenderSettings is in the
    // update lists but attached to no registry.
    if (light.IsInUpdateLists() && light.GetLightNode().is_attached())
        GetLightRegistry().UpdateMainLight(light);
}
} // namespace

// --- Attenuation ---

float LightQuadraticAttenuation(float range)
{
    // A range of 10 gives 0.25. The finite test also catches tiny ranges whose square underflows
    // or whose quotient overflows, not just a range of exactly 0.
    const float attenuation = 25.0f / (range * range);
    return std::isfinite(attenuation) ? attenuation : FLT_MAX;
}

// Follows 1 / (1 + 25x) up to x = 0.64, which is 80% of the range because x is a squared ratio,
// then fades linearly in x so that the light ends at 0 instead of 1/26. For x = 0.82 the base is 1
// / 21.5 = 0.0465 and the fade 1 - 0.18 / 0.36 = 0.5, giving about 0.023.
float LightAttenuationCurve(float x)
{
    const float a = 1.0f / (1.0f + 25.0f * x);
    const float c = 0.8f * 0.8f;
    if (x < c)
        return a;
    if (x > 1.0f)
        return 0.0f;
    return a * (1.0f - (x - c) / (1.0f - c));
}

// --- Stored form ---

template <class TransferFunction> void ShadowSettings::Transfer(TransferFunction& transfer)
{
    transfer.TransferAsInt(m_Type, "m_Type", kLightMetaFlags);
    TRANSFER_AS_INT(m_Resolution);
    TRANSFER(m_Strength);
    TRANSFER(m_Bias);
    TRANSFER(m_Softness);
    TRANSFER(m_SoftnessFade);
}

template <class TransferFunction> void Light::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    // Set before the version query further down, which decides how the cookie size is obtained.
    transfer.SetVersion(3);
    transfer.TransferAsInt(m_Type, "m_Type", kLightMetaFlags);
    transfer.Transfer(m_Color, "m_Color", kLightMetaFlags);
    TRANSFER(m_Intensity);
    transfer.Transfer(m_Range, "m_Range", kLightMetaFlags);
    // Must be transferred before the cookie size, which older data derives from it: a stored angle
    // of 30 gives a cookie size of 60.
    transfer.Transfer(m_SpotAngle, "m_SpotAngle", kLightMetaFlags);
    // Before version 3 the cookie of a directional light was sized by its spot angle.
    if (transfer.StoredVersionAtMost(2))
        m_CookieSize = 2.0f * m_SpotAngle;
    else
        TRANSFER(m_CookieSize);
    TRANSFER(m_Shadows);
    TRANSFER(m_Cookie);
    transfer.Transfer(m_DrawHalo, "m_DrawHalo", kLightMetaFlags);
    TRANSFER(m_ActuallyLightmapped);
    transfer.Align();
    TRANSFER(m_Flare);
    TRANSFER_AS_INT(m_RenderMode);
    TRANSFER(m_CullingMask);
    TRANSFER_AS_INT(m_Lightmapping);
}

TAVIX_IMPLEMENT_TRANSFER(Light)

// --- Lifecycle ---

Light::Light(MemLabel label, SInt32 creationMode) : Behaviour(label, creationMode)
{
    // The record's first content; stale until first asked for.
    m_FixedLightData.position[3] = 1.0f;
    m_FixedLightData.spotDirection[2] = 1.0f;
    m_FixedLightData.spotDirection[3] = 1.0f;
    m_FixedLightData.color[3] = 1.0f;
    m_FixedLightData.spotAngle = 0.0f;
    m_FixedLightData.lightType = kLightDirectional;
}

Light::~Light()
{
    // Leaves the registry's list before the memory goes, so the list keeps no node of a destroyed
    // light.
    m_LightNode.Unlink();
}

void Light::InitializeClass()
{
    AddClassMessageHandler(kClassID, kOnTransformChanged, &HandleTransformChanged, MessageIdentifier::kIntParameter);
}

void Light::Reset()
{
    Super::Reset();
    m_Type = kLightPoint;
    m_Color = ColorRGBA(1.0f, 1.0f, 1.0f, 1.0f);
    m_Intensity = 1.0f;
    m_Range = 10.0f;
    m_SpotAngle = 30.0f;
    m_CookieSize = 10.0f;
    m_Shadows = ShadowSettings();
    m_DrawHalo = false;
    m_RenderMode = kLightRenderModeAuto;
    m_CullingMask.m_Bits = 0xFFFFFFFFu;
    m_Lightmapping = kLightmappingAuto;
    UpdateSpotTerms();
}

void Light::AwakeObject(AwakeMode awakeMode)
{
    Super::AwakeObject(awakeMode);
    // A light being read from file skips this step, as JoinUpdateLists reads the transform and
    // registers the light. An inactive or disabled light has no claim to refresh.
    if ((awakeMode & kAwakeReadFromFileBit) == 0 && GetEnabled() && IsActive())
    {
        UpdateTransformInfo();
        UpdateMainLightOf(*this);
    }
    // Loading writes the fields without going through the setters, so everything derived from them
    // is rebuilt whatever the awake mode.
    m_FixedLightDataValid = 0;
    UpdateCachedData();
}

void Light::CheckConsistency()
{
    Super::CheckConsistency();
    if (Texture* cookie = m_Cookie)
    {
        const bool cube = Object::ClassDerivesFrom(cookie, kClassIDCubemap);
        // A point light needs a cubemap and the other types need a texture that is not one, so a
        // mismatch in either direction drops the cookie.
        if (cube != (m_Type == kLightPoint))
        {
            m_Cookie = PPtr<Texture>();
        }
        else if (m_Type == kLightSpot && cookie->GetDataWidth() != cookie->GetDataHeight())
        {
            ErrorStringObject("Spotlight cookies must be square (width and height must be equal)", this);
            m_Cookie = PPtr<Texture>();
        }
    }
    m_Range = std::max(m_Range, 0.0f);
    // The limits keep UpdateSpotTerms finite: at 0 degrees it would divide by a sine of 0, and at
    // 180 by a cosine of practically 0.
    m_SpotAngle = std::max(std::min(m_SpotAngle, 179.0f), 1.0f);
    m_CookieSize = std::max(m_CookieSize, 0.0f);
    m_Shadows.m_Bias = std::clamp(m_Shadows.m_Bias, 0.0f, 10.0f);
    m_Shadows.m_Softness = std::clamp(m_Shadows.m_Softness, 1.0f, 8.0f);
    m_Shadows.m_SoftnessFade = std::clamp(m_Shadows.m_SoftnessFade, 0.1f, 5.0f);
}

void Light::JoinUpdateLists()
{
    // The transform is read first so that the registry, halo and flare start from the current
    // position. Without RenderSettings the light joins no registry, but its halo and flare are
    // still updated.
    UpdateTransformInfo();
    if (RenderSettings* settings = RenderSettings::Instance())
        settings->GetLightRegistry().AddLight(*this);
    UpdateHalo();
    UpdateFlare();
}

void Light::LeaveUpdateLists()
{
    // Tests the node and not the settings, since the light may have joined without entering a
    // registry.
    if (m_LightNode.is_attached())
        GetLightRegistry().RemoveLight(*this);
    RemoveHalo();
    RemoveFlare();
}

void Light::OnTransformChanged()
{
    if (IsInUpdateLists())
    {
        UpdateTransformInfo();
        UpdateCachedData();
    }
    // Cleared even outside the lists, because the record's direction is read from the transform
    // when it is computed. The cached matrix and position can wait, as JoinUpdateLists refreshes
    // them.
    m_FixedLightDataValid = 0;
}

// --- Setters ---

void Light::SetType(int type)
{
    m_Type = type;
    m_FixedLightDataValid = 0;
    UpdateCachedData();
    UpdateMainLightOf(*this);
}

void Light::SetColor(const ColorRGBA& color)
{
    m_Color = color;
    m_FixedLightDataValid = 0;
    // Runs before the election, so that whatever reads the final colour there gets the new one.
    UpdateCachedData();
    UpdateMainLightOf(*this);
}

void Light::SetIntensity(float intensity)
{
    m_Intensity = std::clamp(intensity, 0.0f, 8.0f);
    m_FixedLightDataValid = 0;
    UpdateCachedData();
    UpdateMainLightOf(*this);
}

void Light::SetShadows(int type)
{
    m_Shadows.m_Type = type;
    // Neither the cached data nor the fixed-function record depends on the shadow type, so only
    // the main light is reconsidered.
    UpdateMainLightOf(*this);
}

void Light::SetRange(float range)
{
    // Written as a test for greater than 0, so a NaN range also becomes 0.
    m_Range = range > 0.0f ? range : 0.0f;
    m_FixedLightDataValid = 0;
    UpdateCachedData();
}

void Light::SetSpotAngle(float angle)
{
    m_SpotAngle = angle;
    // Does the clamping, so an angle of 200 is stored as 179; it has to come before the spot terms
    // are derived.
    CheckConsistency();
    m_FixedLightDataValid = 0;
    UpdateCachedData();
}

void Light::SetCookie(PPtr<Texture> cookie)
{
    if (cookie == m_Cookie)
        return;
    m_Cookie = cookie;
    // May drop the new cookie again if it does not suit the light type, so the cache is rebuilt
    // afterwards from what is left. The fixed-function record holds no cookie and stays valid.
    CheckConsistency();
    UpdateCachedData();
}

void Light::SetRenderMode(int mode)
{
    m_RenderMode = mode;
    m_FixedLightDataValid = 0;
}

// --- Derived values ---

int Light::GetEffectiveLightmapping() const
{
    if (m_Type == kLightArea)
        return kLightmappingBakedOnly;
    return m_ActuallyLightmapped ? m_Lightmapping : kLightmappingRealtimeOnly;
}

bool Light::IsValidToRender() const
{
    if (m_Type == kLightSpot)
        return m_Range >= 0.001f && m_SpotAngle >= 0.001f;
    if (m_Type == kLightPoint)
        return m_Range >= 1e-8f;
    return true;
}

float Light::AttenuateApprox(float squaredDistance) const
{
    // For range 10 and squared distance 100 this is 1 / (1 + 0.25 * 100) = 1/26. Unlike
    // LightAttenuationCurve it does not drop to 0 at the range. With range 0 the finite
    // coefficient gives 1 at distance 0, where infinity times 0 would be NaN.
    return 1.0f / (1.0f + LightQuadraticAttenuation(m_Range) * squaredDistance);
}

Vector3f Light::GetWorldDirection() const
{
    const GameObject* gameObject = ResolveGameObject();
    const Transform* transform = gameObject != nullptr ? gameObject->FindComponent<Transform>() : nullptr;
    return transform != nullptr ? transform->TransformDirection(Vector3f(0.0f, 0.0f, 1.0f))
                                : Vector3f(0.0f, 0.0f, 1.0f);
}

Texture* Light::GetCachedCookie() const
{
    // The cache holds an instance ID and not a pointer, so the texture is looked up on each call
    // and callers must allow for null.
    return PPtr<Texture>(m_CachedCookie).Get();
}

void Light::UpdateTransformInfo()
{
    const GameObject* gameObject = ResolveGameObject();
    const Transform* transform = gameObject != nullptr ? gameObject->FindComponent<Transform>() : nullptr;
    // Without a transform the previous matrix and position are kept.
    if (transform == nullptr)
        return;
    m_WorldToLocalMatrix = transform->GetRigidWorldToLocalMatrix();
    m_WorldPosition = transform->GetPosition();
}

void Light::UpdateSpotTerms()
{
    // Converts the full angle in degrees to half of it in radians. An angle of 90 gives 0.785, a
    // cotangent of 1 and an inverse cosine of about 1.414.
    const float half = m_SpotAngle / 360.0f * 2.0f * kPI / 2.0f;
    m_CotanHalfSpotAngle = std::cos(half) / std::sin(half);
    m_InvCosHalfSpotAngle = 1.0f / std::cos(half);
}

void Light::UpdateCachedData()
{
    Texture* cookie = m_Cookie;
    switch (m_Type)
    {
    case kLightSpot:
        // Without a cookie of its own a spot light takes the scene's spot cookie once the scene settings
        // provide one.
        m_CachedCookie = cookie != nullptr ? cookie->GetInstanceID() : 0;
        m_CookieProjection = kCookieProjectionSpot;
        m_LightKeyword = kLightKeywordSpot;
        break;
    case kLightDirectional:
        m_CachedCookie = cookie != nullptr ? cookie->GetInstanceID() : 0;
        // Projection and keyword switch together on the presence of a cookie, so the matrix from
        // ComputeLightMatrix matches the chosen shader variant.
        m_CookieProjection = cookie != nullptr ? kCookieProjectionDirectionalCookie : kCookieProjectionDirectional;
        m_LightKeyword = cookie != nullptr ? kLightKeywordDirectionalCookie : kLightKeywordDirectional;
        break;
    case kLightPoint:
        if (cookie == nullptr)
        {
            // A point light without a cookie puts the built-in fall-off texture in the cookie's
            // place. The projection is the same either way; the keyword tells the two cases apart.
            Texture2D* attenuation = GetBuiltinAttenuationTexture();
            m_CachedCookie = attenuation != nullptr ? attenuation->GetInstanceID() : 0;
        }
        else
        {
            m_CachedCookie = cookie->GetInstanceID();
        }
        m_CookieProjection = kCookieProjectionPoint;
        m_LightKeyword = cookie != nullptr ? kLightKeywordPointCookie : kLightKeywordPoint;
        break;
    // Area lights come here and keep the cookie, projection and keyword they had before.
    default:
        break;
    }

    // The conversion must precede the intensity. In linear space a channel of 0.5 becomes about
    // 0.214 and, at intensity 2, 0.43; scaling first would give 1.0. Alpha is scaled but never
    // converted.
    ColorRGBA color = m_Color;
    if (CurrentColorSpace() == kLinearColorSpace)
    {
        color.r = GammaToLinearSpace(color.r);
        color.g = GammaToLinearSpace(color.g);
        color.b = GammaToLinearSpace(color.b);
    }
    m_FinalColor =
        ColorRGBA(color.r * m_Intensity, color.g * m_Intensity, color.b * m_Intensity, color.a * m_Intensity);
    UpdateSpotTerms();
}

void Light::SetLightKeyword() const
{
    ShaderKeywordMask& keywords = GlobalShaderKeywords();
    // Clearing all five light bits first keeps a previous light's keyword from staying on beside
    // this one. With bits 1 and 5 set and keyword 3, the result is bits 3 and 5.
    keywords.SetBits((keywords.Bits() & ~UInt64(0x1F)) | ShaderKeywordMask::Bit(m_LightKeyword));
}

void Light::ComputeLightMatrix(const Matrix4x4f& worldToLight, Matrix4x4f& result) const
{
    // The spot and point cases need a range above 0; IsValidToRender turns away lights of those
    // types without one.
    const float invRange = 1.0f / m_Range;
    Matrix4x4f scale;
    switch (m_CookieProjection)
    {
    case kCookieProjectionSpot:
    {
        scale.MakeScale(Vector3f(invRange, invRange, invRange));
        Matrix4x4f projection = Matrix4x4f::identity;
        projection.m_Data[15] = 0.0f;
        // Makes w equal z times 2 * tan(half angle), so that x / w and y / w run from -0.5 to 0.5
        // across the cone. At 90 degrees w is 2z, and a point on the edge, where x = z, lands on
        // 0.5.
        projection.m_Data[11] = 2.0f / m_CotanHalfSpotAngle;
        result = projection * (scale * worldToLight);
        break;
    }
    case kCookieProjectionPoint:
        scale.MakeScale(Vector3f(invRange, invRange, invRange));
        result = scale * worldToLight;
        break;
    case kCookieProjectionDirectionalCookie:
    {
        const float invSize = 1.0f / m_CookieSize;
        // Flattens z and maps the cookie's width to one unit; the offset, applied after the scale,
        // moves the centre to 0.5. For size 10, x = -5 gives 0 and x = 5 gives 1.
        scale.MakeScale(Vector3f(invSize, invSize, 0.0f));
        Matrix4x4f offset;
        offset.MakeTranslation(Vector3f(0.5f, 0.5f, 0.0f));
        result = offset * (scale * worldToLight);
        break;
    }
    default:
        break;
    }
}

// Reads the cached position and final colour, so UpdateTransformInfo and UpdateCachedData must
// have run after the last change. The fourth position component tells a point (1) from a direction
// (0), and a spot angle of -1 marks a light without a cone.
void Light::ComputeFixedLightData()
{
    FixedLightData& data = m_FixedLightData;
    data.lightType = m_Type;
    switch (m_Type)
    {
    case kLightSpot:
    case kLightPoint:
    {
        data.position[0] = m_WorldPosition.x;
        data.position[1] = m_WorldPosition.y;
        data.position[2] = m_WorldPosition.z;
        data.position[3] = 1.0f;
        data.quadAtten = LightQuadraticAttenuation(m_Range);
        if (m_Type == kLightSpot)
        {
            const Vector3f forward = GetWorldDirection();
            data.spotDirection[0] = forward.x;
            data.spotDirection[1] = forward.y;
            data.spotDirection[2] = forward.z;
            data.spotDirection[3] = 0.0f;
            data.spotAngle = m_SpotAngle;
        }
        else
        {
            data.spotDirection[0] = 1.0f;
            data.spotDirection[1] = data.spotDirection[2] = data.spotDirection[3] = 0.0f;
            data.spotAngle = -1.0f;
        }
        break;
    }
    case kLightDirectional:
    {
        const Vector3f forward = GetWorldDirection();
        data.position[0] = forward.x;
        data.position[1] = forward.y;
        data.position[2] = forward.z;
        data.position[3] = 0.0f;
        data.quadAtten = 0.0f;
        data.spotAngle = -1.0f;
        data.spotDirection[0] = 1.0f;
        data.spotDirection[1] = data.spotDirection[2] = data.spotDirection[3] = 0.0f;
        break;
    }
    // For an area light just the type, colour and range are refreshed; position, attenuation and
    // spot fields keep their earlier content.
    case kLightArea:
        break;
    default:
        ErrorStringObject("Unsupported light type", this);
        break;
    }
    data.color[0] = m_FinalColor.r;
    data.color[1] = m_FinalColor.g;
    data.color[2] = m_FinalColor.b;
    data.color[3] = m_FinalColor.a;
    // The device's fourth field carries the range.
    data.unused = m_Range;
}

void Light::SetLightColorAndCookie(float factor) const
{
    // Function-local statics, so the names are built on the first call and reused by later ones.
    static const FastPropertyName lightColor("_LightColor0");
    static const StaticPropertyName lightTexture("_LightTexture0");
    GfxDevice& device = CurrentGfxDevice();
    if (lightColor.IsBuiltinVector())
        device.GetBuiltinParamValues().GetVector(lightColor.BuiltinIndex()) = Vector4f(
            m_FinalColor.r * factor, m_FinalColor.g * factor, m_FinalColor.b * factor, m_FinalColor.a * factor);
    if (Texture* cookie = GetCachedCookie(); cookie != nullptr && GlobalPropertySheet != nullptr)
        GlobalPropertySheet->SetTexture(lightTexture, cookie);
}

const FixedLightData& Light::GetFixedLightData()
{
    if (!m_FixedLightDataValid)
    {
        ComputeFixedLightData();
        m_FixedLightDataValid = 1;
    }
    // Refers to the member itself, so its content changes with the next recomputation; copy it to
    // keep a snapshot.
    return m_FixedLightData;
}

void Light::SetupFixedLight(int index)
{
    CurrentGfxDevice().SetFixedLight(index, GetFixedLightData());
}

TAVIX_IMPLEMENT_OBJECT_CLASS_WITH_HOOKS(Light, kConcreteClass, &Light::InitializeClass, nullptr)
