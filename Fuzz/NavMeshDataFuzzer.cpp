// libFuzzer target: arbitrary bytes as baked navigation data. The input's last 24 bytes are two points; the rest is
// the blob, used as it stands and after a byte-order conversion. A blob the tile set accepts is then searched the way
// the engine searches it: nearest polygons, a path and its corners, rays, a sample with wide extents and the local
// searches around the first point. Seeds: Fuzz/Seeds/NavMeshDataSeedForge.cpp. Built with TAVIX_FUZZ=ON (clang).

#include "External/Recast/Detour/NavMeshDataSwap.h"
#include "External/Recast/Detour/NavSearchContext.h"
#include "External/Recast/Detour/NavTileSet.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace
{
void Search(const NavTileSet& set, const float* a, const float* b)
{
    NavSearchContext* context = AllocNavSearchContext();
    if (context == nullptr || NavStatusFailed(context->Init(&set, 256)))
    {
        FreeNavSearchContext(context);
        return;
    }
    const NavFilter filter;
    const float extents[3] = {2, 4, 2}, wide[3] = {50, 50, 50};
    PolyId startId = 0, endId = 0;
    float start[3], end[3];
    context->LocateNearestPoly(a, extents, filter, &startId, start);
    context->LocateNearestPoly(b, extents, filter, &endId, end);
    PolyId sampled = 0;
    float sample[3];
    context->LocateNearestPoly(b, wide, filter, &sampled, sample);
    if (startId != 0 && endId != 0)
    {
        PolyId path[64];
        int count = 0;
        context->FindPath(startId, endId, start, end, filter, path, &count, 64);
        float corners[16 * 3];
        UInt8 flags[16];
        PolyId ids[16];
        int cornerCount = 0;
        if (count > 0)
            context->BuildCornerPath(start, end, path, count, corners, flags, ids, &cornerCount, 16);
    }
    if (startId != 0)
    {
        float t, hit[3], normal[3], cost;
        UInt32 blocking;
        PolyId visited[32];
        int count = 0;
        context->CastRay(startId, start, b, filter, &t, hit, normal, visited, &count, 32);
        context->CastRayWithCost(startId, start, b, filter, &t, normal, &blocking, &cost);
        context->CastWideRay(startId, start, b, 0.75f, filter, &t, hit, normal, visited, &count, 32);
        context->SlideAlongSurface(startId, start, b, filter, hit, visited, &count, 32);
        PolyId parents[32];
        context->CollectLocalPolys(startId, start, 3, filter, visited, parents, &count, 32);
        context->FindNearestEdge(startId, start, filter, &blocking, normal, hit);
        float segments[16 * 6];
        context->CollectWallSegments(startId, filter, segments, visited, &count, 16);
        float height;
        context->PolyHeightAt(startId, start, &height);
    }
    FreeNavSearchContext(context);
}

void Use(const std::vector<UInt8>& blob, const float* a, const float* b)
{
    NavTileSet* set = AllocNavTileSet();
    if (set == nullptr)
        return;
    if (NavStatusSucceeded(set->InitFromBlob(blob.data(), blob.size())))
        Search(*set, a, b);
    FreeNavTileSet(set);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size)
{
    float points[6] = {0.5f, 0, 0.5f, 3.5f, 0, 3.5f};
    std::size_t blobSize = size;
    if (size >= sizeof(points))
    {
        blobSize = size - sizeof(points);
        std::memcpy(points, input + blobSize, sizeof(points));
    }
    std::vector<UInt8> blob(input, input + blobSize);
    Use(blob, points, points + 3);
    if (!blob.empty() && dtNavMeshSetSwapEndian(blob.data(), blob.size()))
    {
        // Converted twice, a blob must come back as it was.
        std::vector<UInt8> again = blob;
        if (!dtNavMeshSetSwapEndian(again.data(), again.size()) || std::memcmp(again.data(), input, blobSize) != 0)
            __builtin_trap();
        Use(blob, points, points + 3);
    }
    return 0;
}
