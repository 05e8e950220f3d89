// TerrainDataSeedForge: writes the seed inputs of the terrain-asset fuzz target (Fuzz/TerrainDataFuzzer.cpp): the
// stored form of a few terrain assets (a bare one, forged hills with two and with five splat layers and a tree, and
// hills with painted detail layers of three prototypes and trees of two) for the three readers, the big-endian one
// from bytes DataForge swaps; then a directional and a spherical wind zone and a tree component, their reader byte
// marked as the target reads components (0x80, and 4 for the tree).
//
//     TerrainDataSeedForge Fuzz/corpus/terrain_data
//
// The files are committed; run it again when the stored form changes.

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/EditorExtension.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/NewObject.h"
#include "Runtime/BaseClasses/ObjectRegistry.h"
#include "Runtime/GameCode/DestroyObject.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/NamedObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Serialize/TransferFunctions/TypeTreeBuilder.h"
#include "Runtime/Serialize/TransferUtility.h"
#include "Runtime/Terrain/TerrainData.h"
#include "Runtime/Terrain/Tree.h"
#include "Runtime/Terrain/WindZone.h"
#include "Tools/DataForge/ForgeTerrain.h"
#include "Tools/DataForge/TypeTreeByteSwap.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace
{
void WriteSeed(const std::string& path, UInt8 reader, const dynamic_array<UInt8>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.put(char(reader));
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The asset for each reader: the binary and name-matching ones read the little-endian bytes, the swapping one the
// big-endian twin.
bool WriteSeeds(const std::string& folder, const char* name, Object& data, UInt8 kind = 0)
{
    dynamic_array<UInt8> bytes(kMemTempAlloc);
    WriteObjectToBuffer(data, bytes, 0);
    TypeTree tree;
    GenerateTypeTree(data, tree, 0);
    dynamic_array<UInt8> big = bytes;
    if (!SwapObjectBytesByTypeTree(tree, big.data(), big.size()))
        return false;
    WriteSeed(folder + "/" + name + "-binary", kind, bytes);
    WriteSeed(folder + "/" + name + "-swapped", UInt8(kind | 1), big);
    WriteSeed(folder + "/" + name + "-by-name", UInt8(kind | 2), bytes);
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: TerrainDataSeedForge <corpus folder>\n");
        return 2;
    }
    const std::string folder = argv[1];
    for (void (*registerClass)() :
         {&RegisterClass_EditorExtension, &RegisterClass_NamedObject, &RegisterClass_Texture2D,
          &RegisterClass_TerrainData, &RegisterClass_GameObject, &RegisterClass_Component, &RegisterClass_Transform,
          &RegisterClass_Behaviour, &RegisterClass_WindZone, &RegisterClass_Tree})
        registerClass();
    InitializeAllClassRecords();
    InitializeMessageHandler();
    RunClassInitializeCallbacks();
    GetGlobalMessageHandler().FinishRegistration();
    SetGfxDevice(TAVIX_NEW(NullGfxDevice, kMemRenderer)());

    TerrainData* bare = NewResetObject<TerrainData>(kMemTerrain);
    bare->GetHeightmap().SetResolution(0);
    if (!WriteSeeds(folder, "bare", *bare))
        return 1;

    Texture2D* grass = ForgeCheckerTexture("Grass", 8, 2, ColorRGBA32(60, 140, 40, 255), ColorRGBA32(80, 160, 50, 255));
    Texture2D* rock = ForgeCheckerTexture("Rock", 8, 4, ColorRGBA32(120, 110, 100, 255), ColorRGBA32(90, 90, 90, 255));
    TerrainForge hills;
    hills.alphamapResolution = 16;
    hills.baseMapResolution = 16;
    hills.layers = {{grass, Vector2f(8.0f, 8.0f)}, {rock, Vector2f(5.0f, 7.0f)}};
    TerrainData* two = ForgeTerrainData(hills);
    if (!WriteSeeds(folder, "hills-two-layers", *two))
        return 1;

    hills.resolution = 33;
    hills.layers = {{grass, Vector2f(8.0f, 8.0f)},
                    {rock, Vector2f(5.0f, 7.0f)},
                    {rock, Vector2f(3.0f, 3.0f)},
                    {grass, Vector2f(1.0f, 2.0f)},
                    {nullptr, Vector2f(4.0f, 4.0f)}};
    TerrainData* five = ForgeTerrainData(hills);
    TreeInstance tree;
    tree.position = Vector3f(0.5f, 0.0f, 0.25f);
    tree.color = ColorRGBA32(10, 20, 30, 40);
    five->GetTreeDatabase().GetInstances().push_back(tree);
    five->GetTreeDatabase().GetTreePrototypes().push_back(TreePrototype());
    if (!WriteSeeds(folder, "hills-five-layers-trees", *five))
        return 1;

    TerrainForge vegetated;
    vegetated.resolution = 33;
    vegetated.alphamapResolution = 16;
    vegetated.baseMapResolution = 16;
    vegetated.layers = {{grass, Vector2f(8.0f, 8.0f)}};
    vegetated.detailResolution = 32;
    vegetated.detailPrototypes.resize(3);
    vegetated.detailPrototypes[0].renderMode = kDetailBillboard;
    vegetated.detailPrototypes[0].prototypeTexture = PPtr<Texture2D>(grass);
    vegetated.detailPrototypes[1].renderMode = kDetailMeshGrass;
    vegetated.detailPrototypes[1].usePrototypeMesh = 1;
    vegetated.detailPrototypes[2].renderMode = kDetailMeshLit;
    vegetated.treePrototypes.resize(2);
    vegetated.treePrototypes[1].bendFactor = 0.5f;
    vegetated.treeCount = 12;
    TerrainData* green = ForgeTerrainData(vegetated);
    if (!WriteSeeds(folder, "hills-details-trees", *green))
        return 1;

    WindZoneForge breeze;
    breeze.windMain = 0.75f;
    breeze.windPulseFrequency = 0.5f;
    if (!WriteSeeds(folder, "wind-directional", *ForgeWindZone(breeze), 0x80))
        return 1;
    breeze.mode = 1; // spherical
    breeze.radius = 6.0f;
    if (!WriteSeeds(folder, "wind-spherical", *ForgeWindZone(breeze), 0x80))
        return 1;
    if (!WriteSeeds(folder, "tree", *NewResetObject<Tree>(), 0x84))
        return 1;
    return 0;
}
