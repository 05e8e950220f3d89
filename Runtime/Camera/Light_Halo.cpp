// A light's halo: a record of the scene's halo manager while the light draws one, scaled by the scene's halo
// strength.

#include "Runtime/Camera/HaloManager.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/GameCode/GameObject.h"

// Adds, refreshes or removes the halo record to match the light's present state; here handle 0,
// not -1, means no record.
void Light::UpdateHalo()
{
    HaloManager* manager = HaloManager::Instance();
    GameObject* gameObject = ResolveGameObject();
    if (!m_DrawHalo || !GetEnabled() || !IsActive() || manager == nullptr || gameObject == nullptr)
    {
        RemoveHalo();
        return;
    }
    const RenderSettings* settings = RenderSettings::Instance();
    const float strength = settings != nullptr ? settings->GetHaloStrength() : 0.5f;
    if (m_HaloHandle == 0)
        m_HaloHandle = manager->AddHalo();
    // AddHalo may give no record; the handle then stays 0 and the next update tries again.
    if (m_HaloHandle == 0)
        return;
    // With strength 0.5, intensity 2 and alpha 0.5 the scale is 0.5, so red 1 becomes 0.5 and
    // alpha 0.25.
    const float scale = strength * m_Intensity * m_Color.a;
    const ColorRGBA scaled(m_Color.r * scale, m_Color.g * scale, m_Color.b * scale, m_Color.a * scale);
    manager->UpdateHalo(m_HaloHandle, m_WorldPosition, ColorRGBA32(scaled), m_Range * strength,
                        1u << gameObject->GetLayer());
}

void Light::RemoveHalo()
{
    if (m_HaloHandle == 0)
        return;
    if (HaloManager* manager = HaloManager::Instance())
        manager->DeleteHalo(m_HaloHandle);
    // The handle is dropped even when the manager is already gone.
    m_HaloHandle = 0;
}
