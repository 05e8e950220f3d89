/*
 * Answers position and polygon questions against a bound tile set: which polygons touch a box,
 * which one is nearest, where its closest point and height lie, and which portal joins two
 * polygons. A context starts empty; Init binds the tile set and builds the node pools and open
 * list, and before that the lookups here refuse their ids. A nearest search flows from box to grid
 * cells to tiles, then asks for the closest point of each candidate, whose height comes from the
 * attached height query or the detail mesh. The lookups are const and leave the node storage
 * alone, while Init, Release and SetHeightQuery change shared state.
 */
#include "External/Recast/Detour/NavSearchContext.h"

#include "External/Recast/Detour/NavAlloc.h"
#include "External/Recast/Detour/NavGeometry.h"

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <new>

using namespace NavGeometry;

namespace
{
// LocateNearest looks at no more candidates than this. In a box that holds more, the nearest is
// chosen among the first 128 gathered, so tight extents give a better answer than generous ones.
constexpr int kMaxCandidates = 128;
constexpr int kMaxTilesPerCell = 32;
constexpr int kSmallPoolNodes = 64;
constexpr int kSmallPoolBuckets = 32;

UInt32 PolyIndexOf(const NavTileSet& set, PolyId id)
{
    // The polygon index sits in the low bits of an id: with 3 polygon bits the mask is 8 - 1 = 7.
    // The shift is done in 64 bits because a width of 32 would be undefined in a 32-bit shift.
    return id & static_cast<UInt32>((UInt64(1) << set.GetPolyBits()) - 1);
}

int NextPowerOfTwo(int value)
{
    // Rounds up: 5 gives 8, 8 stays 8, and 0 or 1 gives 1. Doubling would overflow for values
    // above 2^30; Init passes at most 65534 / 4.
    int result = 1;
    while (result < value)
        result <<= 1;
    return result;
}
} // namespace

// Must answer through DetailHeightAt and not PolyHeightAt, which would call straight back here
// while this query is attached and never return. The context is set only by SetHeightQuery, so an
// unattached query fails.
NavStatus NavHeightQuery::GetHeight(PolyId id, const float* position, float* height)
{
    return m_Context != nullptr ? m_Context->DetailHeightAt(id, position, height) : kNavFailure | kNavInvalidParam;
}

NavSearchContext* AllocNavSearchContext()
{
    void* memory = NavAlloc(sizeof(NavSearchContext));
    if (memory == nullptr)
        return nullptr;
    std::memset(memory, 0, sizeof(NavSearchContext));
    // The class declares no constructor, so the empty parentheses zero its members. Release on the
    // next line depends on that: it destroys whatever the pool and list pointers hold, and they
    // must be null here.
    NavSearchContext* context = new (memory) NavSearchContext();
    context->Release();
    return context;
}

void FreeNavSearchContext(NavSearchContext* context)
{
    if (context == nullptr)
        return;
    // Release comes before the destructor because the pools are raw pointers, which the implicit
    // destructor would not destroy.
    context->Release();
    context->~NavSearchContext();
    NavFree(context);
}

void NavSearchContext::Release()
{
    SearchNodePool::Destroy(m_SmallPool);
    SearchNodePool::Destroy(m_Pool);
    SearchOpenList::Destroy(m_OpenList);
    // Clearing the pointers makes a second Release harmless and lets a later Init see that it has
    // to allocate again.
    m_SmallPool = m_Pool = nullptr;
    m_OpenList = nullptr;
    m_TileSet = nullptr;
    m_HeightQuery = nullptr;
    ResetSlicedSearch();
}

void NavSearchContext::ResetSlicedSearch()
{
    // A search that was never begun carries a failure status, so its state cannot pass for a
    // running or finished search.
    m_Search.status = kNavFailure;
    m_Search.nearest = nullptr;
    m_Search.nearestHeuristic = 0;
    m_Search.startId = m_Search.endId = 0;
    std::memset(m_Search.startPosition, 0, sizeof(m_Search.startPosition));
    std::memset(m_Search.endPosition, 0, sizeof(m_Search.endPosition));
    m_Search.filter.Reset();
}

NavStatus NavSearchContext::Init(const NavTileSet* tileSet, int nodeCount)
{
    // Checked before anything is touched, so a refused call leaves an earlier binding and its
    // storage as they were.
    if (tileSet == nullptr || nodeCount < 1 || nodeCount >= 65535)
        return kNavFailure | kNavInvalidParam;
    m_TileSet = tileSet;
    // Storage only grows: after Init with 2048 nodes, a call asking for 1024 keeps the larger pool
    // and just clears it.
    if (m_Pool == nullptr || m_Pool->GetCapacity() < nodeCount)
    {
        SearchNodePool::Destroy(m_Pool);
        // One bucket for about four nodes, rounded up to a power of two: 2048 nodes give 512
        // buckets, 1000 give 256, and 3 nodes still give 1. The assignment replaces the destroyed
        // pointer even when creation fails, so Release never sees a stale one.
        m_Pool = SearchNodePool::Create(nodeCount, std::max(1, NextPowerOfTwo(nodeCount / 4)));
        if (m_Pool == nullptr)
            return kNavFailure | kNavOutOfMemory;
    }
    else
        m_Pool->Clear();
    if (m_SmallPool == nullptr)
    {
        m_SmallPool = SearchNodePool::Create(kSmallPoolNodes, kSmallPoolBuckets);
        if (m_SmallPool == nullptr)
            return kNavFailure | kNavOutOfMemory;
    }
    else
        m_SmallPool->Clear();
    if (m_OpenList == nullptr || m_OpenList->GetCapacity() < nodeCount)
    {
        SearchOpenList::Destroy(m_OpenList);
        m_OpenList = SearchOpenList::Create(nodeCount);
        if (m_OpenList == nullptr)
            return kNavFailure | kNavOutOfMemory;
    }
    else
        m_OpenList->Clear();
    // The sliced search keeps a node pointer, which must not survive the clearing or replacement
    // of the nodes above.
    ResetSlicedSearch();
    return kNavSuccess;
}

void NavSearchContext::SetHeightQuery(NavHeightQuery* query)
{
    // The old query is detached before the new one is attached. In the reverse order, setting the
    // same query twice would leave it without its context.
    if (m_HeightQuery != nullptr)
        m_HeightQuery->m_Context = nullptr;
    m_HeightQuery = query;
    if (query != nullptr)
        query->m_Context = this;
}

int NavSearchContext::QueryPolysInTile(const NavTile* tile, const float* qmin, const float* qmax,
                                       const NavFilter& filter, PolyId* ids, int max) const
{
    // With a tree every leaf passes the whole filter; without one, ground polygons by the two masks.
    if (tile->bvTree != nullptr)
        return m_TileSet->QueryPolysInTileWhere(
            tile, qmin, qmax, ids, max,
            [](const NavPolygon& poly, const void* context)
            { return static_cast<const NavFilter*>(context)->Passes(poly); },
            &filter);
    return m_TileSet->QueryPolysInTileWhere(
        tile, qmin, qmax, ids, max,
        [](const NavPolygon& poly, const void* context)
        {
            const NavFilter* filter = static_cast<const NavFilter*>(context);
            // At least one include bit and no exclude bit. With include 0x3 and exclude 0x2, flags
            // 0x1 pass and 0x3 are refused; a polygon with no flags never passes.
            return (poly.flags & filter->includeFlags) != 0 && (poly.flags & filter->excludeFlags) == 0;
        },
        &filter);
}

// Gathers the polygons of the tiles in the grid cells under the box centre ± extents. Finding none
// is a success with a count of 0.
NavStatus NavSearchContext::QueryPolysInBox(const float* centre, const float* extents, const NavFilter& filter,
                                            PolyId* ids, int* count, int max) const
{
    if (m_TileSet == nullptr || centre == nullptr || extents == nullptr || ids == nullptr || count == nullptr ||
        max < 0)
        return kNavFailure | kNavInvalidParam;
    *count = 0;
    float qmin[3], qmax[3];
    Sub(qmin, centre, extents);
    Add(qmax, centre, extents);
    SInt32 minX, minY, maxX, maxY, cellMinX, cellMinY, cellMaxX, cellMaxY;
    m_TileSet->CalcTileLocation(qmin, &minX, &minY);
    m_TileSet->CalcTileLocation(qmax, &maxX, &maxY);
    if (!m_TileSet->GetCellBounds(&cellMinX, &cellMinY, &cellMaxX, &cellMaxY))
        return kNavSuccess;
    // Clamping to the cells in use keeps a huge box from walking through vast numbers of empty
    // cells. A box wholly outside ends with min above max, and the loops do not run.
    minX = std::max(minX, cellMinX);
    minY = std::max(minY, cellMinY);
    maxX = std::min(maxX, cellMaxX);
    maxY = std::min(maxY, cellMaxY);
    int n = 0;
    // The counters are 64-bit so that the step past a maximum of 2147483647 still ends the loop; a
    // 32-bit counter would overflow there.
    for (SInt64 y = minY; y <= maxY; ++y)
        for (SInt64 x = minX; x <= maxX; ++x)
        {
            const NavTile* tiles[kMaxTilesPerCell];
            const int tileCount =
                m_TileSet->GetTilesAt(static_cast<SInt32>(x), static_cast<SInt32>(y), tiles, kMaxTilesPerCell);
            for (int i = 0; i < tileCount; ++i)
            {
                // Each tile appends behind the results so far and is given only the space that is
                // left.
                n += QueryPolysInTile(tiles[i], qmin, qmax, filter, ids + n, max - n);
                // A list filled exactly also gets the flag, because it cannot be told from one
                // that was cut short.
                if (n >= max)
                {
                    *count = n;
                    return kNavSuccess | kNavBufferTooSmall;
                }
            }
        }
    *count = n;
    return kNavSuccess;
}

// Success does not mean a polygon was found: callers must test the id, which stays 0 when the box
// holds none. point may be null when only the id is wanted.
NavStatus NavSearchContext::LocateNearest(const float* centre, const float* extents, const NavFilter& filter,
                                          PolyId* id, float* point, bool centreWhenNone) const
{
    if (id == nullptr)
        return kNavFailure | kNavInvalidParam;
    *id = 0;
    PolyId ids[kMaxCandidates];
    int count = 0;
    if (NavStatusFailed(QueryPolysInBox(centre, extents, filter, ids, &count, kMaxCandidates)))
        return kNavFailure | kNavInvalidParam;
    float best = FLT_MAX;
    for (int i = 0; i < count; ++i)
    {
        float closest[3];
        if (NavStatusFailed(ClosestPointInPolyOrLinkEnd(ids[i], centre, closest)))
            continue;
        // The distance is three-dimensional, so floors above each other are told apart: from
        // height 5, a floor at 4 scores 1 and one at 0 scores 25. The strict comparison below
        // keeps the first of equals.
        const float d = DistSqr(centre, closest);
        if (d < best)
        {
            best = d;
            *id = ids[i];
            if (point != nullptr)
                Copy(point, closest);
        }
    }
    if (*id == 0 && centreWhenNone && point != nullptr)
        Copy(point, centre);
    return kNavSuccess;
}

NavStatus NavSearchContext::LocateNearestPoly(const float* centre, const float* extents, const NavFilter& filter,
                                              PolyId* id, float* point) const
{
    return LocateNearest(centre, extents, filter, id, point, false);
}

// Differs from LocateNearestPoly only when nothing is found: point then receives the centre
// instead of staying unwritten. No distance to walls is measured.
NavStatus NavSearchContext::LocateNearestPolyAwayFromWalls(const float* centre, const float* extents,
                                                           const NavFilter& filter, PolyId* id, float* point) const
{
    return LocateNearest(centre, extents, filter, id, point, true);
}

// A position inside the polygon in plan keeps its x and z; one outside moves to the nearest edge.
// The height is then looked up at the resulting point.
NavStatus NavSearchContext::ClosestPointInPoly(PolyId id, const float* position, float* point) const
{
    const NavTile* tile;
    const NavPolygon* poly;
    if (m_TileSet == nullptr || NavStatusFailed(m_TileSet->GetTileAndPolyById(id, &tile, &poly)))
        return kNavFailure | kNavInvalidParam;
    float verts[kNavMaxPolyVerts * 3], distances[kNavMaxPolyVerts], parameters[kNavMaxPolyVerts];
    const int n = m_TileSet->CopyPolyVerts(tile, poly, verts);
    if (DistancePointPolygonEdgesSqr(position, verts, n, distances, parameters))
        Copy(point, position);
    else
    {
        int nearest = 0;
        for (int i = 1; i < n; ++i)
            if (distances[i] < distances[nearest])
                nearest = i;
        // parameters holds how far along each edge its closest point lies. The modulo closes the
        // ring: in a quad, edge 3 runs from vertex 3 back to vertex 0.
        Lerp(point, &verts[nearest * 3], &verts[((nearest + 1) % n) * 3], parameters[nearest]);
    }
    float height;
    // When the height lookup fails, tiles with header flag bit 0 set try the coarser polygon fan.
    // If that fails too, the y copied or interpolated above stays, and the call still succeeds.
    if (NavStatusSucceeded(PolyHeightAt(id, point, &height)))
        point[1] = height;
    else if ((tile->header->flags & 1) != 0 && NavStatusSucceeded(FanHeightAt(id, point, &height)))
        point[1] = height;
    return kNavSuccess;
}

NavStatus NavSearchContext::ClosestPointInPolyOrLinkEnd(PolyId id, const float* position, float* point) const
{
    const NavTile* tile;
    const NavPolygon* poly;
    if (m_TileSet == nullptr || NavStatusFailed(m_TileSet->GetTileAndPolyById(id, &tile, &poly)))
        return kNavFailure | kNavInvalidParam;
    if (poly->GetType() == kNavPolyTypeOffMeshLink)
    {
        const float* start = &tile->verts[poly->verts[0] * 3];
        const float* end = &tile->verts[poly->verts[1] * 3];
        // A link is entered only at its ends, so no point between them is offered. At equal
        // distances the end vertex is taken.
        Copy(point, DistSqr(position, start) < DistSqr(position, end) ? start : end);
        return kNavSuccess;
    }
    return ClosestPointInPoly(id, position, point);
}

// The same edge search as ClosestPointInPoly but without a height lookup. A position inside comes
// back unchanged, y included, and is not pushed out to the boundary.
NavStatus NavSearchContext::ClosestPointOnPolyBoundary(PolyId id, const float* position, float* point) const
{
    const NavTile* tile;
    const NavPolygon* poly;
    if (m_TileSet == nullptr || NavStatusFailed(m_TileSet->GetTileAndPolyById(id, &tile, &poly)))
        return kNavFailure | kNavInvalidParam;
    float verts[kNavMaxPolyVerts * 3], distances[kNavMaxPolyVerts], parameters[kNavMaxPolyVerts];
    const int n = m_TileSet->CopyPolyVerts(tile, poly, verts);
    if (DistancePointPolygonEdgesSqr(position, verts, n, distances, parameters))
    {
        Copy(point, position);
        return kNavSuccess;
    }
    int nearest = 0;
    for (int i = 1; i < n; ++i)
        if (distances[i] < distances[nearest])
            nearest = i;
    Lerp(point, &verts[nearest * 3], &verts[((nearest + 1) % n) * 3], parameters[nearest]);
    return kNavSuccess;
}

NavStatus NavSearchContext::PolyHeightAt(PolyId id, const float* position, float* height) const
{
    const NavTile* tile;
    const NavPolygon* poly;
    if (m_TileSet == nullptr || NavStatusFailed(m_TileSet->GetTileAndPolyById(id, &tile, &poly)))
        return kNavFailure | kNavInvalidParam;
    if (poly->GetType() == kNavPolyTypeOffMeshLink)
    {
        const float* start = &tile->verts[poly->verts[0] * 3];
        const float* end = &tile->verts[poly->verts[1] * 3];
        const float ds = Dist(position, start), de = Dist(position, end);
        const float sum = ds + de;
        *height = start[1] + (end[1] - start[1]) * (sum > 0 ? ds / sum : 0.0f);
        return kNavSuccess;
    }
    // An attached query replaces the detail mesh for everything but off-mesh links, which were
    // answered above.
    if (m_HeightQuery != nullptr)
        return m_HeightQuery->GetHeight(id, position, height);
    return DetailHeightAt(id, position, height);
}

NavStatus NavSearchContext::DetailHeightAt(PolyId id, const float* position, float* height) const
{
    const NavTile* tile;
    const NavPolygon* poly;
    if (m_TileSet == nullptr || NavStatusFailed(m_TileSet->GetTileAndPolyById(id, &tile, &poly)) ||
        poly->GetType() != kNavPolyTypeGround)
        return kNavFailure | kNavInvalidParam;
    // Detail meshes are stored parallel to the polygons, so the polygon part of the id indexes
    // both.
    const NavDetailMesh& mesh = tile->detailMeshes[PolyIndexOf(*m_TileSet, id)];
    const bool highest = (tile->header->flags & 1) != 0;
    bool found = false;
    float best = -FLT_MAX;
    for (UInt32 t = 0; t < mesh.triCount; ++t)
    {
        const UInt16* tri = &tile->detailTris[(mesh.triBase + t) * 4];
        const float* v[3];
        // Indices below vertCount name the polygon's own vertices, the rest its extra detail
        // vertices. With vertCount 5 and vertBase 100, index 3 is polygon vertex 3 and index 7 is
        // detail vertex 102.
        for (int k = 0; k < 3; ++k)
            v[k] = tri[k] < poly->vertCount ? &tile->verts[poly->verts[tri[k]] * 3]
                                            : &tile->detailVerts[(mesh.vertBase + tri[k] - poly->vertCount) * 3];
        float h;
        if (!HeightOnTriangle(position, v[0], v[1], v[2], h))
            continue;
        // Normally the first triangle over the position answers. With header flag bit 0 set all of
        // them are tried and the highest wins, which matters where triangles overlap in plan.
        if (!highest)
        {
            *height = h;
            return kNavSuccess;
        }
        found = true;
        best = std::max(best, h);
    }
    if (!found)
        return kNavFailure | kNavInvalidParam;
    *height = best;
    return kNavSuccess;
}

NavStatus NavSearchContext::FanHeightAt(PolyId id, const float* position, float* height) const
{
    const NavTile* tile;
    const NavPolygon* poly;
    if (m_TileSet == nullptr || NavStatusFailed(m_TileSet->GetTileAndPolyById(id, &tile, &poly)))
        return kNavFailure | kNavInvalidParam;
    if (poly->vertCount < 3)
        return kNavFailure;
    // Triangles (0,1,2), (0,2,3) and so on cover a convex polygon from its first vertex. Detail
    // vertices are ignored, so the height is coarser than that of DetailHeightAt.
    const float* v0 = &tile->verts[poly->verts[0] * 3];
    for (int i = 2; i < poly->vertCount; ++i)
    {
        float h;
        if (HeightOnTriangle(position, v0, &tile->verts[poly->verts[i - 1] * 3], &tile->verts[poly->verts[i] * 3], h))
        {
            *height = h;
            return kNavSuccess;
        }
    }
    return kNavFailure;
}

float NavSearchContext::ArcCost(const float* a, const float* b, const NavTile* tile, const NavPolygon* poly,
                                const NavFilter& filter) const
{
    const float distance = Dist(a, b);
    // An off-mesh link uses only two vertex slots for its ends, and a later slot of the same array
    // carries its state bits.
    if (poly->GetType() == kNavPolyTypeOffMeshLink && (poly->verts[kOffMeshStateSlot] & kOffMeshHasCostOverride))
    {
        // Link polygons start at offMeshBase, so polygon 42 with base 40 uses record 2. The
        // override replaces the area factor: a distance of 10 with override 0.5 costs 5, whatever
        // the area cost is.
        const SInt64 record = static_cast<SInt64>(poly - tile->polys) - tile->header->offMeshBase;
        return distance * tile->offMeshLinks[record].costOverride;
    }
    return distance * filter.areaCost[poly->GetArea()];
}

// Finds the segment through which one polygon leads into the other, from the link stored on the
// from side. Without such a link the two are not neighbours and the call fails.
NavStatus NavSearchContext::PortalOf(PolyId from, const NavTile* fromTile, const NavPolygon* fromPoly, PolyId to,
                                     const NavTile* toTile, const NavPolygon* toPoly, float* left, float* right) const
{
    const NavLink* link = nullptr;
    for (UInt32 i = fromPoly->firstLink; i != kNavNullLink; i = fromTile->links[i].next)
        if (fromTile->links[i].target == to)
        {
            link = &fromTile->links[i];
            break;
        }
    if (link == nullptr)
        return kNavFailure | kNavInvalidParam;

    if (fromPoly->GetType() == kNavPolyTypeOffMeshLink)
    {
        // The single vertex at the link's edge (0 the start, 1 the end).
        const int end = link->edge == 1 ? 1 : 0;
        // A link end is a single point, so left and right coincide and the portal has no width.
        Copy(left, &fromTile->verts[fromPoly->verts[end] * 3]);
        Copy(right, left);
        return kNavSuccess;
    }
    if (toPoly->GetType() == kNavPolyTypeOffMeshLink)
    {
        // Entering a link from the ground, the end in use is known only to the link polygon's own
        // links, so the search runs backwards for the one that leads to from.
        for (UInt32 i = toPoly->firstLink; i != kNavNullLink; i = toTile->links[i].next)
            if (toTile->links[i].target == from)
            {
                const int end = toTile->links[i].edge == 1 ? 1 : 0;
                Copy(left, &toTile->verts[toPoly->verts[end] * 3]);
                Copy(right, left);
                return kNavSuccess;
            }
        return kNavFailure | kNavInvalidParam;
    }
    const int n = fromPoly->vertCount;
    if (link->edge >= n)
        return kNavFailure | kNavInvalidParam;
    const float* v0 = &fromTile->verts[fromPoly->verts[link->edge] * 3];
    const float* v1 = &fromTile->verts[fromPoly->verts[(link->edge + 1) % n] * 3];
    Copy(left, v0);
    Copy(right, v1);
    // A border link may cover only part of the edge.
    if (link->side != 0xFF && (link->portalStart != 0 || link->portalEnd != 255))
    {
        // Portal limits are fractions of the edge in 255ths: 51 and 204 give 0.2 and 0.8, so on an
        // edge 10 long the portal runs from 2 to 8.
        const float s = 1.0f / 255.0f;
        Lerp(left, v0, v1, std::max(link->portalStart * s, 0.0f));
        Lerp(right, v0, v1, std::min(link->portalEnd * s, 1.0f));
    }
    return kNavSuccess;
}

NavStatus NavSearchContext::PortalBetweenWithTypes(PolyId from, PolyId to, float* left, float* right, UInt8* fromType,
                                                   UInt8* toType) const
{
    const NavTile *fromTile, *toTile;
    const NavPolygon *fromPoly, *toPoly;
    if (m_TileSet == nullptr || NavStatusFailed(m_TileSet->GetTileAndPolyById(from, &fromTile, &fromPoly)) ||
        NavStatusFailed(m_TileSet->GetTileAndPolyById(to, &toTile, &toPoly)))
        return kNavFailure | kNavInvalidParam;
    // The types are written before the portal is looked up, so they are filled in even when the
    // two polygons turn out not to be linked.
    if (fromType != nullptr)
        *fromType = fromPoly->GetType();
    if (toType != nullptr)
        *toType = toPoly->GetType();
    return PortalOf(from, fromTile, fromPoly, to, toTile, toPoly, left, right);
}

NavStatus NavSearchContext::PortalBetween(PolyId from, PolyId to, float* left, float* right) const
{
    return PortalBetweenWithTypes(from, to, left, right, nullptr, nullptr);
}

NavStatus NavSearchContext::PortalMidpoint(PolyId from, PolyId to, float* midpoint) const
{
    float left[3], right[3];
    const NavStatus status = PortalBetween(from, to, left, right);
    if (NavStatusFailed(status))
        return status;
    // For an off-mesh link both ends are the same point, so the midpoint is the link's vertex
    // itself.
    Lerp(midpoint, left, right, 0.5f);
    return kNavSuccess;
}

UInt32 NavSearchContext::PolyFlagsOf(PolyId id) const
{
    const NavTile* tile;
    const NavPolygon* poly;
    if (m_TileSet == nullptr || NavStatusFailed(m_TileSet->GetTileAndPolyById(id, &tile, &poly)))
        return 0xFFFF;
    return poly->flags;
}

bool NavSearchContext::PolyPassesFilter(PolyId id, const NavFilter& filter) const
{
    const NavTile* tile;
    const NavPolygon* poly;
    // An id that no longer resolves is refused just like a polygon the filter rejects.
    if (m_TileSet == nullptr || NavStatusFailed(m_TileSet->GetTileAndPolyById(id, &tile, &poly)))
        return false;
    return filter.Passes(*poly);
}
