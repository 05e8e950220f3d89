// Rays walked across polygons and the searches around one position: sliding along the surface, the polygons around
// a point, the nearest boundary edge and the wall segments of a polygon.

#include "External/Recast/Detour/NavGeometry.h"
#include "External/Recast/Detour/NavSearchContext.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

using namespace NavGeometry;

namespace
{
// Caps the polygons waiting in SlideAlongSurface and CollectLocalPolys. Those that do not fit are
// not explored, so a search over many small polygons covers less ground but never overruns its
// array.
constexpr int kLocalStackSize = 48;
constexpr int kMaxEdgeNeighbours = 8;
// Accepted links kept for one border edge in CollectWallSegments; its array has two more places
// for the end markers.
constexpr int kMaxEdgeIntervals = 16;
// Parallel rays of a wide ray: enough for any radius a few hundred agent radii wide; a script's larger radius is
// served by the outermost rays instead of stalling the frame.
constexpr int kMaxWideRaySteps = 256;

// The plain two-mask test that CastRay applies to the polygons it enters, where the other searches
// here call the filter's own Passes.
bool PassesMasks(const NavPolygon& poly, const NavFilter& filter)
{
    return (poly.flags & filter.includeFlags) != 0 && (poly.flags & filter.excludeFlags) == 0;
}

// The y components are ignored, so lengths and projections are measured in the ground plane.
float Dot2D(const float* a, const float* b)
{
    return a[0] * b[0] + a[2] * b[2];
}
} // namespace

// Walks from polygon to polygon: clip the ray against the current one, find the edge it leaves by,
// follow a link on that edge, and stop at a wall or where the ray ends. The start polygon is not
// tested against the filter, only those entered from it.
NavStatus NavSearchContext::CastRay(PolyId startId, const float* start, const float* end, const NavFilter& filter,
                                    float* t, float* hitPoint, float* hitNormal, PolyId* visited, int* visitedCount,
                                    int maxVisited) const
{
    if (t == nullptr || start == nullptr || end == nullptr)
        return kNavFailure | kNavInvalidParam;
    *t = 0;
    if (hitNormal != nullptr)
        hitNormal[0] = hitNormal[1] = hitNormal[2] = 0;
    if (visitedCount != nullptr)
        *visitedCount = 0;
    if (m_TileSet == nullptr || startId == 0 || !m_TileSet->IsValidPolyId(startId))
        return kNavFailure | kNavInvalidParam;

    auto pointAt = [&](float param)
    {
        if (hitPoint != nullptr)
            Lerp(hitPoint, start, end, param);
    };
    NavStatus status = kNavSuccess;
    int n = 0;
    PolyId current = startId;
    // Bounds the walk by the number of polygons in the set, so a ray that degenerate geometry
    // sends round in circles still ends.
    for (SInt64 steps = 0; current != 0 && steps <= m_TileSet->GetTotalPolyCount(); ++steps)
    {
        const NavTile* tile;
        const NavPolygon* poly;
        m_TileSet->GetTileAndPolyByIdUnchecked(current, &tile, &poly);
        float verts[kNavMaxPolyVerts * 3];
        const int nv = m_TileSet->CopyPolyVerts(tile, poly, verts);
        float tmin, tmax;
        int segMin, segMax;
        // A miss stops the walk only if an exit edge was reported. With segMax at -1 it goes on to
        // the case below where the ray ends inside.
        if (!IntersectSegmentPolygon2D(start, end, verts, nv, tmin, tmax, segMin, segMax) && segMax != -1)
        {
            // Stopped on a polygon the ray misses: report where the walk got to.
            pointAt(*t);
            if (visitedCount != nullptr)
                *visitedCount = n;
            return status;
        }
        *t = std::max(*t, tmax);
        // A null visited list also lands in the else branch, so the buffer flag can be set with
        // nothing lost. Callers that pass null should test only for failure.
        if (visited != nullptr && n < maxVisited)
            visited[n++] = current;
        else
            status |= kNavBufferTooSmall;
        if (visitedCount != nullptr)
            *visitedCount = n;

        // No exit edge means the ray ends in this polygon; FLT_MAX sets this apart from a hit,
        // even one at t = 1.
        if (segMax == -1)
        {
            *t = FLT_MAX;
            if (hitPoint != nullptr)
                Copy(hitPoint, end);
            return status;
        }

        PolyId next = 0;
        for (UInt32 i = poly->firstLink; i != kNavNullLink; i = tile->links[i].next)
        {
            const NavLink& link = tile->links[i];
            if (link.edge != segMax || link.target == 0)
                continue;
            const NavTile* nextTile;
            const NavPolygon* nextPoly;
            m_TileSet->GetTileAndPolyByIdUnchecked(link.target, &nextTile, &nextPoly);
            // Rays stay on the ground: off-mesh links are never entered, and a polygon refused by
            // the masks acts as a wall unless another link on the edge serves.
            if (nextPoly->GetType() == kNavPolyTypeOffMeshLink || !PassesMasks(*nextPoly, filter))
                continue;
            // Links inside a tile (side 0xFF) and border links that span the whole edge need no
            // range test.
            if (link.side == 0xFF || (link.portalStart == 0 && link.portalEnd == 255))
            {
                next = link.target;
                break;
            }
            const float* v0 = &verts[link.edge * 3];
            const float* v1 = &verts[((link.edge + 1) % nv) * 3];
            // Sides 0 and 4 are borders running along z, 2 and 6 along x, so one coordinate is
            // enough to place the crossing. Partial links on other sides are skipped.
            const int axis = (link.side == 0 || link.side == 4) ? 2 : (link.side == 2 || link.side == 6) ? 0 : -1;
            if (axis < 0)
                continue;
            const float s = 1.0f / 255.0f;
            // The covered part of the edge in world units: an edge from z = 20 to 10 with limits 0
            // and 127 gives 20 and about 15.02. As an edge may run either way, the two are swapped
            // into order.
            float lo = v0[axis] + (v1[axis] - v0[axis]) * (link.portalStart * s);
            float hi = v0[axis] + (v1[axis] - v0[axis]) * (link.portalEnd * s);
            if (lo > hi)
                std::swap(lo, hi);
            // Where the ray leaves the polygon, on the same axis. Several partial links can share
            // an edge, and the one whose range holds this value is followed.
            const float at = start[axis] + (end[axis] - start[axis]) * tmax;
            if (at >= lo && at <= hi)
            {
                next = link.target;
                break;
            }
        }
        if (next == 0)
        {
            const float* a = &verts[segMax * 3];
            const float* b = &verts[((segMax + 1) % nv) * 3];
            if (hitNormal != nullptr)
            {
                // The edge turned a quarter in the plane: from (0,0,0) to (4,0,0) it gives
                // (0,0,-4), normalised to (0,0,-1).
                hitNormal[0] = b[2] - a[2];
                hitNormal[1] = 0;
                hitNormal[2] = -(b[0] - a[0]);
                Normalize(hitNormal);
            }
            if (hitPoint != nullptr)
            {
                // The hit lies on the ray in plan, but the ray's own y need not match the ground,
                // so the height is taken from the wall edge instead.
                Lerp(hitPoint, start, end, *t);
                const float edge[3] = {b[0] - a[0], 0, b[2] - a[2]};
                const float length = std::sqrt(Dot2D(edge, edge));
                if (length > 0)
                {
                    const float fromA[3] = {hitPoint[0] - a[0], 0, hitPoint[2] - a[2]};
                    // The projection onto the edge divided by its length gives a fraction. With a
                    // at height 1, b at 3, length 4 and the hit 1 unit from a, it is 0.25 and the
                    // height 1.5.
                    hitPoint[1] = a[1] + (b[1] - a[1]) * (Dot2D(fromA, edge) / length) / length;
                }
                else
                    hitPoint[1] = a[1];
            }
            return status;
        }
        current = next;
    }
    // Reached only when the step limit runs out; the result is the point the walk had got to.
    pointAt(*t);
    return status;
}

// Works from edge crossings directly instead of clipping polygons, and adds up area cost times
// distance as it goes. All lengths are taken in plan, so slopes do not raise the cost.
NavStatus NavSearchContext::CastRayWithCost(PolyId startId, const float* start, const float* end,
                                            const NavFilter& filter, float* t, float* hitNormal, UInt32* blockingFlags,
                                            float* cost) const
{
    if (t == nullptr || hitNormal == nullptr || blockingFlags == nullptr || cost == nullptr || start == nullptr ||
        end == nullptr)
        return kNavFailure | kNavInvalidParam;
    *t = 0;
    *cost = 0;
    *blockingFlags = 0;
    hitNormal[0] = hitNormal[1] = hitNormal[2] = 0;
    if (m_TileSet == nullptr || startId == 0 || !m_TileSet->IsValidPolyId(startId))
        return kNavFailure | kNavInvalidParam;

    const float d[3] = {end[0] - start[0], 0, end[2] - start[2]};
    const float lengthSqr = Dot2D(d, d);
    const float length = std::sqrt(lengthSqr);
    // Positive on one side of the ray, negative on the other and 0 on its line. For a ray along +x
    // the sign is that of the vertex's z offset.
    auto side = [&](const float* v) { return d[0] * (v[2] - start[2]) - d[2] * (v[0] - start[0]); };
    PolyId current = startId;
    for (SInt64 steps = 0; steps <= m_TileSet->GetTotalPolyCount(); ++steps)
    {
        const NavTile* tile;
        const NavPolygon* poly;
        m_TileSet->GetTileAndPolyByIdUnchecked(current, &tile, &poly);
        // Here the start polygon is tested as well. t and cost keep the values reached at the edge
        // into the refused polygon.
        if (!filter.Passes(*poly))
        {
            *blockingFlags = poly->flags;
            return kNavSuccess;
        }
        float best = 1;
        PolyId next = 0;
        const int nv = poly->vertCount;
        for (int j = 0; j < nv; ++j)
        {
            const float* p = &tile->verts[poly->verts[j] * 3];
            const float* q = &tile->verts[poly->verts[(j + 1) % nv] * 3];
            const float sp = side(p), sq = side(q);
            // Only edges going from the positive to the negative side count, which picks the exit
            // and leaves out the entry. One end must be clearly off the line, so sp - sq exceeds
            // 0.0001 and can be divided by. A ray of zero length gives 0 for both sides, passes no
            // edge and ends at t = 1.
            if (!((sp > 0.0001f && sq <= 0) || (sp >= 0 && sq < -0.0001f)))
                continue;
            const float toQ[3] = {q[0] - start[0], 0, q[2] - start[2]};
            const float toP[3] = {p[0] - start[0], 0, p[2] - start[2]};
            // Projects both ends on the ray and blends them at the crossing. For a ray 10 long on
            // x, p at (4,0,2) and q at (6,0,-2) give sides 20 and -20, then (60*20 + 40*20) / 40 =
            // 50, and 50 / 100 = 0.5.
            const float param = ((Dot2D(d, toQ) * sp) - (Dot2D(d, toP) * sq)) / (sp - sq) / lengthSqr;
            // The earliest crossing wins. When two edges cross at the same place, as at a shared
            // corner, one with a link replaces one without, so the ray is not stopped by a wall it
            // only touches.
            if (param < best || (param == best && next == 0))
            {
                best = param;
                next = 0;
                for (UInt32 i = poly->firstLink; i != kNavNullLink; i = tile->links[i].next)
                    if (tile->links[i].edge == j)
                    {
                        next = tile->links[i].target;
                        break;
                    }
                hitNormal[0] = q[2] - p[2];
                hitNormal[1] = 0;
                hitNormal[2] = p[0] - q[0];
            }
        }
        *cost += filter.areaCost[poly->GetArea()] * length * (best - *t);
        // A crossing this close to the end counts as arrival, so rounding does not turn an end
        // point on an edge into a hit.
        if (best > 0.9999f)
        {
            *t = 1;
            hitNormal[0] = hitNormal[1] = hitNormal[2] = 0;
            return kNavSuccess;
        }
        *t = std::max(best, 0.0f);
        if (next == 0)
        {
            Normalize(hitNormal);
            return kNavSuccess;
        }
        current = next;
    }
    return kNavSuccess;
}

NavStatus NavSearchContext::CastWideRay(PolyId startId, const float* start, const float* end, float radius,
                                        const NavFilter& filter, float* t, float* hitPoint, float* hitNormal,
                                        PolyId* visited, int* visitedCount, int maxVisited) const
{
    // Written as a negation so that a NaN radius also takes the single-ray path.
    if (!(radius > 0))
        return CastRay(startId, start, end, filter, t, hitPoint, hitNormal, visited, visitedCount, maxVisited);
    if (t == nullptr || start == nullptr || end == nullptr)
        return kNavFailure | kNavInvalidParam;
    const NavTile* first = m_TileSet != nullptr ? m_TileSet->GetTileByIndex(0) : nullptr;
    if (first == nullptr || first->header == nullptr)
        return kNavFailure;
    // The rays are spaced by the agent radius of the tile at index 0, which stands for the whole
    // set. Without that tile the call fails.
    const float w = first->header->walkableRadius;
    if (!(w > 0))
        return kNavFailure | kNavInvalidParam;
    // Whole steps plus one for a remainder: radius 1 with spacing 0.4 gives 2 and a rest of 0.2,
    // so 3 rays a side, at 0.4, 0.8 and 1.0.
    float steps = std::floor(radius / w);
    if (radius - steps * w > 0.001f)
        steps += 1;
    // Limited while still a float, because converting a float too large for an int is undefined.
    const int n = static_cast<int>(std::min<float>(steps, kMaxWideRaySteps));

    float dir[3];
    Sub(dir, end, start);
    const float length = std::sqrt(Dot(dir, dir));
    Normalize(dir);
    // Horizontal and at right angles to the ray. It needs its own normalising, as a sloping dir
    // leaves x and z shorter than 1 and the offsets would come out too small.
    float side[3] = {dir[2], 0, -dir[0]};
    Normalize(side);

    // The smallest t over both sides is kept together with the height and normal of its hit, so
    // the three always belong to the same wall.
    float best = FLT_MAX, bestHeight = 0, bestNormal[3] = {0, 0, 0};
    for (int pass = 0; pass < 2; ++pass)
    {
        for (int i = 1; i <= n; ++i)
        {
            const float offsetLength = std::min(i * w, radius) * (pass == 0 ? 1.0f : -1.0f);
            float from[3], to[3], hit[3], normal[3];
            Mad(from, start, side, offsetLength);
            Mad(to, end, side, offsetLength);
            // The side rays reach one radius past the end, so a wall just beyond it still counts.
            Mad(to, to, dir, radius);
            float rayT = 0;
            const NavStatus status = CastRay(startId, from, to, filter, &rayT, hit, normal, nullptr, nullptr, 0);
            if (NavStatusFailed(status))
                return status;
            // A side ray that hits nothing returns FLT_MAX and is left out. The length test guards
            // the division below.
            if (rayT < 1 && length > 0)
            {
                const float corrected = (rayT * length - radius) / length;
                if (corrected < best)
                {
                    best = corrected;
                    bestHeight = hit[1];
                    Copy(bestNormal, normal);
                }
            }
        }
    }
    float target[3];
    if (best < 1)
        Lerp(target, start, end, best);
    else
        Copy(target, end);
    float centreT = 0;
    // The centre ray is cast last, to the shortened target, because it fills the visited list. Its
    // own t is dropped in favour of best.
    const NavStatus status =
        CastRay(startId, start, target, filter, &centreT, hitPoint, hitNormal, visited, visitedCount, maxVisited);
    if (best < 1)
    {
        if (hitPoint != nullptr)
        {
            // Reports where the centre line stops, not the point of contact: x and z come from the
            // target, height and normal from the side ray that decided.
            hitPoint[0] = target[0];
            hitPoint[1] = bestHeight;
            hitPoint[2] = target[2];
        }
        if (hitNormal != nullptr)
            Copy(hitNormal, bestNormal);
    }
    *t = best;
    return status;
}

// Searches outward from the start polygon for the reachable point nearest the target. If no
// explored polygon contains the target, the answer is the nearest point on an edge, which makes
// movement slide along walls.
NavStatus NavSearchContext::SlideAlongSurface(PolyId startId, const float* start, const float* target,
                                              const NavFilter& filter, float* position, PolyId* visited,
                                              int* visitedCount, int maxVisited)
{
    if (visitedCount != nullptr)
        *visitedCount = 0;
    if (m_TileSet == nullptr || m_SmallPool == nullptr || start == nullptr || target == nullptr ||
        position == nullptr || startId == 0 || !m_TileSet->IsValidPolyId(startId))
        return kNavFailure | kNavInvalidParam;
    // Nodes left from an earlier search would still be marked closed and their polygons skipped.
    m_SmallPool->Clear();
    SearchNode* stack[kLocalStackSize];
    int stackSize = 0;
    SearchNode* startNode = m_SmallPool->Acquire(startId);
    startNode->Set(kSearchNodeClosed);
    stack[stackSize++] = startNode;

    float best[3];
    Copy(best, start);
    float bestDistance = FLT_MAX;
    SearchNode* bestNode = startNode;
    float searchCentre[3];
    // The search stays within a circle around the midpoint of the move: start and target 4 apart
    // give a radius of 2.001. The small addition keeps it from vanishing when both are the same
    // point.
    Lerp(searchCentre, start, target, 0.5f);
    const float searchRadius = Dist(start, target) / 2 + 0.001f;
    const float searchRadiusSqr = searchRadius * searchRadius;

    while (stackSize > 0)
    {
        SearchNode* current = stack[0];
        // Taken from the front and the rest moved up, so this is a first-in, first-out queue and
        // polygons are visited in rings around the start.
        std::copy(stack + 1, stack + stackSize, stack);
        --stackSize;
        const NavTile* tile;
        const NavPolygon* poly;
        m_TileSet->GetTileAndPolyByIdUnchecked(current->id, &tile, &poly);
        float verts[kNavMaxPolyVerts * 3];
        const int nv = m_TileSet->CopyPolyVerts(tile, poly, verts);
        // The target is reached. It is copied whole, so its y is the caller's and not the height
        // of the surface.
        if (PointInConvexPolygon(target, verts, nv))
        {
            bestNode = current;
            Copy(best, target);
            break;
        }
        const PolyId base = m_TileSet->GetPolyIdBase(tile);
        for (int j = 0; j < nv; ++j)
        {
            const float* a = &verts[j * 3];
            const float* b = &verts[((j + 1) % nv) * 3];
            PolyId neighbours[kMaxEdgeNeighbours];
            int neighbourCount = 0;
            // A neighbour code has three forms: with the external bit the links must be searched,
            // 0 is a wall, and anything else is a polygon of this tile counted from 1.
            const UInt16 code = poly->neighbours[j];
            if ((code & kNavExternalLink) != 0)
            {
                for (UInt32 i = poly->firstLink; i != kNavNullLink; i = tile->links[i].next)
                {
                    const NavLink& link = tile->links[i];
                    if (link.edge != j || link.target == 0 || neighbourCount >= kMaxEdgeNeighbours)
                        continue;
                    const NavTile* nextTile;
                    const NavPolygon* nextPoly;
                    m_TileSet->GetTileAndPolyByIdUnchecked(link.target, &nextTile, &nextPoly);
                    if (filter.Passes(*nextPoly))
                        neighbours[neighbourCount++] = link.target;
                }
            }
            else if (code != 0 && poly->GetType() == kNavPolyTypeGround)
            {
                // Code 5 means polygon 4, and joining that index to the tile's base id gives its
                // full id.
                if (filter.Passes(tile->polys[code - 1]))
                    neighbours[neighbourCount++] = base | static_cast<PolyId>(code - 1);
            }

            float edgeT;
            const float distance = DistancePointSegmentSqr2D(target, a, b, edgeT);
            // Portal edges compete as well as walls, since a target outside a convex polygon is
            // nearest to it on one of its edges. Ties stay with the polygon visited first. The
            // distance is in plan, while the point takes its height from the edge.
            if (distance < bestDistance)
            {
                Lerp(best, a, b, edgeT);
                bestDistance = distance;
                bestNode = current;
            }
            for (int k = 0; k < neighbourCount; ++k)
            {
                SearchNode* node = m_SmallPool->Acquire(neighbours[k]);
                // Null means the small pool is full; the neighbour is skipped and the search goes
                // on with what it has.
                if (node == nullptr || node->Is(kSearchNodeClosed))
                    continue;
                float unused;
                if (DistancePointSegmentSqr2D(searchCentre, a, b, unused) > searchRadiusSqr)
                    continue;
                // A node is closed only once it is queued. One turned away by a full queue stays
                // open and can still be reached from another polygon.
                if (stackSize < kLocalStackSize)
                {
                    node->SetParent(m_SmallPool->IndexOf(current));
                    node->Set(kSearchNodeClosed);
                    stack[stackSize++] = node;
                }
            }
        }
    }
    Copy(position, best);

    NavStatus status = kNavSuccess;
    if (visited != nullptr && visitedCount != nullptr)
    {
        // The parent chain runs from the best polygon back to the start.
        int length = 0;
        for (SearchNode* node = bestNode; node != nullptr; node = m_SmallPool->NodeAt(node->Parent()))
            ++length;
        if (length > maxVisited)
            status |= kNavBufferTooSmall;
        // If the path is too long, the part next to the start is kept. With length 5 and room for
        // 3, i runs from 4 down to 0 and only entries 2, 1 and 0 are written.
        const int kept = std::min(length, std::max(maxVisited, 0));
        int i = length - 1;
        for (SearchNode* node = bestNode; node != nullptr; node = m_SmallPool->NodeAt(node->Parent()), --i)
            if (i < kept)
                visited[i] = node->id;
        *visitedCount = kept;
    }
    return status;
}

// Spreads out from the start polygon through portals within radius of the centre. ids and parents
// run in parallel, each parent being the id of the polygon it was reached from. The start comes
// first with parent 0 and is not tested against the filter.
NavStatus NavSearchContext::CollectLocalPolys(PolyId startId, const float* centre, float radius,
                                              const NavFilter& filter, PolyId* ids, PolyId* parents, int* count,
                                              int max)
{
    if (count == nullptr || ids == nullptr || centre == nullptr)
        return kNavFailure | kNavInvalidParam;
    *count = 0;
    if (m_TileSet == nullptr || m_SmallPool == nullptr || startId == 0 || !m_TileSet->IsValidPolyId(startId))
        return kNavFailure | kNavInvalidParam;
    m_SmallPool->Clear();
    SearchNode* stack[kLocalStackSize];
    int stackSize = 0;
    SearchNode* startNode = m_SmallPool->Acquire(startId);
    startNode->Set(kSearchNodeClosed);
    stack[stackSize++] = startNode;
    const float radiusSqr = radius * radius;

    NavStatus status = kNavSuccess;
    int n = 0;
    if (n < max)
    {
        ids[n] = startId;
        if (parents != nullptr)
            parents[n] = 0;
        ++n;
    }
    else
        status |= kNavBufferTooSmall;

    while (stackSize > 0)
    {
        SearchNode* current = stack[0];
        std::copy(stack + 1, stack + stackSize, stack);
        --stackSize;
        const NavTile* tile;
        const NavPolygon* poly;
        m_TileSet->GetTileAndPolyByIdUnchecked(current->id, &tile, &poly);
        for (UInt32 i = poly->firstLink; i != kNavNullLink; i = tile->links[i].next)
        {
            const PolyId neighbourId = tile->links[i].target;
            if (neighbourId == 0)
                continue;
            SearchNode* node = m_SmallPool->Acquire(neighbourId);
            if (node == nullptr || node->Is(kSearchNodeClosed))
                continue;
            const NavTile* neighbourTile;
            const NavPolygon* neighbourPoly;
            m_TileSet->GetTileAndPolyByIdUnchecked(neighbourId, &neighbourTile, &neighbourPoly);
            // Refused polygons are not closed, so each polygon linking to them tests them again,
            // and each holds a place in the small pool.
            if (neighbourPoly->GetType() == kNavPolyTypeOffMeshLink || !filter.Passes(*neighbourPoly))
                continue;
            float left[3], right[3];
            if (NavStatusFailed(
                    PortalOf(current->id, tile, poly, neighbourId, neighbourTile, neighbourPoly, left, right)))
                continue;
            float unused;
            // What counts is the distance in plan to the portal, not to the polygon: a large
            // polygon is taken in only if the opening into it lies within the radius.
            if (DistancePointSegmentSqr2D(centre, left, right, unused) > radiusSqr)
                continue;
            // Closed before the overlap test, so a polygon rejected there is not tried again from
            // another side.
            node->Set(kSearchNodeClosed);

            // Keep the results from overlapping in the plane, except with the polygons this one links to.
            float neighbourVerts[kNavMaxPolyVerts * 3];
            const int neighbourCount = m_TileSet->CopyPolyVerts(neighbourTile, neighbourPoly, neighbourVerts);
            bool overlaps = false;
            for (int k = 0; k < n && !overlaps; ++k)
            {
                bool linked = false;
                for (UInt32 l = poly->firstLink; l != kNavNullLink && !linked; l = tile->links[l].next)
                    linked = tile->links[l].target == ids[k];
                if (linked)
                    continue;
                const NavTile* otherTile;
                const NavPolygon* otherPoly;
                m_TileSet->GetTileAndPolyByIdUnchecked(ids[k], &otherTile, &otherPoly);
                float otherVerts[kNavMaxPolyVerts * 3];
                const int otherCount = m_TileSet->CopyPolyVerts(otherTile, otherPoly, otherVerts);
                overlaps = OverlapPolygons2D(neighbourVerts, neighbourCount, otherVerts, otherCount);
            }
            if (overlaps)
                continue;
            // A full result list does not end the search; the flag is set and the queue is still
            // worked off.
            if (n < max)
            {
                ids[n] = neighbourId;
                if (parents != nullptr)
                    parents[n] = current->id;
                ++n;
            }
            else
                status |= kNavBufferTooSmall;
            // With the queue full, the polygon stays in the results but its own neighbours are not
            // explored from it.
            if (stackSize < kLocalStackSize)
            {
                node->SetParent(m_SmallPool->IndexOf(current));
                stack[stackSize++] = node;
            }
        }
    }
    *count = n;
    return status;
}

// A best-first search ordered by the distance from the centre to the edge crossed, not by the
// length of the path. It clears the main pool and open list, so nodes of an earlier search in them
// are lost.
NavStatus NavSearchContext::FindNearestEdge(PolyId startId, const float* centre, const NavFilter& filter, UInt32* mask,
                                            float* normal, float* point)
{
    if (m_TileSet == nullptr || m_Pool == nullptr || centre == nullptr || startId == 0 ||
        !m_TileSet->IsValidPolyId(startId))
        return kNavFailure;
    m_Pool->Clear();
    m_OpenList->Clear();
    SearchNode* startNode = m_Pool->Acquire(startId);
    Copy(startNode->position, centre);
    startNode->cost = startNode->total = 0;
    startNode->Set(kSearchNodeOpen);
    m_OpenList->Push(startNode);

    NavStatus status = kNavSuccess;
    while (!m_OpenList->Empty())
    {
        SearchNode* best = m_OpenList->Pop();
        best->Clear(kSearchNodeOpen);
        best->Set(kSearchNodeClosed);
        const NavTile* tile = nullptr;
        const NavPolygon* poly = nullptr;
        // Id 0 stands for a wall and has no polygon to fetch, so poly stays null for it.
        if (best->id != 0)
            m_TileSet->GetTileAndPolyByIdUnchecked(best->id, &tile, &poly);
        SearchNode* parent = m_Pool->NodeAt(best->Parent());
        // The first boundary taken off the list ends the search. The start has no parent and so
        // never counts as a boundary itself, even when the filter refuses it.
        if (parent != nullptr && (best->id == 0 || !filter.Passes(*poly)))
        {
            // The edge of the parent through which this boundary was reached: of the parent's edges into it, the
            // one nearest the centre.
            const NavTile* parentTile;
            const NavPolygon* parentPoly;
            m_TileSet->GetTileAndPolyByIdUnchecked(parent->id, &parentTile, &parentPoly);
            const int nv = parentPoly->vertCount;
            float bestDistance = FLT_MAX, bestPoint[3] = {0, 0, 0}, a[3] = {0, 0, 0}, b[3] = {0, 0, 0};
            for (int j = 0; j < nv; ++j)
            {
                PolyId across = 0;
                for (UInt32 i = parentPoly->firstLink; i != kNavNullLink; i = parentTile->links[i].next)
                    if (parentTile->links[i].edge == j)
                    {
                        across = parentTile->links[i].target;
                        break;
                    }
                // An edge without a link leaves across at 0, so this one comparison finds both
                // walls and edges into a refused polygon.
                if (across != best->id)
                    continue;
                const float* p = &parentTile->verts[parentPoly->verts[j] * 3];
                const float* q = &parentTile->verts[parentPoly->verts[(j + 1) % nv] * 3];
                float edgeT, onEdge[3];
                DistancePointSegmentSqr2D(centre, p, q, edgeT);
                Lerp(onEdge, p, q, edgeT);
                const float distance = DistSqr(centre, onEdge);
                if (distance < bestDistance)
                {
                    bestDistance = distance;
                    Copy(bestPoint, onEdge);
                    Copy(a, p);
                    Copy(b, q);
                }
            }
            if (point != nullptr)
                Copy(point, bestPoint);
            if (normal != nullptr)
            {
                normal[0] = b[2] - a[2];
                normal[1] = 0;
                normal[2] = a[0] - b[0];
                Normalize(normal);
            }
            if (mask != nullptr)
                *mask = best->id == 0 ? 0 : poly->flags;
            return status;
        }
        // A wall node has no edges to expand, and poly would be null below.
        if (best->id == 0)
            continue;

        const int nv = poly->vertCount;
        for (int j = 0; j < nv; ++j)
        {
            PolyId neighbourId = 0;
            for (UInt32 i = poly->firstLink; i != kNavNullLink; i = tile->links[i].next)
                if (tile->links[i].edge == j)
                {
                    neighbourId = tile->links[i].target;
                    break;
                }
            // Edges without a link ask for id 0, so all walls share one node. With walls at
            // distance 3 and then 5, the node keeps 3 and the second is skipped.
            SearchNode* node = m_Pool->Acquire(neighbourId);
            if (node == nullptr)
            {
                // With no nodes left the search carries on with those it has; the flag tells the
                // caller that a nearer edge may have been missed.
                status |= kNavOutOfNodes;
                continue;
            }
            if (node->Is(kSearchNodeClosed))
                continue;
            const float* p = &tile->verts[poly->verts[j] * 3];
            const float* q = &tile->verts[poly->verts[(j + 1) % nv] * 3];
            float edgeT, onEdge[3];
            DistancePointSegmentSqr2D(centre, p, q, edgeT);
            Lerp(onEdge, p, q, edgeT);
            const float distance = Dist(centre, onEdge);
            // An open node is changed only for a shorter distance. Its parent then changes too, so
            // the parent is always the polygon whose edge gave the stored distance.
            if (node->Is(kSearchNodeOpen) && node->total <= distance)
                continue;
            node->SetParent(m_Pool->IndexOf(best));
            node->cost = node->total = distance;
            Copy(node->position, onEdge);
            // A node already in the list only has its place corrected; pushing it again would
            // enter it twice.
            if (node->Is(kSearchNodeOpen))
                m_OpenList->Update(node);
            else
            {
                node->Set(kSearchNodeOpen);
                m_OpenList->Push(node);
            }
        }
    }
    return status;
}

// Goes round the edges once. Border edges are split into portals and gaps, inner edges are taken
// whole, and an edge with nothing behind it is a wall. Segments carry id 0 for a wall.
NavStatus NavSearchContext::CollectWallSegments(PolyId id, const NavFilter& filter, float* segments, PolyId* ids,
                                                int* count, int max) const
{
    if (count == nullptr || segments == nullptr)
        return kNavFailure | kNavInvalidParam;
    *count = 0;
    const NavTile* tile;
    const NavPolygon* poly;
    if (m_TileSet == nullptr || NavStatusFailed(m_TileSet->GetTileAndPolyById(id, &tile, &poly)))
        return kNavFailure | kNavInvalidParam;
    NavStatus status = kNavSuccess;
    int n = 0;
    auto emit = [&](const float* a, const float* b, float from, float to, PolyId segmentId)
    {
        // Past max nothing is written and the count stays, so segments needs room for max * 6
        // floats. The third segment starts at float 12.
        if (n >= max)
        {
            status |= kNavBufferTooSmall;
            return;
        }
        Lerp(&segments[n * 6], a, b, from);
        Lerp(&segments[n * 6 + 3], a, b, to);
        if (ids != nullptr)
            ids[n] = segmentId;
        ++n;
    };
    const PolyId base = m_TileSet->GetPolyIdBase(tile);
    const int nv = poly->vertCount;
    for (int j = 0; j < nv; ++j)
    {
        const float* a = &tile->verts[poly->verts[j] * 3];
        const float* b = &tile->verts[poly->verts[(j + 1) % nv] * 3];
        const UInt16 code = poly->neighbours[j];
        if ((code & kNavExternalLink) != 0)
        {
            struct Interval
            {
                int start, end;
                PolyId id;
            };
            Interval intervals[kMaxEdgeIntervals + 2];
            int intervalCount = 0;
            auto insert = [&](int start, int end, PolyId intervalId)
            {
                int at = intervalCount;
                // An insertion sort by start keeps the intervals in order along the edge, which
                // the gap search below depends on.
                while (at > 0 && intervals[at - 1].start > start)
                {
                    intervals[at] = intervals[at - 1];
                    --at;
                }
                intervals[at] = {start, end, intervalId};
                ++intervalCount;
            };
            for (UInt32 i = poly->firstLink; i != kNavNullLink; i = tile->links[i].next)
            {
                const NavLink& link = tile->links[i];
                if (link.edge != j || link.target == 0 || intervalCount >= kMaxEdgeIntervals)
                    continue;
                const NavTile* otherTile;
                const NavPolygon* otherPoly;
                m_TileSet->GetTileAndPolyByIdUnchecked(link.target, &otherTile, &otherPoly);
                // A refused neighbour is left out, so its stretch of the edge later appears as a
                // gap and is reported as wall.
                if (filter.Passes(*otherPoly))
                    insert(link.portalStart, link.portalEnd, link.target);
            }
            // Markers just outside both ends let the first and last gaps be found like the others.
            // One portal from 51 to 204 leaves gaps 0 to 51 and 204 to 255, so walls from 0 to 0.2
            // and 0.8 to 1. With no portal, the gap is the whole edge.
            insert(-1, 0, 0);
            insert(255, 256, 0);
            const float s = 1.0f / 255.0f;
            for (int k = 1; k < intervalCount; ++k)
            {
                // Portal segments are given only when the caller can tell them from walls by id.
                // The closing marker has id 0 and is not reported.
                if (ids != nullptr && intervals[k].id != 0)
                    emit(a, b, intervals[k].start * s, intervals[k].end * s, intervals[k].id);
                const int gapStart = intervals[k - 1].end, gapEnd = intervals[k].start;
                // Intervals that touch or overlap leave no gap, and no empty wall segment is made.
                if (gapStart < gapEnd)
                    emit(a, b, gapStart * s, gapEnd * s, 0);
            }
            continue;
        }
        if (code != 0 && poly->GetType() == kNavPolyTypeGround)
        {
            if (ids != nullptr)
                emit(a, b, 0, 1, base | static_cast<PolyId>(code - 1));
            else if (!filter.Passes(tile->polys[code - 1]))
                emit(a, b, 0, 1, 0);
            continue;
        }
        // Neighbour code 0, or an inner code on a polygon that is not ground: the whole edge is a
        // wall.
        emit(a, b, 0, 1, 0);
    }
    *count = n;
    return status;
}
