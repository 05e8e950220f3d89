#include "Runtime/Terrain/TreeRenderer.h"

#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Math/FloatConversion.h"
#include "Runtime/Terrain/ImposterRenderTexture.h"
#include "Runtime/Terrain/Tests/TerrainTestSupport.h"
#include "Testing/LogCapture.h"

#include <cmath>
#include <random>
#include <vector>

namespace
{
class TreeRendererTest : public TerrainPrefabTest
{
protected:
    // A 1000 x 100 x 1000 flat terrain with one tree prototype (3 high, 1.9 wide) and the given trees.
    TerrainData* Forest(const std::vector<Vector3f>& positions)
    {
        TerrainData* data = NewTerrainData();
        data->GetHeightmap().SetSize(Vector3f(1000.0f, 100.0f, 1000.0f));
        Material* material = Material::CreateWithShaderText("Shader \"Test/Bark\" { SubShader { Pass { } } }", 0);
        TreePrototype prototype;
        prototype.prefab = PPtr<GameObject>(Prefab("Fir", TriangleMesh(), {material}));
        LogCapture quiet;
        data->GetTreeDatabase().SetTreePrototypes(&prototype, 1);
        EngineVector<TreeInstance>& trees = data->GetTreeDatabase().GetInstances();
        for (const Vector3f& p : positions)
        {
            TreeInstance tree;
            tree.position = p;
            trees.push_back(tree);
        }
        data->GetTreeDatabase().SetTreeInstances();
        return data;
    }
    static std::vector<Vector3f> Row(int count, float z, float fromX = 0.0f, float toX = 1.0f)
    {
        std::vector<Vector3f> positions;
        for (int i = 0; i < count; ++i)
            positions.push_back(Vector3f(fromX + (toX - fromX) * (i + 0.5f) / count, 0.0f, z));
        return positions;
    }
    // The camera at the point looking along +z, with a 60 degree view out to 5000.
    static Matrix4x4f WorldToClip(const Vector3f& position)
    {
        Matrix4x4f cameraToWorld, worldToCamera, projection;
        cameraToWorld.SetPositionAndBasis(position, Vector3f(-1, 0, 0), Vector3f(0, 1, 0), Vector3f(0, 0, -1));
        InvertAffineMatrix4x4(cameraToWorld, worldToCamera);
        projection.MakePerspective(60.0f, 1.0f, 0.3f, 5000.0f);
        return projection * worldToCamera;
    }
    static void Render(TreeRenderer& renderer, const Vector3f& camera, float meshDistance, float billboardDistance,
                       float crossFade, int maxMeshTrees)
    {
        renderer.Render(nullptr, camera, Vector3f(0, 0, 1), WorldToClip(camera), nullptr, 0, meshDistance,
                        billboardDistance, crossFade, maxMeshTrees, 0);
    }
    static void Leaves(const TreeCell* cell, std::vector<const TreeCell*>& out)
    {
        if (cell == nullptr)
            return;
        if (cell->IsLeaf())
            out.push_back(cell);
        Leaves(cell->left.get(), out);
        Leaves(cell->right.get(), out);
    }
};
} // namespace

TEST_F(TreeRendererTest, PartitionKeepsCellsSmall)
{
    // 600 trees on one spot cannot be parted.
    TerrainData* clump = Forest(std::vector<Vector3f>(600, Vector3f(0.5f, 0, 0.5f)));
    TreeRenderer together(&clump->GetTreeDatabase(), Vector3f(0, 0, 0), -1);
    ASSERT_NE(together.GetRoot(), nullptr);
    EXPECT_TRUE(together.GetRoot()->IsLeaf());
    EXPECT_EQ(together.GetRoot()->trees.size(), 600u);

    std::mt19937 random(5);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<Vector3f> spread;
    for (int i = 0; i < 1200; ++i)
        spread.push_back(Vector3f(unit(random), 0.0f, unit(random)));
    TerrainData* forest = Forest(spread);
    TreeRenderer renderer(&forest->GetTreeDatabase(), Vector3f(0, 0, 0), -1);
    std::vector<const TreeCell*> leaves;
    Leaves(renderer.GetRoot(), leaves);
    std::size_t total = 0;
    for (const TreeCell* leaf : leaves)
    {
        EXPECT_LE(leaf->trees.size(), 500u);
        total += leaf->trees.size();
    }
    EXPECT_EQ(total, 1200u);
    EXPECT_GE(leaves.size(), 3u);

    // Injected trees join a leaf until it holds twice the limit; then everything is rebuilt from the database.
    TreeInstance extra;
    extra.position = Vector3f(0.5f, 0, 0.5f);
    for (int i = 0; i < 400; ++i)
        together.InjectTree(extra);
    EXPECT_EQ(together.GetRoot()->trees.size(), 1000u);
    together.InjectTree(extra);
    EXPECT_EQ(together.GetRoot()->trees.size(), 600u);
}

TEST_F(TreeRendererTest, DistancesChooseMeshesBillboardsAndCells)
{
    // Two rows, 10 units wide: one 30 units ahead of the camera, one 600 ahead.
    std::vector<Vector3f> positions = Row(10, 0.03f, 0.495f, 0.505f);
    for (const Vector3f& p : Row(10, 0.6f, 0.495f, 0.505f))
        positions.push_back(p);
    TerrainData* forest = Forest(positions);
    TreeRenderer renderer(&forest->GetTreeDatabase(), Vector3f(0, 0, 0), -1);
    const Vector3f camera(500.0f, 2.0f, 0.0f);

    // Mesh distance above the billboard distance is lowered to it; the far row is beyond both.
    Render(renderer, camera, 5000.0f, 100.0f, 0.0f, 50);
    EXPECT_EQ(renderer.GetMeshTrees().size(), 10u);
    EXPECT_TRUE(renderer.GetFarBillboards().empty());
    // Without a cross-fade every mesh tree is drawn whole and casts shadows.
    for (const Vector4f& draw : renderer.GetMeshTreeDraws())
    {
        EXPECT_EQ(draw.x, 1.0f);
        EXPECT_EQ(draw.y, 1.0f);
    }
    // Farthest first.
    for (std::size_t i = 1; i < renderer.GetMeshTrees().size(); ++i)
        EXPECT_GE(renderer.GetMeshTrees()[i - 1]->temporaryDistance, renderer.GetMeshTrees()[i]->temporaryDistance);

    // No mesh trees allowed: all near trees become individual billboards.
    Render(renderer, camera, 50.0f, 100.0f, 0.0f, 0);
    EXPECT_TRUE(renderer.GetMeshTrees().empty());
    EXPECT_EQ(renderer.GetFarBillboards().size(), 10u);
    EXPECT_EQ(renderer.GetFarBillboardMeshCount(), 1);

    // A cross-fade longer than the gap is shortened: trees inside the band are squashed and cast no shadows.
    Render(renderer, camera, 10.0f, 1000.0f, 5000.0f, 50);
    ASSERT_EQ(renderer.GetMeshTrees().size(), 20u);
    EXPECT_LT(renderer.GetMeshTreeDraws().front().x, 1.0f);
    EXPECT_EQ(renderer.GetMeshTreeDraws().front().y, 0.0f);

    // The far row as a whole cell of billboards once its cell lies beyond the fade.
    Render(renderer, camera, 50.0f, 1000.0f, 0.0f, 50);
    EXPECT_EQ(renderer.GetMeshTrees().size(), 10u);
}

TEST_F(TreeRendererTest, CellBillboardsAreSortedByViewCode)
{
    const AABB box(Vector3f(0, 0, 0), Vector3f(1, 1, 1));
    const struct
    {
        Vector3f camera;
        int code;
    } cases[] = {{Vector3f(-5, 0, 5), 0},  {Vector3f(0, 0, 5), 1},  {Vector3f(5, 0, 5), 2},
                 {Vector3f(-5, 0, 0), 3},  {Vector3f(0, 0, 0), 4},  {Vector3f(5, 0, 0), 5},
                 {Vector3f(-5, 0, -5), 6}, {Vector3f(0, 0, -5), 7}, {Vector3f(5, 0, -5), 8}};
    for (const auto& c : cases)
        EXPECT_EQ(TreeRenderer::ComputeViewCode(c.camera, box), c.code) << c.code;

    // One row of trees along x, far away: a single cell drawn as one billboard mesh whose quads run from the tree
    // farthest from the camera to the nearest.
    TerrainData* forest = Forest(Row(20, 0.9f, 0.1f, 0.3f));
    TreeRenderer renderer(&forest->GetTreeDatabase(), Vector3f(0, 0, 0), -1);
    Render(renderer, Vector3f(400.0f, 2.0f, 0.0f), 10.0f, 5000.0f, 0.0f, 50);
    ASSERT_EQ(renderer.GetCellBillboards().size(), 1u);
    const TreeCell* cell = renderer.GetCellBillboards()[0];
    EXPECT_EQ(cell->viewCode, 8);
    Mesh::TemporaryIndexContainer indices(kMemTempAlloc);
    cell->billboardMesh->GetTriangles(indices);
    ASSERT_EQ(indices.size(), 20u * 6);
    // The camera is at +x and -z: the tree of smallest x (list index 0) comes first.
    EXPECT_EQ(indices[0], 0u);
    EXPECT_EQ(indices[6 * 19], 4u * 19);
}

TEST_F(TreeRendererTest, FarBillboardsAreSplitAndBadTreesSkipped)
{
    // 20000 individual billboards need two meshes of 16-bit indices.
    std::vector<Vector3f> positions;
    for (int i = 0; i < 20000; ++i)
        positions.push_back(Vector3f((i % 200 + 0.5f) / 200.0f, 0.0f, 0.2f + (i / 200) * 0.002f));
    TerrainData* forest = Forest(positions);
    TreeRenderer renderer(&forest->GetTreeDatabase(), Vector3f(0, 0, 0), -1);
    // Within the fade every tree is looked at alone; none may be a mesh, so all are individual billboards.
    Render(renderer, Vector3f(500.0f, 2.0f, -1500.0f), 5000.0f, 5000.0f, 0.0f, 0);
    EXPECT_EQ(renderer.GetFarBillboards().size(), 20000u);
    EXPECT_EQ(renderer.GetFarBillboardMeshCount(), 2);

    // A tree whose prototype index went out of range after the last check is skipped, not drawn from bad data.
    forest->GetTreeDatabase().GetInstances()[0].index = 7;
    renderer.ReloadTrees();
    Render(renderer, Vector3f(500.0f, 2.0f, -1500.0f), 5000.0f, 5000.0f, 0.0f, 100000);
    EXPECT_EQ(renderer.GetMeshTrees().size(), 19999u);
}

TEST_F(TreeRendererTest, ShadowCastersAreTheTreesUpstreamOfTheLightOutsideTheView)
{
    // One tree 20 units behind a camera looking along +z, one in front of it.
    TerrainData* forest = Forest({Vector3f(0.5f, 0, 0.01f), Vector3f(0.5f, 0, 0.06f)});
    TreeRenderer renderer(&forest->GetTreeDatabase(), Vector3f(0, 0, 0), -1);
    const Vector3f camera(500.0f, 2.0f, 30.0f);
    Render(renderer, camera, 50.0f, 100.0f, 0.0f, 10);
    const Matrix4x4f worldToClip = WorldToClip(camera);
    // Light travelling along +z passes the tree behind the camera first: it may shadow the view.
    EXPECT_EQ(renderer.RenderShadowCasters(nullptr, camera, worldToClip, Vector3f(0, 0, 1), 50.0f, 10, 0), 1);
    // Light coming towards the camera throws that tree's shadow away from the view; the tree in view is drawn anyway.
    EXPECT_EQ(renderer.RenderShadowCasters(nullptr, camera, worldToClip, Vector3f(0, 0, -1), 50.0f, 10, 0), 0);
    // No mesh trees allowed, no casters.
    EXPECT_EQ(renderer.RenderShadowCasters(nullptr, camera, worldToClip, Vector3f(0, 0, 1), 50.0f, 0, 0), 0);
}

TEST_F(TreeRendererTest, RemoveTreesShowsWhatTheDatabaseKeeps)
{
    TerrainData* forest = Forest(Row(10, 0.1f, 0.45f, 0.55f));
    TreeRenderer renderer(&forest->GetTreeDatabase(), Vector3f(0, 0, 0), -1);
    // Radius 0.012 around 0.5 holds the trees at 0.495 and 0.505.
    EXPECT_EQ(forest->GetTreeDatabase().RemoveTrees(Vector2f(0.5f, 0.1f), 0.012f, -1), 2);
    renderer.RemoveTrees();
    EXPECT_EQ(renderer.GetRoot()->trees.size(), 8u);
    forest->GetTreeDatabase().RemoveTrees(Vector2f(0.5f, 0.1f), 1.0f, -1);
    renderer.RemoveTrees();
    EXPECT_EQ(renderer.GetRoot(), nullptr);
    Render(renderer, Vector3f(500.0f, 2.0f, 0.0f), 50.0f, 100.0f, 0.0f, 50);
    EXPECT_TRUE(renderer.GetMeshTrees().empty());
}

TEST_F(TreeRendererTest, WithoutUsablePrototypesNothingIsDrawn)
{
    TerrainData* data = NewTerrainData();
    TreeRenderer renderer(&data->GetTreeDatabase(), Vector3f(0, 0, 0), -1);
    EXPECT_FALSE(renderer.IsUsable());
    Render(renderer, Vector3f(0, 0, 0), 10.0f, 100.0f, 0.0f, 10);
    TreeRenderer none(nullptr, Vector3f(0, 0, 0), -1);
    EXPECT_FALSE(none.IsUsable());
}

TEST(ImposterLayoutTest, WidthAndRectsFollowTheAspectRatios)
{
    const float aspects[2] = {2.0f, 0.5f};
    Rectf rects[2];
    const int width = ImposterRenderTexture::ComputeLayout(aspects, 2, rects);
    EXPECT_EQ(width, 512);
    EXPECT_FLOAT_EQ(rects[0].width, 256.0f / 386.0f - 2.0f / 512.0f);
    EXPECT_FLOAT_EQ(rects[1].width, 128.0f / 386.0f - 2.0f / 512.0f);
    EXPECT_FLOAT_EQ(rects[1].x, 256.0f / 386.0f + 1.0f / 512.0f);

    // Eleven full-width images need more than 2048 texels: they are squeezed into 2048.
    std::vector<float> many(11, 1.0f);
    std::vector<Rectf> manyRects(11);
    EXPECT_EQ(ImposterRenderTexture::ComputeLayout(many.data(), 11, manyRects.data()), 2048);
    EXPECT_LT(manyRects[10].x + manyRects[10].width, 1.0f);
}

TEST(ImposterTurnTest, OnlyATurnOfATenthOfADegreeRendersAgain)
{
    const float degree = kPI / 180.0f;
    EXPECT_TRUE(ImposterRenderTexture::TurnedEnough(kInfinity, kInfinity, 0.0f, 0.0f));
    // Measured from the angles of the last rendering, in pitch and in yaw.
    for (const float turn : {0.05f, 0.09f})
    {
        EXPECT_FALSE(ImposterRenderTexture::TurnedEnough(0.3f, 1.0f, 0.3f, 1.0f + turn * degree)) << turn;
        EXPECT_FALSE(ImposterRenderTexture::TurnedEnough(0.3f, 1.0f, 0.3f - turn * degree, 1.0f)) << turn;
    }
    for (const float turn : {0.11f, 0.2f})
    {
        EXPECT_TRUE(ImposterRenderTexture::TurnedEnough(0.3f, 1.0f, 0.3f, 1.0f + turn * degree)) << turn;
        EXPECT_TRUE(ImposterRenderTexture::TurnedEnough(0.3f, 1.0f, 0.3f - turn * degree, 1.0f)) << turn;
    }
    // Across the wrap from just below 2 pi to just above 0 the turn is small.
    EXPECT_FALSE(ImposterRenderTexture::TurnedEnough(0.0f, 2.0f * kPI - 0.0001f, 0.0f, 0.0001f));
    EXPECT_TRUE(ImposterRenderTexture::TurnedEnough(0.0f, 0.0f, -0.002f, 0.0f));
}

TEST_F(TreeRendererTest, BillboardFactorsFollowThePitch)
{
    TerrainData* forest = Forest(Row(2, 0.5f));
    ImposterRenderTexture imposter(forest->GetTreeDatabase());
    // One image of aspect 1.9 / 3: 1 + 162 texels, nearest to 128.
    EXPECT_EQ(imposter.GetTextureWidth(), 128);
    float c = 0.0f, v = 0.0f;
    imposter.UpdateImposters(nullptr, 30.0f * kPI / 180.0f, 0.0f);
    imposter.GetBillboardFactors(c, v);
    EXPECT_FLOAT_EQ(v, 0.1f);
    EXPECT_NEAR(c, 1.0f - std::cos(30.0f * kPI / 180.0f), 1e-6f);
    imposter.UpdateImposters(nullptr, 90.0f * kPI / 180.0f, 0.0f);
    imposter.GetBillboardFactors(c, v);
    EXPECT_NEAR(v, 1.0f, 1e-6f);
    // A pitch past 90 degrees counts as looking up by the rest of the turn.
    imposter.UpdateImposters(nullptr, 330.0f * kPI / 180.0f, 0.0f);
    imposter.GetBillboardFactors(c, v);
    EXPECT_FLOAT_EQ(v, 0.1f);
}
