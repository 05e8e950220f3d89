/*
 * Checks the font backend through its public interface and compares its glyphs with ones FreeType
 * renders straight from the same DejaVu Sans file. Each backend test creates its own backend and
 * calls Setup first, then usually HasCharacter and RenderGlyph. That order matters, because
 * HasCharacter also selects the face a plain render draws with. The DejaVu Sans and DejaVu Sans
 * Mono faces must be installed for the expected values to hold.
 */
#include "PlatformDependent/Linux/Font/NativeFontBackend.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace
{
// Must be the same face that the name "Arial" resolves to, since renders set up by that name are
// compared with this file too.
const char* const kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// A file that cannot be opened yields an empty vector, which RequestFor turns into a request
// without font bytes.
std::vector<std::uint8_t> ReadFile(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The request only points into bytes, so the vector has to live until Setup returns; Setup keeps
// its own copy.
NativeFontRequest RequestFor(const std::vector<std::uint8_t>& bytes, std::vector<std::string> names, int size,
                             float ascent = 0.0f)
{
    NativeFontRequest request;
    request.fontData = bytes.empty() ? nullptr : bytes.data();
    request.fontDataSize = bytes.size();
    request.names = std::move(names);
    request.fontSize = size;
    request.ascent = ascent;
    return request;
}

// The reference rendering of one character by the rasteriser itself, as the backend must hand it on.
struct Reference
{
    int width = 0, rows = 0, left = 0, top = 0;
    float advance = 0;
    std::vector<std::uint8_t> pixels;
};

Reference RenderDirectly(std::uint32_t character, int size)
{
    Reference reference;
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    EXPECT_EQ(FT_Init_FreeType(&library), 0);
    EXPECT_EQ(FT_New_Face(library, kDejaVuSans, 0, &face), 0);
    FT_Set_Pixel_Sizes(face, 0, size);
    // Hinting is off here as in the backend; with it on, outlines and advances could differ and
    // the exact comparisons would fail.
    FT_Load_Char(face, character, FT_LOAD_RENDER | FT_LOAD_NO_HINTING);
    const FT_Bitmap& bitmap = face->glyph->bitmap;
    reference.width = bitmap.width;
    reference.rows = bitmap.rows;
    reference.left = face->glyph->bitmap_left;
    reference.top = face->glyph->bitmap_top;
    // The advance is in 1/64 pixel, and adding 32 before the shift rounds to the nearest whole
    // pixel: 627 becomes 659 >> 6 = 10.
    reference.advance = static_cast<float>((face->glyph->advance.x + 32) >> 6);
    // Rows are stored without padding, so a pixel is found at y * width + x. The copy is needed
    // because the bitmap goes away with the face.
    for (int y = 0; y < reference.rows; ++y)
        for (int x = 0; x < reference.width; ++x)
            reference.pixels.push_back(bitmap.buffer[y * bitmap.pitch + x]);
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return reference;
}

TEST(NativeFontBackend, ControlCharactersAreNeverDrawable)
{
    auto backend = CreateFreeTypeFontBackend();
    // Asserted because a backend without a face answers false for everything, and the first loop
    // would then pass without testing anything.
    ASSERT_FALSE(backend->Setup(RequestFor({}, {"Arial"}, 16)).noFont);
    for (std::uint32_t c : {0u, 9u, 10u, 31u, 128u, 140u, 158u})
        EXPECT_FALSE(backend->HasCharacter(c)) << c;
    for (std::uint32_t c : {32u, 65u, 0xA0u, 0xE9u})
        EXPECT_TRUE(backend->HasCharacter(c)) << c;
}

TEST(NativeFontBackend, NamesFindInstalledFacesOrFallBack)
{
    struct Case
    {
        std::vector<std::string> names;
        bool fallback;
    };
    const Case cases[] = {
        {{"Arial"}, false},                            // the alias of the default face
        {{"No Such Face", "DejaVu Sans Mono"}, false}, // full names, tried in order
        {{"No Such Face"}, true},
        {{}, true},
    };
    for (const Case& c : cases)
    {
        auto backend = CreateFreeTypeFontBackend();
        NativeFontSetupResult result = backend->Setup(RequestFor({}, c.names, 16));
        EXPECT_EQ(result.usedFallback, c.fallback) << (c.names.empty() ? "" : c.names[0]);
        EXPECT_FALSE(result.noFont);
        EXPECT_TRUE(backend->HasCharacter('A'));
    }
}

TEST(NativeFontBackend, FontBytesServeTheirOwnFamilyAndBadBytesAreRefused)
{
    const std::vector<std::uint8_t> bytes = ReadFile(kDejaVuSans);
    ASSERT_FALSE(bytes.empty());
    auto backend = CreateFreeTypeFontBackend();
    NativeFontSetupResult result = backend->Setup(RequestFor(bytes, {"dejavu sans"}, 16));
    EXPECT_FALSE(result.fontDataRefused);
    EXPECT_FALSE(result.usedFallback);

    // Not a font: refused, and with no name matching anything the default face stands in.
    const std::vector<std::uint8_t> junk(300, 0x5A);
    // A second Setup on the same backend replaces the first face, and refused bytes do not stop
    // the search by name.
    result = backend->Setup(RequestFor(junk, {"Not A Face"}, 16));
    EXPECT_TRUE(result.fontDataRefused);
    EXPECT_TRUE(result.usedFallback);
    EXPECT_TRUE(backend->HasCharacter('x'));
}

TEST(NativeFontBackend, GlyphMetricsFollowTheContract)
{
    auto backend = CreateFreeTypeFontBackend();
    const float ascent = 13.0f;
    backend->Setup(RequestFor(ReadFile(kDejaVuSans), {"DejaVu Sans"}, 16, ascent));
    for (std::uint32_t c : {std::uint32_t('g'), std::uint32_t('W'), std::uint32_t('1'), 0xE9u})
    {
        ASSERT_TRUE(backend->HasCharacter(c));
        NativeGlyphMetrics m;
        const std::uint8_t* bitmap = backend->RenderGlyph(c, 0, 0, m);
        ASSERT_NE(bitmap, nullptr);
        // The reference uses its own FreeType library and leaves the backend's shared glyph buffer
        // alone, so bitmap is still valid below.
        const Reference reference = RenderDirectly(c, 16);
        EXPECT_EQ(m.width, reference.width);
        EXPECT_EQ(m.height, reference.rows);
        EXPECT_EQ(m.pitch % 4, 0);
        EXPECT_GE(m.pitch, m.width);
        EXPECT_EQ(m.advance, reference.advance);
        EXPECT_EQ(m.vertX, reference.left);
        EXPECT_EQ(m.vertY, reference.top - ascent);
        EXPECT_EQ(m.vertWidth, reference.width);
        EXPECT_EQ(m.vertHeight, -reference.rows);
        // The two sides step differently: a glyph 9 pixels wide has a pitch of 12 in the backend
        // but rows of 9 in the reference.
        for (int y = 0; y < m.height; ++y)
            for (int x = 0; x < m.width; ++x)
                ASSERT_EQ(bitmap[y * m.pitch + x], reference.pixels[y * reference.width + x]) << c;
    }

    // A size variant scales the ascent with it; the primary size is untouched afterwards.
    NativeGlyphMetrics big;
    // The scale is 32 / 16 = 2, so an ascent of 13 lowers the top by 26.
    ASSERT_NE(backend->RenderGlyph('W', 32, 0, big), nullptr);
    EXPECT_EQ(big.vertY, RenderDirectly('W', 32).top - 2.0f * ascent);
    NativeGlyphMetrics again;
    ASSERT_NE(backend->RenderGlyph('W', 0, 0, again), nullptr);
    EXPECT_EQ(again.width, RenderDirectly('W', 16).width);

    // Bold widens, italic slants; both stay in the contract.
    NativeGlyphMetrics plain, bold, italic;
    // Only the metrics are kept, as each render overwrites the shared bitmap. A narrow upright
    // stem shows the slant clearly: at about 0.21 pixels per pixel of height, 12 rows lean by
    // roughly 2.5.
    backend->RenderGlyph('l', 0, 0, plain);
    backend->RenderGlyph('l', 0, 1, bold);
    backend->RenderGlyph('l', 0, 2, italic);
    EXPECT_GT(bold.width, plain.width);
    EXPECT_GT(italic.width, plain.width);
    EXPECT_EQ(bold.pitch % 4, 0);
}

TEST(NativeFontBackend, AFontWithoutSizeDoesNotScaleByZero)
{
    auto backend = CreateFreeTypeFontBackend();
    backend->Setup(RequestFor({}, {"Arial"}, 0, 10.0f));
    NativeGlyphMetrics m;
    // With a font size of 0 the ascent scale stays 1 rather than dividing 24 by 0, so the full 10
    // is subtracted.
    ASSERT_NE(backend->RenderGlyph('A', 24, 0, m), nullptr);
    EXPECT_EQ(m.vertY, RenderDirectly('A', 24).top - 10.0f);
    // Neither the call nor the request gives a size, so the default of 16 pixels applies.
    ASSERT_NE(backend->RenderGlyph('A', 0, 0, m), nullptr);
    EXPECT_GT(m.height, 0);
    // Sizes above 4096 are turned down before FreeType is asked.
    EXPECT_EQ(backend->RenderGlyph('A', 100000, 0, m), nullptr);
}

TEST(NativeFontBackend, CharactersTheFaceLacksAreDrawnWithALinkedFace)
{
    auto backend = CreateFreeTypeFontBackend();
    backend->Setup(RequestFor({}, {"Arial"}, 16));
    // U+2312 (arc) is in the monospaced face only; U+E000 is in none.
    ASSERT_TRUE(backend->HasCharacter(0x2312));
    NativeGlyphMetrics m;
    EXPECT_NE(backend->RenderGlyph(0x2312, 0, 0, m), nullptr);
    EXPECT_GT(m.width, 0);
    // This miss also closes the linked face and selects the primary one again.
    EXPECT_FALSE(backend->HasCharacter(0xE000));
    EXPECT_TRUE(backend->HasCharacter('A'));
    EXPECT_NE(backend->RenderGlyph('A', 0, 0, m), nullptr);

    backend->Release();
    EXPECT_FALSE(backend->HasCharacter('A'));
    EXPECT_EQ(backend->RenderGlyph('A', 0, 0, m), nullptr);
}

TEST(NativeFontBackend, NamesAreCutOnACharacterBoundary)
{
    EXPECT_EQ(TruncateUTF8("short", 31), "short");
    EXPECT_EQ(TruncateUTF8("abcdef", 3), "abc");
    // "é" is two bytes: cutting after its first byte would leave half a character.
    EXPECT_EQ(TruncateUTF8("ab\xC3\xA9z", 3), "ab");
    EXPECT_EQ(TruncateUTF8("ab\xC3\xA9z", 4), "ab\xC3\xA9");
    // Byte 5 and byte 4 are both continuation bytes, so the cut steps back from 5 to 3 and keeps
    // one whole three-byte character.
    EXPECT_EQ(TruncateUTF8("\xE2\x82\xAC\xE2\x82\xAC", 5), "\xE2\x82\xAC");
}
} // namespace
