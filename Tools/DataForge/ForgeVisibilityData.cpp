/*
 * Serialises a description of baked visibility data into the byte blocks a reader expects. The
 * scene block is completed first and copied into the top block, then each tile is built on its own
 * and appended, with its offset stored in the tile table. Block sizes are written only after the
 * last section has been added, and the byte order is swapped once at the very end. Compressed
 * tiles route their rows through the row store, which in turn uses the byte codes and the bit
 * packer.
 */
#include "Tools/DataForge/ForgeVisibilityData.h"

#include "Runtime/Visibility/PVSBlockWriter.h"
#include "Runtime/Visibility/PVSData.h"
#include "Runtime/Visibility/PVSTreeCodes.h"

#include <algorithm>
#include <cstring>

using namespace PVSLayout;

namespace
{
// Packs values back to back, lowest bit first, letting a field run over into the next word. Values
// 1, 2, 3 at width 3 give 1 | 2 << 3 | 3 << 6 = 0xD1. Bits at or above width are dropped.
std::vector<UInt32> PackFields(const std::vector<UInt32>& values, UInt32 width)
{
    // The product is taken in 64 bits so it cannot wrap, then rounded up to whole words. Width 0
    // gives no words.
    std::vector<UInt32> words(std::size_t((UInt64(values.size()) * width + 31) / 32), 0);
    for (std::size_t i = 0; i < values.size(); ++i)
    {
        for (UInt32 b = 0; b < width; ++b)
        {
            if ((values[i] >> b & 1u) != 0)
            {
                const UInt64 bit = UInt64(i) * width + b;
                words[bit / 32] |= 1u << (bit % 32);
            }
        }
    }
    return words;
}

UInt32 LeafCountOf(const std::vector<UInt8>& codes)
{
    return UInt32(std::count(codes.begin(), codes.end(), UInt8(3)));
}

// The bounds and the split tree, laid out alike in the scene block and the tile blocks.
void WriteBoundsAndTree(PVSBlockWriter& block, const std::array<float, 3>& minimum, const std::array<float, 3>& maximum,
                        const std::vector<UInt8>& codes)
{
    block.SetFloats(kBoundsMin, minimum.data(), 3);
    block.SetFloats(kBoundsMax, maximum.data(), 3);
    block.SetWord(kNodeCount, UInt32(codes.size()));
    block.Add(kTreeCodes, ForgeTreeCodes(codes));
}

// Builds one tile block by itself; its section offsets do not depend on where the caller later
// places it.
std::vector<UInt8> ForgeTile(const ForgedVisibilityTile& tile)
{
    PVSBlockWriter block(kTileBlockSize);
    WriteBoundsAndTree(block, tile.minimum, tile.maximum, tile.treeCodes);
    block.SetWord(kTileIdentity, tile.identity);
    // Two 16-bit halves: region count above, cell count below. A cellCount of 65536 or more would
    // spill into the region count.
    block.SetWord(kTileCounts, (UInt32(tile.regionStarts.size()) << 16) | tile.cellCount);
    const UInt32 rowCount = UInt32(tile.rows.size());
    block.SetWord(kRowCount, rowCount | (tile.columnCount << 16));
    UInt32 flags = tile.sectionFlags;
    if (tile.compressed)
        flags |= kTileCompressed;
    if (!tile.splitValues.empty())
        flags |= kTileExplicitSplits;

    // Region starts followed at once by the leaf-to-cell table.
    std::vector<UInt32> cellTable(tile.regionStarts.begin(), tile.regionStarts.end());
    // The packed form uses as few bits as the cell count allows; the plain form spends a word per
    // leaf. In the plain form, cell 5 with its split bit is value 11, stored as 5 << 4 | 1 = 81,
    // and reads back as 81 >> 3 | 1 = 11.
    if (tile.compressed)
    {
        // One bit for the split flag on top of the cell number's bits. Five cells give width 4:
        // the largest value is 4 << 1 | 1 = 9, so all ones, 15, stays free to mean no cell. Zero
        // cells have no logarithm and take width 2.
        const UInt32 width = tile.cellCount == 0 ? 2 : PVSFloorLog2(tile.cellCount) + 2;
        std::vector<UInt32> fields;
        for (SInt32 value : tile.leafCells)
            fields.push_back(value == -1 ? (1u << width) - 1 : UInt32(value));
        const std::vector<UInt32> packed = PackFields(fields, width);
        cellTable.insert(cellTable.end(), packed.begin(), packed.end());
    }
    else
    {
        // The stored word w reads as (w >> 3) | (w & 1).
        for (SInt32 value : tile.leafCells)
            cellTable.push_back(value == -1 ? UInt32(-1) : (UInt32(value >> 1) << 4) | UInt32(value & 1));
    }
    // A tile without leaf cells stores no region starts either, since both share this section.
    if (!tile.leafCells.empty())
        block.Add(kRegionStarts, cellTable);
    std::vector<UInt32> records;
    for (const ForgedVisibilityTile::SplitLeaf& leaf : tile.splitLeaves)
    {
        records.push_back(leaf.firstTriangle);
        records.push_back(leaf.triangleCount);
        records.push_back(UInt32(leaf.alternativeCell));
    }
    block.Add(kSplitLeaves, records);
    block.Add(kSplitTriangles, tile.splitTriangles);
    block.Add(kSplitValuesOrPortals, tile.splitValues);
    if (!tile.cells.empty())
    {
        std::vector<UInt32> cellRecords, portals;
        std::vector<SInt32> objects;
        for (const ForgedCell& cell : tile.cells)
        {
            // Holds the index of the cell's first portal and its portal count, so it must be taken
            // before this cell's portals are appended. A portal is four words: after a first cell
            // with two portals, a second cell with one gets 8 / 4 << 12 | 1 = 0x2001. The count
            // must stay below 4096.
            cellRecords.push_back(UInt32(portals.size() / 4) << 12 | UInt32(cell.portals.size()));
            // Same packing for objects, which are one word each; the insert below must come after
            // it.
            cellRecords.push_back(UInt32(objects.size()) << 12 | UInt32(cell.objects.size()));
            cellRecords.push_back(0);
            objects.insert(objects.end(), cell.objects.begin(), cell.objects.end());
            for (const ForgedPortal& p : cell.portals)
            {
                // Bits 0-21 hold the target leaf, 22-25 the place, 26 and 27 the two flags, 29 the
                // side and 30-31 the axis. Nothing is masked, so a place above 15 would overwrite
                // the flags.
                portals.push_back(p.targetLeaf | p.place << 22 | UInt32(p.crossTile) << 26 | UInt32(p.link) << 27 |
                                  p.side << 29 | p.axis << 30);
                portals.push_back(p.plane | p.targetCell << 16);
                // A link has no rectangle, so its portal state index takes the word of the first
                // range.
                portals.push_back(p.link ? p.portalIndex : p.low1 | p.high1 << 16);
                portals.push_back(p.low2 | p.high2 << 16);
            }
        }
        block.Add(kCellRecords, cellRecords);
        // Explicit split values already occupy this section's header field, so portals are left
        // out when there are any.
        if (tile.splitValues.empty())
            block.Add(kSplitValuesOrPortals, portals);
        block.Add(kCellObjects, objects);
    }

    // Rows and the leaf-to-row table.
    const UInt32 rowWords = (tile.columnCount + 31) / 32;
    if (rowCount != 0)
    {
        if (tile.compressed)
        {
            // Five rows give width 3: rows 0 to 4 fit and all ones, 7, is left to mean no row.
            const UInt32 width = PVSFloorLog2(rowCount) + 1;
            std::vector<UInt32> fields;
            for (SInt32 row : tile.leafRows)
                fields.push_back(row == -1 ? (1u << width) - 1 : UInt32(row));
            block.Add(kLeafRows, PackFields(fields, width));
            std::array<UInt32, 7> trailer{};
            // Copies the six floats bit for bit into the word array, 24 bytes.
            std::memcpy(trailer.data(), tile.gridBounds.data(), 6 * 4);
            // Counts 4, 2, 3 become 0x030204. The first two must fit in 8 bits.
            trailer[6] = tile.gridCounts[0] | (tile.gridCounts[1] << 8) | (tile.gridCounts[2] << 16);
            block.Add(kRows, ForgeRowStore(tile.rows, tile.columnCount, tile.store, trailer));
        }
        else
        {
            // The conversion to unsigned turns -1 into 0xFFFFFFFF.
            std::vector<UInt32> table(tile.leafRows.begin(), tile.leafRows.end());
            block.Add(kLeafRows, table);
            std::vector<UInt32> rows;
            for (const std::vector<UInt32>& row : tile.rows)
            {
                // Short rows are filled with zeros and long ones cut, so row r starts at word r *
                // rowWords.
                for (UInt32 w = 0; w < rowWords; ++w)
                    rows.push_back(w < row.size() ? row[w] : 0);
            }
            block.Add(kRows, rows);
        }
    }
    // Has to be last, as it records the finished size above the 8 flag bits; a tile must stay
    // below 2^24 bytes.
    block.SetWord(kTileFlagsAndSize, (UInt32(block.Bytes().size()) << 8) | flags);
    return block.Bytes();
}
} // namespace

// Level n contributes 2^n equal codes. Depth 2 gives 0, 1, 1, 3, 3, 3, 3; depth 0 gives a single
// leaf.
std::vector<UInt8> ForgeBalancedTreeCodes(UInt32 depth)
{
    std::vector<UInt8> codes;
    for (UInt32 level = 0; level <= depth; ++level)
        codes.insert(codes.end(), std::size_t(1) << level, level == depth ? UInt8(3) : UInt8(level % 3));
    return codes;
}

std::vector<UInt32> ForgeTreeCodes(const std::vector<UInt8>& codes)
{
    return PVSTreeCodes::Pack(codes);
}

// Halves the box at its midpoint along the level's axis and visits the lower half first. Boxes are
// appended, so the caller passes an empty vector and leaves level at 0. Depth 1 over the unit box
// gives x from 0 to 0.5, then 0.5 to 1.
void ForgeBalancedTreeLeafBoxes(UInt32 depth, const std::array<float, 3>& minimum, const std::array<float, 3>& maximum,
                                std::vector<std::array<float, 6>>& boxes, UInt32 level)
{
    if (level == depth)
    {
        boxes.push_back({minimum[0], minimum[1], minimum[2], maximum[0], maximum[1], maximum[2]});
        return;
    }
    const UInt32 axis = level % 3;
    const float split = (minimum[axis] + maximum[axis]) * 0.5f;
    std::array<float, 3> lowMaximum = maximum, highMinimum = minimum;
    lowMaximum[axis] = split;
    highMinimum[axis] = split;
    ForgeBalancedTreeLeafBoxes(depth, minimum, lowMaximum, boxes, level + 1);
    ForgeBalancedTreeLeafBoxes(depth, highMinimum, maximum, boxes, level + 1);
}

// Emits two kinds of byte. With the top bit set it is a run: 0x40 holds the bit value and the low
// six bits the length in units. Otherwise it carries seven literal bits, lowest first. With unit
// 4, the 32 bits of 0x0000000F become 0xC1 (four ones) and 0x87 (28 zeros).
void ForgeByteCodes(const std::vector<UInt32>& bits, UInt32 bitCount, UInt32 unit, std::vector<UInt8>& codes)
{
    // Reads past the end count as 0, which lets the last literal cover fewer than seven real bits.
    auto bitAt = [&](UInt32 i) { return i < bitCount && (bits[i / 32] >> (i % 32) & 1u) != 0; };
    // Codes until the bits are covered and no further, so the decoder reads exactly this delta's codes.
    for (UInt32 i = 0; i < bitCount;)
    {
        UInt32 run = 1;
        while (i + run < bitCount && bitAt(i + run) == bitAt(i))
            ++run;
        if (unit != 0 && run >= unit)
        {
            // Six bits limit a code to 63 units. What is left of the run starts the next code: a
            // run of 10 with unit 4 codes 8 bits and leaves 2.
            const UInt32 units = std::min<UInt32>(63, run / unit);
            codes.push_back(UInt8(0x80 | (bitAt(i) ? 0x40 : 0) | units));
            i += units * unit;
            continue;
        }
        UInt8 literal = 0;
        for (UInt32 b = 0; b < 7; ++b)
            literal |= UInt8(bitAt(i + b) ? 1u << b : 0u);
        codes.push_back(literal);
        i += 7;
    }
}

// Encodes each row as the XOR with the row before it in its group. Groups start on a word boundary
// and are listed in the group table, so one can be decoded without those before it.
std::vector<UInt32> ForgeRowStore(const std::vector<std::vector<UInt32>>& rows, UInt32 columnCount,
                                  const ForgedRowStoreSettings& settings, const std::array<UInt32, 7>& trailer)
{
    const UInt32 rowWords = (columnCount + 31) / 32;
    // Pads the pending codes with zero bytes to a whole word, appends them lowest byte first and
    // empties the buffer for the next group.
    auto toWords = [](std::vector<UInt8>& codes, std::vector<UInt32>& payload)
    {
        while (codes.size() % 4 != 0)
            codes.push_back(0);
        for (std::size_t i = 0; i < codes.size(); i += 4)
            payload.push_back(UInt32(codes[i]) | UInt32(codes[i + 1]) << 8 | UInt32(codes[i + 2]) << 16 |
                              UInt32(codes[i + 3]) << 24);
        codes.clear();
    };
    auto rowWord = [&](std::size_t r, UInt32 w) { return w < rows[r].size() ? rows[r][w] : 0u; };

    std::vector<UInt32> payload;
    std::vector<UInt8> codes;
    std::vector<UInt32> mask(rowWords, 0);
    UInt32 active = columnCount;
    if (settings.activeColumnMask)
    {
        for (std::size_t r = 0; r < rows.size(); ++r)
            for (UInt32 w = 0; w < rowWords; ++w)
                mask[w] |= rowWord(r, w);
        active = 0;
        for (UInt32 c = 0; c < columnCount; ++c)
            active += mask[c / 32] >> (c % 32) & 1u;
        // The mask leads the payload, so with a mask the first group's start is not 0 unless there
        // are no columns.
        ForgeByteCodes(mask, rowWords * 32, settings.unit, codes);
        toWords(codes, payload);
    }
    std::vector<UInt32> groupStarts;
    const std::size_t groupSize = std::size_t(1) << settings.groupShift;
    for (std::size_t first = 0; first < rows.size(); first += groupSize)
    {
        groupStarts.push_back(UInt32(payload.size()));
        // Starting from zeros means the first row of a group is stored whole.
        std::vector<UInt32> previous(rowWords, 0);
        for (std::size_t r = first; r < std::min(rows.size(), first + groupSize); ++r)
        {
            std::vector<UInt32> delta;
            for (UInt32 w = 0; w < rowWords; ++w)
            {
                // The delta must be taken before previous is replaced: row 1010 after row 1100
                // gives 0110.
                delta.push_back(rowWord(r, w) ^ previous[w]);
                previous[w] = rowWord(r, w);
            }
            if (settings.activeColumnMask)
            {
                // One bit per active column, packed in column order.
                std::vector<UInt32> compact((active + 31) / 32, 0);
                // Counts active columns only: if columns 1, 4 and 9 are active, their bits land at
                // 0, 1 and 2.
                UInt32 k = 0;
                for (UInt32 c = 0; c < columnCount; ++c)
                {
                    if ((mask[c / 32] >> (c % 32) & 1u) == 0)
                        continue;
                    if ((delta[c / 32] >> (c % 32) & 1u) != 0)
                        compact[k / 32] |= 1u << (k % 32);
                    ++k;
                }
                ForgeByteCodes(compact, UInt32(compact.size()) * 32, settings.unit, codes);
            }
            else
                ForgeByteCodes(delta, rowWords * 32, settings.unit, codes);
        }
        toWords(codes, payload);
    }
    const UInt32 payloadWords = UInt32(payload.size());
    // Wide enough for any offset up to the payload length: 20 words give width 5. An empty payload
    // has no logarithm and gets no table.
    const UInt32 width = payloadWords != 0 ? PVSFloorLog2(payloadWords) + 1 : 0;
    // The defaults give 0x02040000: group shift 2, unit 4, no mask. The unit has 8 bits here.
    std::vector<UInt32> store{(settings.groupShift << 24) | ((settings.unit & 0xFF) << 16) |
                                  (settings.activeColumnMask ? 1u : 0u),
                              payloadWords};
    const std::vector<UInt32> table = PackFields(groupStarts, width);
    store.insert(store.end(), table.begin(), table.end());
    store.insert(store.end(), payload.begin(), payload.end());
    store.insert(store.end(), trailer.begin(), trailer.end());
    return store;
}

std::vector<UInt8> ForgeVisibilityData(const ForgedVisibilityData& data)
{
    PVSBlockWriter scene(kSceneBlockSize);
    WriteBoundsAndTree(scene, data.minimum, data.maximum, data.sceneTreeCodes);
    scene.SetWord(kSceneLeafCount, LeafCountOf(data.sceneTreeCodes));
    scene.SetWord(kTileCount, UInt32(data.tiles.size()));
    scene.SetWord(kStaticCount, UInt32(data.objectTable.size()));
    scene.SetWord(kPortalCount, UInt32(data.portalTable.size()));
    scene.SetWord(kUnassignedCount, UInt32(data.unassignedObjects.size()));
    scene.Add(kRegionPositions, data.regionPositions);
    scene.Add(kCellPositions, data.cellPositions);
    scene.Add(kLeafFirstEntry, data.leafFirstEntry);
    // Each box takes eight floats, as both corners are padded with a fourth component of 1.
    std::vector<float> bounds;
    for (const std::array<float, 6>& box : data.objectBounds)
        bounds.insert(bounds.end(), {box[0], box[1], box[2], 1.0f, box[3], box[4], box[5], 1.0f});
    scene.Add(kObjectBounds, bounds);
    scene.Add(kUnassignedList, data.unassignedObjects);
    scene.SetWord(kBlockBytes, UInt32(scene.Bytes().size()));

    PVSBlockWriter top(kHeaderSize);
    top.SetWord(0, kMagic | data.version);
    top.Add(kSceneBlock, scene.Bytes());
    // Zeros reserve the table before the tiles exist; an entry without a tile keeps its 0.
    std::vector<UInt32> tileTable(data.tiles.size(), 0);
    const UInt32 tableOffset = top.Add(kTileTable, tileTable);
    for (std::size_t i = 0; i < data.tiles.size(); ++i)
    {
        if (!data.tiles[i].has_value())
            continue;
        // The tile table's entry is the tile block's offset from the top header.
        const UInt32 offset = top.Add(tableOffset + UInt32(i) * 4, ForgeTile(*data.tiles[i]));
        (void)offset;
    }
    top.Add(kObjectTable, data.objectTable);
    top.Add(kPortalTable, data.portalTable);
    std::vector<UInt8>& bytes = top.Bytes();
    // Goes in after the last section but before the swap, which turns the whole buffer, this word
    // included, to the other byte order.
    top.SetWord(kTotalSize, UInt32(bytes.size()));
    if (data.bigEndian)
        PVSData::SwapWords(bytes.data(), bytes.size());
    return bytes;
}
