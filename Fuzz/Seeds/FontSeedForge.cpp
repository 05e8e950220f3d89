// FontSeedForge: writes the seed inputs of the font fuzz target: stored fonts of each kind, one carrying the head of
// a real face file (what a font asset's bytes look like up to where they are cut) and one whose grid has no cells.
//
//     FontSeedForge Fuzz/corpus/font
//
// The files are committed; run it again when the font's stored form changes.

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/NewObject.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Serialize/TransferUtility.h"
#include "Tools/DataForge/ForgeBuiltinFont.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{
void WriteSeed(const std::string& folder, const char* name, Font& font)
{
    dynamic_array<UInt8> buffer(kMemTempAlloc);
    WriteObjectToBuffer(font, buffer);
    std::ofstream out(folder + "/" + name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(buffer.data()), std::streamsize(buffer.size()));
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: FontSeedForge <corpus folder>\n");
        return 2;
    }
    RegisterClass_Texture2D();
    RegisterClass_Font();
    InitializeAllClassRecords();
    const std::string folder = argv[1];

    Font* grid = NewResetObject<Font>();
    grid->m_PerCharacterKerning = {{StoredInt{65}, 0.5f}};
    WriteSeed(folder, "grid", *grid);
    grid->m_FontCountX = 0;
    grid->m_FontCountY = 0;
    WriteSeed(folder, "grid-no-cells", *grid);

    Font* list = NewResetObject<Font>();
    list->m_GridFont = false;
    list->m_ConvertCase = 1;
    list->m_AsciiStartOffset = 32;
    CharacterInfo info;
    info.index = 33;
    info.width = 7;
    info.vert = Rectf(0, 0, 6, -8);
    list->m_CharacterRects = {info, info};
    list->m_KerningValues[{65, 86}] = -1.0f;
    WriteSeed(folder, "glyph-list", *list);

    Font* dynamic = NewResetObject<Font>();
    dynamic->m_ConvertCase = Font::kDynamicFont;
    dynamic->m_GridFont = false;
    dynamic->m_FontSize = 16;
    dynamic->m_Ascent = 15;
    dynamic->m_FontNames = {"Arial", "A face name longer than thirty-one bytes, \xC3\xA9 cut"};
    WriteSeed(folder, "dynamic-names", *dynamic);
    std::ifstream in(kBuiltinFontFaceFile, std::ios::binary);
    const std::vector<char> face((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t head = face.size() < 4096 ? face.size() : 4096;
    dynamic->m_FontData.assign(face.data(), face.data() + head);
    dynamic->m_FontNames = {"DejaVu Sans"};
    dynamic->m_FontSize = 0;
    WriteSeed(folder, "dynamic-face-head", *dynamic);
    return 0;
}
