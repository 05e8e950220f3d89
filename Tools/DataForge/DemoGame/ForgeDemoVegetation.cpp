#include "Tools/DataForge/DemoGame/ForgeDemoVegetation.h"

#include "Runtime/BaseClasses/NewObject.h"
#include "Runtime/BaseClasses/ObjectRegistry.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Shaders/BuiltinShaders.h"
#include "Runtime/Terrain/DetailDatabase.h"
#include "Runtime/Terrain/WindZone.h"
#include "Tools/DataForge/ForgePrimitiveMeshes.h"
#include "Tools/DataForge/ForgeTerrain.h"

#include <algorithm>
#include <vector>

namespace
{
// A unit cylinder for the trunk and a sphere for the crown, where the tree's foot is the origin. The vertex colour's
// alpha is how open a vertex is to the light: the trunk stands in the crown's shade.
const Vector3f kTrunkScale(0.35f, 1.0f, 0.35f), kTrunkOffset(0.0f, 1.0f, 0.0f);
const Vector3f kCrownScale(2.4f, 2.6f, 2.4f), kCrownOffset(0.0f, 3.0f, 0.0f);
const ColorRGBA32 kTrunkColor(115, 80, 48, 150), kCrownColor(70, 140, 55, 255);

// The source shape's vertices scaled and moved, appended to the tree mesh's arrays in one colour.
struct TreeMeshBuilder
{
    std::vector<Vector3f> positions, normals;
    std::vector<Vector2f> uvs;
    std::vector<ColorRGBA32> colors;
    std::vector<UInt16> indices;

    void Append(void (*fill)(Mesh&), const Vector3f& scale, const Vector3f& offset, ColorRGBA32 color)
    {
        Mesh* shape = NewResetObject<Mesh>();
        fill(*shape);
        const UInt16 base = UInt16(positions.size());
        for (auto it = shape->GetVertexBegin(); it != shape->GetVertexEnd(); ++it)
            positions.push_back(Scale(*it, scale) + offset);
        // Normals of a scaled shape scale by the inverse.
        for (auto it = shape->GetNormalBegin(); it != shape->GetNormalEnd(); ++it)
            normals.push_back(Normalize(Vector3f(it->x / scale.x, it->y / scale.y, it->z / scale.z)));
        for (auto it = shape->GetUvBegin(0); it != shape->GetUvEnd(0); ++it)
            uvs.push_back(*it);
        colors.resize(positions.size(), color);
        Mesh::TemporaryIndexContainer triangles(kMemTempAlloc);
        shape->GetTriangles(triangles);
        for (UInt32 index : triangles)
            indices.push_back(UInt16(base + index));
        DestroyObjectInstance(shape);
    }
};

Mesh* ForgeTreeMesh()
{
    TreeMeshBuilder tree;
    tree.Append(&FillCylinderMesh, kTrunkScale, kTrunkOffset, kTrunkColor);
    tree.Append(&FillSphereMesh, kCrownScale, kCrownOffset, kCrownColor);
    Mesh* mesh = NewResetObject<Mesh>();
    mesh->SetName("Tree");
    mesh->SetVertices(tree.positions.data(), int(tree.positions.size()));
    mesh->SetNormals(tree.normals.data(), int(tree.normals.size()));
    mesh->SetUv(0, tree.uvs.data(), int(tree.uvs.size()));
    mesh->SetColors32(tree.colors.data(), int(tree.colors.size()));
    mesh->SetIndices(tree.indices.data(), int(tree.indices.size()), 0, kMeshIndices16Bit);
    return mesh;
}

// Blades of grass on a clear background, light so the prototype's healthy and dry colours tint them; row 0 is the
// foot of the billboard.
Texture2D* ForgeGrassTexture()
{
    constexpr int kSize = 32;
    Texture2D* texture = NewResetObject<Texture2D>(kMemTexture);
    texture->SetName("Grass Blades");
    texture->InitTexture(kSize, kSize, kTexFormatRGBA32, kInitTextureMipMap, 1);
    std::vector<ColorRGBA32> texels(std::size_t(kSize) * kSize, ColorRGBA32(200, 225, 180, 0));
    for (int x = 0; x < kSize; ++x)
    {
        if (x % 4 == 3)
            continue;
        const int height = kSize / 2 + (x * 7) % (kSize / 2); // blades of varied height
        for (int y = 0; y < height; ++y)
        {
            const UInt8 shade = UInt8(170 + 80 * y / kSize);
            texels[std::size_t(y) * kSize + x] = ColorRGBA32(shade, 255, shade, 255);
        }
    }
    texture->SetPixels32(0, texels.data(), int(texels.size()));
    texture->UpdateImageDataWithMipmaps();
    return texture;
}
} // namespace

void AddDemoVegetation(DemoVegetationScene& scene, TerrainForge& hills)
{
    // The detail renderer finds its shader per render mode by name, the tree renderer its billboard shader, and a
    // tree's imposter material the shader its own shader's "BillboardShader" tag names.
    const std::pair<const char*, const char*> shaders[] = {
        {kTerrainDetailVertexLitShaderResource, "Hidden/TerrainEngine/Details/Vertexlit"},
        {kTerrainDetailWavingGrassShaderResource, "Hidden/TerrainEngine/Details/WavingDoublePass"},
        {kTerrainDetailBillboardShaderResource, "Hidden/TerrainEngine/Details/BillboardWavingDoublePass"},
        {kTerrainBillboardTreeShaderResource, "Hidden/TerrainEngine/BillboardTree"},
        {kTreeSoftOcclusionRendertexShaderResource, "Hidden/TerrainEngine/Soft Occlusion Rendertex"}};
    for (const auto& [resource, name] : shaders)
        scene.AddBuiltinShader(resource, name);
    Shader* softOcclusion = scene.AddBuiltinShader(kTreeSoftOcclusionShaderResource, "Nature/Soft Occlusion");

    Texture2D* blades = ForgeGrassTexture();
    scene.AddObject(*blades);
    DetailPrototype grass;
    grass.prototypeTexture = PPtr<Texture2D>(blades);
    grass.renderMode = kDetailBillboard;
    grass.minWidth = 0.5f;
    grass.maxWidth = 0.9f;
    grass.minHeight = 0.4f;
    grass.maxHeight = 0.8f;
    hills.detailPrototypes = {grass};
    hills.detailResolution = 64;
    hills.detailResolutionPerPatch = 8;
    hills.maxDetailDensity = 3;

    // The prefab is stored inactive: the terrain draws it at every tree, never where it stands.
    Mesh* treeMesh = ForgeTreeMesh();
    scene.AddObject(*treeMesh);
    Transform* prefab = scene.AddGameObject("Tree", Vector3f(0, 0, 0), Vector3f(1, 1, 1));
    scene.AddMeshRenderer(*prefab, *treeMesh, *scene.AddMaterial("Tree", *softOcclusion, ColorRGBA(1, 1, 1, 1)));
    prefab->GetGameObject().MakeInactive(kDeactivateByCode);
    TreePrototype tree;
    tree.prefab = PPtr<GameObject>(&prefab->GetGameObject());
    tree.bendFactor = 1.0f;
    hills.treePrototypes = {tree};
    hills.treeCount = kDemoTreeCount;

    WindZoneForge breeze;
    breeze.windMain = 0.6f;
    breeze.windTurbulence = 0.4f;
    breeze.windPulseMagnitude = 0.5f;
    breeze.windPulseFrequency = 0.2f;
    Transform* wind = scene.AddGameObject("Wind Zone", kDemoWindZonePosition, Vector3f(1, 1, 1));
    WindZone* zone = ForgeWindZone(breeze);
    wind->GetGameObject().AttachComponent(*zone);
    scene.AddObject(*zone);
}
