/*
 * Keeps one current table for each hook group and hands it to the device by reference. The
 * pointers are never null, since registering null selects an empty table, so callers need to test
 * just the entry they want.
 */
#include "Runtime/GfxDevice/GfxDeviceHooks.h"

namespace
{
constexpr GfxDeviceShaderHooks kNoShaderHooks{};
constexpr GfxDevicePluginHooks kNoPluginHooks{};
constexpr GfxDeviceSkinningHooks kNoSkinningHooks{};

// Constant-initialised, so a getter called during another file's static initialisation already
// finds a table.
const GfxDeviceShaderHooks* s_ShaderHooks = &kNoShaderHooks;
const GfxDevicePluginHooks* s_PluginHooks = &kNoPluginHooks;
const GfxDeviceSkinningHooks* s_SkinningHooks = &kNoSkinningHooks;
} // namespace

void SetGfxDeviceShaderHooks(const GfxDeviceShaderHooks* hooks)
{
    s_ShaderHooks = hooks != nullptr ? hooks : &kNoShaderHooks;
}

void SetGfxDevicePluginHooks(const GfxDevicePluginHooks* hooks)
{
    s_PluginHooks = hooks != nullptr ? hooks : &kNoPluginHooks;
}

void SetGfxDeviceSkinningHooks(const GfxDeviceSkinningHooks* hooks)
{
    s_SkinningHooks = hooks != nullptr ? hooks : &kNoSkinningHooks;
}

const GfxDeviceShaderHooks& GetGfxDeviceShaderHooks()
{
    return *s_ShaderHooks;
}

const GfxDevicePluginHooks& GetGfxDevicePluginHooks()
{
    return *s_PluginHooks;
}

const GfxDeviceSkinningHooks& GetGfxDeviceSkinningHooks()
{
    return *s_SkinningHooks;
}
