/*
 * Builds and keeps the materials that draw a terrain's layers, one for every four layers, and one
 * more that shows the base map. The terrain data is looked up by instance ID on each request, and
 * the layer textures, scales and offsets are set again every time, so changed layers show up
 * without new materials. Materials are made when first needed and stay owned here until Cleanup
 * destroys them or ForgetMaterials drops them.
 */
#include "Runtime/Terrain/SplatMaterials.h"

#include "Runtime/GameCode/DestroyObject.h"
#include "Runtime/GfxDevice/StaticPropertyName.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Terrain/TerrainData.h"

#include <algorithm>

namespace
{
Shader* FindShader(const char* name)
{
    ScriptMapper* mapper = ScriptMapper::Instance();
    return mapper != nullptr ? mapper->FindShader(EngineString(name)) : nullptr;
}
} // namespace

SplatMaterials::SplatMaterials(SInt32 terrainDataID) : m_TerrainDataID(terrainDataID) {}

SplatMaterials::~SplatMaterials()
{
    Cleanup();
}

TerrainData* SplatMaterials::GetTerrainData() const
{
    // Resolved on every call instead of keeping a pointer, so callers must handle null once the
    // asset is gone.
    return PPtr<TerrainData>(m_TerrainDataID);
}

void SplatMaterials::LoadShaders()
{
    if (m_ShadersLoaded)
        return;
    // Set before the lookups, so a shader that is not found is not searched for again on each
    // request.
    m_ShadersLoaded = true;
    m_DiffuseShader = FindShader("Diffuse");
    m_FirstPassShader = FindShader("Hidden/TerrainEngine/Splatmap/Lightmap-FirstPass");
    m_AddPassShader = FindShader("Hidden/TerrainEngine/Splatmap/Lightmap-AddPass");
}

// Destroys nothing; afterwards the destructor's Cleanup finds only null pointers and leaves the
// objects alone.
void SplatMaterials::ForgetMaterials()
{
    for (Material*& pass : m_Passes)
        pass = nullptr;
    m_Basemap = nullptr;
}

void SplatMaterials::Cleanup()
{
    for (Material*& pass : m_Passes)
    {
        if (pass != nullptr)
            DestroyObjectImmediately(pass);
        // Nulled so that Cleanup can run again, as the destructor does, without destroying a
        // material twice.
        pass = nullptr;
    }
    if (m_Basemap != nullptr)
        DestroyObjectImmediately(m_Basemap);
    m_Basemap = nullptr;
}

Material* SplatMaterials::GetBasemapMaterial()
{
    LoadShaders();
    static const StaticPropertyName kMainTex("_MainTex");
    // The material is reused only while its texture still resolves; otherwise it is made again
    // with the current base map.
    if (m_Basemap != nullptr && m_Basemap->GetTexture(kMainTex) != nullptr)
        return m_Basemap;
    if (m_Basemap != nullptr)
        DestroyObjectImmediately(m_Basemap);
    m_Basemap = Material::CreateWithShader(m_DiffuseShader, 13);
    if (TerrainData* data = GetTerrainData())
        m_Basemap->SetTexture(kMainTex, data->GetSplatDatabase().GetBasemap());
    return m_Basemap;
}

Material* const* SplatMaterials::GetSplatMaterials(int& count)
{
    LoadShaders();
    static const StaticPropertyName kMainTex("_MainTex");
    static const StaticPropertyName kControl("_Control");
    static const StaticPropertyName kSplat[4] = {StaticPropertyName("_Splat0"), StaticPropertyName("_Splat1"),
                                                 StaticPropertyName("_Splat2"), StaticPropertyName("_Splat3")};
    TerrainData* data = GetTerrainData();
    if (data == nullptr)
    {
        count = 0;
        return m_Passes;
    }
    SplatDatabase& splats = data->GetSplatDatabase();
    const Vector3f size = data->GetHeightmap().GetSize();
    const int layers = splats.GetDepth();
    // At least one round, so a terrain without layers still gets its first-pass material.
    const int passes = std::max(layers, 1);
    int current = -1;
    for (int i = 0; i < passes; ++i)
    {
        const int d = i / 4;
        Material* material = m_Passes[d];
        // Pass setup runs once per group of four: with 6 layers, i = 0 to 3 fill pass 0, i = 4 and
        // 5 fill pass 1, and count ends as 2.
        if (d != current)
        {
            current = d;
            if (material == nullptr)
            {
                material = Material::CreateWithShader(d == 0 ? m_FirstPassShader : m_AddPassShader, 13);
                // Later passes get a higher queue so they draw after the ones they add to. Done
                // only on creation, or the queue would climb with each call.
                material->SetCustomRenderQueue(material->GetRenderQueue() + d);
                m_Passes[d] = material;
            }
            if (material->HasProperty(kMainTex))
                material->SetTexture(kMainTex, splats.GetBasemap());
            // A shader that does not take four layers a pass cannot draw more.
            if (material->GetTag("SplatCount", false, "") != "4")
            {
                count = d + 1;
                return m_Passes;
            }
            material->SetTexture(kControl, layers > 0 ? splats.GetAlphaTexture(d) : nullptr);
        }
        const FastPropertyName& name = kSplat[i % 4];
        // Reached only when there are no layers at all.
        if (i >= layers)
        {
            material->SetTexture(name, nullptr);
            continue;
        }
        const SplatPrototype& layer = splats.GetSplatPrototypes()[i];
        material->SetTexture(name, layer.texture);
        // Tiles across the terrain, 600 / 15 = 40. The offset below becomes a fraction of a tile,
        // 7.5 / 600 * 40 = 0.5, which is the same mapping the base-map blend uses.
        const Vector2f scale(size.x / layer.tileSize.x, size.z / layer.tileSize.y);
        material->SetTextureScale(name, scale);
        material->SetTextureOffset(
            name, Vector2f(layer.tileOffset.x / size.x * scale.x, layer.tileOffset.y / size.z * scale.y));
    }
    count = current + 1;
    return m_Passes;
}
