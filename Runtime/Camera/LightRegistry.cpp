#include "Runtime/Camera/LightRegistry.h"

#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/RenderSettings.h"

LightRegistry::LightRegistry() = default;

LightRegistry::~LightRegistry()
{
    m_Lights.Clear();
}

void LightRegistry::AddLight(Light& light)
{
    m_Lights.Append(light.GetLightNode());
}

void LightRegistry::RemoveLight(Light& light)
{
    light.GetLightNode().Unlink();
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
