// libFuzzer target: arbitrary bytes loaded as a scene's baked visibility data, as they stand and with every word
// byte-swapped (so each input also arrives as big-endian data). Data that loads is then used as the query uses it:
// a query is built over it, and in every tile points across the tile's box are located through its tree, every leaf
// is mapped to its cell and row, every row is decoded through the row cache (kept and in scratch) and the grid of its
// trailer is set up and looked into. Seeds: Fuzz/Seeds/VisibilityDataSeedForge.cpp. Built with TAVIX_FUZZ=ON (clang).

#include "Runtime/Visibility/OcclusionQuery.h"
#include "Runtime/Visibility/PVSData.h"
#include "Runtime/Visibility/PVSRowStore.h"
#include "Runtime/Visibility/PVSTreeCodes.h"
#include "Runtime/Visibility/VisibilityGrid.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
void UseTile(OcclusionQuery& query, const UInt8* tile, VisibilityGrid& grid)
{
    float low[3], high[3];
    std::memcpy(low, tile + PVSLayout::kBoundsMin, sizeof(low));
    std::memcpy(high, tile + PVSLayout::kBoundsMax, sizeof(high));
    TreeWalker walker;
    const UInt32 leaves = PVSTile::LeafCount(tile);
    for (int i = 0; i <= 4; ++i)
    {
        const float t = float(i) / 4.0f;
        const float point[3] = {low[0] + t * (high[0] - low[0]), low[1] + t * (high[1] - low[1]),
                                low[2] + (1 - t) * (high[2] - low[2])};
        const SInt32 leaf = PVSTile::LocateLeaf(tile, walker, point);
        if (leaf >= 0)
            PVSTile::GetLeafCell(tile, UInt32(leaf), point);
    }
    const PVSBitArrayView rows = PVSTile::LeafRowView(tile, leaves);
    const float centre[3] = {(low[0] + high[0]) * 0.5f, (low[1] + high[1]) * 0.5f, (low[2] + high[2]) * 0.5f};
    // Leaves beyond a few hundred add nothing new but time.
    for (UInt32 leaf = 0; leaf < leaves && leaf < 256; ++leaf)
    {
        PVSTile::GetLeafCell(tile, leaf, centre);
        const SInt32 row = PVSTile::LeafRow(tile, leaf, rows);
        if (row < 0)
            continue;
        for (bool cached : {true, false})
        {
            bool keep = cached;
            UInt32 trailer[7];
            const UInt32* words = RowCache::GetRow(query, tile, UInt32(row), trailer, keep);
            if (words == nullptr)
                continue;
            if (PVSRowStore::RowWords(tile) != 0)
            {
                volatile UInt32 sink = words[PVSRowStore::RowWords(tile) - 1];
                (void)sink;
            }
            if ((PVSTile::Flags(tile) & PVSLayout::kTileCompressed) != 0 && grid.SetFromTrailer(trailer) &&
                grid.nx > 0 && grid.ny > 0 && grid.nz > 0)
            {
                SInt32 cell[3];
                grid.CellOf(centre, cell);
                grid.Set(cell[0], cell[1], cell[2]);
            }
            RowCache::Release(words, tile, query, keep);
        }
    }
}

void UseData(const std::vector<UInt8>& bytes)
{
    PVSData* data = PVSData::Load(bytes.data(), bytes.size());
    if (data == nullptr)
        return;
    std::vector<UInt8> block(kOcclusionQueryBlockBytes);
    auto grid = std::make_unique<VisibilityGrid>();
    if (OcclusionQuery* query = OcclusionQuery::Init(block.data(), block.size(), data))
    {
        for (int i = 0; i < data->GetTileCount() && i < 64; ++i)
        {
            if (const UInt8* tile = data->GetTileBlock(i))
                UseTile(*query, tile, *grid);
        }
    }
    for (int i = 0; i < data->GetStaticObjectCount(); ++i)
        data->GetObjectEntry(i);
    for (int i = 0; i < data->GetPortalCount(); ++i)
        data->GetPortalEntry(i);
    PVSData::Free(data);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size)
{
    std::vector<UInt8> bytes(input, input + size);
    UseData(bytes);
    PVSData::SwapWords(bytes.data(), bytes.size());
    UseData(bytes);
    return 0;
}
