/*
 * Turns a string, a font and a few settings into positioned glyph quads. A first pass measures the
 * lines to find the block's width, height and upper left corner relative to the anchor; a second
 * pass walks the text again with a pen, aligning each line inside the widest one and writing
 * vertices and indices. Both passes rely on MeasureLine and on the same tab rule, so that the
 * widths used for alignment match the pen's tab stops. Glyphs must have been cached in the font
 * beforehand: GetBounds does this itself, while callers of GenerateTextMesh do it first.
 */
#include "Runtime/Filters/Misc/TextMeshLayout.h"

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Utilities/TextEncoding.h"

#include <algorithm>
#include <cmath>

namespace
{
float Snap(float v)
{
    // Halves round up: 2.5 becomes 3 and -2.5 becomes -2.
    return std::floor(v + 0.5f);
}

// The next tab stop after a position; no move without a stop distance.
float NextTabStop(float position, float tabWidth)
{
    // Written as a negated test so that NaN is caught along with 0 and negative widths, before the
    // division.
    if (!(tabWidth > 0.0f))
        return position;
    // A position exactly on a stop moves on to the next one: with a width of 4, 3 goes to 4 and 4
    // goes to 8.
    return (std::floor(position / tabWidth) + 1.0f) * tabWidth;
}
} // namespace

void TextMeshSettings::SetFont(Font* font)
{
    // Keeps the ID instead of the pointer, so a font destroyed in the meantime resolves to the
    // built-in one and not to freed memory.
    m_FontID = font != nullptr ? font->GetInstanceID() : 0;
}

Font* TextMeshSettings::GetFont() const
{
    if (Font* font = PPtr<Font>(m_FontID))
        return font;
    return GetBuiltinFont();
}

void TextMeshSettings::SetText(const EngineString& utf8)
{
    EngineVector<UTF16> units;
    ConvertUTF8ToUTF16Vector(utf8, units);
    const std::size_t count = std::min<std::size_t>(units.size(), kMaxTextMeshCharacters);
    text.assign(units.begin(), units.begin() + static_cast<std::ptrdiff_t>(count));
}

void TextMeshSettings::CacheCharacters() const
{
    if (Font* font = GetFont(); font != nullptr && !text.empty())
        font->CacheDynamicCharacters(text.data(), static_cast<int>(text.size()), fontSize, fontStyle);
}

// Spaces and tabs collect in pending and join the width only when a visible character follows, so
// trailing blanks do not shift an aligned line. With advances of 1, "a b " measures 3: the last
// space is dropped.
std::pair<float, int> TextMeshSettings::MeasureLine(int start) const
{
    const int length = static_cast<int>(text.size());
    // An empty line still moves the index past its newline, which keeps the loop in LayOutBlock
    // advancing.
    if (start >= length || text[start] == 10)
        return {0.0f, start + 1};
    const Font* font = GetFont();
    float width = 0.0f, pending = 0.0f;
    int i = start;
    for (; i < length && text[i] != 10; ++i)
    {
        const int c = text[i];
        if (c == 32)
            pending += font != nullptr ? font->GetCharacterWidth(32, fontSize, fontStyle) * characterSize : 0.0f;
        else if (c == 9)
            pending = NextTabStop(width + pending, tabWidth) - width;
        else
        {
            width +=
                (font != nullptr ? font->GetCharacterWidth(c, fontSize, fontStyle) * characterSize : 0.0f) + pending;
            pending = 0.0f;
        }
    }
    // Steps over the newline, or answers the text's length at its end, which finishes the caller's
    // loop.
    return {width, i < length ? i + 1 : i};
}

namespace
{
// x0 and y0 are the upper left corner of the block when the anchor point is the origin.
struct BlockLayout
{
    float widest = 0.0f, lineHeight = 0.0f, x0 = 0.0f, y0 = 0.0f, height = 0.0f;
};

BlockLayout LayOutBlock(const TextMeshSettings& settings, const Font* font)
{
    BlockLayout block;
    int lines = 0;
    const int length = static_cast<int>(settings.text.size());
    // A newline at the very end adds no line: "a" plus a newline counts 1, with a second newline
    // 2. Empty text has no lines and no height.
    for (int start = 0; start < length; ++lines)
    {
        const std::pair<float, int> line = settings.MeasureLine(start);
        block.widest = std::max(block.widest, line.first);
        start = line.second;
    }
    block.lineHeight = font != nullptr
                           ? font->GetLineSpacing(settings.fontSize) * settings.lineSpacing * settings.characterSize
                           : 0.0f;
    block.height = block.lineHeight * static_cast<float>(lines);
    // An anchor outside the nine points (a file may hold any value) is the upper left one.
    const int anchor = settings.anchor >= 0 && settings.anchor <= 8 ? settings.anchor : 0;
    // Anchor 5 gives column 2 and row 1, the middle right: x0 is minus the full width and y0 half
    // the height.
    const int horizontal = anchor % 3, vertical = anchor / 3;
    block.x0 = horizontal == 0 ? 0.0f : horizontal == 1 ? -block.widest / 2 : -block.widest;
    block.y0 = vertical == 0 ? 0.0f : vertical == 1 ? block.height / 2 : block.height;
    return block;
}

AABB BlockBounds(const BlockLayout& block, float z)
{
    AABB bounds;
    bounds.SetMinMax(Vector3f(block.x0, block.y0 - block.height, z), Vector3f(block.x0 + block.widest, block.y0, z));
    return bounds;
}
} // namespace

AABB TextMeshSettings::GetBounds() const
{
    CacheCharacters();
    return BlockBounds(LayOutBlock(*this, GetFont()), offsetZ);
}

TextMeshOutput GenerateTextMesh(const TextMeshSettings& settings, TextMeshVertex* vertices, UInt16* indices)
{
    TextMeshOutput output;
    const Font* font = settings.GetFont();
    const BlockLayout block = LayOutBlock(settings, font);
    // Set before the font check, so a caller without a font still gets bounds, with both counts at
    // 0.
    output.bounds = BlockBounds(block, settings.offsetZ);
    if (font == nullptr)
        return output;

    // Grid fonts measure in cells, so rounding to whole units is left to the other fonts.
    const bool snap = settings.pixelCorrect && !font->IsGridFont();
    const float cs = settings.characterSize, z = settings.offsetZ;
    const int size = settings.fontSize, style = settings.fontStyle;
    const bool kerning = font->HasKerningPairs();
    const int length = static_cast<int>(settings.text.size());

    auto put = [&](float x, float y, float u, float v)
    {
        TextMeshVertex& out = vertices[output.vertexCount++];
        out.x = snap ? Snap(x) : x;
        out.y = snap ? Snap(y) : y;
        out.z = z;
        out.u = u;
        out.v = v;
    };
    // Writes four vertices on one spot for a character without a glyph. No indices refer to them;
    // they keep the character at index i on vertices 4i to 4i + 3.
    auto putAtPen = [&](float x, float y)
    {
        for (int k = 0; k < 4; ++k)
            put(x, y, 0.0f, 0.0f);
    };

    float x = block.x0, y = block.y0;
    // Tab stops count from the aligned line's start, as the line's measurement counts them.
    float lineX = x;
    bool lineStart = true;
    for (int i = 0; i < length; ++i)
    {
        const int c = settings.text[i];
        // The shift is worked out once, at a line's first character. With a widest line of 3 and a
        // line of 1, centring adds 1 and right alignment 2.
        if (lineStart)
        {
            lineStart = false;
            const float width = settings.MeasureLine(i).first;
            if (settings.alignment == 1)
                x += (block.widest - width) / 2;
            else if (settings.alignment == 2)
                x += block.widest - width;
            lineX = x;
        }
        if (c == 32)
        {
            putAtPen(x, y);
            x += font->GetCharacterWidth(32, size, style) * cs;
        }
        else if (c == 9)
        {
            // The distance is taken from lineX so that the alignment shift does not move the stops
            // within the line.
            x = lineX + NextTabStop(x - lineX, settings.tabWidth);
            putAtPen(x, y);
        }
        else if (c == 10)
        {
            y -= block.lineHeight;
            // Back to the block's left edge, dropping the finished line's shift; lineStart makes
            // the next character apply its own.
            x = block.x0;
            putAtPen(x, y);
            lineStart = true;
        }
        else
        {
            Rectf vert, uv;
            bool flipped = false;
            font->GetCharacterRenderInfo(c, size, style, vert, uv, flipped);
            vert = Rectf(vert.x * cs, vert.y * cs, vert.width * cs, vert.height * cs);
            float pair = 0.0f;
            // The pair adjustment moves the pen before the quad is placed, so it carries over to
            // the rest of the line.
            if (kerning && i > 0 && font->GetKerningPair(settings.text[i - 1], static_cast<UInt16>(c), pair))
                x += pair * cs;
            Vector2f uv0(uv.x, uv.y + uv.height), uv2(uv.x + uv.width, uv.y);
            // Swapping two opposite corners mirrors the texture across the other diagonal, which
            // turns a glyph stored flipped upright.
            if (flipped)
                std::swap(uv0, uv2);
            // Fits 16 bits thanks to the text cap: the last quad starts at 4 x 16381 = 65524.
            const UInt16 v = static_cast<UInt16>(output.vertexCount);
            put(x + vert.x, y + vert.y, uv0.x, uv0.y);
            put(x + vert.x + vert.width, y + vert.y, uv.x + uv.width, uv.y + uv.height);
            put(x + vert.x + vert.width, y + vert.y + vert.height, uv2.x, uv2.y);
            put(x + vert.x, y + vert.y + vert.height, uv.x, uv.y);
            // Two triangles sharing the edge between corners 0 and 2.
            const UInt16 quad[6] = {UInt16(v + 1), UInt16(v + 2), v, UInt16(v + 2), UInt16(v + 3), v};
            std::copy(quad, quad + 6, indices + output.indexCount);
            output.indexCount += 6;
            x += font->GetCharacterWidth(c, size, style) * cs;
            if (snap)
                x = Snap(x);
        }
    }
    return output;
}
