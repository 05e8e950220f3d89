/*
 * Checks baked navigation data in native byte order before its counts and indices are used,
 * reading through copies and changing nothing. ValidateNavTileSetBlob walks the tile records and
 * hands each used tile to ValidateNavTileData. There the order matters: magic, version and counts
 * come first, then the exact size, and only then the contents, because each step makes the reads
 * of the next stay in bounds. The first failure ends the check, with separate status bits for a
 * wrong magic and a wrong version.
 */
#include "External/Recast/Detour/NavMeshDataValidation.h"

#include "External/Recast/Detour/NavMeshData.h"

#include <cmath>
#include <cstring>

namespace
{
// Reads a record at any alignment. It does no bounds check, so the caller must have shown that the
// offset fits.
template <typename T> T LoadAt(const UInt8* base, UInt64 offset)
{
    T value;
    std::memcpy(&value, base + offset, sizeof(T));
    return value;
}

constexpr NavStatus kInvalid = kNavFailure | kNavInvalidParam;

// Every coordinate must be a number: a NaN in a search's costs would reopen nodes without end.
bool FloatsAreFinite(const UInt8* data, UInt64 offset, UInt64 count)
{
    // Infinities are refused as well, since subtracting one from another gives a NaN.
    for (UInt64 i = 0; i < count; ++i)
        if (!std::isfinite(LoadAt<float>(data, offset + i * 4)))
            return false;
    return true;
}

bool CodeIsValid(UInt16 code, SInt32 polyCount)
{
    if (code == 0)
        return true;
    // On a border edge the low bits are the side, 0 to 7: 0x8003 passes and 0x8008 does not.
    if (code & kNavExternalLink)
        return (code & ~kNavExternalLink) <= 7;
    // Codes are one above the polygon index, so with 10 polygons code 10 is the last valid one.
    return code - 1 < polyCount;
}
} // namespace

// The smallest number of bits that can number maximum different items: 1 gives 0, 5 gives 3 and
// 4096 gives 12. A maximum below 1 also gives 0.
UInt32 NavIdBitsFor(SInt32 maximum)
{
    if (maximum < 1)
        return 0;
    UInt32 bits = 0;
    while ((UInt64(1) << bits) < static_cast<UInt64>(maximum))
        ++bits;
    return bits;
}

NavStatus ValidateNavTileData(const UInt8* data, std::size_t size, SInt32 maxPolysPerTile)
{
    if (data == nullptr || size < sizeof(TileDataHeader))
        return kInvalid;
    const TileDataHeader h = LoadAt<TileDataHeader>(data, 0);
    if (h.magic != kTileDataMagic)
        return kNavFailure | kNavWrongMagic;
    if (h.version != kTileDataVersion)
        return kNavFailure | kNavWrongVersion;
    if (h.polyCount < 0 || h.vertCount < 0 || h.linkCapacity < 0 || h.detailMeshCount < 0 || h.detailVertCount < 0 ||
        h.detailTriCount < 0 || h.bvNodeCount < 0 || h.offMeshLinkCount < 0)
        return kInvalid;
    const NavTileSections s = ComputeNavTileSections(h);
    // From here on every section lies inside the data, so an index below its count can be loaded.
    if (s.end != size)
        return kInvalid;
    // The limit is what the id bits can hold, not the maximum itself: a maximum of 5 takes 3 bits
    // and lets 8 polygons through. Zero or less turns the check off.
    if (maxPolysPerTile > 0 && static_cast<UInt64>(h.polyCount) > (UInt64(1) << NavIdBitsFor(maxPolysPerTile)))
        return kInvalid;
    // The sum is taken in 64 bits so that two large values cannot overflow.
    if (h.offMeshBase < 0 || static_cast<SInt64>(h.offMeshBase) + h.offMeshLinkCount > h.polyCount)
        return kInvalid;
    // Vertex slots are 16-bit; more vertices than they can name would make the surplus unreachable anyway.
    if (h.vertCount > 0xFFFF)
        return kInvalid;
    // The ten floats run from walkableHeight through the bounds to bvQuantFactor.
    if (!FloatsAreFinite(data, offsetof(TileDataHeader, walkableHeight), 10) ||
        !FloatsAreFinite(data, s.verts, UInt64(h.vertCount) * 3) ||
        !FloatsAreFinite(data, s.detailVerts, UInt64(h.detailVertCount) * 3))
        return kInvalid;

    for (SInt32 p = 0; p < h.polyCount; ++p)
    {
        const NavPolygon poly = LoadAt<NavPolygon>(data, s.polys + UInt64(p) * sizeof(NavPolygon));
        const int n = poly.vertCount;
        if (poly.GetType() == kNavPolyTypeOffMeshLink)
        {
            // Off-mesh polygons must sit in the block starting at offMeshBase: with base 20 and 3
            // links, only 20 to 22 qualify.
            if (n != 2 || p < h.offMeshBase || p - h.offMeshBase >= h.offMeshLinkCount)
                return kInvalid;
            if (poly.verts[0] >= h.vertCount || poly.verts[1] >= h.vertCount)
                return kInvalid;
            continue;
        }
        // The vertex count must be bounded before the loop below, which indexes arrays of six
        // slots with it.
        if (poly.GetType() != kNavPolyTypeGround || n < 3 || n > kNavMaxPolyVerts)
            return kInvalid;
        for (int i = 0; i < n; ++i)
            if (poly.verts[i] >= h.vertCount || !CodeIsValid(poly.neighbours[i], h.polyCount))
                return kInvalid;

        // Ground polygons read their detail mesh by polygon index.
        if (p >= h.detailMeshCount)
            return kInvalid;
        const NavDetailMesh mesh = LoadAt<NavDetailMesh>(data, s.detailMeshes + UInt64(p) * sizeof(NavDetailMesh));
        if (UInt64(mesh.triBase) + mesh.triCount > static_cast<UInt64>(h.detailTriCount))
            return kInvalid;
        for (UInt32 t = 0; t < mesh.triCount; ++t)
        {
            const UInt64 triOffset = s.detailTris + (UInt64(mesh.triBase) + t) * 8;
            for (int k = 0; k < 3; ++k)
            {
                const UInt16 index = LoadAt<UInt16>(data, triOffset + k * 2);
                // Indices below n name the polygon's own corners; higher ones count on from
                // vertBase. With n 4 and vertBase 10, index 6 is detail vertex 12, so at least 13
                // must exist.
                if (index >= n && UInt64(mesh.vertBase) + (index - n) >= static_cast<UInt64>(h.detailVertCount))
                    return kInvalid;
            }
        }
    }

    for (SInt32 i = 0; i < h.bvNodeCount; ++i)
    {
        const NavBVNode node = LoadAt<NavBVNode>(data, s.bvNodes + UInt64(i) * sizeof(NavBVNode));
        // A node with a non-negative index names a polygon; a negative one holds the number of
        // nodes to skip.
        if (node.index >= 0)
        {
            if (node.index >= h.polyCount)
                return kInvalid;
        }
        else
        {
            // An escape node skips its subtree, itself included: it must land inside the tree or just past its end.
            const SInt64 escape = -static_cast<SInt64>(node.index);
            // In a tree of 7 nodes, node 2 may hold -5, which lands just past the end, but not -6.
            // Negating in 64 bits keeps the lowest 32-bit value from overflowing.
            if (i + escape > h.bvNodeCount)
                return kInvalid;
        }
    }

    for (SInt32 r = 0; r < h.offMeshLinkCount; ++r)
    {
        const OffMeshLinkRecord link =
            LoadAt<OffMeshLinkRecord>(data, s.offMeshLinks + UInt64(r) * sizeof(OffMeshLinkRecord));
        // Record r must belong to polygon offMeshBase + r. Together with the range check on the
        // header, this keeps the polygon load below in bounds.
        if (link.poly != h.offMeshBase + r)
            return kInvalid;
        const NavPolygon poly = LoadAt<NavPolygon>(data, s.polys + UInt64(link.poly) * sizeof(NavPolygon));
        // The polygon loop kept off-mesh polygons inside their block; this makes sure the block
        // holds nothing else.
        if (poly.GetType() != kNavPolyTypeOffMeshLink)
            return kInvalid;
        if (link.side != kNavSideInsideTile && link.side > 7)
            return kInvalid;
        if (!FloatsAreFinite(data, s.offMeshLinks + UInt64(r) * sizeof(OffMeshLinkRecord), 7))
            return kInvalid;
    }
    return kNavSuccess;
}

NavStatus ValidateNavTileSetBlob(const UInt8* blob, std::size_t size)
{
    if (blob == nullptr || size < sizeof(TileSetBlobHeader))
        return kInvalid;
    const TileSetBlobHeader h = LoadAt<TileSetBlobHeader>(blob, 0);
    if (h.magic != kTileSetMagic)
        return kNavFailure | kNavWrongMagic;
    if (h.version != kTileSetVersion)
        return kNavFailure | kNavWrongVersion;
    // A count the bytes cannot hold would size the tile array before any record is read.
    if (h.tileCount < 0 ||
        static_cast<UInt64>(h.tileCount) > (size - sizeof(TileSetBlobHeader)) / sizeof(TileBlobRecord))
        return kInvalid;
    UInt64 offset = sizeof(TileSetBlobHeader);
    for (SInt32 i = 0; i < h.tileCount; ++i)
    {
        if (size - offset < sizeof(TileBlobRecord))
            return kInvalid;
        const TileBlobRecord record = LoadAt<TileBlobRecord>(blob, offset);
        offset += sizeof(TileBlobRecord);
        if (record.dataSize < 0 || static_cast<UInt64>(record.dataSize) > size - offset)
            return kInvalid;
        // A record with id 0 or no data is not examined, but its bytes are still stepped over.
        if (record.tileId != 0 && record.dataSize != 0)
        {
            // The set's own maxPolys sets the limit for each tile.
            const NavStatus status = ValidateNavTileData(blob + offset, record.dataSize, h.maxPolys);
            if (NavStatusFailed(status))
                return status;
        }
        offset += static_cast<UInt64>(record.dataSize);
    }
    // The records must use up the blob exactly; trailing bytes make it invalid.
    return offset == size ? kNavSuccess : kInvalid;
}
