#include "Runtime/Visibility/PVSData.h"
#include "Runtime/Visibility/PVSTreeCodes.h"
#include "Runtime/Visibility/Tests/VisibilityTestData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace PVSLayout;

namespace
{
// A full binary tree of about the node count, in level order, shaped at random.
std::vector<UInt8> RandomTreeCodes(UInt32 targetNodes, std::mt19937& random)
{
    std::vector<UInt8> codes{UInt8(random() % 3)};
    UInt32 open = 2; // children still to place
    while (open > 0)
    {
        const bool internal = codes.size() + open < targetNodes && random() % 3 != 0;
        codes.push_back(internal ? UInt8(random() % 3) : UInt8(3));
        open += internal ? 1 : UInt32(-1);
    }
    return codes;
}

TEST(PVSTreeCodes, RankEqualsADirectCountAcrossTheDirectoryBoundaries)
{
    std::mt19937 random(7);
    // Sizes around the 16-, 256- and 65536-node boundaries, including exact multiples of them.
    for (UInt32 target : {1u, 15u, 17u, 255u, 257u, 4097u, 65537u, 140000u})
    {
        const std::vector<UInt8> codes = RandomTreeCodes(target, random);
        const std::vector<UInt32> words = ForgeTreeCodes(codes);
        const PVSTreeCodes tree{reinterpret_cast<const UInt8*>(words.data()), UInt32(codes.size())};
        UInt32 internal = 0;
        for (UInt32 k = 0; k < codes.size(); ++k)
        {
            internal += codes[k] != 3 ? 1 : 0;
            ASSERT_EQ(tree.Rank(k), internal) << "node " << k << " of " << codes.size();
        }
    }
}

TEST(PVSTreeCodes, RootInternalHasChildrenOneAndTwo)
{
    const std::vector<UInt32> words = ForgeTreeCodes({1, 3, 3});
    const PVSTreeCodes tree{reinterpret_cast<const UInt8*>(words.data()), 3};
    EXPECT_EQ(tree.Rank(0), 1u);
    EXPECT_EQ(tree.Code(0), 1u);
    EXPECT_EQ(2 - tree.Rank(2), 1u); // node 2 is leaf 1
}

struct Walk
{
    std::vector<UInt32> words;
    PVSTreeCodes tree;
    TreeWalker walker;
    explicit Walk(const std::vector<UInt8>& codes) : words(ForgeTreeCodes(codes))
    {
        tree = {reinterpret_cast<const UInt8*>(words.data()), UInt32(codes.size())};
        walker.Init();
    }
    // The leaf node holding the point, or -1.
    SInt32 Locate(const float p[3], const float* splits = nullptr, int* depth = nullptr)
    {
        const float low[3] = {0, 0, 0}, high[3] = {2, 2, 2};
        TreeWalkerEntry out;
        std::vector<float> values;
        if (splits != nullptr)
            values.assign(splits, splits + tree.nodeCount);
        if (!walker.Start(tree, low, high, p, out,
                          splits != nullptr ? reinterpret_cast<const UInt8*>(values.data()) : nullptr))
            return -1;
        if (depth != nullptr)
            *depth = out.depth;
        return out.node;
    }
};

TEST(TreeWalker, TieRulesBoundsAndDepthLimit)
{
    Walk walk({0, 3, 3});
    const float onMidpoint[3] = {1, 0.5f, 0.5f}, below[3] = {0.5f, 1, 1}, outside[3] = {2.5f, 1, 1};
    const float onBound[3] = {2, 2, 2}, nan[3] = {std::nanf(""), 1, 1};
    EXPECT_EQ(walk.Locate(onMidpoint), 2); // a point on a midpoint split goes high
    EXPECT_EQ(walk.Locate(below), 1);
    EXPECT_EQ(walk.Locate(outside), -1);
    EXPECT_EQ(walk.Locate(onBound), 2);
    EXPECT_NE(walk.Locate(nan), -1); // NaN counts as inside
    // An explicit split value v places the split at -v; a point on it goes low.
    const float splits[3] = {-1.0f, 0, 0};
    EXPECT_EQ(walk.Locate(onMidpoint, splits), 1);

    Walk empty({});
    EXPECT_EQ(empty.Locate(below), -1);

    // A chain 50 levels deep down the low side: the walk stops at depth 40.
    // Level order of a left-leaning chain: node 0, then per level a (internal, leaf) pair.
    std::vector<UInt8> codes{0};
    for (int level = 1; level < 50; ++level)
        codes.insert(codes.end(), {UInt8(level % 3), 3});
    codes.insert(codes.end(), {3, 3});
    Walk deep(codes);
    const float corner[3] = {0, 0, 0};
    int depth = -1;
    const SInt32 node = deep.Locate(corner, nullptr, &depth);
    EXPECT_EQ(depth, 40);
    EXPECT_NE(deep.tree.Code(UInt32(node)), 3u);
}

TEST(PVSTile, LeafValuesPlainAndPackedAndSplitLeafCells)
{
    for (bool compressed : {false, true})
    {
        ForgedVisibilityData forged = TwoCellData(compressed);
        ForgedVisibilityTile& tile = *forged.tiles[0];
        // Five cells (4-bit packed fields), leaves: cell 4, empty, cell 2 split (alternative 3) by the plane x = 1.5.
        tile.treeCodes = {0, 3, 0, 3, 3};
        tile.cellCount = 5;
        tile.leafCells = {4 << 1, -1, (2 << 1) | 1};
        tile.splitLeaves = {{0, 1, 3}};
        // Counter-clockwise seen from +x: normal +x.
        tile.splitTriangles = {{1.5f, 0, 0, 1.5f, 1, 0, 1.5f, 0, 1}};
        tile.leafRows = {0, -1, 1};
        LoadedData loaded(ForgeVisibilityData(forged));
        ASSERT_NE(loaded.data, nullptr) << loaded.status;
        const UInt8* block = loaded.data->GetTileBlock(0);
        EXPECT_EQ(PVSTile::LeafCount(block), 3u);
        EXPECT_EQ(PVSTile::GetLeafValue(block, 0), 8);
        EXPECT_EQ(PVSTile::GetLeafValue(block, 1), -1);
        EXPECT_EQ(PVSTile::GetLeafValue(block, 2), 5);
        const float inOwn[3] = {1.2f, 0.5f, 0.5f}, onPlane[3] = {1.5f, 0.5f, 0.5f}, beyond[3] = {1.8f, 0.5f, 0.5f};
        EXPECT_EQ(PVSTile::GetLeafCell(block, 2, inOwn), 2);
        EXPECT_EQ(PVSTile::GetLeafCell(block, 2, onPlane), 2); // strictly in front only
        EXPECT_EQ(PVSTile::GetLeafCell(block, 2, beyond), 3);
        EXPECT_EQ(PVSTile::GetLeafCell(block, 1, inOwn), -1);
        EXPECT_EQ(PVSTile::GetLeafCell(block, 0, inOwn), 4);

        // The tile's walker finds leaf 2 for a point in the upper x half's upper y half.
        TreeWalker walker;
        const float point[3] = {1.5f, 0.9f, 0.5f};
        EXPECT_EQ(PVSTile::LocateLeaf(block, walker, point), 2);
    }
    EXPECT_EQ(PVSTile::PackedCellWidth(5), 4u);
    EXPECT_EQ(PVSTile::PackedCellWidth(0), 2u);
}
} // namespace
