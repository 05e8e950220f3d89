#include "External/Recast/Detour/NavSearchContext.h"
#include "External/Recast/Detour/Tests/NavOracle.h"
#include "External/Recast/Detour/Tests/NavTestMeshes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

namespace
{
const float kExtents[3] = {0.5f, 1, 0.5f};

struct Context
{
    explicit Context(const ForgedNavMesh& mesh) : set(BuildNavTileSet(mesh, &built))
    {
        search = AllocNavSearchContext();
        search->Init(set.get(), 2048);
    }
    ~Context() { FreeNavSearchContext(search); }
    PolyId Locate(const float* point) const
    {
        PolyId id = 0;
        float nearest[3];
        search->LocateNearestPoly(point, kExtents, filter, &id, nearest);
        return id;
    }
    NavStatus built = 0;
    NavTileSetPtr set;
    NavSearchContext* search = nullptr;
    NavFilter filter;
};

// width x depth cells of one tile, sloping up along x by 0.25 per cell.
ForgedNavMesh Room(SInt32 width, SInt32 depth)
{
    ForgedNavGrid grid;
    grid.cellsPerTile = std::max(width, depth);
    grid.walkable = [=](SInt32 x, SInt32 z) { return x < width && z < depth; };
    grid.height = [](SInt32 vx, SInt32) { return 0.25f * vx; };
    ForgedNavMesh mesh = ForgeNavGrid(grid);
    mesh.maxPolys = 256;
    return mesh;
}
} // namespace

TEST(NavRays, RaysMatchTheOracle)
{
    ForgedNavGrid grid;
    grid.cellsPerTile = 8;
    grid.walkable = [](SInt32 x, SInt32 z) { return !(x == 3 && z <= 5) && !(x == 6 && z == 6); };
    const ForgedNavMesh mesh = ForgeNavGrid(grid);
    Context context(mesh);
    NavOracle oracle(mesh, 1.0f, 0.25f);
    ASSERT_TRUE(oracle.Valid());
    const float rays[][6] = {
        {0.5f, 0, 0.5f, 7.5f, 0, 0.7f}, {0.5f, 0, 0.5f, 2.5f, 0, 7.5f}, {4.5f, 0, 7.5f, 7.9f, 0, 5.1f},
        {0.2f, 0, 7.2f, 7.7f, 0, 6.9f}, {1.5f, 0, 1.5f, 2.5f, 0, 2.5f}, {5.5f, 0, 0.5f, 5.5f, 0, 20},
    };
    for (const auto& r : rays)
    {
        const std::string what = std::to_string(r[0]) + "," + std::to_string(r[2]) + " -> " + std::to_string(r[3]) +
                                 "," + std::to_string(r[5]);
        float t = -1, hit[3], normal[3];
        PolyId visited[64];
        int count = 0;
        ASSERT_TRUE(NavStatusSucceeded(context.search->CastRay(context.Locate(r), r, r + 3, context.filter, &t, hit,
                                                               normal, visited, &count, 64)));
        const NavOracleResult theirs = oracle.CastRay(r, r + 3, kExtents);
        ASSERT_TRUE(theirs.ok) << what;
        if (theirs.hitT == FLT_MAX)
            EXPECT_EQ(t, FLT_MAX) << what;
        else
            EXPECT_NEAR(t, theirs.hitT, 1e-4f) << what;
    }
}

TEST(NavRays, WallHitsEndsInsideAndMissedPolygons)
{
    Context context(Room(4, 4));
    ASSERT_TRUE(NavStatusSucceeded(context.built));
    const float start[3] = {0.5f, 0, 0.5f}, throughWall[3] = {0.5f, 0, 10}, inside[3] = {0.8f, 0, 0.9f};
    const PolyId startId = context.Locate(start);
    float t, hit[3], normal[3];
    PolyId visited[8];
    int count = 0;

    // Through the far wall at z = 4: its normal faces back, its height follows the sloped edge.
    ASSERT_EQ(context.search->CastRay(startId, start, throughWall, context.filter, &t, hit, normal, visited, &count, 8),
              kNavSuccess);
    EXPECT_NEAR(t, 3.5f / 9.5f, 1e-5f);
    EXPECT_EQ(count, 4);
    EXPECT_NEAR(normal[0], 0, 1e-6f);
    EXPECT_NEAR(normal[2], -1, 1e-6f);
    EXPECT_NEAR(hit[2], 4, 1e-5f);
    EXPECT_NEAR(hit[1], 0.125f, 1e-5f);
    // A visited list of two keeps the first two and says it was cut.
    EXPECT_EQ(context.search->CastRay(startId, start, throughWall, context.filter, &t, hit, normal, visited, &count, 2),
              kNavSuccess | kNavBufferTooSmall);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(visited[0], startId);

    // Ending inside the start polygon.
    ASSERT_EQ(context.search->CastRay(startId, start, inside, context.filter, &t, hit, normal, visited, &count, 8),
              kNavSuccess);
    EXPECT_EQ(t, FLT_MAX);
    EXPECT_EQ(count, 1);
    UInt32 blocking = 7;
    float cost = 0;
    ASSERT_EQ(context.search->CastRayWithCost(startId, start, inside, context.filter, &t, normal, &blocking, &cost),
              kNavSuccess);
    EXPECT_EQ(t, 1);
    EXPECT_EQ(normal[0], 0);
    EXPECT_EQ(normal[2], 0);
    EXPECT_EQ(blocking, 0u);
    EXPECT_NEAR(cost, std::sqrt(0.3f * 0.3f + 0.4f * 0.4f), 1e-5f);

    // With cost: through the wall, with the areas' costs along the way.
    context.filter.areaCost[0] = 2;
    ASSERT_EQ(
        context.search->CastRayWithCost(startId, start, throughWall, context.filter, &t, normal, &blocking, &cost),
        kNavSuccess);
    EXPECT_NEAR(t, 3.5f / 9.5f, 1e-5f);
    EXPECT_NEAR(normal[2], -1, 1e-6f);
    EXPECT_NEAR(cost, 2 * 3.5f, 1e-4f);
    // A polygon the filter refuses stops the ray and names its flags.
    context.filter.areaCost[0] = 1;
    context.filter.excludeFlags = 1;
    const float next[3] = {0.5f, 0, 1.5f};
    ASSERT_EQ(context.search->CastRayWithCost(startId, start, next, context.filter, &t, normal, &blocking, &cost),
              kNavSuccess);
    EXPECT_EQ(blocking, 1u);
    context.filter.excludeFlags = 0;

    // Started from a point outside its polygon: the walk stops at once, reporting where it stands.
    const float away[3] = {2.5f, 0, 0.5f}, further[3] = {3.5f, 0, 0.5f};
    ASSERT_EQ(context.search->CastRay(startId, away, further, context.filter, &t, hit, normal, visited, &count, 8),
              kNavSuccess);
    EXPECT_EQ(t, 0);
    EXPECT_EQ(hit[0], away[0]);
    EXPECT_EQ(hit[2], away[2]);

    for (PolyId bad : {0u, startId ^ 0x40000000u})
        EXPECT_EQ(context.search->CastRay(bad, start, inside, context.filter, &t, hit, normal, nullptr, nullptr, 0),
                  kNavFailure | kNavInvalidParam);
}

TEST(NavRays, WideRayStopsWhereItsEdgeMeetsTheWall)
{
    // A corridor 6 long and 3 wide, walkable radius 0.5: a ray of radius 1 down its middle.
    ForgedNavMesh mesh = Room(6, 3);
    Context context(mesh);
    const float start[3] = {0.5f, 0, 1.5f}, end[3] = {10, 0, 1.5f};
    float t, hit[3], normal[3];
    PolyId visited[16];
    int count = 0;
    ASSERT_TRUE(NavStatusSucceeded(context.search->CastWideRay(context.Locate(start), start, end, 1.0f, context.filter,
                                                               &t, hit, normal, visited, &count, 16)));
    // The side rays run R further (10.5 long) and meet the wall x = 6 at 5.5 / 10.5; that parameter is taken back
    // by R over the centre ray's length.
    const float expected = ((5.5f / 10.5f) * 9.5f - 1) / 9.5f;
    EXPECT_NEAR(t, expected, 1e-5f);
    EXPECT_NEAR(hit[0], 0.5f + 9.5f * expected, 1e-4f);
    EXPECT_NEAR(normal[0], -1, 1e-5f);
    EXPECT_EQ(count, 5);
    // Radius 0 is the plain ray.
    ASSERT_TRUE(NavStatusSucceeded(context.search->CastWideRay(context.Locate(start), start, end, 0, context.filter, &t,
                                                               hit, normal, visited, &count, 16)));
    EXPECT_NEAR(t, 5.5f / 9.5f, 1e-5f);
}

TEST(NavLocalSearch, SlideStopsAtTheBoundaryOrReachesTheTarget)
{
    Context context(Room(4, 4));
    const float start[3] = {0.5f, 0, 0.5f};
    const PolyId startId = context.Locate(start);
    float position[3];
    PolyId visited[16];
    int count = 0;
    const float inside[3] = {0.9f, 0, 0.1f};
    ASSERT_EQ(context.search->SlideAlongSurface(startId, start, inside, context.filter, position, visited, &count, 16),
              kNavSuccess);
    EXPECT_EQ(position[0], inside[0]);
    EXPECT_EQ(position[2], inside[2]);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(visited[0], startId);

    // Beyond the wall: the nearest point of the boundary, through the polygons on the way.
    const float beyond[3] = {2.5f, 0, -1};
    ASSERT_EQ(context.search->SlideAlongSurface(startId, start, beyond, context.filter, position, visited, &count, 16),
              kNavSuccess);
    EXPECT_NEAR(position[0], 2.5f, 1e-5f);
    EXPECT_NEAR(position[2], 0, 1e-5f);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(visited[0], startId);
    EXPECT_EQ(visited[2], context.Locate(std::array<float, 3>{2.5f, 0, 0.5f}.data()));
    ASSERT_EQ(context.search->SlideAlongSurface(startId, start, beyond, context.filter, position, visited, &count, 2),
              kNavSuccess | kNavBufferTooSmall);
    EXPECT_EQ(count, 2);
}

TEST(NavLocalSearch, LocalPolysSkipOneOverlappingAnUnlinkedResult)
{
    // A, B, C on the ground in a hook, and D above A, reached only through C.
    ForgedNavMesh mesh;
    ForgedNavTile tile;
    tile.verts = {{0, 0, 0}, {0, 0, 1}, {1, 0, 1}, {1, 0, 0}, {2, 0, 1}, {2, 0, 0},
                  {1, 0, 2}, {2, 0, 2}, {0, 2, 0}, {0, 2, 1}, {1, 2, 1}, {1, 2, 0}};
    tile.polys = {
        {{0, 1, 2, 3}, {0, 0, 2, 0}},   // A: +x edge to B
        {{3, 2, 4, 5}, {1, 3, 0, 0}},   // B: -x edge to A, +z edge to C
        {{2, 6, 7, 4}, {4, 0, 0, 2}},   // C: -x edge to D, -z edge to B
        {{8, 9, 10, 11}, {0, 0, 3, 0}}, // D: +x edge to C
    };
    mesh.tiles.push_back(tile);
    Context context(mesh);
    ASSERT_TRUE(NavStatusSucceeded(context.built));
    const PolyId base = context.set->GetPolyIdBase(context.set->GetTileAt(0, 0, 0));
    const float centre[3] = {0.5f, 0, 0.5f};
    PolyId ids[8], parents[8];
    int count = 0;
    ASSERT_EQ(context.search->CollectLocalPolys(base | 0, centre, 10, context.filter, ids, parents, &count, 8),
              kNavSuccess);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(ids[0], base | 0);
    EXPECT_EQ(parents[0], 0u);
    EXPECT_EQ(ids[1], base | 1);
    EXPECT_EQ(parents[1], base | 0);
    EXPECT_EQ(ids[2], base | 2);
    EXPECT_EQ(parents[2], base | 1);
    // A small radius keeps only what its portals reach; a full list says so.
    ASSERT_EQ(context.search->CollectLocalPolys(base | 0, centre, 0.6f, context.filter, ids, parents, &count, 8),
              kNavSuccess);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(context.search->CollectLocalPolys(base | 0, centre, 10, context.filter, ids, parents, &count, 1),
              kNavSuccess | kNavBufferTooSmall);
    EXPECT_EQ(count, 1);
}

TEST(NavLocalSearch, NearestEdgeAndWallSegments)
{
    ForgedNavGrid grid;
    grid.walkable = [](SInt32, SInt32 z) { return z == 0; };
    ForgedNavMesh mesh = ForgeNavGrid(grid);
    mesh.tiles[0].polys[3].flags = 2;
    Context context(mesh);
    const float centre[3] = {1.5f, 0, 0.3f};
    const PolyId id = context.Locate(centre);
    UInt32 mask = 99;
    float normal[3], point[3];
    ASSERT_EQ(context.search->FindNearestEdge(id, centre, context.filter, &mask, normal, point), kNavSuccess);
    EXPECT_EQ(mask, 0u);
    EXPECT_NEAR(point[0], 1.5f, 1e-6f);
    EXPECT_NEAR(point[2], 0, 1e-6f);
    EXPECT_NEAR(normal[2], 1, 1e-6f);
    // A refused polygon nearer than any wall bounds the search with its flags.
    context.filter.excludeFlags = 2;
    const float nearRefused[3] = {2.9f, 0, 0.5f};
    ASSERT_EQ(
        context.search->FindNearestEdge(context.Locate(nearRefused), nearRefused, context.filter, &mask, normal, point),
        kNavSuccess);
    EXPECT_EQ(mask, 2u);
    EXPECT_NEAR(point[0], 3, 1e-6f);
    EXPECT_NEAR(normal[0], -1, 1e-6f);
    EXPECT_EQ(context.search->FindNearestEdge(0, centre, context.filter, &mask, normal, point), kNavFailure);

    // Cell 2's walls: -z and +z; its -x and +x edges lead on. Without ids, only the refused neighbour is a wall.
    float segments[8 * 6];
    PolyId segmentIds[8];
    int count = 0;
    const float cell2[3] = {2.5f, 0, 0.5f};
    ASSERT_EQ(context.search->CollectWallSegments(context.Locate(cell2), context.filter, segments, nullptr, &count, 8),
              kNavSuccess);
    EXPECT_EQ(count, 3);
    ASSERT_EQ(
        context.search->CollectWallSegments(context.Locate(cell2), context.filter, segments, segmentIds, &count, 8),
        kNavSuccess);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(std::count(segmentIds, segmentIds + count, 0u), 2);
    EXPECT_EQ(
        context.search->CollectWallSegments(context.Locate(cell2), context.filter, segments, segmentIds, &count, 1),
        kNavSuccess | kNavBufferTooSmall);
}

TEST(NavLocalSearch, BorderWallSegmentsLeaveThePortalsOpen)
{
    // Left tile: only its lower border cell walks; right tile: one polygon along the whole border.
    ForgedNavGrid grid;
    grid.cellsPerTile = 2;
    grid.tilesX = 2;
    grid.walkable = [](SInt32 x, SInt32 z) { return x >= 2 || z == 0; };
    ForgedNavMesh mesh = ForgeNavGrid(grid);
    ForgedNavTile& right = mesh.tiles[1];
    right.verts = {{2, 0, 0}, {2, 0, 2}, {4, 0, 2}, {4, 0, 0}};
    right.polys.assign(1, ForgedNavPolygon{{0, 1, 2, 3}, {0x8004, 0, 0, 0}});
    Context context(mesh);
    const PolyId rightId = context.set->GetPolyIdBase(context.set->GetTileAt(1, 0, 0));
    float segments[8 * 6];
    PolyId ids[8];
    int count = 0;
    ASSERT_EQ(context.search->CollectWallSegments(rightId, context.filter, segments, ids, &count, 8), kNavSuccess);
    // The border edge: the portal on its lower half, then its upper half as a wall; three more walls.
    ASSERT_EQ(count, 5);
    EXPECT_NE(ids[0], 0u);
    EXPECT_NEAR(segments[2], 0, 1e-6f);
    EXPECT_NEAR(segments[5], 127.0f / 255 * 2, 1e-5f);
    EXPECT_EQ(ids[1], 0u);
    EXPECT_NEAR(segments[6 + 2], 127.0f / 255 * 2, 1e-5f);
    EXPECT_NEAR(segments[6 + 5], 2, 1e-5f);
}
