#pragma once
// TerrainRenderer: draws the height field of one terrain asset placed at a world position (never rotated or
// scaled). It keeps a quadtree with one node per patch and level of the height field and, for each camera, runs
// three steps, in this order across neighbouring terrains:
//   1. RenderStep1 chooses which patches to draw from their precomputed errors and distances;
//   2. RenderStep2 splits coarse patches until drawn neighbours (also in the up to four adjacent terrains) differ by
//      at most one level;
//   3. RenderStep3 keeps one mesh per drawn patch, with its edges stitched where a neighbour is coarser, and queues
//      its one-frame draws for the camera.
// A renderer is not an engine object: the script-side terrain owns it. Renderers that name this one as a neighbour
// forget it when it is destroyed.

#include "Runtime/Geometry/AABB.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Terrain/SplatMaterials.h"
#include "Runtime/Utilities/dynamic_array.h"

class Camera;
class Material;
class Mesh;
class TerrainData;

class TerrainRenderer
{
public:
    enum Side
    {
        kLeft = 0,  // -X
        kRight = 1, // +X
        kTop = 2,   // +Z
        kBottom = 3 // -Z
    };
    enum PatchState
    {
        kHidden = 0,
        kSplit = 1,
        kDrawn = 2
    };

    TerrainRenderer(SInt32 terrainDataID, const Vector3f& position, int lightmapIndex);
    ~TerrainRenderer();
    TerrainRenderer(const TerrainRenderer&) = delete;
    TerrainRenderer& operator=(const TerrainRenderer&) = delete;

    void SetNeighbors(TerrainRenderer* left, TerrainRenderer* top, TerrainRenderer* right, TerrainRenderer* bottom);
    TerrainRenderer* GetNeighbor(Side side) const { return m_Neighbors[side]; }
    TerrainData* GetTerrainData() const;
    SInt32 GetTerrainDataID() const { return m_TerrainDataID; }
    // A different asset may have another grid, so the tree and materials are rebuilt for it.
    void SetTerrainData(SInt32 terrainDataID);
    int GetLightmapIndex() const { return m_LightmapIndex; }
    void SetLightmapIndex(int index) { m_LightmapIndex = index; }
    const Vector3f& GetPosition() const { return m_Position; }

    // Level-of-detail choice for the camera (nothing without one).
    void RenderStep1(Camera* camera, int maxLodLevel, float pixelError, float basemapDistance);
    // The same from the camera's position, vertical field of view (degrees) and pixel height.
    void RenderStep1(const Vector3f& cameraPosition, float fieldOfView, float pixelHeight, int maxLodLevel,
                     float pixelError, float basemapDistance);
    void RenderStep2();
    // Meshes of the drawn patches brought up to date and their draws queued for the camera (none without one).
    void RenderStep3(Camera* camera, int layer, bool castShadows);

    void ReloadPrecomputedError();
    void ReloadBounds();
    void ReloadAll();
    // Drops every patch mesh and the materials.
    void ReleaseResources();
    // Frees the renderers scripts still held when the engine stopped. It runs after every engine object was
    // destroyed, the renderers' meshes and materials among them, so only the renderers' own memory goes.
    static void FreeRenderersLeftAtShutdown();

    // --- Inspection (tests and benchmarks) ---
    struct PatchInfo
    {
        int state;
        int meshState;
        int edgeMask; // the mask the mesh's indices were built for; -1 before
        bool near;
        Mesh* mesh;
    };
    PatchInfo GetPatchInfo(int x, int y, int level) const;
    int GetLevels() const { return m_Levels; }
    // The edge mask a drawn patch needs now (bit set: the neighbour on that side is not coarser).
    int ComputeEdgeMask(int x, int y, int level) const;

private:
    struct Patch
    {
        Mesh* mesh = nullptr;
        int edgeMask = -1;
        float error = 1.0f;
        int state = kHidden;
        int meshState = kHidden;
        int x = 0, y = 0, level = 0;
        AABB bounds;
        bool near = false;
    };

    Patch* FindPatch(int x, int y, int level) const;
    Patch* FindPatchAndOwner(int x, int y, int level, TerrainRenderer*& owner) const;
    Patch* NeighborPatch(const Patch& patch, int side, TerrainRenderer*& owner) const;
    Patch* Parent(const Patch& patch);
    Patch& Child(const Patch& patch, int index);
    void SelectLod(Patch& patch);
    void HideSubtree(Patch& patch);
    void SetDrawn(Patch& patch);
    void ForceSplitNeighbors(Patch& patch);
    void ForceSplit(Patch& patch);
    int GetEdgeMask(const Patch& patch) const;
    void UpdateMeshes(Patch& patch);
    void ReleaseMeshes(Patch& patch);
    void DestroyMesh(Patch& patch);
    void CreatePatchMesh(Patch& patch, int edgeMask);
    void RenderPatch(const Patch& patch);
    void BuildPatchTree();
    void ResetPatches();
    float SqrDistance(const Patch& patch) const;

    TerrainRenderer* m_Neighbors[4] = {};
    int m_Levels = 0;
    dynamic_array<Patch> m_Patches;
    SplatMaterials* m_SplatMaterials = nullptr;
    Vector3f m_Position;

    Vector3f m_CameraPosition = Vector3f(0.0f, 0.0f, 0.0f);
    int m_MaxLodLevel = 0;
    float m_ErrorScale = 1.0f;
    float m_SqrBasemapDistance = 0.0f;
    int m_Layer = 0;
    Camera* m_Camera = nullptr;
    bool m_CastShadows = false;

    Material* m_BasemapMaterial = nullptr;
    Material* const* m_SplatPassMaterials = nullptr;
    int m_SplatPassCount = 0;

    SInt32 m_TerrainDataID;
    int m_LightmapIndex;
};
