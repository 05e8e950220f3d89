#pragma once
// Font: the asset every text path draws with. Three kinds:
// - a grid font (m_GridFont): a prepared texture holding the characters in m_FontCountX x m_FontCountY cells;
// - a glyph-list font: a prepared texture with a list of glyph rectangles (m_CharacterRects);
// - a dynamic font (m_ConvertCase == kDynamicFont): glyphs rendered at run time from the asset's font bytes or from
//   installed faces named in m_FontNames, packed on demand into one Alpha8 texture. Only dynamic fonts honour a
//   per-request size and style.
//
// Glyph lookups go through two tables built from m_CharacterRects: the ASCII table (256 entries, default size and
// style) and the glyph set (everything else, keyed by index, size and style). Both hold positions in
// m_CharacterRects, so a glyph's last-used frame, stamped on lookup, is what the overflow rebuild reads.
//
// The dynamic texture's packer keeps the packed rectangles and a set of candidate corners ordered by x + y, then x.
// When the texture is full the first overflow of a request rebuilds it keeping only the glyphs of that request and of
// the current frame; each further overflow doubles its smaller side, up to 4096. Main thread only.

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/GameCode/NamedObject.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Serialize/StoredInt.h"
#include "Runtime/Serialize/TransferMacros.h"
#include "Runtime/Utilities/EngineContainers.h"
#include "Runtime/Utilities/EngineString.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <array>
#include <map>
#include <memory>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

class Material;
class NativeFontBackend;
class Texture;
class Texture2D;

// One glyph: where it lies in the texture, where it goes relative to the pen, and how far the pen moves.
struct CharacterInfo
{
    DECLARE_SERIALIZE(CharacterInfo)
    UInt32 index = 0xFFFFFFFFu; // table index; -1 in a list means "its position in the list"
    Rectf uv;                   // texture rectangle
    Rectf vert;                 // vertex rectangle relative to the pen
    float width = 0.0f;         // advance

    // Run-time only.
    int size = 0;  // pixel size; 0 for the font's own
    int style = 0; // style bits as requested
    int lastUsedInFrame = 0;
    bool flipped = false; // the bitmap is stored turned by 90 degrees
};

// Style bits of a text request.
enum FontStyleBits
{
    kFontStyleBold = 1,
    kFontStyleItalic = 2,
};

class Font : public NamedObject
{
    TAVIX_DECLARE_OBJECT_CLASS(Font, NamedObject, kClassIDFont)
    TAVIX_DECLARE_TRANSFER(Font)
public:
    // m_ConvertCase of a dynamic font.
    static constexpr SInt32 kDynamicFont = -2;
    // The largest glyph texture side.
    static constexpr int kMaxTextureSize = 4096;

    Font(MemLabel label, SInt32 creationMode);

    void AwakeObject(AwakeMode awakeMode) override;
    void Reset() override;

    bool IsDynamic() const { return m_ConvertCase == kDynamicFont; }
    bool IsGridFont() const { return m_GridFont; }

    // The glyph table index of a UTF-16 code unit (case conversion keeps the low byte, read as signed).
    int GetCharacterTableIndex(int character) const;
    // Line height at a pixel size (0: the font's own).
    float GetLineSpacing(int size = 0) const;
    // The glyph's vertex and texture rectangles; zero rectangles for a missing glyph.
    void GetCharacterRenderInfo(int character, int size, int style, Rectf& vert, Rectf& uv, bool& flipped) const;
    // The pen advance of a character; 0 for a missing glyph.
    float GetCharacterWidth(int character, int size = 0, int style = 0) const;
    // The advance of one tab unit: character 9 of a grid font, the space of any other.
    float GetTabUnitWidth() const;
    // Whether the glyph is available; a hit stamps it with the current frame.
    bool IsCharacterCached(int character, int size, int style) const;
    // Whether the font can show the character at all.
    bool HasCharacter(int character);
    // Makes every character of a text available before a layout uses it; false when the dynamic texture cannot hold
    // them. The first form uses one size and style for all.
    bool CacheDynamicCharacters(const UInt16* characters, int count, int size, int style);
    bool CacheDynamicCharacters(const UInt16* characters, int count, const int* sizes, const int* styles);
    // The reciprocal of a grid cell's pixel width (1 for other fonts).
    float GetGridTexelScale() const;
    // The extra advance between two characters; false when the pair has none.
    bool GetKerningPair(UInt16 left, UInt16 right, float& kerning) const;
    bool HasKerningPairs() const { return !m_KerningValues.empty(); }

    Material* GetMaterial() const;
    void SetMaterial(Material* material);
    Texture* GetTexture() const;
    void SetTexture(Texture* texture);
    const EngineVector<EngineString>& GetFontNames() const { return m_FontNames; }
    // Only for dynamic fonts: new names set up the rasteriser again and empty the texture.
    void SetFontNames(const EngineVector<EngineString>& names);
    // Clears the dynamic texture and every glyph; false when the texture cannot be had or would exceed 4096.
    bool RebuildDynamicTexture();

    // --- Fields, for builders of fonts (tools and tests) ---
    SInt32 m_AsciiStartOffset = 0;
    SInt32 m_FontCountX = 16;
    SInt32 m_FontCountY = 16;
    float m_Kerning = 1.0f;
    float m_LineSpacing = 0.1f;
    EngineVector<std::pair<StoredInt, float>> m_PerCharacterKerning;
    SInt32 m_ConvertCase = 0;
    PPtr<Material> m_DefaultMaterial;
    EngineVector<CharacterInfo> m_CharacterRects;
    PPtr<Texture> m_Texture;
    EngineMap<std::pair<UInt16, UInt16>, float> m_KerningValues;
    bool m_GridFont = true;
    dynamic_array<char> m_FontData;
    SInt32 m_FontSize = 0; // stored as a float
    float m_Ascent = 0.0f;
    UInt32 m_DefaultStyle = 0;
    EngineVector<EngineString> m_FontNames;

    // --- Dynamic texture state, for tests ---
    struct PackedRect
    {
        int x, y, width, height;
    };
    const std::vector<PackedRect>& GetPackedRects() const { return m_PackedRects; }
    int GetTextureWidth() const { return m_TexWidth; }
    int GetTextureHeight() const { return m_TexHeight; }

protected:
    ~Font() override;

private:
    struct GlyphKey
    {
        UInt32 index;
        int size, style;
        bool operator<(const GlyphKey& o) const
        {
            return std::tie(index, size, style) < std::tie(o.index, o.size, o.style);
        }
    };
    struct Candidate
    {
        int x, y;
        bool operator<(const Candidate& o) const { return std::make_tuple(x + y, x) < std::make_tuple(o.x + o.y, o.x); }
    };

    // Brings a size equal to the font's own to 0, and refuses overrides on other than dynamic fonts.
    void NormalizeSizeAndStyle(int& size, int& style) const;
    // The record position of a glyph; -1 when absent (an ASCII entry of width 0 counts only when allowEmpty).
    int FindGlyph(int tableIndex, int size, int style, bool allowEmpty) const;
    void RebuildCaches();
    void AddGlyphRecord(const CharacterInfo& info);
    bool AddCharacterToTexture(int character, int size, int style);
    bool Fits(int x, int y, int width, int height) const;
    void MarkOccupied(const PackedRect& r);
    void SetupNative();
    Texture* ResolveGridTexture() const;
    int CurrentFrame() const;

    std::array<int, 256> m_AsciiTable;
    std::map<GlyphKey, int> m_GlyphSet;
    std::map<int, float> m_CharacterKerning;

    int m_TexWidth = 256;
    int m_TexHeight = 256;
    int m_Padding = 1;
    std::vector<PackedRect> m_PackedRects;
    std::vector<UInt64> m_Occupied; // a bit per texel, rows m_OccupiedStride words apart
    int m_OccupiedStride = 0;
    std::set<Candidate> m_Candidates;
    std::set<Candidate>::iterator m_SearchStart;
    std::unique_ptr<NativeFontBackend> m_Native;
};

// Makes the rasteriser of every dynamic font set up from now on (null: the FreeType one). Tests use it to pack with
// glyphs of known sizes.
using NativeFontBackendFactory = std::unique_ptr<NativeFontBackend> (*)();
void SetNativeFontBackendFactory(NativeFontBackendFactory factory);

// The built-in "Arial.ttf", which stands in wherever text is drawn without a font; looked up once and kept. Null
// when the built-in resources lack it.
Font* GetBuiltinFont();
// Makes another font stand in (tests, or a player without built-in resources); null looks it up again.
void SetBuiltinFont(Font* font);

void RegisterClass_Font();
