/*
 * Runs polygon path searches, corner building, nearest-polygon lookups and height queries on small
 * forged grids, and checks the answers against an oracle or against values worked out by hand. A
 * test shapes a grid, forges a mesh from it and hands that to SearchFixture, which owns the tile
 * set and the search context over it. Points are snapped to polygons first, the ids and snapped
 * points go into the path search, and the resulting polygon path goes into the corner builder. The
 * sliced search must be begun, stepped until it leaves the in-progress state, and then ended.
 */
#include "External/Recast/Detour/NavSearchContext.h"
#include "External/Recast/Detour/Tests/NavOracle.h"
#include "External/Recast/Detour/Tests/NavTestMeshes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// The context and the oracle get the same extents, so both look for polygons within the same reach
// of a query point.
const float kExtents[3] = {0.5f, 1, 0.5f};

// The mesh is read only while the constructor runs, so a temporary such as WalledGrid() can be
// passed in.
struct SearchFixture
{
    explicit SearchFixture(const ForgedNavMesh& mesh, int nodes = 2048) : set(BuildNavTileSet(mesh, &built))
    {
        context = AllocNavSearchContext();
        context->Init(set.get(), nodes);
    }
    // The context works on the tile set through a raw pointer. This body runs before the members
    // are destroyed, so the context is gone before the set is freed.
    ~SearchFixture() { FreeNavSearchContext(context); }

    PolyId Locate(const float* point, float* nearest) const
    {
        // Id 0 names no polygon, so a caller sees a miss as 0; the status itself is dropped.
        PolyId id = 0;
        context->LocateNearestPoly(point, kExtents, filter, &id, nearest);
        return id;
    }

    // Nearest polygons of both points, the whole path search and its corners, as the oracle is asked.
    std::vector<float> Corners(const float* start, const float* end, NavStatus* pathStatus,
                               std::vector<PolyId>* pathOut = nullptr)
    {
        float startNearest[3], endNearest[3];
        const PolyId startId = Locate(start, startNearest), endId = Locate(end, endNearest);
        PolyId path[256];
        int count = 0;
        *pathStatus = context->FindPath(startId, endId, startNearest, endNearest, filter, path, &count, 256);
        // Copied before the corners are built, so the caller gets the polygons even when corner
        // building fails.
        if (pathOut != nullptr)
            pathOut->assign(path, path + count);
        float corners[256 * 3];
        int cornerCount = 0;
        // Takes the snapped points, not the ones asked for, because the path was searched between
        // those. A failure gives an empty list; otherwise n corners come back as 3n floats, so
        // three corners make nine values.
        if (NavStatusFailed(context->BuildCornerPath(startNearest, endNearest, path, count, corners, nullptr, nullptr,
                                                     &cornerCount, 256)))
            return {};
        return std::vector<float>(corners, corners + cornerCount * 3);
    }

    // Must stay declared before set: members are initialised in this order, and building the set
    // writes the status here. Declared later, its own initialiser would reset that status to 0.
    NavStatus built = 0;
    NavTileSetPtr set;
    NavSearchContext* context = nullptr;
    NavFilter filter;
};

// 8 x 8 cells of one tile: a wall of blocked cells at x = 3 (z 0..5) and a block at (5..6, 2..3), on a slope.
ForgedNavMesh WalledGrid()
{
    ForgedNavGrid grid;
    grid.cellsPerTile = 8;
    // At x = 3 only rows 6 and 7 stay open, so a route from one side of the wall to the other has
    // to go round its far end.
    grid.walkable = [](SInt32 x, SInt32 z) { return !(x == 3 && z <= 5) && !(x >= 5 && x <= 6 && z >= 2 && z <= 3); };
    // Height rises by 0.25 per vertex column, so the ground at x = 7.5 lies at 1.875; the query
    // points below have y values near the slope.
    grid.height = [](SInt32 vx, SInt32) { return 0.25f * vx; };
    ForgedNavMesh mesh = ForgeNavGrid(grid);
    // Room for one polygon per cell, 8 x 8 = 64.
    mesh.maxPolys = 64;
    return mesh;
}

// An L-shaped corridor: cells (0..3, 0) then (3, 1..3).
ForgedNavMesh LCorridor()
{
    ForgedNavGrid grid;
    grid.walkable = [](SInt32 x, SInt32 z) { return z == 0 || x == 3; };
    return ForgeNavGrid(grid);
}
} // namespace

TEST(NavPathSearch, PathsAndCornersMatchTheOracle)
{
    const ForgedNavMesh mesh = WalledGrid();
    SearchFixture search(mesh);
    ASSERT_TRUE(NavStatusSucceeded(search.built));
    NavOracle oracle(mesh, 1.0f, 0.25f);
    ASSERT_TRUE(oracle.Valid());
    struct Query
    {
        // The y values need not lie exactly on the slope, since both sides snap the points before
        // searching.
        float start[3], end[3];
        // Routes of nearly equal length around the block may differ in the polygons chosen: compare lengths only.
        bool sameRoute;
    };
    const Query queries[] = {
        {{0.5f, 0, 0.5f}, {7.5f, 1.75f, 0.5f}, false},  {{1.2f, 0.3f, 0.3f}, {4.5f, 1.1f, 0.5f}, true},
        {{0.5f, 0, 7.5f}, {7.5f, 1.9f, 7.5f}, true},    {{4.2f, 1.0f, 2.5f}, {7.5f, 1.9f, 2.5f}, false},
        {{2.9f, 0.7f, 5.9f}, {4.1f, 1.0f, 5.9f}, true}, {{6.5f, 1.6f, 0.5f}, {7.5f, 1.6f, 5.5f}, true},
        {{0.5f, 0.1f, 2.0f}, {0.5f, 0.1f, 2.0f}, true},
    };
    for (const Query& q : queries)
    {
        NavStatus status;
        const std::vector<float> ours = search.Corners(q.start, q.end, &status);
        const NavOracleResult theirs = oracle.FindCorners(q.start, q.end, kExtents);
        const std::string what = std::to_string(q.start[0]) + "," + std::to_string(q.start[2]) + " -> " +
                                 std::to_string(q.end[0]) + "," + std::to_string(q.end[2]);
        ASSERT_TRUE(theirs.ok) << what;
        ASSERT_TRUE(NavStatusSucceeded(status)) << what;
        EXPECT_EQ(NavStatusHasDetail(status, kNavPartialResult), theirs.partial) << what;
        const float length = NavPolylineLength(theirs.corners);
        // One percent of the length plus a small constant: a route of length 10 may differ by
        // 0.101. The constant keeps a margin for the last query, whose start and end are the same
        // point and whose length is 0.
        EXPECT_NEAR(NavPolylineLength(ours), length, 0.01f * length + 1e-3f) << what;
        if (!q.sameRoute)
            continue;
        // Stops the test on a mismatch, as the loop below indexes both lists with the same i.
        ASSERT_EQ(ours.size(), theirs.corners.size()) << what;
        for (size_t i = 0; i < ours.size(); ++i)
            EXPECT_NEAR(ours[i], theirs.corners[i], 1e-3f) << i << " of " << what;
    }
}

TEST(NavPathSearch, PathsAcrossTileBordersMatchTheOracle)
{
    // 3 x 3 tiles of 4 x 4 cells, with walls across the borders and gaps in them.
    ForgedNavGrid grid;
    grid.tilesX = grid.tilesZ = 3;
    // Column 4 is open only at z = 9, and row 7 only at x = 2 and x = 10. These walls cut the grid
    // into four regions, joined in a chain: lower left, upper left, upper right, lower right.
    grid.walkable = [](SInt32 x, SInt32 z) { return !((x == 4 && z != 9) || (z == 7 && x != 2 && x != 10)); };
    const ForgedNavMesh mesh = ForgeNavGrid(grid);
    SearchFixture search(mesh);
    ASSERT_TRUE(NavStatusSucceeded(search.built));
    NavOracle oracle(mesh, 1.0f, 0.25f);
    ASSERT_TRUE(oracle.Valid());
    // The third query joins points two units apart on either side of the x = 4 wall, yet its route
    // runs through all three gaps: (2, 7), then (4, 9), then (10, 7).
    const float queries[][6] = {{0.5f, 0, 0.5f, 11.5f, 0, 11.5f},
                                {11.5f, 0, 0.5f, 0.5f, 0, 11.2f},
                                {3.5f, 0, 6.5f, 5.5f, 0, 6.5f},
                                {0.5f, 0, 11.5f, 11.5f, 0, 0.5f}};
    for (const auto& q : queries)
    {
        NavStatus status;
        const std::vector<float> ours = search.Corners(q, q + 3, &status);
        const NavOracleResult theirs = oracle.FindCorners(q, q + 3, kExtents);
        ASSERT_TRUE(theirs.ok);
        ASSERT_TRUE(NavStatusSucceeded(status));
        EXPECT_EQ(NavStatusHasDetail(status, kNavPartialResult), theirs.partial);
        const float length = NavPolylineLength(theirs.corners);
        EXPECT_NEAR(NavPolylineLength(ours), length, 0.01f * length + 1e-3f) << q[0] << "," << q[2];
        // More than six floats means at least three corners, so the route really bends at a wall.
        EXPECT_GT(ours.size(), 6u);
    }
}

TEST(NavPathSearch, SlicesGiveTheWholeSearchesPath)
{
    SearchFixture search(WalledGrid());
    const float start[3] = {0.5f, 0, 0.5f}, end[3] = {7.5f, 1.9f, 0.5f};
    float startNearest[3], endNearest[3];
    const PolyId startId = search.Locate(start, startNearest), endId = search.Locate(end, endNearest);
    std::vector<PolyId> reference;
    // The large budget has to come first: it finishes in a single step, and its path becomes the
    // reference for the sliced runs with 7 and 1.
    for (int budget : {65535, 7, 1})
    {
        ASSERT_EQ(search.context->BeginPathSearch(startId, endId, startNearest, endNearest, search.filter),
                  kNavInProgress);
        NavStatus status = kNavInProgress;
        int steps = 0, done = 0;
        while (NavStatusInProgress(status))
        {
            status = search.context->StepPathSearch(budget, &done);
            // done tells how many iterations this step used, which may be fewer than the budget
            // when the search finishes early.
            EXPECT_LE(done, budget);
            ++steps;
        }
        EXPECT_EQ(status, kNavSuccess);
        PolyId path[64];
        int count = 0;
        // A buffer of 64 can hold a path through every cell of the grid, so the too-small detail
        // cannot appear here.
        EXPECT_EQ(search.context->EndPathSearch(path, &count, 64), kNavSuccess);
        const std::vector<PolyId> found(path, path + count);
        if (reference.empty())
        {
            reference = found;
            EXPECT_EQ(steps, 1);
        }
        EXPECT_EQ(found, reference) << budget;
    }
    // Guards against a trivial case. Straight along row 0 the path would have 8 cells; going round
    // the wall takes 7 steps across, 6 up and 6 down, so at least 20 polygons.
    EXPECT_GT(reference.size(), 10u);
}

TEST(NavPathSearch, UnreachableGoalEndsNearestWithPartialResult)
{
    // Two rooms with no door: x 0..2 and x 4..6.
    ForgedNavGrid grid;
    grid.cellsPerTile = 6;
    // Blocked columns 2 and 3 leave cells 0 and 1 as the near room and cells 4 and 5 as the far
    // one.
    grid.walkable = [](SInt32 x, SInt32) { return x != 3 && x != 2; };
    ForgedNavMesh mesh = ForgeNavGrid(grid);
    mesh.maxPolys = 64;
    SearchFixture search(mesh);
    const float start[3] = {0.5f, 0, 0.5f};
    float endNearest[3];
    // The goal lies in the far room; searching towards it from the near one ends beside the gap.
    const float goal[3] = {4.5f, 0, 2.5f};
    NavStatus status;
    std::vector<PolyId> path;
    search.Corners(start, goal, &status, &path);
    // An unreachable goal is not a failure: the search succeeds and marks the result as partial,
    // so callers must test the detail bit to learn that the goal was missed.
    EXPECT_EQ(status, kNavSuccess | kNavPartialResult);
    ASSERT_FALSE(path.empty());
    float nearest[3];
    const float onNearSide[3] = {1.5f, 0, 2.5f};
    // The goal is at z = 2.5, so the near-room cell closest to it is (1, 2), the one that holds
    // (1.5, 2.5).
    EXPECT_EQ(path.back(), search.Locate(onNearSide, nearest));

    // Cut to fit: the first polygons, with buffer too small.
    PolyId cut[2];
    int count = 0;
    float startNearest[3];
    const PolyId startId = search.Locate(start, startNearest);
    const PolyId farId = search.Locate(goal, endNearest);
    // Getting from cell (0, 0) to (1, 2) takes at least four polygons and the buffer holds two, so
    // the partial and too-small details appear together. The path is cut at its far end and still
    // begins with the start polygon.
    EXPECT_EQ(search.context->FindPath(startId, farId, startNearest, endNearest, search.filter, cut, &count, 2),
              kNavSuccess | kNavPartialResult | kNavBufferTooSmall);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(cut[0], startId);
}

TEST(NavPathSearch, CornersOfAnLShapedCorridor)
{
    SearchFixture search(LCorridor());
    const float start[3] = {0.5f, 0, 0.5f}, end[3] = {3.5f, 0, 3.5f};
    NavStatus status;
    std::vector<PolyId> path;
    const std::vector<float> corners = search.Corners(start, end, &status, &path);
    ASSERT_EQ(status, kNavSuccess);
    // The straight line from start to end would leave the corridor, so the route is pulled tight
    // around the inner corner of the bend, where row 0 meets column 3: the point (3, 0, 1).
    const std::vector<float> expected = {0.5f, 0, 0.5f, 3, 0, 1, 3.5f, 0, 3.5f};
    ASSERT_EQ(corners.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(corners[i], expected[i], 1e-5f);

    float out[3 * 4];
    UInt8 flags[4];
    PolyId ids[4];
    int count = 0;
    EXPECT_EQ(search.context->BuildCornerPath(start, end, path.data(), int(path.size()), out, flags, ids, &count, 4),
              kNavSuccess);
    ASSERT_EQ(count, 3);
    // The start and end corners carry their own flags and the bend between them has none. The id
    // beside the end corner is 0, as no further polygon is entered there.
    EXPECT_EQ(flags[0], kNavCornerStart);
    EXPECT_EQ(flags[1], 0);
    EXPECT_EQ(flags[2], kNavCornerEnd);
    EXPECT_EQ(ids[0], path[0]);
    EXPECT_EQ(ids[2], 0u);
    // A short buffer still succeeds, with the corners that fit and the too-small detail: one
    // corner for capacity 1, two for capacity 2. Capacity 0 is refused as an invalid parameter.
    EXPECT_EQ(search.context->BuildCornerPath(start, end, path.data(), int(path.size()), out, flags, ids, &count, 1),
              kNavSuccess | kNavBufferTooSmall);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(search.context->BuildCornerPath(start, end, path.data(), int(path.size()), out, flags, ids, &count, 2),
              kNavSuccess | kNavBufferTooSmall);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(search.context->BuildCornerPath(start, end, path.data(), int(path.size()), out, flags, ids, &count, 0),
              kNavFailure | kNavInvalidParam);

    // One polygon: the start corner and the goal.
    EXPECT_EQ(search.context->BuildCornerPath(start, start, path.data(), 1, out, flags, ids, &count, 4), kNavSuccess);
    // Lies in the same cell as start, which spans 0 to 1 in x and z, so there is no border to
    // cross and no bend between the two corners.
    const float inside[3] = {0.7f, 0, 0.2f};
    EXPECT_EQ(search.context->BuildCornerPath(start, inside, path.data(), 1, out, flags, ids, &count, 4), kNavSuccess);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(flags[1], kNavCornerEnd);
    EXPECT_FLOAT_EQ(out[3], 0.7f);
}

TEST(NavPathSearch, InvalidIdsAndEmptyRegions)
{
    SearchFixture search(LCorridor());
    const float start[3] = {0.5f, 0, 0.5f};
    float nearest[3] = {-7, -7, -7};
    const PolyId valid = search.Locate(start, nearest);
    ASSERT_NE(valid, 0u);

    // From a polygon to itself: a path of one.
    PolyId path[8];
    int count = 0;
    EXPECT_EQ(search.context->FindPath(valid, valid, start, start, search.filter, path, &count, 8), kNavSuccess);
    EXPECT_EQ(count, 1);

    // Two kinds of bad id: 0, which names no polygon, and a good id with one high bit flipped,
    // which falls in its salt and so no longer matches the tile.
    for (PolyId bad : {0u, valid ^ 0x40000000u})
    {
        EXPECT_EQ(search.context->BeginPathSearch(bad, valid, start, start, search.filter),
                  kNavFailure | kNavInvalidParam);
        EXPECT_EQ(search.context->BeginPathSearch(valid, bad, start, start, search.filter),
                  kNavFailure | kNavInvalidParam);
        float corners[6];
        EXPECT_EQ(search.context->BuildCornerPath(start, start, &bad, 1, corners, nullptr, nullptr, &count, 2),
                  kNavFailure | kNavInvalidParam);
        EXPECT_EQ(search.context->ClosestPointInPoly(bad, start, corners), kNavFailure | kNavInvalidParam);
        // There is no status here, so a bad id reads as all flag bits set. The filter check still
        // refuses it, so that value must not be taken for a polygon that passes every mask.
        EXPECT_EQ(search.context->PolyFlagsOf(bad), 0xFFFFu);
        EXPECT_FALSE(search.context->PolyPassesFilter(bad, search.filter));
    }
    // The refused BeginPathSearch calls left no search to end.
    EXPECT_EQ(search.context->EndPathSearch(path, &count, 8), kNavFailure);

    // Nothing within reach: success with id 0 and the point untouched; the wall-avoiding form answers the centre.
    const float far[3] = {50, 0, 50};
    float point[3] = {-7, -7, -7};
    // Neither 99 nor -7 is a value the calls would give, so the checks show what was written and
    // what was left alone.
    PolyId id = 99;
    EXPECT_EQ(search.context->LocateNearestPoly(far, kExtents, search.filter, &id, point), kNavSuccess);
    EXPECT_EQ(id, 0u);
    EXPECT_EQ(point[0], -7);
    EXPECT_EQ(search.context->LocateNearestPolyAwayFromWalls(far, kExtents, search.filter, &id, point), kNavSuccess);
    EXPECT_EQ(point[0], 50);
    // A box spanning far more cells than the mesh has costs only the mesh's cells.
    const float huge[3] = {3e38f, 3e38f, 3e38f};
    EXPECT_EQ(search.context->LocateNearestPoly(start, huge, search.filter, &id, point), kNavSuccess);
    EXPECT_EQ(id, valid);
}

TEST(NavPathSearch, HeightsComeFromTheDetailMesh)
{
    ForgedNavGrid grid;
    grid.cellsPerTile = 2;
    ForgedNavMesh mesh = ForgeNavGrid(grid);
    // Lifts the middle of the detail surface by 1 while the polygon's border stays at 0, so a
    // height read from the flat polygon would differ from the expected one.
    mesh.tiles[0].detailCentre = true;
    mesh.tiles[0].detailCentreRise = 1;
    SearchFixture search(mesh);
    const float centre[3] = {0.5f, 5, 0.5f}, edge[3] = {0.0f, 5, 0.5f}, outside[3] = {-1, 5, 0.5f};
    float nearest[3];
    const PolyId id = search.Locate(centre, nearest);
    float height = 0;
    // The y of the query point does not matter: asked at y = 5, the centre gives 1 and a point on
    // the edge gives 0.
    ASSERT_EQ(search.context->PolyHeightAt(id, centre, &height), kNavSuccess);
    EXPECT_NEAR(height, 1, 1e-5f);
    ASSERT_EQ(search.context->PolyHeightAt(id, edge, &height), kNavSuccess);
    EXPECT_NEAR(height, 0, 1e-5f);
    // A point outside the polygon has no height, while ClosestPointInPoly accepts it and moves x =
    // -1 to the border at x = 0.
    EXPECT_EQ(search.context->PolyHeightAt(id, outside, &height), kNavFailure | kNavInvalidParam);
    float point[3];
    ASSERT_EQ(search.context->ClosestPointInPoly(id, outside, point), kNavSuccess);
    EXPECT_FLOAT_EQ(point[0], 0);
    EXPECT_NEAR(point[1], 0, 1e-5f);

    // A height query attached to the context answers ground polygons instead.
    struct Flat : NavHeightQuery
    {
        NavStatus GetHeight(PolyId, const float*, float* h) override
        {
            *h = 42;
            return kNavSuccess;
        }
    } flat;
    search.context->SetHeightQuery(&flat);
    ASSERT_EQ(search.context->PolyHeightAt(id, centre, &height), kNavSuccess);
    EXPECT_EQ(height, 42);
    // Detached because flat is destroyed before search when the test ends, and the context would
    // otherwise keep a pointer to a dead object.
    search.context->SetHeightQuery(nullptr);
}
