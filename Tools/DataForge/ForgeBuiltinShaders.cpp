#include "Tools/DataForge/ForgeBuiltinShaders.h"

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Shaders/BuiltinShaders.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Tools/DataForge/ForgePrimitiveMeshes.h"

bool WriteEngineBuiltinResources(const EngineString& path, const dynamic_array<BuiltinResourceObject>& others,
                                 const DataForgeOptions& options, const BuiltinResourceAdder& addMore)
{
    dynamic_array<BuiltinResourceObject> objects(kMemTempAlloc);
    dynamic_array<Object*> made(kMemTempAlloc);
    Shader* diffuse = nullptr;
    std::size_t count = 0;
    const BuiltinShaderSource* sources = GetBuiltinShaderSources(count);
    for (std::size_t i = 0; i < count; ++i)
    {
        auto* shader =
            static_cast<Shader*>(Object::CreateObjectOfClass(kClassIDShader, 0, kMemBaseObject, kCreateObjectDefault));
        // Only the text is stored; the player parses it for its own device.
        shader->SetScript(sources[i].text);
        made.push_back(shader);
        objects.push_back({"Shader", sources[i].resourceName, shader});
        if (EngineString(sources[i].resourceName) == kDefaultDiffuseShaderResource)
            diffuse = shader;
    }
    bool written = diffuse != nullptr;
    if (written)
    {
        // Made without the reset of creation, which would bring up the process's default shader, left alive after
        // the write.
        auto* material = static_cast<Material*>(
            Object::CreateObjectOfClass(kClassIDMaterial, 0, kMemBaseObject, kCreateObjectDefault));
        material->SetShader(diffuse);
        material->SetName("Default-Diffuse");
        material->SetColor(FastPropertyName("_Color"), ColorRGBA(1.0f, 1.0f, 1.0f, 1.0f));
        made.push_back(material);
        objects.push_back({"Material", kDefaultDiffuseMaterialResource, material});
        for (const PrimitiveMeshSource& source : GetPrimitiveMeshSources())
        {
            auto* mesh =
                static_cast<Mesh*>(Object::CreateObjectOfClass(kClassIDMesh, 0, kMemBaseObject, kCreateObjectDefault));
            mesh->Reset();
            // Named as the resource without its extension, as an imported mesh would be.
            const EngineString resourceName(source.resourceName);
            mesh->SetName(resourceName.substr(0, resourceName.rfind('.')).c_str());
            source.fill(*mesh);
            made.push_back(mesh);
            objects.push_back({"Mesh", source.resourceName, mesh});
        }
        for (const BuiltinResourceObject& other : others)
            objects.push_back(other);
        written = (!addMore || addMore(objects, made)) && WriteBuiltinResources(path, objects, options);
    }
    // The material before its shader.
    for (std::size_t i = made.size(); i-- > 0;)
        DestroyObjectInstance(made[i]);
    return written;
}
