/*
 * Fills two camera hooks with functions that pass culling on to static managed methods: each looks
 * the method up anew on every call, returns without effect when the Mono manager's slot is empty
 * or the method is absent, and otherwise calls it with one argument.
 */
#include "Runtime/Export/TerrainScriptHooks.h"

#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/Camera/CameraHooks.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Mono/CommonScriptingClasses.h"
#include "Runtime/Mono/ManagedCall.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/ScriptWrapper.h"

namespace
{
const CommonScriptingClasses* LoadedClasses()
{
    if (GetManagerSlot(kMonoManagerSlot) == nullptr)
        return nullptr;
    return &MonoManager::Instance().GetCommonClasses();
}

void CullAllTerrains(UInt32 cullingMask)
{
    const CommonScriptingClasses* classes = LoadedClasses();
    if (classes == nullptr || classes->cullAllTerrains == nullptr)
        return;
    // The managed call takes a value type by address, so the mask is copied to a local that
    // outlives the call; the light below is passed as its wrapper instead.
    SInt32 mask = SInt32(cullingMask);
    void* arguments[] = {&mask};
    CallStaticManagedMethod(classes->cullAllTerrains, arguments);
}

void CullTerrainShadowCasters(const Light& light)
{
    const CommonScriptingClasses* classes = LoadedClasses();
    if (classes == nullptr || classes->cullAllTerrainsShadowCaster == nullptr)
        return;
    void* arguments[] = {GetScriptWrapper(const_cast<Light*>(&light))};
    CallStaticManagedMethod(classes->cullAllTerrainsShadowCaster, arguments);
}
} // namespace

void FillTerrainCameraHooks(CameraHooks& hooks)
{
    hooks.CullAllTerrains = &CullAllTerrains;
    hooks.CullTerrainShadowCasters = &CullTerrainShadowCasters;
}
