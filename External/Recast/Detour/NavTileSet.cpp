/*
 * Holds the tiles of a navigation mesh in a fixed array of slots and joins their polygons into one
 * graph. Init sizes the slots and the cell hash and must succeed before a tile can be added;
 * InitFromBlob does both from stored data. Adding a tile points its sections into the given data
 * block, links its polygons among themselves, then links them both ways with tiles in the same
 * cell and the eight around it. Links come from a fixed free list in each tile, so a tile that
 * runs out goes without further ones. Polygon ids pack salt, slot and polygon index, and the
 * off-mesh link accessors start by decoding and checking one.
 */
#include "External/Recast/Detour/NavTileSet.h"

#include "External/Recast/Detour/NavAlloc.h"
#include "External/Recast/Detour/NavGeometry.h"
#include "External/Recast/Detour/NavMeshDataValidation.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cstring>
#include <new>

using namespace NavGeometry;

namespace
{
// Tiles of one cell beyond this count are left out when a new tile is linked to that cell.
constexpr int kMaxTilesPerCell = 32;
constexpr int kMaxNearestCandidates = 128;

int OppositeSide(int side)
{
    // Sides number the eight directions in a circle, so the opposite is 4 steps on: side 6 gives
    // 10 & 7 = 2. The value -1, meaning the same cell, must be handled before calling this.
    return (side + 4) & 7;
}

// Positions come from scripts and data: a cell index beyond the int range (or of NaN) clamps instead of overflowing.
SInt32 FloorToCell(float value)
{
    const float f = std::floor(value);
    // Both tests are negated so that NaN fails the first and returns INT_MIN. float(INT_MAX)
    // rounds up to 2147483648, so only values below that reach the cast.
    if (!(f > float(INT_MIN)))
        return INT_MIN;
    if (!(f < float(INT_MAX)))
        return INT_MAX;
    return static_cast<SInt32>(f);
}

UInt16 QuantiseClamped(float value)
{
    // Negative values and NaN fail the first test and become 0; values from 65535 up become 65535.
    // In between the fraction is dropped.
    return static_cast<UInt16>(value > 0 ? (value < 65535.0f ? value : 65535.0f) : 0.0f);
}

UInt8 PortalFraction(float t)
{
    // Maps 0..1 to 0..255, clamped and rounded down: 0.25 gives 63.75, stored as 63.
    return static_cast<UInt8>((t > 0 ? (t < 1 ? t : 1.0f) : 0.0f) * 255.0f);
}

// The coordinate that is constant along a border: x for sides 0 and 4, z for sides 2 and 6. Two
// edges can only touch if theirs agree.
float SlabCoord(const float* v, int side)
{
    if (side == 0 || side == 4)
        return v[0];
    if (side == 2 || side == 6)
        return v[2];
    return 0;
}

// The edge as (along the border, height) end points, lowest along-coordinate first.
void SlabEndPoints(const float* va, const float* vb, float* bmin, float* bmax, int side)
{
    const int along = (side == 0 || side == 4) ? 2 : 0;
    // Diagonal sides leave the outputs as they were, so the caller has to preset them.
    if (side != 0 && side != 4 && side != 2 && side != 6)
        return;
    const float* lo = va[along] < vb[along] ? va : vb;
    const float* hi = va[along] < vb[along] ? vb : va;
    bmin[0] = lo[along];
    bmin[1] = lo[1];
    bmax[0] = hi[along];
    bmax[1] = hi[1];
}

void NeighbourCell(SInt32 x, SInt32 y, int side, SInt32& nx, SInt32& ny)
{
    static const int dx[8] = {1, 1, 0, -1, -1, -1, 0, 1};
    static const int dy[8] = {0, 1, 1, 1, 0, -1, -1, -1};
    // The sum is done unsigned because signed overflow is undefined; a cell at the int limit wraps
    // round to the other end.
    nx = static_cast<SInt32>(static_cast<UInt32>(x) + static_cast<UInt32>(dx[side & 7]));
    ny = static_cast<SInt32>(static_cast<UInt32>(y) + static_cast<UInt32>(dy[side & 7]));
}
} // namespace

// Tests whether two border edges, given as (along, height) points, share a stretch and come close
// enough in height there. Each edge is treated as a line, and the height gap is measured at both
// ends of the shared stretch.
bool OverlapSlabs(const float* amin, const float* amax, const float* bmin, const float* bmax, float px, float py)
{
    // The stretch is shortened by px at both ends, so edges that meet only at a corner do not
    // count. With a positive px, an edge without length returns here, before the slopes below
    // would divide by zero.
    const float minx = std::max(amin[0] + px, bmin[0] + px);
    const float maxx = std::min(amax[0] - px, bmax[0] - px);
    if (minx > maxx)
        return false;
    const float ad = (amax[1] - amin[1]) / (amax[0] - amin[0]);
    const float ak = amin[1] - ad * amin[0];
    const float bd = (bmax[1] - bmin[1]) / (bmax[0] - bmin[0]);
    const float bk = bmin[1] - bd * bmin[0];
    const float dmin = (bd * minx + bk) - (ad * minx + ak);
    const float dmax = (bd * maxx + bk) - (ad * maxx + ak);
    // Gaps of opposite sign mean the edges cross within the stretch, so they touch whatever the
    // limit.
    if (dmin * dmax < 0)
        return true;
    // Compared as squares to ignore the sign. With py = 1 the limit is 4: a gap of 1.5 gives 2.25
    // and connects, a gap of 2.5 gives 6.25 and does not.
    const float threshold = (py * 2) * (py * 2);
    return dmin * dmin <= threshold || dmax * dmax <= threshold;
}

NavTileSet* AllocNavTileSet()
{
    void* memory = NavAlloc(sizeof(NavTileSet));
    if (memory == nullptr)
        return nullptr;
    // Release reads m_Tiles and frees both arrays, so the members must be zero before its first
    // call.
    std::memset(memory, 0, sizeof(NavTileSet));
    NavTileSet* set = new (memory) NavTileSet();
    set->Release();
    return set;
}

void FreeNavTileSet(NavTileSet* set)
{
    if (set == nullptr)
        return;
    set->Release();
    set->~NavTileSet();
    NavFree(set);
}

void NavTileSet::Release()
{
    // Only tiles added with kNavTileFreeData own their data; other blocks stay with whoever passed
    // them in. This must run before m_Tiles is freed, since the flags and pointers live there.
    for (SInt32 i = 0; m_Tiles != nullptr && i < m_TileCapacity; ++i)
        if ((m_Tiles[i].flags & kNavTileFreeData) != 0)
            NavFree(m_Tiles[i].data);
    NavFree(m_Lookup);
    NavFree(m_Tiles);
    // Zeroing the members makes a second Release find nothing to free and lets Init run again, as
    // Init refuses a set that still has tiles. The counter restarts at 1 because 0 is not one of
    // its values.
    std::memset(static_cast<void*>(this), 0, sizeof(*this));
    m_ChangeCounter = 1;
}

NavStatus NavTileSet::Init(const TileSetParams& params, SInt32 tileCapacity)
{
    if (m_Tiles != nullptr || tileCapacity < 1 || params.maxTiles < 1 || params.maxPolys < 1)
        return kNavFailure | kNavInvalidParam;
    const UInt32 tileBits = NavIdBitsFor(params.maxTiles), polyBits = NavIdBitsFor(params.maxPolys);
    // At most 22 bits for slot and polygon leave at least 10 of the 32 for the salt.
    if (tileBits + polyBits > 22)
        return kNavFailure | kNavInvalidParam;

    SInt32 lookupSize = 1;
    // Rounds a quarter of the capacity up to a power of two, as LookupHash masks with size - 1. A
    // capacity of 100 gives 25 and so 32 buckets; below 8 there is one bucket.
    while (lookupSize < tileCapacity / 4)
        lookupSize <<= 1;
    NavTile* tiles = static_cast<NavTile*>(NavAlloc(sizeof(NavTile) * static_cast<std::size_t>(tileCapacity)));
    NavTile** lookup = static_cast<NavTile**>(NavAlloc(sizeof(NavTile*) * static_cast<std::size_t>(lookupSize)));
    if (tiles == nullptr || lookup == nullptr)
    {
        NavFree(tiles);
        NavFree(lookup);
        return kNavFailure | kNavOutOfMemory;
    }
    std::memset(tiles, 0, sizeof(NavTile) * static_cast<std::size_t>(tileCapacity));
    std::memset(lookup, 0, sizeof(NavTile*) * static_cast<std::size_t>(lookupSize));

    m_Params = params;
    Copy(m_Origin, params.origin);
    m_TileWidth = params.tileWidth;
    m_TileHeight = params.tileHeight;
    m_TileCapacity = tileCapacity;
    m_LookupSize = lookupSize;
    m_LookupMask = lookupSize - 1;
    m_Tiles = tiles;
    m_Lookup = lookup;
    m_NextFree = nullptr;
    // Runs backwards so that the free list starts at slot 0 and hands slots out in rising order.
    // Salt 1 keeps the id of polygon 0 in slot 0 from being 0.
    for (SInt32 i = tileCapacity - 1; i >= 0; --i)
    {
        m_Tiles[i].salt = 1;
        m_Tiles[i].next = m_NextFree;
        m_NextFree = &m_Tiles[i];
    }
    m_TileBits = tileBits;
    m_PolyBits = polyBits;
    // The salt takes what the other two fields leave, capped at 31 bits. With 7 tile bits and 10
    // polygon bits it gets 15.
    m_SaltBits = std::min<UInt32>(31, 32 - tileBits - polyBits);
    return kNavSuccess;
}

NavStatus NavTileSet::InitFromBlob(const UInt8* blob, std::size_t size)
{
    if (blob == nullptr || size < sizeof(TileSetBlobHeader))
        return kNavFailure | kNavInvalidParam;
    TileSetBlobHeader header;
    std::memcpy(&header, blob, sizeof(header));
    if (header.magic != kTileSetMagic)
        return kNavFailure | kNavWrongMagic;
    if (header.version != kTileSetVersion)
        return kNavFailure | kNavWrongVersion;
    // Nothing is allocated or added until the whole blob has passed.
    const NavStatus checked = ValidateNavTileSetBlob(blob, size);
    if (NavStatusFailed(checked))
        return checked;
    // An empty blob succeeds without calling Init, so the set has no slots and AddTile still fails
    // on it.
    if (header.tileCount == 0)
    {
        m_StoredTileCount = 0;
        return kNavSuccess;
    }

    TileSetParams params;
    Copy(params.origin, header.origin);
    params.tileWidth = header.tileWidth;
    params.tileHeight = header.tileHeight;
    params.maxTiles = header.maxTiles;
    params.maxPolys = header.maxPolys;
    const NavStatus initialised = Init(params, header.tileCount);
    if (NavStatusFailed(initialised))
        return initialised;

    std::size_t offset = sizeof(TileSetBlobHeader);
    for (SInt32 i = 0; i < header.tileCount; ++i)
    {
        TileBlobRecord record;
        std::memcpy(&record, blob + offset, sizeof(record));
        offset += sizeof(record);
        // Empty records keep their place in the blob, so their data size is still stepped over to
        // reach the next record.
        if (record.tileId == 0 || record.dataSize == 0)
        {
            offset += static_cast<std::size_t>(record.dataSize);
            continue;
        }
        UInt8* data = static_cast<UInt8*>(NavAlloc(static_cast<std::size_t>(record.dataSize)));
        if (data == nullptr)
            return kNavFailure | kNavOutOfMemory;
        // The tile gets its own copy, so the blob may be released after this call, and linking
        // writes to the copy rather than the blob.
        std::memcpy(data, blob + offset, static_cast<std::size_t>(record.dataSize));
        offset += static_cast<std::size_t>(record.dataSize);
        // The blob check has already passed, so the tile skips the validation in AddTile. The
        // stored id puts it back in its old slot with its old salt, which keeps saved polygon ids
        // usable.
        const NavStatus added = AddCheckedTile(data, record.dataSize, kNavTileFreeData, record.tileId, nullptr);
        if (NavStatusFailed(added))
        {
            // AddCheckedTile takes over the data only on success, so the copy is still owned here.
            // Tiles added earlier in the loop stay in the set until Release.
            NavFree(data);
            return added;
        }
    }
    // Counts the records in the blob, including empty ones that added no tile.
    m_StoredTileCount = header.tileCount;
    return kNavSuccess;
}

NavStatus NavTileSet::AddTile(UInt8* data, SInt32 size, SInt32 flags, PolyId restoreId, PolyId* outId)
{
    // A negative size must be refused here, because the cast to std::size_t below would turn it
    // into a huge one.
    if (data == nullptr || size < 0)
        return kNavFailure | kNavInvalidParam;
    const NavStatus checked = ValidateNavTileData(data, static_cast<std::size_t>(size), m_Params.maxPolys);
    if (NavStatusFailed(checked))
        return checked;
    return AddCheckedTile(data, size, flags, restoreId, outId);
}

// Takes a slot, attaches the data and builds the links. Each failure returns before the set is
// changed, so the caller then still owns data. On success the tile points into data and writes to
// it, so the block must live as long as the tile.
NavStatus NavTileSet::AddCheckedTile(UInt8* data, SInt32 size, SInt32 flags, PolyId restoreId, PolyId* outId)
{
    TileDataHeader* header = reinterpret_cast<TileDataHeader*>(data);
    if (header->magic != kTileDataMagic)
        return kNavFailure | kNavWrongMagic;
    if (header->version != kTileDataVersion)
        return kNavFailure | kNavWrongVersion;
    if (m_Tiles == nullptr)
        return kNavFailure | kNavInvalidParam;
    // A polygon index must fit the id's polygon field, or two polygons would share an id.
    if (static_cast<UInt64>(header->polyCount) > (UInt64(1) << m_PolyBits))
        return kNavFailure | kNavInvalidParam;
    // One tile per cell and layer: a second one is refused, not swapped in.
    if (GetTileAt(header->x, header->y, header->layer) != nullptr)
        return kNavFailure;

    NavTile* tile = nullptr;
    if (restoreId != 0)
    {
        UInt32 salt, tileIndex, polyIndex;
        DecodePolyId(restoreId, salt, tileIndex, polyIndex);
        if (tileIndex >= static_cast<UInt32>(m_TileCapacity))
            return kNavFailure | kNavOutOfMemory;
        // Salt 0 in slot 0 would give polygon 0 the id 0, which names no polygon.
        if (salt == 0 && tileIndex == 0)
            return kNavFailure | kNavInvalidParam;
        NavTile* target = &m_Tiles[tileIndex];
        NavTile* previous = nullptr;
        NavTile* walk = m_NextFree;
        // A requested slot can sit anywhere in the singly linked free list, so the walk keeps the
        // previous entry for unlinking. Reaching the end means that the slot is already in use.
        while (walk != nullptr && walk != target)
        {
            previous = walk;
            walk = walk->next;
        }
        if (walk == nullptr)
            return kNavFailure | kNavOutOfMemory;
        (previous != nullptr ? previous->next : m_NextFree) = target->next;
        tile = target;
        tile->salt = salt;
    }
    else
    {
        if (m_NextFree == nullptr)
            return kNavFailure | kNavOutOfMemory;
        tile = m_NextFree;
        m_NextFree = tile->next;
    }
    tile->next = nullptr;

    m_TotalPolyCount += header->polyCount;
    // The first tile seeds the bounds. Starting from the zeros left by Release would always
    // include cell (0, 0).
    if (!m_HasTiles)
    {
        m_CellMin[0] = m_CellMax[0] = header->x;
        m_CellMin[1] = m_CellMax[1] = header->y;
        m_HasTiles = true;
    }
    m_CellMin[0] = std::min(m_CellMin[0], header->x);
    m_CellMin[1] = std::min(m_CellMin[1], header->y);
    m_CellMax[0] = std::max(m_CellMax[0], header->x);
    m_CellMax[1] = std::max(m_CellMax[1], header->y);

    // The next field threads free slots in the free list and used slots in their hash bucket, so
    // the slot must have left the free list before this.
    const UInt32 hash = LookupHash(header->x, header->y);
    tile->next = m_Lookup[hash];
    m_Lookup[hash] = tile;

    // The sections are used in place: these pointers are offsets into data and nothing is copied.
    const NavTileSections s = ComputeNavTileSections(*header);
    tile->header = header;
    tile->verts = reinterpret_cast<float*>(data + s.verts);
    tile->polys = reinterpret_cast<NavPolygon*>(data + s.polys);
    tile->links = reinterpret_cast<NavLink*>(data + s.links);
    tile->detailMeshes = reinterpret_cast<NavDetailMesh*>(data + s.detailMeshes);
    tile->detailVerts = reinterpret_cast<float*>(data + s.detailVerts);
    tile->detailTris = reinterpret_cast<UInt16*>(data + s.detailTris);
    // Without a tree the pointer must be null, as polygon queries use it to choose between the
    // tree and the plain scan.
    tile->bvTree = header->bvNodeCount > 0 ? reinterpret_cast<NavBVNode*>(data + s.bvNodes) : nullptr;
    tile->offMeshLinks = reinterpret_cast<OffMeshLinkRecord*>(data + s.offMeshLinks);

    // A tile without link slots has an empty free list.
    tile->linksFreeList = header->linkCapacity > 0 ? 0 : kNavNullLink;
    // Threads the link slots in order, each naming the next: with 3 slots, 0 leads to 1, 1 to 2,
    // and 2 ends the list.
    for (SInt32 i = 0; i < header->linkCapacity; ++i)
        tile->links[i].next = i + 1 < header->linkCapacity ? static_cast<UInt32>(i + 1) : kNavNullLink;

    tile->data = data;
    tile->dataSize = size;
    tile->flags = flags;

    // Link state is run-time state; a stored word would claim instances and overrides nobody set.
    for (SInt32 i = 0; i < header->polyCount; ++i)
        if (tile->polys[i].GetType() == kNavPolyTypeOffMeshLink)
            tile->polys[i].verts[kOffMeshStateSlot] = 0;

    // This has to come first, since it empties the link list of each polygon; run later, it would
    // drop links already made. The off-mesh step then adds to those lists.
    ConnectInternalLinks(tile);
    ConnectInternalOffMeshLinks(tile);

    // Other layers of the same cell. The new tile is already in the lookup, so it finds itself
    // here and is skipped.
    const NavTile* sameCell[kMaxTilesPerCell];
    const int sameCount = GetTilesAt(header->x, header->y, sameCell, kMaxTilesPerCell);
    for (int i = 0; i < sameCount; ++i)
    {
        NavTile* other = const_cast<NavTile*>(sameCell[i]);
        if (other == tile)
            continue;
        ConnectExternalLinks(tile, other, -1);
        ConnectExternalLinks(other, tile, -1);
        ConnectExternalOffMeshLinks(tile, other, -1);
        ConnectExternalOffMeshLinks(other, tile, -1);
    }
    // Each pair is linked in both directions, as a link only leads one way. Seen from the
    // neighbour, this tile lies on the opposite side.
    for (int side = 0; side < 8; ++side)
    {
        const NavTile* neighbours[kMaxTilesPerCell];
        const int count = GetNeighbourTilesAt(header->x, header->y, side, neighbours, kMaxTilesPerCell);
        for (int i = 0; i < count; ++i)
        {
            NavTile* other = const_cast<NavTile*>(neighbours[i]);
            ConnectExternalLinks(tile, other, side);
            ConnectExternalLinks(other, tile, OppositeSide(side));
            ConnectExternalOffMeshLinks(tile, other, side);
            ConnectExternalOffMeshLinks(other, tile, OppositeSide(side));
        }
    }
    if (outId != nullptr)
        *outId = GetPolyIdBase(tile);
    return kNavSuccess;
}

UInt32 NavTileSet::LookupHash(SInt32 x, SInt32 y) const
{
    const UInt32 h1 = 0x8DA6B343u, h2 = 0xD8163841u;
    // The casts make negative cells hash without signed overflow. Different cells can share a
    // bucket, so those who walk it must compare x and y.
    return (h1 * static_cast<UInt32>(x) + h2 * static_cast<UInt32>(y)) & static_cast<UInt32>(m_LookupMask);
}

UInt32 NavTileSet::AllocLink(NavTile* tile)
{
    // Running out is not an error: callers test for kNavNullLink and leave that connection out.
    if (tile->linksFreeList == kNavNullLink)
        return kNavNullLink;
    const UInt32 link = tile->linksFreeList;
    tile->linksFreeList = tile->links[link].next;
    return link;
}

void NavTileSet::ConnectInternalLinks(NavTile* tile)
{
    const PolyId base = GetPolyIdBase(tile);
    for (SInt32 i = 0; i < tile->header->polyCount; ++i)
    {
        NavPolygon& poly = tile->polys[i];
        poly.firstLink = kNavNullLink;
        if (poly.GetType() != kNavPolyTypeGround)
            continue;
        // Built from the last edge to the first, each at the head: the list runs in edge order.
        for (int j = poly.vertCount - 1; j >= 0; --j)
        {
            // Neighbour codes are one-based so that 0 can mean no neighbour: code 5 is polygon 4
            // of this tile. Codes with kNavExternalLink set name a border side and are linked once
            // the neighbouring tile is there.
            const UInt16 code = poly.neighbours[j];
            if (code == 0 || (code & kNavExternalLink) != 0)
                continue;
            const UInt32 index = AllocLink(tile);
            if (index == kNavNullLink)
                continue;
            NavLink& link = tile->links[index];
            link.target = base | static_cast<PolyId>(code - 1);
            link.edge = static_cast<UInt8>(j);
            link.side = 0xFF;
            link.portalStart = link.portalEnd = 0;
            link.next = poly.firstLink;
            poly.firstLink = index;
        }
    }
}

// Ties both ends of each off-mesh link to the ground. An end gets a link to the polygon it lands
// on, and that polygon may get one back, so a search can step onto the link and off it again.
void NavTileSet::ConnectInternalOffMeshLinks(NavTile* tile)
{
    const PolyId base = GetPolyIdBase(tile);
    for (SInt32 i = 0; i < tile->header->offMeshLinkCount; ++i)
    {
        OffMeshLinkRecord& record = tile->offMeshLinks[i];
        NavPolygon& poly = tile->polys[record.poly];
        const float extents[3] = {record.radius, tile->header->walkableClimb, record.radius};
        for (int end = 0; end < 2; ++end)
        {
            // The start belongs to this tile, but the end may lie in another one;
            // ConnectExternalOffMeshLinks then handles it.
            if (end == 1 && record.side != kNavSideInsideTile)
                continue;
            const float* point = end == 0 ? record.start : record.end;
            float nearest[3];
            const PolyId found = FindNearestPolyInTile(tile, point, extents, nearest);
            if (found == 0)
                continue;
            // The query box reaches further at its corners than the radius. With radius 1, a point
            // 0.8 off on both axes gives 1.28 > 1 and is turned down.
            if (DistSqr2D(nearest, point) > record.radius * record.radius)
                continue;
            // Moves the end point of the link polygon onto the mesh. This happens even if no link
            // slot is left.
            Copy(&tile->verts[poly.verts[end] * 3], nearest);

            const UInt32 index = AllocLink(tile);
            if (index != kNavNullLink)
            {
                NavLink& link = tile->links[index];
                link.target = found;
                link.edge = static_cast<UInt8>(end);
                link.side = 0xFF;
                link.portalStart = link.portalEnd = 0;
                link.next = poly.firstLink;
                poly.firstLink = index;
            }
            // The way back from the start polygon is the entrance and is always wanted. From the
            // end polygon it would allow travel in reverse, so it needs kOffMeshBothWays.
            if (end == 1 && (record.flags & kOffMeshBothWays) == 0)
                continue;
            const UInt32 back = AllocLink(tile);
            if (back != kNavNullLink)
            {
                // The low m_PolyBits bits of an id are the polygon index, here within this same
                // tile.
                NavPolygon& landing = tile->polys[found & ((1u << m_PolyBits) - 1)];
                NavLink& link = tile->links[back];
                link.target = base | record.poly;
                // 0xFF marks a link that leaves through no edge of the landing polygon.
                link.edge = 0xFF;
                link.side = 0xFF;
                link.portalStart = link.portalEnd = 0;
                link.next = landing.firstLink;
                landing.firstLink = back;
            }
        }
    }
}

// Finds the ground polygons of tile with an edge on the given side that overlaps the edge va-vb.
// For each, areas receives the start and end of the shared stretch as border coordinates. Matches
// beyond max are dropped.
int NavTileSet::FindConnectingPolys(const float* va, const float* vb, const NavTile* tile, int side, PolyId* ids,
                                    float* areas, int max) const
{
    if (tile == nullptr)
        return 0;
    // SlabEndPoints leaves these zeros in place for a diagonal side. OverlapSlabs then sees a
    // stretch from 0.01 to -0.01 and rejects it, so diagonal neighbours get no edge links.
    float amin[2] = {0, 0}, amax[2] = {0, 0};
    SlabEndPoints(va, vb, amin, amax, side);
    const float apos = SlabCoord(va, side);
    const UInt16 code = kNavExternalLink | static_cast<UInt16>(side);
    const PolyId base = GetPolyIdBase(tile);
    int count = 0;
    for (SInt32 i = 0; i < tile->header->polyCount; ++i)
    {
        const NavPolygon& poly = tile->polys[i];
        if (poly.GetType() != kNavPolyTypeGround)
            continue;
        for (int j = 0; j < poly.vertCount; ++j)
        {
            if (poly.neighbours[j] != code)
                continue;
            const float* vc = &tile->verts[poly.verts[j] * 3];
            const float* vd = &tile->verts[poly.verts[(j + 1) % poly.vertCount] * 3];
            // Both edges must lie on the same border line, within 0.01 units.
            if (std::fabs(apos - SlabCoord(vc, side)) > 0.01f)
                continue;
            float bmin[2] = {0, 0}, bmax[2] = {0, 0};
            SlabEndPoints(vc, vd, bmin, bmax, side);
            if (!OverlapSlabs(amin, amax, bmin, bmax, 0.01f, tile->header->walkableClimb))
                continue;
            if (count < max)
            {
                areas[count * 2] = std::max(amin[0], bmin[0]);
                areas[count * 2 + 1] = std::min(amax[0], bmax[0]);
                ids[count] = base | static_cast<PolyId>(i);
                ++count;
            }
            // A polygon is reported at most once for an edge, even if several of its edges match.
            break;
        }
    }
    return count;
}

// Links the border edges of tile to polygons of target, in this direction only. With side -1
// target shares the cell, so edges of each direction are tried.
void NavTileSet::ConnectExternalLinks(NavTile* tile, const NavTile* target, int side)
{
    if (tile == nullptr || target == nullptr)
        return;
    for (SInt32 i = 0; i < tile->header->polyCount; ++i)
    {
        NavPolygon& poly = tile->polys[i];
        if (poly.GetType() != kNavPolyTypeGround)
            continue;
        const int n = poly.vertCount;
        for (int j = 0; j < n; ++j)
        {
            const UInt16 code = poly.neighbours[j];
            if ((code & kNavExternalLink) == 0)
                continue;
            const int direction = code & 0xFF;
            if (side != -1 && direction != side)
                continue;
            const float* va = &tile->verts[poly.verts[j] * 3];
            const float* vb = &tile->verts[poly.verts[(j + 1) % n] * 3];
            PolyId ids[4];
            float areas[8];
            // The matching edge faces the other way in its own tile, hence the opposite side. One
            // edge takes up to 4 neighbours, which allows for smaller polygons on the far side.
            const int count = FindConnectingPolys(va, vb, target, OppositeSide(direction), ids, areas, 4);
            for (int k = 0; k < count; ++k)
            {
                const UInt32 index = AllocLink(tile);
                if (index == kNavNullLink)
                    break;
                NavLink& link = tile->links[index];
                link.target = ids[k];
                link.edge = static_cast<UInt8>(j);
                link.side = static_cast<UInt8>(direction);
                link.next = poly.firstLink;
                poly.firstLink = index;
                // The overlap as fractions of this edge; an edge without extent along the border never matched.
                const int along = (direction == 0 || direction == 4) ? 2 : 0;
                if (direction == 0 || direction == 4 || direction == 2 || direction == 6)
                {
                    // For an edge from z = 0 to z = 10 with an overlap from 2.5 to 10, this gives
                    // 0.25 and 1, stored as 63 and 255.
                    float tmin = (areas[k * 2] - va[along]) / (vb[along] - va[along]);
                    float tmax = (areas[k * 2 + 1] - va[along]) / (vb[along] - va[along]);
                    // An edge that runs against the axis gives its fractions in reverse: from z =
                    // 10 to z = 0 the same overlap yields 0.75 and 0.
                    if (tmin > tmax)
                        std::swap(tmin, tmax);
                    link.portalStart = PortalFraction(tmin);
                    link.portalEnd = PortalFraction(tmax);
                }
                else
                    link.portalStart = link.portalEnd = 0;
            }
        }
    }
}

void NavTileSet::ConnectExternalOffMeshLinks(NavTile* tile, NavTile* target, int side)
{
    if (tile == nullptr || target == nullptr)
        return;
    // Links of target whose far end lies in tile land on tile's nearest polygon.
    const UInt8 opposite = side == -1 ? kNavSideInsideTile : static_cast<UInt8>(OppositeSide(side));
    const PolyId targetBase = GetPolyIdBase(target);
    for (SInt32 i = 0; i < target->header->offMeshLinkCount; ++i)
    {
        OffMeshLinkRecord& record = target->offMeshLinks[i];
        // The record stores the side through which its end leaves target. Only links pointing at
        // the cell of tile are handled, and only their ends, as starts were tied to their own
        // tile.
        if (record.side != opposite)
            continue;
        NavPolygon& linkPoly = target->polys[record.poly];
        const float extents[3] = {record.radius, target->header->walkableClimb, record.radius};
        float nearest[3];
        const PolyId found = FindNearestPolyInTile(tile, record.end, extents, nearest);
        if (found == 0 || DistSqr2D(nearest, record.end) > record.radius * record.radius)
            continue;
        // The end point is stored in target, the tile that owns the link, although the ground it
        // lands on is in tile.
        Copy(&target->verts[linkPoly.verts[1] * 3], nearest);

        const UInt32 index = AllocLink(target);
        if (index != kNavNullLink)
        {
            NavLink& link = target->links[index];
            link.target = found;
            link.edge = 1;
            link.side = opposite;
            link.portalStart = link.portalEnd = 0;
            link.next = linkPoly.firstLink;
            linkPoly.firstLink = index;
        }
        if ((record.flags & kOffMeshBothWays) == 0)
            continue;
        // The way back starts at the landing polygon, so its slot comes from tile and not from
        // target.
        const UInt32 back = AllocLink(tile);
        if (back != kNavNullLink)
        {
            NavPolygon& landing = tile->polys[found & ((1u << m_PolyBits) - 1)];
            NavLink& link = tile->links[back];
            link.target = targetBase | record.poly;
            link.edge = 0xFF;
            link.side = side == -1 ? kNavSideInsideTile : static_cast<UInt8>(side);
            link.portalStart = link.portalEnd = 0;
            link.next = landing.firstLink;
            landing.firstLink = back;
        }
    }
}

const NavTile* NavTileSet::GetTileAt(SInt32 x, SInt32 y, SInt32 layer) const
{
    if (m_Lookup == nullptr)
        return nullptr;
    // A bucket can mix cells and layers, so all three values are compared.
    for (const NavTile* tile = m_Lookup[LookupHash(x, y)]; tile != nullptr; tile = tile->next)
        if (tile->header != nullptr && tile->header->x == x && tile->header->y == y && tile->header->layer == layer)
            return tile;
    return nullptr;
}

// Collects the tiles of all layers in a cell. Tiles beyond max are silently left out, so a result
// equal to max may be incomplete.
int NavTileSet::GetTilesAt(SInt32 x, SInt32 y, const NavTile** tiles, int max) const
{
    if (m_Lookup == nullptr)
        return 0;
    int count = 0;
    for (const NavTile* tile = m_Lookup[LookupHash(x, y)]; tile != nullptr; tile = tile->next)
        if (tile->header != nullptr && tile->header->x == x && tile->header->y == y && count < max)
            tiles[count++] = tile;
    return count;
}

int NavTileSet::GetNeighbourTilesAt(SInt32 x, SInt32 y, int side, const NavTile** tiles, int max) const
{
    SInt32 nx, ny;
    NeighbourCell(x, y, side, nx, ny);
    return GetTilesAt(nx, ny, tiles, max);
}

// The y of a cell runs along world z. Rounding is downwards, so with a width of 10 an offset of -3
// falls in cell -1 and not in cell 0.
void NavTileSet::CalcTileLocation(const float* position, SInt32* x, SInt32* y) const
{
    *x = FloorToCell((position[0] - m_Origin[0]) / m_TileWidth);
    *y = FloorToCell((position[2] - m_Origin[2]) / m_TileHeight);
}

// The outputs are always written, but they mean something only when this returns true, that is
// once a tile has been added.
bool NavTileSet::GetCellBounds(SInt32* minX, SInt32* minY, SInt32* maxX, SInt32* maxY) const
{
    *minX = m_CellMin[0];
    *minY = m_CellMin[1];
    *maxX = m_CellMax[0];
    *maxY = m_CellMax[1];
    return m_HasTiles;
}

// The slot may be free, in which case its header is null; callers that loop over slots have to
// check that.
const NavTile* NavTileSet::GetTileByIndex(SInt32 i) const
{
    return m_Tiles != nullptr && i >= 0 && i < m_TileCapacity ? &m_Tiles[i] : nullptr;
}

// The parts are not masked, so each must fit its field. With 7 tile bits and 10 polygon bits, salt
// 1, tile 3 and polygon 5 give 131072 + 3072 + 5 = 134149.
PolyId NavTileSet::EncodePolyId(UInt32 salt, UInt32 tileIndex, UInt32 polyIndex) const
{
    return (salt << (m_PolyBits + m_TileBits)) | (tileIndex << m_PolyBits) | polyIndex;
}

// Undoes EncodePolyId with the same field widths: 134149 gives polygon 5, then 131 & 127 = tile 3,
// then salt 1. It does not check that the slot exists.
void NavTileSet::DecodePolyId(PolyId id, UInt32& salt, UInt32& tileIndex, UInt32& polyIndex) const
{
    const UInt32 saltMask = static_cast<UInt32>((UInt64(1) << m_SaltBits) - 1);
    const UInt32 tileMask = static_cast<UInt32>((UInt64(1) << m_TileBits) - 1);
    const UInt32 polyMask = static_cast<UInt32>((UInt64(1) << m_PolyBits) - 1);
    salt = static_cast<UInt32>((UInt64(id) >> (m_PolyBits + m_TileBits)) & saltMask);
    tileIndex = (id >> m_PolyBits) & tileMask;
    polyIndex = id & polyMask;
}

// The id of polygon 0 of the tile. Since its polygon bits are zero, callers form other ids by
// or-ing in an index.
PolyId NavTileSet::GetPolyIdBase(const NavTile* tile) const
{
    if (tile == nullptr || m_Tiles == nullptr)
        return 0;
    return EncodePolyId(tile->salt, GetTileIndex(tile), 0);
}

NavStatus NavTileSet::GetTileAndPolyById(PolyId id, const NavTile** tile, const NavPolygon** poly) const
{
    if (id == 0)
        return kNavFailure;
    UInt32 salt, tileIndex, polyIndex;
    DecodePolyId(id, salt, tileIndex, polyIndex);
    if (m_Tiles == nullptr || tileIndex >= static_cast<UInt32>(m_TileCapacity))
        return kNavFailure | kNavInvalidParam;
    const NavTile& slot = m_Tiles[tileIndex];
    // The salt tells apart tiles that used the same slot, so an id made under another salt is
    // refused. The header test must come before the polygon count is read through it.
    if (slot.salt != salt || slot.header == nullptr || polyIndex >= static_cast<UInt32>(slot.header->polyCount))
        return kNavFailure | kNavInvalidParam;
    *tile = &slot;
    *poly = &slot.polys[polyIndex];
    return kNavSuccess;
}

// For ids already known to be valid only: neither the slot index, the salt nor the polygon index
// is checked before use.
void NavTileSet::GetTileAndPolyByIdUnchecked(PolyId id, const NavTile** tile, const NavPolygon** poly) const
{
    UInt32 salt, tileIndex, polyIndex;
    DecodePolyId(id, salt, tileIndex, polyIndex);
    *tile = &m_Tiles[tileIndex];
    *poly = &m_Tiles[tileIndex].polys[polyIndex];
}

bool NavTileSet::IsValidPolyId(PolyId id) const
{
    const NavTile* tile;
    const NavPolygon* poly;
    return !NavStatusFailed(GetTileAndPolyById(id, &tile, &poly));
}

// The common entry of the off-mesh link functions: fails unless the id is valid and names an
// off-mesh link polygon. The outputs are written only on success. The casts give the setters write
// access through the const lookup.
NavStatus NavTileSet::LinkPolyOf(PolyId link, NavTile** tile, NavPolygon** poly, OffMeshLinkRecord** record) const
{
    const NavTile* t;
    const NavPolygon* p;
    if (NavStatusFailed(GetTileAndPolyById(link, &t, &p)) || p->GetType() != kNavPolyTypeOffMeshLink)
        return kNavFailure;
    // Off-mesh polygons start at offMeshBase and follow the order of the records, so the distance
    // from there is the record index. With base 40, polygon 42 uses record 2.
    const SInt64 index = static_cast<SInt64>(p - t->polys) - t->header->offMeshBase;
    if (index < 0 || index >= t->header->offMeshLinkCount)
        return kNavFailure;
    *tile = const_cast<NavTile*>(t);
    *poly = const_cast<NavPolygon*>(p);
    *record = &t->offMeshLinks[index];
    return kNavSuccess;
}

const OffMeshLinkRecord* NavTileSet::GetOffMeshLinkRecord(PolyId link) const
{
    NavTile* tile;
    NavPolygon* poly;
    OffMeshLinkRecord* record;
    return NavStatusFailed(LinkPolyOf(link, &tile, &poly, &record)) ? nullptr : record;
}

// Returns the end points in the order of travel for someone coming from the polygon previous.
NavStatus NavTileSet::GetOffMeshLinkEndPoints(PolyId previous, PolyId link, float* start, float* end) const
{
    NavTile* tile;
    NavPolygon* poly;
    OffMeshLinkRecord* record;
    if (NavStatusFailed(LinkPolyOf(link, &tile, &poly, &record)))
        return kNavFailure;
    int first = 0, second = 1;
    for (UInt32 i = poly->firstLink; i != kNavNullLink; i = tile->links[i].next)
        if (tile->links[i].edge == 0)
        {
            // The link with edge 0 leads to the polygon at the start. If that is not previous, the
            // traveller enters at the far end and the points are swapped. Without such a link the
            // stored order stands.
            if (tile->links[i].target != previous)
                std::swap(first, second);
            break;
        }
    Copy(start, &tile->verts[poly->verts[first] * 3]);
    Copy(end, &tile->verts[poly->verts[second] * 3]);
    return kNavSuccess;
}

void NavTileSet::AdvanceChangeCounter()
{
    // Skips 0 when the counter wraps, so it never takes that value.
    if (++m_ChangeCounter == 0)
        m_ChangeCounter = 1;
}

NavStatus NavTileSet::SetOffMeshLinkActivated(PolyId link, bool activated)
{
    NavTile* tile;
    NavPolygon* poly;
    OffMeshLinkRecord* record;
    if (NavStatusFailed(LinkPolyOf(link, &tile, &poly, &record)))
        return kNavFailure;
    UInt16& state = poly->verts[kOffMeshStateSlot];
    // Setting the state it already has counts as failure, so the counter moves only on a real
    // change.
    if (((state & kOffMeshActivated) != 0) == activated)
        return kNavFailure;
    state = activated ? (state | kOffMeshActivated) : (state & ~kOffMeshActivated);
    AdvanceChangeCounter();
    return kNavSuccess;
}

NavStatus NavTileSet::SetOffMeshLinkOccupied(PolyId link, bool occupied)
{
    NavTile* tile;
    NavPolygon* poly;
    OffMeshLinkRecord* record;
    if (NavStatusFailed(LinkPolyOf(link, &tile, &poly, &record)))
        return kNavFailure;
    UInt16& state = poly->verts[kOffMeshStateSlot];
    // Unlike activation, this neither fails on an unchanged value nor advances the change counter.
    state = occupied ? (state | kOffMeshOccupied) : (state & ~kOffMeshOccupied);
    return kNavSuccess;
}

NavStatus NavTileSet::SetOffMeshLinkInstance(PolyId link, UInt32 instance)
{
    NavTile* tile;
    NavPolygon* poly;
    OffMeshLinkRecord* record;
    if (NavStatusFailed(LinkPolyOf(link, &tile, &poly, &record)))
        return kNavFailure;
    record->instance = instance;
    // The flag records that an instance was set, so any value can be stored, 0 included.
    poly->verts[kOffMeshStateSlot] |= kOffMeshHasInstance;
    return kNavSuccess;
}

NavStatus NavTileSet::GetOffMeshLinkInstance(PolyId link, UInt32* instance) const
{
    NavTile* tile;
    NavPolygon* poly;
    OffMeshLinkRecord* record;
    if (NavStatusFailed(LinkPolyOf(link, &tile, &poly, &record)))
        return kNavFailure;
    if ((poly->verts[kOffMeshStateSlot] & kOffMeshHasInstance) == 0)
        return kNavFailure | kNavNoLinkInstance;
    *instance = record->instance;
    return kNavSuccess;
}

NavStatus NavTileSet::SetOffMeshLinkCostOverride(PolyId link, float cost)
{
    NavTile* tile;
    NavPolygon* poly;
    OffMeshLinkRecord* record;
    // A cost equal to the stored one is reported as failure and leaves the counter alone.
    if (NavStatusFailed(LinkPolyOf(link, &tile, &poly, &record)) || cost == record->costOverride)
        return kNavFailure;
    UInt16& state = poly->verts[kOffMeshStateSlot];
    // A negative cost removes the override. NaN fails this test too and is treated the same way.
    if (cost >= 0)
    {
        record->costOverride = cost;
        state |= kOffMeshHasCostOverride;
    }
    else
    {
        record->costOverride = -1;
        state &= ~kOffMeshHasCostOverride;
    }
    AdvanceChangeCounter();
    return kNavSuccess;
}

// State and type are kept in spare entries of the vertex index array of the polygon, so they must
// not be used as vertex indices.
NavStatus NavTileSet::GetOffMeshLinkState(PolyId link, UInt16* state) const
{
    NavTile* tile;
    NavPolygon* poly;
    OffMeshLinkRecord* record;
    if (NavStatusFailed(LinkPolyOf(link, &tile, &poly, &record)))
        return kNavFailure;
    *state = poly->verts[kOffMeshStateSlot];
    return kNavSuccess;
}

NavStatus NavTileSet::GetOffMeshLinkType(PolyId link, UInt16* type) const
{
    NavTile* tile;
    NavPolygon* poly;
    OffMeshLinkRecord* record;
    if (NavStatusFailed(LinkPolyOf(link, &tile, &poly, &record)))
        return kNavFailure;
    *type = poly->verts[kOffMeshTypeSlot];
    return kNavSuccess;
}

// The caller provides room for three floats per vertex of the polygon.
int NavTileSet::CopyPolyVerts(const NavTile* tile, const NavPolygon* poly, float* out) const
{
    for (int i = 0; i < poly->vertCount; ++i)
        Copy(&out[i * 3], &tile->verts[poly->verts[i] * 3]);
    return poly->vertCount;
}

// Splits the polygon into triangles around its first vertex and keeps the nearest point of them
// all; five vertices give three triangles. Heights come from these flat triangles, not from the
// detail mesh.
void NavTileSet::ClosestPointInPolyFan(const NavTile* tile, const NavPolygon* poly, const float* position,
                                       float* closest) const
{
    float best = FLT_MAX;
    const float* v0 = &tile->verts[poly->verts[0] * 3];
    // A fallback for a polygon with fewer than three vertices, where the loop has no triangle to
    // test.
    Copy(closest, v0);
    for (int i = 2; i < poly->vertCount; ++i)
    {
        float point[3];
        ClosestPointOnTriangle(point, position, v0, &tile->verts[poly->verts[i - 1] * 3],
                               &tile->verts[poly->verts[i] * 3]);
        const float d = DistSqr(position, point);
        if (d < best)
        {
            best = d;
            Copy(closest, point);
        }
    }
}

int NavTileSet::QueryPolysInTileUnfiltered(const NavTile* tile, const float* qmin, const float* qmax, PolyId* ids,
                                           int max) const
{
    return QueryPolysInTileWhere(tile, qmin, qmax, ids, max, nullptr, nullptr);
}

// Collects the polygons whose boxes overlap the query box and that accept lets through; a null
// accept takes all of them. Once max ids are stored, further matches are dropped without notice.
int NavTileSet::QueryPolysInTileWhere(const NavTile* tile, const float* qmin, const float* qmax, PolyId* ids, int max,
                                      PolyPredicate accept, const void* context) const
{
    const PolyId base = GetPolyIdBase(tile);
    int count = 0;
    if (tile->bvTree != nullptr)
    {
        const float* tmin = tile->header->boundsMin;
        const float* tmax = tile->header->boundsMax;
        const float factor = tile->header->bvQuantFactor;
        UInt16 bmin[3], bmax[3];
        for (int k = 0; k < 3; ++k)
        {
            // Clamping keeps the values within the range the tree can express. A query box outside
            // the tile shrinks onto its border, so results are candidates and need an exact test.
            const float lo = std::clamp(qmin[k], tmin[k], tmax[k]) - tmin[k];
            const float hi = std::clamp(qmax[k], tmin[k], tmax[k]) - tmin[k];
            // The lower bound is rounded down to even and the upper one up to odd, so that
            // rounding cannot lose a polygon. With factor 10, a range from 1.35 to 1.5 becomes 12
            // to 17.
            bmin[k] = static_cast<UInt16>(QuantiseClamped(factor * lo) & 0xFFFE);
            bmax[k] = static_cast<UInt16>(QuantiseClamped(factor * hi + 1) | 1);
        }
        SInt32 i = 0;
        while (i < tile->header->bvNodeCount)
        {
            const NavBVNode& node = tile->bvTree[i];
            const bool overlap =
                !(bmin[0] > node.boundsMax[0] || bmax[0] < node.boundsMin[0] || bmin[1] > node.boundsMax[1] ||
                  bmax[1] < node.boundsMin[1] || bmin[2] > node.boundsMax[2] || bmax[2] < node.boundsMin[2]);
            // The tree is stored as a flat list, parents before children. An index from 0 up is a
            // polygon; a negative one tells how many nodes to step over to skip the subtree.
            const bool leaf = node.index >= 0;
            if (leaf && overlap && count < max && (accept == nullptr || accept(tile->polys[node.index], context)))
                ids[count++] = base | static_cast<PolyId>(node.index);
            // An overlapping inner node is entered by moving to the next entry, and a leaf has
            // nothing below it to skip.
            if (overlap || leaf)
                ++i;
            else
                i += -node.index;
        }
        return count;
    }
    // Without a tree each ground polygon gets its box computed from its vertices and compared
    // exactly.
    for (SInt32 i = 0; i < tile->header->polyCount; ++i)
    {
        const NavPolygon& poly = tile->polys[i];
        if (poly.GetType() != kNavPolyTypeGround)
            continue;
        float bmin[3], bmax[3];
        Copy(bmin, &tile->verts[poly.verts[0] * 3]);
        Copy(bmax, bmin);
        for (int j = 1; j < poly.vertCount; ++j)
        {
            const float* v = &tile->verts[poly.verts[j] * 3];
            for (int k = 0; k < 3; ++k)
            {
                bmin[k] = std::min(bmin[k], v[k]);
                bmax[k] = std::max(bmax[k], v[k]);
            }
        }
        if (OverlapBounds(qmin, qmax, bmin, bmax) && count < max && (accept == nullptr || accept(poly, context)))
            ids[count++] = base | static_cast<PolyId>(i);
    }
    return count;
}

// Returns the polygon with the point nearest to centre, among those touched by the box of
// half-size extents, or 0 if there is none. In that case nearest is not written.
PolyId NavTileSet::FindNearestPolyInTile(const NavTile* tile, const float* centre, const float* extents,
                                         float* nearest) const
{
    float qmin[3], qmax[3];
    Sub(qmin, centre, extents);
    Add(qmax, centre, extents);
    PolyId ids[kMaxNearestCandidates];
    // Only the first kMaxNearestCandidates polygons are compared, so in a very crowded box a
    // nearer one could be missed.
    const int count = QueryPolysInTileUnfiltered(tile, qmin, qmax, ids, kMaxNearestCandidates);
    PolyId best = 0;
    float bestDistance = FLT_MAX;
    for (int i = 0; i < count; ++i)
    {
        const NavPolygon* poly = &tile->polys[ids[i] & static_cast<UInt32>((UInt64(1) << m_PolyBits) - 1)];
        float closest[3];
        ClosestPointInPolyFan(tile, poly, centre, closest);
        const float d = DistSqr(centre, closest);
        // The strict comparison keeps the first candidate when two are equally near, for example
        // at a shared edge.
        if (d < bestDistance)
        {
            bestDistance = d;
            best = ids[i];
            if (nearest != nullptr)
                Copy(nearest, closest);
        }
    }
    return best;
}
