#include "Runtime/Filters/Mesh/ChunkedDwordArray.h"
#include "Runtime/Filters/Mesh/RadixRanker.h"
#include "Runtime/Filters/Mesh/Stripifier.h"
#include "Runtime/Geometry/TriangleStripifier.h"
#include "Runtime/Geometry/TriangleStrips.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <numeric>
#include <optional>
#include <random>
#include <vector>

namespace
{
using Indices = std::vector<UInt32>;
using Triangle = std::array<UInt32, 3>;

// The strip of a triangle list, read as 16-bit or as 32-bit indices; nothing when either step fails.
std::optional<Indices> StripOf(const Indices& triangles, bool sixteenBit)
{
    const std::vector<UInt16> narrow(triangles.begin(), triangles.end());
    Stripifier stripifier;
    TriangleStripifierResult result = {};
    const UInt32 count = UInt32(triangles.size() / 3);
    const bool made =
        sixteenBit ? stripifier.Init(narrow.data(), nullptr, count) : stripifier.Init(nullptr, triangles.data(), count);
    if (!made || !stripifier.Strip(result))
        return std::nullopt;
    EXPECT_EQ(result.stripCount, 1u);
    return Indices(result.stripIndices, result.stripIndices + result.stripLengths[0]);
}

// The triangle rotated so that its smallest index comes first: the same triangle with the same winding compares
// equal, the flipped one does not.
Triangle Canonical(UInt32 a, UInt32 b, UInt32 c)
{
    if (b < a && b < c)
        return {b, c, a};
    if (c < a && c < b)
        return {c, a, b};
    return {a, b, c};
}

std::vector<Triangle> SortedTriangles(const Indices& list)
{
    std::vector<Triangle> triangles;
    for (std::size_t i = 0; i + 2 < list.size(); i += 3)
        triangles.push_back(Canonical(list[i], list[i + 1], list[i + 2]));
    std::sort(triangles.begin(), triangles.end());
    return triangles;
}

// ---------------------------------------------------------------------------------------------------------------------

struct OutputCase
{
    const char* name;
    Indices triangles;
    Indices strip;
};

const OutputCase kOutputCases[] = {
    // The reversed strip 2 1 0 is wound backwards: its last two vertices swap.
    {"SingleTriangle", {0, 1, 2}, {2, 0, 1}},
    {"TwoTrianglesOnOneEdge", {0, 1, 2, 2, 1, 3}, {3, 2, 1, 0}},
    // 3 + 2 repeated vertices + 1 for parity + 3.
    {"SeparateTrianglesJoin", {0, 1, 2, 3, 4, 5}, {2, 0, 1, 1, 5, 5, 5, 3, 4}},
    // Both have no neighbour: the one listed first starts the first strip.
    {"EqualDegreesKeepListOrder", {3, 4, 5, 0, 1, 2}, {5, 3, 4, 4, 2, 2, 2, 0, 1}},
    // The middle triangle has two neighbours and comes last; the outer one listed first starts, and the strip ends
    // on the other side.
    {"FanStartsAtAnOuterTriangle", {0, 1, 2, 0, 2, 3, 0, 3, 4}, {1, 2, 0, 3, 4}},
};

class StripifierOutputs : public testing::TestWithParam<OutputCase>
{
};

TEST_P(StripifierOutputs, GivesTheExpectedStripFromEitherIndexWidth)
{
    const OutputCase& c = GetParam();
    for (bool sixteenBit : {true, false})
    {
        SCOPED_TRACE(sixteenBit ? "16-bit" : "32-bit");
        const std::optional<Indices> strip = StripOf(c.triangles, sixteenBit);
        ASSERT_TRUE(strip.has_value());
        EXPECT_EQ(*strip, c.strip);
    }
}

INSTANTIATE_TEST_SUITE_P(Stripifier, StripifierOutputs, testing::ValuesIn(kOutputCases),
                         [](const testing::TestParamInfo<OutputCase>& info) { return info.param.name; });

TEST(StripifierInit, FailsOnAnEdgeOfThreeTrianglesAndOnMissingInput)
{
    Stripifier stripifier;
    const UInt32 threeOnOneEdge[] = {0, 1, 2, 1, 0, 3, 0, 1, 4};
    EXPECT_FALSE(stripifier.Init(nullptr, threeOnOneEdge, 3));
    TriangleStripifierResult result = {};
    EXPECT_FALSE(stripifier.Strip(result));

    const UInt16 triangle16[] = {0, 1, 2};
    const UInt32 triangle32[] = {0, 1, 2};
    EXPECT_FALSE(stripifier.Init(nullptr, nullptr, 1));
    EXPECT_FALSE(stripifier.Init(triangle16, triangle32, 1));
    EXPECT_FALSE(stripifier.Init(triangle16, nullptr, 0));
    EXPECT_FALSE(stripifier.Init(triangle16, nullptr, FaceAdjacency::kMaxFaces + 1));

    // A failed Init leaves nothing behind from an earlier success.
    ASSERT_TRUE(stripifier.Init(triangle16, nullptr, 1));
    EXPECT_FALSE(stripifier.Init(nullptr, threeOnOneEdge, 3));
    EXPECT_FALSE(stripifier.Strip(result));
}

TEST(StripifierInit, LinksEachEdgeToTheNeighbourAndItsEdgeNumber)
{
    // Face 1 meets face 0's edge 2 (vertices 1, 2) with its own edge 1 (vertices 0 and 2 of face 1: 2, 1).
    FaceAdjacency adjacency;
    const UInt32 triangles[] = {0, 1, 2, 2, 3, 1};
    ASSERT_TRUE(adjacency.Build(nullptr, triangles, 2));
    const AdjacentFace* faces = adjacency.GetFaces();
    EXPECT_EQ(faces[0].links[0], AdjacentFace::kNoNeighbour);
    EXPECT_EQ(faces[0].links[1], AdjacentFace::kNoNeighbour);
    EXPECT_EQ(faces[0].links[2], 1u | (1u << 30));
    EXPECT_EQ(faces[1].links[1], 0u | (2u << 30));
    EXPECT_EQ(faces[1].Degree(), 1);
}

TEST(StripifierDegenerate, TrianglesWithARepeatedIndexDrawNothingAndLeaveTheOthersWhole)
{
    // Each collapsed triangle meets itself along its doubled edge.
    const Indices triangles = {5, 5, 6, 0, 1, 2, 7, 8, 7, 2, 1, 3};
    const std::optional<Indices> strip = StripOf(triangles, true);
    ASSERT_TRUE(strip.has_value());
    const std::vector<UInt16> strip16(strip->begin(), strip->end());
    Indices expanded(3 * StripTriangleCount(strip16.data(), int(strip16.size())));
    StripToTriangleList(strip16.data(), int(strip16.size()), expanded.data());
    EXPECT_EQ(SortedTriangles(expanded), SortedTriangles({0, 1, 2, 2, 1, 3}));

    // A point has the same edge three times over.
    EXPECT_FALSE(StripOf({0, 1, 2, 9, 9, 9}, true).has_value());
}

TEST(StripifierReuse, StripsASecondListAfterTheFirst)
{
    Stripifier stripifier;
    TriangleStripifierResult result = {};
    const UInt32 quad[] = {0, 1, 2, 2, 1, 3};
    ASSERT_TRUE(stripifier.Init(nullptr, quad, 2));
    ASSERT_TRUE(stripifier.Strip(result));
    ASSERT_TRUE(stripifier.Strip(result)); // again over the same adjacency
    EXPECT_EQ(Indices(result.stripIndices, result.stripIndices + result.stripLengths[0]), (Indices{3, 2, 1, 0}));

    const UInt32 triangle[] = {7, 8, 9};
    ASSERT_TRUE(stripifier.Init(nullptr, triangle, 1));
    ASSERT_TRUE(stripifier.Strip(result));
    EXPECT_EQ(Indices(result.stripIndices, result.stripIndices + result.stripLengths[0]), (Indices{9, 7, 8}));
    stripifier.Reset();
    EXPECT_FALSE(stripifier.Strip(result));
}

// ---------------------------------------------------------------------------------------------------------------------
// Random manifold meshes: the strip, expanded window by window, must give back exactly the triangles of the list,
// each with its winding.

enum SurfaceKind
{
    kGrid,     // open sheet
    kCylinder, // wraps around in x
    kTorus,    // closed: every edge has two faces
    kTwoGrids, // two separate sheets
};

struct SurfaceCase
{
    const char* name;
    SurfaceKind kind;
    UInt32 width, height;
    UInt32 seed;
    bool flipSome; // turn some triangles over, so neighbours disagree on winding
};

const SurfaceCase kSurfaceCases[] = {
    {"QuadStrip", kGrid, 40, 1, 1, false},    {"SmallGrid", kGrid, 3, 3, 2, false},
    {"WideGrid", kGrid, 30, 7, 3, false},     {"SquareGrid", kGrid, 24, 24, 4, false},
    {"Cylinder", kCylinder, 12, 9, 5, false}, {"Torus", kTorus, 10, 8, 6, false},
    {"TwoGrids", kTwoGrids, 9, 6, 7, false},  {"GridFlipped", kGrid, 16, 12, 8, true},
    {"TorusFlipped", kTorus, 7, 6, 9, true},
};

UInt32 Random(std::mt19937& random, UInt32 bound)
{
    return UInt32(random() % bound);
}

template <typename T> void Shuffle(std::vector<T>& values, std::mt19937& random)
{
    for (std::size_t i = values.size(); i > 1; --i)
        std::swap(values[i - 1], values[Random(random, UInt32(i))]);
}

// One sheet of width x height quads, each split along a random diagonal with both halves wound alike.
void AddSheet(std::vector<Triangle>& triangles, UInt32 firstVertex, UInt32 width, UInt32 height, bool wrapX, bool wrapY,
              std::mt19937& random)
{
    const UInt32 columns = wrapX ? width : width + 1;
    const UInt32 rows = wrapY ? height : height + 1;
    auto vertex = [&](UInt32 x, UInt32 y) { return firstVertex + (y % rows) * columns + (x % columns); };
    for (UInt32 y = 0; y < height; ++y)
        for (UInt32 x = 0; x < width; ++x)
        {
            const UInt32 a = vertex(x, y), b = vertex(x + 1, y), c = vertex(x, y + 1), d = vertex(x + 1, y + 1);
            if (Random(random, 2) == 0)
            {
                triangles.push_back({a, b, c});
                triangles.push_back({c, b, d});
            }
            else
            {
                triangles.push_back({a, b, d});
                triangles.push_back({a, d, c});
            }
        }
}

// The surface's triangles in random order, each rotated at random, over randomly renumbered vertices.
Indices MakeSurface(const SurfaceCase& c)
{
    std::mt19937 random(c.seed);
    std::vector<Triangle> triangles;
    UInt32 vertexCount = (c.width + 1) * (c.height + 1);
    switch (c.kind)
    {
    case kGrid:
        AddSheet(triangles, 0, c.width, c.height, false, false, random);
        break;
    case kCylinder:
        AddSheet(triangles, 0, c.width, c.height, true, false, random);
        break;
    case kTorus:
        AddSheet(triangles, 0, c.width, c.height, true, true, random);
        break;
    case kTwoGrids:
        AddSheet(triangles, 0, c.width, c.height, false, false, random);
        AddSheet(triangles, vertexCount, c.height, c.width, false, false, random);
        vertexCount *= 2;
        break;
    }

    std::vector<UInt32> renumber(vertexCount);
    std::iota(renumber.begin(), renumber.end(), 0u);
    Shuffle(renumber, random);
    Shuffle(triangles, random);
    Indices list;
    for (const Triangle& t : triangles)
    {
        const UInt32 turn = Random(random, 3);
        Triangle rotated = {t[turn], t[(turn + 1) % 3], t[(turn + 2) % 3]};
        if (c.flipSome && Random(random, 4) == 0)
            std::swap(rotated[1], rotated[2]);
        for (UInt32 v : rotated)
            list.push_back(renumber[v]);
    }
    return list;
}

class StripifierSurfaces : public testing::TestWithParam<SurfaceCase>
{
};

TEST_P(StripifierSurfaces, StripExpandsToTheSameTrianglesWithTheSameWinding)
{
    const Indices triangles = MakeSurface(GetParam());
    const std::optional<Indices> strip = StripOf(triangles, true);
    ASSERT_TRUE(strip.has_value());

    const std::vector<UInt16> strip16(strip->begin(), strip->end());
    ASSERT_EQ(StripTriangleCount(strip16.data(), int(strip16.size())), int(triangles.size() / 3));
    Indices expanded(triangles.size());
    StripToTriangleList(strip16.data(), int(strip16.size()), expanded.data());
    EXPECT_EQ(SortedTriangles(expanded), SortedTriangles(triangles));
}

INSTANTIATE_TEST_SUITE_P(Stripifier, StripifierSurfaces, testing::ValuesIn(kSurfaceCases),
                         [](const testing::TestParamInfo<SurfaceCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------------------------------------
// The strip builder of the geometry code, through the registered hooks.

class StripifierHooks : public testing::Test
{
protected:
    void SetUp() override { InstallMeshStripifier(); }
    void TearDown() override { SetTriangleStripifierHooks(nullptr); }
};

TEST_F(StripifierHooks, BuildTriangleStripMakesOneStripOrLeavesTheOutput)
{
    dynamic_array<UInt32> strip;
    const UInt16 quad[] = {0, 1, 2, 2, 1, 3};
    ASSERT_TRUE(BuildTriangleStrip(quad, 6, strip));
    EXPECT_EQ(Indices(strip.begin(), strip.end()), (Indices{3, 2, 1, 0}));
    EXPECT_EQ(strip.capacity(), 4u);

    // Separate triangles are joined into one strip too.
    const UInt16 apart[] = {0, 1, 2, 3, 4, 5};
    ASSERT_TRUE(BuildTriangleStrip(apart, 6, strip));
    EXPECT_EQ(Indices(strip.begin(), strip.end()), (Indices{2, 0, 1, 1, 5, 5, 5, 3, 4}));

    const UInt16 threeOnOneEdge[] = {0, 1, 2, 1, 0, 3, 0, 1, 4};
    EXPECT_FALSE(BuildTriangleStrip(threeOnOneEdge, 9, strip));
    EXPECT_FALSE(BuildTriangleStrip(quad, 0, strip));
    EXPECT_EQ(Indices(strip.begin(), strip.end()), (Indices{2, 0, 1, 1, 5, 5, 5, 3, 4}));
}

// ---------------------------------------------------------------------------------------------------------------------

Indices Ranks(const RadixRanker& ranker, UInt32 count)
{
    return Indices(ranker.GetRanks(), ranker.GetRanks() + count);
}

TEST(RadixRanker, ChainedSortsOrderByTheLastKeyThenTheEarlierOnes)
{
    // Small ranges give many ties; the signed key spans negative and positive values in every byte.
    std::mt19937 random(11);
    const UInt32 count = 3000;
    Indices minor(count), major(count);
    for (UInt32 i = 0; i < count; ++i)
    {
        minor[i] = random() % 5;
        major[i] = UInt32(SInt32(random() % 7 - 3) * 0x01010101);
    }
    RadixRanker ranker(kMemGeometry);
    ASSERT_TRUE(ranker.Sort(minor.data(), count, kRadixUnsigned));
    ASSERT_TRUE(ranker.Sort(major.data(), count, kRadixSigned));

    Indices expected(count);
    std::iota(expected.begin(), expected.end(), 0u);
    std::stable_sort(expected.begin(), expected.end(),
                     [&](UInt32 a, UInt32 b)
                     {
                         if (major[a] != major[b])
                             return SInt32(major[a]) < SInt32(major[b]);
                         return minor[a] < minor[b];
                     });
    EXPECT_EQ(Ranks(ranker, count), expected);
}

struct RankCase
{
    const char* name;
    Indices previous; // a first sort (unsigned), or none
    Indices keys;
    RadixKeyType type;
    Indices ranks;
};

const RankCase kRankCases[] = {
    {"SignedPutsNegativesFirst",
     {},
     {5, UInt32(-1), UInt32(INT_MIN), UInt32(INT_MAX), 0, UInt32(-300)},
     kRadixSigned,
     {2, 5, 1, 4, 0, 3}},
    {"UnsignedPutsHighBitLast",
     {},
     {5, UInt32(-1), UInt32(INT_MIN), UInt32(INT_MAX), 0},
     kRadixUnsigned,
     {4, 0, 3, 2, 1}},
    // In order for a signed reading, out of order for an unsigned one, and the other way round.
    {"SignedInOrderStays", {}, {UInt32(-2), UInt32(-1), 0, 1}, kRadixSigned, {0, 1, 2, 3}},
    {"UnsignedInOrderIsSignedOutOfOrder", {}, {0, 1, UInt32(-1)}, kRadixSigned, {2, 0, 1}},
    // Keys in index order but not in the order of the previous ranks must still be sorted.
    {"OrderIsCheckedInRankOrder", {3, 2, 1, 0}, {0, 1, 2, 3}, kRadixUnsigned, {0, 1, 2, 3}},
    // Keys already in rank order keep the previous ranks, ties included.
    {"InOrderKeepsPreviousRanks", {2, 0, 1, 0}, {1, 0, 1, 0}, kRadixUnsigned, {1, 3, 2, 0}},
    {"OnlyTheTopByteDiffers", {}, {0x03000000, 0x01000000, 0x02000000}, kRadixUnsigned, {1, 2, 0}},
    // A sort of another number of keys starts afresh: ranks of five keys would index past three.
    {"OtherCountStartsAfresh", {4, 3, 2, 1, 0}, {1, 1, 0}, kRadixUnsigned, {2, 0, 1}},
};

class RadixRankerCases : public testing::TestWithParam<RankCase>
{
};

TEST_P(RadixRankerCases, RanksTheKeys)
{
    const RankCase& c = GetParam();
    RadixRanker ranker(kMemGeometry);
    if (!c.previous.empty())
    {
        ASSERT_TRUE(ranker.Sort(c.previous.data(), UInt32(c.previous.size()), kRadixUnsigned));
    }
    ASSERT_TRUE(ranker.Sort(c.keys.data(), UInt32(c.keys.size()), c.type));
    EXPECT_EQ(Ranks(ranker, UInt32(c.keys.size())), c.ranks);
}

INSTANTIATE_TEST_SUITE_P(RadixRanker, RadixRankerCases, testing::ValuesIn(kRankCases),
                         [](const testing::TestParamInfo<RankCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------------------------------------

TEST(StripifierChunkedDwordArray, CollapsesValuesAddedAcrossChunksInOrder)
{
    // 4096 bytes hold 1024 values, the next chunk 2048: this spans three chunks, one block straddling two.
    ChunkedDwordArray array(kMemGeometry);
    EXPECT_TRUE(array.Collapse());
    EXPECT_EQ(array.GetCollapsed(), nullptr);

    Indices expected;
    for (UInt32 i = 0; i < 1000; ++i)
    {
        ASSERT_TRUE(array.Add(i * 7));
        expected.push_back(i * 7);
    }
    Indices block(2500);
    std::iota(block.begin(), block.end(), 100000u);
    ASSERT_TRUE(array.Add(block.data(), UInt32(block.size())));
    expected.insert(expected.end(), block.begin(), block.end());
    ASSERT_TRUE(array.Add(42));
    expected.push_back(42);

    ASSERT_EQ(array.GetCount(), expected.size());
    ASSERT_TRUE(array.Collapse());
    EXPECT_EQ(Indices(array.GetCollapsed(), array.GetCollapsed() + array.GetCount()), expected);

    array.Clear();
    EXPECT_EQ(array.GetCount(), 0u);
    EXPECT_EQ(array.GetCollapsed(), nullptr);
}
} // namespace
