/*
 * Finds what a camera position can see from baked rows, and lists objects by frustum test where no
 * row is consulted. Run walks from the scene leaf to its tile, then to the leaf within the tile,
 * that leaf's row index and the row's words, and returns a distinct status where a step fails.
 * ApplyRow then merges the row into whichever outputs are present. The lookups borrow a tree
 * walker from the query's memory and rewind it before returning.
 */
#include "Runtime/Visibility/CellStage.h"

#include "Runtime/Visibility/OcclusionQuery.h"
#include "Runtime/Visibility/PVSData.h"
#include "Runtime/Visibility/PVSRowStore.h"
#include "Runtime/Visibility/PVSTreeCodes.h"

#include <cstring>

using namespace PVSLayout;

namespace
{
// Returns the old state of the bit and leaves it set. Index 37 is bit 5 of word 1.
inline bool TestAndSet(UInt32* bits, UInt32 i)
{
    const UInt32 bit = 1u << (i & 31);
    const bool was = (bits[i >> 5] & bit) != 0;
    bits[i >> 5] |= bit;
    return was;
}

inline UInt32 WordsOf(UInt32 bits)
{
    // Rounds up, so 0 gives 0 and 33 gives 2. The sum is 64-bit because adding 31 to a count near
    // 2^32 would wrap.
    return UInt32((UInt64(bits) + 31) / 32);
}
} // namespace

SInt32 OcclusionQuery::SceneLeafOf(const float point[3])
{
    if (sceneBlock == nullptr)
        return -1;
    TreeWalker* walker = static_cast<TreeWalker*>(Allocate(kTreeWalkerArenaBytes));
    if (walker == nullptr)
        return -1;
    float rootMin[3], rootMax[3];
    std::memcpy(rootMin, sceneBlock + kBoundsMin, sizeof(rootMin));
    std::memcpy(rootMax, sceneBlock + kBoundsMax, sizeof(rootMax));
    PVSTreeCodes codes;
    codes.words = sceneBlock + PVSWord(sceneBlock, kTreeCodes);
    codes.nodeCount = PVSWord(sceneBlock, kNodeCount);
    TreeWalkerEntry found;
    SInt32 leaf = -1;
    // Tree nodes share one numbering; subtracting the node's rank turns it into a leaf number. If
    // the walk finds nothing, leaf stays -1.
    if (walker->Start(codes, rootMin, rootMax, point, found))
        leaf = SInt32(UInt32(found.node) - codes.Rank(UInt32(found.node)));
    // Reached whether or not a leaf was found, so the walker's memory is returned on both
    // outcomes.
    Rewind(walker);
    return leaf;
}

SInt32 OcclusionQuery::EntryOfLeaf(SInt32 sceneLeaf) const
{
    if (sceneLeaf < 0 || sceneBlock == nullptr)
        return -1;
    const UInt32 firstEntries = PVSWord(sceneBlock, kLeafFirstEntry);
    // The remap table applies only when leaf and tile counts differ and a table exists; otherwise
    // the leaf number is itself the entry.
    if (GetSceneLeafCount() != PVSWord(sceneBlock, kTileCount) && firstEntries != 0)
    {
        if (UInt32(sceneLeaf) >= GetSceneLeafCount())
            return -1;
        return PVSInt(sceneBlock, firstEntries + std::size_t(sceneLeaf) * 4);
    }
    return sceneLeaf;
}

UInt32 OcclusionQuery::FirstCellOfEntry(UInt32 entry) const
{
    const UInt32 positions = sceneBlock != nullptr ? PVSWord(sceneBlock, kCellPositions) : 0;
    // An entry equal to the tile count is accepted, so the end of the last entry's cells can be
    // looked up as well. An absent table gives 0.
    if (positions == 0 || entry > PVSWord(sceneBlock, kTileCount))
        return 0;
    return PVSWord(sceneBlock, positions + std::size_t(entry) * 4);
}

const UInt8* OcclusionQuery::TileOfLeaf(SInt32 sceneLeaf) const
{
    const SInt32 entry = EntryOfLeaf(sceneLeaf);
    if (entry < 0 || tileTable == nullptr)
        return nullptr;
    const UInt32 offset = tileTable->Word(UInt32(entry));
    // Offset 0 marks an entry without a tile; other offsets count bytes from the start of the
    // data.
    return offset != 0 ? data->Bytes() + offset : nullptr;
}

SInt32 OcclusionQuery::TileLeafOf(const UInt8* tile, const float point[3])
{
    TreeWalker* walker = static_cast<TreeWalker*>(Allocate(kTreeWalkerArenaBytes));
    if (walker == nullptr)
        return -1;
    const SInt32 leaf = PVSTile::LocateLeaf(tile, *walker, point);
    Rewind(walker);
    return leaf;
}

bool OcclusionQuery::ObjectInFrustum(UInt32 index, const CameraFrame& frame) const
{
    const UInt32 bounds = PVSWord(sceneBlock, kObjectBounds);
    // Without a bounds table nothing can be culled, so every object passes.
    if (bounds == 0)
        return true;
    float box[8];
    std::memcpy(box, sceneBlock + bounds + std::size_t(index) * kObjectBoundsSize, sizeof(box));
    // The stored w components are not trusted to be 1.
    box[3] = box[7] = 1.0f;
    // With both w at 1, the plane's constant counts exactly once in the distance.
    return frame.BoxInsidePair(box);
}

void OcclusionQuery::ListUnassignedObjects(VisibleIndexBuffer& visible, const CameraFrame& frame,
                                           const UInt32* skipBits) const
{
    const UInt32 list = PVSWord(sceneBlock, kUnassignedList);
    const UInt32 count = PVSWord(sceneBlock, kUnassignedCount);
    if (list == 0)
        return;
    const int staticCount = int(GetStaticObjectCount());
    for (UInt32 i = 0; i < count; ++i)
    {
        const SInt32 c = PVSInt(sceneBlock, list + std::size_t(i) * 4);
        // The range check comes before the skip test because c indexes skipBits.
        if (c < 0 || c >= staticCount)
            continue;
        if (skipBits != nullptr && (skipBits[UInt32(c) >> 5] >> (UInt32(c) & 31) & 1u) != 0)
            continue;
        if (ObjectInFrustum(UInt32(c), frame))
            visible.Append(c, staticCount);
    }
}

void OcclusionQuery::ListFrustumObjects(VisibleIndexBuffer& visible, const CameraFrame& frame) const
{
    const UInt32 staticCount = GetStaticObjectCount();
    // Tests each static object in index order, with no tree or skip bits to shorten the loop.
    for (UInt32 i = 0; i < staticCount; ++i)
        if (ObjectInFrustum(i, frame))
            visible.Append(SInt32(i), int(staticCount));
}

namespace CellStage
{
void ApplyRow(const UInt32* row, CellStageOutputs& outputs, UInt32 staticCount, UInt32 regionCount, UInt32 flags)
{
    // Sections follow each other as static, region, grid, and an absent one takes no words. With
    // 40 objects and 10 regions the grid starts at word 2 + 1 = 3, or at word 1 without the static
    // section.
    const UInt32 staticWords = (flags & kTileStaticSection) != 0 ? WordsOf(staticCount) : 0;
    const UInt32 regionWords = (flags & kTileRegionSection) != 0 ? WordsOf(regionCount) : 0;
    if (outputs.visible != nullptr || outputs.seen != nullptr)
    {
        for (UInt32 i = 0; i < staticCount; ++i)
        {
            // A tile without a static section treats every object as visible, and row is not read
            // for it.
            if ((flags & kTileStaticSection) != 0 && (row[i >> 5] >> (i & 31) & 1u) == 0)
                continue;
            // Comes after the row test, so only objects this row shows are marked; marking earlier
            // would hide them from a later row.
            if (outputs.seen != nullptr && TestAndSet(outputs.seen, i))
                continue;
            if (outputs.visible != nullptr)
                outputs.visible->Append(SInt32(i), int(staticCount));
        }
    }
    if (outputs.regionBits != nullptr)
    {
        // Bits already set are kept and the row's are added. Without a region section whole words
        // are filled, including bits past regionCount.
        for (UInt32 w = 0; w < WordsOf(regionCount); ++w)
            outputs.regionBits[w] =
                (flags & kTileRegionSection) != 0 ? outputs.regionBits[w] | row[staticWords + w] : 0xFFFFFFFFu;
    }
    if (outputs.area != nullptr)
    {
        VisibilityGrid& grid = outputs.area->grid;
        // The first factor is widened so the product is formed in 64 bits.
        const SInt64 cells = SInt64(grid.nx) * grid.ny * grid.nz;
        if (cells <= 0)
            return;
        const UInt32* section = row + staticWords + regionWords;
        for (UInt32 w = 0; w < WordsOf(UInt32(cells)); ++w)
            grid.bits[w] = (flags & kTileGridSection) != 0 ? grid.bits[w] | section[w] : 0xFFFFFFFFu;
    }
}

int Run(OcclusionQuery& query, const CameraFrame& frame, CellStageOutputs& outputs)
{
    const SInt32 sceneLeaf = query.SceneLeafOf(frame.position);
    if (sceneLeaf < 0)
        return kCellStageOutside;
    const UInt8* tile = query.TileOfLeaf(sceneLeaf);
    if (tile == nullptr)
        return kCellStageNoTile;
    const SInt32 tileLeaf = query.TileLeafOf(tile, frame.position);
    if (tileLeaf < 0)
        return kCellStageOutside;
    const PVSBitArrayView leafRows = PVSTile::LeafRowView(tile, PVSTile::LeafCount(tile));
    if (leafRows.data == nullptr)
        return kCellStageNoRowTable;
    const SInt32 rowIndex = PVSTile::LeafRow(tile, UInt32(tileLeaf), leafRows);
    if (rowIndex < 0)
        return kCellStageCellNoRow;

    const UInt32 flags = PVSTile::Flags(tile);
    // GetRow and Release receive this same local, so outputs.keep stays as the caller set it.
    bool keep = outputs.keep;
    const UInt32* row;
    if (outputs.area != nullptr && (flags & kTileGridSection) != 0)
    {
        // Plain rows carry no trailer: their grid stays empty, which tests as all visible.
        UInt32 trailer[7] = {};
        row = RowCache::GetRow(query, tile, UInt32(rowIndex), trailer, keep);
        // Must precede the gridCells computation, which reads the dimensions set here.
        outputs.area->grid.SetFromTrailer(trailer);
    }
    else
        row = RowCache::GetRow(query, tile, UInt32(rowIndex), nullptr, keep);
    // A grid section wider than the row (its counts come with each row) cannot be read.
    const SInt64 gridCells = outputs.area != nullptr && (flags & kTileGridSection) != 0
                                 ? SInt64(outputs.area->grid.nx) * outputs.area->grid.ny * outputs.area->grid.nz
                                 : 0;
    // Adds up the words ApplyRow will read: 40 objects, 10 regions and 64 grid cells need 2 + 1 +
    // 2 = 5. More than the tile's row width would run past the row.
    const UInt64 sectionWords = ((flags & kTileStaticSection) != 0 ? WordsOf(query.GetStaticObjectCount()) : 0) +
                                ((flags & kTileRegionSection) != 0 ? WordsOf(query.GetRegionTotal()) : 0) +
                                UInt64(gridCells + 31) / 32;
    if (row == nullptr || query.status != 0 || sectionWords > PVSRowStore::RowWords(tile))
    {
        // The failure path releases too, even with a null row, so each GetRow is paired with one
        // Release.
        RowCache::Release(row, tile, query, keep);
        return kCellStageNoRow;
    }
    ApplyRow(row, outputs, query.GetStaticObjectCount(), query.GetRegionTotal(), flags);
    // Released only after ApplyRow, which still reads the row's words.
    RowCache::Release(row, tile, query, keep);
    return kCellStageDone;
}
} // namespace CellStage
