#pragma once
// The fixture of GUI pixel tests on the OpenGL device (software driver, headless): the built-in resources (font and
// shaders) as DataForge writes them, and a checker texture of distinct texels with the helpers that work out which
// texel a pixel of a nine-slice shows.

#include "Runtime/BaseClasses/NewObject.h"
#include "Runtime/Camera/RenderLayers/GUIText.h"
#include "Runtime/Camera/RenderLayers/GUITexture.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/GameCode/AddComponent.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/Graphics/BuiltinTextures.h"
#include "Runtime/Graphics/CubemapTexture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/Texture3D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Graphics/TextureSettings.h"
#include "Runtime/Persistence/DefaultResources.h"
#include "Runtime/Persistence/PersistentManager.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/Tests/ShaderGLTestSupport.h"
#include "Testing/ObjectTestCleanup.h"
#include "Testing/ObjectsOfClassCleanup.h"
#include "Testing/TemporaryFolder.h"
#include "Testing/TestClassRegistry.h"
#include "Testing/TestGameObject.h"
#include "Tools/DataForge/ForgeBuiltinFont.h"

#include <cmath>
#include <memory>
#include <vector>

class GUIPixelGLTest : public ShaderGLTest
{
protected:
    void SetUp() override
    {
        ShaderGLTest::SetUp();
        if (HasFatalFailure())
            return;
        StartTestClassRegistry({&RegisterClass_EditorExtension, &RegisterClass_NamedObject, &RegisterClass_GameObject,
                                &RegisterClass_Component, &RegisterClass_Transform, &RegisterClass_Shader,
                                &RegisterClass_Material, &RegisterClass_Texture2D, &RegisterClass_Font,
                                &RegisterClass_Mesh, &RegisterClass_GUIElement, &RegisterClass_GUIText,
                                &RegisterClass_GUITexture, &RegisterClass_Cubemap, &RegisterClass_Texture3D});
        StartTestMessageHandling();
        Shader::CreateErrorShader();
        // The white texture draws the GUI's solid bars (cursor, selection).
        GenerateBuiltinTextures();
        const EngineString path = m_Folder.Path("tavix default resources");
        ASSERT_TRUE(WriteEngineBuiltinResources(path, dynamic_array<BuiltinResourceObject>(kMemTempAlloc),
                                                DataForgeOptions(), &AddBuiltinFontResources));
        m_Manager = std::make_unique<PlayerPersistentManager>(2);
        m_Manager->SetPathRemap(kBuiltinResourcesPath, path);
        DefaultResources::Instance().Initialize();
        ClearSurface();
    }
    void TearDown() override
    {
        DestroyObjectsOfClassForTests(kClassIDGameObject);
        DefaultResources::Instance().Clear();
        ReleaseBuiltinTextures();
        DestroyLeftoverObjectsForTests();
        Shader::CleanupClass();
        m_Manager.reset();
        ShaderGLTest::TearDown();
    }

    template <class T> static T* NewElement(const Vector3f& position, const Vector3f& scale = Vector3f(1, 1, 1))
    {
        GameObject* gameObject = NewTestGameObject("Element", true);
        EngineString message;
        auto* transform =
            static_cast<Transform*>(AddComponentWithRequirements(*gameObject, kClassIDTransform, nullptr, &message));
        transform->SetLocalPosition(position);
        transform->SetLocalScale(scale);
        return static_cast<T*>(AddComponentWithRequirements(*gameObject, T::kClassID, nullptr, &message));
    }
    // A texture of distinct opaque texels, sampled nearest.
    static Texture2D* CheckerTexture(int width, int height)
    {
        auto* texture = NewObject<Texture2D>();
        texture->Reset();
        EXPECT_TRUE(texture->InitTexture(width, height, kTexFormatRGBA32, 0, 1));
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                texture->SetPixel(0, x, y, TexelColour(x, y));
        texture->SetFilterMode(kTexFilterNearest);
        texture->UpdateImageData();
        return texture;
    }
    static ColorRGBA TexelColour(int x, int y)
    {
        return ColorRGBA((x * 32 + 16) / 255.0f, (y * 32 + 16) / 255.0f, 0.5f, 1.0f);
    }
    static const UInt8* Pixel(const std::vector<UInt8>& pixels, int x, int y)
    {
        return &pixels[(std::size_t(y) * kSize + std::size_t(x)) * 4];
    }
    // The texel a pixel centre at c shows along an axis cut by the nine-slice edges (pixels) into the texel edges.
    static int SliceTexel(float c, const float edges[4], const float texels[4])
    {
        int segment = c < edges[1] ? 0 : c < edges[2] ? 1 : 2;
        const float t = (c - edges[segment]) / (edges[segment + 1] - edges[segment]);
        return int(std::floor(texels[segment] + t * (texels[segment + 1] - texels[segment])));
    }

    // The 8 x 8 checker drawn over pixels 4 to 27 on both axes with 2-texel borders kept 2 pixels wide: black
    // around it, the texels the slices map each pixel centre to inside.
    static void ExpectCentredNineSlice(const std::vector<UInt8>& pixels)
    {
        const float edges[4] = {4, 6, 26, 28};
        const float texels[4] = {0, 2, 6, 8};
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x)
            {
                const UInt8* p = Pixel(pixels, x, y);
                if (x < 4 || x >= 28 || y < 4 || y >= 28)
                {
                    ASSERT_EQ(p[0] + p[1] + p[2], 0) << x << "," << y;
                    continue;
                }
                const ColorRGBA texel =
                    TexelColour(SliceTexel(x + 0.5f, edges, texels), SliceTexel(y + 0.5f, edges, texels));
                ASSERT_NEAR(p[0], texel.r * 255.0f, 2.0f) << x << "," << y;
                ASSERT_NEAR(p[1], texel.g * 255.0f, 2.0f) << x << "," << y;
            }
    }

    TemporaryFolder m_Folder;
    std::unique_ptr<PlayerPersistentManager> m_Manager;
};
