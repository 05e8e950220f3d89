/*
 * Turns characters into glyph rectangles, texture coordinates and advances, taken from a fixed
 * grid, a stored table, or a texture that is filled on demand through a native font backend. A
 * lookup turns the character into a table index, then finds its record in m_CharacterRects through
 * m_AsciiTable or m_GlyphSet. Both hold positions in that array, so replacing its contents calls
 * for RebuildCaches. A dynamic font needs SetupNative and then RebuildDynamicTexture before
 * CacheDynamicCharacters can render and pack glyphs, and the text must be cached before its widths
 * or rectangles are asked for. When the texture fills up, it is emptied and packed again, which
 * moves the glyphs.
 */
#include "Runtime/Filters/Misc/Font.h"

#include "PlatformDependent/Linux/Font/NativeFontBackend.h"
#include "Runtime/Filters/Misc/TextMesh.h"
#include "Runtime/GUI/TextMeshGenerator2.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/StaticPropertyName.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Persistence/DefaultResources.h"
#include "Runtime/Serialize/SerializeTraitsEngineTypes.h"
#include "Runtime/Serialize/TransferImplementation.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Utilities/LogAssert.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{
// Null selects the FreeType backend in SetupNative.
NativeFontBackendFactory s_BackendFactory = nullptr;

constexpr const char* kOverrideMessage = "Font size and style overrides are only supported for dynamic fonts.";
constexpr const char* kTooManyCharactersMessage =
    "Failed to generate dynamic font texture, because all the needed characters do not fit onto a single texture. "
    "Try using less text or a smaller font size.";

int ToLowerAscii(int c)
{
    return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
}
int ToUpperAscii(int c)
{
    return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
}

// A stored float size as the int the font keeps; a value no int holds counts as no size.
SInt32 SizeFromStored(float stored)
{
    // Written as a negated range test so that NaN, which fails both comparisons, also ends up
    // here; converting NaN or an out-of-range float to int is undefined.
    if (!(stored > -2147483648.0f && stored < 2147483648.0f))
        return 0;
    return static_cast<SInt32>(stored);
}

// The zero image that empties the dynamic texture; small ones on the stack.
constexpr int kStackZeroBytes = 2000;
} // namespace

void SetNativeFontBackendFactory(NativeFontBackendFactory factory)
{
    // Read when a font creates its backend, so a font that already has one keeps it.
    s_BackendFactory = factory;
}

namespace
{
SInt32 s_BuiltinFontID = 0;
}

Font* GetBuiltinFont()
{
    // The instance ID is kept rather than a pointer. If the resource is not found the ID stays 0,
    // and the next call looks it up again.
    if (s_BuiltinFontID == 0)
    {
        if (Object* font = DefaultResources::Instance().GetResource(kClassIDFont, "Arial.ttf"))
            s_BuiltinFontID = font->GetInstanceID();
    }
    return PPtr<Font>(s_BuiltinFontID);
}

void SetBuiltinFont(Font* font)
{
    // Null returns to the default: the next GetBuiltinFont call looks the resource up again.
    s_BuiltinFontID = font != nullptr ? font->GetInstanceID() : 0;
}

template <class TransferFunction> void CharacterInfo::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(2);
    transfer.TransferAsInt(index, "index");
    TRANSFER(uv);
    TRANSFER(vert);
    TRANSFER(width);
    // Older records stored no advance of their own: it was the glyph's width.
    if (transfer.IsReading() && !transfer.StoredVersionIsExpected())
        width = vert.width;
}

TAVIX_IMPLEMENT_OBJECT_CLASS(Font, kConcreteClass)

Font::Font(MemLabel label, SInt32 creationMode) : NamedObject(label, creationMode)
{
    // -1 marks an index without a record; 0 would be a valid position.
    m_AsciiTable.fill(-1);
    // An empty texture offers one corner to pack into, its origin. m_SearchStart is an iterator
    // into m_Candidates, so clearing the set must be followed by setting it again.
    m_Candidates.insert({0, 0});
    m_SearchStart = m_Candidates.begin();
}

Font::~Font()
{
    if (m_Native != nullptr)
        m_Native->Release();
}

void Font::Reset()
{
    Super::Reset();
    m_Kerning = 1.0f;
    m_LineSpacing = 0.1f;
    m_AsciiStartOffset = 0;
    // 16 by 16 cells cover the table indices 0 to 255.
    m_FontCountX = 16;
    m_FontCountY = 16;
    m_ConvertCase = 0;
}

template <class TransferFunction> void Font::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(3);
    // True only while reading, so writing does not shift the value; a stored 0.1 becomes a line
    // spacing of 1.1.
    const bool version1 = transfer.IsReading() && transfer.StoredVersionIs(1);
    transfer.TransferAsInt(m_AsciiStartOffset, "m_AsciiStartOffset");
    transfer.TransferAsInt(m_FontCountX, "m_FontCountX");
    transfer.TransferAsInt(m_FontCountY, "m_FontCountY");
    TRANSFER(m_Kerning);
    TRANSFER(m_LineSpacing);
    // Version 1 measured lines without their gap.
    if (version1)
        m_LineSpacing += 1.0f;
    transfer.Transfer(m_PerCharacterKerning, "m_PerCharacterKerning", TransferMetaFlags(0x40000));
    transfer.TransferAsInt(m_ConvertCase, "m_ConvertCase");
    TRANSFER(m_DefaultMaterial);
    // A dynamic font's glyphs are built at run time and never stored.
    if (IsDynamic())
    {
        // An empty array is transferred so that the field keeps its place in the stored layout. On
        // reading, records found there land in this local and are dropped.
        EngineVector<CharacterInfo> none;
        transfer.Transfer(none, "m_CharacterRects", kHideInEditorMask);
    }
    else
    {
        transfer.Transfer(m_CharacterRects, "m_CharacterRects", kHideInEditorMask);
    }
    transfer.Transfer(m_Texture, "m_Texture", kHideInEditorMask);
    transfer.Transfer(m_KerningValues, "m_KerningValues", kHideInEditorMask);
    transfer.Transfer(m_GridFont, "m_GridFont", kHideInEditorMask);
    if (transfer.IsReading())
    {
        // The stored byte may hold any value; through its bytes it becomes a bool the code may test.
        unsigned char stored;
        std::memcpy(&stored, &m_GridFont, 1);
        m_GridFont = stored != 0;
    }
    transfer.Align();
    transfer.Transfer(m_FontData, "m_FontData", kHideInEditorMask);
    transfer.Align();
    // The size is stored as a float but kept as an int, so a stored 12.7 is read as 12.
    float fontSize = static_cast<float>(m_FontSize);
    transfer.Transfer(fontSize, "m_FontSize", kHideInEditorMask);
    m_FontSize = SizeFromStored(fontSize);
    transfer.Transfer(m_Ascent, "m_Ascent", kHideInEditorMask);
    transfer.TransferAsInt(m_DefaultStyle, "m_DefaultStyle", kHideInEditorMask);
    transfer.Transfer(m_FontNames, "m_FontNames", kHideInEditorMask);
}

TAVIX_IMPLEMENT_TRANSFER(Font)

void Font::AwakeObject(AwakeMode awakeMode)
{
    Super::AwakeObject(awakeMode);
    // Keys become table indices, so the lookup in GetCharacterWidth matches: with a start offset
    // of 32, character 65 is filed under 33. The map is cleared first because an object can be
    // awakened more than once.
    m_CharacterKerning.clear();
    for (const auto& entry : m_PerCharacterKerning)
        m_CharacterKerning.emplace(
            static_cast<int>(static_cast<UInt32>(entry.first.value) - static_cast<UInt32>(m_AsciiStartOffset)),
            entry.second);
    // Reading fills m_CharacterRects alone; the lookup tables must be derived from it before a
    // glyph can be found.
    RebuildCaches();
    if (IsDynamic())
    {
        if (m_FontNames.empty())
        {
            ErrorStringObject("Font does not contain font names!", this);
            m_FontNames.push_back("Arial");
        }
        // The backend has to be set up before glyphs are rendered, and the rebuild then drops
        // records made under an earlier setup.
        SetupNative();
        RebuildDynamicTexture();
    }
    if ((awakeMode & kAwakeReadFromFileBit) == 0)
        RefreshAllTextMeshes();
}

void Font::SetupNative()
{
    // The first call creates the backend; later calls release what it holds and set up the same
    // object again.
    if (m_Native != nullptr)
        m_Native->Release();
    else
        m_Native = s_BackendFactory != nullptr ? s_BackendFactory() : CreateFreeTypeFontBackend();

    NativeFontRequest request;
    if (!m_FontData.empty())
    {
        // The request points into m_FontData instead of copying it, so the array must not change
        // while Setup runs.
        request.fontData = reinterpret_cast<const std::uint8_t*>(m_FontData.data());
        request.fontDataSize = m_FontData.size();
    }
    for (const EngineString& name : m_FontNames)
        request.names.emplace_back(name.c_str());
    request.fontSize = m_FontSize;
    request.ascent = m_Ascent;
    const NativeFontSetupResult result = m_Native->Setup(request);
    // These outcomes are reported but do not stop the caller, which goes on to rebuild the texture
    // in each case.
    if (result.fontDataRefused)
        ErrorStringObject("Cannot add font resource", this);
    if (result.usedFallback)
    {
        char message[512];
        std::snprintf(message, sizeof(message), "Failed to find fonts for font asset '%s'", GetName());
        WarningStringObject(message, this);
    }
    if (result.noFont)
        ErrorStringObject("Could not set up dynamic font!", this);
}

int Font::CurrentFrame() const
{
    TimeManager* time = TimeManager::Instance();
    // Without a time manager the frame is 0 for each stamp, so all glyphs then count as used in
    // the current frame.
    return time != nullptr ? time->GetFrameCount() : 0;
}

int Font::GetCharacterTableIndex(int character) const
{
    // Mode 1 folds to upper case, mode 2 to lower case; other values leave the character alone.
    // With mode 1 and a start offset of 32, 'a' (97) becomes 65 and then index 33.
    if (m_ConvertCase == 1 || m_ConvertCase == 2)
    {
        character = m_ConvertCase == 1 ? ToUpperAscii(character) : ToLowerAscii(character);
        // With case folding on, just the low byte survives and it is read as signed: 200 becomes
        // -56.
        character = static_cast<SInt8>(static_cast<UInt8>(character & 0xFF));
    }
    // Offsets come from files: wrap rather than overflow.
    return static_cast<int>(static_cast<UInt32>(character) - static_cast<UInt32>(m_AsciiStartOffset));
}

float Font::GetLineSpacing(int size) const
{
    // Size 0 stands for the font's own size and needs no scaling. A spacing of 1.2 in a font of
    // size 16 gives 2.4 at size 32.
    if (size != 0 && m_FontSize != 0)
        return m_LineSpacing * static_cast<float>(size) / static_cast<float>(m_FontSize);
    return m_LineSpacing;
}

void Font::NormalizeSizeAndStyle(int& size, int& style) const
{
    // The font's own size is keyed as 0, so asking a size 16 font for 16 or for 0 finds the same
    // record. AddCharacterToTexture stores sizes by the same rule; the two must agree or lookups
    // miss.
    if (size == m_FontSize)
        size = 0;
    if (!IsDynamic() && (size != 0 || style != 0))
    {
        ErrorStringObject(kOverrideMessage, this);
        size = 0;
        style = 0;
    }
}

int Font::FindGlyph(int tableIndex, int size, int style, bool allowEmpty) const
{
    // As an unsigned value a negative index lands far above 255, so it goes to the set and cannot
    // index the 256-entry table.
    const UInt32 index = static_cast<UInt32>(tableIndex);
    if (index > 255 || size != 0 || style != 0)
    {
        auto found = m_GlyphSet.find(GlyphKey{index, size, style});
        return found != m_GlyphSet.end() ? found->second : -1;
    }
    const int position = m_AsciiTable[index];
    // IsCharacterCached passes allowEmpty as false, so a zero-width record in the table counts as
    // missing there, while the width and render lookups accept it.
    if (position < 0 || (!allowEmpty && m_CharacterRects[position].width == 0.0f))
        return -1;
    return position;
}

void Font::GetCharacterRenderInfo(int character, int size, int style, Rectf& vert, Rectf& uv, bool& flipped) const
{
    const int i = GetCharacterTableIndex(character);
    // Outputs are cleared first, so a character without a glyph yields empty rectangles rather
    // than leftovers from the caller.
    vert = Rectf();
    uv = Rectf();
    flipped = false;
    if (m_GridFont)
    {
        // A file may carry no cells at all; one cell stands in rather than a division by zero.
        const int countX = m_FontCountX > 0 ? m_FontCountX : 1;
        const int countY = m_FontCountY > 0 ? m_FontCountY : 1;
        if (i < 0)
            return;
        // Cells are counted from the top left while v grows upwards. In a 16 by 16 grid index 33
        // is column 1, row 2, so uv starts at (0.0625, 0.8125) and spans 0.0625 each way.
        const float col = static_cast<float>(i % countX), row = static_cast<float>(i / countX);
        uv = Rectf(col / countX, 1.0f - row / countY - 1.0f / countY, 1.0f / countX, 1.0f / countY);
        vert = Rectf(0.0f, 0.0f, 1.0f, -1.0f);
        return;
    }
    NormalizeSizeAndStyle(size, style);
    const int position = FindGlyph(i, size, style, true);
    if (position < 0)
        return;
    const CharacterInfo& info = m_CharacterRects[position];
    vert = info.vert;
    uv = info.uv;
    flipped = info.flipped;
}

float Font::GetCharacterWidth(int character, int size, int style) const
{
    const int i = GetCharacterTableIndex(character);
    if (m_GridFont)
    {
        // In a grid font m_Kerning is the advance of a cell and a per-character entry scales it:
        // 1.0 with an entry of 0.5 advances by 0.5.
        auto found = m_CharacterKerning.find(i);
        return found != m_CharacterKerning.end() ? m_Kerning * found->second : m_Kerning;
    }
    NormalizeSizeAndStyle(size, style);
    const int position = FindGlyph(i, size, style, true);
    return position >= 0 ? m_CharacterRects[position].width * m_Kerning : 0.0f;
}

float Font::GetTabUnitWidth() const
{
    // A grid font measures the tab character itself (9), so a per-character entry can set its
    // width; other fonts use the advance of a space.
    return GetCharacterWidth(m_GridFont ? 9 : ' ');
}

bool Font::IsCharacterCached(int character, int size, int style) const
{
    // Outside grid fonts a hit also stamps the glyph with the current frame, and that stamp
    // decides whether CacheDynamicCharacters keeps it when the texture is repacked.
    const int i = GetCharacterTableIndex(character);
    // Multiplied in 64 bits because the counts come from files: 65536 by 65536 would overflow an
    // int.
    if (m_GridFont)
        return i < static_cast<SInt64>(m_FontCountX) * m_FontCountY;
    NormalizeSizeAndStyle(size, style);
    const int position = FindGlyph(i, size, style, false);
    if (position < 0)
        return false;
    // The stamp is run-time bookkeeping of the cache, not part of the font's value.
    const_cast<CharacterInfo&>(m_CharacterRects[position]).lastUsedInFrame = CurrentFrame();
    return true;
}

bool Font::HasCharacter(int character)
{
    // For a dynamic font this asks whether the font can supply the character, not whether it is
    // already in the texture. Only the low 16 bits count.
    if (IsDynamic())
        return m_Native != nullptr && m_Native->HasCharacter(static_cast<std::uint32_t>(character & 0xFFFF));
    return IsCharacterCached(character, 0, 0);
}

void Font::RebuildCaches()
{
    m_AsciiTable.fill(-1);
    m_GlyphSet.clear();
    for (std::size_t position = 0; position < m_CharacterRects.size(); ++position)
    {
        CharacterInfo& info = m_CharacterRects[position];
        // An index of 0xFFFFFFFF means the record takes its own position as index, so the third
        // record gets 2.
        if (info.index == 0xFFFFFFFFu)
            info.index = static_cast<UInt32>(position);
        // This split must match the ones in FindGlyph and AddGlyphRecord, otherwise a record is
        // filed where the lookup does not search.
        if (info.index > 255 || info.size != 0 || info.style != 0)
            m_GlyphSet.emplace(GlyphKey{info.index, info.size, info.style}, static_cast<int>(position));
        else
            m_AsciiTable[info.index] = static_cast<int>(position);
    }
}

void Font::AddGlyphRecord(const CharacterInfo& info)
{
    // Taken before the push, so it is the new record's position; filing it here keeps the lookups
    // in step without a full rebuild.
    const int position = static_cast<int>(m_CharacterRects.size());
    m_CharacterRects.push_back(info);
    if (info.index > 255 || info.size != 0 || info.style != 0)
        m_GlyphSet.emplace(GlyphKey{info.index, info.size, info.style}, position);
    else
        m_AsciiTable[info.index] = position;
}

Texture* Font::GetTexture() const
{
    return m_Texture;
}

void Font::SetTexture(Texture* texture)
{
    m_Texture = PPtr<Texture>(texture);
}

Material* Font::GetMaterial() const
{
    return m_DefaultMaterial;
}

void Font::SetMaterial(Material* material)
{
    m_DefaultMaterial = PPtr<Material>(material);
}

Texture* Font::ResolveGridTexture() const
{
    // The font's own texture wins; the default material's main texture is the fallback, and null
    // means neither exists.
    if (Texture* texture = m_Texture)
        return texture;
    static const StaticPropertyName mainTex("_MainTex");
    Material* material = m_DefaultMaterial;
    return material != nullptr ? material->GetTexture(mainTex) : nullptr;
}

float Font::GetGridTexelScale() const
{
    if (!m_GridFont)
        return 1.0f;
    Texture* texture = ResolveGridTexture();
    if (texture == nullptr)
    {
        ErrorStringObject("Unable to find texture for font", this);
        return 1.0f;
    }
    // A texture narrower than its cell count has no whole-pixel cell: no scale rather than a division by zero.
    const int countX = m_FontCountX > 0 ? m_FontCountX : 1;
    // A 256 texel wide texture with 16 columns has 16 texel cells, giving a scale of 0.0625.
    const int cellWidth = texture->GetDataWidth() / countX;
    return cellWidth > 0 ? 1.0f / static_cast<float>(cellWidth) : 1.0f;
}

bool Font::GetKerningPair(UInt16 left, UInt16 right, float& kerning) const
{
    // The pair is ordered, left then right. When it is absent, kerning keeps the caller's value.
    auto found = m_KerningValues.find(std::make_pair(left, right));
    if (found == m_KerningValues.end())
        return false;
    kerning = found->second;
    return true;
}

void Font::SetFontNames(const EngineVector<EngineString>& names)
{
    if (!IsDynamic())
    {
        ErrorStringObject("Font.names can only be set for dynamic fonts.", this);
        return;
    }
    m_FontNames = names;
    // Glyphs already packed came from the old names, so the backend is set up again first and the
    // texture is then emptied.
    SetupNative();
    RebuildDynamicTexture();
}

bool Font::RebuildDynamicTexture()
{
    // Records go before the early returns, so after a failure the font holds no glyphs instead of
    // records with outdated positions.
    m_CharacterRects.clear();
    RebuildCaches();
    // CacheDynamicCharacters grows the texture by doubling until this limit stops it. The size is
    // put back to the limit so that a later call can start from a valid one.
    if (m_TexWidth > kMaxTextureSize || m_TexHeight > kMaxTextureSize)
    {
        ErrorStringObject(kTooManyCharactersMessage, this);
        m_TexWidth = kMaxTextureSize;
        m_TexHeight = kMaxTextureSize;
        return false;
    }
    Texture2D* texture = dynamic_cast<Texture2D*>(static_cast<Texture*>(m_Texture));
    if (texture == nullptr)
        return false;
    // The glyphs live only in the device; reloading the texture from its file would wipe them.
    texture->SetIsUnreloadable(true);
    // The texture is only reallocated when its size or format differs; otherwise the existing one
    // is reused and cleared on the device below.
    if (texture->GetDataWidth() != m_TexWidth || texture->GetDataHeight() != m_TexHeight ||
        texture->GetTextureFormat() != kTexFormatAlpha8)
    {
        if (!texture->InitTexture(m_TexWidth, m_TexHeight, kTexFormatAlpha8, 0, 1))
            return false;
        std::memset(texture->GetRawImageData(), 0, static_cast<std::size_t>(texture->GetCompleteImageSize()));
        texture->UpdateImageData();
    }
    else if (!texture->IsUploaded())
    {
        // The device needs a texture to exist before the region send below can write to it.
        texture->UpdateImageData();
    }

    if (HasGfxDevice())
    {
        // Alpha8 takes one byte per texel: 32 by 32 needs 1024 bytes and uses the stack buffer, 64
        // by 64 needs 4096 and uses the heap. Packed glyphs are sent straight to the device, so
        // its copy has to be cleared explicitly.
        const int bytes = m_TexWidth * m_TexHeight;
        if (bytes + 3 < kStackZeroBytes)
        {
            UInt8 zeros[kStackZeroBytes] = {};
            CurrentGfxDevice().SendTexture2DRegion(texture->GetTextureID(), zeros, bytes, 0, 0, 0, m_TexWidth,
                                                   m_TexHeight, kTexFormatAlpha8, 0);
        }
        else
        {
            std::vector<UInt8> zeros(static_cast<std::size_t>(bytes), 0);
            CurrentGfxDevice().SendTexture2DRegion(texture->GetTextureID(), zeros.data(), bytes, 0, 0, 0, m_TexWidth,
                                                   m_TexHeight, kTexFormatAlpha8, 0);
        }
    }

    m_PackedRects.clear();
    // Whole 64-bit words per row, rounded up: a width of 256 takes 4 words, a width of 100 takes
    // 2.
    m_OccupiedStride = (m_TexWidth + 63) / 64;
    m_Occupied.assign(static_cast<std::size_t>(m_OccupiedStride) * m_TexHeight, 0);
    m_Candidates.clear();
    m_Candidates.insert({0, 0});
    m_SearchStart = m_Candidates.begin();
    // Laid-out GUI texts point at the old glyph positions.
    TextMeshGenerator2::Flush();
    return true;
}

// The packed rectangles are mirrored in a bit per texel, so a fit costs the rectangle's rows rather than a pass over
// every glyph packed so far; both say the same, as rectangles of whole texels overlap exactly when they share one.
bool Font::Fits(int x, int y, int width, int height) const
{
    if (x < 0 || y < 0 || x + width > m_TexWidth || y + height > m_TexHeight)
        return false;
    // With x 60 and width 10 the row spans words 0 and 1: the mask covers bits 60 to 63 of the
    // first and bits 0 to 5 of the second.
    const int first = x >> 6, last = (x + width - 1) >> 6;
    for (int row = y; row < y + height; ++row)
    {
        const UInt64* words = m_Occupied.data() + static_cast<std::size_t>(row) * m_OccupiedStride;
        for (int word = first; word <= last; ++word)
        {
            const int from = word == first ? x & 63 : 0;
            const int to = word == last ? ((x + width - 1) & 63) + 1 : 64;
            // A full upper end is handled apart because shifting a 64-bit value by 64 is
            // undefined.
            const UInt64 mask = (to == 64 ? ~UInt64(0) : ((UInt64(1) << to) - 1)) & ~((UInt64(1) << from) - 1);
            if ((words[word] & mask) != 0)
                return false;
        }
    }
    return true;
}

void Font::MarkOccupied(const PackedRect& r)
{
    // There is no bounds test here: r must lie inside the texture, which Fits has checked for a
    // newly placed glyph. Column 70 sets bit 6 of the row's word 1.
    for (int row = r.y; row < r.y + r.height; ++row)
        for (int column = r.x; column < r.x + r.width; ++column)
            m_Occupied[static_cast<std::size_t>(row) * m_OccupiedStride + (column >> 6)] |= UInt64(1) << (column & 63);
}

bool Font::AddCharacterToTexture(int character, int size, int style)
{
    // A font whose texture was never rebuilt (or was resized) gets its texel bits from the packed rectangles.
    const int stride = (m_TexWidth + 63) / 64;
    if (m_OccupiedStride != stride || m_Occupied.size() != static_cast<std::size_t>(stride) * m_TexHeight)
    {
        m_OccupiedStride = stride;
        m_Occupied.assign(static_cast<std::size_t>(stride) * m_TexHeight, 0);
        for (const PackedRect& r : m_PackedRects)
            MarkOccupied(r);
    }
    NativeGlyphMetrics metrics;
    const std::uint8_t* rendered = m_Native != nullptr
                                       ? m_Native->RenderGlyph(static_cast<std::uint32_t>(character & 0xFFFF), size,
                                                               static_cast<unsigned>(style) | m_DefaultStyle, metrics)
                                       : nullptr;
    // A glyph that cannot be rendered is reported, then still recorded with default metrics and no
    // bitmap. False is kept for a full texture, because the caller answers it by repacking or
    // growing.
    if (rendered == nullptr)
    {
        if (m_Native != nullptr)
        {
            char message[64];
            std::snprintf(message, sizeof(message), "Could not get Glyph outline: '%c'", character & 0xFF);
            ErrorStringObject(message, this);
        }
        metrics = NativeGlyphMetrics();
    }
    int w = rendered != nullptr ? metrics.width : 0;
    int h = rendered != nullptr ? metrics.height : 0;
    const int p = metrics.pitch;
    // A glyph without a bitmap, such as a space, gets a record but reserves no texels. It must
    // still find a corner where a rectangle of the padding's size fits.
    const bool hasBitmap = w > 0 && h > 0;

    // Bitmaps go in tall: a wide glyph is turned by 90 degrees, which packs the texture's rows more tightly.
    bool flipped = false;
    std::vector<UInt8> packed;
    if (hasBitmap)
    {
        packed.resize(static_cast<std::size_t>(w) * h);
        if (h < w)
        {
            // Source column i becomes row w - 1 - i and source row j becomes column h - 1 - j. For
            // a 3 by 2 glyph, texel (0, 0) goes to position 5 and texel (2, 1) to position 0.
            for (int j = 0; j < h; ++j)
                for (int i = 0; i < w; ++i)
                    packed[static_cast<std::size_t>(w - i) * h - j - 1] = rendered[i + j * p];
            // From here on w and h describe the turned bitmap. The flipped flag goes into the
            // record so that whoever draws the glyph can turn it back.
            std::swap(w, h);
            flipped = true;
        }
        else
        {
            // Source rows lie p bytes apart, which may differ from w, while the upload expects
            // rows without gaps; hence the copy row by row.
            for (int j = 0; j < h; ++j)
                std::memcpy(packed.data() + static_cast<std::size_t>(j) * w, rendered + j * p, w);
        }
    }

    // The padding is reserved to the right and below, keeping neighbours apart; the upload covers
    // just w by h.
    const int width = w + m_Padding, height = h + m_Padding;
    // The search resumes after the corner used last and wraps to the first candidate once. A pass
    // that began at the first candidate has already seen them all, so its failure means the
    // texture is full.
    auto candidate = m_SearchStart;
    const bool fromFirst = candidate == m_Candidates.begin();
    bool restarted = false;
    for (;;)
    {
        while (candidate != m_Candidates.end() && !Fits(candidate->x, candidate->y, width, height))
            ++candidate;
        if (candidate != m_Candidates.end())
            break;
        if (fromFirst || restarted)
            return false;
        restarted = true;
        candidate = m_Candidates.begin();
    }

    // Slide into the corner, but never onto column or row 0 unless the candidate already lay there.
    int x = candidate->x, y = candidate->y;
    while (x - 1 > 0 && Fits(x - 1, y, width, height))
        --x;
    while (y - 1 > 0 && Fits(x, y - 1, width, height))
        --y;

    if (hasBitmap)
    {
        // Without a device only the upload is skipped; packing goes on as usual, so records come
        // out the same.
        if (HasGfxDevice())
        {
            if (Texture* texture = m_Texture)
                CurrentGfxDevice().SendTexture2DRegion(texture->GetTextureID(), packed.data(),
                                                       static_cast<int>(packed.size()), 0, x, y, w, h, kTexFormatAlpha8,
                                                       0);
        }
        m_PackedRects.push_back({x, y, width, height});
        MarkOccupied(m_PackedRects.back());
        // The next position is taken before the erase invalidates candidate. It may be the end of
        // the set, which the search handles by wrapping.
        auto next = std::next(candidate);
        m_Candidates.erase(candidate);
        m_SearchStart = next;
        // The used corner is replaced by two: a padded 10 by 12 rectangle at (0, 0) offers (10, 0)
        // and (0, 12).
        m_Candidates.insert({x + width, y});
        m_Candidates.insert({x, y + height});
    }

    const float texWidth = static_cast<float>(m_TexWidth), texHeight = static_cast<float>(m_TexHeight);
    CharacterInfo info;
    info.index = static_cast<UInt32>(character) - static_cast<UInt32>(m_AsciiStartOffset);
    // The rectangle starts at the glyph's last row and has a negative height. An 8 by 16 glyph at
    // (0, 0) in a 256 by 256 texture gets (0, 0.0625, 0.03125, -0.0625).
    info.uv = Rectf(x / texWidth, (y + h) / texHeight, w / texWidth, -h / texHeight);
    info.vert = Rectf(metrics.vertX, metrics.vertY, metrics.vertWidth, metrics.vertHeight);
    info.width = metrics.advance;
    info.size = size == m_FontSize ? 0 : size;
    // The style as requested, without the m_DefaultStyle bits added for rendering, because lookups
    // search by the requested style.
    info.style = style;
    info.lastUsedInFrame = CurrentFrame();
    info.flipped = flipped;
    AddGlyphRecord(info);
    return true;
}

bool Font::CacheDynamicCharacters(const UInt16* characters, int count, int size, int style)
{
    if (!IsDynamic())
        return true;
    // One size and style are spread over arrays for the general overload; a negative count gives
    // empty arrays, and its loop does not run.
    std::vector<int> sizes(static_cast<std::size_t>(count > 0 ? count : 0), size);
    std::vector<int> styles(sizes.size(), style);
    return CacheDynamicCharacters(characters, count, sizes.data(), styles.data());
}

bool Font::CacheDynamicCharacters(const UInt16* characters, int count, const int* sizes, const int* styles)
{
    if (!IsDynamic())
        return true;
    if (static_cast<Texture*>(m_Texture) == nullptr ||
        dynamic_cast<Texture2D*>(static_cast<Texture*>(m_Texture)) == nullptr)
    {
        if (!RebuildDynamicTexture())
            return false;
    }

    struct Request
    {
        int character, size, style;
    };
    std::vector<Request> work;
    for (int i = 0; i < count; ++i)
        work.push_back({characters[i], sizes[i], styles[i]});

    int failures = 0;
    for (std::size_t i = 0; i < work.size(); ++i)
    {
        // Copied rather than referenced, because the push_back below can reallocate work.
        const Request r = work[i];
        // Characters the font lacks are skipped without failing the call. For cached ones the test
        // also renews the frame stamp, which protects them from the repacking below.
        if (!HasCharacter(r.character) || IsCharacterCached(r.character, r.size, r.style))
            continue;
        if (AddCharacterToTexture(r.character, r.size, r.style))
            continue;
        // The first failure repacks at the same size with current glyphs only. Each later one
        // doubles the smaller side, height first when equal: 256 by 256 becomes 256 by 512, then
        // 512 by 512.
        if (failures == 0)
        {
            // Keep what this request and this frame's earlier texts need; drop every older glyph.
            const int frame = CurrentFrame();
            for (const CharacterInfo& info : m_CharacterRects)
            {
                // Collected before the rebuild clears the records. Adding the offset back undoes
                // the table index: index 33 with offset 32 is character 65 again.
                if (info.lastUsedInFrame == frame)
                    work.push_back({static_cast<int>(info.index + static_cast<UInt32>(m_AsciiStartOffset)), info.size,
                                    info.style});
            }
        }
        else if (m_TexWidth < m_TexHeight)
        {
            m_TexWidth *= 2;
        }
        else
        {
            m_TexHeight *= 2;
        }
        ++failures;
        // False here ends the growth, for instance once a side has passed the size limit.
        if (!RebuildDynamicTexture())
            return false;
        // The loop's increment wraps this to 0: the rebuild emptied the texture, so requests
        // already served must be placed again.
        i = static_cast<std::size_t>(-1);
    }
    // A rebuild moves glyphs, so text meshes built earlier hold outdated texture coordinates;
    // without one the old positions remain valid.
    if (failures > 0)
        RefreshAllTextMeshes();
    return true;
}
