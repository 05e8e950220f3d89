#include "External/Recast/Detour/Tests/NavOracle.h"

#include <DetourNavMesh.h>
#include <DetourNavMeshBuilder.h>
#include <DetourNavMeshQuery.h>

#include <algorithm>
#include <cmath>

struct NavOracle::State
{
    dtNavMesh* mesh = nullptr;
    dtNavMeshQuery* query = nullptr;
};

NavOracle::NavOracle(const ForgedNavTile& tile, float cellSize, float cellHeight) : m_State(new State)
{
    const int nvp = 6;
    float bmin[3] = {1e30f, 1e30f, 1e30f}, bmax[3] = {-1e30f, -1e30f, -1e30f};
    for (const ForgedNavPoint& v : tile.verts)
        for (int k = 0; k < 3; ++k)
        {
            bmin[k] = std::min(bmin[k], v[k]);
            bmax[k] = std::max(bmax[k], v[k]);
        }
    std::vector<unsigned short> verts, polys;
    for (const ForgedNavPoint& v : tile.verts)
    {
        verts.push_back(static_cast<unsigned short>(std::lround((v[0] - bmin[0]) / cellSize)));
        verts.push_back(static_cast<unsigned short>(std::lround((v[1] - bmin[1]) / cellHeight)));
        verts.push_back(static_cast<unsigned short>(std::lround((v[2] - bmin[2]) / cellSize)));
    }
    std::vector<unsigned short> flags;
    std::vector<unsigned char> areas;
    for (const ForgedNavPolygon& poly : tile.polys)
    {
        for (int i = 0; i < nvp; ++i)
            polys.push_back(i < int(poly.verts.size()) ? poly.verts[i] : 0xFFFF);
        for (int i = 0; i < nvp; ++i)
        {
            const UInt16 code = i < int(poly.neighbours.size()) ? poly.neighbours[i] : 0;
            // Its form: the neighbour's index, 0xFFFF for a wall (single tiles have no border edges here).
            polys.push_back(code == 0 || (code & 0x8000) ? 0xFFFF : static_cast<unsigned short>(code - 1));
        }
        flags.push_back(static_cast<unsigned short>(poly.flags));
        areas.push_back(poly.area);
    }
    dtNavMeshCreateParams params{};
    params.verts = verts.data();
    params.vertCount = static_cast<int>(tile.verts.size());
    params.polys = polys.data();
    params.polyFlags = flags.data();
    params.polyAreas = areas.data();
    params.polyCount = static_cast<int>(tile.polys.size());
    params.nvp = nvp;
    params.walkableHeight = tile.walkableHeight;
    params.walkableRadius = tile.walkableRadius;
    params.walkableClimb = tile.walkableClimb;
    std::copy(bmin, bmin + 3, params.bmin);
    std::copy(bmax, bmax + 3, params.bmax);
    params.bmax[1] += 1;
    params.cs = cellSize;
    params.ch = cellHeight;
    params.buildBvTree = true;
    unsigned char* data = nullptr;
    int size = 0;
    if (!dtCreateNavMeshData(&params, &data, &size))
        return;
    m_State->mesh = dtAllocNavMesh();
    if (dtStatusFailed(m_State->mesh->init(data, size, DT_TILE_FREE_DATA)))
    {
        dtFree(data);
        return;
    }
    m_State->query = dtAllocNavMeshQuery();
    m_State->query->init(m_State->mesh, 4096);
}

NavOracle::~NavOracle()
{
    dtFreeNavMeshQuery(m_State->query);
    dtFreeNavMesh(m_State->mesh);
}

bool NavOracle::Valid() const
{
    return m_State->query != nullptr;
}

NavOracleResult NavOracle::FindCorners(const float* start, const float* end, const float* extents) const
{
    NavOracleResult result;
    dtQueryFilter filter;
    dtPolyRef startRef = 0, endRef = 0;
    float startNearest[3], endNearest[3];
    m_State->query->findNearestPoly(start, extents, &filter, &startRef, startNearest);
    m_State->query->findNearestPoly(end, extents, &filter, &endRef, endNearest);
    if (startRef == 0 || endRef == 0)
        return result;
    dtPolyRef path[256];
    int count = 0;
    const dtStatus status =
        m_State->query->findPath(startRef, endRef, startNearest, endNearest, &filter, path, &count, 256);
    if (dtStatusFailed(status))
        return result;
    result.partial = (status & DT_PARTIAL_RESULT) != 0;
    float corners[256 * 3];
    int cornerCount = 0;
    if (dtStatusFailed(m_State->query->findStraightPath(startNearest, endNearest, path, count, corners, nullptr,
                                                        nullptr, &cornerCount, 256)))
        return result;
    result.corners.assign(corners, corners + cornerCount * 3);
    result.ok = true;
    return result;
}

NavOracleResult NavOracle::CastRay(const float* start, const float* end, const float* extents) const
{
    NavOracleResult result;
    dtQueryFilter filter;
    dtPolyRef startRef = 0;
    float nearest[3];
    m_State->query->findNearestPoly(start, extents, &filter, &startRef, nearest);
    if (startRef == 0)
        return result;
    float normal[3];
    dtPolyRef path[256];
    int count = 0;
    result.ok = dtStatusSucceed(
        m_State->query->raycast(startRef, start, end, &filter, &result.hitT, normal, path, &count, 256));
    return result;
}

float NavPolylineLength(const std::vector<float>& corners)
{
    float length = 0;
    for (size_t i = 3; i + 2 < corners.size(); i += 3)
    {
        const float dx = corners[i] - corners[i - 3], dy = corners[i + 1] - corners[i - 2],
                    dz = corners[i + 2] - corners[i - 1];
        length += std::sqrt(dx * dx + dy * dy + dz * dz);
    }
    return length;
}
