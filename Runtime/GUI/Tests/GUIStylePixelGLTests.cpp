// GUI styles drawn inside a GUI clip on the OpenGL device (software driver, headless), with the built-in shaders as
// DataForge writes them. Expected pixels are worked out here from the texture's own texels.

#include "Runtime/Filters/Misc/Tests/FixedMetricFont.h"
#include "Runtime/GUI/Tests/GUIStylePixelGLTest.h"

#include <string>

namespace
{
TEST_F(GUIStylePixelGLTest, BackgroundIsANineSliceOfTheRoundedRectGrownByTheOverflowInsideTheClip)
{
    GUIStyle style;
    style.m_States[kGUIStateNormal].background = CheckerTexture(8, 8)->GetInstanceID();
    style.m_Border = {2, 2, 2, 2};
    style.m_Overflow = {1, 1, 1, 1};
    // White tints show the texture as it is.
    GUI::SetColors(ColorRGBA(1, 1, 1, 1), ColorRGBA(1, 1, 1, 1), ColorRGBA(1, 1, 1, 1));

    GUIClipState clip;
    Event event;
    event.type = kEventRepaint;
    clip.Begin(event, kEventRepaint);
    clip.Push(event, kEventRepaint, Rectf(4, 4, 26, 26), Vector2f(0, 0), Vector2f(0, 0), false);
    // Edges 1.4 and 23.2 round to 1 and 23 in the clip; the overflow grows that to 0..24, so pixels 4 to 27 on screen.
    style.Draw(Rectf(1.4f, 1.4f, 21.8f, 21.8f), UTF16String(), nullptr, false, false, false, false);
    clip.EndOfEventCheck(kEventRepaint);

    const std::vector<UInt8> pixels = ReadSurface();
    ExpectCentredNineSlice(pixels);
}

TEST_F(GUIStylePixelGLTest, ContentImageLandsWhereItsPositionAndAlignmentPutIt)
{
    // Text "ab" measures 20 x 16 in the fixed font and is drawn black, so only the 8 x 8 image lights pixels.
    struct Case
    {
        int position, alignment;
        const char16_t* text;
        Rectf rect, image;
    };
    const Case cases[] = {
        {kImageOnly, 4, u"", Rectf(2, 2, 28, 28), Rectf(12, 12, 8, 8)},
        {kImageLeft, 0, u"ab", Rectf(2, 2, 28, 28), Rectf(2, 6, 8, 8)},   // centred on the 16-pixel text line
        {kImageLeft, 8, u"ab", Rectf(2, 2, 28, 28), Rectf(2, 18, 8, 8)},  // the 28 x 16 total at lower right
        {kImageAbove, 1, u"ab", Rectf(2, 2, 28, 28), Rectf(12, 2, 8, 8)}, // centred over the text
        {kImageOnly, 0, u"", Rectf(2, 2, 4, 6), Rectf(2, 2, 4, 4)},       // shrunk to fit, never grown
        {kImageLeft, 0, u"abc", Rectf(2, 2, 28, 28), Rectf()},            // the text leaves the image no room
    };
    Texture2D* image = CheckerTexture(8, 8);
    GUIStyle style;
    style.m_Font = NewFixedMetricFont()->GetInstanceID();
    GUI::SetColors(ColorRGBA(1, 1, 1, 1), ColorRGBA(1, 1, 1, 1), ColorRGBA(0.5f, 0.5f, 0.5f, 1));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "position " << c.position << " alignment " << c.alignment);
        style.m_ImagePosition = c.position;
        style.m_Alignment = c.alignment;
        ClearSurface();
        GUIClipState clip;
        Event event;
        clip.Begin(event, kEventRepaint);
        clip.Push(event, kEventRepaint, Rectf(0, 0, kSize, kSize), Vector2f(0, 0), Vector2f(0, 0), false);
        const std::u16string text(c.text);
        style.Draw(c.rect, UTF16String(reinterpret_cast<const UInt16*>(text.data()), int(text.size())), image, false,
                   false, false, false);
        clip.EndOfEventCheck(kEventRepaint);
        EXPECT_EQ(LitBounds(ReadSurface()), c.image);
    }
}

TEST_F(GUIStylePixelGLTest, FocusedTextShowsItsSelectionOrCursorUnlessTheGUIIsDisabled)
{
    // "ab" in the fixed font: pens at 0, 10 and 20, lines 16 high; the text itself is drawn fully transparent, as it
    // would otherwise cover the bars.
    struct Case
    {
        const char* name;
        bool focus, enabled;
        int first, last;
        Rectf lit;
    };
    const Case cases[] = {
        {"selection", true, true, 2, 0, Rectf(4, 6, 21, 16)},
        {"cursor at the right edge moves in", true, true, 2, 2, Rectf(23, 6, 1, 16)},
        {"cursor inside", true, true, 1, 1, Rectf(14, 6, 1, 16)},
        {"no keyboard focus", false, true, 2, 0, Rectf()},
        {"disabled", true, false, 2, 0, Rectf()},
    };
    GUIStyle style;
    style.m_Font = NewFixedMetricFont()->GetInstanceID();
    style.m_States[kGUIStateNormal].textColor = ColorRGBA(0, 0, 0, 0);
    const std::u16string text(u"ab");
    const UTF16String units(reinterpret_cast<const UInt16*>(text.data()), int(text.size()));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        GUI::SetEnabled(c.enabled);
        ClearSurface();
        GUIClipState clip;
        Event event;
        clip.Begin(event, kEventRepaint);
        clip.Push(event, kEventRepaint, Rectf(0, 0, kSize, kSize), Vector2f(0, 0), Vector2f(0, 0), false);
        // Each field rounds on its own: 4.4 and 20.2 give x 4 and width 20, so the right edge is at 24.
        style.DrawWithTextSelection(Rectf(4.4f, 6, 20.2f, 16), units, nullptr, false, false, false, c.focus, false,
                                    c.first, c.last, ColorRGBA(0.4f, 0.4f, 0.4f, 1), ColorRGBA(0.3f, 0.3f, 0.3f, 1));
        clip.EndOfEventCheck(kEventRepaint);
        EXPECT_EQ(LitBounds(ReadSurface()), c.lit);
    }
    GUI::SetEnabled(true);
}
} // namespace
