#pragma once
// The player's level bookkeeping: which level is loaded, the objects that survive level switches (those passed to
// DontDestroyOnLoad and those made at run time), resolving a level by name or index to its files, the first level
// at start-up and the switch to a new single level.
//
// Loading, unloading, the preload queue, video textures, messages to all objects and the level random generators
// belong to libraries built above this one; they register LevelLoadHooks at start-up. An entry left null does
// nothing (queries answer false), so the bookkeeping runs and is tested alone. Main thread only.

#include "Runtime/Utilities/EngineString.h"
#include "Runtime/Utilities/Types.h"
#include "Runtime/Utilities/dynamic_array.h"

class Object;
class PendingAwakeList;

// Load modes of the preload queue: the three level loads, and the assets of a bundle.
enum LevelLoadMode
{
    kLoadLevelSingle = 0,
    kLoadLevelAdditive = 1,
    kLoadFirstLevel = 2,
    kLoadAssetBundleAssets = 3,
};

struct LevelLoadHooks
{
    // Rebinds the manager slots to the loaded managers, making a default manager for a class none was loaded of.
    void (*ValidateLoadedManagers)();
    // Queues a level load (to be completed at once) and waits until the preload queue is idle.
    void (*LoadLevelAndWait)(const char* levelFile, const char* sharedAssetsFile, int levelIndex, int loadMode);
    // Whether the preload queue is busy.
    bool (*IsPreloadBusy)();
    // Whether the persistent manager has a stream with this name loaded.
    bool (*IsStreamLoaded)(const char* streamName);
    // Whether the file exists in the data folder.
    bool (*DataFileExists)(const char* fileName);
    // Adds the object and every object it references, recursively, to the collection (which holds no duplicates).
    void (*CollectReferencedObjects)(Object& root, dynamic_array<Object*>& collection);
    // Pauses every video texture.
    void (*PauseAllVideoTextures)();
    // Destroys every object that is neither persistent nor flagged don't-save, and every level manager.
    void (*UnloadCurrentLevel)();
    // Loads the level's objects from its file and awakes them.
    void (*LoadLevelContents)(int levelIndex, const char* levelFile, PendingAwakeList* objectsToAwake);
    // Sends the message with an int argument to every live game object.
    void (*SendMessageToAllObjects)(const char* message, int argument);
    // Re-seeds the level random generators (cloth 1, particle animator 2, ellipsoid emitter 3, mesh emitter 4,
    // particle emitter 5).
    void (*ReseedLevelRandomGenerators)();
};
// Registers the hooks (the table must outlive its use); null removes them.
void SetLevelLoadHooks(const LevelLoadHooks* hooks);

// The number of levels in the build (0 without build settings).
int LevelCountInBuild();
// The index of the loaded level; -1 before the first level.
int LoadedLevelIndex();
// The name of the loaded level.
EngineString LoadedLevelName();
// Whether a level load is in progress.
bool LevelLoadInProgress();
// Whether a downloaded stream provides the level ("BuildPlayer-" + name).
bool StreamedLevelAvailable(const EngineString& name);
// Resolves a level by name (index -1) or index to its level file, its shared-assets file and its index (-1 for a
// streamed level). A level that is not in the build, or whose file is missing, is refused with an error.
bool GetLevelPathAndAssetPath(const EngineString& name, int index, EngineString& levelFile,
                              EngineString& sharedAssetsFile, int& outIndex);

// Start-up: forgets the kept objects, binds the managers, loads "mainData" as level 0 and resets the time.
void LoadFirstLevel();
// The preload queue's main-thread end of a single level load: replaces the current level with the new one.
void LoadLevelFromPreload(int levelIndex, const EngineString& levelFile, PendingAwakeList* objectsToAwake);
// Replaces the current level, keeping the kept objects and everything they reference.
void PlayerLoadLevel(int levelIndex, const EngineString& levelFile, PendingAwakeList* objectsToAwake);

// Keeps the object across level switches (null is ignored).
void DontDestroyOnLoad(Object* object);
// Keeps an object made at run time across level switches while the game plays (null is ignored).
void RegisterRuntimeCreatedObject(Object* object);
// Whether the object's ID is in the kept set.
bool IsKeptAcrossLevels(SInt32 instanceID);

// Comparison ignoring ASCII case: negative, 0 or positive.
int CompareStringWithCString(const EngineString& text, const char* other);
