/*
 * Rebuilds a forged mesh with Detour's own tile builder and answers queries from it, giving the
 * tests expected values from an independent implementation. The constructor translates each
 * non-empty tile into Detour's quantised input, adds it to the mesh and creates the query object
 * last. An early return therefore leaves the query null, which is what Valid() reports. Callers
 * must check Valid() first, because the query methods use the pointer without testing it.
 */
#include "External/Recast/Detour/Tests/NavOracle.h"

#include <DetourNavMesh.h>
#include <DetourNavMeshBuilder.h>
#include <DetourNavMeshQuery.h>

#include <algorithm>
#include <cmath>

// Defined here so that the Detour types stay out of the header.
struct NavOracle::State
{
    dtNavMesh* mesh = nullptr;
    dtNavMeshQuery* query = nullptr;
};

namespace
{
// Its border codes name the four sides by their own numbers: -x, +z, +x, -z.
unsigned short OracleNeighbour(UInt16 code)
{
    if (code == 0)
        return 0xFFFF;
    if ((code & 0x8000) == 0)
        return static_cast<unsigned short>(code - 1);
    switch (code & 0xFF)
    {
    case 4:
        return 0x8000;
    case 2:
        return 0x8001;
    case 0:
        return 0x8002;
    case 6:
        return 0x8003;
    default:
        return 0xFFFF;
    }
}
} // namespace

NavOracle::NavOracle(const ForgedNavMesh& mesh, float cellSize, float cellHeight, int searchNodes) : m_State(new State)
{
    dtNavMeshParams meshParams{};
    std::copy(mesh.origin.begin(), mesh.origin.end(), meshParams.orig);
    meshParams.tileWidth = mesh.tileWidth;
    meshParams.tileHeight = mesh.tileHeight;
    meshParams.maxTiles = mesh.maxTiles;
    meshParams.maxPolys = mesh.maxPolys;
    m_State->mesh = dtAllocNavMesh();
    if (dtStatusFailed(m_State->mesh->init(&meshParams)))
        return;
    // Each polygon takes 2 * nvp shorts, six vertices and then six neighbours, with unused slots
    // filled with 0xFFFF. The builder relies on this stride.
    const int nvp = 6;
    for (const ForgedNavTile& tile : mesh.tiles)
    {
        // The builder refuses a tile without polygons, and that failure would leave the whole
        // oracle invalid.
        if (tile.polys.empty())
            continue;
        // Vertices are quantised from the tile's cell corner.
        float bmin[3] = {mesh.origin[0] + tile.x * mesh.tileWidth, 1e30f, mesh.origin[2] + tile.y * mesh.tileHeight};
        float bmax[3] = {bmin[0] + mesh.tileWidth, -1e30f, bmin[2] + mesh.tileHeight};
        // Only the height range comes from the vertices. In x and z the box stays the full tile,
        // so that borders of adjacent tiles meet.
        for (const ForgedNavPoint& v : tile.verts)
        {
            bmin[1] = std::min(bmin[1], v[1]);
            bmax[1] = std::max(bmax[1], v[1]);
        }
        std::vector<unsigned short> verts, polys, flags;
        std::vector<unsigned char> areas;
        for (const ForgedNavPoint& v : tile.verts)
        {
            // Rounding absorbs float error that truncation would turn into a whole cell: 2.9999998
            // becomes 3, not 2. With a cellHeight of 0.25, a vertex 0.5 above the lowest one is
            // stored as 2.
            verts.push_back(static_cast<unsigned short>(std::lround((v[0] - bmin[0]) / cellSize)));
            verts.push_back(static_cast<unsigned short>(std::lround((v[1] - bmin[1]) / cellHeight)));
            verts.push_back(static_cast<unsigned short>(std::lround((v[2] - bmin[2]) / cellSize)));
        }
        for (const ForgedNavPolygon& poly : tile.polys)
        {
            for (int i = 0; i < nvp; ++i)
                polys.push_back(i < int(poly.verts.size()) ? poly.verts[i] : 0xFFFF);
            for (int i = 0; i < nvp; ++i)
                polys.push_back(i < int(poly.neighbours.size()) ? OracleNeighbour(poly.neighbours[i]) : 0xFFFF);
            flags.push_back(static_cast<unsigned short>(poly.flags));
            areas.push_back(poly.area);
        }
        // Zeroed fields mean no detail mesh and no off-mesh links; the builder then triangulates
        // each polygon itself.
        dtNavMeshCreateParams params{};
        params.verts = verts.data();
        params.vertCount = static_cast<int>(tile.verts.size());
        params.polys = polys.data();
        params.polyFlags = flags.data();
        params.polyAreas = areas.data();
        params.polyCount = static_cast<int>(tile.polys.size());
        params.nvp = nvp;
        params.tileX = tile.x;
        params.tileY = tile.y;
        params.tileLayer = tile.layer;
        params.walkableHeight = tile.walkableHeight;
        params.walkableRadius = tile.walkableRadius;
        params.walkableClimb = tile.walkableClimb;
        std::copy(bmin, bmin + 3, params.bmin);
        std::copy(bmax, bmax + 3, params.bmax);
        // A flat tile has equal lowest and highest vertices, so the extra unit gives its box some
        // height.
        params.bmax[1] += 1;
        params.cs = cellSize;
        params.ch = cellHeight;
        params.buildBvTree = true;
        unsigned char* data = nullptr;
        int size = 0;
        if (!dtCreateNavMeshData(&params, &data, &size))
            return;
        // With DT_TILE_FREE_DATA the mesh owns the data once addTile succeeds. On failure it still
        // belongs to this function, hence the dtFree.
        if (dtStatusFailed(m_State->mesh->addTile(data, size, DT_TILE_FREE_DATA, 0, nullptr)))
        {
            dtFree(data);
            return;
        }
    }
    m_State->query = dtAllocNavMeshQuery();
    if (dtStatusFailed(m_State->query->init(m_State->mesh, searchNodes)))
    {
        dtFreeNavMeshQuery(m_State->query);
        m_State->query = nullptr;
    }
}

// Has to be defined where State is complete, for the unique_ptr to delete it. The query goes
// before the mesh it points to, and both calls accept null, so a constructor that returned early
// is cleaned up too.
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
    // The default filter accepts polygons with at least one flag set and costs each area 1, so
    // compare only with searches that use equivalent settings.
    dtQueryFilter filter;
    dtPolyRef startRef = 0, endRef = 0;
    float startNearest[3], endNearest[3];
    m_State->query->findNearestPoly(start, extents, &filter, &startRef, startNearest);
    m_State->query->findNearestPoly(end, extents, &filter, &endRef, endNearest);
    // A zero reference means no polygon lay within the extents of that point; ok stays false.
    if (startRef == 0 || endRef == 0)
        return result;
    dtPolyRef path[256];
    int count = 0;
    const dtStatus status =
        m_State->query->findPath(startRef, endRef, startNearest, endNearest, &filter, path, &count, 256);
    if (dtStatusFailed(status))
        return result;
    // A partial path still counts as success: it ends at the reachable polygon nearest the target.
    // It is recorded before the corners are computed, so it can be set while ok is false.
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

int NavOracle::CountCorners(const float* start, const float* end, const float* extents) const
{
    dtQueryFilter filter;
    dtPolyRef startRef = 0, endRef = 0;
    float startNearest[3], endNearest[3];
    m_State->query->findNearestPoly(start, extents, &filter, &startRef, startNearest);
    m_State->query->findNearestPoly(end, extents, &filter, &endRef, endNearest);
    if (startRef == 0 || endRef == 0)
        return 0;
    dtPolyRef path[256];
    int count = 0;
    if (dtStatusFailed(
            m_State->query->findPath(startRef, endRef, startNearest, endNearest, &filter, path, &count, 256)))
        return 0;
    float corners[256 * 3];
    int cornerCount = 0;
    m_State->query->findStraightPath(startNearest, endNearest, path, count, corners, nullptr, nullptr, &cornerCount,
                                     256);
    return cornerCount;
}

// The ray runs from the given start, not from the snapped point, which serves only to find the
// first polygon. hitT is a fraction of the segment, or FLT_MAX when the end is reached without a
// hit. Check ok first, since a failed lookup leaves hitT at 0, which looks like an immediate hit.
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
    // Starts at the second corner and looks back one, so fewer than two corners give 0. Writing i
    // + 2 < size() avoids the unsigned wrap that size() - 2 has on an empty list. Corners (0,0,0),
    // (3,0,4), (3,0,5) give 5 + 1 = 6.
    for (size_t i = 3; i + 2 < corners.size(); i += 3)
    {
        const float dx = corners[i] - corners[i - 3], dy = corners[i + 1] - corners[i - 2],
                    dz = corners[i + 2] - corners[i - 1];
        length += std::sqrt(dx * dx + dy * dy + dz * dz);
    }
    return length;
}
