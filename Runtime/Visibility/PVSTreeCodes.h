#pragma once
// The binary split trees of the visibility data: 2-bit node codes in level order (0, 1, 2 split across x, y, z; 3 a
// leaf) followed by a three-level rank directory, so a node's children and a leaf's index come from a rank query of
// constant cost instead of stored child pointers. The r-th internal node (counting from 1) has children 2r - 1 (low)
// and 2r (high); leaf node k has leaf index k - Rank(k).

#include "Runtime/Utilities/Types.h"

#include <cstddef>
#include <vector>

struct PVSTreeCodes
{
    // The code words, followed at once by the directory; nodeCount nodes.
    const UInt8* words = nullptr;
    UInt32 nodeCount = 0;

    static UInt32 CodeWordCount(UInt32 nodeCount) { return UInt32((2 * UInt64(nodeCount) + 31) / 32); }
    // Words of the directory's three levels.
    static UInt32 Level1WordCount(UInt32 n) { return n >> 16; }
    static UInt32 Level2WordCount(UInt32 n) { return (((n >> 8) - (n >> 16)) + 1) >> 1; }
    static UInt32 Level3WordCount(UInt32 n) { return (((n >> 4) - (n >> 8)) + 3) >> 2; }
    static UInt32 DirectoryWordCount(UInt32 n) { return Level1WordCount(n) + Level2WordCount(n) + Level3WordCount(n); }
    // Code words plus directory.
    static UInt32 TotalWordCount(UInt32 n) { return CodeWordCount(n) + DirectoryWordCount(n); }

    // The directory of the code words, as a writer lays it after them.
    static std::vector<UInt32> BuildDirectory(const UInt32* codeWords, UInt32 nodeCount);
    // Code words of the node codes (level order, low two bits each) followed by their directory.
    static std::vector<UInt32> Pack(const std::vector<UInt8>& codes);

    UInt32 Code(UInt32 node) const;
    // Number of internal nodes among nodes 0 .. node.
    UInt32 Rank(UInt32 node) const;
};

// One stack entry of a walk: the node's box, index, depth and code.
struct TreeWalkerEntry
{
    float minimum[3];
    SInt32 node;
    float maximum[3];
    UInt8 depth;
    UInt8 code;
    UInt16 unused;
};

// The state of one point lookup. Taken from the query's arena for the lookup and given back afterwards.
struct TreeWalker
{
    static constexpr int kMaxDepth = 40;

    float point[3];
    PVSTreeCodes tree;
    // The tile's split values (one float per node) for the explicit side test; null for the midpoint test.
    const UInt8* splitValues;
    int stackCount;
    int maxDepth;
    TreeWalkerEntry stack[kMaxDepth];

    void Init();
    // Locates the point: out is the leaf holding it (or the node at the depth limit). False when the point is outside
    // the root box or the tree is empty.
    bool Start(const PVSTreeCodes& codes, const float rootMin[3], const float rootMax[3], const float p[3],
               TreeWalkerEntry& out, const UInt8* explicitSplits = nullptr);
    bool Next(TreeWalkerEntry& out);
};
// The arena budget of a walker: its own size, and never less than the layout it was first sized for.
constexpr std::size_t kTreeWalkerMinimumBytes = 1328;
constexpr std::size_t kTreeWalkerArenaBytes =
    ((sizeof(TreeWalker) > kTreeWalkerMinimumBytes ? sizeof(TreeWalker) : kTreeWalkerMinimumBytes) + 15) & ~15;
static_assert(sizeof(TreeWalkerEntry) == 32, "stack entries are packed words");
static_assert(kTreeWalkerArenaBytes >= sizeof(TreeWalker) && kTreeWalkerArenaBytes >= kTreeWalkerMinimumBytes);

// Lookups inside one tile block (already checked by PVSData::Load).
namespace PVSTile
{
PVSTreeCodes Tree(const UInt8* tile);
UInt32 Flags(const UInt8* tile);
UInt32 CellCount(const UInt8* tile);
UInt32 RegionCount(const UInt8* tile);
UInt32 LeafCount(const UInt8* tile);
// Width in bits of a packed leaf-to-cell entry for V cells.
UInt32 PackedCellWidth(UInt32 cellCount);
// The leaf's leaf-to-cell value (cell << 1 | split bit), or -1 for an empty entry or no table.
SInt32 GetLeafValue(const UInt8* tile, UInt32 leaf);
// The view cell holding the point within the leaf (split leaves refined by their triangles), or -1.
SInt32 GetLeafCell(const UInt8* tile, UInt32 leaf, const float point[3]);
// Locates the point in the tile's tree with the walker (midpoint or explicit side by the tile's flags): the leaf
// index, or -1 outside.
SInt32 LocateLeaf(const UInt8* tile, TreeWalker& walker, const float point[3]);
} // namespace PVSTile
