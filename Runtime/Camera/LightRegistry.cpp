#include "Runtime/Camera/LightRegistry.h"

#include "Runtime/Camera/Light.h"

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

LightRegistry& GetLightRegistry()
{
    static LightRegistry registry;
    return registry;
}
