/*
 * Keeps the currently registered table for each of three callback groups and hands it out by
 * reference. Each pointer starts at an all-null table and returns to it when null is registered,
 * so the getters can dereference without a test and callers need check only the entry they use.
 */
#include "Runtime/Shaders/ShaderHooks.h"

namespace
{
const ShaderLookupHooks kNoLookupHooks = {};
const ShaderLookupHooks* s_LookupHooks = &kNoLookupHooks;
const ShaderMaterialHooks kNoMaterialHooks = {};
const ShaderMaterialHooks* s_MaterialHooks = &kNoMaterialHooks;
const ShaderGrabPassHooks kNoGrabPassHooks = {};
const ShaderGrabPassHooks* s_GrabPassHooks = &kNoGrabPassHooks;
} // namespace

void SetShaderLookupHooks(const ShaderLookupHooks* hooks)
{
    s_LookupHooks = hooks != nullptr ? hooks : &kNoLookupHooks;
}

const ShaderLookupHooks& GetShaderLookupHooks()
{
    return *s_LookupHooks;
}

void SetShaderMaterialHooks(const ShaderMaterialHooks* hooks)
{
    s_MaterialHooks = hooks != nullptr ? hooks : &kNoMaterialHooks;
}

const ShaderMaterialHooks& GetShaderMaterialHooks()
{
    return *s_MaterialHooks;
}

void SetShaderGrabPassHooks(const ShaderGrabPassHooks* hooks)
{
    s_GrabPassHooks = hooks != nullptr ? hooks : &kNoGrabPassHooks;
}

const ShaderGrabPassHooks& GetShaderGrabPassHooks()
{
    return *s_GrabPassHooks;
}
