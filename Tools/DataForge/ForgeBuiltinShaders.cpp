/*
 * Builds the engine's own resources as live objects, lists them under their resource names and
 * hands the list to the writer. Two lists run side by side: objects is what goes into the file,
 * made is what has to be destroyed afterwards, so the caller's others enter the first list but not
 * the second. Shaders come first because the materials need pointers to two of them, and addMore
 * runs last, when the rest is in place. The texel functions compute one pixel from its coordinates
 * alone, and the fill functions run them over a whole texture.
 */
#include "Tools/DataForge/ForgeBuiltinShaders.h"

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Graphics/TextureSettings.h"
#include "Runtime/Shaders/BuiltinShaders.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Tools/DataForge/ForgePrimitiveMeshes.h"

#include <algorithm>
#include <cmath>
#include <vector>

// The falloff is (1 - d2) squared, with d2 the squared distance, so no square root is needed and
// the dot fades out without a visible rim. Texel (48, 32) has d2 = 0.266 and gets alpha 137; (32,
// 32) gets 255. Only alpha varies: the colour stays white out to the corners, so filtering cannot
// bleed a dark fringe into the dot.
ColorRGBA32 DefaultParticleTexel(int x, int y)
{
    // Distance of the texel's centre from the texture's centre, 1 at the edge's midpoints.
    const float half = 0.5f * float(kDefaultParticleTextureSize);
    const float dx = (float(x) + 0.5f - half) / half;
    const float dy = (float(y) + 0.5f - half) / half;
    const float d2 = dx * dx + dy * dy;
    // The test is needed because the square grows again beyond the circle: in the corner texel (0,
    // 0) d2 is 1.94, which would give alpha 224 instead of 0.
    const float falloff = d2 < 1.0f ? (1.0f - d2) * (1.0f - d2) : 0.0f;
    // The cast truncates, so adding 0.5 rounds to the nearest level.
    return ColorRGBA32(255, 255, 255, UInt8(falloff * 255.0f + 0.5f));
}

bool FillDefaultParticleTexture(Texture2D& texture)
{
    const int size = kDefaultParticleTextureSize;
    // On failure the texture gets neither pixels nor settings, and the caller must not write it.
    if (!texture.InitTexture(size, size, kTexFormatRGBA32, 0, 1))
        return false;
    std::vector<ColorRGBA32> texels(std::size_t(size) * size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            texels[std::size_t(y) * size + x] = DefaultParticleTexel(x, y);
    texture.SetPixels32(0, texels.data(), int(texels.size()));
    // The border texels round to alpha 0, so with clamping, coordinates past the edge draw nothing
    // instead of a second dot.
    texture.GetSettings().m_WrapMode = kTexWrapClamp;
    texture.GetSettings().m_FilterMode = kTexFilterBilinear;
    return true;
}

// Uses the true distance, so the glow narrows faster than the particle dot: texel (48, 32) gets
// level 60 here against 137 there. The same level goes into colour and alpha, which makes the glow
// fade in both.
ColorRGBA32 DefaultFlareTexel(int x, int y)
{
    const float half = 0.5f * float(kDefaultFlareTextureSize);
    const float dx = (float(x) + 0.5f - half) / half;
    const float dy = (float(y) + 0.5f - half) / half;
    // Clamped before squaring, since in the corners 1 - distance is negative and its square would
    // light them up again.
    const float falloff = std::max(0.0f, 1.0f - std::sqrt(dx * dx + dy * dy));
    const UInt8 level = UInt8(falloff * falloff * 255.0f + 0.5f);
    return ColorRGBA32(level, level, level, level);
}

bool FillDefaultFlareTexture(Texture2D& texture)
{
    const int size = kDefaultFlareTextureSize;
    if (!texture.InitTexture(size, size, kTexFormatRGBA32, 0, 1))
        return false;
    std::vector<ColorRGBA32> texels(std::size_t(size) * size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            texels[std::size_t(y) * size + x] = DefaultFlareTexel(x, y);
    texture.SetPixels32(0, texels.data(), int(texels.size()));
    texture.GetSettings().m_WrapMode = kTexWrapClamp;
    texture.GetSettings().m_FilterMode = kTexFilterBilinear;
    return true;
}

// Returns true only when both shaders the materials need were found, the textures were filled,
// addMore agreed and the file was written. A failure does not return early, because the objects in
// made still have to be destroyed at the end.
bool WriteEngineBuiltinResources(const EngineString& path, const dynamic_array<BuiltinResourceObject>& others,
                                 const DataForgeOptions& options, const BuiltinResourceAdder& addMore)
{
    dynamic_array<BuiltinResourceObject> objects(kMemTempAlloc);
    dynamic_array<Object*> made(kMemTempAlloc);
    Shader* diffuse = nullptr;
    Shader* particleAlphaBlend = nullptr;
    std::size_t count = 0;
    const BuiltinShaderSource* sources = GetBuiltinShaderSources(count);
    for (std::size_t i = 0; i < count; ++i)
    {
        auto* shader =
            static_cast<Shader*>(Object::CreateObjectOfClass(kClassIDShader, 0, kMemBaseObject, kCreateObjectDefault));
        // Only the text is stored; the player parses it for its own device.
        shader->SetScript(sources[i].text);
        made.push_back(shader);
        objects.push_back({"Shader", sources[i].resourceName, shader});
        // Compared as strings, not as pointers, because the table's name and the constant may be
        // separate copies of the same text.
        if (EngineString(sources[i].resourceName) == kDefaultDiffuseShaderResource)
            diffuse = shader;
        if (EngineString(sources[i].resourceName) == kParticleAlphaBlendShaderResource)
            particleAlphaBlend = shader;
    }
    // Without either shader the materials cannot be made, so nothing is written and only the
    // shaders made above are cleaned up.
    bool written = diffuse != nullptr && particleAlphaBlend != nullptr;
    if (written)
    {
        // Made without the reset of creation, which would bring up the process's default shader, left alive after
        // the write.
        auto* material = static_cast<Material*>(
            Object::CreateObjectOfClass(kClassIDMaterial, 0, kMemBaseObject, kCreateObjectDefault));
        material->SetShader(diffuse);
        material->SetName("Default-Diffuse");
        material->SetColor(FastPropertyName("_Color"), ColorRGBA(1.0f, 1.0f, 1.0f, 1.0f));
        made.push_back(material);
        objects.push_back({"Material", kDefaultDiffuseMaterialResource, material});

        // The particles' default look: the soft dot, alpha blended. Writers whose class registry lacks textures (some
        // tests) leave both out.
        auto* dot = static_cast<Texture2D*>(
            Object::CreateObjectOfClass(kClassIDTexture2D, 0, kMemBaseObject, kCreateObjectDefault));
        // This one check also covers the flare below, which is created from the same class.
        if (dot != nullptr)
        {
            dot->SetName("Default-Particle");
            made.push_back(dot);
            // A failed fill does not stop the building; it only clears written, which later keeps
            // addMore and the writer from being called.
            written = FillDefaultParticleTexture(*dot);
            objects.push_back({"Texture2D", kDefaultParticleTextureResource, dot});
            auto* particle = static_cast<Material*>(
                Object::CreateObjectOfClass(kClassIDMaterial, 0, kMemBaseObject, kCreateObjectDefault));
            particle->SetShader(particleAlphaBlend);
            particle->SetName("Default-Particle");
            // The material refers to the dot, so it is added to made after it and destroyed before
            // it.
            particle->SetTexture(FastPropertyName("_MainTex"), dot);
            made.push_back(particle);
            objects.push_back({"Material", kDefaultParticleMaterialResource, particle});
            auto* glow = static_cast<Texture2D*>(
                Object::CreateObjectOfClass(kClassIDTexture2D, 0, kMemBaseObject, kCreateObjectDefault));
            glow->SetName("Default-Flare");
            made.push_back(glow);
            written = written && FillDefaultFlareTexture(*glow);
            objects.push_back({"Texture2D", kDefaultFlareTextureResource, glow});
        }
        for (const PrimitiveMeshSource& source : GetPrimitiveMeshSources())
        {
            auto* mesh =
                static_cast<Mesh*>(Object::CreateObjectOfClass(kClassIDMesh, 0, kMemBaseObject, kCreateObjectDefault));
            // Creation with these flags leaves the reset out, so the mesh is reset by hand before
            // it is filled.
            mesh->Reset();
            // Named as the resource without its extension, as an imported mesh would be.
            const EngineString resourceName(source.resourceName);
            mesh->SetName(resourceName.substr(0, resourceName.rfind('.')).c_str());
            source.fill(*mesh);
            made.push_back(mesh);
            objects.push_back({"Mesh", source.resourceName, mesh});
        }
        // These stay the caller's: they are not added to made and so outlive the write.
        for (const BuiltinResourceObject& other : others)
            objects.push_back(other);
        // The order of the terms matters: an empty addMore is skipped, one that returns false
        // prevents the write, and the writer sees the list with the additions already in it.
        written = written && (!addMore || addMore(objects, made)) && WriteBuiltinResources(path, objects, options);
    }
    // The material before its shader.
    for (std::size_t i = made.size(); i-- > 0;)
        DestroyObjectInstance(made[i]);
    return written;
}
