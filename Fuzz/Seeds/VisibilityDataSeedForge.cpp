// VisibilityDataSeedForge: writes the seed inputs of the visibility-data fuzz target (Fuzz/VisibilityDataFuzzer.cpp):
// forged data with plain and compressed tiles, explicit splits, split leaves, masks, a grid trailer, a tile without a
// block, and a big-endian copy.
//
//     VisibilityDataSeedForge Fuzz/corpus/visibility_data
//
// The files are committed; run it again when the forged layouts change.

#include "Tools/DataForge/ForgeVisibilityData.h"

#include <cstdio>
#include <fstream>
#include <string>

namespace
{
ForgedVisibilityTile Tile(bool compressed)
{
    ForgedVisibilityTile tile;
    tile.maximum = {4, 2, 2};
    tile.treeCodes = {0, 3, 1, 3, 3};
    tile.cellCount = 3;
    tile.compressed = compressed;
    tile.leafCells = {0 << 1, (1 << 1) | 1, 2 << 1};
    tile.splitLeaves = {{0, 1, 2}};
    tile.splitTriangles = {{3, 0, 0, 3, 2, 0, 3, 0, 2}};
    tile.columnCount = 40;
    tile.rows = {{0xF0F0F0F0u, 0xAB}, {0x0000FFFFu, 0x1}, {0xFFFFFFFFu, 0xFF}};
    tile.leafRows = {0, 1, 2};
    return tile;
}

ForgedVisibilityData Data()
{
    ForgedVisibilityData data;
    data.maximum = {4, 2, 2};
    data.objectTable.assign(40, 0);
    data.leafFirstEntry = {0};
    data.cellPositions = {0, 3};
    data.regionPositions = {0, 0};
    data.unassignedObjects = {1, 2};
    return data;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: VisibilityDataSeedForge <folder>\n");
        return 1;
    }
    std::vector<std::pair<std::string, ForgedVisibilityData>> seeds;
    ForgedVisibilityData plain = Data();
    plain.tiles.push_back(Tile(false));
    seeds.push_back({"plain", plain});

    ForgedVisibilityData packed = Data();
    ForgedVisibilityTile tile = Tile(true);
    tile.store = {1, 3, true};
    tile.sectionFlags |= 0x10;
    tile.gridCounts = {4, 2, 2};
    packed.tiles.push_back(tile);
    seeds.push_back({"packed_mask_grid", packed});

    ForgedVisibilityData splits = Data();
    tile = Tile(true);
    tile.splitValues = {-2.0f, 0, -1.0f, 0, 0};
    splits.tiles.push_back(tile);
    splits.tiles.push_back(std::nullopt);
    splits.sceneTreeCodes = {2, 3, 3};
    splits.leafFirstEntry = {0, 1};
    splits.cellPositions = {0, 3, 3};
    splits.regionPositions = {0, 0, 0};
    seeds.push_back({"explicit_splits_two_entries", splits});

    ForgedVisibilityData big = packed;
    big.bigEndian = true;
    seeds.push_back({"big_endian", big});

    for (const auto& [name, data] : seeds)
    {
        const std::vector<UInt8> bytes = ForgeVisibilityData(data);
        std::ofstream out(std::string(argv[1]) + "/" + name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        if (!out)
            return 1;
    }
    return 0;
}
