#include "Runtime/Camera/LightRegistry.h"

#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/RenderSettings.h"

// --- Registry and main light ---

LightRegistry::LightRegistry() = default;

LightRegistry::~LightRegistry()
{
    m_Lights.Clear();
    m_MainLight = nullptr;
}

void LightRegistry::AddLight(Light& light)
{
    m_Lights.Append(light.GetLightNode());
    UpdateMainLight(light);
}

void LightRegistry::RemoveLight(Light& light)
{
    light.GetLightNode().Unlink();
    if (&light == m_MainLight)
        FindMainLight();
}

void LightRegistry::UpdateMainLight(Light& light)
{
    const float importance = MainLightImportance(light);
    if (&light == m_MainLight && importance < m_MainLightImportance)
    {
        FindMainLight();
    }
    else if ((m_MainLight == nullptr || importance > m_MainLightImportance) && importance > 0.0f)
    {
        m_MainLight = &light;
        m_MainLightImportance = importance;
    }
}

void LightRegistry::FindMainLight()
{
    m_MainLight = nullptr;
    m_MainLightImportance = 0.0f;
    for (Light& light : m_Lights)
        UpdateMainLight(light);
}

float MainLightImportance(const Light& light)
{
    if (light.GetType() != kLightDirectional || light.GetRenderMode() == kLightRenderModeForceVertex ||
        light.GetEffectiveLightmapping() == kLightmappingBakedOnly)
        return 0.0f;
    const ColorRGBA& color = light.GetColor();
    float importance = (0.3f * color.r + 0.59f * color.g + 0.11f * color.b) * light.GetIntensity();
    if (light.GetShadows() != kShadowNone)
        importance *= 16.0f;
    return importance;
}

namespace
{
// Lights that join while no level is loaded join nothing: this registry stays empty.
LightRegistry& LevelessLightRegistry()
{
    static LightRegistry registry;
    return registry;
}
} // namespace

LightRegistry& GetLightRegistry()
{
    RenderSettings* settings = RenderSettings::Instance();
    return settings != nullptr ? settings->GetLightRegistry() : LevelessLightRegistry();
}
