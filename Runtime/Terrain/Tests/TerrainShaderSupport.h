#pragma once
// The shaders a terrain's materials look up by name ("Diffuse" and the two splat passes), built from their built-in
// texts and entered into the script mapper, for tests that draw terrains.

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Shaders/BuiltinShaders.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"

#include <gtest/gtest.h>

inline void AddTerrainShaders(ScriptMapper& mapper)
{
    for (const char* resource :
         {kDefaultDiffuseShaderResource, kTerrainSplatFirstPassShaderResource, kTerrainSplatAddPassShaderResource})
    {
        auto* shader =
            static_cast<Shader*>(Object::CreateObjectOfClass(kClassIDShader, 0, kMemBaseObject, kCreateObjectDefault));
        ASSERT_TRUE(shader->SetScript(FindBuiltinShaderText(resource))) << resource;
        mapper.GetMap().m_ObjectToName[PPtr<Shader>(shader)] = shader->GetName();
    }
    mapper.RebuildNameIndex();
}
