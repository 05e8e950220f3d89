/*
 * Tests of the font asset: its stored form, glyph lookups, grid cells, and the packing and growth
 * of the dynamic texture. Most dynamic tests run on a fake rasteriser that reads glyph sizes from
 * a global table, and a recording device keeps each region upload with its bytes, so exact
 * positions and pixels can be compared. A test fills the table, makes a font with NewDynamicFont,
 * caches text and then looks at the packed rectangles, the uploads or the lookups. The final test
 * uses the real rasteriser and therefore checks relations between widths instead of exact numbers.
 */
#include "Runtime/Filters/Misc/Font.h"

#include "PlatformDependent/Linux/Font/NativeFontBackend.h"
#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/BaseClasses/NewObject.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Input/TimeManager.h"
#include "Testing/Gfx/RecordingGfxDevice.h"
#include "Testing/LogCapture.h"
#include "Testing/ObjectsOfClassCleanup.h"
#include "Testing/Player/FrameHarness.h"
#include "Testing/ScopedManager.h"
#include "Testing/Serialize/TransferRoundTrip.h"
#include "Testing/TestClassRegistry.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
// Glyphs of known sizes: each character renders a box of its table entry, every byte the character's low byte.
struct FakeGlyph
{
    // Bitmap size in pixels, without the packer's padding.
    int width, height;
    float advance;
};
// Keyed by character code and read at each render, so a test may add or change glyphs after its
// font exists. SetUp empties it, as it is shared by all tests.
std::map<std::uint32_t, FakeGlyph> s_FakeGlyphs;
// Holds the bytes behind the pointer that RenderGlyph returns. The next glyph overwrites them, so
// a caller has to use or copy them before that.
std::vector<std::uint8_t> s_FakeBitmap;

class FakeFontBackend final : public NativeFontBackend
{
public:
    // The request is ignored, so font names and sizes have no influence on the fake glyphs.
    NativeFontSetupResult Setup(const NativeFontRequest&) override { return {}; }
    void Release() override {}
    bool HasCharacter(std::uint32_t c) override { return s_FakeGlyphs.count(c) != 0; }
    // Size and style are ignored too: a character looks the same at every size. One that is not in
    // the table makes at() throw.
    const std::uint8_t* RenderGlyph(std::uint32_t c, int, unsigned, NativeGlyphMetrics& m) override
    {
        const FakeGlyph& g = s_FakeGlyphs.at(c);
        m.width = g.width;
        m.height = g.height;
        // Rows are padded to a multiple of 4 bytes: width 5 gives pitch 8 and width 10 gives 12.
        // The spare bytes keep the filler 0xEE, so a copy that mistakes the pitch for the width
        // brings wrong bytes into the upload.
        m.pitch = (g.width + 3) & ~3;
        m.advance = g.advance;
        m.vertX = 1;
        m.vertY = 2;
        m.vertWidth = float(g.width);
        // Negative, because the vertex rectangle runs down from its starting edge.
        m.vertHeight = -float(g.height);
        // Each byte tells its source column and row apart, so a turned copy can be checked byte by byte.
        s_FakeBitmap.assign(std::size_t(m.pitch) * g.height, 0xEE);
        // Column 1 of row 1 holds 1 * 16 + 1 = 17. Values are unique only while both column and
        // row stay below 16; the 127 x 127 glyphs repeat them, and their test compares no bytes.
        for (int y = 0; y < g.height; ++y)
            for (int x = 0; x < g.width; ++x)
                s_FakeBitmap[y * m.pitch + x] = std::uint8_t(x * 16 + y);
        return s_FakeBitmap.data();
    }
};
// The factory type is a plain function pointer and can carry no state, which is why the glyph
// table is global.
std::unique_ptr<NativeFontBackend> MakeFake()
{
    return std::make_unique<FakeFontBackend>();
}

// Keeps the region uploads with their bytes.
class RegionDevice : public RecordingGfxDevice
{
public:
    struct Region
    {
        int x, y, width, height;
        std::vector<UInt8> bytes;
    };
    std::vector<Region> regions;
    // The bytes are copied because the caller's buffer need not outlive the call. The base class
    // still gets the upload.
    void SendTexture2DRegion(TextureID texture, const UInt8* data, int dataSize, int mipLevel, int x, int y, int width,
                             int height, TextureFormat format, int unused) override
    {
        regions.push_back({x, y, width, height, std::vector<UInt8>(data, data + dataSize)});
        RecordingGfxDevice::SendTexture2DRegion(texture, data, dataSize, mipLevel, x, y, width, height, format, unused);
    }
};

class FontTest : public testing::Test
{
protected:
    // The classes are registered before any object is made, and the device is in place before a
    // test creates textures.
    void SetUp() override
    {
        StartTestClassRegistry({&RegisterClass_Texture2D, &RegisterClass_Font, &RegisterClass_TimeManager});
        m_Device = TAVIX_NEW(RegionDevice, kMemRenderer)();
        SetGfxDevice(m_Device);
        m_Time.Make(kTimeManagerSlot);
        s_FakeGlyphs.clear();
    }
    // The factory is put back to the default so that a later test does not get the fake. Fonts and
    // textures are destroyed while the device still exists, and m_Device dangles after the last
    // line.
    void TearDown() override
    {
        SetNativeFontBackendFactory(nullptr);
        m_Time.Reset();
        DestroyObjectsOfClassForTests(kClassIDFont);
        DestroyObjectsOfClassForTests(kClassIDTexture);
        DestroyGfxDevice();
    }

    // The font is reset but not awakened. A test sets the fields first and then calls AwakeObject
    // where it needs lookups.
    static Font* NewFont()
    {
        Font* font = NewObject<Font>();
        font->Reset();
        return font;
    }
    // A dynamic font on the fake rasteriser with a fresh texture.
    Font* NewDynamicFont()
    {
        // This must come before AwakeObject, which sets up the rasteriser; a later change of the
        // factory would not reach this font.
        SetNativeFontBackendFactory(&MakeFake);
        Font* font = NewFont();
        font->m_ConvertCase = Font::kDynamicFont;
        font->m_GridFont = false;
        font->m_FontSize = 16;
        // A font without names would log an error and fall back to Arial.
        font->m_FontNames.push_back("Fake");
        font->SetTexture(NewObject<Texture2D>());
        font->AwakeObject(kAwakeFromCode);
        return font;
    }
    // Size 0 and style 0 ask for the font's own size without style bits. The cast relies on
    // char16_t and UInt16 having the same width.
    static bool Cache(Font& font, const std::u16string& text)
    {
        return font.CacheDynamicCharacters(reinterpret_cast<const UInt16*>(text.data()), int(text.size()), 0, 0);
    }
    // Glyphs stamped before this call no longer belong to the current frame, so an overflow
    // rebuild may drop them.
    void NextFrame() { m_Frames.StepFrame(*m_Time.Get()); }

    RegionDevice* m_Device = nullptr;
    ScopedManager<TimeManager> m_Time;
    FrameHarness m_Frames;
};

TEST_F(FontTest, StoredFormRoundTripsAndDynamicGlyphsAreNeverStored)
{
    Font* font = NewFont();
    font->m_GridFont = false;
    font->m_AsciiStartOffset = 32;
    font->m_LineSpacing = 14.5f;
    font->m_PerCharacterKerning = {{StoredInt{65}, 0.5f}};
    CharacterInfo glyph;
    glyph.index = 33;
    glyph.uv = Rectf(0.1f, 0.2f, 0.3f, -0.4f);
    glyph.vert = Rectf(1, -2, 7, -9);
    glyph.width = 8;
    font->m_CharacterRects = {glyph};
    // The key is ordered, left character first, so the reverse pair (86, 65) must not be found
    // below.
    font->m_KerningValues[{65, 86}] = -1.5f;
    font->m_FontData.resize_zeroed(3);
    font->m_FontSize = 24;
    font->m_Ascent = 19;
    font->m_DefaultStyle = 2;
    font->m_FontNames = {"One", "Two"};

    auto trip = transfertest::RoundTripThroughEveryReader(*font, [] { return NewObject<Font>(); });
    trip.ForEachCopy(
        [](Font& copy)
        {
            EXPECT_EQ(copy.m_AsciiStartOffset, 32);
            EXPECT_EQ(copy.m_LineSpacing, 14.5f);
            ASSERT_EQ(copy.m_PerCharacterKerning.size(), 1u);
            ASSERT_EQ(copy.m_CharacterRects.size(), 1u);
            EXPECT_EQ(copy.m_CharacterRects[0].vert, Rectf(1, -2, 7, -9));
            EXPECT_EQ(copy.m_CharacterRects[0].width, 8.0f);
            float kerning = 0;
            EXPECT_TRUE(copy.GetKerningPair(65, 86, kerning));
            EXPECT_EQ(kerning, -1.5f);
            EXPECT_FALSE(copy.GetKerningPair(86, 65, kerning));
            EXPECT_EQ(copy.m_FontData.size(), 3u);
            EXPECT_EQ(copy.m_FontSize, 24);
            EXPECT_EQ(copy.m_DefaultStyle, 2u);
            EXPECT_EQ(copy.m_FontNames.size(), 2u);
        });

    // Version 1 lines were one unit shorter.
    transfertest::StoredForm old = transfertest::Store(*font);
    // The same bytes are read again under the older version number, and reading adds the missing
    // unit: 14.5 becomes 15.5.
    old.tree.m_Version = 1;
    Font* fromOld = NewObject<Font>();
    ASSERT_TRUE(transfertest::SafeRead(*fromOld, old.tree, old.bytes));
    EXPECT_EQ(fromOld->m_LineSpacing, 15.5f);

    // The font still holds its glyph record when it is written as a dynamic font, so the empty
    // list in the copy shows that records are left out while the names are kept.
    font->m_ConvertCase = Font::kDynamicFont;
    Font* dynamicCopy = NewObject<Font>();
    dynamicCopy->m_ConvertCase = Font::kDynamicFont;
    transfertest::Read(*dynamicCopy, transfertest::Written(*font));
    EXPECT_TRUE(dynamicCopy->m_CharacterRects.empty());
    EXPECT_EQ(dynamicCopy->m_FontNames.size(), 2u);
}

TEST_F(FontTest, TableIndexAndLookupsOfGlyphListFonts)
{
    Font* font = NewFont();
    font->m_GridFont = false;
    font->m_AsciiStartOffset = 0;
    // Two records with index -1 take their list positions; 300 goes to the glyph set.
    CharacterInfo a, b, wide;
    a.width = 5;
    a.vert = Rectf(0, 0, 4, -6);
    b.width = 0;
    wide.index = 300;
    wide.width = 9;
    font->m_CharacterRects = {a, b, wide};
    font->m_PerCharacterKerning = {};
    font->AwakeObject(kAwakeFromCode);

    EXPECT_EQ(font->GetCharacterWidth(0), 5.0f);
    EXPECT_TRUE(font->IsCharacterCached(0, 0, 0));
    EXPECT_FALSE(font->IsCharacterCached(1, 0, 0)); // width 0 counts as missing
    EXPECT_TRUE(font->IsCharacterCached(300, 0, 0));
    EXPECT_EQ(font->GetCharacterWidth(300), 9.0f);
    // The third record sits at list position 2 but carries index 300, so nothing answers for
    // character 2.
    EXPECT_FALSE(font->HasCharacter(2));

    // Overrides are refused on a font that is not dynamic, and the lookup goes on with the defaults.
    LogCapture log;
    // Size 30 and the bold bit are both dropped, and the message must appear once for the lookup,
    // not once for each override.
    EXPECT_EQ(font->GetCharacterWidth(0, 30, 1), 5.0f);
    EXPECT_EQ(
        log.Count("Font size and style overrides are only supported for dynamic fonts.", "Runtime/Filters/Misc/Font"),
        1u);

    struct Case
    {
        int convertCase, character, index;
    };
    // Conversion 1 raises the case, 2 lowers it and 0 leaves it, then the start offset 32 is taken
    // away: 'a' (97) gives 65 unconverted and 33 raised. 0x141 has no case change under conversion
    // 2, so its low byte 0x41 stays 'A' and gives 33, where a real 'A' gives 65.
    const Case cases[] = {
        {0, 'a', 'a' - 32},   {1, 'a', 'A' - 32},
        {2, 'A', 'a' - 32},   {1, 0x1E9, -23 - 32}, // é upper-cased keeps its low byte, read as signed: 0xE9 = -23
        {2, 0x141, 'A' - 32},                       // above 255: looked up as its low byte
    };
    for (const Case& c : cases)
    {
        // AwakeObject is not called again, so the index has to follow the fields directly and not
        // a table built earlier.
        font->m_ConvertCase = c.convertCase;
        font->m_AsciiStartOffset = 32;
        EXPECT_EQ(font->GetCharacterTableIndex(c.character), c.index) << c.convertCase << " " << c.character;
    }
}

TEST_F(FontTest, GridFontsComputeCellsAndSurviveEmptyCounts)
{
    Font* font = NewFont();
    font->m_FontCountX = 4;
    font->m_FontCountY = 2;
    font->m_Kerning = 0.5f;
    font->m_PerCharacterKerning = {{StoredInt{6}, 2.0f}, {StoredInt{6}, 9.0f}};
    font->AwakeObject(kAwakeFromCode);
    Rectf vert, uv;
    bool flipped = true;
    font->GetCharacterRenderInfo(6, 0, 0, vert, uv, flipped);
    // Character 6 in 4 columns is column 2 of row 1, so u is 2 / 4 = 0.5. Rows count from the top,
    // which puts the second of two rows at v = 0.
    EXPECT_EQ(uv, Rectf(0.5f, 0.0f, 0.25f, 0.5f));
    EXPECT_EQ(vert, Rectf(0, 0, 1, -1));
    EXPECT_FALSE(flipped);
    // The per-character value multiplies m_Kerning: 2.0 * 0.5 = 1.0, where the second entry would
    // give 4.5. Character 5 has no entry and gets the plain 0.5.
    EXPECT_EQ(font->GetCharacterWidth(6), 1.0f); // the first of equal keys wins
    EXPECT_EQ(font->GetCharacterWidth(5), 0.5f);
    // 4 x 2 cells hold the indices 0 to 7, so 8 is the first one outside.
    EXPECT_TRUE(font->IsCharacterCached(7, 0, 0));
    EXPECT_FALSE(font->IsCharacterCached(8, 0, 0));

    LogCapture log;
    EXPECT_EQ(font->GetGridTexelScale(), 1.0f);
    EXPECT_TRUE(log.Holds("Unable to find texture for font", "Runtime/Filters/Misc/Font"));
    Texture2D* texture = NewObject<Texture2D>();
    ASSERT_TRUE(texture->InitTexture(64, 32, kTexFormatAlpha8, 0, 1));
    font->SetTexture(texture);
    // 64 pixels over 4 columns make cells 16 pixels wide.
    EXPECT_EQ(font->GetGridTexelScale(), 1.0f / 16.0f);

    // Counts of 0 from a file: one cell, and no division by zero anywhere.
    font->m_FontCountX = 0;
    font->m_FontCountY = 0;
    font->GetCharacterRenderInfo(0, 0, 0, vert, uv, flipped);
    EXPECT_EQ(uv, Rectf(0, 0, 1, 1));
    EXPECT_EQ(font->GetGridTexelScale(), 1.0f / 64.0f);
    font->m_FontCountX = 100; // cells narrower than a pixel
    EXPECT_EQ(font->GetGridTexelScale(), 1.0f);

    // Extreme values from a file neither overflow nor find a glyph.
    font->m_FontCountX = font->m_FontCountY = 0x7FFFFFFF;
    // Written as a subtraction because the positive 2147483648 does not fit an int. 'A' minus this
    // offset is 2147483713, also beyond an int, and so is the product of the two counts.
    font->m_AsciiStartOffset = -0x7FFFFFFF - 1;
    EXPECT_TRUE(font->IsCharacterCached('A', 0, 0));
    font->GetCharacterRenderInfo('A', 0, 0, vert, uv, flipped);
    EXPECT_EQ(vert, Rectf());
}

// Every packed rectangle is the glyph plus one texel of padding in each direction, so the 10 x 20
// 'A' takes 11 x 21. 'B' lands to the right of it at x = 11, 'C' below it at y = 21, and 'D' below
// 'C' at y = 21 + 9 = 30.
TEST_F(FontTest, PackerSlidesGlyphsLeftAndUpFromTheirCandidates)
{
    Font* font = NewDynamicFont();
    s_FakeGlyphs = {{'A', {10, 20, 11}}, {'B', {5, 30, 6}}, {'C', {8, 8, 9}}, {'D', {4, 4, 5}}};
    // Uploads made while the font was set up are dropped, so that region i belongs to character i
    // of the text.
    m_Device->regions.clear();
    ASSERT_TRUE(Cache(*font, u"ABCD"));
    const std::vector<Font::PackedRect>& rects = font->GetPackedRects();
    ASSERT_EQ(rects.size(), 4u);
    const int expected[4][4] = {{0, 0, 11, 21}, {11, 0, 6, 31}, {0, 21, 9, 9}, {1, 30, 5, 5}};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(rects[i].x, expected[i][0]) << i;
        EXPECT_EQ(rects[i].y, expected[i][1]) << i;
        EXPECT_EQ(rects[i].width, expected[i][2]) << i;
        EXPECT_EQ(rects[i].height, expected[i][3]) << i;
        EXPECT_EQ(m_Device->regions[i].x, expected[i][0]);
        // The upload covers the bitmap without its padding.
        EXPECT_EQ(m_Device->regions[i].width, expected[i][2] - 1);
    }
    Rectf vert, uv;
    bool flipped = true;
    font->GetCharacterRenderInfo('D', 0, 0, vert, uv, flipped);
    // The rectangle starts at the glyph's far edge, 30 + 4 = 34, and has a negative height,
    // matching the sign of the vertex rectangle.
    EXPECT_EQ(uv, Rectf(1 / 256.0f, 34 / 256.0f, 4 / 256.0f, -4 / 256.0f));
    EXPECT_EQ(vert, Rectf(1, 2, 4, -4));
    EXPECT_FALSE(flipped);
    EXPECT_EQ(font->GetCharacterWidth('D'), 5.0f);
    // Every row of the uploaded bitmap is packed to the glyph's width.
    EXPECT_EQ(m_Device->regions[2].bytes.size(), 64u);
    // With 8 bytes to a row, byte 9 is column 1 of row 1.
    EXPECT_EQ(m_Device->regions[2].bytes[9], 1 * 16 + 1);
}

TEST_F(FontTest, WideGlyphsAreStoredTurnedAndFlagged)
{
    Font* font = NewDynamicFont();
    s_FakeGlyphs = {{'W', {5, 3, 6}}};
    m_Device->regions.clear();
    ASSERT_TRUE(Cache(*font, u"W"));
    ASSERT_EQ(m_Device->regions.size(), 1u);
    const RegionDevice::Region& region = m_Device->regions[0];
    // The 5 x 3 glyph is wider than high and is stored as 3 x 5. Its first byte (i = 0, j = 0)
    // moves to 5 * 3 - 1 = 14, the last one stored, and its last (i = 4, j = 2) to 3 - 2 - 1 = 0.
    EXPECT_EQ(region.width, 3);
    EXPECT_EQ(region.height, 5);
    // Destination byte (w - i) * h - j - 1 holds source column i of row j.
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(region.bytes[(5 - i) * 3 - j - 1], i * 16 + j) << i << "," << j;
    Rectf vert, uv;
    bool flipped = false;
    font->GetCharacterRenderInfo('W', 0, 0, vert, uv, flipped);
    EXPECT_TRUE(flipped);
    // The texture rectangle has the turned size, 3 x 5, while the vertex rectangle below keeps the
    // upright 5 x 3. The flipped flag tells a caller to turn the texture coordinates.
    EXPECT_EQ(uv, Rectf(0, 5 / 256.0f, 3 / 256.0f, -5 / 256.0f));
    EXPECT_EQ(vert, Rectf(1, 2, 5, -3));
}

TEST_F(FontTest, OverflowRebuildsThenGrowsTheSmallerSideUpTo4096)
{
    Font* font = NewDynamicFont();
    // Four glyphs of 128 x 128 with their padding fill the 256 x 256 texture.
    for (char16_t c : std::u16string(u"abcde"))
        s_FakeGlyphs[c] = {127, 127, 128};
    // The first four glyphs get a frame of their own, so that the next step can make them old.
    NextFrame();
    ASSERT_TRUE(Cache(*font, u"abcd"));
    EXPECT_EQ(font->GetPackedRects().size(), 4u);

    // A later frame: the first overflow rebuilds at the same size and keeps only what this request needs.
    NextFrame();
    ASSERT_TRUE(Cache(*font, u"e"));
    EXPECT_EQ(font->GetTextureWidth(), 256);
    EXPECT_EQ(font->GetTextureHeight(), 256);
    EXPECT_TRUE(font->IsCharacterCached('e', 0, 0));
    EXPECT_FALSE(font->IsCharacterCached('a', 0, 0));

    // The same frame: this frame's "e" must stay beside "abcd", so the second overflow doubles the height.
    ASSERT_TRUE(Cache(*font, u"abcd"));
    // Five cells of 128 x 128 are needed and 256 x 256 holds four. With equal sides the height is
    // the one that doubles, which gives room for eight.
    EXPECT_EQ(font->GetTextureWidth(), 256);
    EXPECT_EQ(font->GetTextureHeight(), 512);
    for (char16_t c : std::u16string(u"abcde"))
        EXPECT_TRUE(font->IsCharacterCached(c, 0, 0)) << char(c);

    // A glyph no texture can hold: growth stops above 4096 with the message and a refusal.
    s_FakeGlyphs['z'] = {10, 5000, 11};
    LogCapture log;
    EXPECT_FALSE(Cache(*font, u"z"));
    EXPECT_TRUE(log.Holds("Failed to generate dynamic font texture, because all the needed characters do not fit onto "
                          "a single texture. Try using less text or a smaller font size.",
                          "Runtime/Filters/Misc/Font"));
    // Growth from 256 x 512 runs through all seven doublings before it gives up, and the texture
    // keeps the size it reached.
    EXPECT_EQ(font->GetTextureWidth(), 4096);
    EXPECT_EQ(font->GetTextureHeight(), 4096);
    EXPECT_FALSE(font->IsCharacterCached('z', 0, 0));
}

TEST_F(FontTest, SetFontNamesOnlyForDynamicFonts)
{
    Font* font = NewFont();
    LogCapture log;
    font->SetFontNames({"Other"});
    EXPECT_TRUE(font->GetFontNames().empty());
    EXPECT_TRUE(log.Holds("Font.names can only be set for dynamic fonts.", "Runtime/Filters/Misc/Font"));

    Font* dynamic = NewDynamicFont();
    // The glyph is cached first so that its absence after the new names proves that the texture
    // was emptied.
    s_FakeGlyphs = {{'x', {3, 3, 4}}};
    ASSERT_TRUE(Cache(*dynamic, u"x"));
    dynamic->SetFontNames({"Other"});
    EXPECT_EQ(dynamic->GetFontNames().size(), 1u);
    EXPECT_FALSE(dynamic->IsCharacterCached('x', 0, 0));
}

// The font is built by hand because NewDynamicFont would install the fake and a font name.
TEST_F(FontTest, DynamicFontOnTheRealRasteriser)
{
    Font* font = NewFont();
    font->m_ConvertCase = Font::kDynamicFont;
    font->m_GridFont = false;
    font->m_FontSize = 16;
    font->SetTexture(NewObject<Texture2D>());
    LogCapture log;
    font->AwakeObject(kAwakeFromCode);
    // No names at all: the error, then "Arial", which is found.
    EXPECT_TRUE(log.Holds("Font does not contain font names!", "Runtime/Filters/Misc/Font"));
    // The fallback is written into the font's own name list. The size is asserted first because
    // the next line reads element 0.
    ASSERT_EQ(font->GetFontNames().size(), 1u);
    EXPECT_EQ(font->GetFontNames()[0], "Arial");

    // All four are control codes, from the ranges 0 to 31 and 128 to 159, which have nothing to
    // show.
    for (int c : {0, 31, 128, 158})
        EXPECT_FALSE(font->HasCharacter(c)) << c;
    ASSERT_TRUE(Cache(*font, u"Hello, world"));
    EXPECT_GT(font->GetCharacterWidth('H'), 0.0f);
    EXPECT_GT(font->GetCharacterWidth(' '), 0.0f);
    // Glyphs are kept per size and style, so the 'w' cached at the font's own size of 16 does not
    // answer for 32.
    EXPECT_EQ(font->GetCharacterWidth('w', 32, 0), 0.0f); // not cached at that size yet
    const UInt16 w = 'w';
    ASSERT_TRUE(font->CacheDynamicCharacters(&w, 1, 32, kFontStyleBold));
    EXPECT_GT(font->GetCharacterWidth('w', 32, kFontStyleBold), font->GetCharacterWidth('w'));
    EXPECT_EQ(font->GetTabUnitWidth(), font->GetCharacterWidth(' '));
}
} // namespace
