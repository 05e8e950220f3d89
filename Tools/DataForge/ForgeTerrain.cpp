/*
 * Turns plain description structs into live terrain, wind zone and checker texture objects, and
 * hands each one to the caller. For a terrain the heights must be set first, because the splat
 * painting reads height and steepness back from the heightmap. Detail and tree steps need only
 * their own settings and are skipped when they have no prototypes. Grid sizes are read back from
 * the engine objects after being set, and buffers are sized from those values.
 */
#include "Tools/DataForge/ForgeTerrain.h"

#include "Runtime/BaseClasses/NewObject.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Math/PerlinNoise.h"
#include "Runtime/Math/RandomGenerator.h"
#include "Runtime/Terrain/TerrainData.h"
#include "Runtime/Terrain/WindZone.h"

#include <algorithm>
#include <cmath>

// Works on sample coordinates and holds no state, so a caller can ask for the height at a sample
// without building a terrain.
float TerrainForgeHeight(const TerrainForge& forge, int x, int y)
{
    // The period is a divisor and must not be 0. The defaults give periods 24, 12, 6 with
    // amplitudes 1, 0.5, 0.25, so total is 1.75.
    float sum = 0.0f, amplitude = 1.0f, total = 0.0f, period = forge.noisePeriod;
    for (int octave = 0; octave < forge.octaves; ++octave)
    {
        // Offsets keep samples off the lattice, where the noise is 0.
        sum += amplitude * PerlinNoise(x / period + 0.37f + octave * 17.0f, y / period + 0.61f);
        total += amplitude;
        amplitude *= 0.5f;
        period *= 0.5f;
    }
    // Dividing by the summed amplitudes keeps the range the same for any octave count. With no
    // octaves the guard avoids 0 / 0 and the ground is flat.
    const float noise = total > 0.0f ? sum / total : 0.0f; // about -1..1
    // With the defaults, noise -1 gives 0.2, 0 gives 0.5 and 1 gives 0.8.
    return std::clamp(forge.baseHeight + forge.noiseHeight * (noise * 0.5f + 0.5f), 0.0f, 1.0f);
}

TerrainData* ForgeTerrainData(const TerrainForge& forge)
{
    TerrainData* data = NewResetObject<TerrainData>(kMemTerrain);
    data->SetName(forge.name.c_str());
    Heightmap& heightmap = data->GetHeightmap();
    heightmap.SetResolution(forge.resolution);
    heightmap.SetSize(forge.size);
    // The height field may adjust the requested resolution, so the buffer and loops must use this
    // count, not forge.resolution.
    const int samples = heightmap.GetWidth();
    std::vector<float> heights(std::size_t(samples) * samples);
    for (int y = 0; y < samples; ++y)
        for (int x = 0; x < samples; ++x)
            heights[std::size_t(y) * samples + x] = TerrainForgeHeight(forge, x, y);
    heightmap.SetHeights(0, 0, samples, samples, heights.data(), false);

    SplatDatabase& splats = data->GetSplatDatabase();
    splats.SetAlphamapResolution(forge.alphamapResolution);
    splats.SetBaseMapResolution(forge.baseMapResolution);
    EngineVector<SplatPrototype> layers;
    for (const TerrainLayerForge& layer : forge.layers)
    {
        SplatPrototype prototype;
        prototype.texture = PPtr<Texture2D>(layer.texture);
        prototype.tileSize = layer.tileSize;
        layers.push_back(prototype);
    }
    splats.SetSplatPrototypes(layers);
    // The depth is also the stride of the weights: each texel holds one float per layer, side by
    // side. With fewer than two layers there is nothing to blend and no weights are set.
    const int depth = splats.GetDepth();
    if (depth > 1)
    {
        const int resolution = splats.GetAlphamapResolution();
        std::vector<float> weights(std::size_t(resolution) * resolution * depth, 0.0f);
        for (int row = 0; row < resolution; ++row)
            for (int column = 0; column < resolution; ++column)
            {
                // Texel centres: at resolution 32 column 0 samples u = 0.0156 and column 31
                // samples 0.984.
                const float u = (column + 0.5f) / resolution, v = (row + 0.5f) / resolution;
                // Scaled back to 0..1 to compare with splitHeight, so size.y must not be 0. The
                // factor 8 below makes the blend 1/8 high: around a split of 0.5 it runs from
                // 0.4375 to 0.5625.
                const float height = heightmap.GetInterpolatedHeight(u, v) / forge.size.y;
                const float steep = heightmap.GetSteepness(u, v);
                float* w = &weights[(std::size_t(row) * resolution + column) * depth];
                // A soft edge around the split height; slopes take over where the third layer exists.
                const float high = std::clamp((height - forge.splitHeight) * 8.0f + 0.5f, 0.0f, 1.0f);
                // With steepSlope 30 the rock weight is 0 at 30 degrees, 0.5 at 35 and 1 from 40
                // up.
                const float rock = depth > 2 ? std::clamp((steep - forge.steepSlope) / 10.0f, 0.0f, 1.0f) : 0.0f;
                // The weights add up to 1: high 0.75 and rock 0.2 give 0.2, 0.6 and 0.2. Layers
                // after the third keep weight 0.
                w[0] = (1.0f - high) * (1.0f - rock);
                w[1] = high * (1.0f - rock);
                if (depth > 2)
                    w[2] = rock;
            }
        splats.SetAlphamaps(0, 0, resolution, resolution, weights.data());
    }
    // Comes after the prototypes and weights are in place, and also runs when no weights were
    // painted.
    splats.RecalculateBasemap(true);

    if (forge.detailResolution > 0 && !forge.detailPrototypes.empty())
    {
        DetailDatabase& details = data->GetDetailDatabase();
        details.SetDetailResolution(forge.detailResolution, forge.detailResolutionPerPatch);
        details.SetDetailPrototypes(forge.detailPrototypes.data(), int(forge.detailPrototypes.size()));
        const int resolution = details.GetResolution();
        std::vector<int> map(std::size_t(resolution) * resolution);
        for (int layer = 0; layer < int(forge.detailPrototypes.size()); ++layer)
        {
            for (int y = 0; y < resolution; ++y)
                for (int x = 0; x < resolution; ++x)
                {
                    // The layer offset moves each layer to another stretch of the noise, so that
                    // layers do not share one pattern.
                    const float noise = PerlinNoise(x * 0.13f + 0.29f + layer * 31.0f, y * 0.13f + 0.71f);
                    // Negative noise becomes 0 and leaves bare patches; the cast drops fractions.
                    // With density 4, noise 0.25 gives 2.
                    map[std::size_t(y) * resolution + x] = int(std::max(noise, 0.0f) * 2.0f * forge.maxDetailDensity);
                }
            details.SetLayers(0, 0, resolution, resolution, layer, map.data());
        }
    }
    if (!forge.treePrototypes.empty())
    {
        TreeDatabase& trees = data->GetTreeDatabase();
        // Stored only: drawing data for the prototypes would copy their materials onto the real shaders, which a
        // writer has only as stand-ins; the player makes it at load.
        trees.GetTreePrototypes().assign(forge.treePrototypes.begin(), forge.treePrototypes.end());
        // The constant seed makes every run scatter the trees alike.
        RandomGenerator random(1234);
        for (int i = 0; i < forge.treeCount; ++i)
        {
            TreeInstance tree;
            tree.position = Vector3f(random.Range(0.05f, 0.95f), 0.0f, random.Range(0.05f, 0.95f));
            tree.widthScale = tree.heightScale = random.Range(0.8f, 1.2f);
            // The check for empty prototypes above also keeps this modulo from dividing by 0.
            tree.index = i % int(forge.treePrototypes.size());
            trees.AddTree(tree);
        }
    }
    return data;
}

WindZone* ForgeWindZone(const WindZoneForge& description)
{
    WindZone* zone = NewResetObject<WindZone>();
    if (zone == nullptr)
        return nullptr;
    zone->SetMode(description.mode);
    zone->SetRadius(description.radius);
    zone->SetWindMain(description.windMain);
    zone->SetWindTurbulence(description.windTurbulence);
    zone->SetWindPulseMagnitude(description.windPulseMagnitude);
    zone->SetWindPulseFrequency(description.windPulseFrequency);
    return zone;
}

// A texel takes b when its cell column and row add up to an odd number. With cells 2, texel (2, 0)
// is b and (2, 2) is a. cells is a divisor and must not be 0.
Texture2D* ForgeCheckerTexture(const char* name, int size, int cells, ColorRGBA32 a, ColorRGBA32 b)
{
    Texture2D* texture = NewResetObject<Texture2D>(kMemTexture);
    texture->SetName(name);
    texture->InitTexture(size, size, kTexFormatRGBA32, kInitTextureMipMap, 1);
    std::vector<ColorRGBA32> texels(std::size_t(size) * size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            texels[std::size_t(y) * size + x] = ((x / cells) + (y / cells)) % 2 ? b : a;
    texture->SetPixels32(0, texels.data(), int(texels.size()));
    // Must follow SetPixels32, since the smaller mip levels are made from level 0.
    texture->UpdateImageDataWithMipmaps();
    return texture;
}
