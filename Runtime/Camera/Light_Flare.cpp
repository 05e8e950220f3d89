// A light's lens flare: a record of the flare manager while the light has a flare, at the scene's flare strength.

#include "Runtime/Camera/Flare.h"
#include "Runtime/Camera/FlareManager.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"

// On a disabled or inactive light this stores the reference and nothing more; the record is left
// for a later UpdateFlare.
void Light::SetFlare(PPtr<Flare> flare)
{
    if (flare.GetInstanceID() == m_Flare.GetInstanceID())
        return;
    m_Flare = flare;
    if (GetEnabled() && IsActive())
        UpdateFlare();
}

// Brings the manager's record in line with the light. It can be called repeatedly: an existing
// handle is reused, so the light never holds two records.
void Light::UpdateFlare()
{
    Flare* flare = m_Flare;
    GameObject* gameObject = ResolveGameObject();
    // Clearing the flare ends here too, which is how SetFlare with a null flare drops the old
    // record.
    if (flare == nullptr || gameObject == nullptr || !GetEnabled() || !IsActive())
    {
        RemoveFlare();
        return;
    }
    FlareManager& manager = FlareManager::Get();
    if (m_FlareHandle == -1)
        m_FlareHandle = manager.AddFlare();
    const RenderSettings* settings = RenderSettings::Instance();
    const float strength = settings != nullptr ? settings->GetFlareStrength() : 1.0f;
    const bool directional = m_Type == kLightDirectional;
    const Transform* transform = gameObject->FindComponent<Transform>();
    Vector3f vector = m_WorldPosition;
    // A directional light passes its forward axis instead of a position; the directional flag
    // tells the manager which of the two it gets.
    if (directional)
        vector = transform != nullptr ? transform->TransformDirection(Vector3f(0.0f, 0.0f, 1.0f)) : Vector3f(0, 0, 1);
    // Layers 1 and 2 never hide a light's flare.
    const UInt32 ignoreLayers = 6u;
    // The layer goes in as a single bit, so layer 3 becomes mask 8.
    manager.UpdateFlare(m_FlareHandle, flare, vector, directional, strength, m_FinalColor, 1u << gameObject->GetLayer(),
                        ignoreLayers);
}

void Light::RemoveFlare()
{
    if (m_FlareHandle == -1)
        return;
    FlareManager::Get().DeleteFlare(m_FlareHandle);
    // With the handle back at -1 a second removal returns early and the next UpdateFlare adds a
    // new record.
    m_FlareHandle = -1;
}
