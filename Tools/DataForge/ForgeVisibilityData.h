#pragma once
// Baked visibility data for tests, fuzz seeds, benchmarks and the demo: the top header, the scene block with its
// split tree and scene-wide tables, tile blocks with their trees, plain or packed leaf tables, split leaves, plain rows
// or a compressed row store (groups of rows as XOR deltas, optional active-column mask, byte codes) with its grid
// trailer, in either byte order.

#include "Runtime/Utilities/Types.h"

#include <array>
#include <optional>
#include <vector>

struct ForgedRowStoreSettings
{
    // Rows per group 2^groupShift; run unit in bits (0: literal codes only); an active-column mask of the columns set
    // in any row.
    UInt32 groupShift = 2;
    UInt32 unit = 4;
    bool activeColumnMask = false;
};

// A portal of a view cell: into target cell of the scene leaf's tile, through an axis-aligned rectangle (coordinates
// as 16-bit fractions of the tile's bounds) or, for a link, without geometry while portal state bit portalIndex is
// set.
struct ForgedPortal
{
    UInt32 targetLeaf = 0, targetCell = 0;
    bool link = false;
    UInt32 portalIndex = 0;
    // Into another tile, followed only while that tile's place among its leaf's entries is `place`.
    bool crossTile = false;
    UInt32 place = 0;
    // 0: passable from the side of greater coordinates; 1: from the smaller.
    UInt32 side = 0;
    UInt32 axis = 0, plane = 0;
    UInt32 low1 = 0, high1 = 0xFFFF, low2 = 0, high2 = 0xFFFF;
};

struct ForgedCell
{
    std::vector<ForgedPortal> portals;
    std::vector<SInt32> objects;
};

struct ForgedVisibilityTile
{
    std::array<float, 3> minimum{0, 0, 0}, maximum{1, 1, 1};
    // Node codes in level order (0, 1, 2 split across x, y, z; 3 a leaf).
    std::vector<UInt8> treeCodes{3};
    // One split value per node (flag 0x8); empty for midpoint splits.
    std::vector<float> splitValues;
    UInt32 identity = 0;
    // Section flags of the rows (0x1 static objects, 0x2 regions, 0x10 grid); 0x4 and 0x8 follow from the fields.
    UInt32 sectionFlags = 0x1;
    bool compressed = false;
    UInt32 cellCount = 1;
    std::vector<SInt32> regionStarts;
    // Per leaf: -1 for no cell, else (cell << 1) | split bit.
    std::vector<SInt32> leafCells;
    struct SplitLeaf
    {
        UInt32 firstTriangle, triangleCount;
        SInt32 alternativeCell;
    };
    std::vector<SplitLeaf> splitLeaves;
    std::vector<std::array<float, 9>> splitTriangles;
    UInt32 columnCount = 0;
    // Rows of (columnCount + 31) / 32 words.
    std::vector<std::vector<UInt32>> rows;
    // Per leaf: the row, or -1.
    std::vector<SInt32> leafRows;
    ForgedRowStoreSettings store;
    // Grid bounds and counts (nx, ny, nz) of the store's trailer.
    std::array<float, 6> gridBounds{0, 0, 0, 1, 1, 1};
    std::array<UInt32, 3> gridCounts{0, 0, 0};
    // Cell records with their portals (not with split values, which take the portals' place) and object lists.
    std::vector<ForgedCell> cells;
};

struct ForgedVisibilityData
{
    UInt32 version = 5;
    bool bigEndian = false;
    std::array<float, 3> minimum{0, 0, 0}, maximum{1, 1, 1};
    std::vector<UInt8> sceneTreeCodes{3};
    // Per scene leaf: its first tile entry (ascending); empty for no table.
    std::vector<SInt32> leafFirstEntry;
    // Tile entries; an empty optional has no block.
    std::vector<std::optional<ForgedVisibilityTile>> tiles;
    // Indices into the scene's renderer and portal arrays.
    std::vector<SInt32> objectTable;
    std::vector<SInt32> portalTable;
    // Per static object: minimum then maximum (x, y, z); empty for no bounds table.
    std::vector<std::array<float, 6>> objectBounds;
    std::vector<SInt32> unassignedObjects;
    // Per tile entry plus one; empty for no table.
    std::vector<SInt32> regionPositions, cellPositions;
};

std::vector<UInt8> ForgeVisibilityData(const ForgedVisibilityData& data);

// The code words of a tree followed by its rank directory.
std::vector<UInt32> ForgeTreeCodes(const std::vector<UInt8>& codes);
// A row store: the parameter word, payload length, group table, payload and the grid trailer.
std::vector<UInt32> ForgeRowStore(const std::vector<std::vector<UInt32>>& rows, UInt32 columnCount,
                                  const ForgedRowStoreSettings& settings, const std::array<UInt32, 7>& trailer);
// The byte codes of bitCount bits (bit i of word i / 32), with runs of unit bits.
void ForgeByteCodes(const std::vector<UInt32>& bits, UInt32 bitCount, UInt32 unit, std::vector<UInt8>& codes);

// A balanced tree of 2^depth leaves whose splits cycle through x, y, z.
std::vector<UInt8> ForgeBalancedTreeCodes(UInt32 depth);
// The leaves' boxes (minimum, maximum) of that tree over the box, in leaf order: level order puts the leaves left to
// right, lower halves first.
void ForgeBalancedTreeLeafBoxes(UInt32 depth, const std::array<float, 3>& minimum, const std::array<float, 3>& maximum,
                                std::vector<std::array<float, 6>>& boxes, UInt32 level = 0);
