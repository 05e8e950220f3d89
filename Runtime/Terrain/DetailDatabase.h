#pragma once
// DetailDatabase: the detail (grass) layers of a terrain asset: a square grid of patches, each holding per layer (one
// detail prototype) S x S density bytes, the number of instances placed in each sample cell; the detail prototypes
// with the render geometry derived from them; one atlas texture holding every prototype's texture; and the
// waving-grass settings. Its record also stores the tree database's two arrays.
//
// Invariant (kept by SetLayers, restored by ValidateLoadedData after a load): the grid has m_PatchCount squared
// patches; a patch lists a layer only while one of its bytes is non-zero, with exactly S x S bytes per listed layer,
// and every listed layer names an existing prototype.

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/RandomGenerator.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Serialize/SerializeTraitsEngineTypes.h"
#include "Runtime/Serialize/TransferMacros.h"
#include "Runtime/Terrain/TreeDatabase.h"
#include "Runtime/Utilities/EngineContainers.h"
#include "Runtime/Utilities/dynamic_array.h"

class GameObject;
class Mesh;
class TerrainData;
class Texture2D;

enum DetailRenderMode
{
    kDetailBillboard = 0, // camera-facing grass quads
    kDetailMeshLit = 1,   // prototype meshes lit with their own normals
    kDetailMeshGrass = 2, // prototype meshes lit with the terrain normal and waved by the wind
    kDetailRenderModeCount = 3
};

struct DetailPatch
{
    DECLARE_SERIALIZE(DetailPatch)
    DetailPatch() : layerIndices(kMemTerrain), numberOfObjects(kMemTerrain) {}
    AABB bounds;
    dynamic_array<UInt8> layerIndices;
    dynamic_array<UInt8> numberOfObjects;
    // Set when a density byte changed, until the users were told.
    bool dirty = false;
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

    // Render geometry (not stored): a unit billboard quad or the prefab's mesh; empty when the prototype is unusable.
    dynamic_array<Vector3f> vertices{kMemTerrain};
    dynamic_array<Vector3f> normals{kMemTerrain};
    dynamic_array<Vector2f> uvs{kMemTerrain};
    dynamic_array<ColorRGBA32> colors{kMemTerrain};
    dynamic_array<UInt16> triangles{kMemTerrain};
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

    enum
    {
        kMaxPatchVertices = 50000,
        // Layers are stored as byte-sized prototype indices.
        kMaxLayerIndex = 255,
        // Bounds of the grid: samples per patch side, and samples per terrain side over all patches.
        kMinPatchSamples = 8,
        kMaxPatchSamples = 1000,
        kMaxDetailResolution = 4096,
        kAtlasMaxSize = 2048
    };

    DetailDatabase(TerrainData* owner, TreeDatabase* trees);
    ~DetailDatabase();
    DetailDatabase(const DetailDatabase&) = delete;
    DetailDatabase& operator=(const DetailDatabase&) = delete;

    // --- Density layers ---
    // Discards every patch and makes resolution / resolutionPerPatch patches a side (samples per patch clamped to
    // [8, 1000], the whole grid to 4096 samples a side).
    void SetDetailResolution(int resolution, int resolutionPerPatch);
    // How many prototypes have a layer in a patch overlapping the sample rectangle; their indices, ascending, go to
    // indices when it is not null (room for every prototype).
    int GetSupportedLayers(int xBase, int yBase, int totalWidth, int totalHeight, int* indices) const;
    // Copies the layer's densities inside the rectangle into map (totalHeight rows of totalWidth); samples of patches
    // without the layer are left as they are.
    void GetLayer(int xBase, int yBase, int totalWidth, int totalHeight, int layer, int* map) const;
    // Writes the rectangle of the layer from map (clamped to 0..255), drops layers that became all zero, tells the
    // users (flags 16) and clears the dirty flags.
    void SetLayers(int xBase, int yBase, int totalWidth, int totalHeight, int layer, const int* map);
    void ResetDirtyDetails();
    bool IsPatchEmpty(int x, int y) const { return GetPatch(x, y).numberOfObjects.empty(); }
    bool IsPatchDirty(int x, int y) const { return GetPatch(x, y).dirty; }
    const DetailPatch& GetPatch(int x, int y) const { return m_Patches[x + y * m_PatchCount]; }
    // Makes loaded patches keep the invariant above: a grid of the wrong size is dropped, and layers with a bad
    // prototype index or a short byte run are removed from their patch. Logs once when it changed anything.
    void ValidateLoadedData(SInt32 contextID);

    // --- Prototypes and atlas ---
    // Replaces the prototypes, refreshes them and tells the users (flags 8).
    void SetDetailPrototypes(const DetailPrototype* prototypes, int count);
    // Rebuilds every prototype's geometry and the atlas, and remaps the prototypes' uvs into it.
    void RefreshPrototypes();
    void SetDetailPrototypesDirty() { m_PrototypesDirty = true; }
    void UpdateDetailPrototypesIfDirty();
    // At load: packs the stored atlas textures; the next RefreshPrototypes uses that atlas instead of packing.
    void SetupPreloadTextureAtlasData();
    // Editor only: logs an error and changes nothing.
    void RemoveDetailPrototype(int index);
    Texture2D* GetAtlasTexture() const { return m_AtlasTexture; }

    // --- Patch meshes (DetailDatabase_Meshes.cpp) ---
    // The vertex and index counts of the patch's mesh for the mode at the density (0..1).
    void ComputePatchVertexCount(const DetailPatch& patch, int mode, float density, int& vertexCount,
                                 int& indexCount) const;
    // A new mesh (hide flags 13) of the patch's instances for the mode, in terrain-local space; null without any.
    Mesh* BuildPatchMesh(int x, int y, const Vector3f& terrainSize, int mode, float density);
    // The number of instances a cell with density byte b holds at density d, dithered by its place in the patch.
    static int DitheredInstanceCount(int b, float d, int cellX, int cellY);

    // --- Plain accessors ---
    const EngineVector<DetailPatch>& GetPatches() const { return m_Patches; }
    const EngineVector<DetailPrototype>& GetDetailPrototypes() const { return m_DetailPrototypes; }
    int GetPatchCount() const { return m_PatchCount; }
    int GetPatchSamples() const { return m_PatchSamples; }
    int GetResolution() const { return m_PatchCount * m_PatchSamples; }
    float GetWavingGrassStrength() const { return m_WavingGrassStrength; }
    void SetWavingGrassStrength(float value) { m_WavingGrassStrength = value; }
    float GetWavingGrassAmount() const { return m_WavingGrassAmount; }
    void SetWavingGrassAmount(float value) { m_WavingGrassAmount = value; }
    float GetWavingGrassSpeed() const { return m_WavingGrassSpeed; }
    void SetWavingGrassSpeed(float value) { m_WavingGrassSpeed = value; }
    const ColorRGBA& GetWavingGrassTint() const { return WavingGrassTint; }
    void SetWavingGrassTint(const ColorRGBA& value) { WavingGrassTint = value; }
    TerrainData* GetOwner() const { return m_Owner; }
    // Stored atlas textures (written by tools).
    dynamic_array<PPtr<Texture2D>>& GetPreloadTextureAtlasData() { return m_PreloadTextureAtlasData; }

private:
    DetailPatch& GetPatchForWriting(int x, int y) { return m_Patches[x + y * m_PatchCount]; }
    // Calls visit(patch x, patch y, local x range, local y range) for each patch the sample rectangle overlaps.
    template <class Visit>
    void ForEachPatchInRect(int xBase, int yBase, int totalWidth, int totalHeight, Visit visit) const;
    bool RefreshPrototypeGeometry(DetailPrototype& prototype, Texture2D*& texture);
    void RemapUvs(const Rectf* rects);
    void GeneratePatchMesh(Mesh& mesh, int x, int y, const Vector3f& terrainSize, int mode, float density,
                           int vertexCount, int indexCount);

    TerrainData* m_Owner;
    TreeDatabase* m_TreeDatabase;
    bool m_PrototypesDirty = true;
    EngineVector<DetailPatch> m_Patches;
    EngineVector<DetailPrototype> m_DetailPrototypes;
    SInt32 m_PatchCount = 0;
    SInt32 m_PatchSamples = kMinPatchSamples;
    dynamic_array<Vector3f> m_RandomRotations;
    Texture2D* m_AtlasTexture = nullptr;
    // The atlas SetupPreloadTextureAtlasData packed and RefreshPrototypes has not yet taken over.
    bool m_AtlasPreloaded = false;
    ColorRGBA WavingGrassTint = ColorRGBA(0.7f, 0.6f, 0.5f, 0.0f);
    float m_WavingGrassStrength = 0.5f;
    float m_WavingGrassAmount = 0.5f;
    float m_WavingGrassSpeed = 0.5f;
    RandomGenerator m_Random;
    dynamic_array<PPtr<Texture2D>> m_PreloadTextureAtlasData;
    dynamic_array<Rectf> m_AtlasLayout;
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
