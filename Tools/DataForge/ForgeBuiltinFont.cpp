/*
 * Adds a dynamic font and the objects it depends on to the list of built-in resources. The face
 * file is read whole, measured with FreeType at the built-in size, and then stored in the font
 * itself. The font shader is looked up in the list passed in, so the shaders must have been added
 * before this runs. Objects are created bottom up, texture, materials, then font, and each goes
 * both into made and, under its resource name, into objects.
 */
#include "Tools/DataForge/ForgeBuiltinFont.h"

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/NewObject.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Shaders/BuiltinShaders.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace
{
// The face's ascender and line height in pixels at the size.
bool MeasureFace(const std::vector<char>& bytes, int size, float& ascent, float& lineHeight)
{
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0)
        return false;
    FT_Face face = nullptr;
    bool measured = false;
    // FreeType reads from the caller's bytes without copying them, so they must outlive the face.
    if (FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(bytes.data()), FT_Long(bytes.size()), 0, &face) ==
        0)
    {
        // The metrics depend on the size set here. They are 26.6 fixed point, hence the division
        // by 64: a stored 960 means 15 pixels. If setting the size fails, the outputs are still
        // written, but the result is false and they must not be used.
        measured = FT_Set_Pixel_Sizes(face, 0, FT_UInt(size)) == 0;
        ascent = float(face->size->metrics.ascender) / 64.0f;
        lineHeight = float(face->size->metrics.height) / 64.0f;
        FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
    return measured;
}

Material* NewFontMaterial(Shader* shader, const char* name, Texture* texture)
{
    // Made without the reset of creation, which would bring up the process's default shader.
    auto* material =
        static_cast<Material*>(Object::CreateObjectOfClass(kClassIDMaterial, 0, kMemBaseObject, kCreateObjectDefault));
    material->SetShader(shader);
    material->SetName(name);
    material->SetColor(FastPropertyName("_Color"), ColorRGBA(1.0f, 1.0f, 1.0f, 1.0f));
    // A null texture leaves "_MainTex" as it is, which is how the spare material is made.
    if (texture != nullptr)
        material->SetTexture(FastPropertyName("_MainTex"), texture);
    return material;
}
} // namespace

bool AddBuiltinFontResources(dynamic_array<BuiltinResourceObject>& objects, dynamic_array<Object*>& made)
{
    // Matches both class and name, since a name alone does not identify a resource. If several
    // match, the last one is taken.
    Shader* fontShader = nullptr;
    for (const BuiltinResourceObject& object : objects)
        if (std::strcmp(object.className, "Shader") == 0 && std::strcmp(object.name, kFontShaderResource) == 0)
            fontShader = static_cast<Shader*>(object.object);
    std::ifstream in(kBuiltinFontFaceFile, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    float ascent = 0.0f, lineHeight = 0.0f;
    // Checked before anything is created, so a failure leaves both lists unchanged. The order
    // matters too: the face is measured only when there are bytes to read.
    if (fontShader == nullptr || bytes.empty() || !MeasureFace(bytes, kBuiltinFontSize, ascent, lineHeight))
    {
        std::fprintf(stderr, "The built-in font cannot be written: %s is missing or unreadable\n",
                     fontShader == nullptr ? kFontShaderResource : kBuiltinFontFaceFile);
        return false;
    }

    auto* texture = static_cast<Texture2D*>(
        Object::CreateObjectOfClass(kClassIDTexture2D, 0, kMemBaseObject, kCreateObjectDefault));
    texture->Reset();
    texture->SetName("Arial");
    // The glyphs are drawn into the device at run time; the stored pixels only give the size and format.
    texture->InitTexture(256, 256, kTexFormatAlpha8, 0, 1);
    // Clears the whole image, so the file does not carry leftover memory and the output is the
    // same each time.
    std::memset(texture->GetRawImageData(), 0, std::size_t(texture->GetCompleteImageSize()));
    made.push_back(texture);

    Material* fontMaterial = NewFontMaterial(fontShader, "Font Material", texture);
    made.push_back(fontMaterial);
    Material* spare = NewFontMaterial(fontShader, "Font", nullptr);
    made.push_back(spare);

    Font* font = static_cast<Font*>(Object::CreateObjectOfClass(kClassIDFont, 0, kMemBaseObject, kCreateObjectDefault));
    font->Reset();
    font->SetName("Arial");
    font->m_ConvertCase = Font::kDynamicFont;
    font->m_GridFont = false;
    font->m_FontSize = kBuiltinFontSize;
    font->m_Ascent = ascent;
    font->m_LineSpacing = lineHeight;
    font->m_FontNames.push_back("Arial");
    // Embeds the entire face file, so the stored font carries its own outlines.
    font->m_FontData.assign(bytes.data(), bytes.data() + bytes.size());
    font->SetTexture(texture);
    font->SetMaterial(fontMaterial);
    made.push_back(font);

    // Three entries share the name "Arial.ttf" and differ only in class, so a lookup must compare
    // both, as the shader search above does.
    objects.push_back({"Texture2D", "Arial.ttf", texture});
    objects.push_back({"Material", "Arial.ttf", fontMaterial});
    objects.push_back({"Material", "Font.mat", spare});
    objects.push_back({"Font", "Arial.ttf", font});
    return true;
}
