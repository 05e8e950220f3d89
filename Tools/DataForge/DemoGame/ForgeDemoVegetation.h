#pragma once
// The demo hills' grass, stones and trees and the wind that waves them. Waving grass billboards and a few lit stones
// are painted over the hills as detail layers; trees (a trunk and a crown in one mesh, on the soft occlusion tree
// shader) stand scattered over them; a wind zone blows across the scene. The shaders the terrain looks up by name
// are listed in the game's shader map, pointing into the built-in resources.
//
// The demo's writer reaches its scene through DemoVegetationScene, so this file needs none of its internals:
//
//     AddDemoVegetation(scene, hills); // before ForgeTerrainData(hills)

#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector3.h"

class Material;
class Mesh;
class Object;
class Shader;
class Transform;
struct TerrainForge;

inline const Vector3f kDemoWindZonePosition(0.0f, 10.0f, 30.0f);
constexpr int kDemoTreeCount = 36;

// What the vegetation adds to the demo's scene, each object stored with it and destroyed after the write.
class DemoVegetationScene
{
public:
    virtual ~DemoVegetationScene() = default;
    // An active root game object with its transform.
    virtual Transform* AddGameObject(const char* name, const Vector3f& position, const Vector3f& scale) = 0;
    // An object made for the write (an asset or a component already attached to a scene game object).
    virtual void AddObject(Object& object) = 0;
    // A material on the shader in the colour given as "_Color".
    virtual Material* AddMaterial(const char* name, Shader& shader, const ColorRGBA& color) = 0;
    // A mesh filter and mesh renderer drawing the mesh with the material.
    virtual void AddMeshRenderer(Transform& host, Mesh& mesh, Material& material) = 0;
    // A stand-in for the built-in shader resource, listed in the game's shader map under the name.
    virtual Shader* AddBuiltinShader(const char* resource, const char* name) = 0;
};

// Fills the hills' detail prototypes, detail layers, tree prototypes and tree count, and adds the prefabs, their
// meshes, materials and textures, the shaders and the wind zone to the scene.
void AddDemoVegetation(DemoVegetationScene& scene, TerrainForge& hills);
