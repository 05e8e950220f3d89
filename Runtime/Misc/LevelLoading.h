#pragma once
// The main thread's end of a scene load, shared by the three kinds of load (replacing, additive, the first scene):
// the old scene's objects and level managers go, the manager slots are refilled, the objects the loading thread
// read are integrated in awake order, the scene file is closed and caches are flushed. Also the unloading of one
// serialized file's objects. Main thread only, inside a preload operation's main-thread step (the loading thread
// waits meanwhile) or the player's scene switch.

#include "Runtime/Utilities/EngineString.h"
#include "Runtime/Utilities/Types.h"
#include "Runtime/Utilities/dynamic_array.h"

struct LevelLoadHooks;

// The first scene (stored in "mainData"): integrates it and closes "mainData" unless it is a stream.
void FinishFirstLevelLoad(const dynamic_array<SInt32>& levelManagerIDs);
// An added scene: integrates it beside the current one.
void FinishAdditiveLevelLoad(const EngineString& levelPath, const dynamic_array<SInt32>& levelObjectIDs);
// A replacing scene: the player's level switch (which destroys the old scene and finishes the new one through the
// level hooks) with these level managers.
void FinishLevelSwitch(int levelIndex, const EngineString& levelPath, const dynamic_array<SInt32>& levelManagerIDs);
// The new scene of a switch, after DestroySceneObjects.
void FinishLevelLoad(const EngineString& levelPath, const dynamic_array<SInt32>& levelManagerIDs);
// Destroys every game object of the scene (not persistent, not kept across loads) and the level managers.
void DestroySceneObjects();
// Destroys the managers of the level slots.
void DestroyLevelManagers();
// Refills all manager slots from the live managers, making a default manager where none is live.
void ValidateLoadedManagers(const dynamic_array<SInt32>& levelManagerIDs);
// Integrates everything the loading thread read, closing the scene file first unless it is a stream.
void IntegrateLevelFile(const EngineString& levelPath);
// After a switch: unused assets, cached text layouts, device state, managed garbage, the physics manager and the
// level's delayed calls.
void CleanupAfterLevelLoad();
// Destroys every live object of one file and forgets the file's instance IDs.
void UnloadSerializedFile(const EngineString& path);

// The level hooks that scene loading provides, for the player to register: manager validation, the first scene's
// blocking load, the busy query, streams, data files, the unload of the current scene and the loading of the new one.
const LevelLoadHooks& SceneLoadingLevelHooks();
