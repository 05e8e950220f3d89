/*
 * Checks the layout, the caret queries and the cache of the GUI text generators against a font
 * with fixed metrics, so that expected positions can be worked out by hand: 10 a letter, 5 a
 * space. The tests get their generators mostly through Layout, which fills in the inputs a case
 * does not care about, and read vertices, pen positions and the extent back. The fixture supplies
 * the device, frame counter and built-in font that the layout code reaches through globals, and
 * empties the process-wide cache afterwards so that no generator passes from one test to the next.
 */
#include "Runtime/GUI/TextMeshGenerator2.h"

#include "PlatformDependent/Linux/Font/NativeFontBackend.h"
#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Misc/Tests/FixedMetricFont.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Input/TimeManager.h"
#include "Testing/Gfx/RecordingGfxDevice.h"
#include "Testing/LogCapture.h"
#include "Testing/ObjectsOfClassCleanup.h"
#include "Testing/Player/FrameHarness.h"
#include "Testing/ScopedManager.h"
#include "Testing/TestClassRegistry.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
class TextMeshGenerator2Test : public testing::Test
{
protected:
    void SetUp() override
    {
        // Registration comes first because the steps below create objects of these classes.
        StartTestClassRegistry(
            {&RegisterClass_Texture2D, &RegisterClass_Font, &RegisterClass_TimeManager, &RegisterClass_Mesh});
        SetGfxDevice(TAVIX_NEW(RecordingGfxDevice, kMemRenderer)());
        m_Time.Make(kTimeManagerSlot);
        m_Font = NewFixedMetricFont();
        SetBuiltinFont(m_Font);
    }
    void TearDown() override
    {
        // The cache goes first, while the meshes its generators own can still be looked up by ID;
        // the device goes last, after the meshes and textures.
        TextMeshGenerator2::Flush();
        SetBuiltinFont(nullptr);
        SetNativeFontBackendFactory(nullptr);
        m_Time.Reset();
        DestroyObjectsOfClassForTests(kClassIDFont);
        DestroyObjectsOfClassForTests(kClassIDMesh);
        DestroyObjectsOfClassForTests(kClassIDTexture);
        DestroyGfxDevice();
    }

    // A null font selects the built-in one, which is m_Font here, and a wrap of 0 turns wrapping
    // off. The returned reference survives further Layout calls because the cache holds its
    // generators by pointer; a sweep, a flush or a dynamic font rebuild ends it.
    TextMeshGenerator2& Layout(const std::u16string& text, int alignment = 0, float wrap = 0.0f, float tab = 40.0f,
                               Font* font = nullptr, int size = 0, int style = 0)
    {
        return TextMeshGenerator2::Get(UTF16String(reinterpret_cast<const UInt16*>(text.data()), int(text.size())),
                                       font, alignment, wrap, tab, size, style);
    }
    // The top-left vertex of character i.
    static Vector3f Corner(const TextMeshGenerator2& g, int i) { return g.GetMesh()->GetVertexBegin()[4 * i]; }
    void NextFrame() { m_Frames.StepFrame(*m_Time.Get()); }

    Font* m_Font = nullptr;
    ScopedManager<TimeManager> m_Time;
    FrameHarness m_Frames;
};

TEST_F(TextMeshGenerator2Test, EmptyTextIsOneEmptyLine)
{
    // The layout loop still runs once, for the end of the text: it closes one line of zero width
    // and fills four vertices that no index uses.
    const TextMeshGenerator2& g = Layout(u"");
    ASSERT_EQ(g.GetCursorPositions().size(), 1u);
    EXPECT_EQ(g.GetCursorPositions()[0], Vector2f(0, 0));
    EXPECT_EQ(g.GetExtent(), Rectf(0, 0, 0, kFixedLine));
    EXPECT_EQ(g.GetMesh()->GetVertexCount(), 4);
    EXPECT_EQ(g.GetMesh()->GetSubMeshFast(0).indexCount, 0u);
}

TEST_F(TextMeshGenerator2Test, GlyphQuadsAndAlignment)
{
    const TextMeshGenerator2& left = Layout(u"ab");
    EXPECT_EQ(Corner(left, 1), Vector3f(10, 0, 0));
    EXPECT_EQ(left.GetMesh()->GetVertexBegin()[6], Vector3f(18, 12, 0)); // vertex 2 of "b": y - (vy + vh)
    // Vertex 4 is the top left of "b", which takes the upper edge of the UV rectangle.
    EXPECT_EQ(left.GetMesh()->GetUvBegin(0)[4], Vector2f('b' / 128.0f, 0.75f));
    EXPECT_EQ(left.GetMesh()->GetSubMeshFast(0).indexCount, 12u);
    EXPECT_EQ(left.GetExtent(), Rectf(0, 0, 20, kFixedLine));

    // A trailing space widens neither the aligned line nor the extent.
    struct Case
    {
        int alignment;
        float firstX;
        Rectf extent;
    };
    // Codes 1 and 4 share the horizontal part, code % 3 = 1, and differ only in the vertical part,
    // which the layout ignores. Centring a width of 20 gives floor(0.5 - 10) = -10.
    const Case cases[] = {{1, -10, Rectf(-10, 0, 20, kFixedLine)},
                          {4, -10, Rectf(-10, 0, 20, kFixedLine)},
                          {2, -20, Rectf(-20, 0, 20, kFixedLine)}};
    for (const Case& c : cases)
    {
        const TextMeshGenerator2& g = Layout(u"ab ", c.alignment);
        EXPECT_EQ(Corner(g, 0).x, c.firstX) << c.alignment;
        EXPECT_EQ(g.GetExtent(), c.extent) << c.alignment;
    }

    // Two lines: each aligned with its own width, the extent as wide as the widest.
    const TextMeshGenerator2& two = Layout(u"abcd\nab", 2);
    EXPECT_EQ(Corner(two, 0), Vector3f(-40, 0, 0));
    // Index 4 is the line feed, so index 5 is the first letter of the second line.
    EXPECT_EQ(Corner(two, 5), Vector3f(-20, kFixedLine, 0));
    EXPECT_EQ(two.GetExtent(), Rectf(-40, 0, 40, 2 * kFixedLine));
}

TEST_F(TextMeshGenerator2Test, WordWrapBreaksBetweenWordsOrInsideALongOne)
{
    // "ab cd" in 40: "d" would end at 45, so "cd" moves down as a word.
    const TextMeshGenerator2& words = Layout(u"ab cd", 0, 40.0f);
    EXPECT_EQ(Corner(words, 3), Vector3f(0, kFixedLine, 0));
    EXPECT_EQ(Corner(words, 4), Vector3f(10, kFixedLine, 0));
    EXPECT_EQ(words.GetCursorPositions()[5], Vector2f(20, kFixedLine));
    // The widest line counts the width reached before the break, the moved "c" and the space included.
    EXPECT_EQ(words.GetExtent(), Rectf(0, 0, 35, 2 * kFixedLine));

    // One word wider than the line breaks at the glyph that crosses it; the rest follows on the next line.
    const TextMeshGenerator2& word = Layout(u"abcdef", 0, 35.0f);
    EXPECT_EQ(Corner(word, 2), Vector3f(20, 0, 0));
    EXPECT_EQ(Corner(word, 3), Vector3f(0, kFixedLine, 0));
    EXPECT_EQ(Corner(word, 5), Vector3f(20, kFixedLine, 0));

    // A tab whose stop passes the wrap width starts a new line with the pen at one tab size.
    const TextMeshGenerator2& tab = Layout(u"abc\tx", 0, 45.0f, 30.0f);
    // After "abc" the pen is at 30, already on a stop, so the next stop is 60, past the width of
    // 45.
    EXPECT_EQ(Corner(tab, 4), Vector3f(30, kFixedLine, 0));
    const TextMeshGenerator2& fits = Layout(u"a\tx", 0, 100.0f, 30.0f);
    EXPECT_EQ(Corner(fits, 2), Vector3f(30, 0, 0));
    // A tab without a stop distance adds nothing.
    const TextMeshGenerator2& zero = Layout(u"a\tx", 0, 0.0f, 0.0f);
    EXPECT_EQ(Corner(zero, 2), Vector3f(10, 0, 0));
}

TEST_F(TextMeshGenerator2Test, KerningMovesGlyphsButNotWidths)
{
    // Set before the layout, since a cached generator is not laid out again.
    m_Font->m_KerningValues[{'a', 'b'}] = 3.0f;
    const TextMeshGenerator2& g = Layout(u"abc", 2);
    // Right-aligned with the unkerned width 30: the pair moves "b" and "c" by 3.
    EXPECT_EQ(Corner(g, 0).x, -30.0f);
    EXPECT_EQ(Corner(g, 1).x, -17.0f);
    EXPECT_EQ(Corner(g, 2).x, -7.0f);
    EXPECT_EQ(g.GetExtent().width, 30.0f);
}

TEST_F(TextMeshGenerator2Test, CursorIndexAndPositionRoundTrip)
{
    const Rectf rect(100, 50, 200, 100);
    for (int alignment : {0, 4, 8})
    {
        const TextMeshGenerator2& g = Layout(u"ab cd\nefg\n\nh", alignment, 0.0f);
        const int count = int(g.GetCursorPositions().size());
        for (int i = 0; i < count; ++i)
        {
            const Vector2f at = g.GetCursorPosition(rect, i);
            // The probe lies one pixel right of the pen and two below it: inside the line, and
            // nearer to this pen than to the next, which is at least 5 away on the same line. The
            // search must therefore give back the same index, also on the empty line.
            EXPECT_EQ(g.GetCursorIndex(rect, Vector2f(at.x + 1, at.y + 2)), i) << alignment << " " << i;
        }
        EXPECT_EQ(g.GetCursorPosition(rect, -5), g.GetCursorPosition(rect, 0));
        EXPECT_EQ(g.GetCursorPosition(rect, 99), g.GetCursorPosition(rect, count - 1));
        EXPECT_EQ(g.GetCursorIndex(rect, Vector2f(-1000, -1000)), 0);
    }
    const TextMeshGenerator2& g = Layout(u"ab", 4);
    // Middle centre of the rectangle: the line's top at (50 + 150 - 16) / 2.
    EXPECT_EQ(g.GetTextOffset(rect), Vector2f(200, 92));
}

TEST_F(TextMeshGenerator2Test, LongTextsAreCappedToSixteenBitIndices)
{
    // 20000 characters would need 80004 vertices; the cap of 16382 characters gives 65532.
    const std::u16string text(20000, u'a');
    const TextMeshGenerator2& g = Layout(text);
    EXPECT_EQ(g.GetCursorPositions().size(), std::size_t(TextMeshGenerator2::kMaxCharacters) + 1);
    EXPECT_EQ(g.GetMesh()->GetVertexCount(), 4 * TextMeshGenerator2::kMaxCharacters + 4);
    EXPECT_EQ(g.GetMesh()->GetSubMeshFast(0).indexCount, 6u * TextMeshGenerator2::kMaxCharacters);
}

TEST_F(TextMeshGenerator2Test, CacheFindsSweepsAndFlushes)
{
    TextMeshGenerator2& first = Layout(u"hello", 3);
    EXPECT_EQ(&Layout(u"hello", 3), &first);
    EXPECT_EQ(&Layout(u"hello", TextMeshGenerator2::kAnyAlignment), &first);
    EXPECT_NE(&Layout(u"hellO", 3), &first);
    EXPECT_NE(&Layout(u"hello", 3, 100.0f), &first);
    // A null text matches any cached text of its length.
    EXPECT_EQ(&TextMeshGenerator2::Get(UTF16String(nullptr, 5), m_Font, 3, 0.0f, 40.0f, 0, 0), &first);
    // The three are the first one, "hellO" and the one wrapped at 100; the other calls were hits.
    EXPECT_EQ(TextMeshGenerator2::GetCacheSize(), 3);

    // A generator survives five unused frames and goes with the sixth.
    NextFrame();
    // Only "hello" is asked for again in this frame, so the other two are too old once the loop
    // below has run.
    Layout(u"hello", 3);
    Mesh* mesh = first.GetMesh();
    // The ID is kept because neither the generator nor the mesh may be touched after the sweep
    // that destroys them.
    const SInt32 meshID = mesh->GetInstanceID();
    for (int i = 0; i < 5; ++i)
    {
        NextFrame();
        TextMeshGenerator2::GarbageCollect();
    }
    EXPECT_EQ(TextMeshGenerator2::GetCacheSize(), 1);
    NextFrame();
    TextMeshGenerator2::GarbageCollect();
    EXPECT_EQ(TextMeshGenerator2::GetCacheSize(), 0);
    EXPECT_EQ(Object::FindByInstanceID(meshID), nullptr);

    Layout(u"x");
    Layout(u"y");
    TextMeshGenerator2::Flush();
    EXPECT_EQ(TextMeshGenerator2::GetCacheSize(), 0);
}

TEST_F(TextMeshGenerator2Test, OverridesOnAFontThatIsNotDynamicWarnOncePerGenerator)
{
    LogCapture log;
    const TextMeshGenerator2& g = Layout(u"ab", 0, 0.0f, 40.0f, m_Font, 30, 1);
    // The overrides are dropped before the lookup, so this call finds the generator of the first
    // one and does not warn again.
    Layout(u"ab", 0, 0.0f, 40.0f, m_Font, 30, 1);
    EXPECT_EQ(log.Count("Font size and style overrides are only supported for dynamic fonts.",
                        "Runtime/GUI/TextMeshGenerator2"),
              1u);
    EXPECT_EQ(Corner(g, 1).x, 10.0f);
}

// A rasteriser of fixed 6 x 9 glyphs for the rebuild test.
class BoxFontBackend final : public NativeFontBackend
{
public:
    NativeFontSetupResult Setup(const NativeFontRequest&) override { return {}; }
    void Release() override {}
    bool HasCharacter(std::uint32_t c) override { return c > 32 && c < 127; }
    const std::uint8_t* RenderGlyph(std::uint32_t, int, unsigned, NativeGlyphMetrics& m) override
    {
        // Static, so that the returned pointer stays valid after the call.
        static std::uint8_t pixels[8 * 9] = {};
        m = {6, 9, 8, 7.0f, 0, 0, 6, -9};
        return pixels;
    }
};

TEST_F(TextMeshGenerator2Test, ADynamicFontRebuildFlushesTheCache)
{
    // The factory is set before the font awakes, so that its glyphs come from the fixed boxes
    // above.
    SetNativeFontBackendFactory([]() -> std::unique_ptr<NativeFontBackend>
                                { return std::make_unique<BoxFontBackend>(); });
    Font* font = NewResetObject<Font>();
    font->m_ConvertCase = Font::kDynamicFont;
    font->m_GridFont = false;
    font->m_FontNames.push_back("Box");
    font->SetTexture(NewObject<Texture2D>());
    font->AwakeObject(kAwakeFromCode);
    const TextMeshGenerator2& g = Layout(u"abc", 0, 0.0f, 40.0f, font);
    EXPECT_EQ(Corner(g, 1).x, 7.0f);
    Layout(u"def", 0, 0.0f, 40.0f, font);
    EXPECT_EQ(TextMeshGenerator2::GetCacheSize(), 2);
    // From here on g refers to a destroyed generator, so only the cache size may be read.
    font->RebuildDynamicTexture();
    EXPECT_EQ(TextMeshGenerator2::GetCacheSize(), 0);
}
} // namespace
