#include "Runtime/Visibility/CellStage.h"
#include "Runtime/Visibility/LegacyPVSReader.h"
#include "Runtime/Visibility/OcclusionQuery.h"
#include "Runtime/Visibility/PVSData.h"
#include "Runtime/Visibility/PVSRowStore.h"
#include "Runtime/Visibility/PVSTreeCodes.h"
#include "Runtime/Visibility/Tests/VisibilityTestData.h"
#include "Tools/DataForge/ForgeLegacyVisibilityData.h"

#include <gtest/gtest.h>

#include <random>

using namespace PVSLayout;

namespace
{
// Two cells split at x = 0.5 of the unit box (cell 0 low, cell 1 high), three static objects over three matrix
// columns, two matrix rows.
ForgedLegacyVisibilityData TwoCellBlob()
{
    ForgedLegacyVisibilityData blob;
    blob.matrixColumns = 3;
    blob.matrixRows = 2;
    blob.matrix = {true, false, true, false, true, true};
    blob.columnMap = {0, 1, 2};
    blob.cellToRow = {0, 1};
    blob.staticObjects = {10, 11, 12};
    // Stream order differs from level order: the low child is node 2. Split values are stored negated.
    blob.nodes = {{false, 0, 2, 1, 0, -0.5f}, {true, 1}, {true, 0}};
    return blob;
}

// The converted tile's row r as a bit string of `columns` bits.
std::vector<bool> ConvertedRow(const PVSData& data, UInt32 r, UInt32 columns)
{
    const UInt8* tile = data.GetTileBlock(0);
    const UInt32 words = PVSRowStore::RowWords(tile);
    const UInt8* row = tile + PVSWord(tile, kRows) + std::size_t(r) * words * 4;
    std::vector<bool> bits;
    for (UInt32 j = 0; j < columns; ++j)
        bits.push_back((PVSWord(row, (j / 32) * 4) >> (j % 32) & 1u) != 0);
    return bits;
}

// Static objects the cell stage lists for a camera at x (cell-only run; no bounds table, so no frustum test).
std::vector<SInt32> CellObjects(const PVSData& data, float x, int* status)
{
    std::vector<UInt8> block(kOcclusionQueryBlockBytes);
    OcclusionQuery* query = OcclusionQuery::Init(block.data(), block.size(), &data);
    EXPECT_NE(query, nullptr);
    OcclusionCamera camera;
    camera.Construct();
    camera.position[0] = x;
    camera.position[1] = camera.position[2] = 0.5f;
    std::vector<SInt32> storage(8);
    VisibleIndexBuffer buffer;
    buffer.Init(storage.data(), 8);
    *status = query->Run(1, &buffer, nullptr, camera);
    return std::vector<SInt32>(storage.begin(), storage.begin() + buffer.count);
}

// A legacy header: signature, version 5, the four counts at the given width, the static and node counts.
LegacyBitWriter LegacyHeader(UInt32 width, UInt32 columns, UInt32 rows, UInt32 columnCount, UInt32 cells,
                             UInt32 statics, UInt32 nodes)
{
    LegacyBitWriter out;
    out.Write(0xBAADC0DEu, 32);
    out.Write(5, 16);
    out.Write(width, 5);
    for (UInt32 count : {columns, rows, columnCount, cells})
        out.Write(count, width);
    out.Write(statics, 32);
    out.Write(nodes, 32);
    out.Write(0, 32);
    out.Write(0, 32);
    return out;
}

TEST(LegacyPVSData, ConvertsAndTheCellStageReturnsTheBlobsRow)
{
    const std::vector<UInt8> bytes = ForgeLegacyVisibilityData(TwoCellBlob());
    AlignedBytes aligned(bytes);
    EXPECT_EQ(PVSData::Validate(aligned.Data(), bytes.size()), kPVSLegacyOrOldVersion);
    LoadedData loaded(bytes);
    ASSERT_NE(loaded.data, nullptr) << loaded.status;
    const PVSData& data = *loaded.data;
    EXPECT_EQ(data.GetStaticObjectCount(), 3);
    EXPECT_EQ(data.GetObjectEntry(2), 12);
    const UInt8* tile = data.GetTileBlock(0);
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(PVSWord(tile, kTileFlagsAndSize) & 0xFF, 0x9u);
    EXPECT_EQ(PVSWord(tile, kRowCount), 2u | 3u << 16);
    EXPECT_EQ(PVSWord(data.GetSceneBlock() + PVSWord(data.GetSceneBlock(), kTreeCodes), 0), 3u);

    int status = -1;
    EXPECT_EQ(CellObjects(data, 0.25f, &status), std::vector<SInt32>({0, 2}));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(CellObjects(data, 0.75f, &status), std::vector<SInt32>({1, 2}));
    EXPECT_EQ(status, 0);

    // A cell without a row keeps -1 in the leaf table: the cell stage reports it.
    ForgedLegacyVisibilityData noRow = TwoCellBlob();
    noRow.cellToRow = {0, -1};
    LoadedData withoutRow(ForgeLegacyVisibilityData(noRow));
    ASSERT_NE(withoutRow.data, nullptr);
    CellObjects(*withoutRow.data, 0.75f, &status);
    EXPECT_EQ(status, kCellStageCellNoRow);

    // One leaf: the tile's tree codes are the single word 3.
    ForgedLegacyVisibilityData oneLeaf = TwoCellBlob();
    oneLeaf.nodes = {{true, 1}};
    LoadedData single(ForgeLegacyVisibilityData(oneLeaf));
    ASSERT_NE(single.data, nullptr);
    const UInt8* singleTile = single.data->GetTileBlock(0);
    EXPECT_EQ(PVSWord(singleTile, PVSWord(singleTile, kTreeCodes)), 3u);
    EXPECT_EQ(CellObjects(*single.data, 0.1f, &status), std::vector<SInt32>({1, 2}));
}

TEST(LegacyPVSData, QuadtreeMatrixDecodesToTheConvertedRows)
{
    std::mt19937 random(7);
    struct Shape
    {
        UInt32 columns, rows;
    };
    for (const Shape shape : {Shape{1, 1}, Shape{3, 3}, Shape{5, 7}, Shape{17, 4}, Shape{9, 33}})
        for (bool fill : {false, true})
            for (int density : {0, 1, 2})
            {
                ForgedLegacyVisibilityData blob = TwoCellBlob();
                blob.matrixColumns = shape.columns;
                blob.matrixRows = shape.rows;
                blob.fillDigits = fill;
                blob.matrix.assign(shape.columns * shape.rows, false);
                for (std::size_t i = 0; i < blob.matrix.size(); ++i)
                    blob.matrix[i] = density == 2 || (density == 1 && random() % 3 == 0);
                // Converted columns in reverse, one never visible.
                blob.columnMap.clear();
                for (UInt32 j = 0; j < shape.columns + 1; ++j)
                    blob.columnMap.push_back(j == 0 ? -1 : SInt32(shape.columns - j));
                blob.staticObjects.assign(blob.columnMap.size(), 0);
                blob.cellToRow = {0, SInt32(shape.rows - 1)};
                LoadedData loaded(ForgeLegacyVisibilityData(blob));
                ASSERT_NE(loaded.data, nullptr) << shape.columns << "x" << shape.rows;
                for (UInt32 y = 0; y < shape.rows; ++y)
                {
                    std::vector<bool> expected;
                    for (SInt32 d : blob.columnMap)
                        expected.push_back(d >= 0 && blob.matrix[UInt32(d) + y * shape.columns]);
                    EXPECT_EQ(ConvertedRow(*loaded.data, y, UInt32(blob.columnMap.size())), expected)
                        << shape.columns << "x" << shape.rows << " row " << y << " fill " << fill;
                }
            }

    // A 2 x 2 symbol of 15 at (2, 2) of a 3 x 3 matrix sets (2, 2) only.
    ForgedLegacyVisibilityData corner = TwoCellBlob();
    corner.matrixColumns = corner.matrixRows = 3;
    corner.matrix.assign(9, false);
    corner.matrix[8] = true;
    corner.padOutside = true;
    corner.fillDigits = false;
    corner.cellToRow = {2, 2};
    LoadedData loaded(ForgeLegacyVisibilityData(corner));
    ASSERT_NE(loaded.data, nullptr);
    EXPECT_EQ(ConvertedRow(*loaded.data, 2, 3), std::vector<bool>({false, false, true}));
    EXPECT_EQ(ConvertedRow(*loaded.data, 1, 3), std::vector<bool>({false, false, false}));
}

TEST(LegacyPVSData, IgnoredFieldsDoNotChangeTheResult)
{
    ForgedLegacyVisibilityData blob = TwoCellBlob();
    const std::vector<UInt8> plain = ForgeLegacyVisibilityData(blob);
    blob.secondNodeCount = 5;
    blob.ignoredWord = 0xDEADBEEF;
    const std::vector<UInt8> other = ForgeLegacyVisibilityData(blob);
    const std::size_t size = PVSData::ConvertedSize(plain.data(), plain.size());
    ASSERT_GT(size, 0u);
    ASSERT_EQ(PVSData::ConvertedSize(other.data(), other.size()), size);
    std::vector<UInt8> a(size), b(size);
    ASSERT_TRUE(PVSData::ConvertLegacy(a.data(), a.size(), plain.data(), plain.size()));
    ASSERT_TRUE(PVSData::ConvertLegacy(b.data(), b.size(), other.data(), other.size()));
    EXPECT_EQ(a, b);
    EXPECT_FALSE(PVSData::ConvertLegacy(a.data(), size - 1, plain.data(), plain.size()));
}

// Hostile and truncated blobs are refused without reading past their end (the sanitizers watch every case).
TEST(LegacyPVSData, RefusesDamagedBlobs)
{
    const auto refused = [](const std::vector<UInt8>& bytes)
    {
        // The conversion reads exactly the given bytes, so a read past them is caught.
        std::unique_ptr<UInt8[]> copy(new UInt8[bytes.empty() ? 1 : bytes.size()]);
        if (!bytes.empty())
            std::memcpy(copy.get(), bytes.data(), bytes.size());
        PVSData::ConvertedSize(copy.get(), bytes.size());
        LoadedData loaded{std::vector<UInt8>(bytes)};
        return loaded.data == nullptr;
    };
    const std::vector<UInt8> good = ForgeLegacyVisibilityData(TwoCellBlob());
    ASSERT_FALSE(refused(good));
    for (std::size_t size = 0; size < good.size(); ++size)
        EXPECT_TRUE(refused(std::vector<UInt8>(good.begin(), good.begin() + std::ptrdiff_t(size)))) << size;

    struct Case
    {
        const char* what;
        ForgedLegacyVisibilityData blob;
    };
    std::vector<Case> cases;
    cases.push_back({"version 4", TwoCellBlob()});
    cases.back().blob.version = 4;
    cases.push_back({"a child past the nodes", TwoCellBlob()});
    cases.back().blob.nodes[0].secondChild = 3;
    cases.push_back({"a node reached twice", TwoCellBlob()});
    cases.back().blob.nodes[0].secondChild = 2;
    cases.push_back({"more static objects than a row holds", TwoCellBlob()});
    cases.back().blob.staticObjects.assign(40, 0);
    for (const Case& c : cases)
        EXPECT_TRUE(refused(ForgeLegacyVisibilityData(c.blob))) << c.what;

    // A matrix over the size limit: only the header is needed to refuse it.
    LegacyBitWriter large = LegacyHeader(24, 1 << 13, 1 << 13, 1 << 13, 1 << 13, 0, 1);
    std::vector<UInt8> largeBytes = large.Bytes();
    largeBytes.resize(4096, 0);
    EXPECT_TRUE(refused(largeBytes));

    // Counts far beyond the bytes: refused before anything is allocated for them.
    LegacyBitWriter counts = LegacyHeader(31, 0, 0, 0, 0x7FFFFFFF, 0, 0x7FFFFFFF);
    std::vector<UInt8> countBytes = counts.Bytes();
    countBytes.resize(256, 0xFF);
    EXPECT_TRUE(refused(countBytes));

    // A symbol tree of more than 511 nodes: a chain of 600 inner nodes, each with a leaf on its left.
    LegacyBitWriter tree = LegacyHeader(8, 2, 2, 0, 0, 0, 1);
    tree.Write(0, 5); // empty cell-to-row table
    tree.Write(0, 5); // empty column map
    tree.Write(0, 6);
    tree.Write(1, 1);
    for (int i = 0; i < 600; ++i)
    {
        tree.Write(1, 1);
        tree.Write(0, 1);
        tree.Write(UInt32(i), 8);
    }
    tree.Write(0, 1);
    tree.Write(0, 8);
    std::vector<UInt8> treeBytes = tree.Bytes();
    treeBytes.resize(treeBytes.size() + 4096, 0);
    EXPECT_TRUE(refused(treeBytes));
}
} // namespace
