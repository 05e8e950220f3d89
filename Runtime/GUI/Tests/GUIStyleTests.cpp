/*
 * Checks the layout arithmetic behind GUI styles without reading back a pixel. Free functions for
 * rounding, insets, selection and underline rectangles are tested on plain numbers, while
 * measuring, state choice, cursor and font tests share a fixture with a recording graphics device
 * and a fixed-metric font. That font makes text widths exact, so expected sizes are written as
 * content plus padding. The enabled flag, default font and built-in font are global state, which
 * the fixture puts back after each test.
 */
#include "Runtime/GUI/GUIStyle.h"

#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Misc/Tests/FixedMetricFont.h"
#include "Runtime/GUI/TextMeshGenerator2.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Input/TimeManager.h"
#include "Testing/Gfx/RecordingGfxDevice.h"
#include "Testing/Graphics/FixedSizeTexture.h"
#include "Testing/ObjectsOfClassCleanup.h"
#include "Testing/ScopedManager.h"
#include "Testing/TestClassRegistry.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Passes the length explicitly, so an empty literal becomes a string of zero units.
UTF16String Text(const std::u16string& text)
{
    return UTF16String(reinterpret_cast<const UInt16*>(text.data()), int(text.size()));
}

TEST(GUIStyleGeometryTest, DrawRoundsByEdgesAndSelectionDrawingByFields)
{
    // Left 0.4 and right 10.8 round to 0 and 11, so the width grows to 11; top 2.6 and bottom 7.6
    // round to 3 and 8, which keeps the height at 5.
    EXPECT_EQ(RoundRectByEdges(Rectf(0.4f, 2.6f, 10.4f, 5.0f)), Rectf(0, 3, 11, 5));
    // The width 10.4 rounds by itself to 10, one less than rounding by edges gives.
    EXPECT_EQ(RoundRectFields(Rectf(0.4f, 2.6f, 10.4f, 5.0f)), Rectf(0, 3, 10, 5));

    // Four different values, so that swapped sides would show: Add moves the origin by left and
    // top, 10 - 1 and 20 - 3, and grows the size by both sums, 30 + 3 and 40 + 7.
    EdgeInsets insets;
    insets.left = 1;
    insets.right = 2;
    insets.top = 3;
    insets.bottom = 4;
    EXPECT_EQ(insets.Add(Rectf(10, 20, 30, 40)), Rectf(9, 17, 33, 47));
    EXPECT_EQ(insets.Remove(Rectf(10, 20, 30, 40)), Rectf(11, 23, 27, 33));
}

TEST(GUIStyleGeometryTest, SelectionIsOneRectangleOnALineAndUpToThreeOverSeveral)
{
    const Rectf content(0, 0, 100, 48);
    // The end is inclusive by one pixel: from 10 to 30 is 21 wide.
    EXPECT_EQ(MakeSelectionRects(Vector2f(10, 0), Vector2f(30, 0), 16, content),
              std::vector<Rectf>({Rectf(10, 0, 21, 16)}));
    // The first line runs from 10 to the content's right edge, 90 wide without an extra pixel; the
    // last runs from 0 to 30 and gets one, 31.
    EXPECT_EQ(MakeSelectionRects(Vector2f(10, 0), Vector2f(30, 32), 16, content),
              std::vector<Rectf>({Rectf(10, 0, 90, 16), Rectf(0, 16, 100, 16), Rectf(0, 32, 31, 16)}));
    // Ending at the start of a line leaves that line out.
    EXPECT_EQ(MakeSelectionRects(Vector2f(10, 0), Vector2f(0, 32), 16, content),
              std::vector<Rectf>({Rectf(10, 0, 90, 16), Rectf(0, 16, 100, 16)}));
}

TEST(GUIStyleGeometryTest, CompositionUnderlineHasOnePiecePerLineAndEndsWithoutALineHeight)
{
    const Rectf content(0, 0, 100, 48);
    const std::vector<Rectf> pieces = MakeCompositionUnderlineRects(Vector2f(10, 0), Vector2f(30, 32), 16, content);
    // Stops the test here on a wrong count, since the pieces are indexed below.
    ASSERT_EQ(pieces.size(), 3u);
    // Thickness max(0.03 L, 1) = 1, its top 0.95 L - 1 below the line.
    EXPECT_EQ(pieces[0], Rectf(10, 0.95f * 16 - 1, 91, 1));
    EXPECT_EQ(pieces[1], Rectf(0, 16 + 0.95f * 16 - 1, 101, 1));
    EXPECT_EQ(pieces[2], Rectf(0, 32 + 0.95f * 16 - 1, 31, 1));
    // A line height of 100 makes 0.03 L equal 3, above the minimum thickness of 1.
    EXPECT_EQ(MakeCompositionUnderlineRects(Vector2f(10, 0), Vector2f(30, 0), 100, content)[0].height, 3.0f);

    // A font without line height would never reach the last line.
    for (float lineHeight : {0.0f, -4.0f, std::nanf("")})
        EXPECT_TRUE(MakeCompositionUnderlineRects(Vector2f(10, 0), Vector2f(30, 32), lineHeight, content).empty());
}

class GUIStyleTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The classes have to be registered before the fixture creates objects of them, such as
        // the font below.
        StartTestClassRegistry({&RegisterClass_Texture2D, &RegisterClass_Font, &RegisterClass_TimeManager,
                                &RegisterClass_Mesh, &RegisterClass_FixedSizeTexture});
        SetGfxDevice(TAVIX_NEW(RecordingGfxDevice, kMemRenderer)());
        m_Time.Make(kTimeManagerSlot);
        m_Font = NewFixedMetricFont();
        SetBuiltinFont(m_Font);
        m_Style.m_Font = m_Font->GetInstanceID();
        // The sides differ so that a mix-up changes a result; they add 5 to a width and 9 to a
        // height.
        m_Style.m_Padding.left = 2;
        m_Style.m_Padding.right = 3;
        m_Style.m_Padding.top = 4;
        m_Style.m_Padding.bottom = 5;
    }
    void TearDown() override
    {
        // The global font pointers are cleared before the fonts are destroyed, so neither is left
        // dangling, and the device goes last, after the meshes and textures.
        GUI::SetEnabled(true);
        GUIStyle::SetDefaultFont(nullptr);
        TextMeshGenerator2::Flush();
        SetBuiltinFont(nullptr);
        m_Time.Reset();
        DestroyObjectsOfClassForTests(kClassIDFont);
        DestroyObjectsOfClassForTests(kClassIDMesh);
        DestroyObjectsOfClassForTests(kClassIDTexture);
        DestroyGfxDevice();
    }
    // Hands out the instance ID, as a style state stores its background by ID; the texture lives
    // until its class is cleaned up.
    SInt32 NewBackground()
    {
        Texture2D* texture = NewResetObject<Texture2D>();
        texture->AwakeObject(kAwakeFromCode);
        return texture->GetInstanceID();
    }

    // Serves as both the style's own font and the built-in one.
    Font* m_Font = nullptr;
    GUIStyle m_Style;
    ScopedManager<TimeManager> m_Time;
};

TEST_F(GUIStyleTest, ChooseStateFallsBackToStatesWithABackground)
{
    // Bit n stands for state n, matching the shift in the loop that assigns the backgrounds.
    enum : unsigned
    {
        N = 1 << kGUIStateNormal,
        H = 1 << kGUIStateHover,
        A = 1 << kGUIStateActive,
        F = 1 << kGUIStateFocused,
        ON = 1 << kGUIStateOnNormal,
        OH = 1 << kGUIStateOnHover,
    };
    struct Case
    {
        unsigned backgrounds;
        bool hover, active, on, focus, enabled;
        int expected;
    };
    const Case cases[] = {
        {N | H | A, true, false, false, false, true, kGUIStateHover},
        {N, true, false, false, false, true, kGUIStateNormal},    // hover without a background
        {N | H, false, false, false, true, true, kGUIStateHover}, // focus falls back to hover
        {N | H | F, false, false, false, true, true, kGUIStateFocused},
        {N | H | A, true, true, false, false, true, kGUIStateActive},
        {N | H | A, false, true, false, false, true, kGUIStateNormal}, // active only counts when hovering
        {N | H | A, true, true, false, false, false, kGUIStateNormal}, // disabled
        {N | ON | OH, true, false, true, false, true, kGUIStateOnHover},
        {N | ON | OH, false, false, true, true, true, kGUIStateOnHover},   // on focus falls back to on hover
        {N | ON | OH, true, false, true, false, false, kGUIStateOnNormal}, // disabled
        {N | H, true, false, true, false, true, kGUIStateNormal},          // no on states at all
    };
    SInt32 backgrounds[kGUIStateCount];
    for (SInt32& id : backgrounds)
        id = NewBackground();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "backgrounds " << c.backgrounds << " hover " << c.hover << " active "
                                        << c.active << " on " << c.on << " focus " << c.focus);
        // Rewrites every state, so no background carries over from the previous case.
        for (int state = 0; state < kGUIStateCount; ++state)
            m_Style.m_States[state].background = (c.backgrounds & (1u << state)) != 0 ? backgrounds[state] : 0;
        GUI::SetEnabled(c.enabled);
        EXPECT_EQ(m_Style.ChooseState(c.hover, c.active, c.on, c.focus), c.expected);
    }
    // A background that no longer resolves counts as absent.
    GUI::SetEnabled(true);
    m_Style.m_States[kGUIStateHover].background = backgrounds[kGUIStateHover];
    // The style keeps its non-zero IDs, but their textures are gone. Normal is still the answer
    // although its own background went too: it is the last resort and needs none.
    DestroyObjectsOfClassForTests(kClassIDTexture);
    EXPECT_EQ(m_Style.ChooseState(true, false, false, false), kGUIStateNormal);
}

TEST_F(GUIStyleTest, CalcSizeCombinesTextAndImageByPositionAndAddsPadding)
{
    // "ab cd": 10 + 10 + 5 + 10 + 10 wide, one 16-pixel line; padding 2 + 3 across, 4 + 5 down.
    FixedSizeTexture* image = FixedSizeTexture::Create(kTexDim2D, 20, 30);
    struct Case
    {
        int position;
        Texture* image;
        Vector2f expected;
    };
    // With the 20 x 30 image at the left, widths add and the taller height wins: 45 + 20 by 30.
    // Above the text, heights add and the wider width wins: 45 by 16 + 30.
    const Case cases[] = {
        {kImageLeft, nullptr, Vector2f(45 + 5, 16 + 9)}, {kImageLeft, image, Vector2f(65 + 5, 30 + 9)},
        {kImageAbove, image, Vector2f(45 + 5, 46 + 9)},  {kImageOnly, image, Vector2f(20 + 5, 30 + 9)},
        {kTextOnly, image, Vector2f(45 + 5, 16 + 9)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.position);
        m_Style.m_ImagePosition = c.position;
        EXPECT_EQ(m_Style.CalcSize(Text(u"ab cd"), c.image), c.expected);
    }

    // An empty control is one line high; a fixed side replaces the measured one.
    m_Style.m_ImagePosition = kImageLeft;
    EXPECT_EQ(m_Style.CalcSize(Text(u""), nullptr), Vector2f(5, 16 + 9));
    // The fixed width replaces the padded total, so the result is 100 and not 105.
    m_Style.m_FixedWidth = 100;
    EXPECT_EQ(m_Style.CalcSize(Text(u"ab cd"), nullptr), Vector2f(100, 16 + 9));
    m_Style.m_FixedHeight = 7;
    EXPECT_EQ(m_Style.CalcSize(Text(u"ab cd"), nullptr), Vector2f(100, 7));
}

TEST_F(GUIStyleTest, CalcHeightWrapsInTheWidthAndMinMaxWidthCapsAWrappingMinimum)
{
    // "ab " takes 25 of the 30 and the next letter would need 35, so the text breaks into two
    // 16-pixel lines.
    m_Style.m_WordWrap = true;
    // A content width of 30 holds "ab " but not "cd" after it.
    EXPECT_EQ(m_Style.CalcHeight(Text(u"ab cd"), nullptr, 30 + 5), 32 + 9);
    EXPECT_EQ(m_Style.CalcHeight(Text(u"ab cd"), nullptr, 200), 16 + 9);

    float minWidth = 0, maxWidth = 0;
    m_Style.CalcMinMaxWidth(Text(u"ab cd"), nullptr, minWidth, maxWidth);
    // With wrapping the minimum is 32 plus padding, less than the 45 of the unbroken text, which
    // remains the maximum.
    EXPECT_EQ(minWidth, 32 + 5);
    EXPECT_EQ(maxWidth, 45 + 5);
    m_Style.m_WordWrap = false;
    m_Style.CalcMinMaxWidth(Text(u"ab cd"), nullptr, minWidth, maxWidth);
    EXPECT_EQ(minWidth, 45 + 5);

    // Wider than the 45-pixel text, so stacked above it the image sets both widths.
    FixedSizeTexture* image = FixedSizeTexture::Create(kTexDim2D, 60, 10);
    m_Style.m_ImagePosition = kImageAbove;
    m_Style.CalcMinMaxWidth(Text(u"ab cd"), image, minWidth, maxWidth);
    EXPECT_EQ(minWidth, 60 + 5);
    EXPECT_EQ(maxWidth, 60 + 5);
    // Overrides both widths without padding, even below the image's 60.
    m_Style.m_FixedWidth = 12;
    m_Style.CalcMinMaxWidth(Text(u"ab cd"), image, minWidth, maxWidth);
    EXPECT_EQ(minWidth, 12);
    EXPECT_EQ(maxWidth, 12);
}

TEST_F(GUIStyleTest, CursorPositionsCountPaddingContentAndClipOffsets)
{
    m_Style.m_ContentOffset = Vector2f(1, 1);
    m_Style.m_ClipOffset = Vector2f(3, 0);
    const Rectf rect(100, 50, 200, 40);
    // Content origin (102, 54), then the pen of character 1 at x 10, then both offsets.
    const Vector2f p = m_Style.GetCursorPixelPosition(rect, Text(u"ab"), nullptr, 1);
    EXPECT_EQ(p, Vector2f(102 + 10 + 1 + 3, 54 + 1));
    // The reverse lookup has to take off the same padding and offsets to get back to character 1.
    EXPECT_EQ(m_Style.GetCursorStringIndex(rect, Text(u"ab"), nullptr, p), 1);
    EXPECT_EQ(m_Style.GetLineHeight(), kFixedLine);
}

TEST_F(GUIStyleTest, FontFallsBackFromStyleToDefaultToBuiltin)
{
    // A second font tells the default apart from the built-in, which is the same object as the
    // style's font.
    Font* other = NewFixedMetricFont();
    EXPECT_EQ(m_Style.GetCurrentFont(), m_Font);
    m_Style.m_Font = 0;
    EXPECT_EQ(m_Style.GetCurrentFont(), m_Font); // the built-in stands in
    GUIStyle::SetDefaultFont(other);
    EXPECT_EQ(m_Style.GetCurrentFont(), other);
    GUIStyle::SetDefaultFont(nullptr);
    // With no default set, the ID reported is the built-in font's.
    EXPECT_EQ(GUIStyle::GetDefaultFontID(), m_Font->GetInstanceID());
}
} // namespace
