#pragma once
// The queued operations of the preload manager.
//
// PreloadOperation: a scene load (replacing, additive or the first scene) or a list of assets to read. On the
// loading thread it reads the preload list that the scene's shared-asset file names, the shared assets (which the
// main thread integrates while it waits), then the scene file's objects with preallocated instance IDs; its
// main-thread step switches or merges the scene. Without a level it is done once its assets are integrated.
//
// UnloadUnusedAssetsOperation: unloads unused assets in its main-thread step, while the loading thread waits.

#include "Runtime/Misc/AsyncOperation.h"
#include "Runtime/Utilities/EngineString.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <atomic>

class PreloadOperation : public AsyncOperation
{
public:
    PreloadOperation(const EngineString& levelPath, const EngineString& assetPath, int levelIndex, int loadMode,
                     bool mustBlock);

    SInt32 GetPriority() const override { return m_Priority.load(std::memory_order_relaxed); }
    void SetPriority(SInt32 priority) override { m_Priority.store(priority, std::memory_order_relaxed); }
    void Perform() override;
    void IntegrateMainThread() override;
    bool HasIntegrateMainThread() const override { return !m_LevelPath.empty(); }
    bool MustBlockMainThread() const override { return m_MustBlock; }

    // Assets to read first (asset loads set it before queueing).
    dynamic_array<SInt32>& GetPreloadList() { return m_PreloadList; }
    // The instance IDs of the level's managers and of all its objects, known once Perform has read the level.
    const dynamic_array<SInt32>& GetLevelManagerIDs() const { return m_LevelManagerIDs; }
    const dynamic_array<SInt32>& GetLevelObjectIDs() const { return m_LevelObjectIDs; }

protected:
    ~PreloadOperation() override = default;

private:
    dynamic_array<SInt32> m_PreloadList;
    SInt32 m_LevelIndex;
    EngineString m_LevelPath;
    EngineString m_AssetPath;
    SInt32 m_LoadMode;
    bool m_MustBlock;
    dynamic_array<SInt32> m_LevelManagerIDs;
    dynamic_array<SInt32> m_LevelObjectIDs;
    std::atomic<SInt32> m_Priority{0};
};

class UnloadUnusedAssetsOperation : public AsyncOperation
{
public:
    void IntegrateMainThread() override;
    bool HasIntegrateMainThread() const override { return true; }

protected:
    ~UnloadUnusedAssetsOperation() override = default;
};

// The local IDs of the scene file's objects to load, ascending: global managers are never part of a scene, and an
// additive load (mode 1) keeps no level manager but the lightmap settings. The positions of the level managers in
// the list go to managerPositions. Nothing when the file cannot be opened.
void CollectLevelObjects(const EngineString& path, int loadMode, dynamic_array<SInt32>& localIDs,
                         dynamic_array<SInt32>& managerPositions);
