// GUI texts and textures on the OpenGL device (software driver, headless), drawn with the built-in font, font
// material and GUI-texture shader as DataForge writes them into the built-in resources file. Expected pixels are
// worked out here: glyph coverage straight from the rasteriser, nine-slices from the texture's own texels.

#include "Runtime/Camera/RenderLayers/Tests/GUIPixelGLTest.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <string>

namespace
{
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

    // The default grey colour, doubled, shows the texture as it is.
    ExpectCentredNineSlice(pixels);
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
