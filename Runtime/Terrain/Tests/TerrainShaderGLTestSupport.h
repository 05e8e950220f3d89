#pragma once
// Fixture support shared by the terrain tests on the OpenGL device (software driver, headless): the shader fixture
// with the classes a terrain asset and its materials need, a script mapper that finds built-in shaders by name,
// solid textures, and the device's built-in shader values.

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Shaders/BuiltinShaders.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/Tests/ShaderGLTestSupport.h"
#include "Runtime/Terrain/TerrainData.h"
#include "Runtime/Terrain/Tests/TerrainShaderSupport.h"
#include "Testing/ObjectTestCleanup.h"
#include "Testing/ObjectsOfClassCleanup.h"
#include "Testing/ScopedManager.h"
#include "Testing/TestClassRegistry.h"

#include <initializer_list>

class TerrainShaderGLTest : public ShaderGLTest
{
protected:
    void SetUp() override
    {
        ShaderGLTest::SetUp();
        if (HasFatalFailure())
            return;
        StartTestClassRegistry({&RegisterClass_EditorExtension, &RegisterClass_NamedObject, &RegisterClass_Mesh,
                                &RegisterClass_Material, &RegisterClass_Shader, &RegisterClass_Texture2D,
                                &RegisterClass_TerrainData, &RegisterClass_GameManager,
                                &RegisterClass_GlobalGameManager, &RegisterClass_ScriptMapper});
    }
    void TearDown() override
    {
        m_Mapper.Reset();
        // Terrain assets first: they destroy the textures they own.
        DestroyObjectsOfClassForTests(kClassIDTerrainData);
        DestroyLeftoverObjectsForTests();
        Shader::CleanupClass();
        ShaderGLTest::TearDown();
    }

    // The built-in shaders of these resource names, findable by their names.
    void LoadBuiltinShaders(std::initializer_list<const char*> resources)
    {
        m_Mapper.Make(kScriptMapperSlot);
        AddBuiltinShadersByName(*m_Mapper, resources);
    }
    static Texture2D* Solid(const ColorRGBA32& colour)
    {
        auto* texture = static_cast<Texture2D*>(
            Object::CreateObjectOfClass(kClassIDTexture2D, 0, kMemBaseObject, kCreateObjectDefault));
        texture->Reset();
        EXPECT_TRUE(texture->InitTexture(2, 2, kTexFormatRGBA32, 0, 1));
        const ColorRGBA32 texels[4] = {colour, colour, colour, colour};
        texture->SetPixels32(0, texels, 4);
        texture->UpdateImageData();
        return texture;
    }
    Vector4f& BuiltinVector(const char* name)
    {
        return m_Device->GetBuiltinParamValues().GetVector(FastPropertyName(name).BuiltinIndex());
    }

    ScopedManager<ScriptMapper> m_Mapper;
};
