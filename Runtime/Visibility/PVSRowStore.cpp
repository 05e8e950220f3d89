/*
 * Turns a tile's stored visibility rows into plain bit rows and maps tree leaves to row indices.
 * GetRow returns an uncompressed row in place; a compressed one is looked up in a small cache at
 * the end of the query's arena and, on a miss, rebuilt by DecodeRow from the byte stream that
 * Locate points at. LeafRow reads the table that names the row of a leaf. The decoding steps share
 * the query's arena and status, so a row from GetRow goes back through Release with the keep value
 * that GetRow left.
 */
#include "Runtime/Visibility/PVSRowStore.h"

#include "Runtime/Visibility/PVSData.h"
#include "Runtime/Visibility/PVSTreeCodes.h"

#include <algorithm>
#include <cstring>

using namespace PVSLayout;

namespace
{
// Counts attempts: DecodeRow bumps it on entry, so a decode that fails is included.
UInt32 g_DecodeCount = 0;

constexpr UInt32 kCacheTag = 1;
// Equals the five words of CacheHeader. Entries start right behind them, so a new header field
// must raise this too.
constexpr std::size_t kCacheHeaderBytes = 20;
// Nine words: tile key, row index and seven trailer words. GetRow's literal offsets 2 and 9 depend
// on this layout.
constexpr std::size_t kEntryHeaderBytes = 36;

// The store's two leading words, with sizes derived from them and from the tile's row count. In
// memory the store runs: params, payload length, packed group table, payload, seven trailer words.
struct StoreHeader
{
    const UInt8* store;
    UInt32 params, payloadWords, groupCount, entryWidth, tableWords;
};

StoreHeader ReadStoreHeader(const UInt8* tile)
{
    StoreHeader h;
    h.store = tile + PVSWord(tile, kRows);
    h.params = PVSWord(h.store, 0);
    h.payloadWords = PVSWord(h.store, 4);
    const UInt32 g = (h.params >> 24) & 31;
    const UInt32 rows = PVSWord(tile, kRowCount) & 0xFFFFu;
    // Rounds up so that a short last group is counted: 10 rows with g = 2 give (10 + 3) >> 2 = 3
    // groups.
    h.groupCount = UInt32((UInt64(rows) + (UInt64(1) << g) - 1) >> g);
    // Wide enough to hold payloadWords itself: 100 words need 6 + 1 = 7 bits, so three groups take
    // 21 bits and one table word. An empty payload has width 0, for which GroupStart answers 0.
    h.entryWidth = h.payloadWords != 0 ? PVSFloorLog2(h.payloadWords) + 1 : 0;
    h.tableWords = UInt32((UInt64(h.groupCount) * h.entryWidth + 31) / 32);
    return h;
}

UInt32 GroupStart(const StoreHeader& h, UInt32 group)
{
    if (h.entryWidth == 0)
        return 0;
    return PVSReadPackedField(h.store + 8, h.tableWords + 2, UInt64(group) * h.entryWidth, h.entryWidth);
}
} // namespace

RowDecoder::RowDecoder(const UInt8* words, UInt32 wordCount, UInt32 unit)
    : m_Ring{}, m_Words(words), m_WordCount(wordCount), m_Unit(unit)
{
}

// The ones are ORed in, so the ring must be zero ahead of the write position, and the caller must
// make sure that count fits into the free part.
void RowDecoder::Emit(UInt32 count, bool ones)
{
    if (ones)
    {
        for (UInt32 i = 0; i < count; ++i)
        {
            const UInt32 bit = (m_Write + i) % kRingBits;
            m_Ring[bit / 32] |= 1u << (bit % 32);
        }
    }
    // Handed-out bits were cleared, so zeros only move the write position.
    m_Write = (m_Write + count) % kRingBits;
    m_Available += count;
}

// Consumes one byte code, or continues a run left over from an earlier call; false means the
// stream has ended. A run of length 0 adds no bits but still returns true, and Next32 simply asks
// again.
bool RowDecoder::DecodeOne()
{
    if (m_PendingRun == 0)
    {
        if (m_BytesLeft == 0)
        {
            if (m_NextWord >= m_WordCount)
                return false;
            m_Current = PVSWord(m_Words, std::size_t(m_NextWord++) * 4);
            m_BytesLeft = 4;
        }
        // Bytes come from the low end of each word. With the top bit clear the other seven are
        // literal bits, lowest first. Otherwise bit 6 is the value and the low six bits a length
        // in units: 0xC5 with a unit of 8 means 40 ones.
        const UInt32 code = m_Current & 0xFFu;
        m_Current >>= 8;
        --m_BytesLeft;
        if ((code & 0x80u) == 0)
        {
            // No room check is needed: Next32 calls with at most 31 unread bits, so at most 38 are
            // waiting afterwards.
            for (UInt32 i = 0; i < 7; ++i)
                Emit(1, ((code >> i) & 1u) != 0);
            return true;
        }
        m_PendingRun = (code & 0x3Fu) * m_Unit;
        m_PendingOnes = (code & 0x40u) != 0;
    }
    // A run code may stand for far more bits than the ring holds unread; emit what fits now, the rest on later calls.
    const UInt32 room = kRingBits - m_Available;
    const UInt32 count = std::min(m_PendingRun, room);
    Emit(count, m_PendingOnes);
    m_PendingRun -= count;
    return true;
}

// Failure is sticky: later calls return 0 as well, so a caller may read a whole row first and
// check Failed() once at the end.
UInt32 RowDecoder::Next32()
{
    while (m_Available < 32)
    {
        if (!DecodeOne())
        {
            m_Failed = true;
            return 0;
        }
    }
    // Reads start at 0 after every emptying and advance by whole words.
    UInt32& word = m_Ring[m_Read / 32];
    const UInt32 bits = word;
    word = 0;
    m_Read = (m_Read + 32) % kRingBits;
    m_Available -= 32;
    return bits;
}

// The rest of a pending run goes too, but m_Current and m_BytesLeft stay, so the next delta begins
// at the next byte code and not at a word boundary. Resetting the positions to 0 keeps m_Read a
// multiple of 32, which Next32 relies on.
void RowDecoder::EmptyRing()
{
    std::memset(m_Ring, 0, sizeof(m_Ring));
    m_Write = m_Read = m_Available = 0;
    m_PendingRun = 0;
}

namespace PVSRowStore
{
UInt32 RowWords(const UInt8* tile)
{
    return ((PVSWord(tile, kRowCount) >> 16) + 31) / 32;
}

PVSRowLocation Locate(const UInt8* tile, UInt32 row, UInt32* trailer)
{
    const StoreHeader h = ReadStoreHeader(tile);
    PVSRowLocation location;
    const UInt32 g = (h.params >> 24) & 31;
    const UInt32 group = row >> g;
    // With a mask, its stream fills the payload words in front of group 0, so the start of group 0
    // doubles as the mask's length.
    const UInt32 first = GroupStart(h, 0);
    const UInt32 start = GroupStart(h, group);
    // Groups carry no length of their own: each ends where the next starts, and the last one ends
    // with the payload.
    const UInt32 end = group + 1 < h.groupCount ? GroupStart(h, group + 1) : h.payloadWords;
    const UInt8* payload = h.store + 8 + std::size_t(h.tableWords) * 4;
    location.group = {tile, payload + std::size_t(start) * 4, 4, end - start};
    if ((h.params & 1u) != 0)
        location.mask = {tile, payload, 4, first};
    location.unit = (h.params >> 16) & 0xFFu;
    location.groupSize = 1u << g;
    if (trailer != nullptr)
        std::memcpy(trailer, payload + std::size_t(h.payloadWords) * 4, 7 * 4);
    return location;
}

// Replays the group from its first delta, so the cost grows with the row's place in it: in groups
// of 4, row 13 is place 1 of group 3 and takes two deltas. Each delta is XORed onto destination,
// which is why it must come in zeroed; after a failure it may hold a partial row.
bool DecodeRow(UInt32* trailer, OcclusionQuery& query, const UInt8* tile, UInt32 row, UInt32* destination)
{
    ++g_DecodeCount;
    const PVSRowLocation location = Locate(tile, row, trailer);
    const UInt32 rowWords = RowWords(tile);
    const UInt32 place = row & (location.groupSize - 1);
    UInt32* mask = nullptr;
    UInt32 activeColumns = 0;
    if (location.mask.data != nullptr)
    {
        mask = static_cast<UInt32*>(query.Allocate(std::size_t(rowWords) * 4));
        if (mask == nullptr)
        {
            query.status = 1;
            return false;
        }
        RowDecoder maskDecoder(location.mask.data, location.mask.wordCount, location.unit);
        for (UInt32 w = 0; w < rowWords; ++w)
            mask[w] = maskDecoder.Next32();
        if (maskDecoder.Failed())
        {
            query.Rewind(mask);
            query.status = 1;
            return false;
        }
        // Columns past the row's width take no part.
        const UInt32 columns = PVSWord(tile, kRowCount) >> 16;
        // The test matters for widths that are a multiple of 32: there (1 << 0) - 1 = 0 would wipe
        // a full last word.
        if (columns % 32 != 0)
            mask[rowWords - 1] &= (1u << (columns % 32)) - 1;
        for (UInt32 w = 0; w < rowWords; ++w)
            activeColumns += UInt32(__builtin_popcount(mask[w]));
    }
    RowDecoder decoder(location.group.data, location.group.wordCount, location.unit);
    for (UInt32 k = 0; k <= place; ++k)
    {
        if (mask == nullptr)
        {
            for (UInt32 w = 0; w < rowWords; ++w)
                destination[w] ^= decoder.Next32();
        }
        else
        {
            // One stream bit per active column, in increasing column order.
            UInt32 bits = 0, taken = 32;
            // Bits are fetched 32 at a time, when an active column needs them. With 40 active
            // columns two words are read and EmptyRing drops the 24 spare bits, so a delta has to
            // supply bits up to the next multiple of 32 or the decode fails.
            for (UInt32 w = 0; w < rowWords && activeColumns != 0; ++w)
            {
                for (UInt32 m = mask[w]; m != 0; m &= m - 1)
                {
                    if (taken == 32)
                    {
                        bits = decoder.Next32();
                        taken = 0;
                    }
                    if ((bits >> taken++ & 1u) != 0)
                        destination[w] ^= 1u << __builtin_ctz(m);
                }
            }
        }
        decoder.EmptyRing();
        if (decoder.Failed())
        {
            query.Rewind(mask);
            query.status = 1;
            return false;
        }
    }
    query.Rewind(mask);
    return true;
}
} // namespace PVSRowStore

namespace RowCache
{
namespace
{
// Lies at query.top and is recognised by its tag. The field next is the slot that the coming miss
// overwrites, so the slot before it is the newest.
struct CacheHeader
{
    UInt32 tag, byteSize, entryCount, next, entrySize;
};

// One entry size serves all tiles of the query, whatever their row width; GetRow checks the width
// against it before using the cache.
UInt32 EntryRowWords(const OcclusionQuery& query)
{
    return (query.GetStaticObjectCount() + 31) / 32 + (query.GetRegionTotal() + 31) / 32 + 2000;
}

CacheHeader* FindCache(OcclusionQuery& query)
{
    if (query.top >= query.arenaEnd || PVSWord(query.top, 0) != kCacheTag)
        return nullptr;
    return reinterpret_cast<CacheHeader*>(query.top);
}

CacheHeader* CreateCache(OcclusionQuery& query)
{
    const std::size_t entrySize = kEntryHeaderBytes + 4 * std::size_t(EntryRowWords(query));
    std::size_t count = 4;
    // Keeps the entries within 16376 bytes. An entry takes at least 36 + 4 * 2000 = 8036 bytes, so
    // two fit at up to 2038 row words, one at up to 4085, and beyond that there is no cache.
    if (4 * entrySize + 8 > 16384)
        count = 16376 / entrySize;
    if (count == 0)
        return nullptr;
    const std::size_t bytes = kCacheHeaderBytes + count * entrySize;
    UInt8* start =
        reinterpret_cast<UInt8*>((reinterpret_cast<std::uintptr_t>(query.arenaEnd) - bytes) & ~std::uintptr_t(15));
    // The cache must not reach down into scratch already handed out. On null GetRow decodes into
    // scratch instead.
    if (bytes > std::size_t(query.arenaEnd - query.arenaBegin) || start < query.cursor)
        return nullptr;
    CacheHeader* cache = reinterpret_cast<CacheHeader*>(start);
    *cache = {kCacheTag, UInt32(bytes), UInt32(count), 0, UInt32(entrySize)};
    for (std::size_t i = 0; i < count; ++i)
    {
        UInt32* entry = reinterpret_cast<UInt32*>(start + kCacheHeaderBytes + i * entrySize);
        entry[0] = 0;
        // Row counts have 16 bits, so no real row has this index and the entry cannot match until
        // it is filled.
        entry[1] = UInt32(-1);
    }
    query.top = start;
    return cache;
}

UInt32* Entry(CacheHeader* cache, UInt32 slot)
{
    return reinterpret_cast<UInt32*>(reinterpret_cast<UInt8*>(cache) + kCacheHeaderBytes +
                                     std::size_t(slot) * cache->entrySize);
}
} // namespace

UInt32 DecodeCount()
{
    return g_DecodeCount;
}

// Cached words stay valid until their slot is overwritten; with a single entry the next miss does
// that. A plain row leaves both trailer and keep untouched.
const UInt32* GetRow(OcclusionQuery& query, const UInt8* tile, UInt32 row, UInt32* trailer, bool& keep)
{
    const UInt32 rowWords = PVSRowStore::RowWords(tile);
    if ((PVSTile::Flags(tile) & kTileCompressed) == 0)
        return reinterpret_cast<const UInt32*>(tile + PVSWord(tile, kRows) + std::size_t(row) * rowWords * 4);

    // Tiles are told apart by their place in the data, which is unique, rather than by their stored identity, which
    // data converted from the legacy form leaves 0 in every tile.
    const UInt32 key = UInt32(tile - query.data->Bytes());
    // A row wider than a cache entry can only be decoded into scratch.
    if (keep && rowWords <= EntryRowWords(query))
    {
        CacheHeader* cache = FindCache(query);
        if (cache != nullptr)
        {
            for (UInt32 i = 0; i < cache->entryCount; ++i)
            {
                // Goes from the newest entry backwards: with 2 entries and next = 0 it tries slot
                // 1, then slot 0. A hit does not move next, so the entry decoded longest ago is
                // replaced first.
                const UInt32 slot = (cache->next + cache->entryCount - 1 - i) % cache->entryCount;
                UInt32* entry = Entry(cache, slot);
                if (entry[0] == key && entry[1] == row)
                {
                    if (trailer != nullptr)
                        std::memcpy(trailer, entry + 2, 7 * 4);
                    return entry + 9;
                }
            }
        }
        else
            cache = CreateCache(query);
        if (cache != nullptr)
        {
            UInt32* entry = Entry(cache, cache->next);
            entry[0] = key;
            entry[1] = row;
            std::memset(entry + 9, 0, std::size_t(rowWords) * 4);
            // The trailer is stored even when this caller wants none, because a later hit may ask
            // for it.
            if (!PVSRowStore::DecodeRow(entry + 2, query, tile, row, entry + 9))
            {
                // The old contents are already gone, so the slot must not match again. As next
                // stays put, the coming miss reuses it.
                entry[1] = UInt32(-1);
                return nullptr;
            }
            if (trailer != nullptr)
                std::memcpy(trailer, entry + 2, 7 * 4);
            cache->next = (cache->next + 1) % cache->entryCount;
            return entry + 9;
        }
    }
    UInt32* words = static_cast<UInt32*>(query.Allocate(std::size_t(rowWords) * 4));
    if (words == nullptr)
        return nullptr;
    std::memset(words, 0, std::size_t(rowWords) * 4);
    if (!PVSRowStore::DecodeRow(trailer, query, tile, row, words))
    {
        query.Rewind(words);
        return nullptr;
    }
    keep = false;
    return words;
}

// Pass keep as GetRow left it: with false for a cached row, Rewind would be given an address
// inside the cache.
void Release(const UInt32* row, const UInt8* tile, OcclusionQuery& query, bool keep)
{
    if (row != nullptr && !keep && (PVSTile::Flags(tile) & kTileCompressed) != 0)
        query.Rewind(const_cast<UInt32*>(row));
}
} // namespace RowCache

namespace PVSTile
{
// One bit pattern, all ones, is left free to mean no row: 7 rows use 3 bits with indices 0 to 6
// and 7 for none, while 8 rows already need 4 bits.
UInt32 PackedRowWidth(UInt32 rowCount)
{
    return rowCount == 0 ? 0 : PVSFloorLog2(rowCount) + 1;
}

PVSBitArrayView LeafRowView(const UInt8* tile, UInt32 leafCount)
{
    PVSBitArrayView view;
    view.owner = tile;
    const UInt32 offset = PVSWord(tile, kLeafRows);
    const UInt32 rows = PVSWord(tile, kRowCount) & 0xFFFFu;
    if (offset == 0 || rows == 0)
        return view;
    view.data = tile + offset;
    // Plain tables hold one word per leaf, packed ones a bit field: 10 leaves with 5 rows need 10
    // * 3 = 30 bits, hence one word.
    view.wordCount =
        (Flags(tile) & kTileCompressed) == 0 ? leafCount : UInt32((UInt64(leafCount) * PackedRowWidth(rows) + 31) / 32);
    return view;
}

SInt32 LeafRow(const UInt8* tile, UInt32 leaf, const PVSBitArrayView& view)
{
    if (view.data == nullptr)
        return -1;
    if ((Flags(tile) & kTileCompressed) == 0)
        return leaf < view.wordCount ? SInt32(view.Word(leaf)) : -1;
    const UInt32 rows = PVSWord(tile, kRowCount) & 0xFFFFu;
    const UInt32 width = PackedRowWidth(rows);
    const UInt64 bit = UInt64(leaf) * width;
    // Checked here because PVSReadPackedField answers 0 past the end, which would pass for row 0.
    if (bit / 32 >= view.wordCount)
        return -1;
    const UInt32 field = PVSReadPackedField(view.data, view.wordCount, bit, width);
    return field == (1u << width) - 1 ? -1 : SInt32(field);
}
} // namespace PVSTile
