#pragma once
// Fixture support shared by the terrain tests: the classes a terrain asset needs, a recording device for texture
// uploads, and terrain assets made as code makes them.

#include "Runtime/BaseClasses/NewObject.h"
#include "Runtime/GameCode/DestroyObject.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Terrain/TerrainData.h"
#include "Testing/Gfx/RecordingGfxDevice.h"
#include "Testing/ObjectsOfClassCleanup.h"
#include "Testing/TestClassRegistry.h"

#include <gtest/gtest.h>

class TerrainAssetTest : public testing::Test
{
protected:
    void SetUp() override
    {
        StartTestClassRegistry({&RegisterClass_Texture2D, &RegisterClass_TerrainData});
        SetGfxDevice(TAVIX_NEW(RecordingGfxDevice, kMemRenderer)());
    }
    void TearDown() override
    {
        DestroyObjectsOfClassForTests(kClassIDTerrainData);
        DestroyObjectsOfClassForTests(kClassIDTexture);
        DestroyGfxDevice();
    }

public:
    // A terrain asset as a script makes one: a 33 x 33 grid.
    static TerrainData* NewTerrainData()
    {
        TerrainData* data = NewResetObject<TerrainData>(kMemTerrain);
        data->GetHeightmap().SetResolution(0);
        return data;
    }

    // A readable RGBA32 texture without mip maps whose texel (x, y) is colorAt(x, y).
    template <class F> static Texture2D* NewTexture(int width, int height, F colorAt)
    {
        Texture2D* texture = NewResetObject<Texture2D>(kMemTexture);
        texture->InitTexture(width, height, kTexFormatRGBA32, 0, 1);
        dynamic_array<ColorRGBA32> texels(kMemTempAlloc);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                texels.push_back(colorAt(x, y));
        texture->SetPixels32(0, texels.data(), int(texels.size()));
        return texture;
    }
};
