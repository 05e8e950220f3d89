#include "Runtime/Filters/Renderer/Primitives.h"

#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Filters/Renderer/Renderer.h"
#include "Runtime/GameCode/AddComponent.h"
#include "Runtime/GameCode/CreateGameObject.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/Persistence/DefaultResources.h"
#include "Runtime/Shaders/BuiltinShaders.h"
#include "Runtime/Shaders/Material.h"

#include <iterator>

namespace
{
struct PrimitiveDescription
{
    const char* name;
    const char* colliderClass;
    const char* meshResource;
};

// The cylinder takes a capsule collider: there is no cylinder collider.
const PrimitiveDescription kPrimitives[] = {
    {"Sphere", "SphereCollider", "New-Sphere.fbx"},      {"Capsule", "CapsuleCollider", "New-Capsule.fbx"},
    {"Cylinder", "CapsuleCollider", "New-Cylinder.fbx"}, {"Cube", "BoxCollider", "Cube.fbx"},
    {"Plane", "MeshCollider", "New-Plane.fbx"},
};
} // namespace

GameObject* CreatePrimitive(int type)
{
    if (type < 0 || type >= int(std::size(kPrimitives)))
        return nullptr;
    const PrimitiveDescription& primitive = kPrimitives[type];

    // A collider class is asked for only once a physics library registered it: until then the name would fall
    // through to a script class of that name, or log a missing class on every shape.
    const bool hasColliderClass = Object::ClassIDFromName(primitive.colliderClass) != -1;
    GameObject* gameObject =
        hasColliderClass
            ? CreateGameObjectWithComponents(primitive.name, {"MeshFilter", primitive.colliderClass, "MeshRenderer"})
            : CreateGameObjectWithComponents(primitive.name, {"MeshFilter", "MeshRenderer"});
    if (gameObject == nullptr)
        return nullptr;

    const DefaultResources& resources = DefaultResources::Instance();
    // The filter hands the mesh on to the renderer.
    if (MeshFilter* filter = gameObject->FindComponent<MeshFilter>())
        filter->SetSharedMesh(
            PPtr<Mesh>(static_cast<Mesh*>(resources.GetResource(kClassIDMesh, primitive.meshResource))));
    // The collider fits itself to the mesh it now finds beside it.
    if (hasColliderClass)
    {
        if (Component* collider = GetComponentOfClass(*gameObject, kClassIDCollider, nullptr))
            ResetAndAwakeObject(*collider);
    }
    if (Renderer* renderer = gameObject->FindComponent<Renderer>())
    {
        auto* material =
            static_cast<Material*>(resources.GetResource(kClassIDMaterial, kDefaultDiffuseMaterialResource));
        if (renderer->GetMaterialCount() < 1)
            renderer->SetMaterialCount(1);
        renderer->SetMaterial(PPtr<Material>(material), 0);
    }
    return gameObject;
}
