/*
 * Checks a queue that spreads path searches over several updates. Requests hand out handles,
 * Update spends an iteration budget on the waiting searches one after another, Status reports
 * progress, and Fetch copies the path and frees the entry. The tests use a straight corridor,
 * where the cost of a search is known from its length. Results must be fetched within a few
 * updates or they are dropped.
 */
#include "External/Recast/Detour/NavSearchContext.h"
#include "External/Recast/Detour/PathRequestQueue.h"
#include "External/Recast/Detour/Tests/NavTestMeshes.h"

#include <gtest/gtest.h>

namespace
{
// A corridor one cell wide and length cells long: the search from one end to the other takes length iterations.
struct Corridor
{
    explicit Corridor(SInt32 length)
    {
        ForgedNavGrid grid;
        grid.cellsPerTile = length;
        grid.walkable = [](SInt32, SInt32 z) { return z == 0; };
        ForgedNavMesh mesh = ForgeNavGrid(grid);
        // One polygon per corridor cell, so polygon i is cell i and the far end is base | (length
        // - 1).
        mesh.maxPolys = length;
        set = BuildNavTileSet(mesh);
        base = set->GetPolyIdBase(set->GetTileAt(0, 0, 0));
        endPosition[0] = length - 0.5f;
    }
    NavTileSetPtr set;
    PolyId base = 0;
    float startPosition[3] = {0.5f, 0, 0.5f};
    float endPosition[3] = {0, 0, 0.5f};
};
} // namespace

TEST(PathRequestQueue, EightEntriesAndHandlesThatAreNeverZero)
{
    Corridor corridor(8);
    PathRequestQueue queue;
    ASSERT_TRUE(queue.Init(16, 64, corridor.set.get()));
    NavFilter filter;
    for (UInt32 expected = 1; expected <= 8; ++expected)
        EXPECT_EQ(
            queue.Request(corridor.base, corridor.base | 7, corridor.startPosition, corridor.endPosition, &filter),
            expected);
    // With eight entries taken, a ninth request is turned away with handle 0.
    EXPECT_EQ(queue.Request(corridor.base, corridor.base | 7, corridor.startPosition, corridor.endPosition, &filter),
              0u);
    // A status of 0 means the request is waiting and no update has started it.
    EXPECT_EQ(queue.Status(3), 0u);
    EXPECT_EQ(queue.Status(0), kNavFailure);
    EXPECT_EQ(queue.Status(9), kNavFailure);
    // A freed entry takes the next handle.
    int count = 0;
    // Fetch gives the entry up even though its search never ran, so a second fetch fails. The new
    // request gets handle 9, not 2, and the old handle cannot reach it.
    EXPECT_EQ(queue.Fetch(2, nullptr, 0, &count), kNavSuccess);
    EXPECT_EQ(queue.Fetch(2, nullptr, 0, &count), kNavFailure);
    EXPECT_EQ(queue.Request(corridor.base, corridor.base | 7, corridor.startPosition, corridor.endPosition, &filter),
              9u);
}

TEST(PathRequestQueue, BudgetSlicesOneSearchAtATime)
{
    Corridor corridor(250);
    PathRequestQueue queue;
    ASSERT_TRUE(queue.Init(256, 512, corridor.set.get()));
    NavFilter filter;
    const UInt32 first =
        queue.Request(corridor.base, corridor.base | 249, corridor.startPosition, corridor.endPosition, &filter);
    const UInt32 second =
        queue.Request(corridor.base, corridor.base | 3, corridor.startPosition, corridor.endPosition, &filter);
    // The first search needs 250 iterations: 100, 100, then 50. The 50 left in the third update
    // are plenty for the second search, which needs 4.
    queue.Update(100);
    EXPECT_EQ(queue.Status(first), kNavInProgress);
    EXPECT_EQ(queue.Status(second), 0u);
    queue.Update(100);
    EXPECT_EQ(queue.Status(first), kNavInProgress);
    EXPECT_EQ(queue.Status(second), 0u);
    queue.Update(100);
    EXPECT_EQ(queue.Status(first), kNavSuccess);
    // The rest of the third budget went to the next search.
    EXPECT_EQ(queue.Status(second), kNavSuccess);

    PolyId path[256];
    int count = 0;
    EXPECT_EQ(queue.Fetch(first, path, 256, &count), kNavSuccess);
    EXPECT_EQ(count, 250);
    EXPECT_EQ(path[0], corridor.base);
    EXPECT_EQ(path[249], corridor.base | 249);
    EXPECT_EQ(queue.Status(first), kNavFailure);

    // The unfetched one is kept for three more updates that reach it, then dropped.
    queue.Update(100);
    queue.Update(100);
    EXPECT_EQ(queue.Status(second), kNavSuccess);
    queue.Update(100);
    EXPECT_EQ(queue.Status(second), kNavFailure);
}

TEST(PathRequestQueue, UnusablePolygonsFinishWithFailure)
{
    Corridor corridor(4);
    PathRequestQueue queue;
    ASSERT_TRUE(queue.Init(8, 32, corridor.set.get()));
    // The bad start id is accepted here and gets a handle; the error shows up in the status after
    // an update.
    const UInt32 handle = queue.Request(0, corridor.base | 3, corridor.startPosition, corridor.endPosition, nullptr);
    queue.Update(10);
    EXPECT_EQ(queue.Status(handle), kNavFailure | kNavInvalidParam);
    // Fetch copies at most the buffer's capacity.
    NavFilter filter;
    const UInt32 cut =
        queue.Request(corridor.base, corridor.base | 3, corridor.startPosition, corridor.endPosition, &filter);
    queue.Update(10);
    PolyId path[2];
    int count = 0;
    // A short buffer is not reported: two of the four polygons are copied and the status is plain
    // success.
    EXPECT_EQ(queue.Fetch(cut, path, 2, &count), kNavSuccess);
    EXPECT_EQ(count, 2);
    EXPECT_FALSE(queue.Init(0, 32, corridor.set.get()));
}
