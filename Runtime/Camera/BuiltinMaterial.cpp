/*
 * Makes an engine material from a built-in shader name, trying the loaded resource first and the
 * built-in shader text second. Both ways give the material the same hide flags.
 */
#include "Runtime/Camera/BuiltinMaterial.h"

#include "Runtime/Persistence/DefaultResources.h"
#include "Runtime/Shaders/BuiltinShaders.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Utilities/EngineString.h"

Material* CreateBuiltinShaderMaterial(const char* resourceName)
{
    // Hidden, never saved and not editable.
    const SInt32 hideFlags = 13;
    auto* shader = static_cast<Shader*>(DefaultResources::Instance().GetResource(Shader::kClassID, resourceName));
    if (shader != nullptr)
        return Material::CreateWithShader(shader, hideFlags);
    // Reached when the resource lookup found no shader; an unknown name ends in null, which
    // callers have to handle.
    if (const char* text = FindBuiltinShaderText(resourceName))
        return Material::CreateWithShaderText(EngineString(text), hideFlags);
    return nullptr;
}
