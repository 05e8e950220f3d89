#pragma once
// TerrainData: the asset one or more terrains are made of: the height field, the splat layers, the detail layers
// and the trees. It keeps the set of game objects that use it (instance IDs) and tells them of every change with
// the message "OnTerrainChanged" and the change flags (kTerrainChanged...).

#include "Runtime/GameCode/NamedObject.h"
#include "Runtime/Terrain/DetailDatabase.h"
#include "Runtime/Terrain/Heightmap.h"
#include "Runtime/Terrain/SplatDatabase.h"
#include "Runtime/Terrain/TreeDatabase.h"
#include "Runtime/Utilities/EngineContainers.h"

class GameObject;

class TerrainData : public NamedObject, public HeightmapOwner
{
    TAVIX_DECLARE_OBJECT_CLASS(TerrainData, NamedObject, kClassIDTerrainData)
    TAVIX_DECLARE_TRANSFER(TerrainData)
public:
    TerrainData(MemLabel label, SInt32 creationMode);

    // Checks the loaded height field (a bad one logs once and loads flat) and detail layers, completes the splat
    // layers' alpha textures, refreshes the detail prototypes of a loaded asset, tells the users (flags 8), makes or
    // refreshes the physics height field and rebuilds the colliders on it, and builds the base map when it is dirty
    // (after a read on the loading thread: uploads the base map blended there).
    void AwakeObject(AwakeMode awakeMode) override;
    // On the loading thread, right after the read: blends the base map's pixels, so that the awake only uploads them.
    void ThreadAwake() override;

    Heightmap& GetHeightmap() { return m_Heightmap; }
    const Heightmap& GetHeightmap() const { return m_Heightmap; }
    SplatDatabase& GetSplatDatabase() { return m_SplatDatabase; }
    DetailDatabase& GetDetailDatabase() { return m_DetailDatabase; }
    TreeDatabase& GetTreeDatabase() { return m_TreeDatabase; }

    // --- Users ---
    void AddUser(GameObject* user);
    void RemoveUser(GameObject* user);
    bool HasUser(GameObject* user) const;
    // Sends "OnTerrainChanged" with the flags to every user that exists, in ascending ID order. The set is copied
    // first, so handlers may add or remove users, or destroy this asset, while it runs.
    void UpdateUsers(int flags);

    // --- HeightmapOwner ---
    void HeightmapChanged(int flags) override { UpdateUsers(flags); }
    SInt32 GetHeightmapContextID() const override { return GetInstanceID(); }

protected:
    // Tells the users first (flags 256), while everything still exists.
    ~TerrainData() override;

private:
    // Member order is construction order: the detail database holds the tree database.
    SplatDatabase m_SplatDatabase;
    TreeDatabase m_TreeDatabase;
    DetailDatabase m_DetailDatabase;
    Heightmap m_Heightmap;
    EngineSet<SInt32> m_Users;
};

void RegisterClass_TerrainData();
