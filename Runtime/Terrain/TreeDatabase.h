#pragma once
// TreeDatabase: the tree prototypes and tree instances of a terrain asset. They are stored inside the detail
// database's record; until trees are drawn the database only keeps them.

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Serialize/SerializeTraitsEngineTypes.h"
#include "Runtime/Serialize/TransferMacros.h"
#include "Runtime/Utilities/EngineContainers.h"

class GameObject;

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

class TreeDatabase
{
public:
    TreeDatabase()
        : m_Instances(STLAllocator<TreeInstance>(kMemTerrain)), m_Prototypes(STLAllocator<TreePrototype>(kMemTerrain))
    {
    }
    EngineVector<TreeInstance>& GetInstances() { return m_Instances; }
    const EngineVector<TreeInstance>& GetInstances() const { return m_Instances; }
    EngineVector<TreePrototype>& GetTreePrototypes() { return m_Prototypes; }
    const EngineVector<TreePrototype>& GetTreePrototypes() const { return m_Prototypes; }

private:
    EngineVector<TreeInstance> m_Instances;
    EngineVector<TreePrototype> m_Prototypes;
};
