#pragma once
// TreeDatabase: the tree prototypes and tree instances of a terrain asset, stored inside the detail database's record,
// and the render data derived from each prototype: its mesh, per-material copies with their colours and cut-offs, a
// second set of copies switched to the shader that renders billboard images, and its dimensions.
// Invariant after ValidateTrees (run by every setter and at load): positions lie in [0, 1] and every prototype index
// names a prototype (-1 only when there is none).

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Serialize/SerializeTraitsEngineTypes.h"
#include "Runtime/Serialize/TransferMacros.h"
#include "Runtime/Utilities/EngineContainers.h"

class GameObject;
class Material;
class TerrainData;

// One tree: its position normalised over the terrain size, its scales, colours and prototype.
struct TreeInstance
{
    DECLARE_SERIALIZE(TreeInstance)
    Vector3f position = Vector3f(0.0f, 0.0f, 0.0f);
    float widthScale = 1.0f;
    float heightScale = 1.0f;
    ColorRGBA32 color = ColorRGBA32(255, 255, 255, 255);
    ColorRGBA32 lightmapColor = ColorRGBA32(255, 255, 255, 255);
    SInt32 index = 0;
    // Squared distance to the camera, kept by the tree renderer (not stored).
    float temporaryDistance = 0.0f;
};

template <class TransferFunction> void TreeInstance::Transfer(TransferFunction& transfer)
{
    TRANSFER(position);
    TRANSFER(widthScale);
    TRANSFER(heightScale);
    TRANSFER(color);
    TRANSFER(lightmapColor);
    TRANSFER_AS_INT(index);
}

struct TreePrototype
{
    DECLARE_SERIALIZE(TreePrototype)
    PPtr<GameObject> prefab;
    float bendFactor = 1.0f;
};

template <class TransferFunction> void TreePrototype::Transfer(TransferFunction& transfer)
{
    TRANSFER(prefab);
    TRANSFER(bendFactor);
}

// What the renderers draw a tree prototype with; empty parts mean the prototype draws nothing.
struct TreePrototypeRenderData
{
    SInt32 prefab = 0; // instance IDs
    SInt32 mesh = 0;
    EngineVector<float> halfOverCutoff;
    EngineVector<Material*> materials; // owned copies
    EngineVector<ColorRGBA> materialColors;
    EngineVector<Material*> imposterMaterials; // owned copies on the billboard shader
    float treeHeight = 0.0f;
    float treeVisibleHeight = 0.0f;
    float treeWidth = 0.0f;
    float treeAspectRatio = 0.0f;
    AABB bounds;
    float bendFactor = 0.0f;
};

class TreeDatabase
{
public:
    TreeDatabase()
        : m_Instances(STLAllocator<TreeInstance>(kMemTerrain)), m_Prototypes(STLAllocator<TreePrototype>(kMemTerrain))
    {
    }
    // Destroys the render data's material copies.
    ~TreeDatabase();
    TreeDatabase(const TreeDatabase&) = delete;
    TreeDatabase& operator=(const TreeDatabase&) = delete;
    void SetOwner(TerrainData* owner) { m_Owner = owner; }
    TerrainData* GetOwner() const { return m_Owner; }

    EngineVector<TreeInstance>& GetInstances() { return m_Instances; }
    const EngineVector<TreeInstance>& GetInstances() const { return m_Instances; }
    EngineVector<TreePrototype>& GetTreePrototypes() { return m_Prototypes; }
    const EngineVector<TreePrototype>& GetTreePrototypes() const { return m_Prototypes; }
    const EngineVector<TreePrototypeRenderData>& GetRenderData() const { return m_RenderData; }
    bool HasTreeInstances() const { return !m_Instances.empty(); }

    // Clamps positions to [0, 1] and prototype indices to the prototypes (-1 when there is none).
    void ValidateTrees();
    // After the instances were replaced: validates them and tells the users (flags 2).
    void SetTreeInstances();
    // Replaces the prototypes, validates the trees and refreshes the render data.
    void SetTreePrototypes(const TreePrototype* prototypes, int count);
    // Rebuilds the render data of every prototype and tells the users (flags 8).
    void RefreshPrototypes();
    // Appends the tree standing on the terrain at its x and z.
    void AddTree(const TreeInstance& tree);
    // Removes the trees of the prototype (-1: any) within radius of the normalised x-z position; the count removed.
    int RemoveTrees(const Vector2f& position, float radius, int prototypeIndex);
    // Puts every tree back on the ground.
    void RecalculateTreePositions();
    // Editor only: logs an error and changes nothing.
    void RemoveTreePrototype(int index);

private:
    void NotifyUsers(int flags);
    void SetupPrototype(TreePrototypeRenderData& data, const TreePrototype& prototype);
    bool SetupMaterial(TreePrototypeRenderData& data, int index, Material& material);
    static void DestroyRenderData(TreePrototypeRenderData& data);

    TerrainData* m_Owner = nullptr;
    EngineVector<TreeInstance> m_Instances;
    EngineVector<TreePrototype> m_Prototypes;
    EngineVector<TreePrototypeRenderData> m_RenderData{STLAllocator<TreePrototypeRenderData>(kMemTerrain)};
};
