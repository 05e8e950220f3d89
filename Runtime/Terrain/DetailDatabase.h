#pragma once
// DetailDatabase: the detail (grass) layers of a terrain asset as they are stored: a grid of patches with per-layer
// densities, the detail prototypes and the waving-grass settings. Its record also stores the tree database's two
// arrays. Until details are drawn the database only keeps what it loaded.

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Serialize/SerializeTraitsEngineTypes.h"
#include "Runtime/Serialize/TransferMacros.h"
#include "Runtime/Terrain/TreeDatabase.h"
#include "Runtime/Utilities/EngineContainers.h"
#include "Runtime/Utilities/dynamic_array.h"

class GameObject;
class Texture2D;

struct DetailPatch
{
    DECLARE_SERIALIZE(DetailPatch)
    DetailPatch() : layerIndices(kMemTerrain), numberOfObjects(kMemTerrain) {}
    AABB bounds;
    dynamic_array<UInt8> layerIndices;
    dynamic_array<UInt8> numberOfObjects;
};

template <class TransferFunction> void DetailPatch::Transfer(TransferFunction& transfer)
{
    TRANSFER(bounds);
    TRANSFER(layerIndices);
    transfer.Align();
    TRANSFER(numberOfObjects);
    transfer.Align();
}

struct DetailPrototype
{
    DECLARE_SERIALIZE(DetailPrototype)
    PPtr<GameObject> prototype;
    PPtr<Texture2D> prototypeTexture;
    float minWidth = 1.0f;
    float maxWidth = 2.0f;
    float minHeight = 1.0f;
    float maxHeight = 2.0f;
    float noiseSpread = 10.0f;
    float bendFactor = 1.0f;
    ColorRGBA healthyColor = ColorRGBA(67 / 255.0f, 249 / 255.0f, 42 / 255.0f, 1.0f);
    ColorRGBA dryColor = ColorRGBA(205 / 255.0f, 188 / 255.0f, 26 / 255.0f, 1.0f);
    float lightmapFactor = 1.0f;
    SInt32 renderMode = 2;
    SInt32 usePrototypeMesh = 0;
};

// Whether a stored pointer names an object that can be found or loaded.
bool DetailPrototypeObjectResolves(SInt32 instanceID);

template <class TransferFunction> void DetailPrototype::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(2);
    const bool beforeMeshSwitch = transfer.IsReading() && transfer.StoredVersionAtMost(1);
    TRANSFER(prototype);
    TRANSFER(prototypeTexture);
    TRANSFER(minWidth);
    TRANSFER(maxWidth);
    TRANSFER(minHeight);
    TRANSFER(maxHeight);
    TRANSFER(noiseSpread);
    TRANSFER(bendFactor);
    TRANSFER(healthyColor);
    TRANSFER(dryColor);
    TRANSFER(lightmapFactor);
    TRANSFER_AS_INT(renderMode);
    TRANSFER_AS_INT(usePrototypeMesh);
    // Version 1 had no switch: a prototype object that exists means its mesh is drawn.
    if (beforeMeshSwitch)
        usePrototypeMesh = DetailPrototypeObjectResolves(prototype.GetInstanceID()) ? 1 : 0;
}

class DetailDatabase
{
public:
    DECLARE_SERIALIZE(DetailDatabase)

    explicit DetailDatabase(TreeDatabase* trees);

    const EngineVector<DetailPatch>& GetPatches() const { return m_Patches; }
    const EngineVector<DetailPrototype>& GetDetailPrototypes() const { return m_DetailPrototypes; }
    int GetPatchCount() const { return m_PatchCount; }
    int GetPatchSamples() const { return m_PatchSamples; }
    float GetWavingGrassStrength() const { return m_WavingGrassStrength; }
    void SetWavingGrassStrength(float value) { m_WavingGrassStrength = value; }
    float GetWavingGrassAmount() const { return m_WavingGrassAmount; }
    void SetWavingGrassAmount(float value) { m_WavingGrassAmount = value; }
    float GetWavingGrassSpeed() const { return m_WavingGrassSpeed; }
    void SetWavingGrassSpeed(float value) { m_WavingGrassSpeed = value; }
    const ColorRGBA& GetWavingGrassTint() const { return WavingGrassTint; }
    void SetWavingGrassTint(const ColorRGBA& value) { WavingGrassTint = value; }

private:
    TreeDatabase* m_TreeDatabase;
    EngineVector<DetailPatch> m_Patches;
    EngineVector<DetailPrototype> m_DetailPrototypes;
    SInt32 m_PatchCount = 0;
    SInt32 m_PatchSamples = 16;
    dynamic_array<Vector3f> m_RandomRotations;
    ColorRGBA WavingGrassTint = ColorRGBA(0.7f, 0.6f, 0.5f, 0.0f);
    float m_WavingGrassStrength = 0.5f;
    float m_WavingGrassAmount = 0.5f;
    float m_WavingGrassSpeed = 0.5f;
    dynamic_array<PPtr<Texture2D>> m_PreloadTextureAtlasData;
};

template <class TransferFunction> void DetailDatabase::Transfer(TransferFunction& transfer)
{
    TRANSFER(m_Patches);
    TRANSFER(m_DetailPrototypes);
    TRANSFER_AS_INT(m_PatchCount);
    TRANSFER_AS_INT(m_PatchSamples);
    TRANSFER(m_RandomRotations);
    TRANSFER(WavingGrassTint);
    TRANSFER(m_WavingGrassStrength);
    TRANSFER(m_WavingGrassAmount);
    TRANSFER(m_WavingGrassSpeed);
    transfer.Transfer(m_TreeDatabase->GetInstances(), "m_TreeInstances");
    transfer.Transfer(m_TreeDatabase->GetTreePrototypes(), "m_TreePrototypes");
    TRANSFER(m_PreloadTextureAtlasData);
}
