#pragma once
// PVSData: a scene's baked visibility data, read in place from one 16-byte-aligned private copy of the stored bytes.
// The buffer is a tree of blocks (a 64-byte top header, the scene block, one block per tile); every reference is a
// 32-bit offset from the start of the block holding the field, 0 meaning absent. Load checks the whole structure once
// (offsets, sizes, counts, tables, indices), so every accessor below trusts what it reads.
//
// The type is the buffer itself: a PVSData* is the address of the top header. Little-endian words only; a buffer
// written big-endian is swapped as a whole when it is validated.

#include "Runtime/Utilities/Types.h"

#include <cstddef>
#include <cstring>

// Where Load takes its memory; without one, the engine heap under the visibility label.
struct PVSAllocator
{
    void* (*Allocate)(std::size_t size, void* user);
    void (*Free)(void* memory, void* user);
    void* user;
};

// Results of CheckHeader and Validate, and the reasons Load refuses a buffer. Validate answers kPVSLegacyOrOldVersion
// for a legacy bit-packed blob, which Load converts.
enum PVSStatus
{
    kPVSValid = 0,
    kPVSNullBuffer = 1,
    kPVSNotVisibilityData = 2, // or the given size is below the stored total
    kPVSLegacyOrOldVersion = 3,
    kPVSNewerVersion = 4,
    kPVSByteSwapped = 5,
    kPVSMisaligned = 6,
    // Load only: the header is fine but a block, table or index inside is not.
    kPVSDamaged = 7,
    kPVSOutOfMemory = 8,
};

// Byte offsets of the fields that are read.
namespace PVSLayout
{
constexpr UInt32 kMagic = 0xD6000000u;
constexpr UInt32 kCurrentVersion = 5;
constexpr UInt32 kHeaderSize = 64;
constexpr UInt32 kSceneBlockSize = 224;
constexpr UInt32 kTileBlockSize = 96;
constexpr UInt32 kChunkAlignment = 16;

// Top header.
constexpr UInt32 kTotalSize = 4, kSceneBlock = 8, kTileTable = 12, kObjectTable = 16, kPortalTable = 20;
// Scene block.
constexpr UInt32 kBoundsMin = 0, kNodeCount = 12, kBoundsMax = 16, kTreeCodes = 28, kBlockBytes = 32;
constexpr UInt32 kSceneLeafCount = 36, kTileCount = 40, kStaticCount = 44, kPortalCount = 48;
constexpr UInt32 kUnassignedCount = 56, kRegionPositions = 60, kCellPositions = 64, kLeafFirstEntry = 68;
constexpr UInt32 kObjectBounds = 72, kUnassignedList = 76, kRegionRecords = 80, kRegionPortals = 84;
constexpr UInt32 kRegionObjects = 88, kCellBoxLevel = 92;
// Tile block (bounds, node count and tree codes as in the scene block).
constexpr UInt32 kTileIdentity = 32, kTileFlagsAndSize = 36, kTileCounts = 40, kRegionStarts = 44;
constexpr UInt32 kSplitLeaves = 48, kSplitTriangles = 52, kCellRecords = 56, kSplitValuesOrPortals = 60;
constexpr UInt32 kCellObjects = 64, kRowCount = 68, kColumnCount = 70, kLeafRows = 72, kRows = 76, kCellBoxes = 80;

// Tile flags.
constexpr UInt32 kTileStaticSection = 0x1, kTileRegionSection = 0x2, kTileCompressed = 0x4;
constexpr UInt32 kTileExplicitSplits = 0x8, kTileGridSection = 0x10;

constexpr UInt32 kSplitLeafRecordSize = 12, kSplitTriangleSize = 36, kCellRecordSize = 12, kPortalRecordSize = 16;
constexpr UInt32 kObjectBoundsSize = 32, kCellBoxSize = 12;
// The visible-voxel set of a result holds this many voxels.
constexpr UInt32 kMaxGridCells = 64000;
} // namespace PVSLayout

// A little-endian word of the buffer at a byte offset.
inline UInt32 PVSWord(const UInt8* base, std::size_t offset)
{
    UInt32 word;
    std::memcpy(&word, base + offset, 4);
    return word;
}
inline SInt32 PVSInt(const UInt8* base, std::size_t offset)
{
    return SInt32(PVSWord(base, offset));
}
inline float PVSFloat(const UInt8* base, std::size_t offset)
{
    float value;
    std::memcpy(&value, base + offset, 4);
    return value;
}

// A field of `width` bits (1..32) at bit position bit of a word array of wordCount words; the word after the first is
// read only while it lies inside the array.
UInt32 PVSReadPackedField(const UInt8* words, UInt32 wordCount, UInt64 bit, UInt32 width);
// floor(log2(value)) for value >= 1.
UInt32 PVSFloorLog2(UInt32 value);

struct PVSData
{
    PVSData() = delete;

    // A 16-byte-aligned private copy of the bytes, checked through and through, or null (status says why).
    static PVSData* Load(const void* source, std::size_t size, const PVSAllocator* allocator = nullptr,
                         int* status = nullptr);
    // Header status of the buffer in place, which may be byte-swapped as a whole.
    static int Validate(void* buffer, std::size_t givenSize);
    // Header status without touching the buffer.
    static int CheckHeader(const void* buffer);
    // Reverses byteCount / 4 words in place.
    static void SwapWords(void* buffer, std::size_t byteCount);
    // Releases a buffer made by Load through the same allocator; null is ignored.
    static void Free(PVSData* data, const PVSAllocator* allocator = nullptr);
    // Byte size of the current-format data a legacy bit-packed blob converts to; 0 when the bytes are no legacy blob
    // or break its limits.
    static std::size_t ConvertedSize(const void* blob, std::size_t size);
    // Writes the converted data into out (16-byte aligned, at least ConvertedSize bytes); false when it cannot.
    static bool ConvertLegacy(void* out, std::size_t outSize, const void* blob, std::size_t size);
    // The structural check Load makes after the header check: kPVSValid or kPVSDamaged.
    static int CheckStructure(const UInt8* buffer, std::size_t size);

    const UInt8* Bytes() const { return reinterpret_cast<const UInt8*>(this); }
    UInt32 GetTotalSize() const { return PVSWord(Bytes(), PVSLayout::kTotalSize); }
    const UInt8* GetSceneBlock() const { return Bytes() + PVSWord(Bytes(), PVSLayout::kSceneBlock); }
    int GetStaticObjectCount() const { return PVSInt(GetSceneBlock(), PVSLayout::kStaticCount); }
    int GetPortalCount() const { return PVSInt(GetSceneBlock(), PVSLayout::kPortalCount); }
    int GetTileCount() const { return PVSInt(GetSceneBlock(), PVSLayout::kTileCount); }
    // Bytes of the portal open/closed bit array: one bit per portal in whole words.
    std::size_t GetPortalStateBytes() const { return std::size_t((UInt32(GetPortalCount()) + 31) >> 5) * 4; }
    // Index into the scene's m_PVSObjectsArray of static object i; -1 when out of range.
    int GetObjectEntry(int index) const;
    // Index in the scene's object tables of portal i; -1 when out of range or without a portal table.
    int GetPortalEntry(int index) const;
    // The tile block of tile-table entry i, or null when the tile has no block.
    const UInt8* GetTileBlock(int index) const;
};
