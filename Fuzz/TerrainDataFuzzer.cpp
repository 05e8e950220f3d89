// libFuzzer target: arbitrary bytes read as a stored terrain asset, which then wakes (checking its height field and
// completing its splat layers), answers height, normal and slope queries, takes a height and an alpha-map edit,
// blends its base map and is drawn by a terrain renderer from two cameras; then its detail patches are built into
// meshes and its trees go through a tree renderer for one camera, so an unchecked count or index shows. Input: byte 0
// picks the reader (0 the binary reader, 1 the byte-swapping reader of big-endian data, anything else the name-matching
// reader over the class's own type tree); the rest is the asset's stored form. Seeds:
// Fuzz/Seeds/TerrainDataSeedForge.cpp. Built with TAVIX_FUZZ=ON (clang).

#include "Fuzz/ReadStoredForFuzzing.h"
#include "Fuzz/StartClassesForFuzzing.h"
#include "Runtime/BaseClasses/EditorExtension.h"
#include "Runtime/BaseClasses/NewObject.h"
#include "Runtime/BaseClasses/ObjectRegistry.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/GameCode/DestroyObject.h"
#include "Runtime/GameCode/NamedObject.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Terrain/TerrainData.h"
#include "Runtime/Terrain/TerrainRenderer.h"
#include "Runtime/Terrain/TreeRenderer.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace
{
void StartOnce()
{
    static bool started = false;
    if (started)
        return;
    started = true;
    StartClassesForFuzzing({&RegisterClass_EditorExtension, &RegisterClass_NamedObject, &RegisterClass_Mesh,
                            &RegisterClass_Texture2D, &RegisterClass_RenderTexture, &RegisterClass_Shader,
                            &RegisterClass_Material, &RegisterClass_TerrainData});
    Shader::CreateErrorShader();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    StartOnce();
    TerrainData* terrain = NewResetObject<TerrainData>(kMemTerrain);
    ReadStoredForFuzzing(*terrain, data[0], data + 1, size - 1);
    // Quick inputs: the largest legal maps are only slow, which a fuzzer would report as a hang.
    SplatDatabase& splats = terrain->GetSplatDatabase();
    if (splats.GetAlphamapResolution() > 64 || splats.GetBaseMapResolution() > 64 || splats.GetDepth() > 12)
    {
        DestroyObjectImmediately(terrain);
        return 0;
    }
    terrain->AwakeObject(kAwakeReadOnMainThread);

    Heightmap& heightmap = terrain->GetHeightmap();
    for (float u : {-0.5f, 0.0f, 0.37f, 1.0f, 2.0f})
    {
        heightmap.GetInterpolatedHeight(u, 1.0f - u);
        heightmap.GetSteepness(u, u);
    }
    const float edit[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    heightmap.SetHeights(1, 1, 2, 2, edit, true);
    dynamic_array<int> delayed(kMemTempAlloc);
    heightmap.ComputeDelayedLod(delayed);

    const int layers = splats.GetDepth();
    std::vector<float> weights(std::size_t(4) * std::max(layers, 1), 0.5f);
    splats.SetAlphamaps(0, 0, 2, 2, weights.data());
    splats.GetAlphamaps(0, 0, 2, 2, weights.data());
    splats.RecalculateBasemapIfDirty();

    TerrainRenderer renderer(terrain->GetInstanceID(), Vector3f(0.0f, 0.0f, 0.0f), -1);
    const Vector3f terrainSize = heightmap.GetSize();
    for (const Vector3f& camera : {Vector3f(0.0f, 5.0f, 0.0f), terrainSize * 0.5f + Vector3f(0.0f, 100.0f, 0.0f)})
    {
        renderer.RenderStep1(camera, 60.0f, 480.0f, 0, 5.0f, 20.0f);
        renderer.RenderStep2();
        renderer.RenderStep3(nullptr, 0, false);
    }
    renderer.ReleaseResources();

    // Detail meshes of a few patches in every mode, at full and at half density.
    DetailDatabase& details = terrain->GetDetailDatabase();
    const int patches = std::min(details.GetPatchCount(), 3);
    for (int y = 0; y < patches; ++y)
        for (int x = 0; x < patches; ++x)
            for (int mode = 0; mode < kDetailRenderModeCount; ++mode)
                for (float density : {1.0f, 0.5f})
                    if (Mesh* mesh = details.BuildPatchMesh(x, y, terrainSize, mode, density))
                        DestroyObjectImmediately(mesh);
    std::vector<int> layer(64, 0);
    details.GetLayer(0, 0, 8, 8, 0, layer.data());
    details.GetSupportedLayers(0, 0, 8, 8, nullptr);

    TreeRenderer trees(&terrain->GetTreeDatabase(), Vector3f(0.0f, 0.0f, 0.0f), -1);
    Matrix4x4f worldToClip;
    worldToClip.MakePerspective(60.0f, 1.0f, 0.3f, 1000.0f);
    trees.Render(nullptr, Vector3f(0.0f, 5.0f, 0.0f), Vector3f(0.0f, 0.0f, -1.0f), worldToClip, nullptr, 0, 20.0f,
                 200.0f, 5.0f, 10, 0);
    DestroyObjectImmediately(terrain);
    return 0;
}
