#include "PlatformDependent/Linux/Font/NativeFontBackend.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H

#include <cmath>
#include <cstring>

namespace
{
// Face names are compared as the system's font service compares them: the first 31 bytes of a name given with font
// bytes, the first 63 of a full name looked up among the installed fonts.
constexpr std::size_t kFaceNameBytes = 31;
constexpr std::size_t kFullNameBytes = 63;
// The face that stands in for names that match nothing, and for the name "Arial", which no free system carries.
constexpr const char* kDefaultFamily = "DejaVu Sans";
constexpr const char* kArialName = "Arial";
// A font with no size of its own renders at this one.
constexpr int kDefaultPixelSize = 16;
// A glyph larger than the largest glyph texture could never be packed; the rasteriser is not asked for it.
constexpr int kMaxPixelSize = 4096;
// The slant of synthesised italics (x moves by this much per unit of y), in 16.16 fixed point.
constexpr FT_Fixed kItalicShear = 0x366A;

// The font service's configuration, owned here so that it goes with the process rather than with the library's
// own default configuration, which keeps allocations it never frees.
class FontConfiguration
{
public:
    static FcConfig* Get()
    {
        static FontConfiguration instance;
        return instance.m_Config;
    }

private:
    FontConfiguration() : m_Config(FcInitLoadConfigAndFonts()) {}
    ~FontConfiguration()
    {
        if (m_Config != nullptr)
            FcConfigDestroy(m_Config);
    }
    FcConfig* m_Config;
};

bool EqualsIgnoringCase(const std::string& a, const char* b)
{
    const std::size_t length = std::strlen(b);
    if (a.size() != length)
        return false;
    for (std::size_t i = 0; i < length; ++i)
    {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z')
            x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

// An installed font file and the face index inside it.
struct FontLocation
{
    std::string file;
    int index = 0;
};

bool LocationOf(FcPattern* pattern, FontLocation& location)
{
    FcChar8* file = nullptr;
    if (FcPatternGetString(pattern, FC_FILE, 0, &file) != FcResultMatch || file == nullptr)
        return false;
    int index = 0;
    FcPatternGetInteger(pattern, FC_INDEX, 0, &index);
    location.file = reinterpret_cast<const char*>(file);
    location.index = index;
    return true;
}

bool PatternHasString(FcPattern* pattern, const char* object, const std::string& wanted)
{
    FcChar8* value = nullptr;
    for (int i = 0; FcPatternGetString(pattern, object, i, &value) == FcResultMatch; ++i)
    {
        if (EqualsIgnoringCase(wanted, reinterpret_cast<const char*>(value)))
            return true;
    }
    return false;
}

// The installed face of a family in its regular style, as the font service picks it; false when the best match
// belongs to another family (the service always answers something).
bool FindFamily(const std::string& family, FontLocation& location)
{
    FcConfig* config = FontConfiguration::Get();
    if (config == nullptr)
        return false;
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config, pattern, &result);
    bool found = false;
    if (match != nullptr)
    {
        found = PatternHasString(match, FC_FAMILY, family) && LocationOf(match, location);
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return found;
}

// The installed face whose full name is the given one (case aside).
bool FindFullName(const std::string& fullName, FontLocation& location)
{
    FcConfig* config = FontConfiguration::Get();
    if (config == nullptr)
        return false;
    FcPattern* pattern = FcPatternCreate();
    FcObjectSet* objects = FcObjectSetBuild(FC_FILE, FC_INDEX, FC_FULLNAME, nullptr);
    FcFontSet* fonts = FcFontList(config, pattern, objects);
    bool found = false;
    for (int i = 0; fonts != nullptr && i < fonts->nfont && !found; ++i)
        found = PatternHasString(fonts->fonts[i], FC_FULLNAME, fullName) && LocationOf(fonts->fonts[i], location);
    if (fonts != nullptr)
        FcFontSetDestroy(fonts);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    return found;
}

// An installed face that can draw the character, standing in for the system's font linking.
bool FindFaceForCharacter(std::uint32_t character, FontLocation& location)
{
    FcConfig* config = FontConfiguration::Get();
    if (config == nullptr)
        return false;
    FcPattern* pattern = FcPatternCreate();
    FcCharSet* charset = FcCharSetCreate();
    FcCharSetAddChar(charset, character);
    FcPatternAddCharSet(pattern, FC_CHARSET, charset);
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config, pattern, &result);
    bool found = false;
    if (match != nullptr)
    {
        FcCharSet* matchCharset = nullptr;
        found = FcPatternGetCharSet(match, FC_CHARSET, 0, &matchCharset) == FcResultMatch &&
                FcCharSetHasChar(matchCharset, character) && LocationOf(match, location);
        FcPatternDestroy(match);
    }
    FcCharSetDestroy(charset);
    FcPatternDestroy(pattern);
    return found;
}

bool IsControlCharacter(std::uint32_t character)
{
    return character <= 31 || (character >= 128 && character <= 158);
}

// The glyph buffer all backends share: a rendered bitmap stays valid until the next render.
std::vector<std::uint8_t>& SharedGlyphBuffer()
{
    static std::vector<std::uint8_t> buffer;
    return buffer;
}

class FreeTypeFontBackend final : public NativeFontBackend
{
public:
    ~FreeTypeFontBackend() override
    {
        Release();
        if (m_Library != nullptr)
            FT_Done_FreeType(m_Library);
    }

    NativeFontSetupResult Setup(const NativeFontRequest& request) override
    {
        Release();
        NativeFontSetupResult result;
        if (m_Library == nullptr && FT_Init_FreeType(&m_Library) != 0)
        {
            m_Library = nullptr;
            result.noFont = true;
            return result;
        }
        m_FontSize = request.fontSize;
        m_Ascent = request.ascent;

        FT_Face ownFace = nullptr;
        if (request.fontData != nullptr && request.fontDataSize > 0)
        {
            // The face reads from the bytes for as long as it lives.
            m_FontData.assign(request.fontData, request.fontData + request.fontDataSize);
            if (FT_New_Memory_Face(m_Library, m_FontData.data(), static_cast<FT_Long>(m_FontData.size()), 0,
                                   &ownFace) != 0)
            {
                ownFace = nullptr;
                m_FontData.clear();
                result.fontDataRefused = true;
            }
        }
        const bool withFontData = request.fontData != nullptr && request.fontDataSize > 0;

        for (const std::string& fullName : request.names)
        {
            const std::string name = TruncateUTF8(fullName, withFontData ? kFaceNameBytes : kFullNameBytes);
            if (name.empty())
                continue;
            if (ownFace != nullptr && ownFace->family_name != nullptr && EqualsIgnoringCase(name, ownFace->family_name))
            {
                m_Primary = ownFace;
                ownFace = nullptr;
                break;
            }
            FontLocation location;
            const bool found = EqualsIgnoringCase(name, kArialName) ? FindFamily(kDefaultFamily, location)
                               : withFontData                       ? FindFamily(name, location)
                                                                    : FindFullName(name, location);
            if (found && (m_Primary = OpenFace(location)) != nullptr)
                break;
        }
        if (ownFace != nullptr)
            FT_Done_Face(ownFace);
        if (m_Primary == nullptr)
        {
            result.usedFallback = true;
            FontLocation location;
            if (FindFamily(kDefaultFamily, location))
                m_Primary = OpenFace(location);
            if (m_Primary == nullptr)
            {
                result.noFont = true;
                return result;
            }
        }
        m_Selected = m_Primary;
        return result;
    }

    void Release() override
    {
        if (m_Linked != nullptr)
            FT_Done_Face(m_Linked);
        if (m_Primary != nullptr)
            FT_Done_Face(m_Primary);
        m_Linked = m_Primary = m_Selected = nullptr;
        m_FontData.clear();
    }

    bool HasCharacter(std::uint32_t character) override
    {
        if (IsControlCharacter(character) || m_Primary == nullptr)
            return false;
        if (FT_Get_Char_Index(m_Primary, character) != 0)
        {
            m_Selected = m_Primary;
            return true;
        }
        if (m_Linked != nullptr && FT_Get_Char_Index(m_Linked, character) != 0)
        {
            m_Selected = m_Linked;
            return true;
        }
        if (m_Linked != nullptr)
        {
            FT_Done_Face(m_Linked);
            m_Linked = nullptr;
        }
        m_Selected = m_Primary;
        FontLocation location;
        if (!FindFaceForCharacter(character, location) || (m_Linked = OpenFace(location)) == nullptr)
            return false;
        if (FT_Get_Char_Index(m_Linked, character) == 0)
        {
            FT_Done_Face(m_Linked);
            m_Linked = nullptr;
            return false;
        }
        m_Selected = m_Linked;
        return true;
    }

    const std::uint8_t* RenderGlyph(std::uint32_t character, int size, unsigned style,
                                    NativeGlyphMetrics& metrics) override
    {
        metrics = NativeGlyphMetrics();
        if (m_Primary == nullptr)
            return nullptr;
        if (size == 0)
            size = m_FontSize;
        const bool variant = size != m_FontSize || style != 0;
        if (size <= 0)
            size = kDefaultPixelSize;
        if (size > kMaxPixelSize)
            return nullptr;
        FT_Face face = variant || m_Selected == nullptr ? m_Primary : m_Selected;

        if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(size)) != 0)
            return nullptr;
        FT_Matrix shear = {0x10000, kItalicShear, 0, 0x10000};
        FT_Set_Transform(face, (style & 2u) != 0 ? &shear : nullptr, nullptr);
        const std::uint8_t* bitmap = RenderLoaded(face, character, (style & 1u) != 0, metrics);
        // Leave the face as the next plain render expects it.
        FT_Set_Transform(face, nullptr, nullptr);
        if (bitmap == nullptr)
        {
            metrics = NativeGlyphMetrics();
            return nullptr;
        }
        const float scale = m_FontSize > 0 ? static_cast<float>(size) / static_cast<float>(m_FontSize) : 1.0f;
        metrics.vertY -= scale * m_Ascent;
        return bitmap;
    }

private:
    FT_Face OpenFace(const FontLocation& location)
    {
        FT_Face face = nullptr;
        if (FT_New_Face(m_Library, location.file.c_str(), location.index, &face) != 0)
            return nullptr;
        return face;
    }

    static const std::uint8_t* RenderLoaded(FT_Face face, std::uint32_t character, bool bold,
                                            NativeGlyphMetrics& metrics)
    {
        if (FT_Load_Char(face, character, FT_LOAD_DEFAULT | FT_LOAD_NO_HINTING) != 0)
            return nullptr;
        FT_GlyphSlot slot = face->glyph;
        if (bold)
            FT_GlyphSlot_Embolden(slot);
        if (slot->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0)
            return nullptr;
        const FT_Bitmap& source = slot->bitmap;
        if (source.pixel_mode != FT_PIXEL_MODE_GRAY && source.pixel_mode != FT_PIXEL_MODE_MONO)
            return nullptr;
        const int width = static_cast<int>(source.width), height = static_cast<int>(source.rows);
        const int pitch = (width + 3) & ~3;
        std::vector<std::uint8_t>& buffer = SharedGlyphBuffer();
        buffer.assign(static_cast<std::size_t>(pitch) * height + 4, 0);
        for (int y = 0; y < height; ++y)
        {
            const unsigned char* row = source.buffer + static_cast<std::ptrdiff_t>(y) * source.pitch;
            std::uint8_t* out = buffer.data() + static_cast<std::size_t>(y) * pitch;
            for (int x = 0; x < width; ++x)
            {
                if (source.pixel_mode == FT_PIXEL_MODE_GRAY)
                    out[x] = row[x];
                else
                    out[x] = (row[x >> 3] & (0x80 >> (x & 7))) != 0 ? 255 : 0;
            }
        }
        metrics.width = width;
        metrics.height = height;
        metrics.pitch = pitch;
        metrics.advance = std::floor(static_cast<float>(slot->advance.x) / 64.0f + 0.5f);
        metrics.vertX = static_cast<float>(slot->bitmap_left);
        metrics.vertY = static_cast<float>(slot->bitmap_top);
        metrics.vertWidth = static_cast<float>(width);
        metrics.vertHeight = -static_cast<float>(height);
        return buffer.data();
    }

    FT_Library m_Library = nullptr;
    FT_Face m_Primary = nullptr;  // the asset's face, template of size and style variants
    FT_Face m_Linked = nullptr;   // a face borrowed for a character the primary one lacks
    FT_Face m_Selected = nullptr; // the face that drew the last character asked about
    std::vector<std::uint8_t> m_FontData;
    int m_FontSize = 0;
    float m_Ascent = 0.0f;
};
} // namespace

std::unique_ptr<NativeFontBackend> CreateFreeTypeFontBackend()
{
    return std::make_unique<FreeTypeFontBackend>();
}

std::string TruncateUTF8(const std::string& text, std::size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return text;
    std::size_t end = maxBytes;
    // Step back over continuation bytes to the start of the sequence that would be cut.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}
