/*
 * Requests wait in a fixed table of entries, and the update moves a cursor round it, driving the
 * entry under it through one shared search context. An entry's status carries its progress: 0
 * until its search begins, then whatever the context last returned. Init must succeed before
 * updates can do work, and callers then request, update repeatedly, poll the status and fetch. A
 * handle of 0 marks a free entry.
 */
#include "External/Recast/Detour/PathRequestQueue.h"

#include "External/Recast/Detour/NavAlloc.h"
#include "External/Recast/Detour/NavGeometry.h"
#include "External/Recast/Detour/NavSearchContext.h"

#include <algorithm>
#include <cstring>

PathRequestQueue::PathRequestQueue() : m_NextHandle(1), m_PathCapacity(0), m_Head(0), m_Query(nullptr)
{
    // Null path pointers matter here, because Init starts with Release, which passes each one to
    // NavFree.
    std::memset(m_Entries, 0, sizeof(m_Entries));
}

PathRequestQueue::~PathRequestQueue()
{
    Release();
}

void PathRequestQueue::Release()
{
    FreeNavSearchContext(m_Query);
    m_Query = nullptr;
    for (Entry& entry : m_Entries)
    {
        NavFree(entry.path);
        entry.path = nullptr;
        entry.handle = 0;
        entry.status = 0;
    }
    m_PathCapacity = 0;
}

// A failure part way keeps what was already allocated until the next Init or the destructor
// releases it. m_NextHandle is not reset, so older handles match no new request until the counter
// wraps.
bool PathRequestQueue::Init(int pathCapacity, int searchNodes, const NavTileSet* tileSet)
{
    Release();
    if (pathCapacity < 1)
        return false;
    m_Query = AllocNavSearchContext();
    if (m_Query == nullptr || NavStatusFailed(m_Query->Init(tileSet, searchNodes)))
        return false;
    m_PathCapacity = pathCapacity;
    for (Entry& entry : m_Entries)
    {
        entry.path = static_cast<PolyId*>(NavAlloc(sizeof(PolyId) * static_cast<std::size_t>(pathCapacity)));
        if (entry.path == nullptr)
            return false;
        entry.handle = 0;
        entry.status = 0;
        entry.pathLength = 0;
    }
    m_Head = 0;
    return true;
}

UInt32 PathRequestQueue::Request(PolyId startPolygon, PolyId endPolygon, const float* startPosition,
                                 const float* endPosition, const NavFilter* filter)
{
    for (Entry& entry : m_Entries)
    {
        if (entry.handle != 0)
            continue;
        entry.handle = m_NextHandle;
        m_NextHandle = m_NextHandle == 0xFFFFFFFFu ? 1 : m_NextHandle + 1;
        NavGeometry::Copy(entry.startPosition, startPosition);
        NavGeometry::Copy(entry.endPosition, endPosition);
        entry.startPolygon = startPolygon;
        entry.endPolygon = endPolygon;
        // Only the pointer is kept, so the filter must outlive the search; the positions are
        // copied.
        entry.filter = filter;
        entry.pathLength = 0;
        entry.status = 0;
        entry.keepAlive = 0;
        return entry.handle;
    }
    return 0;
}

void PathRequestQueue::Update(int iterationBudget)
{
    if (m_Query == nullptr)
        return;
    int budget = iterationBudget;
    for (int visited = 0; visited < kEntryCount; ++visited)
    {
        Entry& entry = m_Entries[m_Head % kEntryCount];
        if (entry.handle == 0)
        {
            ++m_Head;
            continue;
        }
        if ((entry.status & (kNavSuccess | kNavFailure)) != 0)
        {
            // Counts 1 and 2 keep the result, and the third visit frees the entry, fetched or not.
            if (++entry.keepAlive > 2)
            {
                entry.handle = 0;
                entry.status = 0;
            }
            ++m_Head;
            continue;
        }
        if (entry.status == 0)
        {
            // Static, so the filter still exists when later updates step the search.
            static const NavFilter kDefaultFilter;
            entry.status =
                m_Query->BeginPathSearch(entry.startPolygon, entry.endPolygon, entry.startPosition, entry.endPosition,
                                         entry.filter != nullptr ? *entry.filter : kDefaultFilter);
        }
        if (NavStatusInProgress(entry.status))
        {
            int done = 0;
            entry.status = m_Query->StepPathSearch(budget, &done);
            budget -= done;
        }
        if (NavStatusSucceeded(entry.status))
        {
            int count = 0;
            entry.status = m_Query->EndPathSearch(entry.path, &count, m_PathCapacity);
            entry.pathLength = count;
        }
        // The cursor stays put when the budget runs out, so the next update resumes this search
        // before starting another. With a budget of 100, a search that finishes in 60 leaves 40
        // for the next entry.
        if (budget <= 0)
            return;
        ++m_Head;
    }
}

PathRequestQueue::Entry* PathRequestQueue::Find(UInt32 handle)
{
    // Free entries hold handle 0, so looking it up would match one of them.
    if (handle == 0)
        return nullptr;
    for (Entry& entry : m_Entries)
        if (entry.handle == handle)
            return &entry;
    return nullptr;
}

NavStatus PathRequestQueue::Status(UInt32 handle) const
{
    const Entry* entry = const_cast<PathRequestQueue*>(this)->Find(handle);
    return entry != nullptr ? entry->status : kNavFailure;
}

NavStatus PathRequestQueue::Fetch(UInt32 handle, PolyId* buffer, int capacity, int* count)
{
    Entry* entry = Find(handle);
    if (entry == nullptr)
        return kNavFailure;
    // The length is 0 until EndPathSearch sets it, and a negative capacity also gives 0.
    const int n = std::max(0, std::min(entry->pathLength, capacity));
    if (n > 0 && buffer != nullptr)
        std::memcpy(buffer, entry->path, sizeof(PolyId) * static_cast<std::size_t>(n));
    if (count != nullptr)
        *count = buffer != nullptr ? n : 0;
    entry->handle = 0;
    entry->status = 0;
    return kNavSuccess;
}
