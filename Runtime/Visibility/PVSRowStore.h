#pragma once
// Visibility rows: one bit row per view cell of a tile, kept plain or compressed in a row store. A store codes its
// rows in groups of 2^g; each row is the XOR of the deltas from the group's first row to it, each delta a byte-code
// stream (runs of U-bit units or seven literal bits), optionally over the active columns of a mask only. The query
// keeps a few decoded rows in a cache at the top of its arena, so a camera that stays in one cell decodes once.

#include "Runtime/Utilities/Types.h"
#include "Runtime/Visibility/OcclusionQuery.h"

#include <cstddef>

// Decodes a byte-code stream 32 bits at a time through a 512-bit ring.
class RowDecoder
{
public:
    RowDecoder(const UInt8* words, UInt32 wordCount, UInt32 unit);
    // The next 32 bits; 0 with Failed() set when the stream ran out.
    UInt32 Next32();
    // Drops whatever was decoded beyond the bits handed out (the end of a delta); the stream position carries on.
    void EmptyRing();
    bool Failed() const { return m_Failed; }
    UInt32 WordsUsed() const { return m_NextWord; }

private:
    void Emit(UInt32 count, bool ones);
    bool DecodeOne();

    static constexpr UInt32 kRingBits = 512;
    UInt32 m_Ring[kRingBits / 32];
    UInt32 m_Write = 0, m_Read = 0, m_Available = 0;
    const UInt8* m_Words;
    UInt32 m_WordCount;
    UInt32 m_NextWord = 0;
    UInt32 m_Current = 0, m_BytesLeft = 0;
    UInt32 m_Unit;
    // A run longer than the ring can take is emitted as the reader drains it.
    UInt32 m_PendingRun = 0;
    bool m_PendingOnes = false;
    bool m_Failed = false;
};

// Where a row's group lies inside a tile's store.
struct PVSRowLocation
{
    PVSBitArrayView group;
    PVSBitArrayView mask;
    UInt32 unit = 0;
    UInt32 groupSize = 1;
};

namespace PVSRowStore
{
// Words of a row of the tile.
UInt32 RowWords(const UInt8* tile);
// The store's group stream for the row, and its mask stream (word count 0 without one).
PVSRowLocation Locate(const UInt8* tile, UInt32 row, UInt32* trailer);
// Decodes the row into destination (zeroed by the caller); sets query status 1 and fails when a stream runs out or
// the arena has no room for the mask.
bool DecodeRow(UInt32* trailer, OcclusionQuery& query, const UInt8* tile, UInt32 row, UInt32* destination);
} // namespace PVSRowStore

namespace RowCache
{
// The row's words: inside the data for plain rows, from the cache or decoded into scratch for compressed ones. On
// input keep says whether the cache may be used; on output it is cleared when the row lies in per-run scratch, which
// Release gives back. None when it cannot be had.
const UInt32* GetRow(OcclusionQuery& query, const UInt8* tile, UInt32 row, UInt32* trailer, bool& keep);
void Release(const UInt32* row, const UInt8* tile, OcclusionQuery& query, bool keep);
// How many times a row was decoded; tests use it to see a cache hit.
UInt32 DecodeCount();
} // namespace RowCache

namespace PVSTile
{
// The leaf-to-row table as words, and the row of a leaf (-1 for none).
PVSBitArrayView LeafRowView(const UInt8* tile, UInt32 leafCount);
SInt32 LeafRow(const UInt8* tile, UInt32 leaf, const PVSBitArrayView& view);
// Width of a packed leaf-to-row field for R rows (0 when R is 0).
UInt32 PackedRowWidth(UInt32 rowCount);
} // namespace PVSTile
