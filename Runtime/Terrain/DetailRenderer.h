#pragma once
// DetailRenderer: draws the grass and detail objects of one terrain for a camera. It keeps one mesh per detail patch
// near the camera and per render mode, built once from the patch's densities, and queues the visible ones every
// frame with the parameters that wave and fade the grass. A patch's meshes live while the patch stays in view range;
// one frame outside it drops them. Not an engine object: the script-side terrain owns one per terrain.

#include "Runtime/Math/Vector3.h"
#include "Runtime/Terrain/DetailDatabase.h"

#include <map>

class Camera;
class Material;
class Mesh;
class TerrainData;

class DetailRenderer
{
public:
    // The materials' shaders, by render mode.
    static const char* const kShaderNames[kDetailRenderModeCount];

    DetailRenderer(SInt32 terrainDataID, const Vector3f& position, int lightmapIndex);
    // Destroys the materials and every cached mesh.
    ~DetailRenderer();
    DetailRenderer(const DetailRenderer&) = delete;
    DetailRenderer& operator=(const DetailRenderer&) = delete;

    // Queues the visible patches within viewDistance for the camera; density (0..1) thins new patch meshes.
    void Render(Camera* camera, float viewDistance, int layer, float density);
    // The same from a camera's world matrices (tests and benchmarks).
    void Render(Camera* camera, const Matrix4x4f& cameraToWorld, const Matrix4x4f& worldToClip, float viewDistance,
                int layer, float density);
    // Drops every cached patch mesh.
    void ReloadAllDetails();
    // Drops the cached meshes of the patches whose densities changed.
    void ReloadDirtyDetails();
    // Frees the renderers scripts still held when the engine stopped. It runs after every engine object was
    // destroyed, the renderers' meshes and materials among them, so only the renderers' own memory goes.
    static void FreeRenderersLeftAtShutdown();

    int GetLightmapIndex() const { return m_LightmapIndex; }
    void SetLightmapIndex(int index) { m_LightmapIndex = UInt8(index); }
    Material* GetMaterial(int mode) const { return m_Materials[mode]; }
    TerrainData* GetTerrainData() const;

    // --- Inspection (tests) ---
    struct PatchRender
    {
        Mesh* mesh = nullptr; // owned; null when the patch has no instance in the mode
        bool visible = false;
        bool empty = true;
        int lastUsedFrame = 0;
        int x = 0, y = 0;
        bool initialised = false;
    };
    // The cached entry of the patch in the mode, or null.
    const PatchRender* FindPatch(int mode, int x, int y) const;
    int GetCachedPatchCount(int mode) const { return int(m_Patches[mode].size()); }

private:
    using PatchMap = std::map<int, PatchRender>;
    void DropPatch(PatchRender& patch);

    Material* m_Materials[kDetailRenderModeCount] = {};
    SInt32 m_TerrainDataID;
    Vector3f m_TerrainSize = Vector3f(0.0f, 0.0f, 0.0f);
    UInt8 m_LightmapIndex;
    PatchMap m_Patches[kDetailRenderModeCount];
    Vector3f m_Position;
    int m_FrameCount = 0;
    float m_WavePhase = 0.0f;
};
