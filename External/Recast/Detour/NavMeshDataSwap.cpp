/*
 * Reverses the bytes of every multi-byte value it converts in a baked tile set, using the record
 * layouts to tell 16-bit from 32-bit fields. dtNavMeshSetSwapEndian works on a copy, where
 * SwapBlobInPlace converts the blob header and then walks the tile records. Each tile that has
 * data goes through SwapTileDataHeader and SwapTileData, in an order that depends on the direction
 * of the conversion. A failure anywhere stops the walk and the copy is dropped.
 */
#include "External/Recast/Detour/NavMeshDataSwap.h"

#include "External/Recast/Detour/NavAlloc.h"
#include "External/Recast/Detour/NavMeshData.h"

#include <cstring>

namespace
{
UInt32 Load32(const UInt8* p)
{
    // Copying through memcpy works at any alignment, so callers may pass any byte position.
    UInt32 value;
    std::memcpy(&value, p, 4);
    return value;
}

void Swap16(UInt8* p)
{
    UInt16 value;
    std::memcpy(&value, p, 2);
    value = __builtin_bswap16(value);
    std::memcpy(p, &value, 2);
}

void Swap32(UInt8* p)
{
    UInt32 value = __builtin_bswap32(Load32(p));
    std::memcpy(p, &value, 4);
}

void Swap32Run(UInt8* p, UInt64 count)
{
    for (UInt64 i = 0; i < count; ++i)
        Swap32(p + i * 4);
}

void Swap16Run(UInt8* p, UInt64 count)
{
    for (UInt64 i = 0; i < count; ++i)
        Swap16(p + i * 2);
}

bool HasNegativeCount(const TileDataHeader& h)
{
    return h.polyCount < 0 || h.vertCount < 0 || h.linkCapacity < 0 || h.detailMeshCount < 0 || h.detailVertCount < 0 ||
           h.detailTriCount < 0 || h.bvNodeCount < 0 || h.offMeshLinkCount < 0;
}

// Converts the blob at bytes in place; the caller owns the bytes and discards them on false.
bool SwapBlobInPlace(UInt8* bytes, std::size_t size)
{
    if (size < sizeof(TileSetBlobHeader))
        return false;
    const UInt32 magic = Load32(bytes);
    // The magic decides the direction for the whole blob: native data leaves in the other order,
    // foreign data arrives in this machine's.
    const bool native = magic == kTileSetMagic;
    if (!native && __builtin_bswap32(magic) != kTileSetMagic)
        return false;
    const UInt32 version = Load32(bytes + 4);
    if (version != static_cast<UInt32>(kTileSetVersion) &&
        __builtin_bswap32(version) != static_cast<UInt32>(kTileSetVersion))
        return false;

    // Counts and sizes are read in native order: before their word is converted when the blob arrives native.
    UInt32 tileCountWord = Load32(bytes + offsetof(TileSetBlobHeader, tileCount));
    const SInt32 tileCount = static_cast<SInt32>(native ? tileCountWord : __builtin_bswap32(tileCountWord));
    if (tileCount < 0)
        return false;
    // All ten header fields are 4 bytes wide, floats included, so one run of words covers them.
    Swap32Run(bytes, sizeof(TileSetBlobHeader) / 4);

    UInt64 offset = sizeof(TileSetBlobHeader);
    for (SInt32 i = 0; i < tileCount; ++i)
    {
        // The offset never passes size, because each step is checked against what remains; the
        // unsigned subtraction therefore cannot wrap.
        if (size - offset < sizeof(TileBlobRecord))
            return false;
        UInt8* record = bytes + offset;
        UInt32 sizeWord = Load32(record + 4);
        // The size was loaded before the record is converted, since afterwards a native record
        // would read reversed.
        const SInt32 dataSize = static_cast<SInt32>(native ? sizeWord : __builtin_bswap32(sizeWord));
        Swap32Run(record, 2);
        offset += sizeof(TileBlobRecord);
        if (dataSize < 0 || static_cast<UInt64>(dataSize) > size - offset)
            return false;
        // An empty tile has no header to convert, only its record.
        if (dataSize > 0)
        {
            // A native tile converts its sections first and its header last, a foreign one the
            // other way round. A tile whose order differs from the blob's is refused, as
            // SwapTileData then meets a reversed magic.
            UInt8* tile = bytes + offset;
            // SwapTileData reads the counts from a native header.
            if (native ? !(SwapTileData(tile, dataSize) && SwapTileDataHeader(tile, dataSize))
                       : !(SwapTileDataHeader(tile, dataSize) && SwapTileData(tile, dataSize)))
                return false;
        }
        offset += static_cast<UInt64>(dataSize);
    }
    // Bytes left over behind the last record refuse the blob.
    return offset == size;
}
} // namespace

bool SwapTileDataHeader(UInt8* data, std::size_t size)
{
    if (data == nullptr || size < sizeof(TileDataHeader))
        return false;
    const UInt32 magic = Load32(data);
    const UInt32 version = Load32(data + 4);
    const bool native = magic == kTileDataMagic && version == static_cast<UInt32>(kTileDataVersion);
    const bool foreign = __builtin_bswap32(magic) == kTileDataMagic &&
                         __builtin_bswap32(version) == static_cast<UInt32>(kTileDataVersion);
    if (!native && !foreign)
        return false;
    Swap32Run(data, sizeof(TileDataHeader) / 4);
    return true;
}

bool SwapTileData(UInt8* data, std::size_t size)
{
    if (data == nullptr || size < sizeof(TileDataHeader))
        return false;
    TileDataHeader header;
    // The local copy gives aligned access to the counts that drive the loops below.
    std::memcpy(&header, data, sizeof(header));
    if (header.magic != kTileDataMagic || header.version != kTileDataVersion || HasNegativeCount(header))
        return false;
    const NavTileSections s = ComputeNavTileSections(header);
    // This equality bounds everything that follows: the sections add up to exactly size, so no
    // loop can run past the end.
    if (s.end != size)
        return false;

    Swap32Run(data + s.verts, static_cast<UInt64>(header.vertCount) * 3);
    for (SInt32 i = 0; i < header.polyCount; ++i)
    {
        UInt8* poly = data + s.polys + static_cast<UInt64>(i) * sizeof(NavPolygon);
        // The vertex and neighbour arrays are adjacent, six 16-bit values each, so one run of
        // twelve covers both. The vertex count and the area byte need no conversion.
        Swap16Run(poly + offsetof(NavPolygon, verts), kNavMaxPolyVerts * 2);
        Swap32(poly + offsetof(NavPolygon, flags));
    }
    // Links are built at load; their stored bytes are reserved space.
    for (SInt32 i = 0; i < header.detailMeshCount; ++i)
    {
        UInt8* mesh = data + s.detailMeshes + static_cast<UInt64>(i) * sizeof(NavDetailMesh);
        // Two 32-bit bases come first, then the two 16-bit counts at byte 8.
        Swap32Run(mesh, 2);
        Swap16Run(mesh + 8, 2);
    }
    Swap32Run(data + s.detailVerts, static_cast<UInt64>(header.detailVertCount) * 3);
    // A detail triangle takes 8 bytes, handled as four 16-bit values.
    Swap16Run(data + s.detailTris, static_cast<UInt64>(header.detailTriCount) * 4);
    for (SInt32 i = 0; i < header.bvNodeCount; ++i)
    {
        UInt8* node = data + s.bvNodes + static_cast<UInt64>(i) * sizeof(NavBVNode);
        // The six quantised bounds are 16-bit; the index behind them is a full word.
        Swap16Run(node, 6);
        Swap32(node + offsetof(NavBVNode, index));
    }
    for (SInt32 i = 0; i < header.offMeshLinkCount; ++i)
    {
        UInt8* link = data + s.offMeshLinks + static_cast<UInt64>(i) * sizeof(OffMeshLinkRecord);
        // Start, end, radius and cost override make up the first eight words.
        Swap32Run(link, 8);
        Swap16(link + offsetof(OffMeshLinkRecord, poly));
    }
    return true;
}

bool dtNavMeshSetSwapEndian(UInt8* bytes, std::size_t size)
{
    if (bytes == nullptr || size < sizeof(TileSetBlobHeader))
        return false;
    // A half-converted blob is neither order; convert a copy and keep it only when all of it converted.
    UInt8* copy = static_cast<UInt8*>(NavAlloc(size));
    if (copy == nullptr)
        return false;
    std::memcpy(copy, bytes, size);
    const bool converted = SwapBlobInPlace(copy, size);
    if (converted)
        std::memcpy(bytes, copy, size);
    // The copy is released on success and failure alike.
    NavFree(copy);
    return converted;
}
