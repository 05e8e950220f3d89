// libFuzzer target: a stored Font read from arbitrary bytes, its glyph lookups, and its font bytes handed to the
// glyph rasteriser (set-up, then a few glyphs at its own size, another size and every style), as a font asset of a
// downloaded game would go. Built with TAVIX_FUZZ=ON (clang); the corpus replay test runs the same entry.
#include "PlatformDependent/Linux/Font/NativeFontBackend.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/NewObject.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Serialize/TransferUtility.h"

#include <cstddef>
#include <cstdint>

namespace
{
bool StartClasses()
{
    RegisterClass_Texture2D();
    RegisterClass_Font();
    InitializeAllClassRecords();
    return true;
}

const std::uint32_t kCharacters[] = {'A', 'g', ' ', 0xE9, 0x2312, 0x4E2D, 0};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool started = StartClasses();
    (void)started;
    Font* font = NewObject<Font>();
    dynamic_array<UInt8> bytes(kMemTempAlloc);
    bytes.assign(data, data + size);
    ReadObjectFromBuffer(*font, bytes);

    // The lookups every layout makes, on whatever kind of font the bytes describe.
    Rectf vert, uv;
    bool flipped = false;
    for (std::uint32_t c : kCharacters)
    {
        font->GetCharacterRenderInfo(int(c), 0, 0, vert, uv, flipped);
        font->GetCharacterWidth(int(c));
        font->IsCharacterCached(int(c), 0, 0);
    }
    font->GetLineSpacing(12);
    font->GetTabUnitWidth();

    NativeFontRequest request;
    request.fontData =
        font->m_FontData.empty() ? nullptr : reinterpret_cast<const std::uint8_t*>(font->m_FontData.data());
    request.fontDataSize = font->m_FontData.size();
    for (const EngineString& name : font->m_FontNames)
        request.names.emplace_back(name.c_str());
    request.fontSize = font->m_FontSize;
    request.ascent = font->m_Ascent;
    auto backend = CreateFreeTypeFontBackend();
    backend->Setup(request);
    NativeGlyphMetrics metrics;
    for (std::uint32_t c : kCharacters)
    {
        if (!backend->HasCharacter(c))
            continue;
        for (unsigned style = 0; style < 4; ++style)
            backend->RenderGlyph(c, 0, style, metrics);
        backend->RenderGlyph(c, 40, 0, metrics);
    }
    DestroyObjectInstance(font);
    return 0;
}
