/*
 * Brings loaded levels into the running game and takes the previous scene down. The first load, an
 * additive load and a level switch each have their own finishing function; the switch goes through
 * LoadLevelFromPreload and the hook table, and ends in FinishLevelLoad. Where managers are
 * validated, this happens before the loaded objects are integrated, so that objects awaken with
 * the manager slots filled. Cleanup and the delayed calls that waited for the load come last.
 */
#include "Runtime/Misc/LevelLoading.h"

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/GameCode/CallDelayed.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/Misc/AsyncOperation.h"
#include "Runtime/Misc/PlayerLevels.h"
#include "Runtime/Misc/PreloadManager.h"
#include "Runtime/Misc/SceneLoadHooks.h"
#include "Runtime/Persistence/GarbageCollectSharedAssets.h"
#include "Runtime/Persistence/GlobalManagers.h"
#include "Runtime/Persistence/PersistentManager.h"
#include "Runtime/Serialize/PendingAwakeList.h"
#include "Runtime/Utilities/EngineContainers.h"
#include "Runtime/Utilities/File.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>

namespace
{
constexpr SInt32 kKeptAcrossLoadsHideFlag = 4;
// Delayed calls that wait for a scene to finish loading.
constexpr SInt32 kDelayedCallsAfterLoad = 16;
const char* const kMainDataPath = "mainData";

// The level managers of the switch in progress, for the level hook that finishes the new scene.
const dynamic_array<SInt32>* s_SwitchLevelManagerIDs = nullptr;

// Physics awakens first, so the delayed calls held back for the load already run against an
// awakened physics manager. Either one may be absent and is then skipped.
void AwakePhysicsManagerAndRunLoadedCalls()
{
    if (GameManager* physics = GetManagerSlot(kPhysicsManagerSlot))
        physics->AwakeObject(kAwakeLoadFinished);
    if (DelayedCallManager* delayedCalls = DelayedCallManager::Instance())
        delayedCalls->Update(kDelayedCallsAfterLoad);
}

// A file that is loaded as a stream is left open; any other is unloaded by its path.
void CloseUnlessStream(const EngineString& path)
{
    PersistentManager* manager = PersistentManager::Instance();
    if (manager != nullptr && !manager->IsStreamLoaded(path))
        manager->UnloadStream(path);
}

// --- Level hooks ---
void HookValidateLoadedManagers()
{
    // The empty list skips only the check of level manager IDs; every slot is still refilled from
    // the managers in memory.
    ValidateLoadedManagers(dynamic_array<SInt32>(kMemTempAlloc));
}

void HookLoadLevelAndWait(const char* levelFile, const char* sharedAssetsFile, int levelIndex, int loadMode)
{
    AsyncOperation* operation = QueueLevelLoad(levelFile, sharedAssetsFile, levelIndex, loadMode, true);
    PreloadManager::Instance().WaitUntilIdle();
    // The reference is kept until the wait is over, so the operation can't go away while its load
    // is still running.
    operation->DropReference();
}

bool HookIsPreloadBusy()
{
    PreloadManager* manager = PreloadManager::InstanceIfExists();
    return manager != nullptr && manager->IsBusy();
}

bool HookIsStreamLoaded(const char* streamName)
{
    PersistentManager* manager = PersistentManager::Instance();
    return manager != nullptr && manager->IsStreamLoaded(streamName);
}

bool HookDataFileExists(const char* fileName)
{
    return FileExists(fileName);
}

// The hook's signature has no place for the manager IDs, so they arrive through
// s_SwitchLevelManagerIDs. Outside FinishLevelSwitch that pointer is null and an empty list is
// used.
void HookLoadLevelContents(int levelIndex, const char* levelFile, PendingAwakeList* objectsToAwake)
{
    (void)levelIndex, (void)objectsToAwake;
    const dynamic_array<SInt32> none(kMemTempAlloc);
    FinishLevelLoad(levelFile, s_SwitchLevelManagerIDs != nullptr ? *s_SwitchLevelManagerIDs : none);
}
} // namespace

void FinishFirstLevelLoad(const dynamic_array<SInt32>& levelManagerIDs)
{
    // Must come before validation: it finds its victims through the manager slots, which at this
    // point still hold the old managers. After validation the slots would hold the new level's
    // managers, and those would be destroyed.
    DestroyLevelManagers();
    ValidateLoadedManagers(levelManagerIDs);
    if (PersistentManager* manager = PersistentManager::Instance())
        manager->IntegrateAllThreadLoadedObjects();
    // The scene's objects stay; its file reopens when one of its objects is asked for.
    CloseUnlessStream(kMainDataPath);
    AwakePhysicsManagerAndRunLoadedCalls();
}

// Manager slots are not rebuilt and no cleanup runs, because the scene already present stays. The
// lightmap hook is optional and runs after integration, when the level's objects are in place.
void FinishAdditiveLevelLoad(const EngineString& levelPath, const dynamic_array<SInt32>& levelObjectIDs)
{
    IntegrateLevelFile(levelPath);
    if (GetSceneLoadHooks().TakeOverAdditiveLightmaps != nullptr)
        GetSceneLoadHooks().TakeOverAdditiveLightmaps(levelObjectIDs);
}

void FinishLevelSwitch(int levelIndex, const EngineString& levelPath, const dynamic_array<SInt32>& levelManagerIDs)
{
    // Points at the caller's list, so it is valid only during this call and is cleared right after
    // it.
    s_SwitchLevelManagerIDs = &levelManagerIDs;
    LoadLevelFromPreload(levelIndex, levelPath, nullptr);
    s_SwitchLevelManagerIDs = nullptr;
}

void FinishLevelLoad(const EngineString& levelPath, const dynamic_array<SInt32>& levelManagerIDs)
{
    ValidateLoadedManagers(levelManagerIDs);
    IntegrateLevelFile(levelPath);
    CleanupAfterLevelLoad();
}

void IntegrateLevelFile(const EngineString& levelPath)
{
    PersistentManager* manager = PersistentManager::Instance();
    if (manager == nullptr)
        return;
    // The order is extract, close, awaken: the objects are taken out of the persistent manager
    // first, and its file is closed before any of them awakens.
    PendingAwakeList objects;
    manager->ExtractThreadLoadedObjects(objects);
    CloseUnlessStream(levelPath);
    manager->AwakeExtractedObjects(objects);
}

// Runs after the new scene's objects are integrated. The delayed calls come after both
// collections, so whatever they create is not swept up by them.
void CleanupAfterLevelLoad()
{
    GarbageCollectSharedAssets(true);
    if (GetSceneLoadHooks().FlushTextMeshGenerator != nullptr)
        GetSceneLoadHooks().FlushTextMeshGenerator();
    if (GetSceneLoadHooks().InvalidateDeviceState != nullptr)
        GetSceneLoadHooks().InvalidateDeviceState();
    CollectManagedGarbage();
    AwakePhysicsManagerAndRunLoadedCalls();
}

void DestroySceneObjects()
{
    dynamic_array<Object*> gameObjects(kMemTempAlloc);
    Object::FindObjectsOfClass(GameObject::kClassID, &gameObjects, true);
    // Instance IDs are kept instead of pointers, since a pointer gathered here could dangle once
    // an earlier destruction has taken that object along.
    dynamic_array<SInt32> ids(kMemTempAlloc);
    for (Object* object : gameObjects)
    {
        // Persistent objects and those with the flag bit survive. With hide flags 5 the test gives
        // 5 & 4 = 4 and the object stays; with 3 it gives 0 and the object goes.
        if (!object->IsPersistent() && (object->GetHideFlags() & kKeptAcrossLoadsHideFlag) == 0)
            ids.push_back(object->GetInstanceID());
    }
    // Destroying one game object may take others with it (its children): look each ID up again.
    for (SInt32 id : ids)
    {
        Object* object = Object::FindByInstanceID(id);
        if (Object::ClassDerivesFrom(object, GameObject::kClassID))
            DestroyObjectImmediatelyForSceneLoad(object);
    }
    // A second pass over the same IDs, this time without the class check.
    for (SInt32 id : ids)
        DestroyObjectImmediatelyForSceneLoad(Object::FindByInstanceID(id));
    // Level managers go after the game objects, so a game object being torn down still finds them
    // in their slots.
    DestroyLevelManagers();
    if (GameManager* physics = GetManagerSlot(kPhysicsManagerSlot))
        physics->ResetForSceneLoad();
}

void DestroyLevelManagers()
{
    dynamic_array<SInt32> ids(kMemTempAlloc);
    for (int slot = 0; slot < kManagerCount; ++slot)
    {
        GameManager* manager = GetManagerSlot(slot);
        // Only managers derived from LevelGameManager belong to a level; the others stay across
        // the switch.
        if (Object::ClassDerivesFrom(manager, LevelGameManager::kClassID))
            ids.push_back(manager->GetInstanceID());
    }
    for (SInt32 id : ids)
        DestroyObjectImmediatelyForSceneLoad(Object::FindByInstanceID(id));
}

// Checks the given IDs, then rebuilds the whole manager table from the managers in memory. A bad
// ID is only reported, and the rebuild goes on regardless.
void ValidateLoadedManagers(const dynamic_array<SInt32>& levelManagerIDs)
{
    for (SInt32 id : levelManagerIDs)
    {
        if (!Object::ClassDerivesFrom(PPtr<Object>(id).Get(), GameManager::kClassID))
            ErrorString("manager == NULL");
    }

    // Sorted by instance ID, so a duplicate resolves the same way on every run.
    dynamic_array<Object*> managers(kMemTempAlloc);
    Object::FindObjectsOfClass(GameManager::kClassID, &managers, true);
    GameManagerTable& table = GetManagerTable();
    for (int slot = 0; slot < kManagerCount; ++slot)
    {
        SetManagerSlot(slot, nullptr);
        const SInt32 required = table.m_ClassIDs[slot];
        // A class ID of -1 marks a slot that requires no manager; it stays null, as just set.
        if (required == -1)
            continue;
        Object* first = nullptr;
        int count = 0;
        for (Object* manager : managers)
        {
            // The class must match exactly, so a manager of a derived class does not fill the
            // slot.
            if (manager->GetClassID() != required)
                continue;
            // The lowest instance ID wins. With managers 12 and 40 of one class, 12 takes the
            // slot, the count reaches 2 and the error below is logged; 40 is not destroyed here.
            if (count++ == 0)
                first = manager;
        }
        if (count > 1)
            ErrorString(
                (EngineString("Multiple managers are loaded of type: ") + Object::ClassNameOf(required)).c_str());
        // A required manager that was not loaded is replaced by a default one.
        if (first == nullptr)
            first = CreateDefaultManager(required);
        SetManagerSlot(slot, static_cast<GameManager*>(first));
    }
}

// Deletes every loaded object that came from the file, then asks for the file's loaded IDs again
// to see whether any survived.
void UnloadSerializedFile(const EngineString& path)
{
    PersistentManager* manager = PersistentManager::Instance();
    if (manager == nullptr)
        return;
    EngineSet<SInt32> ids;
    manager->GetLoadedInstanceIDsAtPath(path, ids);
    {
        // Held over the whole loop, because the lookups and the unlocked deletion both work on the
        // object registry; it is released before the second query.
        ObjectRegistryLock lock;
        for (SInt32 id : ids)
            DeleteObjectUnlocked(Object::FindByInstanceID(id));
    }
    EngineSet<SInt32> remaining;
    manager->GetLoadedInstanceIDsAtPath(path, remaining);
    if (!remaining.empty())
        ErrorString("UnloadAssetBundle failed");
    // Done even after the error above, so the file's IDs are dropped whether or not every object
    // went.
    manager->ForgetInstanceIDsOfFile(path);
}

// The table is built once, on the first call, and the reference stays valid from then on. It
// starts zeroed, so a hook not assigned here is null.
const LevelLoadHooks& SceneLoadingLevelHooks()
{
    static const LevelLoadHooks kHooks = []
    {
        LevelLoadHooks hooks{};
        hooks.ValidateLoadedManagers = &HookValidateLoadedManagers;
        hooks.LoadLevelAndWait = &HookLoadLevelAndWait;
        hooks.IsPreloadBusy = &HookIsPreloadBusy;
        hooks.IsStreamLoaded = &HookIsStreamLoaded;
        hooks.DataFileExists = &HookDataFileExists;
        hooks.UnloadCurrentLevel = &DestroySceneObjects;
        hooks.LoadLevelContents = &HookLoadLevelContents;
        return hooks;
    }();
    return kHooks;
}
