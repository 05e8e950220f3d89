/*
 * Checks the tree list and the prototypes of a terrain asset through its TreeDatabase. Trees refer
 * to prototypes by index, and their positions are fractions of the terrain's size, so the tests
 * cover how both are kept in range, how trees are added and removed, and what is derived from each
 * prefab. Problems with prefabs show up as log messages, which the tests count.
 */
#include "Runtime/Terrain/TreeDatabase.h"

#include "Runtime/Terrain/Tests/TerrainTestSupport.h"
#include "Testing/LogCapture.h"
#include "Testing/Serialize/TransferRoundTrip.h"

#include <vector>

using namespace transfertest;

namespace
{
constexpr const char* kSource = "Runtime/Terrain/TreeDatabase";

using TreeDatabaseTest = TerrainPrefabTest;

// The height stays 0 here; AddTree replaces it with the ground's.
TreeInstance PlacedTree(float x, float z, int index)
{
    TreeInstance tree;
    tree.position = Vector3f(x, 0.0f, z);
    tree.index = index;
    return tree;
}
} // namespace

TEST_F(TreeDatabaseTest, ValidateTreesClampsPositionsAndPrototypeIndices)
{
    TerrainData* data = NewTerrainData();
    TreeDatabase& trees = data->GetTreeDatabase();
    // Written straight into the list, so nothing has corrected the bad values before ValidateTrees
    // runs.
    trees.GetInstances() = {PlacedTree(-0.5f, 1.5f, 7), PlacedTree(0.5f, 0.25f, -3), PlacedTree(0.1f, 0.2f, 1)};
    trees.GetTreePrototypes().resize(3);
    trees.ValidateTrees();
    const EngineVector<TreeInstance>& stored = trees.GetInstances();
    EXPECT_EQ(stored[0].position, Vector3f(0.0f, 0.0f, 1.0f));
    // With three prototypes the valid indices are 0 to 2: 7 is lowered to 2 and -3 raised to 0.
    EXPECT_EQ(stored[0].index, 2);
    EXPECT_EQ(stored[1].index, 0);
    EXPECT_EQ(stored[2].index, 1);
    trees.GetTreePrototypes().clear();
    // Without prototypes no index is valid, so even a tree that had index 0 gets -1. The reference
    // in stored sees the change.
    trees.ValidateTrees();
    for (const TreeInstance& tree : stored)
        EXPECT_EQ(tree.index, -1);
}

TEST_F(TreeDatabaseTest, AddAndRemoveTrees)
{
    TerrainData* data = NewTerrainData();
    data->GetHeightmap().SetSize(Vector3f(100.0f, 20.0f, 100.0f));
    std::vector<float> heights(33 * 33, 0.5f);
    data->GetHeightmap().SetHeights(0, 0, 33, 33, heights.data(), false);
    TreeDatabase& trees = data->GetTreeDatabase();
    trees.GetTreePrototypes().resize(2);
    // Added trees stand on the ground, their height a fraction of the terrain's.
    trees.AddTree(PlacedTree(0.5f, 0.5f, 0));
    trees.AddTree(PlacedTree(0.5f, 0.5f, 1));
    trees.AddTree(PlacedTree(0.52f, 0.5f, 0));
    // The ground is at 0.5 of the height, so the tree stores 0.5 and not the 10 units it stands
    // at.
    EXPECT_NEAR(trees.GetInstances()[0].position.y, 0.5f, 1e-3f);

    // Radius 0 matches only trees exactly at the spot; the prototype index narrows the match; -1 matches any.
    EXPECT_EQ(trees.RemoveTrees(Vector2f(0.5f, 0.5f), 0.0f, 1), 1);
    EXPECT_EQ(trees.RemoveTrees(Vector2f(0.9f, 0.9f), 0.1f, -1), 0);
    EXPECT_EQ(trees.GetInstances().size(), 2u);
    // The remaining trees lie 0 and 0.02 from the spot, both within 0.05.
    EXPECT_EQ(trees.RemoveTrees(Vector2f(0.5f, 0.5f), 0.05f, -1), 2);
    EXPECT_FALSE(trees.HasTreeInstances());

    LogCapture log;
    trees.RemoveTreePrototype(0);
    EXPECT_EQ(log.Count("only implemented in editor", kSource), 1u);
    // The call only logs here; the prototypes must stay as they were.
    EXPECT_EQ(trees.GetTreePrototypes().size(), 2u);
}

TEST_F(TreeDatabaseTest, PrototypeRenderDataAndItsMessages)
{
    // This shader has the BillboardShader tag, a colour and a cutoff; the plain one below has none
    // of them, which shows the fallbacks.
    Material* soft = Material::CreateWithShaderText(
        "Shader \"Test/SoftLeaves\" { Properties { _Color (\"Color\", Color) = (1, 0.5, 0.25, 1) _Cutoff (\"Cutoff\", "
        "Float) = 0.25 } SubShader { Tags { \"BillboardShader\" = \"Test/TreeBillboard\" } Pass { } } }",
        0);
    Material* plain = Material::CreateWithShaderText("Shader \"Test/Plain\" { SubShader { Pass { } } }", 0);
    Mesh* mesh = TriangleMesh();

    TerrainData* data = NewTerrainData();
    TreeDatabase& trees = data->GetTreeDatabase();
    std::vector<TreePrototype> prototypes(4);
    prototypes[0].prefab = PPtr<GameObject>(Prefab("Oak", mesh, {soft, plain}));
    prototypes[0].bendFactor = 0.5f;
    // Each prototype fails in its own way: a missing material here, no mesh renderer on the next,
    // and no prefab at all on the last, which is left as constructed.
    prototypes[1].prefab = PPtr<GameObject>(Prefab("Pine", mesh, {soft, nullptr}));
    prototypes[2].prefab = PPtr<GameObject>(NewTestGameObject("Stump", false));
    LogCapture log;
    trees.SetTreePrototypes(prototypes.data(), 4);

    EXPECT_EQ(log.Count("The tree Oak must use the Nature/Soft Occlusion shader. Otherwise billboarding/lighting will "
                        "not work correctly.",
                        kSource),
              1u);
    EXPECT_EQ(log.Count("The tree Pine couldn't be instanced because one of the materials is missing", kSource), 1u);
    EXPECT_EQ(
        log.Count("The tree Stump couldn't be instanced because the prefab contains no valid mesh renderer", kSource),
        1u);
    EXPECT_EQ(log.Count("A tree couldn't be loaded because the prefab is missing", kSource), 1u);

    const TreePrototypeRenderData& oak = trees.GetRenderData()[0];
    ASSERT_EQ(oak.materials.size(), 2u);
    EXPECT_EQ(oak.materialColors[0], ColorRGBA(1, 0.5f, 0.25f, 1));
    // 0.5 divided by the cutoff of 0.25 is 2; a material without a cutoff gets 1.
    EXPECT_EQ(oak.halfOverCutoff[0], 2.0f);
    EXPECT_EQ(oak.halfOverCutoff[1], 1.0f);
    // The plain shader names no billboard shader, so its imposter material keeps the shader
    // itself.
    EXPECT_STREQ(oak.imposterMaterials[1]->GetShader()->GetName(), "Test/Plain");
    EXPECT_EQ(oak.treeHeight, 3.0f);
    EXPECT_EQ(oak.treeVisibleHeight, 3.0f);
    EXPECT_FLOAT_EQ(oak.treeWidth, 1.9f);
    EXPECT_EQ(oak.bendFactor, 0.5f);
    // A prototype that failed keeps its slot with empty data, so the indices of the others do not
    // shift.
    EXPECT_TRUE(trees.GetRenderData()[1].materials.empty());
    EXPECT_EQ(trees.GetRenderData()[3].mesh, 0);
}
