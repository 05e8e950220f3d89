#pragma once
// Path searches queued by handle and run in slices within an iteration budget per update, over a search context of
// the queue's own. At most one search is in progress at a time; a finished one stays fetchable for three more
// updates that reach it. All memory is allocated by Init.

#include "External/Recast/Detour/NavFilter.h"
#include "External/Recast/Detour/NavStatus.h"
#include "External/Recast/Detour/NavTileSet.h"

class NavSearchContext;

class PathRequestQueue
{
public:
    static constexpr int kEntryCount = 8;

    PathRequestQueue();
    ~PathRequestQueue();
    PathRequestQueue(const PathRequestQueue&) = delete;
    PathRequestQueue& operator=(const PathRequestQueue&) = delete;

    // Releases what it holds, then sizes the search context and the path buffers; false when any step fails.
    bool Init(int pathCapacity, int searchNodes, const NavTileSet* tileSet);
    void Release();

    // A handle (never 0), or 0 when every entry is busy. The filter is read while the search runs.
    UInt32 Request(PolyId startPolygon, PolyId endPolygon, const float* startPosition, const float* endPosition,
                   const NavFilter* filter);
    void Update(int iterationBudget);
    // The entry's status (0 before its search began); failure for an unknown handle.
    NavStatus Status(UInt32 handle) const;
    // Copies at most capacity polygons of the finished path and frees the entry.
    NavStatus Fetch(UInt32 handle, PolyId* buffer, int capacity, int* count);

private:
    struct Entry
    {
        UInt32 handle;
        float startPosition[3];
        float endPosition[3];
        PolyId startPolygon;
        PolyId endPolygon;
        PolyId* path;
        SInt32 pathLength;
        NavStatus status;
        SInt32 keepAlive;
        const NavFilter* filter;
    };
    Entry* Find(UInt32 handle);

    Entry m_Entries[kEntryCount];
    UInt32 m_NextHandle;
    SInt32 m_PathCapacity;
    // Counts the entries updates pass; unsigned and taken modulo 8, so it wraps without leaving the entries.
    UInt32 m_Head;
    NavSearchContext* m_Query;
};
