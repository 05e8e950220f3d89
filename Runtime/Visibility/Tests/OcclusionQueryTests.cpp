/*
 * Exercises the occlusion query from its memory block up to the hooks a scene calls.
 * OcclusionQuery::Init places a query and its arena in bytes the caller owns, and the first tests
 * check how that arena hands out memory and what binding visibility data takes from it. The middle
 * tests cover smaller pieces: the work area with its result record, the camera, the portal bits
 * and the index buffer. The last ones go through a TavixScene or the global hook table; they
 * install the hooks first and clear them again at the end.
 */
#include "Runtime/BaseClasses/EditorExtension.h"
#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/Camera/TavixScene.h"
#include "Runtime/Filters/Renderer/Renderer.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/Visibility/OcclusionQuery.h"
#include "Runtime/Visibility/PVSData.h"
#include "Runtime/Visibility/Tests/VisibilityTestData.h"
#include "Runtime/Visibility/VisibilitySceneHooks.h"
#include "Testing/LogCapture.h"
#include "Testing/ScopedManager.h"
#include "Testing/TestClassRegistry.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace
{
// Pointers are compared as integers so that a remainder by 16 shows their alignment.
std::uintptr_t Address(const void* p)
{
    return reinterpret_cast<std::uintptr_t>(p);
}

TEST(OcclusionQuery, ArenaRoundsTo16FailsAtTheTopAndRewinds)
{
    // The extra 16 bytes leave room for the shifted start: 8 + 4096 still lies within 4112.
    std::vector<UInt8> block(4096 + 16);
    // A block that does not start on a 16-byte boundary: the arena starts on the next one after the head.
    OcclusionQuery* query = OcclusionQuery::Init(block.data() + 8, 4096, nullptr);
    ASSERT_NE(query, nullptr);
    EXPECT_EQ(Address(query->arenaBegin) % 16, 0u);
    EXPECT_GE(query->arenaBegin, block.data() + 8 + sizeof(OcclusionQuery));
    EXPECT_EQ(query->cursor, query->arenaBegin);
    EXPECT_EQ(query->top, query->arenaEnd);
    EXPECT_EQ(query->one, 1);

    void* a = query->Allocate(1);
    void* b = query->Allocate(17);
    // Sizes are rounded up to 16, so 1 byte advances the cursor by 16 and 17 bytes by 32.
    EXPECT_EQ(static_cast<UInt8*>(b) - static_cast<UInt8*>(a), 16);
    EXPECT_EQ(query->cursor - static_cast<UInt8*>(b), 32);
    // Nothing past the top.
    const std::size_t room = std::size_t(query->top - query->cursor);
    // A refused request must leave the cursor where it was, or the large allocation that follows
    // would fail.
    EXPECT_EQ(query->Allocate(room + 1), nullptr);
    // The size is rounded down to a multiple of 16 here; otherwise the arena's own rounding up
    // could carry it past the top.
    void* rest = query->Allocate(room & ~std::size_t(15));
    EXPECT_NE(rest, nullptr);
    // Fewer than 16 bytes remain now, and even a single byte needs 16.
    EXPECT_EQ(query->Allocate(1), nullptr);
    // Given back in reverse order.
    query->Rewind(b);
    EXPECT_EQ(query->cursor, b);
    query->Rewind(a);
    EXPECT_EQ(query->cursor, query->arenaBegin);
}

TEST(OcclusionQuery, BindDataTakesTheTileViewAndLeafWordsBeforeTheScratchBase)
{
    ForgedVisibilityData forged = TwoCellData(false);
    forged.sceneTreeCodes = {0, 3, 3}; // two scene leaves
    forged.leafFirstEntry = {0, 1};
    // A second tile without a block. The tables indexed by tile grow with it, and the repeated 2
    // in cellPositions gives it no cells.
    forged.tiles.push_back(std::nullopt);
    forged.cellPositions = {0, 2, 2};
    forged.regionPositions = {0, 0, 0};
    LoadedData loaded(ForgeVisibilityData(forged));
    ASSERT_NE(loaded.data, nullptr) << loaded.status;
    std::vector<UInt8> block(kOcclusionQueryBlockBytes);
    OcclusionQuery* query = OcclusionQuery::Init(block.data(), block.size(), loaded.data);
    ASSERT_NE(query, nullptr);
    EXPECT_GE(std::size_t(query->arenaEnd - query->arenaBegin), OcclusionQuery::kMinimumArenaBytes);
    EXPECT_EQ(query->data, loaded.data);
    ASSERT_NE(query->tileTable, nullptr);
    // One word for each tile; the word of the tile without a block is 0.
    EXPECT_EQ(query->tileTable->wordCount, 2u);
    EXPECT_EQ(query->tileTable->Word(1), 0u);
    // Binding makes two allocations: the view, rounded up to 16, and then 16 bytes that hold the
    // words for the two scene leaves. Scratch memory starts behind both, so rewinding to
    // scratchBase keeps them.
    EXPECT_EQ(query->scratchBase, query->arenaBegin + 16 * ((sizeof(PVSBitArrayView) + 15) / 16) + 16);
    EXPECT_EQ(query->cursor, query->scratchBase);
    EXPECT_FALSE(query->HasObjectBounds());

    // A block too small for the head gives no query.
    EXPECT_EQ(OcclusionQuery::Init(block.data(), 32, loaded.data), nullptr);
}

TEST(OcclusionQuery, WorkAreaAndResultRecord)
{
    std::vector<UInt8> area(TavixScene::kOcclusionWorkAreaSize);
    std::vector<UInt8> block(kOcclusionQueryBlockBytes);
    OcclusionQuery* query = OcclusionQuery::Init(block.data(), block.size(), nullptr);
    // An odd address on purpose. SetWorkArea rounds it up to 16, and OcclusionResult::At must
    // round the same raw pointer in the same way, or the query would write one record and the
    // reader look at another.
    query->SetWorkArea(area.data() + 1);
    EXPECT_EQ(Address(query->workArea) % 16, 0u);
    EXPECT_GE(Address(query->workArea), Address(area.data() + 1));
    OcclusionResult* result = OcclusionResult::At(area.data() + 1);
    EXPECT_EQ(static_cast<void*>(result), query->workArea);
    result->areaKind = result->depthKind = 1;
    // The pointer is never followed; it just has to be non-null so that the reset can be seen to
    // clear it.
    result->regionBits = reinterpret_cast<UInt32*>(area.data());
    OcclusionQuery::ResetResult(area.data() + 1);
    EXPECT_EQ(result->areaKind, 0);
    EXPECT_EQ(result->depthKind, 0);
    EXPECT_EQ(result->regionBits, nullptr);
    query->SetWorkArea(nullptr);
    EXPECT_EQ(query->workArea, nullptr);

    // Depth pixels in 4 x 4 tiles, 32 tiles to a row.
    EXPECT_EQ(DepthBufferIndex(0, 0), 0);
    EXPECT_EQ(DepthBufferIndex(3, 3), 15);
    EXPECT_EQ(DepthBufferIndex(4, 0), 16);
    // A row of tiles holds 32 x 16 = 512 pixels, so pixel row 4 starts at 512, while column 4
    // starts at 16, the next tile.
    EXPECT_EQ(DepthBufferIndex(0, 4), 512);
    EXPECT_EQ(DepthBufferIndex(127, 127), 128 * 128 - 1);
}

TEST(OcclusionCamera, MatricesAreTransposedAndPlanesCapped)
{
    OcclusionCamera camera;
    camera.Construct();
    EXPECT_EQ(camera.matrix[0], 1.0f);
    EXPECT_EQ(camera.matrix[1], 0.0f);
    EXPECT_EQ(camera.extraPlaneCount, 0);

    float engine[16];
    for (int i = 0; i < 16; ++i)
        engine[i] = float(i); // column-major: element (row r, column c) at c * 4 + r
    const float position[3] = {1, 2, 3};
    // The last argument false means the engine's column-major order, which is transposed on the
    // way in. Mode 0 leaves the third row as it is.
    camera.SetMatrices(engine, position, 0, false);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(camera.matrix[r * 4 + c], engine[c * 4 + r]);
    EXPECT_EQ(camera.position[2], 3.0f);
    // With true the sixteen values are taken as rows already, without transposing. Mode 1 also
    // replaces the third row by the mean of the third and fourth, which maps clip depth from -w..w
    // to 0..w; for c = 0 that is (8 + 12) * 0.5 = 10.
    camera.SetMatrices(engine, position, 1, true);
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(camera.matrix[8 + c], (engine[8 + c] + engine[12 + c]) * 0.5f);
    EXPECT_EQ(camera.depthMode, 1);

    float planes[20][4] = {};
    for (int i = 0; i < 20; ++i)
        planes[i][3] = float(i);
    // Planes beyond the sixteenth are dropped and the first sixteen keep their order, so slot 15
    // holds the plane numbered 15.
    camera.SetExtraPlanes(planes, 20);
    EXPECT_EQ(camera.extraPlaneCount, 16);
    EXPECT_EQ(camera.extraPlanes[15][3], 15.0f);
}

TEST(PortalStateBitsAndIndexBuffer, SetIsIdempotentAndAppendIsChecked)
{
    UInt32 words[2] = {0, 0};
    PortalStateBits bits;
    // Attaching with true fills the words with ones; the size is given in bytes.
    bits.Attach(words, sizeof(words), true);
    EXPECT_EQ(words[1], 0xFFFFFFFFu);
    // Portal 33 is bit 1 of word 1, so clearing it leaves 0xFFFFFFFD. Doing it twice tells a clear
    // from a toggle, which would put the bit back.
    bits.Set(33, false);
    bits.Set(33, false);
    EXPECT_EQ(words[1], 0xFFFFFFFDu);
    bits.Set(33, true);
    bits.Set(33, true);
    EXPECT_EQ(words[1], 0xFFFFFFFFu);
    // Attaching with false keeps the words as they are, so the bits set above can still be read.
    bits.Attach(words, sizeof(words), false);
    EXPECT_TRUE(bits.Get(0));

    SInt32 storage[3];
    // Append takes an index and the number of static objects, and accepts indices from 0 up to one
    // below that number. Refused indices use no room: 4 and 0 fill the two places, and then 1
    // fails although it is in range.
    VisibleIndexBuffer buffer;
    buffer.Init(storage, 2);
    EXPECT_EQ(buffer.count, 0);
    EXPECT_TRUE(buffer.Append(4, 5));
    EXPECT_FALSE(buffer.Append(5, 5)); // not a static object
    EXPECT_FALSE(buffer.Append(-1, 5));
    EXPECT_TRUE(buffer.Append(0, 5));
    EXPECT_FALSE(buffer.Append(1, 5)); // full
    EXPECT_EQ(buffer.count, 2);
}

// Gives each test a scene with class records and hooks in place. The scene is made last and
// destroyed first, so the records and hooks outlive it.
class VisibilitySceneTest : public testing::Test
{
protected:
    void SetUp() override
    {
        StartTestClassRegistry({&RegisterClass_EditorExtension, &RegisterClass_GameObject, &RegisterClass_Component,
                                &RegisterClass_Transform, &RegisterClass_GameManager, &RegisterClass_LevelGameManager,
                                &RegisterClass_TavixScene, &RegisterClass_Renderer});
        InstallVisibilityHooks();
        m_Scene.Make(kSceneSlot);
    }
    void TearDown() override
    {
        m_Scene.Reset();
        SetSceneHooks(nullptr);
        CleanupAllClassRecords();
    }
    ScopedManager<TavixScene> m_Scene;
};

TEST_F(VisibilitySceneTest, DataLoadsAndBindsItsObjects)
{
    const std::vector<UInt8> bytes = ForgeVisibilityData(TwoCellData(true));
    TavixScene& scene = *m_Scene;
    scene.LoadVisibilityData(bytes.data(), bytes.size());
    ASSERT_TRUE(scene.HasVisibilityData());
    // Static objects are set up from the loaded data, so loading has to come first.
    scene.InitStaticObjects();
    // No renderers in the scene: each of the three static objects is held by a placeholder.
    EXPECT_EQ(scene.GetStaticObjectCount(), 3);
    EXPECT_EQ(scene.GetNodeCount(), 3);
    EXPECT_TRUE(scene.HasOcclusionQuery());
}

TEST_F(VisibilitySceneTest, DamagedDataIsLoggedOnceAndNotUsed)
{
    std::vector<UInt8> bytes = ForgeVisibilityData(TwoCellData(true));
    // Overwrites the low byte of the scene's leaf count, so that it disagrees with the tree codes.
    // The header stays valid, which leaves the fault to the structural checks.
    bytes[PVSWord(bytes.data(), PVSLayout::kSceneBlock) + PVSLayout::kSceneLeafCount] = 9;
    LogCapture log;
    m_Scene->LoadVisibilityData(bytes.data(), bytes.size());
    EXPECT_FALSE(m_Scene->HasVisibilityData());
    const std::string text = log.Text();
    EXPECT_NE(text.find("visibility data of scene"), std::string::npos) << text;
    // The first and the last occurrence coincide, so the message was logged exactly once.
    EXPECT_EQ(text.find("visibility data of scene"), text.rfind("visibility data of scene"));
}

// The hooks as the scene calls them: the engine's column-major matrix and its planes go in, static indices and box
// answers come out.
TEST(VisibilitySceneHooks, RunTheQueryAndTestBoxesForTheScene)
{
    InstallVisibilityHooks();
    const SceneHooks& hooks = GetSceneHooks();
    ForgedVisibilityData forged = TwoCellData(false);
    // Bit i stands for object i: the camera's row 0b101 names objects 0 and 2, the other row names
    // 1 and 2.
    forged.tiles[0]->rows = {{0b101}, {0b110}};
    // Along x, object 0 lies ahead of the camera at 0.5 but short of the extra plane at 1, object
    // 1 lies beyond that plane, and object 2 is behind the camera.
    forged.objectBounds = {{{0.8f, 0.4f, 0.4f, 0.9f, 0.6f, 0.6f}},
                           {{1.5f, 0.4f, 0.4f, 1.6f, 0.6f, 0.6f}},
                           {{0.1f, 0.4f, 0.4f, 0.2f, 0.6f, 0.6f}}};
    LoadedData loaded(ForgeVisibilityData(forged));
    ASSERT_NE(loaded.data, nullptr);
    std::vector<UInt8> block(TavixScene::kOcclusionQueryBlockSize);
    OcclusionQuery* query = hooks.ConstructQuery(block.data(), block.size(), *loaded.data);
    ASSERT_NE(query, nullptr);
    EXPECT_TRUE(hooks.HasDepthResult(*query));

    // A camera at (0.5, 0.5, 0.5) looking along +x, as the engine keeps it (column-major).
    const float n = 0.01f, f = 100.0f, a = (f + n) / (f - n), b = -2 * f * n / (f - n);
    // The rows give w = x - 0.5 and depth = a * w + b, which is -w at the near distance and +w at
    // the far one.
    const float rows[16] = {0, 0, 1, -0.5f, 0, 1, 0, -0.5f, a, 0, 0, b - a * 0.5f, 1, 0, 0, -0.5f};
    OcclusionCameraRecord camera;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            camera.m_WorldToClip.Get(r, c) = rows[r * 4 + c];
    camera.m_Position = Vector3f(0.5f, 0.5f, 0.5f);

    std::vector<UInt8> work(TavixScene::kOcclusionWorkAreaSize);
    int visible[3];
    struct Case
    {
        UInt32 mode;
        int extraPlanes;
        std::vector<int> listed;
    };
    // Mode 0 ignores the rows, so object 1 is listed although 0b101 lacks it; the extra plane then
    // removes object 0. Modes 1 and 3 apply the row, and of objects 0 and 2 the frustum leaves
    // object 0.
    const Case cases[] = {{0, 0, {0, 1}}, {1, 0, {0}}, {0, 1, {1}}, {3, 0, {0}}};
    for (const Case& c : cases)
    {
        camera.m_ExtraPlaneCount = c.extraPlanes;
        // The plane is written in each case, but m_ExtraPlaneCount decides whether it is used.
        camera.m_ExtraPlanes[0] = Plane(1, 0, 0, -1.0f); // keeps x > 1
        hooks.SetWorkArea(*query, work.data(), work.size());
        // The cases share one work area, so the previous result is cleared before each run. This
        // needs the work area to be attached.
        hooks.ResetResult(*query);
        const int count = hooks.RunQuery(*query, c.mode, camera, visible, 3);
        // The box tests below get the work area directly and read the camera and planes from the
        // result the run left there, so the query can already be detached.
        hooks.SetWorkArea(*query, nullptr, 0);
        EXPECT_EQ(std::vector<int>(visible, visible + count), c.listed) << c.mode;
        // Dynamic boxes: ahead of the camera (behind the extra plane when there is one), and behind the camera.
        EXPECT_EQ(hooks.IsAABBVisible(*query, work.data(), Vector3f(0.7f, 0.4f, 0.4f), Vector3f(0.75f, 0.6f, 0.6f)),
                  c.extraPlanes == 0)
            << c.mode;
        EXPECT_FALSE(hooks.IsAABBVisible(*query, work.data(), Vector3f(0.2f, 0.4f, 0.4f), Vector3f(0.3f, 0.6f, 0.6f)))
            << c.mode;
    }
    // The hook table is global, so it is cleared here for the tests that follow.
    SetSceneHooks(nullptr);
}
} // namespace
