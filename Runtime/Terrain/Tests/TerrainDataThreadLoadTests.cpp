// A terrain asset written by the data writer and read on a loading thread: the base map is blended there, from
// layer and alpha textures read in the same load, and only uploaded by the awake on the main thread.

#include "Runtime/Terrain/TerrainData.h"

#include "Runtime/BaseClasses/NewObject.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureSettings.h"
#include "Runtime/Persistence/PersistentManager.h"
#include "Runtime/Utilities/File.h"
#include "Testing/Gfx/RecordingGfxDevice.h"
#include "Testing/LogCapture.h"
#include "Testing/ObjectsOfClassCleanup.h"
#include "Testing/TemporaryFolder.h"
#include "Testing/TestClassRegistry.h"
#include "Tools/DataForge/DataForge.h"
#include "Tools/DataForge/ForgeTerrain.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace
{
constexpr SInt32 kTerrainLocalID = 1;

std::vector<ColorRGBA32> Pixels(const Texture2D& texture)
{
    std::vector<ColorRGBA32> texels(std::size_t(texture.GetDataWidth()) * texture.GetDataHeight());
    EXPECT_TRUE(texture.GetPixels32(0, texels.data(), int(texels.size())));
    return texels;
}

class TerrainDataThreadLoadTest : public testing::Test
{
protected:
    void SetUp() override
    {
        StartTestClassRegistry({&RegisterClass_Texture2D, &RegisterClass_TerrainData});
        SetGfxDevice(TAVIX_NEW(RecordingGfxDevice, kMemRenderer)());
        SetBaseFolder(m_Folder.Path("").c_str());
        m_Manager = std::make_unique<PlayerPersistentManager>(2);
    }
    void TearDown() override
    {
        m_Manager->IntegrateAllThreadLoadedObjects();
        DestroyObjectsOfClassForTests(kClassIDTerrainData);
        DestroyObjectsOfClassForTests(Object::kClassID);
        m_Manager.reset();
        SetBaseFolder("");
        DestroyGfxDevice();
    }

    // Hills with two checker layers, each tiled once over the terrain at the base map's resolution, so that base-map
    // texel (x, y) reads texel (x, y) of every layer and of the alpha map. The alpha texture is stored only when asked.
    void WriteHills(const char* path, bool storeAlphaTextures)
    {
        TerrainForge hills;
        hills.resolution = 33;
        hills.size = Vector3f(64.0f, 16.0f, 64.0f);
        hills.alphamapResolution = 32;
        hills.baseMapResolution = 32;
        Texture2D* sand =
            ForgeCheckerTexture("Sand", 32, 4, ColorRGBA32(200, 180, 120, 255), ColorRGBA32(40, 90, 60, 255));
        Texture2D* rock =
            ForgeCheckerTexture("Rock", 32, 2, ColorRGBA32(10, 250, 130, 255), ColorRGBA32(90, 30, 220, 255));
        hills.layers = {{sand, Vector2f(64, 64)}, {rock, Vector2f(64, 64)}};
        TerrainData* data = ForgeTerrainData(hills);
        DataForge forge;
        forge.AddObject(kTerrainLocalID, *data);
        forge.AddObject(2, *sand);
        forge.AddObject(3, *rock);
        if (storeAlphaTextures)
            forge.AddObject(4, *data->GetSplatDatabase().GetAlphaTexture(0));
        ASSERT_TRUE(forge.WriteToFile(m_Folder.Path(path), DataForgeOptions()));
        DestroyObjectsOfClassForTests(kClassIDTerrainData);
        DestroyObjectsOfClassForTests(Object::kClassID);
    }

    // Reads the whole file on a thread of its own, as the loading thread does; the objects wait to be integrated.
    TerrainData* LoadOnAnotherThread(const char* path)
    {
        std::thread loader(
            [&]
            {
                dynamic_array<SInt32> localIDs;
                dynamic_array<SInt32> ids;
                LoadProgress progress;
                m_Manager->LoadFileCompletelyThreaded(path, localIDs, ids, -1, false, progress);
            });
        loader.join();
        const SInt32 id = m_Manager->GetInstanceIDFromPathAndLocalID(path, kTerrainLocalID);
        return dynamic_cast<TerrainData*>(m_Manager->FindThreadLoadedObject(id));
    }

    // The blend the base map must hold: per channel, each layer's texel times its weight byte over 256, summed; no
    // alpha.
    static std::vector<ColorRGBA32> ExpectedBasemap(TerrainData& data)
    {
        SplatDatabase& splats = data.GetSplatDatabase();
        const std::vector<ColorRGBA32> weights = Pixels(*splats.GetAlphaTexture(0));
        std::vector<std::vector<ColorRGBA32>> layers;
        for (const SplatPrototype& layer : splats.GetSplatPrototypes())
            layers.push_back(Pixels(*layer.texture));
        std::vector<ColorRGBA32> expected(weights.size());
        for (std::size_t t = 0; t < expected.size(); ++t)
        {
            const int g[2] = {weights[t].r, weights[t].g};
            int sum[3] = {0, 0, 0};
            for (int k = 0; k < 2; ++k)
            {
                sum[0] += (layers[k][t].r * g[k]) >> 8;
                sum[1] += (layers[k][t].g * g[k]) >> 8;
                sum[2] += (layers[k][t].b * g[k]) >> 8;
            }
            expected[t] = ColorRGBA32(UInt8(sum[0]), UInt8(sum[1]), UInt8(sum[2]), 0);
        }
        return expected;
    }

    TemporaryFolder m_Folder;
    std::unique_ptr<PlayerPersistentManager> m_Manager;
};
} // namespace

TEST_F(TerrainDataThreadLoadTest, TheLoadingThreadBlendsTheBaseMapAndTheAwakeUploadsIt)
{
    // Without its alpha texture stored the asset remakes one at its awake (all weight on layer 0), so the loading
    // thread leaves the blend to the main thread.
    for (bool stored : {true, false})
    {
        SCOPED_TRACE(stored ? "alpha texture stored" : "alpha texture remade");
        const char* path = stored ? "stored" : "remade";
        WriteHills(path, stored);
        LogCapture log;
        TerrainData* data = LoadOnAnotherThread(path);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(data->GetSplatDatabase().HasThreadBlendedBasemap(), stored);
        EXPECT_EQ(data->GetSplatDatabase().GetBasemap(), nullptr);

        m_Manager->IntegrateAllThreadLoadedObjects();
        SplatDatabase& splats = data->GetSplatDatabase();
        EXPECT_FALSE(splats.HasThreadBlendedBasemap());
        EXPECT_FALSE(splats.IsBasemapDirty());
        Texture2D* basemap = splats.GetBasemap();
        ASSERT_NE(basemap, nullptr);
        EXPECT_NE(basemap->GetInstanceID(), 0);
        EXPECT_EQ(basemap->GetHideFlags(), 13);
        EXPECT_EQ(basemap->GetWrapMode(), kTexWrapClamp);
        EXPECT_TRUE(basemap->HasMipMap());
        EXPECT_TRUE(basemap->IsUploaded());
        ASSERT_EQ(basemap->GetDataWidth(), 32);
        const std::vector<ColorRGBA32> expected = ExpectedBasemap(*data);
        const std::vector<ColorRGBA32> texels = Pixels(*basemap);
        // Not one colour: a base map of a single texel would not show the layers' place.
        bool mixed = false;
        for (std::size_t t = 0; t < texels.size(); ++t)
        {
            ASSERT_EQ(texels[t].GetUInt32(), expected[t].GetUInt32()) << t % 32 << ", " << t / 32;
            mixed = mixed || (texels[t].GetUInt32() != expected[0].GetUInt32());
        }
        EXPECT_TRUE(mixed);
        EXPECT_EQ(log.Entries(), 0u) << log.Text();

        DestroyObjectsOfClassForTests(kClassIDTerrainData);
        DestroyObjectsOfClassForTests(Object::kClassID);
    }
}
