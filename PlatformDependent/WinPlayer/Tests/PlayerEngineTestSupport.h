#pragma once
// Undoing the player's engine start-up in tests that start the engine more than once per process: the engine shut
// down, the persistent manager deleted, and every hook the start-up installed removed.

#include "PlatformDependent/WinPlayer/PlayerInitEngine.h"
#include "Runtime/GfxDevice/GfxDeviceHooks.h"
#include "Runtime/Misc/PlayerLevels.h"
#include "Runtime/Misc/PreloadManager.h"
#include "Runtime/Misc/SceneLoadHooks.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Persistence/EngineInitialization.h"
#include "Runtime/Utilities/File.h"

inline void StopPlayerEngine()
{
    if (IsEngineInitialized())
        ShutdownEngine();
    DestroyPlayerPersistentManager();
    SetEngineStartupHooks(nullptr);
    SetGfxDevicePluginHooks(nullptr);
    SetNativePluginHooks(nullptr);
    DestroyPreloadManager();
    SetLevelLoadHooks(nullptr);
    SetSceneLoadHooks(nullptr);
    SetBaseFolder("");
}
