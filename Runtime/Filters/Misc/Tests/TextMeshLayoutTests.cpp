/*
 * Lays short strings out with a font of fixed metrics, so that positions can be worked out by
 * hand: a letter advances 10, a space 5, lines are 16 apart and a letter's quad is 8 by 12.
 * Settings fills in the text and font, and Generate runs GenerateTextMesh into buffers it sizes
 * from the text. The tests then read the result by character: character i owns the four vertices
 * from 4 * i, whitespace and line breaks included.
 */
#include "Runtime/Filters/Misc/TextMeshLayout.h"

#include "Runtime/Filters/Misc/Tests/FixedMetricFont.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Testing/ObjectsOfClassCleanup.h"
#include "Testing/TestClassRegistry.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
class TextMeshLayoutTest : public testing::Test
{
protected:
    void SetUp() override
    {
        StartTestClassRegistry({&RegisterClass_Texture2D, &RegisterClass_Font});
        m_Font = NewFixedMetricFont();
    }
    void TearDown() override
    {
        // The built-in font is global, so it is cleared before the font it may point to is
        // destroyed; a later test expects to find none set.
        SetBuiltinFont(nullptr);
        DestroyObjectsOfClassForTests(kClassIDFont);
    }

    TextMeshSettings Settings(const char* text) const
    {
        TextMeshSettings settings;
        settings.SetFont(m_Font);
        settings.SetText(text);
        settings.lineSpacing = 1.0f;
        return settings;
    }
    struct Laid
    {
        std::vector<TextMeshVertex> vertices;
        std::vector<UInt16> indices;
        TextMeshOutput output;
    };
    static Laid Generate(const TextMeshSettings& settings)
    {
        Laid laid;
        // Room for the worst case, four vertices and six indices for each character; the counts in
        // output tell how much was used.
        laid.vertices.resize(settings.text.size() * 4);
        laid.indices.resize(settings.text.size() * 6);
        laid.output = GenerateTextMesh(settings, laid.vertices.data(), laid.indices.data());
        return laid;
    }

    Font* m_Font = nullptr;
};

TEST_F(TextMeshLayoutTest, AnchorsPlaceTheBlockAroundTheOrigin)
{
    // Two lines, the widest 40 wide, 16 apart: a block of 40 x 32.
    const float x0[3] = {0, -20, -40}, y0[3] = {0, 16, 32};
    // The column is anchor % 3 and the row anchor / 3. Anchor 5 gives x -40 and y 16, so a box
    // from (-40, -16) to (0, 16). -1 and 9 lie just outside the range.
    for (int anchor = -1; anchor <= 9; ++anchor)
    {
        TextMeshSettings settings = Settings("ab\nabcd");
        settings.anchor = SInt16(anchor);
        const int known = anchor >= 0 && anchor <= 8 ? anchor : 0; // anything else is the upper left
        const float x = x0[known % 3], y = y0[known / 3];
        const Laid laid = Generate(settings);
        EXPECT_EQ(laid.output.bounds.GetMin(), Vector3f(x, y - 32, 0)) << anchor;
        EXPECT_EQ(laid.output.bounds.GetMax(), Vector3f(x + 40, y, 0)) << anchor;
        EXPECT_EQ(laid.vertices[0].x, x) << anchor;
        EXPECT_EQ(laid.vertices[0].y, y) << anchor;
        EXPECT_EQ(settings.GetBounds().m_Center, laid.output.bounds.m_Center);
    }
}

TEST_F(TextMeshLayoutTest, QuadsIndicesAndCounts)
{
    TextMeshSettings settings = Settings("a b");
    settings.offsetZ = 2.5f;
    const Laid laid = Generate(settings);
    EXPECT_EQ(laid.output.vertexCount, 12);
    // The space has vertices but no indices: 3 * 4 vertices, yet only 2 * 6 indices.
    EXPECT_EQ(laid.output.indexCount, 12);
    // "b" after the space: vertex 2 lies at (15 + 8, -12), with the texture rectangle's top right.
    const TextMeshVertex& corner = laid.vertices[8 + 2];
    EXPECT_EQ(corner.x, 23.0f);
    EXPECT_EQ(corner.y, -12.0f);
    EXPECT_EQ(corner.z, 2.5f);
    EXPECT_EQ(corner.u, ('b' + 1) / 128.0f);
    EXPECT_EQ(corner.v, 0.5f);
    EXPECT_EQ(laid.vertices[8].v, 0.75f);
    // The second drawn quad starts at index 6 but at vertex 8, because the space's vertices are
    // skipped.
    const UInt16 expected[6] = {9, 10, 8, 10, 11, 8};
    EXPECT_TRUE(std::equal(expected, expected + 6, laid.indices.begin() + 6));
}

TEST_F(TextMeshLayoutTest, LinesAlignInsideTheWidestWithMeasuredTabStops)
{
    TextMeshSettings settings = Settings("ab\nabcd");
    settings.alignment = 1;
    settings.characterSize = 0.25f;
    // Centred, unrounded: (10 - 5) / 2.
    EXPECT_EQ(Generate(settings).vertices[0].x, 2.5f);
    // The same 2.5 is now rounded, up to 3.
    settings.pixelCorrect = true;
    EXPECT_EQ(Generate(settings).vertices[0].x, 3.0f);

    // Trailing whitespace does not widen a line, but its vertices are written.
    TextMeshSettings trailing = Settings("ab  \nabcd");
    trailing.alignment = 2;
    const Laid laid = Generate(trailing);
    // 40 - 20 = 20; counting the two spaces would give 10. The 36 vertices are nine characters,
    // line break included, times four.
    EXPECT_EQ(laid.vertices[0].x, 20.0f);
    EXPECT_EQ(laid.output.vertexCount, 36);

    // A tab in a centred line lands on the stop its measurement assumed: "a" at 20, the tab to 30 from the line's
    // start, "b" 30 further on than "a".
    TextMeshSettings tab = Settings("a\tb\nabcdefgh");
    tab.alignment = 1;
    tab.tabWidth = 30.0f;
    // The second value is 4 because the line break counts as consumed. With the wider line at 80,
    // the start is (80 - 40) / 2 = 20.
    EXPECT_EQ(tab.MeasureLine(0), std::make_pair(40.0f, 4));
    const Laid tabbed = Generate(tab);
    EXPECT_EQ(tabbed.vertices[0].x, 20.0f);
    EXPECT_EQ(tabbed.vertices[8].x, 50.0f);
}

TEST_F(TextMeshLayoutTest, EmptyTextsAndZeroTabWidthsStayFinite)
{
    const Laid empty = Generate(Settings(""));
    EXPECT_EQ(empty.output.vertexCount, 0);
    EXPECT_EQ(empty.output.bounds.GetMin(), Vector3f(0, 0, 0));
    EXPECT_EQ(empty.output.bounds.GetMax(), Vector3f(0, 0, 0));

    TextMeshSettings settings = Settings("a\t\tb");
    settings.tabWidth = 0.0f;
    const Laid laid = Generate(settings);
    for (const TextMeshVertex& v : laid.vertices)
        EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y));
    // Tabs of no width add nothing, so "b" directly follows "a" and the line measures 20.
    EXPECT_EQ(laid.vertices[12].x, 10.0f);
    EXPECT_EQ(settings.MeasureLine(0).first, 20.0f);
}

TEST_F(TextMeshLayoutTest, TextsAreCappedAndFallBackToTheBuiltinFont)
{
    TextMeshSettings settings;
    // A cap is needed because UInt16 indices reach 65536 vertices, or 16384 characters at four
    // each.
    settings.SetText(EngineString(20000, 'x'));
    EXPECT_EQ(settings.text.size(), std::size_t(kMaxTextMeshCharacters));
    EXPECT_EQ(settings.GetFont(), nullptr);
    // The fallback is looked up on each GetFont call, so it also serves settings made before the
    // built-in font was set.
    SetBuiltinFont(m_Font);
    EXPECT_EQ(settings.GetFont(), m_Font);
}
} // namespace
