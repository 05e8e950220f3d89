#pragma once
// Fixture support shared by the terrain tests: the classes a terrain asset needs, a recording device for texture
// uploads, and terrain assets made as code makes them.

#include "Runtime/BaseClasses/NewObject.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Filters/Renderer/MeshRenderer.h"
#include "Runtime/GameCode/AddComponent.h"
#include "Runtime/GameCode/Behaviour.h"
#include "Runtime/GameCode/DestroyObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Terrain/TerrainData.h"
#include "Runtime/Terrain/Tree.h"
#include "Runtime/Terrain/WindZone.h"
#include "Testing/Gfx/RecordingGfxDevice.h"
#include "Testing/ObjectTestCleanup.h"
#include "Testing/ObjectsOfClassCleanup.h"
#include "Testing/TestClassRegistry.h"
#include "Testing/TestGameObject.h"

#include <gtest/gtest.h>

class TerrainAssetTest : public testing::Test
{
protected:
    void SetUp() override
    {
        StartTestClassRegistry({&RegisterClass_Texture2D, &RegisterClass_TerrainData});
        SetGfxDevice(TAVIX_NEW(RecordingGfxDevice, kMemRenderer)());
    }
    void TearDown() override
    {
        DestroyObjectsOfClassForTests(kClassIDTerrainData);
        DestroyObjectsOfClassForTests(kClassIDTexture);
        DestroyGfxDevice();
    }

public:
    // A terrain asset as a script makes one: a 33 x 33 grid.
    static TerrainData* NewTerrainData()
    {
        TerrainData* data = NewResetObject<TerrainData>(kMemTerrain);
        data->GetHeightmap().SetResolution(0);
        return data;
    }

    // A readable RGBA32 texture without mip maps whose texel (x, y) is colorAt(x, y).
    template <class F> static Texture2D* NewTexture(int width, int height, F colorAt)
    {
        Texture2D* texture = NewResetObject<Texture2D>(kMemTexture);
        texture->InitTexture(width, height, kTexFormatRGBA32, 0, 1);
        dynamic_array<ColorRGBA32> texels(kMemTempAlloc);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                texels.push_back(colorAt(x, y));
        texture->SetPixels32(0, texels.data(), int(texels.size()));
        return texture;
    }
};

// Terrain assets with prefabs: game objects with a mesh filter and a mesh renderer, as detail and tree prototypes are,
// and the vegetation classes (the imposter's render texture, wind zones and the tree component).
class TerrainPrefabTest : public TerrainAssetTest
{
protected:
    void SetUp() override
    {
        StartTestClassRegistry({&RegisterClass_Texture2D, &RegisterClass_RenderTexture, &RegisterClass_TerrainData,
                                &RegisterClass_Mesh, &RegisterClass_Shader, &RegisterClass_Material,
                                &RegisterClass_GameObject, &RegisterClass_Component, &RegisterClass_Behaviour,
                                &RegisterClass_Transform, &RegisterClass_MeshFilter, &RegisterClass_Renderer,
                                &RegisterClass_MeshRenderer, &RegisterClass_WindZone, &RegisterClass_Tree});
        SetGfxDevice(TAVIX_NEW(RecordingGfxDevice, kMemRenderer)());
    }
    void TearDown() override
    {
        // Terrain assets first: they destroy the textures they own. Shaders release their passes on the device.
        DestroyObjectsOfClassForTests(kClassIDTerrainData);
        DestroyLeftoverObjectsForTests();
        DestroyGfxDevice();
    }

public:
    // A mesh of one triangle spanning x and z in [-1, 1] and y in [0, 3], with uvs.
    static Mesh* TriangleMesh()
    {
        Mesh* mesh = NewResetObject<Mesh>(kMemTerrain);
        const Vector3f vertices[3] = {Vector3f(-1, 0, -1), Vector3f(0, 3, 0), Vector3f(1, 0, 1)};
        const Vector2f uvs[3] = {Vector2f(0, 0), Vector2f(0, 1), Vector2f(1, 0)};
        const UInt16 triangle[3] = {0, 1, 2};
        mesh->SetVertices(vertices, 3);
        mesh->SetUv(0, uvs, 3);
        mesh->SetIndices(triangle, 3, 0, kMeshIndices16Bit);
        mesh->RecalculateBounds();
        return mesh;
    }
    // A game object with a mesh filter holding the mesh and a mesh renderer holding the materials.
    static GameObject* Prefab(const char* name, Mesh* mesh, std::initializer_list<Material*> materials)
    {
        GameObject* prefab = NewTestGameObject(name, false);
        auto* filter =
            static_cast<MeshFilter*>(AddComponentWithRequirements(*prefab, kClassIDMeshFilter, nullptr, nullptr));
        auto* renderer =
            static_cast<MeshRenderer*>(AddComponentWithRequirements(*prefab, kClassIDMeshRenderer, nullptr, nullptr));
        filter->SetSharedMesh(mesh);
        renderer->SetMaterialCount(int(materials.size()));
        int slot = 0;
        for (Material* material : materials)
            renderer->SetMaterial(material, slot++);
        return prefab;
    }
};
