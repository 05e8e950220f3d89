/*
 * Checks how TerrainRenderer picks, stitches and meshes the patches of its level tree. A frame
 * runs in order: RenderStep1 selects patches for a camera and a pixel error, RenderStep2 follows,
 * and RenderStep3 brings the meshes in line with the selection, so the tests read mesh fields only
 * after step 3. Expected patch states, edge masks and vertices are worked out by hand from the
 * grid, where a level-0 patch spans 16 cells and each further level doubles that.
 */
#include "Runtime/Terrain/TerrainRenderer.h"

#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Terrain/TerrainIndexGenerator.h"
#include "Runtime/Terrain/Tests/TerrainTestSupport.h"

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace
{
class TerrainRendererTest : public TerrainAssetTest
{
protected:
    // Replaces the base SetUp instead of extending it: the class list adds meshes, shaders and
    // materials to the terrain asset's own classes, and the device is set once.
    void SetUp() override
    {
        StartTestClassRegistry({&RegisterClass_Texture2D, &RegisterClass_TerrainData, &RegisterClass_Mesh,
                                &RegisterClass_Shader, &RegisterClass_Material});
        SetGfxDevice(TAVIX_NEW(RecordingGfxDevice, kMemRenderer)());
    }
    void TearDown() override
    {
        // Renderers go first, while the meshes their patches point to and the terrain assets they
        // were made for still exist.
        renderers.clear();
        DestroyObjectsOfClassForTests(kClassIDMaterial);
        DestroyObjectsOfClassForTests(kClassIDMesh);
        TerrainAssetTest::TearDown();
        DestroyObjectsOfClassForTests(kClassIDShader);
    }

    // A bumpy terrain of 129 x 129 samples, 256 x 40 x 256 world units.
    static TerrainData* BumpyTerrain(unsigned seed)
    {
        TerrainData* data = NewTerrainData();
        Heightmap& heightmap = data->GetHeightmap();
        heightmap.SetResolution(129);
        heightmap.SetSize(Vector3f(256.0f, 40.0f, 256.0f));
        std::mt19937 random(seed);
        // The waves give 0.2 to 0.8 and the noise adds up to 0.2, so heights stay within the 0 to
        // 1 fraction of the terrain's height.
        std::uniform_real_distribution<float> noise(0.0f, 0.2f);
        std::vector<float> heights(129 * 129);
        for (int y = 0; y < 129; ++y)
            for (int x = 0; x < 129; ++x)
                heights[y * 129 + x] = 0.5f + 0.3f * std::sin(x * 0.11f + seed) * std::cos(y * 0.07f) + noise(random);
        heightmap.SetHeights(0, 0, 129, 129, heights.data(), false);
        return data;
    }

    TerrainRenderer& NewRenderer(TerrainData* data, const Vector3f& position)
    {
        // The list holds pointers, so a returned reference stays valid when a later call makes the
        // list grow.
        renderers.push_back(std::make_unique<TerrainRenderer>(data->GetInstanceID(), position, -1));
        return *renderers.back();
    }

    // The level of the drawn patch of the renderer that covers the cell whose lower corner is sample (sx, sy); -1
    // when none or more than one does.
    static int DrawnLevelAt(const TerrainRenderer& renderer, int sx, int sy)
    {
        int found = -1;
        // The shift turns a sample into a patch index: sample 40 lies in patch 2 of level 0 (40 >>
        // 4), patch 1 of level 1 and patch 0 of level 2.
        for (int level = 0; level <= renderer.GetLevels(); ++level)
            if (renderer.GetPatchInfo(sx >> (4 + level), sy >> (4 + level), level).state == TerrainRenderer::kDrawn)
            {
                if (found >= 0)
                    return -1;
                found = level;
            }
        return found;
    }

    // Copies the vertices out, so that they can be compared after later frames have changed the
    // mesh.
    static std::vector<Vector3f> Vertices(const Mesh& mesh)
    {
        std::vector<Vector3f> out;
        for (auto it = mesh.GetVertexBegin(); it != mesh.GetVertexEnd(); ++it)
            out.push_back(*it);
        return out;
    }

    std::vector<std::unique_ptr<TerrainRenderer>> renderers;
};
} // namespace

TEST_F(TerrainRendererTest, CoarsePixelErrorDrawsTheRootAndLevelLimitsHold)
{
    TerrainData* data = BumpyTerrain(1);
    TerrainRenderer& renderer = NewRenderer(data, Vector3f(0.0f, 0.0f, 0.0f));
    const int root = renderer.GetLevels();
    // 128 cells make 8 patches of 16 along a side, and 8 halves three times to 1, so the root is
    // level 3.
    ASSERT_EQ(root, 3);
    const Vector3f above(128.0f, 500.0f, 128.0f);

    // With a million pixels of error allowed, even a bumpy root needs no split.
    renderer.RenderStep1(above, 60.0f, 600.0f, 0, 1e6f, 1000.0f);
    renderer.RenderStep2();
    EXPECT_EQ(renderer.GetPatchInfo(0, 0, root).state, TerrainRenderer::kDrawn);
    // 15 sets all four side bits: without neighbours no side has a coarser patch to stitch to.
    EXPECT_EQ(renderer.ComputeEdgeMask(0, 0, root), 15);
    renderer.RenderStep3(nullptr, 0, false);
    // Step 3 records the state and mask the mesh was built for; they must equal what the selection
    // asked for.
    EXPECT_EQ(renderer.GetPatchInfo(0, 0, root).meshState, TerrainRenderer::kDrawn);
    EXPECT_EQ(renderer.GetPatchInfo(0, 0, root).edgeMask, 15);

    // Inside a patch's box every patch splits, down to the level limit.
    const Vector3f inside(40.0f, 20.0f, 40.0f);
    // The fourth argument is the finest level allowed. At the root level even the tiny pixel error
    // splits nothing; at 0 the same camera splits down to level 0.
    renderer.RenderStep1(inside, 60.0f, 600.0f, root, 0.001f, 0.0f);
    EXPECT_EQ(renderer.GetPatchInfo(0, 0, root).state, TerrainRenderer::kDrawn);
    renderer.RenderStep1(inside, 60.0f, 600.0f, 0, 0.001f, 0.0f);
    EXPECT_EQ(renderer.GetPatchInfo(2, 2, 0).state, TerrainRenderer::kDrawn);
    EXPECT_EQ(renderer.GetPatchInfo(1, 1, 1).state, TerrainRenderer::kSplit);
    // Samples are 2 units apart, so this patch starts at 64 units, 24 away from the camera along X
    // and Z, and the last argument of step 1 was 0.
    EXPECT_FALSE(renderer.GetPatchInfo(2, 2, 0).near);
}

TEST_F(TerrainRendererTest, NeighbouringDrawnPatchesStayWithinOneLevelAcrossTerrains)
{
    // Two terrains side by side along X and one above the first along Z.
    TerrainData* a = BumpyTerrain(2);
    TerrainData* b = BumpyTerrain(3);
    TerrainData* c = BumpyTerrain(4);
    TerrainRenderer& left = NewRenderer(a, Vector3f(0.0f, 0.0f, 0.0f));
    TerrainRenderer& right = NewRenderer(b, Vector3f(256.0f, 0.0f, 0.0f));
    TerrainRenderer& top = NewRenderer(c, Vector3f(0.0f, 0.0f, 256.0f));
    // The arguments run left, top, right, bottom. Each link is set from both sides, so that either
    // terrain of a pair knows the one across the seam.
    left.SetNeighbors(nullptr, &top, &right, nullptr);
    right.SetNeighbors(&left, nullptr, nullptr, nullptr);
    top.SetNeighbors(nullptr, nullptr, nullptr, &left);
    struct Placed
    {
        TerrainRenderer* renderer;
        // Adjoining terrains share their border samples: sample 128 of the left one is sample 0 of
        // the right one, hence offsets of 128 and not 129.
        int offsetX, offsetY; // in samples
    } placed[] = {{&left, 0, 0}, {&right, 128, 0}, {&top, 0, 128}};
    // The drawn level over global cell (gx, gy), -1 outside every terrain.
    auto levelAt = [&](int gx, int gy)
    {
        for (const Placed& p : placed)
        {
            const int sx = gx - p.offsetX, sy = gy - p.offsetY;
            if (sx >= 0 && sx < 128 && sy >= 0 && sy < 128)
                return DrawnLevelAt(*p.renderer, sx, sy);
        }
        // -2 means no terrain and is skipped below; -1 from DrawnLevelAt means a gap or an overlap
        // and fails the test. Cell (200, 200) lies diagonally beyond all three terrains and gives
        // -2.
        return -2;
    };

    std::mt19937 random(71);
    std::uniform_real_distribution<float> across(-50.0f, 560.0f), height(0.0f, 120.0f), error(0.5f, 12.0f);
    for (int round = 0; round < 40; ++round)
    {
        const Vector3f camera(across(random), height(random), across(random) * 0.6f);
        const float pixelError = error(random);
        SCOPED_TRACE(testing::Message() << "camera " << camera.x << ", " << camera.y << ", " << camera.z
                                        << " pixel error " << pixelError);
        // All terrains finish step 1 before one starts step 2, and masks are read after the last
        // step 2, so both sides of a seam belong to the same camera.
        for (const Placed& p : placed)
            p.renderer->RenderStep1(camera, 60.0f, 600.0f, 0, pixelError, 100.0f);
        for (const Placed& p : placed)
            p.renderer->RenderStep2();

        for (const Placed& p : placed)
            for (int level = 0; level <= 3; ++level)
                for (int y = 0; y < (8 >> level); ++y)
                    for (int x = 0; x < (8 >> level); ++x)
                    {
                        if (p.renderer->GetPatchInfo(x, y, level).state != TerrainRenderer::kDrawn)
                            continue;
                        const int mask = p.renderer->ComputeEdgeMask(x, y, level);
                        const int span = 16 << level;
                        const int gx = p.offsetX + x * span, gy = p.offsetY + y * span;
                        // Every cell along each edge, just across it: -X, +X, +Z, -Z.
                        for (int k = 0; k < span; ++k)
                        {
                            // The order of the sides is the order of the mask bits, from bit 0 for
                            // -X to bit 3 for -Z. For patch (7, 0) of level 0 in the left terrain,
                            // gx + span is 128, the first cell of the right terrain.
                            const int across[4][2] = {
                                {gx - 1, gy + k}, {gx + span, gy + k}, {gx + k, gy + span}, {gx + k, gy - 1}};
                            for (int side = 0; side < 4; ++side)
                            {
                                const int other = levelAt(across[side][0], across[side][1]);
                                if (other == -2)
                                    continue; // no terrain there
                                ASSERT_GE(other, 0) << "cell covered by no or two drawn patches";
                                ASSERT_LE(std::abs(other - level), 1)
                                    << "patch " << x << ", " << y << " level " << level << " side " << side;
                                // The finer side stitches: its bit is clear exactly when the other is coarser.
                                ASSERT_EQ((mask >> side) & 1, other > level ? 0 : 1)
                                    << "patch " << x << ", " << y << " level " << level << " side " << side;
                            }
                        }
                    }
    }
}

TEST_F(TerrainRendererTest, MeshesFollowTheSelectionAndMaskChangesOnlyReindex)
{
    // Flat but for bumps over samples x 0..64, y 0..16, so that only the patches there split.
    TerrainData* data = NewTerrainData();
    Heightmap& heightmap = data->GetHeightmap();
    heightmap.SetResolution(129);
    heightmap.SetSize(Vector3f(256.0f, 40.0f, 256.0f));
    std::vector<float> bumps(65 * 17);
    for (std::size_t i = 0; i < bumps.size(); ++i)
        bumps[i] = (i % 3) * 0.2f;
    heightmap.SetHeights(0, 0, 65, 17, bumps.data(), false);
    TerrainRenderer& renderer = NewRenderer(data, Vector3f(10.0f, 0.0f, 20.0f));
    auto frame = [&](int maxLod)
    {
        // The camera is far away and the error limit tiny, so bumps force a split down to maxLod
        // while flat patches stay whole.
        renderer.RenderStep1(Vector3f(1000.0f, 500.0f, 1000.0f), 60.0f, 600.0f, maxLod, 0.01f, 1000.0f);
        renderer.RenderStep2();
        renderer.RenderStep3(nullptr, 0, false);
    };

    frame(0);
    // A copy, so that it still holds the first frame's values after later frames.
    const TerrainRenderer::PatchInfo before = renderer.GetPatchInfo(1, 0, 0);
    ASSERT_EQ(before.state, TerrainRenderer::kDrawn);
    ASSERT_NE(before.mesh, nullptr);
    EXPECT_EQ(before.edgeMask, 15);
    EXPECT_EQ(renderer.GetPatchInfo(2, 0, 0).state, TerrainRenderer::kDrawn);
    // 17 x 17 samples make 289 vertices, and 16 x 16 cells of two triangles make 512.
    EXPECT_EQ(before.mesh->GetVertexCount(), 289);
    EXPECT_EQ(before.mesh->GetTriangleCount(), 512);
    const std::vector<Vector3f> vertices = Vertices(*before.mesh);
    // Vertices run along Z first: column 3, row 5 is index 3 * 17 + 5. They are relative to the
    // terrain, so the renderer's position (10, 0, 20) does not appear in them.
    EXPECT_EQ(vertices[17 * 3 + 5], Vector3f((16 + 3) * 2.0f, heightmap.GetHeight(19, 5), 5 * 2.0f));

    // Flatten the bumps from sample 32 on: patch (1, 0) of level 1 needs no split any more, so its child (2, 0) hides
    // and the -X neighbour keeps its mesh but stitches its +X edge, without refilling its vertices.
    std::vector<float> flat(33 * 17, 0.0f);
    heightmap.SetHeights(32, 0, 33, 17, flat.data(), false);
    // The selection goes by precomputed errors, which must be reloaded after the heights change
    // and before the next frame.
    renderer.ReloadPrecomputedError();
    frame(0);
    const TerrainRenderer::PatchInfo after = renderer.GetPatchInfo(1, 0, 0);
    EXPECT_EQ(renderer.GetPatchInfo(1, 0, 1).state, TerrainRenderer::kDrawn);
    EXPECT_EQ(renderer.GetPatchInfo(2, 0, 0).mesh, nullptr);
    ASSERT_EQ(after.state, TerrainRenderer::kDrawn);
    EXPECT_EQ(after.mesh, before.mesh);
    // Bit 1 is the +X side, where the neighbour is now one level coarser. Stitching the 16 cells
    // there to 8 longer ones saves 8 triangles, 512 - 8 = 504.
    EXPECT_EQ(after.edgeMask, 15 & ~2);
    EXPECT_EQ(after.mesh->GetTriangleCount(), 504);
    // Column 32 is shared with the flattened area: its first sample went from 0.4 to 0. Equal
    // vertices therefore show that only the indices were rebuilt.
    EXPECT_EQ(Vertices(*after.mesh), vertices);

    // Pending heights refill the vertices every frame.
    std::vector<float> one(1, 1.0f);
    heightmap.SetHeights(24, 8, 1, 1, one.data(), true);
    renderer.ReloadPrecomputedError();
    frame(0);
    const TerrainRenderer::PatchInfo pending = renderer.GetPatchInfo(1, 0, 0);
    ASSERT_EQ(pending.mesh, before.mesh);
    // Sample (24, 8) is column 8, row 8 of a patch that starts at sample 16, and height 1 is the
    // full 40 units.
    EXPECT_EQ(Vertices(*pending.mesh)[8 * 17 + 8].y, 40.0f);

    // A level limit above the bumps draws one patch per level-2 quarter; every finer mesh goes.
    frame(2);
    EXPECT_NE(renderer.GetPatchInfo(0, 0, 2).mesh, nullptr);
    EXPECT_EQ(renderer.GetPatchInfo(1, 0, 1).mesh, nullptr);
    EXPECT_EQ(renderer.GetPatchInfo(1, 0, 0).mesh, nullptr);
}

TEST_F(TerrainRendererTest, DestroyedRendererLeavesItsNeighboursAndNewDataReloads)
{
    TerrainData* small = NewTerrainData();
    TerrainData* large = BumpyTerrain(6);
    TerrainRenderer& a = NewRenderer(large, Vector3f(0.0f, 0.0f, 0.0f));
    // Held here and not in the fixture's list, so that the test can destroy it early. Only a is
    // told of the link, yet a must not keep a pointer to the dead renderer.
    auto b = std::make_unique<TerrainRenderer>(large->GetInstanceID(), Vector3f(256.0f, 0.0f, 0.0f), -1);
    a.SetNeighbors(nullptr, nullptr, b.get(), nullptr);
    b.reset();
    EXPECT_EQ(a.GetNeighbor(TerrainRenderer::kRight), nullptr);

    // Another asset with another grid: the tree follows it.
    a.SetTerrainData(small->GetInstanceID());
    // 32 cells are two patches along a side, so the root drops from level 3 to level 1.
    EXPECT_EQ(a.GetLevels(), 1);
    a.RenderStep1(Vector3f(1.0f, 1.0f, 1.0f), 60.0f, 600.0f, 0, 1.0f, 0.0f);
    a.RenderStep2();
    a.RenderStep3(nullptr, 0, false);
    EXPECT_EQ(a.GetPatchInfo(0, 0, 1).state, TerrainRenderer::kDrawn);
    EXPECT_NE(a.GetPatchInfo(0, 0, 1).mesh, nullptr);
}

TEST_F(TerrainRendererTest, HeightsContinueIntoNeighbours)
{
    TerrainData* a = BumpyTerrain(7);
    TerrainData* b = BumpyTerrain(8);
    TerrainRenderer& left = NewRenderer(a, Vector3f(0.0f, 0.0f, 0.0f));
    TerrainRenderer& right = NewRenderer(b, Vector3f(256.0f, 0.0f, 0.0f));
    right.SetNeighbors(&left, nullptr, nullptr, nullptr);
    const Heightmap& heightmap = b->GetHeightmap();
    // The border sample is shared, so one step left of sample 0 is sample 127 of the left terrain,
    // not 128.
    EXPECT_EQ(heightmap.GetHeightRespectingNeighbors(-1, 5, &right), a->GetHeightmap().GetHeight(127, 5));
    // The left renderer has no left neighbour itself, so the coordinate is clamped to the
    // heightmap's own edge, as it is without a renderer.
    EXPECT_EQ(heightmap.GetHeightRespectingNeighbors(-1, 5, &left), heightmap.GetHeight(0, 5));
    EXPECT_EQ(heightmap.GetHeightRespectingNeighbors(-1, 5, nullptr), heightmap.GetHeight(0, 5));
    // Both coordinates are clamped separately, to 128 each.
    EXPECT_EQ(heightmap.GetHeightRespectingNeighbors(130, 200, &right), heightmap.GetHeight(128, 128));
}
