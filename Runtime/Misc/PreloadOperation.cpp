/*
 * Reads a scene and the assets it refers to in two steps. PreloadOperation::Perform does the
 * reading and leaves the instance IDs of the scene's objects in the members; IntegrateMainThread
 * then finishes the scene with those lists. Within Perform the preload list comes first, then the
 * shared asset file, a wait until both are integrated, and last the scene file. With an empty
 * level path the work ends in Perform, which marks the operation done itself.
 */
#include "Runtime/Misc/PreloadOperation.h"

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Misc/LevelLoading.h"
#include "Runtime/Misc/PlayerLevels.h"
#include "Runtime/Misc/PreloadData.h"
#include "Runtime/Misc/PreloadManager.h"
#include "Runtime/Persistence/GarbageCollectSharedAssets.h"
#include "Runtime/Persistence/PersistentManager.h"
#include "Runtime/Persistence/SerializedFile.h"

namespace
{
// Share of the progress bar the loading thread fills; the main-thread step completes it.
constexpr float kThreadProgressShare = 0.9f;

// The main thread may be waiting for this load: it wakes when the load asks it to integrate.
Semaphore* MainThreadWake()
{
    // Without a preload manager the result is null, and both waits in Perform pass that on as it
    // is.
    PreloadManager* preload = PreloadManager::InstanceIfExists();
    return preload != nullptr ? &preload->GetMainThreadWake() : nullptr;
}
} // namespace

// Either path may be empty: no level path makes this a plain asset load, and no asset path skips
// the shared assets.
PreloadOperation::PreloadOperation(const EngineString& levelPath, const EngineString& assetPath, int levelIndex,
                                   int loadMode, bool mustBlock)
    : m_PreloadList(kMemSerialization), m_LevelIndex(levelIndex), m_LevelPath(levelPath), m_AssetPath(assetPath),
      m_LoadMode(loadMode), m_MustBlock(mustBlock), m_LevelManagerIDs(kMemSerialization),
      m_LevelObjectIDs(kMemSerialization)
{
}

void CollectLevelObjects(const EngineString& path, int loadMode, dynamic_array<SInt32>& localIDs,
                         dynamic_array<SInt32>& managerPositions)
{
    PersistentManager* manager = PersistentManager::Instance();
    if (manager == nullptr)
        return;
    // The lock is held until the last class lookup because the file pointer comes from the table.
    // Nothing may return between here and the unlock.
    manager->LockFileTable();
    if (SerializedFile* file = manager->GetSerializedFile(path))
    {
        dynamic_array<SInt32> candidates(kMemTempAlloc);
        file->GetAllObjectIDs(candidates);
        for (SInt32 localID : candidates)
        {
            const SInt32 classID = file->GetClassID(localID);
            if (ClassDerivesFromClassID(classID, GlobalGameManager::kClassID))
                continue;
            if (ClassDerivesFromClassID(classID, LevelGameManager::kClassID))
            {
                // The lightmap settings that pass this test are loaded, but not recorded as a
                // manager: the positions stay empty in an additive load.
                if (loadMode == kLoadLevelAdditive && classID != kClassIDLightmapSettings)
                    continue;
                // The size before the push is the index the object is about to get: with two
                // objects kept so far, this manager gets position 2.
                if (loadMode != kLoadLevelAdditive)
                    managerPositions.push_back(SInt32(localIDs.size()));
            }
            localIDs.push_back(localID);
        }
    }
    manager->UnlockFileTable();
}

void PreloadOperation::Perform()
{
    PersistentManager* manager = PersistentManager::Instance();
    if (manager == nullptr)
    {
        SetProgress(1.0f);
        SetDone();
        return;
    }

    if (!m_AssetPath.empty())
    {
        // The preload data is looked for at local ID 1. An object of another class found there
        // adds nothing to the list.
        const SInt32 preloadDataID = manager->GetInstanceIDFromPathAndLocalID(m_AssetPath, 1);
        Object* object = Object::FindByInstanceIDLocked(preloadDataID);
        // An object already in memory is used as it is; the file is read only when there is none.
        if (object == nullptr)
            object = manager->ReadObjectByInstanceID(preloadDataID);
        if (Object::ClassDerivesFrom(object, PreloadData::kClassID))
        {
            for (const PPtr<Object>& asset : static_cast<PreloadData*>(object)->m_Assets)
                m_PreloadList.push_back(asset.GetInstanceID());
        }
    }

    dynamic_array<SInt32> levelLocalIDs(kMemTempAlloc);
    dynamic_array<SInt32> managerPositions(kMemTempAlloc);
    if (!m_LevelPath.empty())
        CollectLevelObjects(m_LevelPath, m_LoadMode, levelLocalIDs, managerPositions);

    LoadProgress progress;
    progress.target = &GetProgressTarget();
    progress.scale = kThreadProgressShare;
    // The scene's objects are listed before any loading so that the total includes them from the
    // start: 30 preload entries and 70 scene objects give 100.
    progress.total = float(m_PreloadList.size() + levelLocalIDs.size());
    manager->LoadObjectsThreaded(m_PreloadList.data(), SInt32(m_PreloadList.size()), progress);

    if (m_LevelPath.empty())
    {
        // HasIntegrateMainThread is false without a level path, so the operation must be completed
        // here, and only after the assets are integrated.
        manager->WaitForIntegration(MainThreadWake());
        SetProgress(1.0f);
        SetDone();
        return;
    }

    if (!m_AssetPath.empty())
    {
        dynamic_array<SInt32> assetLocalIDs(kMemTempAlloc);
        dynamic_array<SInt32> assetInstanceIDs(kMemTempAlloc);
        manager->LoadFileCompletelyThreaded(m_AssetPath, assetLocalIDs, assetInstanceIDs, -1, false, progress);
    }
    // The scene's objects refer to the shared assets: those must be live before the scene is read.
    manager->WaitForIntegration(MainThreadWake());
    // One slot for each local ID, in the same order: the positions collected earlier are used as
    // indices into this list below.
    m_LevelObjectIDs.resize_zeroed(levelLocalIDs.size());
    manager->LoadFileCompletelyThreaded(m_LevelPath, levelLocalIDs, m_LevelObjectIDs, SInt32(levelLocalIDs.size()),
                                        true, progress);
    for (SInt32 position : managerPositions)
    {
        // A refused file leaves no IDs.
        if (UInt32(position) < m_LevelObjectIDs.size())
            m_LevelManagerIDs.push_back(m_LevelObjectIDs[position]);
    }
    // Not done yet: the bar rests at 0.9 until IntegrateMainThread has finished the scene.
    SetProgress(kThreadProgressShare);
}

void PreloadOperation::IntegrateMainThread()
{
    // The replacing and first loads pass on the managers alone; the additive one passes every
    // object ID, as it has no recorded managers. Any other mode skips the scene step but still
    // completes below.
    switch (m_LoadMode)
    {
    case kLoadLevelSingle:
        FinishLevelSwitch(m_LevelIndex, m_LevelPath, m_LevelManagerIDs);
        break;
    case kLoadLevelAdditive:
        FinishAdditiveLevelLoad(m_LevelPath, m_LevelObjectIDs);
        break;
    case kLoadFirstLevel:
        FinishFirstLevelLoad(m_LevelManagerIDs);
        break;
    default:
        break;
    }
    SetProgress(1.0f);
    SetDone();
}

void UnloadUnusedAssetsOperation::IntegrateMainThread()
{
    GarbageCollectSharedAssets(true);
    SetProgress(1.0f);
    SetDone();
}
