// VisibilityDataSeedForge: writes the seed inputs of the visibility-data fuzz target (Fuzz/VisibilityDataFuzzer.cpp):
// forged data with plain and compressed tiles, explicit splits, split leaves, masks, a grid trailer, a tile without a
// block, a big-endian copy, and legacy bit-packed blobs. Each file starts with the byte that picks the reader (0 the
// block format, 1 the legacy form).
//
//     VisibilityDataSeedForge Fuzz/corpus/visibility_data
//
// The files are committed; run it again when the forged layouts change.

#include "Tools/DataForge/ForgeLegacyVisibilityData.h"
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
    // Parent-first tree: the two codes other than 3 are splits and the three 3s are leaves, which
    // is why cellCount, leafCells, leafRows and rows all describe three items.
    tile.treeCodes = {0, 3, 1, 3, 3};
    tile.cellCount = 3;
    tile.compressed = compressed;
    // The cell index sits above the low bit, giving 0, 3 and 4; only the middle leaf sets that
    // bit, alongside the single entry in splitLeaves and splitTriangles.
    tile.leafCells = {0 << 1, (1 << 1) | 1, 2 << 1};
    tile.splitLeaves = {{0, 1, 2}};
    tile.splitTriangles = {{3, 0, 0, 3, 2, 0, 3, 0, 2}};
    tile.columnCount = 40;
    // Forty columns take a 32-bit word plus 8 more bits, so the last row sets every column.
    tile.rows = {{0xF0F0F0F0u, 0xAB}, {0x0000FFFFu, 0x1}, {0xFFFFFFFFu, 0xFF}};
    tile.leafRows = {0, 1, 2};
    return tile;
}

// Returns data without tiles: the caller has to push one tile of three cells to match
// cellPositions, whose last value is the total.
ForgedVisibilityData Data()
{
    ForgedVisibilityData data;
    data.maximum = {4, 2, 2};
    data.objectTable.assign(40, 0);
    data.leafFirstEntry = {0};
    data.cellPositions = {0, 3};
    data.regionPositions = {0, 0};
    data.unassignedObjects = {1, 2};
    for (int i = 0; i < 40; ++i)
    {
        // Eight boxes per line in five lines; the last one, i = 39, starts at 3.5, 1.6 and ends at
        // 3.9, 1.9, still inside the 4 by 2 extent.
        const float x = float(i % 8) * 0.5f, y = float(i / 8) * 0.4f;
        data.objectBounds.push_back({x, y, 0.5f, x + 0.4f, y + 0.3f, 1.5f});
    }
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
    // A fresh tile drops the store, flag and grid counts set for the previous seed.
    tile = Tile(true);
    // One value per tree code: the splits at indices 0 and 2 carry positions, the leaves hold 0.
    tile.splitValues = {-2.0f, 0, -1.0f, 0, 0};
    splits.tiles.push_back(tile);
    splits.tiles.push_back(std::nullopt);
    splits.sceneTreeCodes = {2, 3, 3};
    splits.leafFirstEntry = {0, 1};
    // The empty second tile adds no cells, so the running total stays at 3.
    splits.cellPositions = {0, 3, 3};
    splits.regionPositions = {0, 0, 0};
    seeds.push_back({"explicit_splits_two_entries", splits});

    ForgedVisibilityData big = packed;
    big.bigEndian = true;
    seeds.push_back({"big_endian", big});

    std::vector<std::pair<std::string, std::vector<UInt8>>> files;
    for (const auto& [name, data] : seeds)
    {
        std::vector<UInt8> bytes{0};
        const std::vector<UInt8> forged = ForgeVisibilityData(data);
        bytes.insert(bytes.end(), forged.begin(), forged.end());
        files.push_back({name, bytes});
    }

    ForgedLegacyVisibilityData legacy;
    legacy.matrixColumns = 5;
    legacy.matrixRows = 3;
    // Five columns by three rows need exactly 15 values.
    legacy.matrix = {true, false, true, true, false, false, true, true, true, true, true, true, false, false, true};
    legacy.columnMap = {0, 4, -1, 2, 1};
    legacy.cellToRow = {0, 2, -1};
    legacy.staticObjects = {0, 1, 2, 3, 4};
    legacy.bounds = {0, 0, 0, 4, 2, 2};
    // The same tree shape and split positions as the explicit-splits tile, with children named by
    // node index: 1 and 2, then 3 and 4.
    legacy.nodes = {{false, 0, 1, 2, 0, -2.0f}, {true, 0}, {false, 0, 3, 4, 1, -1.0f}, {true, 1}, {true, 2}};
    legacy.secondNodeCount = 2;
    for (bool fill : {false, true})
    {
        legacy.fillDigits = fill;
        std::vector<UInt8> bytes{1};
        const std::vector<UInt8> forged = ForgeLegacyVisibilityData(legacy);
        bytes.insert(bytes.end(), forged.begin(), forged.end());
        files.push_back({fill ? "legacy_fill_digits" : "legacy_split_digits", bytes});
    }

    for (const auto& [name, bytes] : files)
    {
        // The folder must already exist, since opening a stream does not create it; a file of the
        // same name is replaced.
        std::ofstream out(std::string(argv[1]) + "/" + name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        if (!out)
            return 1;
    }
    return 0;
}
