// The one structural check of loaded visibility data: every block inside the data, every chunk inside its block,
// every count consistent with the tables it sizes and every stored index inside what it names. After it the lookups
// read without checks of their own.

#include "Runtime/Visibility/PVSData.h"
#include "Runtime/Visibility/PVSRowStore.h"
#include "Runtime/Visibility/PVSTreeCodes.h"

#include <vector>

using namespace PVSLayout;

namespace
{
// A block: its first byte and its size, both inside the data.
struct Block
{
    const UInt8* start;
    UInt64 size;

    UInt32 Word(UInt32 offset) const { return PVSWord(start, offset); }
    // A chunk of bytes at the offset stored in the field: present, word-aligned and inside the block.
    bool Holds(UInt32 offset, UInt64 bytes) const
    {
        return offset != 0 && offset % 4 == 0 && UInt64(offset) + bytes <= size;
    }
    // Same, for an optional chunk (offset 0 is fine).
    bool HoldsOptional(UInt32 offset, UInt64 bytes) const { return offset == 0 || Holds(offset, bytes); }
};

// The tree's codes and directory lie in the block, the directory agrees with the codes, and the codes form a full
// binary tree (every internal node has both children among the nodes). Gives the leaf count.
bool CheckTree(const Block& block, UInt32& leafCount)
{
    const UInt32 nodes = block.Word(kNodeCount);
    const UInt32 offset = block.Word(kTreeCodes);
    leafCount = 0;
    if (nodes == 0)
        return offset == 0 || offset % 4 == 0;
    if (!block.Holds(offset, UInt64(PVSTreeCodes::TotalWordCount(nodes)) * 4))
        return false;
    PVSTreeCodes codes{block.start + offset, nodes};
    UInt32 internal = 0;
    for (UInt32 k = 0; k < nodes; ++k)
    {
        internal += codes.Code(k) != 3 ? 1 : 0;
        // Only the directory's counts at the 16-node boundaries can disagree.
        if ((k + 1) % 16 == 0 && codes.Rank(k) != internal)
            return false;
    }
    if (UInt64(nodes) != 2 * UInt64(internal) + 1)
        return false;
    leafCount = nodes - internal;
    return true;
}

// Every value of an int32 table lies in [low, high), and, when asked, never decreases.
bool CheckInts(const Block& block, UInt32 offset, UInt64 count, SInt64 low, SInt64 high, bool ascending = false)
{
    SInt64 previous = low;
    for (UInt64 i = 0; i < count; ++i)
    {
        const SInt64 v = PVSInt(block.start, offset + i * 4);
        if (v < low || v >= high || (ascending && v < previous))
            return false;
        previous = v;
    }
    return true;
}

// A (first << 12 | count) record range inside a table of element size bytes that runs to the block's end.
bool CheckRange(const Block& block, UInt32 tableOffset, UInt32 word, UInt32 elementSize)
{
    const UInt32 count = word & 0xFFFu, first = word >> 12;
    if (count == 0)
        return true;
    return block.Holds(tableOffset, (UInt64(first) + count) * elementSize);
}

struct SceneFacts
{
    UInt32 leafCount, tileCount, staticCount, portalCount;
};

bool CheckPortal(const UInt8* record, const SceneFacts& scene)
{
    const UInt32 w0 = PVSWord(record, 0);
    if ((w0 & 0x3FFFFFu) >= scene.leafCount || (w0 >> 30) > 2)
        return false;
    // A link names the portal whose open bit it follows.
    return (w0 & (1u << 27)) == 0 || PVSWord(record, 8) < scene.portalCount;
}

bool CheckRecords(const Block& block, UInt32 recordsOffset, UInt32 count, UInt32 portalsOffset, UInt32 objectsOffset,
                  const SceneFacts& scene)
{
    if (count == 0)
        return true;
    if (!block.HoldsOptional(recordsOffset, UInt64(count) * kCellRecordSize))
        return false;
    if (recordsOffset == 0)
        return true;
    for (UInt32 i = 0; i < count; ++i)
    {
        const UInt8* record = block.start + recordsOffset + std::size_t(i) * kCellRecordSize;
        const UInt32 portals = PVSWord(record, 0), objects = PVSWord(record, 4);
        if (!CheckRange(block, portalsOffset, portals, kPortalRecordSize) ||
            !CheckRange(block, objectsOffset, objects, 4))
            return false;
        for (UInt32 p = 0; p < (portals & 0xFFFu); ++p)
        {
            if (!CheckPortal(block.start + portalsOffset + (std::size_t(portals >> 12) + p) * kPortalRecordSize, scene))
                return false;
        }
        if ((objects & 0xFFFu) != 0 &&
            !CheckInts(block, objectsOffset + (objects >> 12) * 4, objects & 0xFFFu, 0, scene.staticCount))
            return false;
    }
    return true;
}

bool CheckRowStore(const Block& tile, UInt32 rowCount, UInt32 rowWords, const SceneFacts& scene, UInt32 regionTotal)
{
    const UInt32 offset = tile.Word(kRows);
    if (!tile.Holds(offset, 8))
        return false;
    const UInt32 params = tile.Word(offset), payloadWords = tile.Word(offset + 4);
    const UInt32 g = (params >> 24) & 31;
    const UInt64 groups = (UInt64(rowCount) + (UInt64(1) << g) - 1) >> g;
    const UInt32 width = payloadWords != 0 ? PVSFloorLog2(payloadWords) + 1 : 0;
    const UInt64 tableWords = (groups * width + 31) / 32;
    // Header, group table, payload and the seven-word trailer.
    if (!tile.Holds(offset, (2 + tableWords + UInt64(payloadWords) + 7) * 4))
        return false;
    const UInt8* table = tile.start + offset + 8;
    UInt32 previous = 0;
    for (UInt64 k = 0; k < groups; ++k)
    {
        const UInt32 start = width != 0 ? PVSReadPackedField(table, UInt32(tableWords), k * width, width) : 0;
        if (start < previous || start > payloadWords)
            return false;
        previous = start;
    }
    if ((PVSWord(tile.start, kTileFlagsAndSize) & kTileGridSection) != 0)
    {
        const UInt32 counts = tile.Word(UInt32(offset + (2 + tableWords + payloadWords + 6) * 4));
        if (UInt64(counts & 0xFF) * ((counts >> 8) & 0xFF) * ((counts >> 16) & 0xFF) > kMaxGridCells)
            return false;
    }
    // A row must fit the widest row the query keeps: its object and region sections and a full grid.
    return rowWords <= (scene.staticCount + 31) / 32 + (regionTotal + 31) / 32 + kMaxGridCells / 32;
}

bool CheckTile(const Block& tile, const SceneFacts& scene, UInt32 regionTotal)
{
    UInt32 leaves = 0;
    if (!CheckTree(tile, leaves))
        return false;
    const UInt32 flags = tile.Word(kTileFlagsAndSize) & 0xFFu;
    const UInt32 cells = tile.Word(kTileCounts) & 0xFFFFu, regions = tile.Word(kTileCounts) >> 16;
    const UInt32 nodes = tile.Word(kNodeCount);
    const bool packed = (flags & kTileCompressed) != 0;
    if ((flags & kTileExplicitSplits) != 0 && nodes != 0 &&
        !tile.Holds(tile.Word(kSplitValuesOrPortals), UInt64(nodes) * 4))
        return false;

    // Region starts and the leaf-to-cell table.
    UInt32 splitLeaves = 0;
    const UInt32 cellTable = tile.Word(kRegionStarts);
    if (cellTable != 0)
    {
        const UInt32 width = PVSTile::PackedCellWidth(cells);
        const UInt64 tableBytes = packed ? (UInt64(leaves) * width + 31) / 32 * 4 : UInt64(leaves) * 4;
        if (!tile.Holds(cellTable, UInt64(regions) * 4 + tableBytes) ||
            !CheckInts(tile, cellTable, regions, 0, SInt64(cells) + 1, true))
            return false;
        for (UInt32 leaf = 0; leaf < leaves; ++leaf)
        {
            const SInt32 value = PVSTile::GetLeafValue(tile.start, leaf);
            if (value == -1)
                continue;
            if (value < 0 || UInt32(value >> 1) >= cells)
                return false;
            splitLeaves += UInt32(value & 1);
        }
    }
    if (splitLeaves != 0)
    {
        const UInt32 records = tile.Word(kSplitLeaves), triangles = tile.Word(kSplitTriangles);
        if (!tile.Holds(records, UInt64(splitLeaves) * kSplitLeafRecordSize))
            return false;
        for (UInt32 s = 0; s < splitLeaves; ++s)
        {
            const UInt8* record = tile.start + records + std::size_t(s) * kSplitLeafRecordSize;
            const UInt64 first = PVSWord(record, 0), count = PVSWord(record, 4);
            const SInt32 alternative = PVSInt(record, 8);
            if (alternative < 0 || UInt32(alternative) >= cells)
                return false;
            if (count != 0 && !tile.Holds(triangles, (first + count) * kSplitTriangleSize))
                return false;
        }
    }

    // Cells, their portals (plain tiles keep them where explicit splits are not) and objects.
    const UInt32 portals = (flags & kTileExplicitSplits) == 0 ? tile.Word(kSplitValuesOrPortals) : 0;
    if (!CheckRecords(tile, tile.Word(kCellRecords), cells, portals, tile.Word(kCellObjects), scene))
        return false;
    if (!tile.HoldsOptional(tile.Word(kCellBoxes), UInt64(cells) * kCellBoxSize))
        return false;

    // Rows and the leaf-to-row table.
    const UInt32 rowCount = tile.Word(kRowCount) & 0xFFFFu;
    const UInt32 rowWords = PVSRowStore::RowWords(tile.start);
    const UInt32 leafRows = tile.Word(kLeafRows);
    // The cell stage reads the static and region sections of every row.
    const UInt64 sectionWords = ((flags & kTileStaticSection) != 0 ? (UInt64(scene.staticCount) + 31) / 32 : 0) +
                                ((flags & kTileRegionSection) != 0 ? (UInt64(regionTotal) + 31) / 32 : 0);
    if (rowCount != 0 && rowWords < sectionWords)
        return false;
    if (leafRows != 0 && rowCount != 0)
    {
        const PVSBitArrayView view = PVSTile::LeafRowView(tile.start, leaves);
        if (!tile.Holds(leafRows, UInt64(view.wordCount) * 4))
            return false;
        for (UInt32 leaf = 0; leaf < leaves; ++leaf)
        {
            const SInt32 row = PVSTile::LeafRow(tile.start, leaf, view);
            if (row < -1 || row >= SInt32(rowCount))
                return false;
        }
        if (packed)
            return CheckRowStore(tile, rowCount, rowWords, scene, regionTotal);
        return tile.Holds(tile.Word(kRows), UInt64(rowCount) * rowWords * 4);
    }
    return true;
}
} // namespace

int PVSData::CheckStructure(const UInt8* buffer, std::size_t size)
{
    const Block top{buffer, size};
    if (size < kHeaderSize || size % 4 != 0)
        return kPVSDamaged;
    const UInt32 sceneOffset = top.Word(kSceneBlock);
    if (!top.Holds(sceneOffset, kSceneBlockSize))
        return kPVSDamaged;
    const UInt32 sceneBytes = PVSWord(buffer + sceneOffset, kBlockBytes);
    if (sceneBytes < kSceneBlockSize || !top.Holds(sceneOffset, sceneBytes))
        return kPVSDamaged;
    const Block scene{buffer + sceneOffset, sceneBytes};

    SceneFacts facts;
    if (!CheckTree(scene, facts.leafCount) || facts.leafCount != scene.Word(kSceneLeafCount))
        return kPVSDamaged;
    facts.tileCount = scene.Word(kTileCount);
    facts.staticCount = scene.Word(kStaticCount);
    facts.portalCount = scene.Word(kPortalCount);
    if (SInt32(facts.staticCount) < 0 || SInt32(facts.portalCount) < 0 || SInt32(facts.tileCount) < 0)
        return kPVSDamaged;

    // Scene-wide tables of the top header.
    if (facts.staticCount != 0 && !top.Holds(top.Word(kObjectTable), UInt64(facts.staticCount) * 4))
        return kPVSDamaged;
    if (facts.staticCount != 0 && !CheckInts(top, top.Word(kObjectTable), facts.staticCount, 0, SInt64(1) << 31))
        return kPVSDamaged;
    if (facts.portalCount != 0 && top.Word(kPortalTable) != 0 &&
        (!top.Holds(top.Word(kPortalTable), UInt64(facts.portalCount) * 4) ||
         !CheckInts(top, top.Word(kPortalTable), facts.portalCount, 0, SInt64(1) << 31)))
        return kPVSDamaged;
    if (facts.tileCount != 0 && !top.Holds(top.Word(kTileTable), UInt64(facts.tileCount) * 4))
        return kPVSDamaged;

    // Per-entry positions, per-leaf entries, object bounds and the unassigned list.
    const UInt64 entries = UInt64(facts.tileCount) + 1;
    UInt32 regionTotal = 0, cellTotal = 0;
    for (UInt32 field : {kRegionPositions, kCellPositions})
    {
        const UInt32 offset = scene.Word(field);
        if (offset == 0)
            continue;
        if (!scene.Holds(offset, entries * 4) || !CheckInts(scene, offset, entries, 0, SInt64(1) << 31, true))
            return kPVSDamaged;
        (field == kRegionPositions ? regionTotal : cellTotal) = PVSWord(scene.start, offset + facts.tileCount * 4);
    }
    (void)cellTotal;
    const UInt32 firstEntries = scene.Word(kLeafFirstEntry);
    if (firstEntries != 0 && (!scene.Holds(firstEntries, UInt64(facts.leafCount) * 4) ||
                              !CheckInts(scene, firstEntries, facts.leafCount, 0, SInt64(facts.tileCount) + 1, true)))
        return kPVSDamaged;
    if (!scene.HoldsOptional(scene.Word(kObjectBounds), UInt64(facts.staticCount) * kObjectBoundsSize))
        return kPVSDamaged;
    const UInt32 unassigned = scene.Word(kUnassignedCount);
    if (unassigned != 0 && (!scene.Holds(scene.Word(kUnassignedList), UInt64(unassigned) * 4) ||
                            !CheckInts(scene, scene.Word(kUnassignedList), unassigned, 0, facts.staticCount)))
        return kPVSDamaged;
    if (!CheckRecords(scene, scene.Word(kRegionRecords), regionTotal, scene.Word(kRegionPortals),
                      scene.Word(kRegionObjects), facts))
        return kPVSDamaged;

    // Tiles.
    for (UInt32 i = 0; i < facts.tileCount; ++i)
    {
        const UInt32 offset = PVSWord(buffer, top.Word(kTileTable) + std::size_t(i) * 4);
        if (offset == 0)
            continue;
        if (!top.Holds(offset, kTileBlockSize))
            return kPVSDamaged;
        const UInt32 tileBytes = PVSWord(buffer + offset, kTileFlagsAndSize) >> 8;
        if (tileBytes < kTileBlockSize || !top.Holds(offset, tileBytes))
            return kPVSDamaged;
        if (!CheckTile(Block{buffer + offset, tileBytes}, facts, regionTotal))
            return kPVSDamaged;
    }
    return kPVSValid;
}
