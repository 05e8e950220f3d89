/*
 * Builds and reads a binary space tree kept as two-bit codes in level order, without child
 * pointers. Since children follow in the order of their parents, the number of inner nodes up to a
 * node (Rank) yields its children and, for a leaf, its leaf number; BuildDirectory stores partial
 * counts so that Rank need not scan the codes. TreeWalker descends by these counts to the node
 * around a point, LocateLeaf turns that node into a leaf number, and GetLeafCell turns a leaf
 * number into a cell, with a triangle test for leaves split between two cells.
 */
#include "Runtime/Visibility/PVSTreeCodes.h"

#include "Runtime/Visibility/PVSData.h"

#include <cmath>

namespace
{
// Counts of the code-3 pairs in a word; a bit count without the instruction that baseline x86-64 lacks.
UInt32 LeafPairs(UInt32 w)
{
    // Leaves the low bit of a pair set where both its bits are set, then adds these up in nibbles,
    // bytes and finally the top byte. For 0x37 the pairs are 3, 1, 3 and zeros, so the result is
    // 2.
    UInt32 x = w & (w >> 1) & 0x55555555u;
    x = (x & 0x33333333u) + ((x >> 2) & 0x33333333u);
    x = (x + (x >> 4)) & 0x0F0F0F0Fu;
    return (x * 0x01010101u) >> 24;
}
} // namespace

// Writes one entry per boundary between code words, in exactly one of three levels: a full count
// every 65536 nodes, a 16-bit count relative to that every 256 nodes, and an 8-bit count relative
// to the last 256 boundary every 16 nodes. Rank's index arithmetic depends on this skipping.
std::vector<UInt32> PVSTreeCodes::BuildDirectory(const UInt32* codeWords, UInt32 nodeCount)
{
    std::vector<UInt32> directory(DirectoryWordCount(nodeCount), 0);
    UInt32* level1 = directory.data();
    UInt8* level2 = reinterpret_cast<UInt8*>(level1 + Level1WordCount(nodeCount));
    UInt8* level3 = reinterpret_cast<UInt8*>(level1 + Level1WordCount(nodeCount) + Level2WordCount(nodeCount));
    UInt32 count1 = 0, count2 = 0, count3 = 0;
    UInt32 internalBefore = 0, base65536 = 0, base256 = 0;
    const UInt32 wordCount = CodeWordCount(nodeCount);
    for (UInt32 word = 1; word < wordCount; ++word)
    {
        const UInt32 w = codeWords[word - 1];
        internalBefore += 16 - LeafPairs(w);
        if (word % 4096 == 0)
        {
            level1[count1++] = internalBefore;
            base65536 = base256 = internalBefore;
        }
        else if (word % 16 == 0)
        {
            // Fits in 16 bits, as at most 255 * 256 = 65280 nodes lie between the two boundaries.
            // The byte entries below cover at most 15 * 16 = 240.
            const UInt16 relative = UInt16(internalBefore - base65536);
            std::memcpy(level2 + 2 * count2++, &relative, 2);
            base256 = internalBefore;
        }
        else
            level3[count3++] = UInt8(internalBefore - base256);
    }
    return directory;
}

// Sixteen codes go into a word, lowest bits first, and the directory follows directly behind,
// where Rank looks for it. Unused pairs of the last word stay 0, which reads as an inner node, so
// the end of the tree is known from the node count alone.
std::vector<UInt32> PVSTreeCodes::Pack(const std::vector<UInt8>& codes)
{
    const UInt32 nodes = UInt32(codes.size());
    std::vector<UInt32> words(CodeWordCount(nodes), 0);
    for (UInt32 k = 0; k < nodes; ++k)
        words[k / 16] |= UInt32(codes[k] & 3) << (2 * (k % 16));
    const std::vector<UInt32> directory = BuildDirectory(words.data(), nodes);
    words.insert(words.end(), directory.begin(), directory.end());
    return words;
}

UInt32 PVSTreeCodes::Code(UInt32 node) const
{
    return (PVSWord(words, std::size_t(node / 16) * 4) >> (2 * (node % 16))) & 3u;
}

// Counts the inner nodes among 0 to node, the node itself included, by adding one entry per level
// and the codes of the last partial word. For node 299, a = 300: level 2 entry 0 covers 256 nodes,
// level 3 entry 18 - 1 - 1 = 16 the next 32, and 12 codes of word 18 are counted directly.
UInt32 PVSTreeCodes::Rank(UInt32 node) const
{
    const UInt32 a = node + 1;
    const std::size_t level1 = std::size_t(CodeWordCount(nodeCount)) * 4;
    const std::size_t level2 = level1 + std::size_t(Level1WordCount(nodeCount)) * 4;
    const std::size_t level3 = level2 + std::size_t(Level2WordCount(nodeCount)) * 4;
    UInt32 result = 0;
    if (a >= 65536)
        result = PVSWord(words, level1 + std::size_t((a >> 16) - 1) * 4);
    if (((a >> 8) & 255) != 0)
    {
        UInt16 entry;
        std::memcpy(&entry, words + level2 + std::size_t((a >> 8) - (a >> 16) - 1) * 2, 2);
        result += entry;
    }
    // Each 256-node boundary has no byte entry of its own, so a >> 8 is subtracted from the word
    // number to get the index.
    if (((a >> 4) & 15) != 0)
        result += words[level3 + ((a >> 4) - (a >> 8) - 1)];
    const UInt32 partial = a % 16;
    if (partial == 0)
        return result;
    // Codes after the node are masked to 0 and so are not taken for leaves; partial minus the
    // leaves gives the inner nodes.
    const UInt32 w = PVSWord(words, std::size_t(a / 16) * 4) & ((1u << (2 * partial)) - 1);
    return partial + result - LeafPairs(w);
}

void TreeWalker::Init()
{
    stackCount = 0;
    maxDepth = kMaxDepth;
    splitValues = nullptr;
    tree = PVSTreeCodes();
    for (TreeWalkerEntry& entry : stack)
        entry.node = -1;
}

// Points on the faces of the root box count as inside. On success out already holds the result of
// the first Next, so the caller need not call Next to get it. A null explicitSplits means that
// each node is cut at the middle of its box.
bool TreeWalker::Start(const PVSTreeCodes& codes, const float rootMin[3], const float rootMax[3], const float p[3],
                       TreeWalkerEntry& out, const UInt8* explicitSplits)
{
    for (int axis = 0; axis < 3; ++axis)
    {
        // Written so that a NaN coordinate counts as inside.
        if (p[axis] < rootMin[axis] || p[axis] > rootMax[axis])
            return false;
    }
    if (codes.nodeCount == 0)
    {
        stackCount = 0;
        return false;
    }
    if (codes.words == nullptr)
        return false;
    TreeWalkerEntry& root = stack[0];
    for (int axis = 0; axis < 3; ++axis)
    {
        root.minimum[axis] = rootMin[axis];
        root.maximum[axis] = rootMax[axis];
        point[axis] = p[axis];
    }
    root.node = 0;
    root.depth = 0;
    root.code = UInt8(codes.Code(0));
    root.unused = 0;
    tree = codes;
    splitValues = explicitSplits;
    stackCount = 1;
    maxDepth = kMaxDepth;
    return Next(out);
}

// Pops one entry and follows a single path down, narrowing the box on the way. Nothing is pushed
// back, so after Start has returned a node a further call gives false.
bool TreeWalker::Next(TreeWalkerEntry& out)
{
    if (stackCount <= 0)
        return false;
    // One child is pushed per level, so the walk descends in locals from the popped entry; going through the stack
    // array at every level would only store and reload the same entry.
    TreeWalkerEntry entry = stack[--stackCount];
    float low[3] = {entry.minimum[0], entry.minimum[1], entry.minimum[2]};
    float high[3] = {entry.maximum[0], entry.maximum[1], entry.maximum[2]};
    UInt32 node = UInt32(entry.node), code = entry.code, depth = entry.depth;
    // Reaching maxDepth ends the walk early; out.code then still names an axis instead of 3.
    while (code != 3 && depth < UInt32(maxDepth))
    {
        const int axis = int(code);
        float split;
        bool upper;
        if (splitValues != nullptr)
        {
            // Explicit values are stored negated: -4 means a plane at 4. A point exactly on the
            // plane goes to the lower side here but to the upper side with midpoint splits; a NaN
            // coordinate goes up in both cases.
            split = -PVSFloat(splitValues, std::size_t(node) * 4);
            upper = !(point[axis] <= split);
        }
        else
        {
            split = (low[axis] + high[axis]) * 0.5f;
            upper = !(point[axis] < split);
        }
        // The side is as good as random from level to level; chosen by selects rather than branches.
        node = 2 * tree.Rank(node) - 1 + (upper ? 1 : 0);
        low[axis] = upper ? split : low[axis];
        high[axis] = upper ? high[axis] : split;
        code = tree.Code(node);
        ++depth;
    }
    for (int axis = 0; axis < 3; ++axis)
    {
        out.minimum[axis] = low[axis];
        out.maximum[axis] = high[axis];
    }
    out.node = SInt32(node);
    out.depth = UInt8(depth);
    out.code = UInt8(code);
    out.unused = 0;
    return true;
}

// Copies the top set bit into all lower ones, so that values with the same top bit share one
// product and one table slot: 100 becomes 127 and gives 6. Zero gives 0, the same as 1, so callers
// that must tell them apart test for zero first.
UInt32 PVSFloorLog2(UInt32 value)
{
    static const UInt8 kDeBruijnPositions[32] = {0, 9,  1,  10, 13, 21, 2,  29, 11, 14, 16, 18, 22, 25, 3, 30,
                                                 8, 12, 20, 28, 15, 17, 24, 7,  19, 27, 23, 6,  26, 5,  4, 31};
    value |= value >> 1;
    value |= value >> 2;
    value |= value >> 4;
    value |= value >> 8;
    value |= value >> 16;
    return kDeBruijnPositions[UInt32(value * 0x07C4ACDDu) >> 27];
}

// Fields are packed from the low bits up and may cross a word: at bit 28 a 7-bit field takes 4
// bits from the first word and 3 from the next. Past the end the result is 0, which a caller
// cannot tell from a stored 0.
UInt32 PVSReadPackedField(const UInt8* words, UInt32 wordCount, UInt64 bit, UInt32 width)
{
    const UInt64 index = bit / 32;
    const UInt32 shift = UInt32(bit % 32);
    if (index >= wordCount)
        return 0;
    UInt64 value = PVSWord(words, std::size_t(index) * 4) >> shift;
    if (shift + width > 32 && index + 1 < wordCount)
        value |= UInt64(PVSWord(words, std::size_t(index + 1) * 4)) << (32 - shift);
    // The 64-bit shift keeps the mask right for a width of 32 too.
    return UInt32(value & ((UInt64(1) << width) - 1));
}

namespace PVSTile
{
using namespace PVSLayout;

// Offset 0 stands for no tree and becomes a null pointer, which Start and LeafCount test for.
PVSTreeCodes Tree(const UInt8* tile)
{
    PVSTreeCodes codes;
    const UInt32 offset = PVSWord(tile, kTreeCodes);
    codes.words = offset != 0 ? tile + offset : nullptr;
    codes.nodeCount = PVSWord(tile, kNodeCount);
    return codes;
}

UInt32 Flags(const UInt8* tile)
{
    return PVSWord(tile, kTileFlagsAndSize) & 0xFFu;
}

UInt32 CellCount(const UInt8* tile)
{
    return PVSWord(tile, kTileCounts) & 0xFFFFu;
}

UInt32 RegionCount(const UInt8* tile)
{
    return PVSWord(tile, kTileCounts) >> 16;
}

UInt32 LeafCount(const UInt8* tile)
{
    const PVSTreeCodes codes = Tree(tile);
    if (codes.nodeCount == 0 || codes.words == nullptr)
        return 0;
    // The rank of the last node is the number of inner nodes in the whole tree; the remaining
    // nodes are leaves.
    return codes.nodeCount - codes.Rank(codes.nodeCount - 1);
}

// A field holds the cell times two plus a split flag, with all ones kept for none. With 5 cells
// the largest value is 4 * 2 + 1 = 9, and 4 bits leave 15 free.
UInt32 PackedCellWidth(UInt32 cellCount)
{
    return cellCount == 0 ? 2 : PVSFloorLog2(cellCount) + 2;
}

// Gives cell * 2 + split flag for both table forms, or -1 for a leaf without a cell. The table
// lies behind one word per region.
SInt32 GetLeafValue(const UInt8* tile, UInt32 leaf)
{
    const UInt32 offset = PVSWord(tile, kRegionStarts);
    if (offset == 0 || leaf >= LeafCount(tile))
        return -1;
    const UInt8* table = tile + offset + std::size_t(RegionCount(tile)) * 4;
    if ((Flags(tile) & kTileCompressed) == 0)
    {
        const SInt32 w = PVSInt(table, std::size_t(leaf) * 4);
        // Brings the plain form to the same layout: 0x51 >> 3 = 10, and with bit 0 added 11, which
        // is cell 5 with the flag set.
        return w == -1 ? -1 : ((w >> 3) | (w & 1));
    }
    const UInt32 width = PackedCellWidth(CellCount(tile));
    const UInt32 words = UInt32((UInt64(LeafCount(tile)) * width + 31) / 32);
    const UInt32 field = PVSReadPackedField(table, words, UInt64(leaf) * width, width);
    return field == (1u << width) - 1 ? -1 : SInt32(field);
}

SInt32 GetLeafCell(const UInt8* tile, UInt32 leaf, const float point[3])
{
    const SInt32 value = GetLeafValue(tile, leaf);
    if (value == -1)
        return -1;
    if ((value & 1) == 0)
        return value >> 1;
    // Split records are stored in leaf order without an index, so the record number is found by
    // counting the split leaves before this one.
    UInt32 split = 0;
    for (UInt32 j = 0; j < leaf; ++j)
    {
        const SInt32 other = GetLeafValue(tile, j);
        if (other != -1 && (other & 1) != 0)
            ++split;
    }
    const UInt8* record = tile + PVSWord(tile, kSplitLeaves) + std::size_t(split) * kSplitLeafRecordSize;
    const UInt32 first = PVSWord(record, 0), count = PVSWord(record, 4);
    const SInt32 alternative = PVSInt(record, 8);
    const UInt8* triangles = tile + PVSWord(tile, kSplitTriangles);
    for (UInt32 t = first; t < first + count; ++t)
    {
        const UInt8* corners = triangles + std::size_t(t) * kSplitTriangleSize;
        float p[3][3];
        std::memcpy(p, corners, sizeof(p));
        const float e1[3] = {p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]};
        const float e2[3] = {p[2][0] - p[0][0], p[2][1] - p[0][1], p[2][2] - p[0][2]};
        const float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                            e1[0] * e2[1] - e1[1] * e2[0]};
        // The sign tells the side of the triangle's plane, so the normal needs no scaling. One
        // triangle with the point in front of it is enough to pick the alternative cell; a
        // triangle without area gives 0 and has no say.
        const float d = (point[0] - p[0][0]) * n[0] + (point[1] - p[0][1]) * n[1] + (point[2] - p[0][2]) * n[2];
        if (d > 0)
            return alternative;
    }
    return value >> 1;
}

// Gives -1 when the point is outside the tile's bounds or the tile has no tree.
SInt32 LocateLeaf(const UInt8* tile, TreeWalker& walker, const float point[3])
{
    float rootMin[3], rootMax[3];
    std::memcpy(rootMin, tile + kBoundsMin, sizeof(rootMin));
    std::memcpy(rootMax, tile + kBoundsMax, sizeof(rootMax));
    const UInt8* splits =
        (Flags(tile) & kTileExplicitSplits) != 0 ? tile + PVSWord(tile, kSplitValuesOrPortals) : nullptr;
    // Start sets every field the walk reads, so a walker fresh from the arena needs no Init.
    TreeWalkerEntry found;
    const PVSTreeCodes codes = Tree(tile);
    if (!walker.Start(codes, rootMin, rootMax, point, found, splits))
        return -1;
    // The node index minus the inner nodes before it is the number of leaves before it: with codes
    // 0, 3, 3, node 2 has rank 1 and is leaf 1.
    return SInt32(UInt32(found.node) - codes.Rank(UInt32(found.node)));
}
} // namespace PVSTile
