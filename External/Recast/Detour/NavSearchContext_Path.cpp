// The polygon path search (A* in slices) and the corners of a polygon path (string pulling through the portals).

#include "External/Recast/Detour/NavGeometry.h"
#include "External/Recast/Detour/NavSearchContext.h"

#include <algorithm>
#include <cmath>

using namespace NavGeometry;

namespace
{
// Keeps the estimate slightly under the straight distance: 100 units count as 99.9. Where an arc
// costs at least its length, rounding then can't lift the estimate above the real remaining cost.
constexpr float kHeuristicScale = 0.999f;
}

// Stores the request in m_Search and leaves one open node, the start polygon, for StepPathSearch
// to expand. Any sliced search already under way is dropped first, because there is only one
// m_Search and one pool.
NavStatus NavSearchContext::BeginPathSearch(PolyId startId, PolyId endId, const float* startPosition,
                                            const float* endPosition, const NavFilter& filter)
{
    ResetSlicedSearch();
    if (m_TileSet == nullptr || m_Pool == nullptr || startPosition == nullptr || endPosition == nullptr)
        return kNavFailure | kNavInvalidParam;
    m_Search.startId = startId;
    m_Search.endId = endId;
    Copy(m_Search.startPosition, startPosition);
    Copy(m_Search.endPosition, endPosition);
    m_Search.filter = filter;
    if (startId == 0 || endId == 0 || !m_TileSet->IsValidPolyId(startId) || !m_TileSet->IsValidPolyId(endId))
        return kNavFailure | kNavInvalidParam;
    // Positions come from scripts: a NaN in the costs would reopen nodes without end.
    for (int k = 0; k < 3; ++k)
        if (!std::isfinite(startPosition[k]) || !std::isfinite(endPosition[k]))
            return kNavFailure | kNavInvalidParam;
    // No node is created for this case. EndPathSearch and EndPathSearchNearExisting repeat the
    // same comparison and return the single polygon without touching m_Search.nearest.
    if (startId == endId)
    {
        m_Search.status = kNavSuccess;
        return kNavSuccess;
    }
    m_Pool->Clear();
    m_SmallPool->Clear();
    m_OpenList->Clear();

    // The estimate runs from the point of the polygon closest to the goal, not from where the
    // route enters it. No point of the polygon is nearer, so a large polygon isn't overrated.
    float closest[3];
    ClosestPointInPolyOrLinkEnd(startId, endPosition, closest);
    SearchNode* start = m_Pool->Acquire(startId);
    Copy(start->position, startPosition);
    start->cost = 0;
    start->total = Dist(closest, endPosition) * kHeuristicScale;
    // Writing the whole field also zeroes the parent part, which marks the root: the parent walk
    // in EndPathSearch stops there.
    start->parentAndFlags = kSearchNodeOpen;
    m_OpenList->Push(start);
    // The start counts as the nearest polygon until a better one turns up, so a search that can't
    // leave it still yields a one-polygon path.
    m_Search.nearest = start;
    m_Search.nearestHeuristic = start->total;
    m_Search.status = kNavInProgress;
    return m_Search.status;
}

// Expands at most maxIterations nodes, then returns with everything kept in m_Search, the pool and
// the open list, so the next call carries on from there. Once the search has ended, further calls
// return the stored status and leave iterationsDone alone.
NavStatus NavSearchContext::StepPathSearch(int maxIterations, int* iterationsDone)
{
    if (!NavStatusInProgress(m_Search.status))
        return m_Search.status;
    // Tiles may change between two slices, so the end polygons are checked again on each call
    // before any node is expanded.
    if (!m_TileSet->IsValidPolyId(m_Search.startId) || !m_TileSet->IsValidPolyId(m_Search.endId))
    {
        m_Search.status = kNavFailure;
        return kNavFailure;
    }
    const NavFilter& filter = m_Search.filter;
    int iterations = 0;
    while (iterations < maxIterations && !m_OpenList->Empty())
    {
        ++iterations;
        SearchNode* best = m_OpenList->Pop();
        best->Clear(kSearchNodeOpen);
        best->Set(kSearchNodeClosed);
        // The goal is tested when it is popped, not when it is first met. While it waits in the
        // open list, another route can still lower its cost.
        if (best->id == m_Search.endId)
        {
            m_Search.nearest = best;
            // The detail bits survive the change from in progress to success, so a search that ran
            // out of nodes still says so in its result.
            m_Search.status = kNavSuccess | (m_Search.status & kNavStatusDetailMask);
            if (iterationsDone != nullptr)
                *iterationsDone = iterations;
            return m_Search.status;
        }
        const NavTile* bestTile;
        const NavPolygon* bestPoly;
        m_TileSet->GetTileAndPolyByIdUnchecked(best->id, &bestTile, &bestPoly);
        const SearchNode* parentNode = m_Pool->NodeAt(best->Parent());
        const PolyId parentId = parentNode != nullptr ? parentNode->id : 0;

        for (UInt32 i = bestPoly->firstLink; i != kNavNullLink; i = bestTile->links[i].next)
        {
            const PolyId neighbourId = bestTile->links[i].target;
            // A link with target 0 leads nowhere, and stepping straight back to the polygon we
            // came from can't shorten a route. The start has no parent, so its parentId is 0 and
            // excludes nothing more.
            if (neighbourId == 0 || neighbourId == parentId)
                continue;
            const NavTile* neighbourTile;
            const NavPolygon* neighbourPoly;
            m_TileSet->GetTileAndPolyByIdUnchecked(neighbourId, &neighbourTile, &neighbourPoly);
            if (!filter.Passes(*neighbourPoly))
                continue;
            SearchNode* neighbour = m_Pool->Acquire(neighbourId);
            if (neighbour == nullptr)
            {
                // A full pool doesn't stop the search. This neighbour is skipped, the status
                // remembers it, and the nodes already held are still expanded.
                m_Search.status |= kNavOutOfNodes;
                continue;
            }
            const bool metBefore = (neighbour->parentAndFlags & (kSearchNodeOpen | kSearchNodeClosed)) != 0;
            // The position is chosen once, at the first meeting, and kept even if a cheaper parent
            // is found later. Later costs to this node are measured to that same point.
            if (!metBefore)
            {
                float left[3], right[3];
                if (NavStatusFailed(
                        PortalOf(best->id, bestTile, bestPoly, neighbourId, neighbourTile, neighbourPoly, left, right)))
                {
                    m_Search.status = kNavFailure;
                    if (iterationsDone != nullptr)
                        *iterationsDone = iterations;
                    return m_Search.status;
                }
                float d[3];
                Sub(d, right, left);
                const float lengthSqr = Dot(d, d);
                // Projects the parent's position onto the portal and stays off its ends. With left
                // at x = 0, right at x = 10 and the parent at x = 12, t is 120 / 100 = 1.2,
                // clamped to 0.95, which gives x = 9.5. A portal of almost no length would make
                // the division unstable, so its left end is taken.
                if (lengthSqr > 0.0001f)
                {
                    float toParent[3];
                    Sub(toParent, best->position, left);
                    const float t = std::clamp(Dot(toParent, d) / lengthSqr, 0.05f, 0.95f);
                    Mad(neighbour->position, left, d, t);
                }
                else
                    Copy(neighbour->position, left);
            }

            float cost = best->cost + ArcCost(best->position, neighbour->position, bestTile, bestPoly, filter);
            float heuristic;
            // The goal polygon also pays for the leg from its portal to the end position. Its
            // total is then the full cost of the route, comparable with the estimates of the other
            // open nodes.
            if (neighbourId == m_Search.endId)
            {
                cost += ArcCost(neighbour->position, m_Search.endPosition, neighbourTile, neighbourPoly, filter);
                heuristic = 0;
            }
            else if (metBefore)
            {
                // The goal is fixed for the whole search, so a polygon's heuristic is what it was when first met.
                heuristic = neighbour->total - neighbour->cost;
            }
            else
            {
                float closest[3];
                ClosestPointInPolyOrLinkEnd(neighbourId, m_Search.endPosition, closest);
                heuristic = Dist(closest, m_Search.endPosition) * kHeuristicScale;
            }
            // Remembers the polygon with the lowest estimate so far, whatever its cost.
            // EndPathSearch builds the path to it when the goal was not reached.
            if (heuristic < m_Search.nearestHeuristic)
            {
                m_Search.nearestHeuristic = heuristic;
                m_Search.nearest = neighbour;
            }
            const float total = cost + heuristic;
            if (neighbour->Is(kSearchNodeOpen | kSearchNodeClosed) && neighbour->total <= total)
                continue;
            // An open node is already in the list, so it is moved to its new place; pushing it
            // would enter it twice. A closed node that became cheaper is opened again, so that its
            // neighbours get the lower cost too.
            const bool wasOpen = neighbour->Is(kSearchNodeOpen);
            neighbour->SetParent(m_Pool->IndexOf(best));
            neighbour->id = neighbourId;
            neighbour->Clear(kSearchNodeClosed);
            neighbour->cost = cost;
            neighbour->total = total;
            if (wasOpen)
                m_OpenList->Update(neighbour);
            else
            {
                neighbour->Set(kSearchNodeOpen);
                m_OpenList->Push(neighbour);
            }
        }
    }
    // Running out of open nodes also counts as success. Whether the goal was reached is settled in
    // EndPathSearch, which compares the nearest node with endId.
    if (m_OpenList->Empty())
        m_Search.status = kNavSuccess | (m_Search.status & kNavStatusDetailMask);
    if (iterationsDone != nullptr)
        *iterationsDone = iterations;
    return m_Search.status;
}

// Turns the node chain into a list of polygons from start to end. Each exit resets the search, so
// the result can be fetched only once. It may also be called before the search has finished, and
// then gives the path to the nearest polygon so far.
NavStatus NavSearchContext::EndPathSearch(PolyId* path, int* count, int max)
{
    if (path == nullptr || count == nullptr || max <= 0)
    {
        ResetSlicedSearch();
        return kNavFailure | kNavInvalidParam;
    }
    *count = 0;
    if (NavStatusFailed(m_Search.status))
    {
        ResetSlicedSearch();
        return kNavFailure;
    }
    if (m_Search.startId == m_Search.endId)
    {
        path[0] = m_Search.startId;
        *count = 1;
        ResetSlicedSearch();
        return kNavSuccess;
    }
    NavStatus details = m_Search.status & kNavStatusDetailMask;
    SearchNode* last = m_Search.nearest;
    if (last->id != m_Search.endId)
        details |= kNavPartialResult;

    // The parent chain runs from the end; reverse it in place, then write it from the start.
    SearchNode* previous = nullptr;
    SearchNode* node = last;
    int length = 0;
    // Each turn points a node at the one handled before it. Parents goal -> B -> start become
    // start -> B -> goal, and previous ends on the start. This needs no second buffer but destroys
    // the search tree.
    do
    {
        SearchNode* next = m_Pool->NodeAt(node->Parent());
        node->SetParent(m_Pool->IndexOf(previous));
        previous = node;
        node = next;
        ++length;
    } while (node != nullptr);
    node = previous;
    int n = 0;
    // Writing from the start means a short buffer keeps the part to be walked first: with 10
    // polygons and max 4, the first 4 are returned along with kNavBufferTooSmall.
    while (node != nullptr && n < max)
    {
        path[n++] = node->id;
        node = m_Pool->NodeAt(node->Parent());
    }
    if (n < length)
        details |= kNavBufferTooSmall;
    *count = n;
    ResetSlicedSearch();
    return kNavSuccess | details;
}

// Ends the search like EndPathSearch, but aims at the furthest polygon of an existing path that
// the search has met, so the result stays along that path instead of going to the polygon nearest
// the goal.
NavStatus NavSearchContext::EndPathSearchNearExisting(const PolyId* existing, int existingCount, PolyId* path,
                                                      int* count, int max)
{
    if (existing == nullptr || existingCount <= 0 || path == nullptr || count == nullptr || max <= 0)
    {
        ResetSlicedSearch();
        return kNavFailure;
    }
    *count = 0;
    if (NavStatusFailed(m_Search.status))
    {
        ResetSlicedSearch();
        return kNavFailure;
    }
    if (m_Search.startId == m_Search.endId)
    {
        path[0] = m_Search.startId;
        *count = 1;
        ResetSlicedSearch();
        return kNavSuccess;
    }
    SearchNode* last = nullptr;
    // Goes from the back, so the first hit is the latest polygon of the old path with a node. If
    // only the first 3 of 8 were met, the path ends at existing[2].
    for (int i = existingCount - 1; i >= 0 && last == nullptr; --i)
        last = m_Pool->Find(existing[i]);
    if (last == nullptr)
    {
        ResetSlicedSearch();
        return kNavFailure;
    }
    // Replacing nearest is enough to redirect EndPathSearch, which also adds kNavPartialResult
    // when this isn't the goal polygon.
    m_Search.nearest = last;
    return EndPathSearch(path, count, max);
}

// Runs the sliced search to its end in one call. It uses the same m_Search and pool, so calling it
// discards a sliced search that is still in progress.
NavStatus NavSearchContext::FindPath(PolyId startId, PolyId endId, const float* startPosition, const float* endPosition,
                                     const NavFilter& filter, PolyId* path, int* count, int max)
{
    if (count != nullptr)
        *count = 0;
    NavStatus status = BeginPathSearch(startId, endId, startPosition, endPosition, filter);
    if (NavStatusFailed(status))
        return status;
    // Every iteration closes a node or ends the search, so the pool's size bounds the steps.
    while (NavStatusInProgress(status))
        status = StepPathSearch(65535, nullptr);
    return EndPathSearch(path, count, max);
}

// Pulls a string through the portals. The funnel is the wedge from apex to funnelLeft and
// funnelRight; each portal may narrow it, and when one side crosses the other, the crossed side's
// point becomes a corner and the next apex.
NavStatus NavSearchContext::BuildCornerPath(const float* startPosition, const float* endPosition, const PolyId* path,
                                            int pathCount, float* corners, UInt8* cornerFlags, PolyId* cornerIds,
                                            int* count, int max) const
{
    if (count == nullptr)
        return kNavFailure | kNavInvalidParam;
    *count = 0;
    if (startPosition == nullptr || endPosition == nullptr || path == nullptr || pathCount <= 0 || corners == nullptr ||
        max <= 0)
        return kNavFailure | kNavInvalidParam;

    int n = 0;
    // Appends a corner, or only renames the last one when it lies on it. In progress until an end corner or the
    // maximum is reached.
    auto append = [&](const float* point, UInt8 flags, PolyId id) -> NavStatus
    {
        if (n > 0 && Equal(&corners[(n - 1) * 3], point))
        {
            if (cornerFlags != nullptr)
                cornerFlags[n - 1] = flags;
            if (cornerIds != nullptr)
                cornerIds[n - 1] = id;
        }
        else
        {
            Copy(&corners[n * 3], point);
            if (cornerFlags != nullptr)
                cornerFlags[n] = flags;
            if (cornerIds != nullptr)
                cornerIds[n] = id;
            ++n;
        }
        *count = n;
        // The flag means the buffer is full, even if the last corner that fitted was the goal:
        // start and goal with max 2 return it as well.
        if (n >= max)
            return kNavSuccess | kNavBufferTooSmall;
        if (flags == kNavCornerEnd)
            return kNavSuccess;
        return kNavInProgress;
    };

    float start[3], goal[3];
    if (NavStatusFailed(ClosestPointInPolyOrLinkEnd(path[0], startPosition, start)))
        return kNavFailure | kNavInvalidParam;
    NavStatus status = append(start, kNavCornerStart, path[0]);
    if (status != kNavInProgress)
        return status;
    if (NavStatusFailed(ClosestPointInPolyOrLinkEnd(path[pathCount - 1], endPosition, goal)))
        return kNavFailure | kNavInvalidParam;

    float apex[3], funnelLeft[3], funnelRight[3];
    Copy(apex, start);
    Copy(funnelLeft, start);
    Copy(funnelRight, start);
    int apexIndex = 0, leftIndex = 0, rightIndex = 0;
    UInt8 leftType = 0, rightType = 0;
    // Each side remembers the polygon entered through its portal, that polygon's type and the
    // portal's index. A corner made from that side takes its id and flag from them, and the walk
    // restarts at that index.
    PolyId leftId = path[0], rightId = path[0];

    for (int i = 0; i < pathCount; ++i)
    {
        float left[3], right[3];
        UInt8 toType = 0;
        if (i + 1 < pathCount)
        {
            UInt8 fromType;
            if (NavStatusFailed(PortalBetweenWithTypes(path[i], path[i + 1], left, right, &fromType, &toType)))
            {
                // The path is broken here: end at the point of this polygon nearest the goal.
                float closest[3];
                if (NavStatusFailed(ClosestPointOnPolyBoundary(path[i], endPosition, closest)))
                    return kNavFailure | kNavInvalidParam;
                status = append(closest, 0, path[i]);
                return kNavSuccess | (n >= max ? kNavBufferTooSmall : 0);
            }
            if (i == 0)
            {
                float t;
                // A start lying on the first portal would span no usable wedge with it, so that
                // portal is skipped and the funnel stays collapsed for the next one.
                if (DistancePointSegmentSqr2D(apex, left, right, t) < 0.001f * 0.001f)
                    continue;
            }
        }
        else
        {
            // The goal acts as a last portal of zero width. Its sides get id 0, which is how a
            // corner is later recognised as the end.
            Copy(left, goal);
            Copy(right, goal);
        }

        // A right point that would widen the funnel fails this test and is ignored; the old side
        // stays.
        if (TriArea2D(apex, funnelRight, right) <= 0)
        {
            // A collapsed funnel takes any point. Otherwise the new right must not reach the left
            // side. With apex (0, 0), left (-1, 5) and a new right at (-4, 8), the left ray is at
            // x = -1.6 there, so the right has crossed it and (-1, 5) becomes a corner.
            if (Equal(apex, funnelRight) || TriArea2D(apex, funnelLeft, right) > 0)
            {
                Copy(funnelRight, right);
                rightId = i + 1 < pathCount ? path[i + 1] : 0;
                rightType = toType;
                rightIndex = i;
            }
            else
            {
                Copy(apex, funnelLeft);
                apexIndex = leftIndex;
                const UInt8 flags = leftId == 0                           ? kNavCornerEnd
                                    : leftType == kNavPolyTypeOffMeshLink ? kNavCornerOffMeshLink
                                                                          : 0;
                status = append(apex, flags, leftId);
                if (status != kNavInProgress)
                    return status;
                Copy(funnelLeft, apex);
                Copy(funnelRight, apex);
                leftIndex = rightIndex = apexIndex;
                // Portals after the corner were judged from the old apex and must be walked again.
                // If the left side came from portal 2 and the crossing showed at portal 5, i
                // becomes 2 and the loop goes on with 3.
                i = apexIndex;
                continue;
            }
        }
        if (TriArea2D(apex, funnelLeft, left) >= 0)
        {
            if (Equal(apex, funnelLeft) || TriArea2D(apex, funnelRight, left) < 0)
            {
                Copy(funnelLeft, left);
                leftId = i + 1 < pathCount ? path[i + 1] : 0;
                leftType = toType;
                leftIndex = i;
            }
            else
            {
                Copy(apex, funnelRight);
                apexIndex = rightIndex;
                // A goal inside the funnel usually arrives here: the right side has just been
                // moved onto it, so the left can't pass strictly inside. The goal becomes the
                // corner, its id 0 gives kNavCornerEnd, and append ends the walk.
                const UInt8 flags = rightId == 0                           ? kNavCornerEnd
                                    : rightType == kNavPolyTypeOffMeshLink ? kNavCornerOffMeshLink
                                                                           : 0;
                status = append(apex, flags, rightId);
                if (status != kNavInProgress)
                    return status;
                Copy(funnelLeft, apex);
                Copy(funnelRight, apex);
                leftIndex = rightIndex = apexIndex;
                i = apexIndex;
                continue;
            }
        }
    }
    // Reached when the last portal left no corner behind, as when a collapsed funnel took the goal
    // on both sides, or with a path of one polygon. If the goal equals the last corner, append
    // only relabels that corner as the end.
    status = append(goal, kNavCornerEnd, 0);
    return kNavSuccess | (n >= max ? kNavBufferTooSmall : 0);
}
