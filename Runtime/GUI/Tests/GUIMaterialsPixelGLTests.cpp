// The GUI's three materials on the OpenGL device (software driver, headless), with their shaders as DataForge writes
// them: the blend and blit materials under DrawGUITexture and the text material under a style's text, each cut to
// the text clip rectangle. Expected pixels are worked out here from the texels, the colours and the clear colour.

#include "Runtime/Filters/Misc/Tests/FixedMetricFont.h"
#include "Runtime/GUI/Tests/GUIStylePixelGLTest.h"

#include <cmath>
#include <string>

namespace
{
const float kClear[4] = {0.0f, 0.0f, 1.0f, 1.0f};

bool Inside(const Rectf& r, int x, int y)
{
    return float(x) >= r.x && float(x) < r.GetXMax() && float(y) >= r.y && float(y) < r.GetYMax();
}

// Source over the clear colour by the source's alpha, alpha included, as the blend state does it.
void BlendOverClear(const float source[4], float out[4])
{
    for (int c = 0; c < 4; ++c)
        out[c] = source[c] * source[3] + kClear[c] * (1.0f - source[3]);
}

class GUIMaterialsPixelGLTest : public GUIStylePixelGLTest
{
protected:
    // Every pixel: the expected colour where the drawing lands inside the clip, the clear colour elsewhere.
    static void ExpectClippedDrawing(const std::vector<UInt8>& pixels, const Rectf& clip,
                                     const std::function<bool(int x, int y, float out[4])>& drawn)
    {
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x)
            {
                float expected[4] = {kClear[0], kClear[1], kClear[2], kClear[3]};
                float source[4];
                if (drawn(x, y, source) && Inside(clip, x, y))
                    std::copy(source, source + 4, expected);
                const UInt8* p = GUIPixel(pixels, x, y);
                for (int c = 0; c < 4; ++c)
                    ASSERT_NEAR(p[c], expected[c] * 255.0f, 2.0f) << x << "," << y << " channel " << c;
            }
    }
};

TEST_F(GUIMaterialsPixelGLTest, BlendAndBlitMaterialsDrawTheTintedTextureCutToTheClipRect)
{
    // A translucent texel and a vertex colour whose bytes are exact.
    const ColorRGBA texel(1.0f, 0.5f, 0.0f, 0.5f);
    const ColorRGBA32 colour(128, 255, 255, 255);
    auto* texture = NewObject<Texture2D>();
    texture->Reset();
    ASSERT_TRUE(texture->InitTexture(2, 2, kTexFormatRGBA32, 0, 1));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            texture->SetPixel(0, x, y, texel);
    texture->SetFilterMode(kTexFilterNearest);
    texture->UpdateImageData();
    const float tinted[4] = {texel.r * colour.r / 255.0f, texel.g * colour.g / 255.0f, texel.b * colour.b / 255.0f,
                             texel.a * colour.a / 255.0f};
    const Rectf quad(4, 4, 20, 20);

    struct Case
    {
        const char* name;
        bool blit;
        Rectf clip;
    };
    const Case cases[] = {
        {"blend, clip cuts the quad", false, Rectf(10, 8, 30, 6)},
        {"blend, clip holds the quad", false, Rectf(0, 0, kSize, kSize)},
        {"blend, zero-width clip hides all", false, Rectf(10, 8, 0, 6)},
        {"blit, clip cuts the quad", true, Rectf(2, 12, 8, 30)},
        {"blit, zero-height clip hides all", true, Rectf(2, 12, 8, 0)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ClearSurface(kClear);
        Material* material = c.blit ? GUI::GetBlitMaterial() : GUI::GetBlendMaterial();
        ASSERT_NE(material, nullptr);
        DrawInRepaintPass(
            [&]
            {
                SetGUIClipRect(c.clip);
                DrawGUITextureSimple(quad, texture, colour, material);
            });
        ExpectClippedDrawing(ReadSurface(), c.clip,
                             [&](int x, int y, float out[4])
                             {
                                 if (!Inside(quad, x, y))
                                     return false;
                                 if (c.blit)
                                 {
                                     // Copied as it is; the clip's coverage is what lands in alpha.
                                     std::copy(tinted, tinted + 3, out);
                                     out[3] = 1.0f;
                                 }
                                 else
                                     BlendOverClear(tinted, out);
                                 return true;
                             });
    }
}

TEST_F(GUIMaterialsPixelGLTest, TextDrawsItsGlyphCoverageInTheTextColourCutToTheClipRect)
{
    // The fixed font with a coverage texture: the row its glyph rectangles sample holds half coverage under "a" and
    // full coverage under "b"; the rest is empty.
    Font* font = NewFixedMetricFont();
    auto* coverage = NewObject<Texture2D>();
    coverage->Reset();
    ASSERT_TRUE(coverage->InitTexture(128, 4, kTexFormatAlpha8, 0, 1));
    UInt8* texels = coverage->GetRawImageData();
    std::fill(texels, texels + 128 * 4, UInt8(0));
    texels[2 * 128 + 'a'] = 128;
    texels[2 * 128 + 'b'] = 255;
    coverage->SetFilterMode(kTexFilterNearest);
    coverage->UpdateImageData();
    font->SetTexture(coverage);

    GUIStyle style;
    style.m_Font = font->GetInstanceID();
    const ColorRGBA textColour(1.0f, 0.5f, 0.0f, 1.0f);
    style.m_States[kGUIStateNormal].textColor = textColour;
    const std::u16string text(u"ab");
    const UTF16String units(reinterpret_cast<const UInt16*>(text.data()), int(text.size()));

    for (const Rectf clip : {Rectf(0, 0, kSize, kSize), Rectf(0, 10, 18, 4)})
    {
        SCOPED_TRACE(testing::Message() << "clip x " << clip.x << " width " << clip.width);
        ClearSurface(kClear);
        DrawInRepaintPass(
            [&]
            {
                SetGUIClipRect(clip);
                style.Draw(Rectf(4, 6, 28, 20), units, nullptr, false, false, false, false);
            });
        // Glyph boxes 8 x 12 from the pens at 4 and 14, from the top of the line at 6.
        ExpectClippedDrawing(
            ReadSurface(), clip,
            [&](int x, int y, float out[4])
            {
                if (y < 6 || y >= 18 || !((x >= 4 && x < 12) || (x >= 14 && x < 22)))
                    return false;
                const float cover = x < 12 ? 128.0f / 255.0f : 1.0f;
                const float source[4] = {textColour.r, textColour.g, textColour.b, textColour.a * cover};
                BlendOverClear(source, out);
                return true;
            });
    }
}
} // namespace
