#pragma once
// Searches over a tile set: the nearest polygon to a point, the polygon path between two polygons (A*, in slices),
// the corners of a polygon path, and the portal, height and closest-point helpers they rest on; rays and local
// searches build on the same helpers. Node storage is allocated by Init and reused, so a query allocates
// nothing. One context serves one query at a time.

#include "External/Recast/Detour/NavFilter.h"
#include "External/Recast/Detour/NavSearchNodes.h"
#include "External/Recast/Detour/NavStatus.h"
#include "External/Recast/Detour/NavTileSet.h"

class NavSearchContext;

// Corner flags of BuildCornerPath.
constexpr UInt8 kNavCornerStart = 0x1;
constexpr UInt8 kNavCornerEnd = 0x2;
constexpr UInt8 kNavCornerOffMeshLink = 0x4;

// Heights on a ground polygon. The base answers from the detail mesh; an engine may add other surfaces.
class NavHeightQuery
{
public:
    virtual ~NavHeightQuery() = default;
    virtual NavStatus GetHeight(PolyId id, const float* position, float* height);

private:
    friend class NavSearchContext;
    const NavSearchContext* m_Context = nullptr;
};

class NavSearchContext
{
public:
    // Binds the tile set and sizes the node storage (node count 1..65534); reuses storage that is large enough.
    NavStatus Init(const NavTileSet* tileSet, int nodeCount);
    // The query is not owned; null answers from the detail mesh.
    void SetHeightQuery(NavHeightQuery* query);
    const NavTileSet* GetTileSet() const { return m_TileSet; }

    NavStatus QueryPolysInBox(const float* centre, const float* extents, const NavFilter& filter, PolyId* ids,
                              int* count, int max) const;
    NavStatus LocateNearestPoly(const float* centre, const float* extents, const NavFilter& filter, PolyId* id,
                                float* point) const;
    NavStatus LocateNearestPolyAwayFromWalls(const float* centre, const float* extents, const NavFilter& filter,
                                             PolyId* id, float* point) const;

    NavStatus ClosestPointInPoly(PolyId id, const float* position, float* point) const;
    NavStatus ClosestPointInPolyOrLinkEnd(PolyId id, const float* position, float* point) const;
    NavStatus ClosestPointOnPolyBoundary(PolyId id, const float* position, float* point) const;

    NavStatus PolyHeightAt(PolyId id, const float* position, float* height) const;
    NavStatus DetailHeightAt(PolyId id, const float* position, float* height) const;
    NavStatus FanHeightAt(PolyId id, const float* position, float* height) const;

    NavStatus BeginPathSearch(PolyId startId, PolyId endId, const float* startPosition, const float* endPosition,
                              const NavFilter& filter);
    NavStatus StepPathSearch(int maxIterations, int* iterationsDone);
    NavStatus EndPathSearch(PolyId* path, int* count, int max);
    NavStatus EndPathSearchNearExisting(const PolyId* existing, int existingCount, PolyId* path, int* count, int max);
    // The whole search in one call: begin, steps until done, end.
    NavStatus FindPath(PolyId startId, PolyId endId, const float* startPosition, const float* endPosition,
                       const NavFilter& filter, PolyId* path, int* count, int max);

    NavStatus BuildCornerPath(const float* startPosition, const float* endPosition, const PolyId* path, int pathCount,
                              float* corners, UInt8* cornerFlags, PolyId* cornerIds, int* count, int max) const;

    NavStatus PortalBetween(PolyId from, PolyId to, float* left, float* right) const;
    NavStatus PortalBetweenWithTypes(PolyId from, PolyId to, float* left, float* right, UInt8* fromType,
                                     UInt8* toType) const;
    NavStatus PortalMidpoint(PolyId from, PolyId to, float* midpoint) const;

    float ArcCost(const float* a, const float* b, const NavTile* tile, const NavPolygon* poly,
                  const NavFilter& filter) const;
    // 0xFFFF for an invalid id.
    UInt32 PolyFlagsOf(PolyId id) const;
    bool PolyPassesFilter(PolyId id, const NavFilter& filter) const;

    // Rays and searches around one position (NavSearchContext_Local.cpp). A ray that ends inside a polygon gives
    // t = FLT_MAX; one stopped by a wall gives its t, the hit point with the wall's height and the wall's normal.
    NavStatus CastRay(PolyId startId, const float* start, const float* end, const NavFilter& filter, float* t,
                      float* hitPoint, float* hitNormal, PolyId* visited, int* visitedCount, int maxVisited) const;
    // The ray with the cost of the areas it crosses; t = 1 when nothing stops it. A polygon the filter refuses stops
    // it and gives its flags as the blocking flags.
    NavStatus CastRayWithCost(PolyId startId, const float* start, const float* end, const NavFilter& filter, float* t,
                              float* hitNormal, UInt32* blockingFlags, float* cost) const;
    // CastRay widened by radius with parallel rays on both sides.
    NavStatus CastWideRay(PolyId startId, const float* start, const float* end, float radius, const NavFilter& filter,
                          float* t, float* hitPoint, float* hitNormal, PolyId* visited, int* visitedCount,
                          int maxVisited) const;
    NavStatus SlideAlongSurface(PolyId startId, const float* start, const float* target, const NavFilter& filter,
                                float* position, PolyId* visited, int* visitedCount, int maxVisited);
    NavStatus CollectLocalPolys(PolyId startId, const float* centre, float radius, const NavFilter& filter, PolyId* ids,
                                PolyId* parents, int* count, int max);
    // The boundary edge nearest centre: the wall or the edge into a polygon the filter refuses (mask = its flags,
    // 0 for a wall). Out values stay untouched when the search finds none.
    NavStatus FindNearestEdge(PolyId startId, const float* centre, const NavFilter& filter, UInt32* mask, float* normal,
                              float* point);
    // Wall segments of one polygon (and portal segments, with ids, when ids are asked for): 6 floats each.
    NavStatus CollectWallSegments(PolyId id, const NavFilter& filter, float* segments, PolyId* ids, int* count,
                                  int max) const;

    // Used by the free functions only.
    void Release();

private:
    NavStatus PortalOf(PolyId from, const NavTile* fromTile, const NavPolygon* fromPoly, PolyId to,
                       const NavTile* toTile, const NavPolygon* toPoly, float* left, float* right) const;
    int QueryPolysInTile(const NavTile* tile, const float* qmin, const float* qmax, const NavFilter& filter,
                         PolyId* ids, int max) const;
    NavStatus LocateNearest(const float* centre, const float* extents, const NavFilter& filter, PolyId* id,
                            float* point, bool centreWhenNone) const;
    void ResetSlicedSearch();

    struct SlicedSearch
    {
        NavStatus status;
        SearchNode* nearest;
        float nearestHeuristic;
        PolyId startId, endId;
        float startPosition[3], endPosition[3];
        NavFilter filter;
    };

    const NavTileSet* m_TileSet;
    NavHeightQuery* m_HeightQuery;
    SlicedSearch m_Search;
    SearchNodePool* m_SmallPool;
    SearchNodePool* m_Pool;
    SearchOpenList* m_OpenList;

    friend class NavHeightQuery;
};

// An empty context, or null when the allocation hook fails.
NavSearchContext* AllocNavSearchContext();
void FreeNavSearchContext(NavSearchContext* context);
