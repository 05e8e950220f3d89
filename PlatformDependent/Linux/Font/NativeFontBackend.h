#pragma once
// NativeFontBackend: the rasteriser behind dynamic fonts. For one font asset it finds a face (the asset's own font
// bytes, or installed fonts by name), answers whether a character can be drawn (borrowing another installed face for
// characters the asset's face lacks) and renders single glyphs into 8-bit coverage bitmaps that the font's glyph
// cache packs into its texture.
//
// It depends on no engine code: it reports what went wrong through its results, and the font logs them in its own
// words. The bitmap a render answers stays valid until the next render through any backend.
//
// Metrics contract: the bitmap's rows are `pitch` bytes apart, pitch being the width rounded up to a multiple of 4;
// the vertex rectangle places the bitmap relative to the pen at the top of the line (y grows upwards, the height is
// the negated bitmap height); the advance is the pen's horizontal step in whole pixels.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// What a font asset asks of its face.
struct NativeFontRequest
{
    const std::uint8_t* fontData = nullptr; // the asset's font file bytes; may be null
    std::size_t fontDataSize = 0;
    std::vector<std::string> names; // face names to try, in order (UTF-8)
    int fontSize = 0;               // pixel size of the asset's glyphs
    float ascent = 0.0f;            // the asset's ascent, subtracted from every glyph's top
};

// What went wrong while setting up; everything false on a clean set-up.
struct NativeFontSetupResult
{
    bool fontDataRefused = false; // the asset's font bytes are no font the rasteriser reads
    bool usedFallback = false;    // no name matched; the default face stands in
    bool noFont = false;          // not even the default face could be loaded: nothing can be drawn
};

// Where a rendered glyph goes and how far the pen moves.
struct NativeGlyphMetrics
{
    int width = 0;
    int height = 0;
    int pitch = 0;
    float advance = 0.0f;
    float vertX = 0.0f, vertY = 0.0f, vertWidth = 0.0f, vertHeight = 0.0f;
};

class NativeFontBackend
{
public:
    virtual ~NativeFontBackend() = default;
    // Finds the face for the request; releases any earlier set-up first.
    virtual NativeFontSetupResult Setup(const NativeFontRequest& request) = 0;
    // Drops the faces; HasCharacter answers false until the next Setup.
    virtual void Release() = 0;
    // Whether the character (a UTF-16 code unit) can be drawn; control characters (0-31, 128-158) never.
    virtual bool HasCharacter(std::uint32_t character) = 0;
    // Renders the character at a pixel size (0: the request's) with style bits (1 bold, 2 italic); null, with
    // zeroed metrics, when it cannot be rendered. A size or style variant always comes from the primary face.
    virtual const std::uint8_t* RenderGlyph(std::uint32_t character, int size, unsigned style,
                                            NativeGlyphMetrics& metrics) = 0;
};

// The FreeType and fontconfig backend.
std::unique_ptr<NativeFontBackend> CreateFreeTypeFontBackend();

// The longest prefix of text that is at most maxBytes long and does not cut a UTF-8 sequence.
std::string TruncateUTF8(const std::string& text, std::size_t maxBytes);
