// GUI texts and textures on the OpenGL device (software driver, headless), drawn with the built-in font, font
// material and GUI-texture shader as DataForge writes them into the built-in resources file. Expected pixels are
// worked out here: glyph coverage straight from the rasteriser, nine-slices from the texture's own texels.

#include "Runtime/BaseClasses/NewObject.h"
#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/Camera/RenderLayers/GUIText.h"
#include "Runtime/Camera/RenderLayers/GUITexture.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/GameCode/AddComponent.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/Graphics/Texture2D.h"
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

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <memory>

namespace
{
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
                                &RegisterClass_GUITexture});
        StartTestMessageHandling();
        Shader::CreateErrorShader();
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

    TemporaryFolder m_Folder;
    std::unique_ptr<PlayerPersistentManager> m_Manager;
};

TEST_F(GUIPixelGLTest, GUITextShowsTheRasterisersGlyphCoverage)
{
    auto* font = dynamic_cast<Font*>(DefaultResources::Instance().GetResource(kClassIDFont, "Arial.ttf"));
    ASSERT_NE(font, nullptr);
    ASSERT_TRUE(font->IsDynamic());
    GUIText* text = NewElement<GUIText>(Vector3f(0.25f, 0.75f, 0));
    text->SetText("Hg");
    text->DrawElement(Rectf(0, 0, kSize, kSize));
    const std::vector<UInt8> pixels = ReadSurface();

    // The same characters straight from the rasteriser, placed as the layout places them: the pen at the pixel of
    // the position, each glyph's top at its bearing minus the font's ascent, snapped to whole pixels.
    std::vector<int> expected(kSize * kSize, 0);
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    ASSERT_EQ(FT_New_Face(library, kBuiltinFontFaceFile, 0, &face), 0);
    FT_Set_Pixel_Sizes(face, 0, kBuiltinFontSize);
    float penX = std::floor(kSize * 0.25f + 0.5f);
    const float penY = std::floor(kSize * 0.75f + 0.5f);
    int inked = 0;
    for (char c : std::string("Hg"))
    {
        ASSERT_EQ(FT_Load_Char(face, FT_ULong(c), FT_LOAD_RENDER | FT_LOAD_NO_HINTING), 0);
        const FT_GlyphSlot slot = face->glyph;
        const int left = int(penX) + slot->bitmap_left;
        const int top = int(std::floor(penY + slot->bitmap_top - font->m_Ascent + 0.5f));
        for (int j = 0; j < int(slot->bitmap.rows); ++j)
            for (int i = 0; i < int(slot->bitmap.width); ++i)
            {
                const int x = left + i, y = top - j - 1;
                if (x >= 0 && x < kSize && y >= 0 && y < kSize)
                {
                    expected[y * kSize + x] = slot->bitmap.buffer[j * slot->bitmap.pitch + i];
                    inked += expected[y * kSize + x] > 0;
                }
            }
        penX += std::floor(float(slot->advance.x) / 64.0f + 0.5f);
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    ASSERT_GT(inked, 20);

    // White text blended by coverage over black: each channel is the coverage.
    int worst = 0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
            worst = std::max(worst, std::abs(int(Pixel(pixels, x, y)[0]) - expected[y * kSize + x]));
    EXPECT_LE(worst, 3);
}

TEST_F(GUIPixelGLTest, GUITextureDrawsANineSliceOfItsTexture)
{
    Texture2D* texture = CheckerTexture(8, 8);
    // Centred, 24 x 24 pixels from the inset alone, with 2-pixel borders: corners stay 2 texels, the middle stretches.
    GUITexture* element = NewElement<GUITexture>(Vector3f(0.5f, 0.5f, 0), Vector3f(0, 0, 0));
    element->SetTexture(texture);
    element->m_PixelInset = Rectf(-12, -12, 24, 24);
    element->m_LeftBorder = element->m_RightBorder = element->m_TopBorder = element->m_BottomBorder = 2;
    element->DrawElement(Rectf(0, 0, kSize, kSize));
    const std::vector<UInt8> pixels = ReadSurface();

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
            // The default grey colour, doubled, shows the texture as it is.
            const ColorRGBA texel =
                TexelColour(SliceTexel(x + 0.5f, edges, texels), SliceTexel(y + 0.5f, edges, texels));
            ASSERT_NEAR(p[0], texel.r * 255.0f, 2.0f) << x << "," << y;
            ASSERT_NEAR(p[1], texel.g * 255.0f, 2.0f) << x << "," << y;
        }
}

TEST_F(GUIPixelGLTest, DrawGUITextureShowsTheSourceRectangleUprightInGUISpace)
{
    Texture2D* texture = CheckerTexture(4, 4);
    // GUI space: pixels with y growing downwards.
    Matrix4x4f projection;
    projection.MakeOrtho(0, kSize, kSize, 0, -1, 100);
    m_Device->LoadProjectionMatrix(projection.GetPtr(), true);
    m_Device->LoadViewMatrix(Matrix4x4f::identity.GetPtr());
    m_Device->LoadWorldMatrix(Matrix4x4f::identity.GetPtr());
    // Edges at .5 round up: the quad covers pixels 1 to 30.
    DrawGUITexture(Rectf(0.5f, 0.5f, 30, 30), texture, Rectf(0, 0, 0.5f, 0.5f), 0, 0, 0, 0,
                   ColorRGBA32(128, 128, 128, 128), nullptr);
    const std::vector<UInt8> pixels = ReadSurface();
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
        {
            const UInt8* p = Pixel(pixels, x, y);
            if (x < 1 || x >= 31 || y < 1 || y >= 31)
            {
                ASSERT_EQ(p[0] + p[1], 0) << x << "," << y;
                continue;
            }
            // The lower-left quarter: texels 0..1 across 30 pixels; the surface's bottom row shows texture row 0.
            const int tx = (x - 1) / 15, ty = (y - 1) / 15;
            const ColorRGBA texel = TexelColour(tx, ty);
            ASSERT_NEAR(p[0], texel.r * 255.0f, 2.0f) << x << "," << y;
            ASSERT_NEAR(p[1], texel.g * 255.0f, 2.0f) << x << "," << y;
        }
}
} // namespace
