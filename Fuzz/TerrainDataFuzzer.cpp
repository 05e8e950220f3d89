// libFuzzer target: arbitrary bytes read as a stored terrain asset, which then wakes (checking its height field and
// completing its splat layers), answers height, normal and slope queries, takes a height and an alpha-map edit,
// blends its base map and is drawn by a terrain renderer from two cameras; then its detail patches are built into
// meshes and its trees go through a tree renderer for one camera, so an unchecked count or index shows. Input: byte 0
// picks the reader (0 the binary reader, 1 the byte-swapping reader of big-endian data, anything else the name-matching
// reader over the class's own type tree); the rest is the asset's stored form. Seeds:
// Fuzz/Seeds/TerrainDataSeedForge.cpp. Built with TAVIX_FUZZ=ON (clang).
//
// A byte 0 of 0x80 or more reads a wind zone (bit 2 clear) or a tree component (bit 2 set) instead, the reader in its
// low two bits. A stored component names its game object by a reference of no file, and both reach their game object
// unchecked, so the harness gives each one of its own: the zone blows from an active game object and is asked for its
// wind at a few boxes and times; the tree shares its game object with a zone and a mesh renderer and hands the
// renderer the wind.

#include "Fuzz/ReadStoredForFuzzing.h"
#include "Fuzz/StartClassesForFuzzing.h"
#include "Runtime/BaseClasses/EditorExtension.h"
#include "Runtime/BaseClasses/NewObject.h"
#include "Runtime/BaseClasses/ObjectRegistry.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Renderer/MeshRenderer.h"
#include "Runtime/GameCode/DestroyObject.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/NamedObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Terrain/TerrainData.h"
#include "Runtime/Terrain/TerrainRenderer.h"
#include "Runtime/Terrain/Tree.h"
#include "Runtime/Terrain/TreeRenderer.h"
#include "Runtime/Terrain/WindZone.h"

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
    StartClassesForFuzzing(
        {&RegisterClass_EditorExtension, &RegisterClass_NamedObject, &RegisterClass_Mesh, &RegisterClass_Texture2D,
         &RegisterClass_RenderTexture, &RegisterClass_Shader, &RegisterClass_Material, &RegisterClass_TerrainData,
         &RegisterClass_GameObject, &RegisterClass_Component, &RegisterClass_Transform, &RegisterClass_Behaviour,
         &RegisterClass_Renderer, &RegisterClass_MeshRenderer, &RegisterClass_WindZone, &RegisterClass_Tree});
    Shader::CreateErrorShader();
}

int FuzzWindComponent(const std::uint8_t* data, std::size_t size)
{
    const int reader = data[0] & 3;
    const bool isTree = (data[0] & 4) != 0;
    auto* zone = NewResetObject<WindZone>();
    Tree* tree = isTree ? NewResetObject<Tree>() : nullptr;
    ReadStoredForFuzzing(isTree ? static_cast<Object&>(*tree) : *zone, reader, data + 1, size - 1);

    auto* gameObject = static_cast<GameObject*>(
        Object::CreateObjectOfClass(GameObject::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    gameObject->Reset();
    gameObject->AwakeObject(kAwakeFromCode);
    gameObject->AttachComponent(*NewResetObject<Transform>());
    gameObject->AttachComponent(*zone);
    if (isTree)
    {
        gameObject->AttachComponent(*NewResetObject<MeshRenderer>());
        gameObject->AttachComponent(*tree);
    }
    gameObject->MakeActive();
    gameObject->FindComponent<Transform>()->SetPosition(Vector3f(3.0f, 1.0f, -2.0f));
    for (const AABB& box : {AABB(Vector3f(0.0f, 0.0f, 0.0f), Vector3f(1.0f, 1.0f, 1.0f)),
                            AABB(Vector3f(3.0f, 1.0f, -2.0f), Vector3f(0.0f, 0.0f, 0.0f)),
                            AABB(Vector3f(1e6f, -1e6f, 5.0f), Vector3f(1e4f, 1e4f, 1e4f))})
        for (float time : {0.0f, 1.5f, 1e7f})
        {
            zone->ComputeWindForce(box, time);
            WindManager::ComputeWindForce(box, time);
        }
    if (tree != nullptr)
        tree->OnWillRenderObject();
    DestroyObjectImmediately(gameObject);
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    StartOnce();
    if (data[0] >= 0x80)
        return FuzzWindComponent(data, size);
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
