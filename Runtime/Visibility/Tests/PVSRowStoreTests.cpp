/*
 * Covers compressed visibility rows from the bottom up. RowDecoder turns byte codes into 32-bit
 * words, PVSRowStore::DecodeRow builds a whole row from them with scratch memory from a query's
 * arena, and RowCache keeps decoded rows at the top of that arena. Forged data supplies the
 * expected rows, so each result is compared bit by bit. The last test covers the packed table that
 * leads from a leaf to its row.
 */
#include "Runtime/Visibility/PVSRowStore.h"
#include "Runtime/Visibility/PVSTreeCodes.h"
#include "Runtime/Visibility/Tests/VisibilityTestData.h"

#include <gtest/gtest.h>

#include <random>

using namespace PVSLayout;

namespace
{
// Pads with zero bytes to a whole word, since the decoder's length counts words. A padding byte
// reads as seven literal zeros.
std::vector<UInt32> Words(std::initializer_list<UInt8> codes)
{
    std::vector<UInt8> bytes(codes);
    while (bytes.size() % 4 != 0)
        bytes.push_back(0);
    std::vector<UInt32> words(bytes.size() / 4);
    std::memcpy(words.data(), bytes.data(), bytes.size());
    return words;
}

TEST(RowDecoder, ByteCodes)
{
    struct Case
    {
        const char* what;
        std::vector<UInt32> stream;
        // Bit 7 marks a run. 0xC5 is a run of 5 units with bit 6 set, so with unit 3 it gives 15
        // ones, or 0x7FFF. Without bit 7 the other seven bits are taken literally, lowest first,
        // so five such bytes are needed to fill 32 bits.
        UInt32 unit, expected;
    } cases[] = {
        // Runs of (code & 0x3F) units, ones with bit 6; then literal zeros fill the word.
        {"0xC5 with unit 3 is 15 ones", Words({0xC5, 0x85, 0x85}), 3, 0x7FFFu},
        {"0x85 then 0xC5 is 15 zeros then 15 ones", Words({0x85, 0xC5, 0x00}), 3, 0x7FFFu << 15},
        {"0x05 is the literal bits 1, 0, 1, 0, 0, 0, 0", Words({0x05, 0x00, 0x00, 0x00, 0x00}), 3, 0x5u},
    };
    for (const Case& c : cases)
    {
        RowDecoder decoder(reinterpret_cast<const UInt8*>(c.stream.data()), UInt32(c.stream.size()), c.unit);
        EXPECT_EQ(decoder.Next32(), c.expected) << c.what;
        EXPECT_FALSE(decoder.Failed()) << c.what;
    }
    // Out of words: 0 and the failure flag.
    const std::vector<UInt32> one = Words({0x05});
    // Four literal bytes give 28 bits, four short of a word. The decoder then answers 0 and not
    // the part it has.
    RowDecoder decoder(reinterpret_cast<const UInt8*>(one.data()), 1, 3);
    EXPECT_EQ(decoder.Next32(), 0u);
    EXPECT_TRUE(decoder.Failed());
}

TEST(RowDecoder, RunsLongerThanTheRingAreHandedOutWhole)
{
    // 63 units of 255 bits: 16,065 ones, far more than the 512-bit ring holds, then 63 x 255 zeros.
    const std::vector<UInt32> stream = Words({0xFF, 0xBF});
    RowDecoder decoder(reinterpret_cast<const UInt8*>(stream.data()), UInt32(stream.size()), 255);
    UInt32 ones = 0;
    // The stream holds 32,130 bits of runs, and 1000 words take 32,000 of them, so the loop covers
    // all the ones and ends before the stream does.
    for (int i = 0; i < 1000 && !decoder.Failed(); ++i)
        ones += UInt32(__builtin_popcount(decoder.Next32()));
    EXPECT_EQ(ones, 63u * 255u);
}

// Rows of random bits, with long runs so that run codes appear.
std::vector<std::vector<UInt32>> RandomRows(UInt32 rowCount, UInt32 columns, std::mt19937& random)
{
    // The word count is rounded up: 70 columns take 3 words.
    std::vector<std::vector<UInt32>> rows(rowCount, std::vector<UInt32>((columns + 31) / 32, 0));
    for (std::vector<UInt32>& row : rows)
    {
        bool bit = false;
        for (UInt32 c = 0; c < columns; ++c)
        {
            // One column in nine flips the bit, so runs average about nine columns.
            if (random() % 9 == 0)
                bit = !bit;
            // Some columns stay clear in every row, for the active-column mask.
            if (bit && c % 7 != 3)
                row[c / 32] |= 1u << (c % 32);
        }
    }
    return rows;
}

// A query with the memory it lives in. The block is declared first because members are initialized
// in that order and Init needs its address. A copy would still point into the old block.
struct QueryArena
{
    std::vector<UInt8> block = std::vector<UInt8>(kOcclusionQueryBlockBytes + 16);
    OcclusionQuery* query;
    explicit QueryArena(const PVSData* data)
        : query(OcclusionQuery::Init(block.data(), kOcclusionQueryBlockBytes, data))
    {
    }
};

TEST(PVSRowStore, ForgedRowsDecodeExactly)
{
    // A fixed seed gives the same rows each time the test runs.
    std::mt19937 random(3);
    struct Setting
    {
        UInt32 groupShift, unit;
        bool mask;
        UInt32 columns, rows;
    } settings[] = {{0, 4, false, 70, 5},
                    {2, 3, true, 200, 9},
                    {3, 1, false, 33, 8},
                    {1, 0, true, 1000, 7},
                    {4, 255, false, 3000, 20}};
    for (const Setting& s : settings)
    {
        ForgedVisibilityData forged = TwoCellData(true);
        ForgedVisibilityTile& tile = *forged.tiles[0];
        tile.columnCount = s.columns;
        tile.rows = RandomRows(s.rows, s.columns, random);
        // The leaf rows must name rows that exist, so the last leaf follows the changed row count.
        tile.leafRows = {0, SInt32(s.rows - 1)};
        tile.store = {s.groupShift, s.unit, s.mask};
        // The object table needs an entry for each static column, or the load would be refused.
        forged.objectTable.assign(s.columns, 0);
        LoadedData loaded(ForgeVisibilityData(forged));
        ASSERT_NE(loaded.data, nullptr) << loaded.status;
        const UInt8* block = loaded.data->GetTileBlock(0);
        QueryArena arena(loaded.data);
        ASSERT_NE(arena.query, nullptr);
        const UInt32 words = (s.columns + 31) / 32;
        for (UInt32 r = 0; r < s.rows; ++r)
        {
            std::vector<UInt32> row(words, 0);
            // Decoding may borrow scratch memory from the arena, but it has to leave the cursor
            // where it found it.
            UInt8* cursor = arena.query->cursor;
            ASSERT_TRUE(PVSRowStore::DecodeRow(nullptr, *arena.query, block, r, row.data())) << r;
            EXPECT_EQ(row, tile.rows[r]) << "row " << r << " unit " << s.unit;
            EXPECT_EQ(arena.query->cursor, cursor); // the mask scratch went back
        }
    }
}

TEST(PVSRowStore, AStreamOneWordShortFailsWithStatusOne)
{
    ForgedVisibilityData forged = TwoCellData(true);
    ForgedVisibilityTile& tile = *forged.tiles[0];
    // Row 1 is the last row, so decoding it depends on the end of the stream, which is what gets
    // cut below.
    tile.columnCount = 64;
    tile.rows = {{0x12345678u, 0x9ABCDEF0u}, {0x0F0F0F0Fu, 0xF0F0F0F0u}};
    tile.store = {1, 0, false};
    forged.objectTable.assign(64, 0);
    std::vector<UInt8> bytes = ForgeVisibilityData(forged);
    LoadedData whole(bytes);
    ASSERT_NE(whole.data, nullptr);
    const UInt8* block = whole.data->GetTileBlock(0);
    QueryArena arena(whole.data);
    std::vector<UInt32> row(2, 0);
    ASSERT_TRUE(PVSRowStore::DecodeRow(nullptr, *arena.query, block, 1, row.data()));
    EXPECT_EQ(row, tile.rows[1]);

    // The same store with its payload one word shorter (the trailer moves up with it).
    const UInt32 storeOffset = UInt32(block - whole.data->Bytes()) + PVSWord(block, kRows);
    // The store's second word is its payload length in words.
    const UInt32 payload = PVSWord(bytes.data(), storeOffset + 4);
    const UInt32 shorter = payload - 1;
    std::memcpy(bytes.data() + storeOffset + 4, &shorter, 4);
    LoadedData cut(bytes);
    // The shortened store still lies within its block, so loading accepts it and the shortage
    // shows up when the row is decoded.
    ASSERT_NE(cut.data, nullptr);
    QueryArena cutArena(cut.data);
    std::fill(row.begin(), row.end(), 0);
    EXPECT_FALSE(PVSRowStore::DecodeRow(nullptr, *cutArena.query, cut.data->GetTileBlock(0), 1, row.data()));
    EXPECT_EQ(cutArena.query->status, 1);
}

TEST(RowCache, ServesARepeatWithoutDecodingAndRotates)
{
    std::mt19937 random(5);
    ForgedVisibilityData forged = TwoCellData(true);
    ForgedVisibilityTile& tile = *forged.tiles[0];
    tile.columnCount = 100;
    tile.rows = RandomRows(6, 100, random);
    tile.sectionFlags |= kTileGridSection;
    tile.gridCounts = {2, 3, 4};
    forged.objectTable.assign(100, 0);
    LoadedData loaded(ForgeVisibilityData(forged));
    ASSERT_NE(loaded.data, nullptr);
    const UInt8* block = loaded.data->GetTileBlock(0);
    QueryArena arena(loaded.data);
    OcclusionQuery& query = *arena.query;

    UInt32 trailer[7];
    bool keep = true;
    // The counter keeps running across queries, so the checks compare against its value from
    // before.
    const UInt32 before = RowCache::DecodeCount();
    const UInt32* row = RowCache::GetRow(query, block, 2, trailer, keep);
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(keep);
    EXPECT_EQ(std::vector<UInt32>(row, row + 4), tile.rows[2]);
    EXPECT_EQ(trailer[6], 2u | 3u << 8 | 4u << 16);
    // The cache takes its memory from the upper end of the arena, which lowers the top for later
    // allocations.
    EXPECT_LT(query.top, query.arenaEnd);
    EXPECT_EQ(RowCache::DecodeCount(), before + 1);

    // The repeat is a hit.
    const UInt32* again = RowCache::GetRow(query, block, 2, nullptr, keep);
    // The same pointer and an unchanged count show that nothing was decoded. The trailer may be
    // null when it is not wanted.
    EXPECT_EQ(again, row);
    EXPECT_EQ(RowCache::DecodeCount(), before + 1);

    // The entry count follows from the widest row the query can meet: 100 objects (4 words) and a full grid.
    const UInt32 slots = PVSWord(query.top, 8);
    // An entry takes 36 + 4 * 2004 = 8052 bytes, and 16376 / 8052 gives two slots.
    EXPECT_EQ(slots, 16376u / (36u + 4u * (4u + 2000u)));
    // As many other rows fill the slots in turn; row 2, the oldest, is gone and decodes again.
    for (UInt32 r = 0; r < slots; ++r)
        ASSERT_NE(RowCache::GetRow(query, block, r == 2 ? 5 : r, nullptr, keep), nullptr);
    // The loop asks for row 5 in place of row 2, so that each request misses and row 2 is not
    // refreshed. With two slots, rows 0 and 1 push it out.
    EXPECT_EQ(RowCache::DecodeCount(), before + 1 + slots);
    ASSERT_NE(RowCache::GetRow(query, block, 2, nullptr, keep), nullptr);
    EXPECT_EQ(RowCache::DecodeCount(), before + 2 + slots);

    // Without the cache the row goes to scratch, which Release gives back.
    keep = false;
    // Row 5 is not in the cache at this point, so it has to be decoded into scratch memory.
    UInt8* cursor = query.cursor;
    const UInt32* scratch = RowCache::GetRow(query, block, 5, nullptr, keep);
    ASSERT_NE(scratch, nullptr);
    EXPECT_FALSE(keep);
    EXPECT_EQ(std::vector<UInt32>(scratch, scratch + 4), tile.rows[5]);
    // Release needs the flag to tell a scratch row, whose memory it rewinds, from a cached one.
    RowCache::Release(scratch, block, query, keep);
    EXPECT_EQ(query.cursor, cursor);
}

TEST(PVSTile, LeafRowWidthsAndTheNoRowValue)
{
    // The field must hold each row number plus one value for no row. One row needs two values and
    // so 1 bit; four rows need five values and so 3 bits, since with 2 bits row 3 would look like
    // no row.
    for (UInt32 rowCount : {1u, 4u})
    {
        ForgedVisibilityData forged = TwoCellData(true);
        ForgedVisibilityTile& tile = *forged.tiles[0];
        tile.rows.assign(rowCount, {0b101});
        tile.leafRows = {SInt32(rowCount - 1), -1};
        LoadedData loaded(ForgeVisibilityData(forged));
        ASSERT_NE(loaded.data, nullptr);
        const UInt8* block = loaded.data->GetTileBlock(0);
        EXPECT_EQ(PVSTile::PackedRowWidth(rowCount), rowCount == 1 ? 1u : 3u);
        const PVSBitArrayView view = PVSTile::LeafRowView(block, 2);
        EXPECT_EQ(view.wordCount, 1u);
        // With four rows the word is 3 | 7 << 3 = 59: leaf 0 in the low three bits, leaf 1 above
        // it. Shifting by the width leaves leaf 1's field and shows that the bits above it are
        // clear.
        EXPECT_EQ(PVSTile::LeafRow(block, 0, view), SInt32(rowCount - 1));
        // The all-ones field (1 for one row, 7 for four) means no row.
        EXPECT_EQ(view.Word(0) >> PVSTile::PackedRowWidth(rowCount), (1u << PVSTile::PackedRowWidth(rowCount)) - 1);
        EXPECT_EQ(PVSTile::LeafRow(block, 1, view), -1);
    }
}
} // namespace
