// Converts a legacy bit-packed blob into the block format: one scene block whose single leaf owns one tile, the tile
// holding the blob's cell tree in level order with explicit split values, its rows uncompressed (one per view cell
// row of the matrix, one bit per static object) and its leaf-to-row table.

#include "Runtime/Visibility/LegacyPVSReader.h"
#include "Runtime/Visibility/PVSBlockWriter.h"
#include "Runtime/Visibility/PVSData.h"
#include "Runtime/Visibility/PVSTreeCodes.h"

#include <cstring>
#include <deque>

using namespace PVSLayout;

namespace
{
void SetBounds(PVSBlockWriter& block, const float bounds[6])
{
    block.SetFloats(kBoundsMin, bounds, 3);
    block.SetFloats(kBoundsMax, bounds + 3, 3);
}

// The cell tree in level order: codes (axis, 3 for a leaf), split values, and each leaf's cell. False when the nodes
// do not form a tree under node 0 (a child out of range, a node reached twice, axis 3 on an inner node).
bool LevelOrder(const LegacyPVSBlob& blob, std::vector<UInt8>& codes, std::vector<float>& splits,
                std::vector<UInt32>& leafCells)
{
    if (blob.nodeCount == 0)
        return false;
    std::vector<bool> reached(blob.nodeCount, false);
    std::deque<UInt32> queue{0};
    reached[0] = true;
    while (!queue.empty())
    {
        const UInt32 index = queue.front();
        queue.pop_front();
        const UInt32* node = &blob.nodes[std::size_t(index) * 3];
        if (node[0] == 0xC0000000u)
        {
            codes.push_back(3);
            splits.push_back(0.0f);
            leafCells.push_back(node[1]);
            continue;
        }
        const UInt32 axis = node[0] >> 30;
        if (axis == 3)
            return false;
        codes.push_back(UInt8(axis));
        float split;
        std::memcpy(&split, &node[2], 4);
        splits.push_back(split);
        for (const UInt32 child : {node[0] & 0x3FFFFFFFu, node[1]})
        {
            if (child >= blob.nodeCount || reached[child])
                return false;
            reached[child] = true;
            queue.push_back(child);
        }
    }
    return true;
}

// The converted buffer, or nothing when the bytes are no legacy blob or break its limits.
std::vector<UInt8> Convert(const void* bytes, std::size_t size)
{
    if (bytes == nullptr)
        return {};
    LegacyBitReader reader(static_cast<const UInt8*>(bytes), size);
    LegacyPVSBlob blob;
    if (!LegacyPVSReader::ReadHeader(reader, blob) || !LegacyPVSReader::ReadBody(reader, blob))
        return {};

    const UInt32 rowWords = (blob.columnCount + 31) / 32;
    std::vector<UInt32> rows(std::size_t(blob.matrixRows) * rowWords, 0);
    for (UInt32 y = 0; y < blob.matrixRows; ++y)
        for (UInt32 j = 0; j < blob.columnCount; ++j)
        {
            const SInt32 d = blob.columnMap[j];
            if (d >= 0 && UInt32(d) < blob.matrixColumns && blob.MatrixBit(UInt32(d), y))
                rows[std::size_t(y) * rowWords + j / 32] |= 1u << (j % 32);
        }

    std::vector<UInt8> codes;
    std::vector<float> splits;
    std::vector<UInt32> leafCells;
    if (!LevelOrder(blob, codes, splits, leafCells))
        return {};
    std::vector<SInt32> leafRows;
    for (const UInt32 cell : leafCells)
    {
        const SInt32 row = cell < blob.cellCount ? blob.cellToRow[cell] : -1;
        leafRows.push_back(row >= 0 && UInt32(row) < blob.matrixRows ? row : -1);
    }

    PVSBlockWriter tile(kTileBlockSize);
    SetBounds(tile, blob.bounds);
    tile.SetWord(kNodeCount, UInt32(codes.size()));
    tile.Add(kTreeCodes, PVSTreeCodes::Pack(codes));
    tile.Add(kSplitValuesOrPortals, splits);
    tile.Add(kRows, rows);
    tile.Add(kLeafRows, leafRows);
    tile.SetWord(kRowCount, blob.matrixRows | blob.columnCount << 16);
    tile.SetWord(kTileFlagsAndSize, UInt32(tile.Size()) << 8 | kTileStaticSection | kTileExplicitSplits);

    PVSBlockWriter scene(kSceneBlockSize);
    SetBounds(scene, blob.bounds);
    scene.SetWord(kNodeCount, 1);
    scene.Add(kTreeCodes, std::vector<UInt32>{3});
    scene.SetWord(kSceneLeafCount, 1);
    scene.SetWord(kTileCount, 1);
    scene.SetWord(kStaticCount, blob.staticCount);
    scene.SetWord(kBlockBytes, UInt32(scene.Size()));

    PVSBlockWriter top(kHeaderSize);
    top.SetWord(0, kMagic | kCurrentVersion);
    top.Add(kSceneBlock, scene.Bytes());
    const UInt32 tileTable = top.Add(kTileTable, std::vector<UInt32>{0});
    top.Add(tileTable, tile.Bytes());
    top.Add(kObjectTable, blob.staticObjects);
    top.SetWord(kTotalSize, UInt32(top.Size()));
    return top.Bytes();
}
} // namespace

std::size_t PVSData::ConvertedSize(const void* blob, std::size_t size)
{
    return Convert(blob, size).size();
}

bool PVSData::ConvertLegacy(void* out, std::size_t outSize, const void* blob, std::size_t size)
{
    const std::vector<UInt8> converted = Convert(blob, size);
    if (converted.empty() || out == nullptr || outSize < converted.size())
        return false;
    std::memcpy(out, converted.data(), converted.size());
    return true;
}
