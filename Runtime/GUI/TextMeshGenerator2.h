#pragma once
// TextMeshGenerator2: one laid-out string of the immediate-mode GUI: a mesh of glyph quads (4 vertices a character
// plus 4, position and first UV) and one pen position per character plus the end, for a font, alignment, wrap width,
// tab size, font size and style. GUI coordinates: pixels, y down, the origin at the top of the first line.
//
// Generators live in a process-wide cache in insertion order, found again by their inputs, swept once a frame after
// more than 5 frames unused and flushed whenever a dynamic font rebuilds its texture (their glyph coordinates would
// be stale). A generator never changes after its layout. Main thread only.

#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Utilities/Types.h"

#include <vector>

class Font;
class Mesh;
struct VertexChannelBindings;

// A view of UTF-16 text (a script string's characters, or a buffer of the caller's); copied when kept.
struct UTF16String
{
    const UInt16* text = nullptr;
    int length = 0;

    UTF16String() = default;
    UTF16String(const UInt16* units, int count) : text(units), length(count) {}
};

class TextMeshGenerator2
{
public:
    // The longest text laid out: 4 vertices a character plus 4 must stay within 16-bit indices.
    static constexpr int kMaxCharacters = 16382;
    // Alignment code that matches any cached alignment.
    static constexpr int kAnyAlignment = 9;

    // The cached generator for the inputs, laid out on a miss. A null font means the built-in "Arial.ttf"; a null
    // text matches any cached text of the same length.
    static TextMeshGenerator2& Get(const UTF16String& text, Font* font, int alignment, float wrapWidth, float tabSize,
                                   int fontSize, int fontStyle);
    // Drops the generators unused for more than 5 frames (once a frame, from the player loop).
    static void GarbageCollect();
    // Drops every generator.
    static void Flush();
    // The number of cached generators.
    static int GetCacheSize();

    // Where the layout's origin goes inside a rectangle; (0, 0) for an alignment outside 0..8.
    Vector2f GetTextOffset(const Rectf& rect) const;
    // The pen position of a character (clamped to 0 .. laid-out characters) inside the rectangle.
    Vector2f GetCursorPosition(const Rectf& rect, int index) const;
    // The character index nearest a point inside the rectangle.
    int GetCursorIndex(const Rectf& rect, const Vector2f& point) const;
    // Draws the mesh with the current material pass and stamps the generator as used.
    void Render(const VertexChannelBindings& channels);
    // The generator's font, else the built-in "Arial.ttf".
    Font* GetFont() const;

    const Rectf& GetExtent() const { return m_Extent; }
    Mesh* GetMesh() const { return m_Mesh; }
    const std::vector<Vector2f>& GetCursorPositions() const { return m_CursorPositions; }
    int GetLastUsedFrame() const { return m_LastUsedFrame; }

    TextMeshGenerator2(const TextMeshGenerator2&) = delete;
    TextMeshGenerator2& operator=(const TextMeshGenerator2&) = delete;
    ~TextMeshGenerator2();

private:
    TextMeshGenerator2() = default;
    void Generate();

    float m_WrapWidth = 0.0f;
    int m_Alignment = 0;
    float m_TabSize = 0.0f;
    SInt32 m_FontID = 0;
    int m_FontSize = 0;
    int m_FontStyle = 0;
    Rectf m_Extent;
    std::vector<UInt16> m_Text;
    Mesh* m_Mesh = nullptr;
    SInt32 m_MeshID = 0;
    std::vector<Vector2f> m_CursorPositions;
    int m_LastUsedFrame = 0;
};
