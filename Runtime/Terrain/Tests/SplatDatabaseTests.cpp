/*
 * Checks that a terrain's splat database keeps its alpha textures, layer weights and base map in
 * step with the layers and resolutions it is given. Each test takes the database from a fresh
 * TerrainData, lowers the alphamap resolution to 16, installs layers and reads the result back as
 * texels or weights. Four layers share one alpha texture, one per colour channel, and the expected
 * values rest on that packing.
 */
#include "Runtime/Terrain/SplatDatabase.h"

#include "Runtime/Terrain/Tests/TerrainTestSupport.h"
#include "Testing/LogCapture.h"

#include <string>
#include <vector>

namespace
{
using SplatDatabaseTest = TerrainAssetTest;

// The layers are identical and share one texture. It is null by default, which is enough for tests
// that look only at counts and weights.
EngineVector<SplatPrototype> Layers(int count, Texture2D* texture = nullptr, Vector2f tile = Vector2f(15.0f, 15.0f))
{
    EngineVector<SplatPrototype> layers;
    for (int i = 0; i < count; ++i)
    {
        SplatPrototype layer;
        layer.texture = PPtr<Texture2D>(texture);
        layer.tileSize = tile;
        layers.push_back(layer);
    }
    return layers;
}

// Reads mip level 0 into a buffer sized from the texture's own data. A failed read is reported
// with EXPECT_TRUE because gtest's ASSERT macros cannot be used in a function that returns a
// value.
std::vector<ColorRGBA32> Pixels(Texture2D& texture)
{
    std::vector<ColorRGBA32> texels(texture.GetDataWidth() * texture.GetDataHeight());
    EXPECT_TRUE(texture.GetPixels32(0, texels.data(), int(texels.size())));
    return texels;
}
} // namespace

TEST_F(SplatDatabaseTest, AlphaTexturesFollowTheLayerCountAndResolutionsClamp)
{
    TerrainData* data = NewTerrainData();
    SplatDatabase& splats = data->GetSplatDatabase();
    EXPECT_EQ(splats.GetAlphamapResolution(), 512);
    EXPECT_EQ(splats.GetBaseMapResolution(), 512);
    splats.SetAlphamapResolution(16);

    // Five layers need two textures: layers 0 to 3 fill the channels of the first and layer 4
    // takes red in the second.
    splats.SetSplatPrototypes(Layers(5));
    ASSERT_EQ(splats.GetAlphaTextureCount(), 2);
    // The first layer starts with full weight everywhere, so red is 255 in the first texture and
    // the other channels, alpha included, are 0.
    const ColorRGBA32 expected[] = {ColorRGBA32(255, 0, 0, 0), ColorRGBA32(0, 0, 0, 0)};
    for (int i = 0; i < 2; ++i)
    {
        Texture2D* texture = splats.GetAlphaTexture(i);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(std::string(texture->GetName()), "SplatAlpha " + std::to_string(i));
        EXPECT_EQ(texture->GetTextureFormat(), kTexFormatARGB32);
        EXPECT_TRUE(texture->HasMipMap());
        for (const ColorRGBA32& texel : Pixels(*texture))
            ASSERT_EQ(texel.GetUInt32(), expected[i].GetUInt32());
    }
    // The ID is kept instead of the pointer: dropping to four layers destroys this texture, and an
    // ID can still be looked up afterwards.
    const SInt32 second = splats.GetAlphaTexture(1)->GetInstanceID();
    splats.SetSplatPrototypes(Layers(4));
    EXPECT_EQ(splats.GetAlphaTextureCount(), 1);
    EXPECT_EQ(Object::FindByInstanceID(second), nullptr);
    EXPECT_EQ(splats.GetAlphaTexture(1), nullptr);

    // Pairs of requested and resulting resolution. The range is 16 to 2048, and 100 staying 100
    // shows that nothing is rounded to a power of two.
    const int resolutions[][2] = {{8, 16}, {5000, 2048}, {-3, 16}, {100, 100}};
    for (const auto& r : resolutions)
    {
        splats.SetBaseMapResolution(r[0]);
        EXPECT_EQ(splats.GetBaseMapResolution(), r[1]);
    }
    splats.SetAlphamapResolution(5000);
    EXPECT_EQ(splats.GetAlphamapResolution(), 2048);
    // 8 is raised to 16, and the alpha texture already in place takes the new size.
    splats.SetAlphamapResolution(8);
    EXPECT_EQ(splats.GetAlphaTexture(0)->GetDataWidth(), 16);

    // More than 128 layers would overflow the 32 four-layer passes.
    splats.SetSplatPrototypes(Layers(200));
    EXPECT_EQ(splats.GetDepth(), 128);
    EXPECT_EQ(splats.GetAlphaTextureCount(), 32);
}

TEST_F(SplatDatabaseTest, AlphamapsReadAndWriteInsideTheirRectangleOnly)
{
    TerrainData* data = NewTerrainData();
    SplatDatabase& splats = data->GetSplatDatabase();
    splats.SetAlphamapResolution(16);
    splats.SetSplatPrototypes(Layers(1));
    std::vector<float> weights(16 * 16);
    ASSERT_TRUE(splats.GetAlphamaps(0, 0, 16, 16, weights.data()));
    for (float w : weights)
        ASSERT_EQ(w, 1.0f);

    // Six layers over a 3 x 2 rectangle: element ((row * 3) + column) * 6 + layer.
    splats.SetSplatPrototypes(Layers(6));
    std::vector<float> in(3 * 2 * 6);
    // The weights 0, 0.25, 0.5, 0.75, 1 repeat every five elements against six layers, so
    // neighbouring texels differ. They need not add up to 1 (the first texel's give 2.5) and must
    // come back without being normalised.
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = float(i % 5) / 4.0f;
    // Cleared first, so that the flag seen after the write comes from SetAlphamaps.
    splats.SetBasemapDirty(false);
    ASSERT_TRUE(splats.SetAlphamaps(4, 9, 3, 2, in.data()));
    EXPECT_TRUE(splats.IsBasemapDirty());
    std::vector<float> out(in.size());
    ASSERT_TRUE(splats.GetAlphamaps(4, 9, 3, 2, out.data()));
    for (std::size_t i = 0; i < in.size(); ++i)
        EXPECT_NEAR(out[i], in[i], 1.0f / 255.0f) << i;
    // Texel (5, 10) is column 1, row 1 of the rectangle at (4, 9), and red in the second texture
    // is layer 4. That is element 28, whose weight is (28 % 5) / 4 = 0.75.
    const ColorRGBA second = splats.GetAlphaTexture(1)->GetPixel(0, 5, 10);
    EXPECT_NEAR(second.r, in[(1 * 3 + 1) * 6 + 4], 1.0f / 255.0f);

    LogCapture log;
    struct Rect
    {
        int x, y, w, h;
    } bad[] = {{-1, 0, 1, 1}, {15, 0, 2, 1}, {0, 16, 1, 1}, {0, 0, 1, -1}, {1, 1, 0x7fffffff, 1}};
    // The rectangles are, in turn: left of the map, 15 + 2 past the edge at 16, a start on that
    // edge, a negative height, and a width for which x + w overflows an int.
    for (const Rect& r : bad)
    {
        EXPECT_FALSE(splats.SetAlphamaps(r.x, r.y, r.w, r.h, in.data()));
        EXPECT_FALSE(splats.GetAlphamaps(r.x, r.y, r.w, r.h, out.data()));
    }
    // Each refused call logs once: five rectangles, tried for writing and for reading, give 10
    // entries.
    EXPECT_EQ(log.Entries(), 2 * std::size(bad));
}

TEST_F(SplatDatabaseTest, BaseMapBlendsTheLayersAtTheirTiling)
{
    TerrainData* data = NewTerrainData();
    SplatDatabase& splats = data->GetSplatDatabase();
    splats.SetBaseMapResolution(16);
    splats.SetAlphamapResolution(16);

    // No layers: opaque white.
    splats.RecalculateBasemap(true);
    Texture2D* basemap = splats.GetBasemap();
    ASSERT_NE(basemap, nullptr);
    EXPECT_NE(basemap->GetInstanceID(), 0);
    for (const ColorRGBA32& texel : Pixels(*basemap))
        ASSERT_EQ(texel.GetUInt32(), 0xFFFFFFFFu);

    // One layer of a known 4 x 4 texture tiled once over the terrain: each texture texel covers 4 x 4 base-map
    // texels, weighted by 255 (the whole first alpha channel), and the blend carries no alpha.
    auto colorAt = [](int x, int y)
    { return ColorRGBA32(UInt8(x * 60 + 10), UInt8(y * 70 + 5), UInt8(x * y * 15), 99); };
    // The source alpha of 99 must not reach the base map, where 0 is expected.
    Texture2D* layer = NewTexture(4, 4, colorAt);
    const Vector3f size = data->GetHeightmap().GetSize();
    splats.SetSplatPrototypes(Layers(1, layer, Vector2f(size.x, size.z)));
    // Replacing the layers has already rebuilt the base map, so it is read below without another
    // RecalculateBasemap.
    EXPECT_FALSE(splats.IsBasemapDirty());
    const std::vector<ColorRGBA32> texels = Pixels(*splats.GetBasemap());
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
        {
            const ColorRGBA32 source = colorAt(x / 4, y / 4);
            // Multiplying by 255 and shifting by 8 loses a little: a red of 190 gives 48450 >> 8 =
            // 189.
            const ColorRGBA32 expected((source.r * 255) >> 8, (source.g * 255) >> 8, (source.b * 255) >> 8, 0);
            ASSERT_EQ(texels[y * 16 + x].GetUInt32(), expected.GetUInt32()) << x << ", " << y;
        }

    // Tiles of no size and a missing texture are survivable: the tile is raised to a minimum, the missing layer
    // reads white and is reported.
    LogCapture log;
    EngineVector<SplatPrototype> odd = Layers(2, layer, Vector2f(0.0f, -1.0f));
    odd[1].texture = PPtr<Texture2D>();
    splats.SetSplatPrototypes(odd);
    // The raised size is read back from the stored layer, so the minimum is applied to the layer
    // itself and not just while blending.
    EXPECT_EQ(splats.GetSplatPrototypes()[0].tileSize.x, SplatDatabase::kMinTileSize);
    EXPECT_TRUE(log.Holds("Terrain splat 1 is null.", "Runtime/Terrain/SplatDatabase"));
}
