#include "Runtime/GfxDevice/GfxDeviceHooks.h"

namespace
{
constexpr GfxDeviceShaderHooks kNoShaderHooks{};
constexpr GfxDevicePluginHooks kNoPluginHooks{};

const GfxDeviceShaderHooks* s_ShaderHooks = &kNoShaderHooks;
const GfxDevicePluginHooks* s_PluginHooks = &kNoPluginHooks;
} // namespace

void SetGfxDeviceShaderHooks(const GfxDeviceShaderHooks* hooks)
{
    s_ShaderHooks = hooks != nullptr ? hooks : &kNoShaderHooks;
}

void SetGfxDevicePluginHooks(const GfxDevicePluginHooks* hooks)
{
    s_PluginHooks = hooks != nullptr ? hooks : &kNoPluginHooks;
}

const GfxDeviceShaderHooks& GetGfxDeviceShaderHooks()
{
    return *s_ShaderHooks;
}

const GfxDevicePluginHooks& GetGfxDevicePluginHooks()
{
    return *s_PluginHooks;
}
