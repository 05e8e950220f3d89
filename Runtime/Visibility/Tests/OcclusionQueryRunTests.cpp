#include "Runtime/Visibility/CellStage.h"
#include "Runtime/Visibility/OcclusionQuery.h"
#include "Runtime/Visibility/PVSData.h"
#include "Runtime/Visibility/Tests/ScopedScalarRoutines.h"
#include "Runtime/Visibility/Tests/VisibilityTestData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>
#include <xmmintrin.h>

namespace
{
// A camera at p looking along +x (clip x from z, clip y from y, w = x - p.x), near 0.01, far 100.
OcclusionCamera CameraLookingAlongX(float px, float py, float pz)
{
    const float n = 0.01f, f = 100.0f, a = (f + n) / (f - n), b = -2 * f * n / (f - n);
    const float rows[16] = {0, 0, 1, -pz, 0, 1, 0, -py, a, 0, 0, b - a * px, 1, 0, 0, -px};
    const float position[3] = {px, py, pz};
    OcclusionCamera camera;
    camera.Construct();
    camera.SetMatrices(rows, position, 0, true);
    return camera;
}

// Two cells split at x = 1. Object 0 ahead of a camera at x = 0.5, object 1 in the far cell, object 2 behind that
// camera; cell 0 sees objects 0 and 2, cell 1 sees 1 and 2.
ForgedVisibilityData RunData()
{
    ForgedVisibilityData data = TwoCellData(false);
    data.tiles[0]->rows = {{0b101}, {0b110}};
    data.objectBounds = {{{0.8f, 0.4f, 0.4f, 0.9f, 0.6f, 0.6f}},
                         {{1.5f, 0.4f, 0.4f, 1.6f, 0.6f, 0.6f}},
                         {{0.1f, 0.4f, 0.4f, 0.2f, 0.6f, 0.6f}}};
    return data;
}

struct QueryFixture
{
    explicit QueryFixture(const ForgedVisibilityData& forged)
        : loaded(ForgeVisibilityData(forged)), block(kOcclusionQueryBlockBytes), work(kOcclusionResultBytes)
    {
        EXPECT_NE(loaded.data, nullptr) << loaded.status;
        query = OcclusionQuery::Init(block.data(), block.size(), loaded.data);
        EXPECT_NE(query, nullptr);
    }
    std::vector<SInt32> Run(UInt32 mode, const OcclusionCamera& camera, bool withWorkArea, int* status = nullptr)
    {
        std::vector<SInt32> storage(std::size_t(query->GetStaticObjectCount()) + 8, -1);
        VisibleIndexBuffer buffer;
        buffer.Init(storage.data(), int(storage.size()));
        query->SetWorkArea(withWorkArea ? work.data() : nullptr);
        const int result = query->Run(mode, &buffer, nullptr, camera);
        if (status != nullptr)
            *status = result;
        EXPECT_EQ(result, query->status);
        // Every run gives all its scratch back.
        EXPECT_EQ(query->cursor, query->scratchBase);
        return std::vector<SInt32>(storage.begin(), storage.begin() + buffer.count);
    }
    const OcclusionResult& Result() { return *OcclusionResult::At(work.data()); }

    LoadedData loaded;
    std::vector<UInt8> block;
    std::vector<UInt8> work;
    OcclusionQuery* query = nullptr;
};

using Indices = std::vector<SInt32>;

TEST(OcclusionQueryRun, ModeTableOnBothPaths)
{
    ForgedVisibilityData data = RunData();
    data.unassignedObjects = {1};
    for (bool scalar : {false, true})
    {
        ScopedScalarRoutines routines(scalar);
        QueryFixture fixture(data);
        const OcclusionCamera camera = CameraLookingAlongX(0.5f, 0.5f, 0.5f);
        struct Case
        {
            UInt32 mode;
            Indices expected;
            UInt8 areaKind, depthKind;
            int status;
        };
        const Case cases[] = {
            {0, {0, 1}, 0, 1, 0}, // the frustum alone
            {1, {0}, 1, 0, 0},    // the cell's row through the frustum
            {3, {0, 1}, 0, 1, 0}, // the cell's row through the frustum, then the unassigned objects
            {7, {0, 1}, 0, 1, 0}, {5, {0, 1}, 0, 1, 3}, // no cell records for the beams: the frustum alone
        };
        for (const Case& c : cases)
        {
            int status = -1;
            EXPECT_EQ(fixture.Run(c.mode, camera, true, &status), c.expected) << c.mode << " scalar " << scalar;
            EXPECT_EQ(status, c.status) << c.mode;
            EXPECT_EQ(fixture.Result().areaKind, c.areaKind) << c.mode;
            EXPECT_EQ(fixture.Result().depthKind, c.depthKind) << c.mode;
        }
        // Without a work area the cell-only run lists the same.
        EXPECT_EQ(fixture.Run(1, camera, false), Indices({0}));
        // From the other cell.
        EXPECT_EQ(fixture.Run(1, CameraLookingAlongX(1.2f, 0.5f, 0.5f), true), Indices({1}));
    }
}

TEST(OcclusionQueryRun, ResultBodiesCarryTheFrame)
{
    QueryFixture fixture(RunData());
    const OcclusionCamera camera = CameraLookingAlongX(0.5f, 0.5f, 0.5f);
    CameraFrame frame;
    CameraFrame::Build(camera, frame);

    fixture.Run(3, camera, true);
    const OcclusionResult& depth = fixture.Result();
    EXPECT_EQ(std::memcmp(&depth.depth.frame, &frame, sizeof(frame)), 0);
    EXPECT_EQ(depth.depth.valid, 1);
    EXPECT_EQ(depth.depth.depth[0], 0xFFFF);
    EXPECT_EQ(depth.depth.depth[128 * 128 - 1], 0xFFFF);
    EXPECT_EQ(depth.depth.sceneMax[0], 2.0f);
    EXPECT_EQ(depth.regionBits, nullptr);

    fixture.Run(1, camera, true);
    const OcclusionResult& area = fixture.Result();
    EXPECT_EQ(std::memcmp(&area.area.frame, &frame, sizeof(frame)), 0);
    EXPECT_EQ(area.area.grid.valid, 1);
    EXPECT_EQ(area.area.grid.cameraPosition[0], 0.5f);
    // The tile has no grid section: an empty grid, which box tests take as all visible.
    EXPECT_EQ(area.area.grid.nx, 0);
}

TEST(OcclusionQueryRun, FailedStagesFallBackToTheFrustum)
{
    ForgedVisibilityData noRow = RunData();
    noRow.tiles[0]->leafRows = {0, -1};
    ForgedVisibilityData noTable = RunData();
    noTable.tiles[0]->leafRows.clear();
    ForgedVisibilityData noTile = RunData();
    noTile.sceneTreeCodes = {0, 3, 3};
    noTile.leafFirstEntry = {0, 1};
    noTile.tiles.push_back(std::nullopt);
    noTile.cellPositions = {0, 2, 2};
    noTile.regionPositions = {0, 0, 0};
    struct Case
    {
        const char* name;
        ForgedVisibilityData data;
        float x;
        int status;
        Indices expected;
    };
    const Case cases[] = {
        {"outside the scene", RunData(), -1.0f, kCellStageOutside, {0, 1, 2}},
        {"cell without a row", noRow, 1.2f, kCellStageCellNoRow, {1}},
        {"tile without a row table", noTable, 0.5f, kCellStageNoRowTable, {0, 1}},
        {"leaf without a tile", noTile, 1.5f, kCellStageNoTile, {1}},
    };
    for (const Case& c : cases)
        for (UInt32 mode : {1u, 3u, 5u})
        {
            QueryFixture fixture(c.data);
            int status = -1;
            EXPECT_EQ(fixture.Run(mode, CameraLookingAlongX(c.x, 0.5f, 0.5f), true, &status), c.expected)
                << c.name << " mode " << mode;
            EXPECT_EQ(status, c.status) << c.name << " mode " << mode;
        }
}

TEST(OcclusionQueryRun, BuffersWithoutRoomAndTheExceptionMasks)
{
    QueryFixture fixture(RunData());
    OcclusionCamera camera = CameraLookingAlongX(0.5f, 0.5f, 0.5f);
    // A denormal in the matrix traps during the frame's build unless the run masks the exceptions.
    camera.matrix[1] = 1e-40f;
    const unsigned entry = _mm_getcsr();
    const unsigned unmasked = entry & ~unsigned(_MM_MASK_DENORM);
    _mm_setcsr(unmasked);
    SInt32 storage[4];
    VisibleIndexBuffer noRoom;
    noRoom.Init(storage, 0);
    VisibleIndexBuffer noStorage;
    noStorage.Init(nullptr, 4);
    fixture.query->SetWorkArea(nullptr);
    const int nothingAsked = fixture.query->Run(0, &noRoom, &noStorage, camera);
    const unsigned afterNothing = _mm_getcsr();
    fixture.query->SetWorkArea(fixture.work.data());
    const int withWorkArea = fixture.query->Run(3, &noRoom, nullptr, camera);
    const unsigned afterRun = _mm_getcsr();
    _mm_setcsr(entry);
    EXPECT_EQ(nothingAsked, 3);
    EXPECT_EQ(withWorkArea, 0);
    // The masks as they were; the sticky status flags may record the masked denormal.
    EXPECT_EQ(afterNothing & 0x1F80u, unmasked & 0x1F80u);
    EXPECT_EQ(afterRun & 0x1F80u, unmasked & 0x1F80u);
    EXPECT_EQ(fixture.query->cursor, fixture.query->scratchBase);
}

TEST(OcclusionQueryRun, AnExhaustedArenaFailsWithoutHarm)
{
    QueryFixture fixture(RunData());
    // Leave the run a few bytes only: no walker, no cell bits, no stage context.
    OcclusionQuery& query = *fixture.query;
    void* filler = query.Allocate(std::size_t(query.arenaEnd - query.cursor) - 32);
    ASSERT_NE(filler, nullptr);
    UInt8* const start = query.cursor;
    for (UInt32 mode : {1u, 3u, 5u})
    {
        std::vector<SInt32> storage(8);
        VisibleIndexBuffer buffer;
        buffer.Init(storage.data(), 8);
        query.SetWorkArea(fixture.work.data());
        EXPECT_NE(query.Run(mode, &buffer, nullptr, CameraLookingAlongX(0.5f, 0.5f, 0.5f)), 0) << mode;
        EXPECT_EQ(Indices(storage.begin(), storage.begin() + buffer.count), Indices({0, 1})) << mode;
        EXPECT_EQ(query.cursor, start);
    }
}

TEST(CellStage, ApplyRowSectionsAndTheSeenSet)
{
    SInt32 storage[8];
    VisibleIndexBuffer visible;
    // S = 3, T = 33: static word, two region words, then the grid.
    const UInt32 row[5] = {0b101, 0x1, 0x1, 0b0110, 0};
    AreaResultBody area{};
    area.grid.SetCellCounts(2, 2, 1);
    UInt32 seen[1] = {0b100};
    UInt32 regions[2] = {0, 0};
    struct Case
    {
        UInt32 flags;
        bool withSeen;
        Indices listed;
        UInt32 regionWord1, gridWord;
    };
    const Case cases[] = {
        {0x1 | 0x2 | 0x10, false, {0, 2}, 0x1, 0b0110},
        {0x1 | 0x2 | 0x10, true, {0}, 0x1, 0b0110}, // object 2 was listed already
        {0x0, false, {0, 1, 2}, 0xFFFFFFFFu, 0xFFFFFFFFu},
    };
    for (const Case& c : cases)
    {
        visible.Init(storage, 8);
        seen[0] = 0b100;
        regions[0] = regions[1] = 0;
        area.grid.bits[0] = 0;
        CellStageOutputs outputs;
        outputs.visible = &visible;
        outputs.seen = c.withSeen ? seen : nullptr;
        outputs.regionBits = regions;
        outputs.area = &area;
        // Without a static section the region words sit first.
        const UInt32* source = (c.flags & 0x1) != 0 ? row : row + 1;
        CellStage::ApplyRow(source, outputs, 3, 33, c.flags);
        EXPECT_EQ(Indices(storage, storage + visible.count), c.listed) << c.flags;
        EXPECT_EQ(regions[1], c.regionWord1) << c.flags;
        EXPECT_EQ(area.grid.bits[0], c.gridWord) << c.flags;
        if (c.withSeen)
        {
            EXPECT_EQ(seen[0], 0b101u);
        }
    }
}

TEST(CellStage, UnassignedObjectsSkipBitsAndPlanes)
{
    ForgedVisibilityData data = RunData();
    data.unassignedObjects = {2, 1, 0};
    QueryFixture fixture(data);
    CameraFrame frame;
    CameraFrame::Build(CameraLookingAlongX(0.5f, 0.5f, 0.5f), frame);
    SInt32 storage[8];
    VisibleIndexBuffer visible;
    visible.Init(storage, 8);
    const UInt32 skip[1] = {0b001};
    fixture.query->ListUnassignedObjects(visible, frame, skip);
    // Object 2 lies behind the camera, object 0 is skipped.
    EXPECT_EQ(Indices(storage, storage + visible.count), Indices({1}));
}

// Two rooms split at x = 1, joined by a small door in the plane x = 1 (y and z from 0.45 to 0.55), or by a link.
// Object 0 stands in the camera's room, object 1 in the other room in line with the door, object 2 in the other room
// behind the wall, object 3 belongs to no room.
ForgedVisibilityData TwoRooms(bool link)
{
    ForgedVisibilityData data = TwoCellData(false);
    data.objectTable = {0, 1, 2, 3};
    data.portalTable = {7};
    data.unassignedObjects = {3};
    data.tiles[0]->rows = {{0b1111}, {0b1111}};
    data.tiles[0]->columnCount = 4;
    data.objectBounds = {{{0.8f, 0.4f, 0.4f, 0.9f, 0.6f, 0.6f}},
                         {{1.5f, 0.45f, 0.45f, 1.6f, 0.55f, 0.55f}},
                         {{1.5f, 0.05f, 0.05f, 1.6f, 0.1f, 0.1f}},
                         {{0.7f, 0.7f, 0.7f, 0.75f, 0.75f, 0.75f}}};
    ForgedPortal door;
    door.targetLeaf = 0;
    door.axis = 0;
    door.plane = 32768; // x = 1 of the tile's [0, 2]
    door.low1 = door.low2 = 29491;
    door.high1 = door.high2 = 36045;
    door.link = link;
    ForgedPortal there = door, back = door;
    there.targetCell = 1;
    there.side = 1; // passable from the smaller x, where the camera stands
    back.targetCell = 0;
    back.side = 0;
    data.tiles[0]->cells = {{{there}, {0}}, {{back}, {1, 2}}};
    return data;
}

// Beams list objects in the order they reach them.
Indices Sorted(Indices indices)
{
    std::sort(indices.begin(), indices.end());
    return indices;
}

TEST(RayStage, BeamsListWhatTheDoorShowsAndLinksFollowPortalStates)
{
    const OcclusionCamera camera = CameraLookingAlongX(0.5f, 0.5f, 0.5f);
    for (bool scalar : {false, true})
    {
        ScopedScalarRoutines routines(scalar);
        QueryFixture door(TwoRooms(false));
        int status = -1;
        EXPECT_EQ(door.Run(0, camera, true), Indices({0, 1, 2, 3}));
        EXPECT_EQ(Sorted(door.Run(5, camera, true, &status)), Indices({0, 1, 3}));
        EXPECT_EQ(status, 0);
        // From the far room the door is behind the camera; object 2 is out of view there.
        EXPECT_EQ(door.Run(5, CameraLookingAlongX(1.2f, 0.5f, 0.5f), true, &status), Indices({1}));

        QueryFixture link(TwoRooms(true));
        UInt32 states = 0;
        link.query->SetPortalStates(&states);
        EXPECT_EQ(Sorted(link.Run(5, camera, true, &status)), Indices({0, 3}));
        states = 1;
        EXPECT_EQ(Sorted(link.Run(5, camera, true, &status)), Indices({0, 1, 2, 3}));
        link.query->SetPortalStates(nullptr);
        EXPECT_EQ(Sorted(link.Run(5, camera, true, &status)), Indices({0, 1, 2, 3}));
    }
}

TEST(RayStage, AWalkBeyondTheStackDropsTheExcessPortals)
{
    // 512 cells; the camera's cell links to 300 others, each holding one object ahead of the camera.
    constexpr int kLinked = 300;
    ForgedVisibilityData data;
    data.maximum = {2, 1, 1};
    data.leafFirstEntry = {0};
    data.cellPositions = {0, 512};
    data.regionPositions = {0, 0};
    data.portalTable = {0};
    ForgedVisibilityTile tile;
    tile.maximum = data.maximum;
    tile.treeCodes = ForgeBalancedTreeCodes(9);
    tile.cellCount = 512;
    std::vector<std::array<float, 6>> leaves;
    ForgeBalancedTreeLeafBoxes(9, {0, 0, 0}, {2, 1, 1}, leaves);
    const float eye[3] = {0.3f, 0.5f, 0.5f};
    int cameraLeaf = 0;
    for (int leaf = 0; leaf < 512; ++leaf)
        if (eye[0] >= leaves[leaf][0] && eye[0] < leaves[leaf][3] && eye[1] >= leaves[leaf][1] &&
            eye[1] < leaves[leaf][4] && eye[2] >= leaves[leaf][2] && eye[2] < leaves[leaf][5])
            cameraLeaf = leaf;
    // The camera's leaf is cell 0; the leaf that would have been cell 0 takes the camera leaf's number.
    for (int leaf = 0; leaf < 512; ++leaf)
        tile.leafCells.push_back(SInt32(leaf == cameraLeaf ? 0 : leaf == 0 ? cameraLeaf : leaf) << 1);
    tile.cells.resize(512);
    for (int i = 0; i <= kLinked; ++i)
    {
        data.objectTable.push_back(0);
        data.objectBounds.push_back({1.0f, 0.3f, 0.3f, 1.9f, 0.7f, 0.7f});
        tile.cells[std::size_t(i)].objects = {i};
        if (i > 0)
        {
            ForgedPortal link;
            link.link = true;
            link.targetCell = UInt32(i);
            tile.cells[0].portals.push_back(link);
        }
    }
    tile.columnCount = kLinked + 1;
    tile.rows = {std::vector<UInt32>((kLinked + 1 + 31) / 32, ~0u)};
    tile.leafRows.assign(512, 0);
    data.tiles.push_back(tile);
    QueryFixture fixture(data);
    int status = -1;
    const Indices listed = Sorted(fixture.Run(5, CameraLookingAlongX(eye[0], eye[1], eye[2]), true, &status));
    EXPECT_EQ(status, 0);
    // The start cell's object and those of the 256 cells that fit on the stack.
    ASSERT_EQ(listed.size(), 257u);
    EXPECT_EQ(listed.back(), 256);
}
} // namespace
