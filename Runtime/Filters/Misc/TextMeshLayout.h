#pragma once
// The text-mesh layout shared by 3D text meshes and screen-space GUI texts: a string, a font and a few settings
// become glyph quads around an anchor point, in an upward y axis (lines go down towards negative y), each line
// aligned inside the widest one and everything scaled by a character size. No word wrap.
//
// Output goes into the caller's buffers: 20-byte vertices (position, then first UV), 4 per character, and 16-bit
// indices, 6 per visible glyph. Texts are capped at kMaxTextMeshCharacters code units so that indices stay 16-bit.

#include "Runtime/Geometry/AABB.h"
#include "Runtime/Utilities/EngineString.h"
#include "Runtime/Utilities/Types.h"

#include <utility>
#include <vector>

class Font;

// The longest text laid out: 4 vertices per code unit must stay within 16-bit indices.
inline constexpr int kMaxTextMeshCharacters = 16382;

// One vertex of a text mesh.
struct TextMeshVertex
{
    float x, y, z;
    float u, v;
};
static_assert(sizeof(TextMeshVertex) == 20, "text vertices are 20 bytes");

struct TextMeshSettings
{
    float offsetZ = 0.0f;
    SInt16 alignment = 0; // 0 left, 1 centre, 2 right
    SInt16 anchor = 0;    // 0..8: upper/middle/lower x left/centre/right; anything else counts as 0
    float characterSize = 1.0f;
    float lineSpacing = 0.0f; // multiplier of the font's line spacing
    float tabWidth = 0.0f;    // already scaled; 0 or less: a tab adds no advance
    bool pixelCorrect = false;
    int fontSize = 0;
    int fontStyle = 0;
    std::vector<UInt16> text;

    // Null means the built-in "Arial.ttf".
    void SetFont(Font* font);
    Font* GetFont() const;
    // Converts from UTF-8 and keeps at most kMaxTextMeshCharacters code units.
    void SetText(const EngineString& utf8);
    // Makes the text's glyphs available in the font.
    void CacheCharacters() const;
    // The width of the line starting at start, and the index after it.
    std::pair<float, int> MeasureLine(int start) const;
    // The box GenerateTextMesh would answer, after caching the characters.
    AABB GetBounds() const;

private:
    SInt32 m_FontID = 0;
};

struct TextMeshOutput
{
    int vertexCount = 0;
    int indexCount = 0;
    AABB bounds;
};

// Lays the text out into buffers sized for 4 vertices and 6 indices per code unit of the text.
TextMeshOutput GenerateTextMesh(const TextMeshSettings& settings, TextMeshVertex* vertices, UInt16* indices);
