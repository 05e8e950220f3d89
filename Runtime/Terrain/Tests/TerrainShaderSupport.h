#pragma once
// Built-in shaders entered into a script mapper by name, for tests that draw terrains: their materials look their
// shaders up by name ("Diffuse", the splat passes, the grass and tree shaders).

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Shaders/BuiltinShaders.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"

#include <gtest/gtest.h>

#include <initializer_list>

// Builds the shaders of these resource names from their built-in texts and makes them findable by their names.
inline void AddBuiltinShadersByName(ScriptMapper& mapper, std::initializer_list<const char*> resources)
{
    for (const char* resource : resources)
    {
        auto* shader =
            static_cast<Shader*>(Object::CreateObjectOfClass(kClassIDShader, 0, kMemBaseObject, kCreateObjectDefault));
        ASSERT_TRUE(shader->SetScript(FindBuiltinShaderText(resource))) << resource;
        mapper.GetMap().m_ObjectToName[PPtr<Shader>(shader)] = shader->GetName();
    }
    mapper.RebuildNameIndex();
}

// The shaders a terrain's own materials find: the base map's "Diffuse" and the two splat passes.
inline void AddTerrainShaders(ScriptMapper& mapper)
{
    AddBuiltinShadersByName(mapper, {kDefaultDiffuseShaderResource, kTerrainSplatFirstPassShaderResource,
                                     kTerrainSplatAddPassShaderResource});
}
