/*
 * Keeps the registered hook table; an all-null one replaces null, so lookups always succeed.
 */
#include "Runtime/Camera/CameraHooks.h"

namespace
{
const CameraHooks kNoHooks = {};
const CameraHooks* s_Hooks = &kNoHooks;
} // namespace

void SetCameraHooks(const CameraHooks* hooks)
{
    s_Hooks = hooks != nullptr ? hooks : &kNoHooks;
}

const CameraHooks& GetCameraHooks()
{
    return *s_Hooks;
}
