/*
 * Checks how a tile set is built from a forged blob: the links between polygons, the layout of
 * polygon ids, the state of off-mesh links, the blobs that are refused and the memory used. Most
 * tests shape a ForgedNavMesh, build a set from it and then read it back through LinksOf and
 * PolyOf, which turn link lists and cell indices into values that can be compared. The memory
 * tests replace the global allocation hooks for a scope, so a set allocated in that scope must
 * also be freed in it.
 */
#include "External/Recast/Detour/NavAlloc.h"
#include "External/Recast/Detour/NavTileSet.h"
#include "External/Recast/Detour/Tests/NavTestMeshes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace
{
// The links of a polygon in list order.
std::vector<NavLink> LinksOf(const NavTileSet& set, PolyId id)
{
    const NavTile* tile;
    const NavPolygon* poly;
    std::vector<NavLink> links;
    // An id that names no polygon gives an empty list, the same answer as a polygon without links.
    if (NavStatusFailed(set.GetTileAndPolyById(id, &tile, &poly)))
        return links;
    // Links form a chain of indices into the tile's own link array, ended by kNavNullLink. They
    // are copied out, so the result does not depend on the tile afterwards.
    for (UInt32 i = poly->firstLink; i != kNavNullLink; i = tile->links[i].next)
        links.push_back(tile->links[i]);
    return links;
}

// Looks in one direction only; a two-way connection needs a second call with the ids swapped.
bool LinksTo(const NavTileSet& set, PolyId from, PolyId to)
{
    for (const NavLink& link : LinksOf(set, from))
        if (link.target == to)
            return true;
    return false;
}

PolyId PolyOf(const NavTileSet& set, SInt32 x, SInt32 y, UInt32 index)
{
    // The base has its polygon bits clear, so OR-ing in the index gives the full id. The tile must
    // exist, and the index must fit the polygon bits or it would spill into the tile bits.
    return set.GetPolyIdBase(set.GetTileAt(x, y, 0)) | index;
}

// Two tiles of 2 x 1 cells meeting along x = 2: the left one has two cells on the border, the right one a single
// polygon twice as tall, so each of its border links covers half of its edge.
ForgedNavMesh UnevenBorder()
{
    ForgedNavGrid grid;
    grid.cellsPerTile = 2;
    grid.tilesX = 2;
    ForgedNavMesh mesh = ForgeNavGrid(grid);
    ForgedNavTile& right = mesh.tiles[1];
    // The order of the vertices matters: edge 0 runs from vertex 0 to vertex 1, which is the
    // border x = 2 from z = 0 to z = 2.
    right.verts = {{2, 0, 0}, {2, 0, 2}, {4, 0, 2}, {4, 0, 0}};
    // The value 0x8004 on edge 0 makes it a border edge facing side 4, the side its links report
    // later. The other three edges have no neighbour.
    right.polys.assign(1, ForgedNavPolygon{{0, 1, 2, 3}, {0x8004, 0, 0, 0}});
    return mesh;
}

// Allocation hooks that count live blocks and can be told to fail. The state is static because the
// hooks are plain functions with no object to carry it.
struct CountingHooks
{
    static inline int live = 0;
    // Number of allocations still allowed, with -1 for no limit. Starting from 2, two requests
    // succeed and bring it down to 0, and from then on requests return null.
    static inline int failAfter = -1;
    static void* Allocate(std::size_t size)
    {
        if (failAfter == 0)
            return nullptr;
        if (failAfter > 0)
            --failAfter;
        // Counted only past the failure check, so a refused request leaves the balance unchanged.
        ++live;
        return std::malloc(size);
    }
    static void Free(void* pointer)
    {
        --live;
        std::free(pointer);
    }
};

// Installs the counting hooks for a scope and resets the shared counters first, so that numbers
// from an earlier scope do not leak in. Blocks taken inside the scope have to be released before
// it ends, while Free can still count them.
struct ScopedCountingHooks
{
    ScopedCountingHooks(int failAfter)
    {
        CountingHooks::live = 0;
        CountingHooks::failAfter = failAfter;
        SetNavAllocHooks(CountingHooks::Allocate, CountingHooks::Free);
    }
    ~ScopedCountingHooks() { SetNavAllocHooks(nullptr, nullptr); }
};
} // namespace

TEST(NavTileSet, IdBitWidthsFollowTheLimits)
{
    struct Case
    {
        SInt32 maxTiles, maxPolys;
        bool ok;
        UInt32 tileBits, polyBits, saltBits;
    };
    // Limits are rounded up to a power of two: 1000 tiles need 10 bits and 3000 polygons need 12,
    // leaving 32 - 22 = 10 for the salt. With 2048 x 4096 only 9 would be left, which is refused.
    // With limits of 1 and 1 the salt stops at 31 bits.
    const Case cases[] = {
        {1024, 4096, true, 10, 12, 10}, {1000, 3000, true, 10, 12, 10}, {2048, 4096, false, 0, 0, 0},
        {1024, 8192, false, 0, 0, 0},   {1, 1, true, 0, 0, 31},         {256, 256, true, 8, 8, 16},
        {0, 16, false, 0, 0, 0},
    };
    for (const Case& c : cases)
    {
        NavTileSetPtr set(AllocNavTileSet());
        const TileSetParams params{{0, 0, 0}, 8, 8, c.maxTiles, c.maxPolys};
        const NavStatus status = set->Init(params, 4);
        ASSERT_EQ(NavStatusSucceeded(status), c.ok) << c.maxTiles << " " << c.maxPolys;
        if (!c.ok)
        {
            EXPECT_TRUE(NavStatusHasDetail(status, kNavInvalidParam));
            continue;
        }
        EXPECT_EQ(set->GetTileBits(), c.tileBits);
        EXPECT_EQ(set->GetPolyBits(), c.polyBits);
        EXPECT_EQ(set->GetSaltBits(), c.saltBits);
    }
}

TEST(NavTileSet, BorderEdgesLinkBothWaysWithTheirPortals)
{
    NavStatus status;
    NavTileSetPtr set = BuildNavTileSet(UnevenBorder(), &status);
    ASSERT_TRUE(NavStatusSucceeded(status));
    const PolyId right = PolyOf(*set, 1, 0, 0);
    // Left tile cells in index order: (0,0), (1,0), (0,1), (1,1); the border cells are 1 and 3.
    const PolyId lowerLeft = PolyOf(*set, 0, 0, 1), upperLeft = PolyOf(*set, 0, 0, 3);

    std::vector<NavLink> fromRight = LinksOf(*set, right);
    ASSERT_EQ(fromRight.size(), 2u);
    for (const NavLink& link : fromRight)
    {
        // The same border has two names: side 4 seen from the right tile and side 0 seen from the
        // left one.
        EXPECT_EQ(link.side, 4);
        EXPECT_EQ(link.edge, 0);
        // Edge 0 runs from z = 0 to z = 2: the lower cell covers its first half.
        const bool lower = link.target == lowerLeft;
        EXPECT_TRUE(lower || link.target == upperLeft);
        // Portals are stored as bytes along the edge. The cells meet at z = 1, halfway along an
        // edge of length 2, and half of 255 is kept as 127, so one portal ends where the next
        // begins.
        EXPECT_EQ(link.portalStart, lower ? 0 : 127);
        EXPECT_EQ(link.portalEnd, lower ? 127 : 255);
    }
    for (PolyId left : {lowerLeft, upperLeft})
    {
        int across = 0;
        // Links inside the tile have side 0xFF and are skipped. The single link across covers the
        // whole edge, 0 to 255, because the right polygon is wider than the cell.
        for (const NavLink& link : LinksOf(*set, left))
            if (link.side == 0)
            {
                ++across;
                EXPECT_EQ(link.target, right);
                EXPECT_EQ(link.portalStart, 0);
                EXPECT_EQ(link.portalEnd, 255);
            }
        EXPECT_EQ(across, 1);
    }

    // Without the right tile the border edges stay walls.
    ForgedNavMesh alone = UnevenBorder();
    // A record id of 0 leaves the tile out of the set, so its place on the grid reads as empty.
    alone.tiles[1].recordId = 0;
    NavTileSetPtr single = BuildNavTileSet(alone, &status);
    ASSERT_TRUE(NavStatusSucceeded(status));
    for (PolyId left : {PolyOf(*single, 0, 0, 1), PolyOf(*single, 0, 0, 3)})
        for (const NavLink& link : LinksOf(*single, left))
            EXPECT_EQ(link.side, 0xFF);
    EXPECT_EQ(single->GetTileAt(1, 0, 0), nullptr);
}

TEST(NavTileSet, InternalLinksRunInEdgeOrder)
{
    ForgedNavGrid grid;
    grid.cellsPerTile = 3;
    NavTileSetPtr set = BuildNavTileSet(ForgeNavGrid(grid));
    // The centre cell (index 4) has neighbours on edges -x, +z, +x, -z: cells 3, 7, 5, 1.
    const std::vector<NavLink> links = LinksOf(*set, PolyOf(*set, 0, 0, 4));
    ASSERT_EQ(links.size(), 4u);
    const PolyId base = PolyOf(*set, 0, 0, 0);
    // Cells are numbered z * 3 + x, so the centre (1, 1) is 4 and its neighbours (0, 1), (1, 2),
    // (2, 1) and (1, 0) are 3, 7, 5 and 1.
    const PolyId expected[4] = {base | 3, base | 7, base | 5, base | 1};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(links[i].target, expected[i]);
        EXPECT_EQ(links[i].edge, i);
        EXPECT_EQ(links[i].side, 0xFF);
    }
}

TEST(NavTileSet, OffMeshLinksConnectAndKeepTheirState)
{
    ForgedNavGrid grid;
    grid.cellsPerTile = 4;
    grid.tilesX = 2;
    ForgedNavMesh mesh = ForgeNavGrid(grid);
    // Off-mesh links take polygon slots too: 16 cells and 2 links make 18, more than 16 would
    // hold.
    mesh.maxPolys = 32;
    ForgedOffMeshLink inside;
    inside.start = {0.5f, 0.2f, 0.5f};
    inside.end = {3.5f, 0.2f, 3.5f};
    inside.type = 7;
    // Shares its start and type with the first link; only the landing point, the side and the
    // direction change.
    ForgedOffMeshLink across = inside;
    across.end = {5.5f, 0, 1.5f};
    // Side 0 is the border towards the right tile, where the end point lies.
    across.side = 0;
    across.bothWays = false;
    mesh.tiles[0].offMeshLinks = {inside, across};
    NavStatus status;
    NavTileSetPtr set = BuildNavTileSet(mesh, &status);
    ASSERT_TRUE(NavStatusSucceeded(status));

    const PolyId base = PolyOf(*set, 0, 0, 0), rightBase = PolyOf(*set, 1, 0, 0);
    // Link polygons are numbered after the ground ones, so with cells 0 to 15 the two links become
    // 16 and 17.
    const PolyId link = base | 16, acrossLink = base | 17;
    const PolyId startPoly = base | 0, endPoly = base | 15;
    std::vector<NavLink> links = LinksOf(*set, link);
    ASSERT_EQ(links.size(), 2u);
    // Both ends connected within the tile; both ways, so each landing polygon links back.
    EXPECT_EQ(links[1].target, startPoly);
    EXPECT_EQ(links[1].edge, 0);
    EXPECT_EQ(links[0].target, endPoly);
    EXPECT_EQ(links[0].edge, 1);
    for (PolyId landing : {startPoly, endPoly})
        EXPECT_TRUE(LinksTo(*set, landing, link));

    // The one-way link lands in the right tile (cell (5, 1) is its polygon 5) with no way back.
    links = LinksOf(*set, acrossLink);
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(links[0].target, rightBase | 5);
    EXPECT_EQ(links[0].edge, 1);
    EXPECT_EQ(links[0].side, 0);
    EXPECT_FALSE(LinksTo(*set, rightBase | 5, acrossLink));

    // Ends snap onto the mesh; entered from the end polygon they come swapped.
    float start[3], end[3];
    // The first id is the polygon the link is entered from, and it decides which end is returned
    // as the start. The points come back at the mesh's height 0, not at the 0.2 given above.
    ASSERT_TRUE(NavStatusSucceeded(set->GetOffMeshLinkEndPoints(startPoly, link, start, end)));
    EXPECT_FLOAT_EQ(start[0], 0.5f);
    EXPECT_FLOAT_EQ(start[1], 0);
    EXPECT_FLOAT_EQ(end[0], 3.5f);
    ASSERT_TRUE(NavStatusSucceeded(set->GetOffMeshLinkEndPoints(endPoly, link, start, end)));
    EXPECT_FLOAT_EQ(start[0], 3.5f);

    UInt16 state = 0xFFFF, type = 0;
    ASSERT_TRUE(NavStatusSucceeded(set->GetOffMeshLinkState(link, &state)));
    EXPECT_EQ(state, 0);
    ASSERT_TRUE(NavStatusSucceeded(set->GetOffMeshLinkType(link, &type)));
    EXPECT_EQ(type, 7);

    // The counter moves only on a real change: activating the link adds one, while activating it
    // again fails and leaves the counter alone.
    const UInt32 counter = set->GetChangeCounter();
    EXPECT_TRUE(NavStatusSucceeded(set->SetOffMeshLinkActivated(link, true)));
    EXPECT_EQ(set->GetChangeCounter(), counter + 1);
    EXPECT_TRUE(NavStatusFailed(set->SetOffMeshLinkActivated(link, true)));
    EXPECT_EQ(set->GetChangeCounter(), counter + 1);

    UInt32 instance = 0;
    // Until an instance is set, asking for it gives a status detail of its own.
    EXPECT_TRUE(NavStatusHasDetail(set->GetOffMeshLinkInstance(link, &instance), kNavNoLinkInstance));
    set->SetOffMeshLinkInstance(link, 42);
    ASSERT_TRUE(NavStatusSucceeded(set->GetOffMeshLinkInstance(link, &instance)));
    EXPECT_EQ(instance, 42u);

    // A cost of 0 is a real override, so "none" is stored as -1. Setting the same value again
    // fails, and a negative cost such as -5 removes the override and clears its state bit.
    EXPECT_TRUE(NavStatusSucceeded(set->SetOffMeshLinkCostOverride(link, 0)));
    EXPECT_EQ(set->GetOffMeshLinkRecord(link)->costOverride, 0);
    set->GetOffMeshLinkState(link, &state);
    EXPECT_EQ(state, kOffMeshActivated | kOffMeshHasInstance | kOffMeshHasCostOverride);
    EXPECT_TRUE(NavStatusFailed(set->SetOffMeshLinkCostOverride(link, 0)));
    EXPECT_TRUE(NavStatusSucceeded(set->SetOffMeshLinkCostOverride(link, -5)));
    EXPECT_EQ(set->GetOffMeshLinkRecord(link)->costOverride, -1);
    set->GetOffMeshLinkState(link, &state);
    EXPECT_EQ(state & kOffMeshHasCostOverride, 0);

    // Ground polygons and unknown ids are not links.
    EXPECT_EQ(set->SetOffMeshLinkActivated(startPoly, false), kNavFailure);
    EXPECT_EQ(set->SetOffMeshLinkActivated(0, true), kNavFailure);
}

TEST(NavTileSet, IdsNameOnlyLiveSlotsAndRestoredSlotsKeepTheirSalt)
{
    ForgedNavGrid grid;
    grid.tilesX = 2;
    ForgedNavMesh mesh = ForgeNavGrid(grid);
    const UInt32 polyBits = 4, tileBits = 1;
    // An id holds 4 polygon bits, 1 tile bit and then the salt. This one is 5 * 32 + 16 = 176:
    // salt 5 in slot 1. The other record is 96: salt 3 in slot 0. The slots run against the order
    // of the records, so a set that numbered tiles by that order would fail the checks.
    mesh.tiles[0].recordId = (UInt32(5) << (polyBits + tileBits)) | (1u << polyBits);
    mesh.tiles[1].recordId = (UInt32(3) << (polyBits + tileBits));
    mesh.maxTiles = 2;
    mesh.maxPolys = 16;
    NavStatus status;
    NavTileSetPtr set = BuildNavTileSet(mesh, &status);
    ASSERT_TRUE(NavStatusSucceeded(status));
    EXPECT_EQ(set->GetPolyIdBase(set->GetTileAt(0, 0, 0)), mesh.tiles[0].recordId);
    EXPECT_EQ(set->GetPolyIdBase(set->GetTileAt(1, 0, 0)), mesh.tiles[1].recordId);
    EXPECT_TRUE(set->IsValidPolyId(mesh.tiles[0].recordId | 15));
    // Adding 32 raises the salt from 5 to 6 while slot and polygon stay the same.
    EXPECT_FALSE(set->IsValidPolyId(mesh.tiles[0].recordId + (1u << 5))); // another salt
    EXPECT_FALSE(set->IsValidPolyId(mesh.tiles[1].recordId | (1u << 4))); // slot 1 with slot 0's salt
    EXPECT_FALSE(set->IsValidPolyId(0));

    // A slot beyond the blob's tile count (the capacity) and a slot taken twice are out of memory.
    mesh.tiles[1].recordId = (UInt32(3) << 5) | (2u << 4);
    // With four tiles the slot takes two bits, so the id 96 now reads as slot 2 (96 / 16 = 6, low
    // two bits 2), past the two tiles in the blob.
    mesh.maxTiles = 4;
    BuildNavTileSet(mesh, &status);
    EXPECT_EQ(status, kNavFailure | kNavOutOfMemory);
    mesh.maxTiles = 2;
    mesh.tiles[1].recordId = (UInt32(3) << 5) | (1u << 4);
    BuildNavTileSet(mesh, &status);
    EXPECT_EQ(status, kNavFailure | kNavOutOfMemory);
    // Salt 0 in slot 0 would give polygon 0 the id that names none (the record's id is that of polygon 1).
    mesh.tiles[0].recordId = 0x1u;
    mesh.tiles[1].recordId = (UInt32(3) << 5) | (1u << 4);
    BuildNavTileSet(mesh, &status);
    EXPECT_EQ(status, kNavFailure | kNavInvalidParam);
}

TEST(NavTileSet, EmptyAndRefusedBlobsBuildNothing)
{
    // A mesh without tiles is valid: the build succeeds, and lookups on the set still answer.
    ForgedNavMesh empty;
    NavStatus status;
    NavTileSetPtr set = BuildNavTileSet(empty, &status);
    EXPECT_EQ(status, kNavSuccess);
    EXPECT_EQ(set->GetStoredTileCount(), 0);
    EXPECT_EQ(set->GetTileAt(0, 0, 0), nullptr);
    const float anywhere[3] = {0, 0, 0};
    SInt32 x, y;
    // What counts here is that the call copes with an empty set; x and y are not compared.
    set->CalcTileLocation(anywhere, &x, &y);
    EXPECT_FALSE(set->IsValidPolyId(0x10001));

    // Damaged data is refused before anything is allocated.
    ForgedNavGrid grid;
    std::vector<UInt8> blob = ForgeNavMeshBlob(ForgeNavGrid(grid));
    blob[48 + 4] = 12; // tile version
    // Counts without failing. Being declared after set, it is destroyed before it, so set is freed
    // under the same default hooks it was allocated with.
    ScopedCountingHooks hooks(-1);
    NavTileSet* refused = AllocNavTileSet();
    EXPECT_EQ(refused->InitFromBlob(blob.data(), blob.size()), kNavFailure | kNavWrongVersion);
    // The one live block is the set object itself.
    EXPECT_EQ(CountingHooks::live, 1);
    FreeNavTileSet(refused);
    EXPECT_EQ(CountingHooks::live, 0);
}

TEST(NavTileSet, AllMemoryGoesThroughTheHooks)
{
    ForgedNavGrid grid;
    grid.tilesX = 3;
    grid.tilesZ = 2;
    const std::vector<UInt8> blob = ForgeNavMeshBlob(ForgeNavGrid(grid));
    {
        ScopedCountingHooks hooks(-1);
        NavTileSet* set = AllocNavTileSet();
        ASSERT_TRUE(NavStatusSucceeded(set->InitFromBlob(blob.data(), blob.size())));
        // The set, its tile array and lookup, and one copy per tile.
        EXPECT_EQ(CountingHooks::live, 3 + 6);
        FreeNavTileSet(set);
        EXPECT_EQ(CountingHooks::live, 0);
    }
    // A full build takes nine allocations. Limits 1 to 8 let the set object through and then fail
    // at each later step in turn; a limit of 0 would already fail AllocNavTileSet. Freeing the
    // half-built set must return whatever it had taken.
    for (int failAfter = 1; failAfter < 9; ++failAfter)
    {
        ScopedCountingHooks hooks(failAfter);
        NavTileSet* set = AllocNavTileSet();
        EXPECT_EQ(set->InitFromBlob(blob.data(), blob.size()), kNavFailure | kNavOutOfMemory) << failAfter;
        FreeNavTileSet(set);
        EXPECT_EQ(CountingHooks::live, 0) << failAfter;
    }
}

TEST(NavTileSet, TileWithoutLinkSlotsStaysUnlinked)
{
    ForgedNavGrid grid;
    ForgedNavMesh mesh = ForgeNavGrid(grid);
    // Having no room for links is not an error: the build succeeds and the polygons simply have no
    // neighbours.
    mesh.tiles[0].linkCapacity = 0;
    NavStatus status;
    NavTileSetPtr set = BuildNavTileSet(mesh, &status);
    ASSERT_TRUE(NavStatusSucceeded(status));
    for (UInt32 p = 0; p < 16; ++p)
        EXPECT_TRUE(LinksOf(*set, PolyOf(*set, 0, 0, p)).empty());
}
