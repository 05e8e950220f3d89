/*
 * Checks how visibility data is accepted, refused and read. CheckHeader looks at the start of a
 * buffer, Validate also checks it against the size given and swaps big-endian data in place, and
 * Load does the same work on an aligned copy of its own that Free later returns. The tests start
 * from data that loads, either assembled by hand or forged from TwoCellData, and then change
 * single words or the size. Offsets are read from the data itself, so the damage lands in the
 * intended field for both the plain and the compressed layout.
 */
#include "Runtime/Visibility/PVSData.h"
#include "Runtime/Visibility/PVSTreeCodes.h"
#include "Runtime/Visibility/Tests/VisibilityTestData.h"

#include <gtest/gtest.h>

#include <cstdint>

using namespace PVSLayout;

namespace
{
// Writes in the machine's byte order and does not check the offset; the four bytes must lie within
// the vector.
void PutWord(std::vector<UInt8>& bytes, std::size_t offset, UInt32 value)
{
    std::memcpy(bytes.data() + offset, &value, 4);
}

// The smallest data that loads, assembled by hand from the layout: a 64-byte top header, then a 224-byte scene
// block whose one chunk is the tree of a single leaf (code word 3, no directory); no tiles, objects or portals.
std::vector<UInt8> HandAssembledMinimalData()
{
    // 304 bytes in all. Words not set below stay 0, which gives zero counts and absent tables.
    std::vector<UInt8> bytes(64 + 224 + 16, 0);
    PutWord(bytes, 0, 0xD6000005u);
    PutWord(bytes, 4, UInt32(bytes.size()));
    PutWord(bytes, 8, 64);             // scene block
    PutWord(bytes, 64 + 12, 1);        // one node
    // Offsets inside the scene block count from the block's start, unlike the word at 8, which
    // counts from the start of the data.
    PutWord(bytes, 64 + 28, 224);      // its codes right after the block header
    PutWord(bytes, 64 + 32, 224 + 16); // block size
    PutWord(bytes, 64 + 36, 1);        // one leaf
    PutWord(bytes, 64 + 224, 3);       // the leaf's code
    return bytes;
}

TEST(PVSData, CheckHeaderAndValidateAnswerTheStatusTable)
{
    const std::vector<UInt8> good = ForgeVisibilityData(TwoCellData(false));
    // The low byte of the first word is the version: 3 to 5 pass, 2 answers 3 for too old and 6
    // answers 4 for too new. A foreign first word answers 2, and an address that is not a multiple
    // of 16 answers 6.
    struct Case
    {
        const char* what;
        UInt32 word0;
        std::size_t misalignment;
        int header, validate;
    } cases[] = {
        {"version 5", 0xD6000005u, 0, 0, 0},
        {"version 4", 0xD6000004u, 0, 0, 0},
        {"version 3", 0xD6000003u, 0, 0, 0},
        {"version 2", 0xD6000002u, 0, 3, 3},
        {"version 6", 0xD6000006u, 0, 4, 4},
        {"not visibility data", 0x12345678u, 0, 2, 2},
        {"8 but not 16 aligned", 0xD6000005u, 8, 6, 6},
    };
    for (const Case& c : cases)
    {
        std::vector<UInt8> bytes = good;
        PutWord(bytes, 0, c.word0);
        AlignedBytes buffer(bytes, c.misalignment);
        EXPECT_EQ(PVSData::CheckHeader(buffer.Data()), c.header) << c.what;
        EXPECT_EQ(PVSData::Validate(buffer.Data(), bytes.size()), c.validate) << c.what;
    }
    EXPECT_EQ(PVSData::CheckHeader(nullptr), 1);
    EXPECT_EQ(PVSData::Validate(nullptr, 64), 1);

    // A stored total one byte larger than what was given.
    AlignedBytes buffer(good);
    // The buffer is intact and its header correct; just the size passed in is short by one, which
    // gives the same status as foreign data.
    EXPECT_EQ(PVSData::Validate(buffer.Data(), good.size() - 1), 2);
}

TEST(PVSData, LoadRefusesOldAndNewVersionsAndAcceptsOlderCurrentOnes)
{
    for (UInt32 version : {2u, 3u, 4u, 6u})
    {
        ForgedVisibilityData forged = TwoCellData(false);
        forged.version = version;
        LoadedData loaded(ForgeVisibilityData(forged));
        // Loading must agree with the header check: versions 3 and 4 are older than the current
        // one but still load.
        EXPECT_EQ(loaded.data != nullptr, version == 3 || version == 4) << version;
    }
}

TEST(PVSData, BigEndianDataIsSwappedAndAcceptedWhenTheGivenSizeCoversIt)
{
    ForgedVisibilityData forged = TwoCellData(true);
    forged.bigEndian = true;
    const std::vector<UInt8> bytes = ForgeVisibilityData(forged);
    // The most significant byte of the first word comes first, which is how swapped data is told
    // apart.
    EXPECT_EQ(bytes[0], 0xD6);
    AlignedBytes buffer(bytes);
    // CheckHeader reports the foreign byte order as 5, while Validate swaps the buffer and answers
    // 0. After that the first word reads normally.
    EXPECT_EQ(PVSData::CheckHeader(buffer.Data()), 5);
    EXPECT_EQ(PVSData::Validate(buffer.Data(), bytes.size()), 0);
    EXPECT_EQ(PVSWord(buffer.Data(), 0), 0xD6000005u);

    // These bytes are still big-endian, so this covers the swap inside Load as well.
    LoadedData loaded(bytes);
    ASSERT_NE(loaded.data, nullptr);
    EXPECT_EQ(loaded.data->GetStaticObjectCount(), 3);
}

TEST(PVSData, BigEndianHeaderClaimingMoreThanGivenIsRefusedUnswapped)
{
    // Swapping "total size" bytes before comparing them with the given size would write past the buffer.
    ForgedVisibilityData forged = TwoCellData(false);
    forged.bigEndian = true;
    std::vector<UInt8> bytes = ForgeVisibilityData(forged);
    const UInt32 claimed = UInt32(bytes.size() + 4096);
    // PutWord stores in the machine's order, so the value is reversed beforehand to end up
    // big-endian: 0x00001234 becomes 0x34120000.
    const UInt32 swapped =
        (claimed >> 24) | ((claimed >> 8) & 0xFF00u) | ((claimed << 8) & 0xFF0000u) | (claimed << 24);
    PutWord(bytes, 4, swapped);
    // Exactly the given bytes, so the sanitizer sees any write beyond them.
    UInt8* exact = static_cast<UInt8*>(std::aligned_alloc(16, bytes.size()));
    // The copy is 16-byte aligned, so the refusal below comes from the size and not from the
    // alignment.
    std::memcpy(exact, bytes.data(), bytes.size());
    EXPECT_EQ(PVSData::Validate(exact, bytes.size()), 2);
    // The refusal has to come before any swapping, so not a single byte may differ.
    EXPECT_EQ(std::memcmp(exact, bytes.data(), bytes.size()), 0);
    std::free(exact);
}

// An allocator that counts its calls and remembers addresses. The interface carries a pointer to
// this object, so the object must stay in place for as long as the interface is used.
struct CountingAllocator
{
    int allocations = 0, frees = 0;
    void* lastRaw = nullptr;
    void* freed = nullptr;
    bool fail = false;
    PVSAllocator Interface()
    {
        return {[](std::size_t size, void* user) -> void*
                {
                    auto* self = static_cast<CountingAllocator*>(user);
                    if (self->fail)
                        return nullptr;
                    ++self->allocations;
                    // Remembers the address exactly as malloc gave it, before the loader aligns
                    // anything within it.
                    return self->lastRaw = std::malloc(size);
                },
                [](void* memory, void* user)
                {
                    auto* self = static_cast<CountingAllocator*>(user);
                    ++self->frees;
                    self->freed = memory;
                    std::free(memory);
                },
                this};
    }
};

TEST(PVSData, LoadMakesAnAlignedPrivateCopyThatFreeReturnsThroughTheAllocator)
{
    const std::vector<UInt8> bytes = HandAssembledMinimalData();
    CountingAllocator counting;
    const PVSAllocator allocator = counting.Interface();
    int status = -1;
    PVSData* data = PVSData::Load(bytes.data(), bytes.size(), &allocator, &status);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(data) % 16, 0u);
    // The data lives in the loader's own memory, so the caller may drop its bytes after loading.
    EXPECT_NE(static_cast<const void*>(data->Bytes()), static_cast<const void*>(bytes.data()));
    EXPECT_EQ(std::memcmp(data->Bytes(), bytes.data(), bytes.size()), 0);
    EXPECT_EQ(data->GetStaticObjectCount(), 0);
    EXPECT_EQ(data->GetPortalCount(), 0);
    EXPECT_EQ(data->GetPortalStateBytes(), 0u);
    // Saved now, because the next Load overwrites lastRaw.
    const void* raw = counting.lastRaw;
    PVSData::Free(data, &allocator);
    EXPECT_EQ(counting.allocations, 1);
    EXPECT_EQ(counting.frees, 1);
    // Free has to hand back the address from the allocator, which need not be the aligned one the
    // caller holds.
    EXPECT_EQ(counting.freed, raw);
    // Freeing null does nothing and does not reach the allocator.
    PVSData::Free(nullptr, &allocator);
    EXPECT_EQ(counting.frees, 1);

    // A refused buffer is freed too; a failed allocation answers null rather than copying into nothing.
    std::vector<UInt8> damaged = bytes;
    PutWord(damaged, 0, 0xD6000006u);
    EXPECT_EQ(PVSData::Load(damaged.data(), damaged.size(), &allocator, &status), nullptr);
    EXPECT_EQ(status, 4);
    EXPECT_EQ(counting.frees, 2);
    // From here on the allocator returns null, which leads to a status of its own.
    counting.fail = true;
    EXPECT_EQ(PVSData::Load(bytes.data(), bytes.size(), &allocator, &status), nullptr);
    EXPECT_EQ(status, kPVSOutOfMemory);
}

TEST(PVSData, AccessorsReadTheTablesAndPortalBitBytes)
{
    ForgedVisibilityData forged = TwoCellData(false);
    forged.objectTable = {4, 7, 9};
    // 33 portals need two 32-bit words for their state, hence the 8 bytes expected below; portal
    // 32 is the first one in the second word.
    forged.portalTable.assign(33, 3);
    forged.portalTable[32] = 11;
    forged.tiles.push_back(std::nullopt);
    forged.cellPositions = {0, 2, 2};
    forged.regionPositions = {0, 0, 0};
    LoadedData loaded(ForgeVisibilityData(forged));
    ASSERT_NE(loaded.data, nullptr) << loaded.status;
    EXPECT_EQ(loaded.data->GetObjectEntry(1), 7);
    // The table has three entries, so index 3 is out of range and answers -1 instead of reading
    // on.
    EXPECT_EQ(loaded.data->GetObjectEntry(3), -1);
    EXPECT_EQ(loaded.data->GetPortalCount(), 33);
    EXPECT_EQ(loaded.data->GetPortalEntry(32), 11);
    EXPECT_EQ(loaded.data->GetPortalStateBytes(), 8u);
    EXPECT_NE(loaded.data->GetTileBlock(0), nullptr);
    // A tile offset of 0 means the tile has no block.
    EXPECT_EQ(loaded.data->GetTileBlock(1), nullptr);
}

// Damage that the header check cannot see: Load refuses the whole buffer.
TEST(PVSData, LoadRefusesStructuralDamage)
{
    for (bool compressed : {false, true})
    {
        const std::vector<UInt8> good = ForgeVisibilityData(TwoCellData(compressed));
        {
            LoadedData loaded(good);
            ASSERT_NE(loaded.data, nullptr);
        }
        const UInt32 scene = PVSWord(good.data(), kSceneBlock);
        // The tile table holds offsets from the start of the data, so its first word leads
        // straight to tile 0. The offsets found inside the tile count from the tile's own start.
        const UInt32 tile = PVSWord(good.data(), PVSWord(good.data(), kTileTable));
        const UInt32 tileCodes = tile + PVSWord(good.data(), tile + kTreeCodes);
        const UInt32 rows = tile + PVSWord(good.data(), tile + kRows);
        // Each case overwrites one word. The row-count word holds the rows in its low half and the
        // row width in its high half, so a plain 2 leaves a width of 0, and (3 << 16) | 0xFFFF
        // asks for 65,535 rows.
        struct Case
        {
            const char* what;
            UInt32 offset, value;
            bool plainOnly;
        } cases[] = {
            {"scene block past the end", kSceneBlock, UInt32(good.size()), false},
            {"scene block size past the end", scene + kBlockBytes, UInt32(good.size()), false},
            {"scene leaf count against its tree", scene + kSceneLeafCount, 2, false},
            {"tile count past the tile table", scene + kTileCount, 1000, false},
            {"static count past the object table", scene + kStaticCount, 1000, false},
            {"object index below zero", PVSWord(good.data(), kObjectTable), UInt32(-1), false},
            {"tile offset past the end", PVSWord(good.data(), kTileTable), UInt32(good.size() - 8), false},
            {"tile node count against its codes", tile + kNodeCount, 5, false},
            {"tile tree not a full tree", tileCodes, 0x3F, false},
            {"no cells for the leaf cells", tile + kTileCounts, 0, false},
            {"unassigned list missing", scene + kUnassignedCount, 1, false},
            {"rows narrower than their static section", tile + kRowCount, 2, false},
            {"per-leaf first entry past the tile count", scene + PVSWord(good.data(), scene + kLeafFirstEntry), 5,
             false},
            // Plain tables: a leaf's row past the row count, rows past the block.
            {"leaf row past the rows", tile + PVSWord(good.data(), tile + kLeafRows), 2, true},
            {"rows past the block", tile + kRowCount, (3u << 16) | 0xFFFFu, true},
        };
        for (const Case& c : cases)
        {
            // The compressed layout keeps other contents at these places, so the damage would not
            // mean the same thing there.
            if (c.plainOnly && compressed)
                continue;
            // A fresh copy for each case, so that one fault cannot hide behind another.
            std::vector<UInt8> bytes = good;
            PutWord(bytes, c.offset, c.value);
            LoadedData loaded(bytes);
            EXPECT_EQ(loaded.data, nullptr) << c.what << (compressed ? " (compressed)" : "");
        }
        if (compressed)
        {
            // The row store's payload length past its block.
            std::vector<UInt8> bytes = good;
            PutWord(bytes, rows + 4, 100000);
            LoadedData loaded(bytes);
            EXPECT_EQ(loaded.data, nullptr);
        }
    }
}

TEST(PVSData, GridTrailerOverTheVoxelSetIsRefused)
{
    // Both sides of the limit are tried: the load at 15 shows that the refusal at 16 comes from
    // the voxel count and not from the rest of the setup.
    for (UInt32 nz : {15u, 16u})
    {
        ForgedVisibilityData forged = TwoCellData(true);
        // Without this flag the tile has no grid trailer and the counts below would go unchecked.
        forged.tiles[0]->sectionFlags |= kTileGridSection;
        // 64 x 64 x 15 = 61,440 voxels fit; x 16 = 65,536 do not.
        forged.tiles[0]->gridCounts = {64, 64, nz};
        LoadedData loaded(ForgeVisibilityData(forged));
        EXPECT_EQ(loaded.data != nullptr, nz == 15) << nz;
    }
}

TEST(PVSData, EveryTruncationOfValidDataIsRefusedSafely)
{
    const std::vector<UInt8> good = ForgeVisibilityData(TwoCellData(true));
    // Runs from no bytes at all up to four bytes short of the whole, one word at a time.
    for (std::size_t size = 0; size < good.size(); size += 4)
    {
        std::vector<UInt8> cut(good.begin(), good.begin() + std::ptrdiff_t(size));
        // The stored total is kept, so only the given size is short.
        LoadedData loaded(cut);
        EXPECT_EQ(loaded.data, nullptr) << size;
    }
}
} // namespace
