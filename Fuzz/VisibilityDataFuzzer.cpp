// libFuzzer target: arbitrary bytes loaded as a scene's baked visibility data. The first byte picks the form: even,
// the bytes after it as they stand and with every word byte-swapped (so each input also arrives as big-endian data);
// odd, the bytes after it as a legacy bit-packed blob, converted and loaded. Data that loads is then used as the query
// uses it: a query is built over it, and in every tile points across the tile's box are located through its tree, every
// leaf is mapped to its cell and row, every row is decoded through the row cache (kept and in scratch) and the grid of
// its trailer is set up and looked into; then the query runs in every mode from a few camera poses, each run followed
// by box tests against its result. Seeds: Fuzz/Seeds/VisibilityDataSeedForge.cpp. Built with TAVIX_FUZZ=ON (clang).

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

// Runs the query in every mode from inside, at the corner of and outside the scene box, and tests boxes against
// each result.
void RunQueries(OcclusionQuery& query, const PVSData& data)
{
    const UInt8* scene = data.GetSceneBlock();
    float low[3], high[3];
    std::memcpy(low, scene + PVSLayout::kBoundsMin, sizeof(low));
    std::memcpy(high, scene + PVSLayout::kBoundsMax, sizeof(high));
    std::vector<UInt8> work(kOcclusionResultBytes);
    std::vector<SInt32> visible(std::size_t(data.GetStaticObjectCount()) + 1);
    const float poses[3][3] = {{(low[0] + high[0]) * 0.5f, (low[1] + high[1]) * 0.5f, (low[2] + high[2]) * 0.5f},
                               {low[0], low[1], low[2]},
                               {high[0] + 1.0f, high[1], high[2]}};
    for (const float* position : poses)
    {
        // Looking along +x with a 90-degree view.
        const float rows[16] = {
            0, 0, 1, -position[2], 0, 1, 0, -position[1], 1.0002f, 0, 0, -0.020002f - 1.0002f * position[0],
            1, 0, 0, -position[0]};
        OcclusionCamera camera;
        camera.Construct();
        camera.SetMatrices(rows, position, 0, true);
        for (UInt32 mode : {0u, 1u, 3u, 5u, 7u})
        {
            VisibleIndexBuffer buffer;
            buffer.Init(visible.data(), int(visible.size()));
            OcclusionQuery::ResetResult(work.data());
            query.SetWorkArea(work.data());
            query.Run(mode, &buffer, nullptr, camera);
            query.SetWorkArea(nullptr);
            const float boxes[3][6] = {
                {low[0], low[1], low[2], high[0], high[1], high[2]},
                {position[0] + 1, position[1] - 1, position[2] - 1, position[0] + 2, position[1] + 1, position[2] + 1},
                {high[0] + 1, low[1], low[2], high[0] + 2, high[1], high[2]}};
            for (const auto& box : boxes)
                OcclusionQuery::IsAABBVisible(work.data(), box, box + 3);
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
        RunQueries(*query, *data);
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
    if (size == 0)
        return 0;
    // The first byte picks the reader: even for the block format, odd for the legacy bit-packed form.
    std::vector<UInt8> bytes(input + 1, input + size);
    if ((input[0] & 1) != 0)
    {
        const std::size_t converted = PVSData::ConvertedSize(bytes.data(), bytes.size());
        if (converted != 0 && converted < (std::size_t(64) << 20))
        {
            std::vector<UInt8> out(converted + 16);
            void* aligned = out.data() + ((16 - reinterpret_cast<std::uintptr_t>(out.data()) % 16) % 16);
            PVSData::ConvertLegacy(aligned, converted, bytes.data(), bytes.size());
        }
        UseData(bytes);
        return 0;
    }
    UseData(bytes);
    PVSData::SwapWords(bytes.data(), bytes.size());
    UseData(bytes);
    return 0;
}
