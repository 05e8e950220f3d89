/*
 * Turns a string into a mesh of textured quads plus a table of pen positions, and keeps the
 * results for reuse. Get brings the inputs into one form, searches the cache and runs Generate on
 * a miss. Generate walks the text once, places each character at the pen and moves finished lines
 * or wrapped words afterwards. The caret queries only read the pen table, the extent and the
 * font's line height, and add the offset for a rectangle. Meshes are checked by instance ID before
 * use, because they can be destroyed while a generator still points at them.
 */
#include "Runtime/GUI/TextMeshGenerator2.h"

#include "Runtime/BaseClasses/NewObject.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Camera/MeshDraws.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace
{
// Generators unused for more frames than this are swept.
constexpr int kUnusedFramesKept = 5;
constexpr UInt32 kTextChannels = (1u << kVertexChannelPosition) | (1u << kVertexChannelTexCoord0);
// Hide flags of the objects the GUI makes for itself.
constexpr SInt32 kGeneratedObjectHideFlags = 13;

// The entries are pointers, so a reference returned by Get stays valid while the vector grows or
// closes gaps.
std::vector<std::unique_ptr<TextMeshGenerator2>>& Cache()
{
    static std::vector<std::unique_ptr<TextMeshGenerator2>> cache;
    return cache;
}

// Without a time manager the count is 0, so no generator looks old and a sweep drops nothing.
int FrameCount()
{
    TimeManager* time = TimeManager::Instance();
    return time != nullptr ? time->GetFrameCount() : 0;
}

// Halves go up for both signs: 2.5 gives 3 and -2.5 gives -2, where std::round would give -3.
float RoundPixel(float v)
{
    return std::floor(v + 0.5f);
}
} // namespace

TextMeshGenerator2::~TextMeshGenerator2()
{
    // The mesh may have gone with unused assets already; only a live one is destroyed.
    if (m_MeshID != 0 && Object::FindByInstanceID(m_MeshID) == m_Mesh)
        DestroyObjectInstance(m_Mesh);
}

int TextMeshGenerator2::GetCacheSize()
{
    return static_cast<int>(Cache().size());
}

// A linear search in insertion order over the full set of inputs, with the floats compared
// exactly. Any new input that changes the layout must join this comparison, or a string would be
// drawn with the layout made for another value.
TextMeshGenerator2& TextMeshGenerator2::Get(const UTF16String& text, Font* font, int alignment, float wrapWidth,
                                            float tabSize, int fontSize, int fontStyle)
{
    if (font == nullptr)
        font = GetBuiltinFont();
    const SInt32 fontID = font != nullptr ? font->GetInstanceID() : 0;
    bool overrideDropped = false;
    // Clearing the overrides before the search lets such a request share the generator made for
    // size 0 and style 0.
    if (font != nullptr && !font->IsDynamic() && (fontSize != 0 || fontStyle != 0))
    {
        overrideDropped = true;
        fontSize = 0;
        fontStyle = 0;
    }

    for (const std::unique_ptr<TextMeshGenerator2>& entry : Cache())
    {
        TextMeshGenerator2& g = *entry;
        if (g.m_FontID != fontID || (alignment != kAnyAlignment && g.m_Alignment != alignment) ||
            g.m_WrapWidth != wrapWidth || g.m_TabSize != tabSize || g.m_FontSize != fontSize ||
            g.m_FontStyle != fontStyle || static_cast<int>(g.m_Text.size()) != text.length)
            continue;
        // The lengths are known to be equal here, so the comparison stays inside both buffers.
        if (text.text != nullptr && text.length > 0 &&
            std::memcmp(g.m_Text.data(), text.text, sizeof(UInt16) * static_cast<std::size_t>(text.length)) != 0)
            continue;
        g.m_LastUsedFrame = FrameCount();
        return g;
    }

    // Reached only on a miss, so text that is drawn every frame from the cache does not fill the
    // log.
    if (overrideDropped)
        WarningStringObject("Font size and style overrides are only supported for dynamic fonts.", font);
    // The constructor is private, which std::make_unique could not reach.
    std::unique_ptr<TextMeshGenerator2> created(new TextMeshGenerator2());
    created->m_Alignment = alignment == kAnyAlignment ? 0 : alignment;
    created->m_WrapWidth = wrapWidth;
    created->m_TabSize = tabSize;
    created->m_FontID = fontID;
    created->m_FontSize = fontSize;
    created->m_FontStyle = fontStyle;
    // A null text is stored as that many zero units, so that its length can still be matched; the
    // max keeps a negative length from becoming a huge size.
    if (text.text != nullptr && text.length > 0)
        created->m_Text.assign(text.text, text.text + text.length);
    else
        created->m_Text.assign(static_cast<std::size_t>(std::max(text.length, 0)), 0);
    // The generator joins the cache only after its layout, so a flush set off while characters are
    // being cached cannot destroy it halfway.
    created->Generate();
    Cache().push_back(std::move(created));
    return *Cache().back();
}

// The font is held by ID and resolved on each call, so a destroyed font leads to the built-in one
// and not to a dangling pointer. The result is null if there is no built-in font either.
Font* TextMeshGenerator2::GetFont() const
{
    if (Font* font = PPtr<Font>(m_FontID))
        return font;
    return GetBuiltinFont();
}

void TextMeshGenerator2::Generate()
{
    Font* font = GetFont();
    const int size = m_FontSize, style = m_FontStyle;
    // This must come before any metrics or UVs are read: making room for new characters can
    // rebuild the font texture and move the glyphs in it.
    if (font != nullptr && !m_Text.empty())
        font->CacheDynamicCharacters(m_Text.data(), static_cast<int>(m_Text.size()), size, style);

    int n = static_cast<int>(m_Text.size());
    // 16382 characters need 65532 vertices, while one more would need 65536. Only n is cut; m_Text
    // keeps its full length because the cache compares it.
    if (4 * n + 4 > 65535)
        n = kMaxCharacters;

    if (m_Mesh == nullptr || Object::FindByInstanceID(m_MeshID) != m_Mesh)
    {
        m_Mesh = NewObject<Mesh>();
        m_MeshID = m_Mesh->GetInstanceID();
        m_Mesh->Reset();
        m_Mesh->AwakeObject(kAwakeFromCode);
        m_Mesh->SetHideFlags(kGeneratedObjectHideFlags);
    }
    else
    {
        m_Mesh->Clear();
    }
    const int vertexCount = 4 * n + 4;
    // The pen table stays empty on this path, which both caret queries check for.
    if (!m_Mesh->ResizeVertices(vertexCount, kTextChannels))
        return;
    StrideIterator<Vector3f> positions = m_Mesh->GetVertexBegin();
    StrideIterator<Vector2f> uvs = m_Mesh->GetUvBegin(0);
    m_CursorPositions.assign(static_cast<std::size_t>(n) + 1, Vector2f(0.0f, 0.0f));
    std::vector<UInt16> indices;
    indices.reserve(static_cast<std::size_t>(n) * 6);

    const int horizontal = m_Alignment % 3;
    const float lineHeight = font != nullptr ? RoundPixel(font->GetLineSpacing(size)) : 0.0f;
    const bool wordWrap = m_WrapWidth != 0.0f;
    const bool kerning = font != nullptr && font->HasKerningPairs();
    const float fontOwnSize = font != nullptr ? static_cast<float>(font->m_FontSize) : 0.0f;

    // lineWidth leaves out trailing spaces; they wait in pendingSpace until a glyph follows.
    // breakWidth is the pen at the start of the last run of spaces, which is the line's width if
    // it breaks there. wordStartX and wordWidth are the pen at the start of the current word and
    // the advances since then.
    float x = 0, y = 0, lineWidth = 0, widest = 0, pendingSpace = 0, wordWidth = 0, wordStartX = 0, breakWidth = 0;
    int lineStart = 0, wordStart = 0;

    // Characters without a glyph still fill their four vertices, so that character i is found at
    // vertex 4 * i; no indices are added for them.
    auto placeAtPen = [&](int i)
    {
        for (int k = 0; k < 4; ++k)
        {
            positions[4 * i + k] = Vector3f(x, y, 0.0f);
            uvs[4 * i + k] = Vector2f(0.0f, 0.0f);
        }
    };
    // Both ends are included, and a range with from above to moves nothing. The pen positions move
    // with the quads, so the caret stays on its character.
    auto shift = [&](int from, int to, float dx, float dy)
    {
        for (int i = from; i <= to; ++i)
        {
            for (int k = 0; k < 4; ++k)
            {
                Vector3f& p = positions[4 * i + k];
                p.x += dx;
                p.y += dy;
            }
            m_CursorPositions[i].x += dx;
            m_CursorPositions[i].y += dy;
        }
    };
    auto alignLine = [&](int from, int to, float width)
    {
        const float dx = horizontal == 1 ? std::floor(0.5f - 0.5f * width) : horizontal == 2 ? -width : 0.0f;
        if (dx != 0.0f)
            shift(from, to, dx, 0.0f);
    };

    // The extra step at n acts as a line feed: it closes the last line and fills the last four
    // vertices. After it, y is the number of lines times the line height.
    for (int i = 0; i <= n; ++i)
    {
        const int c = i < n ? m_Text[i] : 10;
        m_CursorPositions[i] = Vector2f(x, y);
        if (c == 9)
        {
            // Only the first space or tab of a run sets the width: with two spaces after "ab" at
            // 10 a letter it stays 20.
            if (pendingSpace == 0.0f)
                breakWidth = x;
            pendingSpace = 0.0f;
            // A tab without a stop distance (size 0 from a script) adds no advance rather than a division by zero.
            const float stop = m_TabSize > 0.0f ? (std::floor(x / m_TabSize) + 1.0f) * m_TabSize : x;
            if (wordWrap && m_TabSize > 0.0f && stop > m_WrapWidth)
            {
                alignLine(lineStart, i - 1, lineWidth);
                y += lineHeight;
                widest = std::max(widest, lineWidth);
                x = lineWidth = m_TabSize;
                lineStart = wordStart = i + 1;
            }
            else
            {
                x = lineWidth = stop;
                wordStart = i + 1;
                wordWidth = 0.0f;
                wordStartX = x;
            }
            placeAtPen(i);
        }
        else if (c == 10)
        {
            placeAtPen(i);
            alignLine(lineStart, i, lineWidth);
            x = 0.0f;
            y += lineHeight;
            widest = std::max(widest, lineWidth);
            lineWidth = 0.0f;
            pendingSpace = 0.0f;
            // Equal starts mean that the line has no break point yet. wordWidth and wordStartX
            // need no reset, since a space, a tab or the one-word case below sets them before a
            // wrap reads them.
            lineStart = wordStart = i + 1;
        }
        else if (c == 32)
        {
            placeAtPen(i);
            const float s = font != nullptr ? font->GetCharacterWidth(32, size, style) : 0.0f;
            if (pendingSpace == 0.0f)
                breakWidth = x;
            pendingSpace += s;
            wordStart = i + 1;
            wordWidth = 0.0f;
            x += s;
            wordStartX = x;
        }
        else
        {
            Rectf vert, uv;
            bool flipped = false;
            float advance = 0.0f;
            if (font != nullptr)
            {
                font->GetCharacterRenderInfo(c, size, style, vert, uv, flipped);
                advance = RoundPixel(font->GetCharacterWidth(c, size, style));
            }
            vert = Rectf(RoundPixel(vert.x), RoundPixel(vert.y), RoundPixel(vert.width), RoundPixel(vert.height));
            float pair = 0.0f;
            // Only the pen moves; lineWidth does not, so alignment and extent ignore kerning. Pair
            // values are in units of the font's own size: 3 at size 16 becomes 6 when size 32 is
            // asked for.
            if (kerning && i > 0 && font->GetKerningPair(m_Text[i - 1], static_cast<UInt16>(c), pair))
                x += size != 0 && fontOwnSize != 0.0f ? RoundPixel(size * pair / fontOwnSize) : pair;

            const int v = 4 * i;
            // Glyph rectangles have y up and the GUI has y down, hence the subtraction: y 0 and
            // height -12 reach from the pen down to 12 below it.
            positions[v + 0] = Vector3f(x + vert.x, y - vert.y, 0.0f);
            positions[v + 1] = Vector3f(x + vert.x + vert.width, y - vert.y, 0.0f);
            positions[v + 2] = Vector3f(x + vert.x + vert.width, y - (vert.y + vert.height), 0.0f);
            positions[v + 3] = Vector3f(x + vert.x, y - (vert.y + vert.height), 0.0f);
            uvs[v + 0] = Vector2f(uv.x, uv.y + uv.height);
            uvs[v + 1] = Vector2f(uv.x + uv.width, uv.y + uv.height);
            uvs[v + 2] = Vector2f(uv.x + uv.width, uv.y);
            uvs[v + 3] = Vector2f(uv.x, uv.y);
            // Swapping two opposite corners makes the top edge run along v instead of u, for a
            // glyph that lies on its side in the texture.
            if (flipped)
                std::swap(uvs[v + 0], uvs[v + 2]);
            const UInt16 first = static_cast<UInt16>(v);
            const UInt16 quad[6] = {UInt16(first + 1), UInt16(first + 2), first,
                                    UInt16(first + 2), UInt16(first + 3), first};
            indices.insert(indices.end(), quad, quad + 6);

            // The glyph is already placed, so wrapping means moving the word so far, this glyph
            // included. For "ab cd" in 40, "d" stands at 35 and its word began at 25: "c" goes to
            // 0, "d" to 10, both one line down.
            if (wordWrap && x + advance > m_WrapWidth)
            {
                // One word fills the line: it breaks at this glyph.
                if (wordStart == lineStart)
                {
                    wordStart = i;
                    wordWidth = 0.0f;
                    wordStartX = breakWidth = x;
                }
                alignLine(lineStart, wordStart - 1, breakWidth);
                shift(wordStart, i, -wordStartX, lineHeight);
                widest = std::max(widest, lineWidth);
                lineWidth = wordWidth;
                x -= wordStartX;
                y += lineHeight;
                lineStart = wordStart;
                wordStartX = 0.0f;
                // If the word starts with this very glyph, the space before it is still pending
                // and would be charged to the new line.
                pendingSpace = 0.0f;
            }
            wordWidth += advance;
            x += advance;
            lineWidth += advance + pendingSpace;
            pendingSpace = 0.0f;
        }
    }

    const float widestRounded = RoundPixel(widest);
    // Lines run left from the anchor when centred or right-aligned, so the extent starts at a
    // negative x: a widest line of 20 starts at -10 or -20.
    switch (horizontal)
    {
    case 1:
        m_Extent = Rectf(-RoundPixel(0.5f * widest), 0.0f, widestRounded, y);
        break;
    case 2:
        m_Extent = Rectf(-widestRounded, 0.0f, widestRounded, y);
        break;
    default:
        m_Extent = Rectf(0.0f, 0.0f, widestRounded, y);
        break;
    }

    m_Mesh->SetIndicesForText(indices.data(), static_cast<int>(indices.size()), 0, false);
    m_Mesh->SetChannelsDirty(kTextChannels, true);
}

// The horizontal part picks the left edge, centre or right edge as anchor, the vertical part
// places the whole block. Code 8 in a rectangle at (100, 50) of 200 x 100 puts a line of height 16
// at (300, 134).
Vector2f TextMeshGenerator2::GetTextOffset(const Rectf& rect) const
{
    if (m_Alignment < 0 || m_Alignment > 8)
        return Vector2f(0.0f, 0.0f);
    const int horizontal = m_Alignment % 3, vertical = m_Alignment / 3;
    const float x = horizontal == 0 ? rect.x : horizontal == 1 ? rect.x + 0.5f * rect.width : rect.x + rect.width;
    const float y = vertical == 0   ? rect.y
                    : vertical == 1 ? (rect.y + (rect.y + rect.height) - m_Extent.height) * 0.5f
                                    : rect.y + rect.height - m_Extent.height;
    return Vector2f(RoundPixel(x), RoundPixel(y));
}

Vector2f TextMeshGenerator2::GetCursorPosition(const Rectf& rect, int index) const
{
    if (m_CursorPositions.empty())
        return GetTextOffset(rect);
    const int last = static_cast<int>(m_CursorPositions.size()) - 1;
    index = std::clamp(index, 0, last);
    const Vector2f offset = GetTextOffset(rect);
    return Vector2f(m_CursorPositions[index].x + offset.x, m_CursorPositions[index].y + offset.y);
}

// A binary search that relies on the pen positions being in reading order. Each position owns the
// span between the midpoints to its neighbours: with pens at 0, 10 and 20, x = 14 gives 1 and x =
// 16 gives 2.
int TextMeshGenerator2::GetCursorIndex(const Rectf& rect, const Vector2f& point) const
{
    const Vector2f offset = GetTextOffset(rect);
    const Vector2f p(point.x - offset.x, point.y - offset.y);
    const Font* font = GetFont();
    const float lineHeight = font != nullptr ? RoundPixel(font->GetLineSpacing(m_FontSize)) : 0.0f;
    if (m_CursorPositions.empty())
        return 0;
    const int last = static_cast<int>(m_CursorPositions.size()) - 1;
    auto compare = [&](int m)
    {
        const Vector2f& at = m_CursorPositions[m];
        if (p.y - lineHeight >= at.y)
            return -1;
        if (p.y < at.y)
            return 1;
        const Vector2f& next = m_CursorPositions[m < last ? m + 1 : m];
        // A neighbour on another line is replaced by a far away x, so the first and last positions
        // of a line also catch points well outside the text.
        const float nextX = next.y == at.y ? next.x : 10000.0f;
        if (p.x > (at.x + nextX) / 2)
            return -1;
        const Vector2f& previous = m_CursorPositions[m > 0 ? m - 1 : 0];
        const float previousX = previous.y == at.y ? previous.x : -10000.0f;
        if (p.x < (at.x + previousX) / 2)
            return 1;
        return 0;
    };
    int lo = 0, hi = last;
    while (lo <= hi)
    {
        const int mid = (lo + hi) / 2;
        const int order = compare(mid);
        if (order < 0)
            lo = mid + 1;
        else if (order > 0)
            hi = mid - 1;
        else
            return mid;
    }
    // No position claimed the point: hi is then the last one before it, or -1 if the point
    // precedes them all.
    return hi < 0 ? 0 : hi;
}

void TextMeshGenerator2::Render(const VertexChannelBindings& channels)
{
    m_LastUsedFrame = FrameCount();
    if (m_Mesh != nullptr && Object::FindByInstanceID(m_MeshID) == m_Mesh)
        DrawMeshSubsetRaw(channels, *m_Mesh, 0);
}

void TextMeshGenerator2::GarbageCollect()
{
    std::vector<std::unique_ptr<TextMeshGenerator2>>& cache = Cache();
    const int frame = FrameCount();
    cache.erase(std::remove_if(cache.begin(), cache.end(),
                               [frame](const std::unique_ptr<TextMeshGenerator2>& g)
                               { return frame - g->m_LastUsedFrame > kUnusedFramesKept; }),
                cache.end());
}

void TextMeshGenerator2::Flush()
{
    // Swapped out first: destroying a mesh may lead back here.
    std::vector<std::unique_ptr<TextMeshGenerator2>> dropped;
    // The generators are destroyed when dropped leaves scope; a nested call finds an empty cache
    // by then. References handed out by Get are invalid afterwards.
    dropped.swap(Cache());
}
