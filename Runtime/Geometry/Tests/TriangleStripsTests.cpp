/*
 * Covers both directions between triangle strips and triangle lists. Expansion is driven by a
 * table that checks the triangle count and the 16-bit and 32-bit outputs against one expected
 * list. Building a strip goes through globally installed hooks, so a fixture installs a scripted
 * stripifier before each test and removes it afterwards. Those tests check what the stripifier was
 * given, that it is released, and that the caller's array changes only on success.
 */
#include "Runtime/Geometry/TriangleStripifier.h"
#include "Runtime/Geometry/TriangleStrips.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace
{
using Indices16 = std::vector<std::uint16_t>;
using Indices32 = std::vector<std::uint32_t>;
using Array32 = dynamic_array<std::uint32_t>;

Array32 MakeArray(const Indices32& values)
{
    Array32 array;
    array.assign(values.data(), values.data() + values.size());
    return array;
}

Indices32 ToVector(const Array32& array)
{
    return Indices32(array.begin(), array.end());
}

struct StripCase
{
    const char* name;
    Indices16 strip;
    Indices16 triangles;
};

// A strip of n indices has n - 2 windows of three. Odd windows swap their first two indices to
// keep the winding, and a window with any two equal indices yields nothing. In JoinedStrips
// windows 1 to 4 are degenerate, and window 5, (3, 4, 5), is odd and comes out as 4, 3, 5.
const StripCase kStripCases[] = {
    {"Empty", {}, {}},
    {"OneIndex", {7}, {}},
    {"TwoIndices", {7, 8}, {}},
    {"OneTriangle", {0, 1, 2}, {0, 1, 2}},
    {"EvenLengthSwapsOddWindow", {0, 1, 2, 3}, {0, 1, 2, 2, 1, 3}},
    {"OddLength", {0, 1, 2, 3, 4}, {0, 1, 2, 2, 1, 3, 2, 3, 4}},
    // Windows 1 and 2 are degenerate but still count for the parity of windows 3 and 4.
    {"RepeatedIndexKeepsParity", {0, 1, 2, 2, 3, 4, 5}, {0, 1, 2, 3, 2, 4, 3, 4, 5}},
    {"JoinedStrips", {0, 1, 2, 2, 3, 3, 4, 5}, {0, 1, 2, 4, 3, 5}},
    {"FirstEqualsLast", {0, 1, 0}, {}},
    {"AllDegenerate", {4, 4, 4, 4, 4}, {}},
};

class StripCaseTest : public testing::TestWithParam<StripCase>
{
};

TEST_P(StripCaseTest, CountsAndExpandsNonDegenerateWindowsWithAlternatingWinding)
{
    const StripCase& c = GetParam();
    const int count = int(c.strip.size());
    // For the Empty case the strip's data pointer may be null, so a count of 0 has to work without
    // reading it.
    EXPECT_EQ(StripTriangleCount(c.strip.data(), count) * 3, int(c.triangles.size()));

    // A sentinel after the expected output shows that nothing is written past the returned end.
    Indices16 list16(c.triangles.size() + 1, 0xBEEF);
    std::uint16_t* end16 = StripToTriangleList(c.strip.data(), count, list16.data());
    EXPECT_EQ(end16 - list16.data(), std::ptrdiff_t(c.triangles.size()));
    EXPECT_EQ(list16.back(), 0xBEEF);
    list16.pop_back();
    EXPECT_EQ(list16, c.triangles);

    // This list has the exact size, with no room for a sentinel; the returned end shows how much
    // was written.
    Indices32 list32(c.triangles.size());
    std::uint32_t* end32 = StripToTriangleList(c.strip.data(), count, list32.data());
    EXPECT_EQ(end32 - list32.data(), std::ptrdiff_t(c.triangles.size()));
    EXPECT_EQ(list32, Indices32(c.triangles.begin(), c.triangles.end()));
}

// The case names become part of the test names, so they must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(TriangleStrips, StripCaseTest, testing::ValuesIn(kStripCases),
                         [](const testing::TestParamInfo<StripCase>& info) { return info.param.name; });

TEST(TriangleStripsTest, AppendStripAsTriangles32KeepsWhatTheArrayHeld)
{
    const Indices16 strip = {0, 1, 2, 2, 3, 4, 5};
    Array32 triangles = MakeArray({9, 9, 9});
    AppendStripAsTriangles32(strip.data(), int(strip.size()), triangles);
    EXPECT_EQ(ToVector(triangles), (Indices32{9, 9, 9, 0, 1, 2, 3, 2, 4, 3, 4, 5}));

    // Two indices form no window, so the size stays at 3 + 9 = 12.
    AppendStripAsTriangles32(strip.data(), 2, triangles);
    EXPECT_EQ(triangles.size(), 12u);
}

// 65535 is an ordinary vertex index here, not a strip restart marker, and must widen to 32 bits
// without changing sign.
TEST(TriangleStripsTest, StripIndicesUseTheFullSixteenBitRange)
{
    const Indices16 strip = {65535, 65534, 0, 1};
    Array32 triangles;
    AppendStripAsTriangles32(strip.data(), int(strip.size()), triangles);
    EXPECT_EQ(ToVector(triangles), (Indices32{65535, 65534, 0, 0, 65534, 1}));
}

// A scripted stand-in for the mesh layer's stripifier: it answers with a fixed result and records its calls.
struct ScriptedStripifier final : TriangleStripifier
{
    bool createSucceeds = true;
    bool computeSucceeds = true;
    Indices32 lengths;
    Indices32 indices;

    TriangleStripifierInput seenInput = {};
    int creates = 0;
    int releases = 0;

    bool Create(const TriangleStripifierInput& input) override
    {
        ++creates;
        seenInput = input;
        return createSucceeds;
    }
    bool Compute(TriangleStripifierResult& result) override
    {
        // The result points into this object's vectors, so they must not change while the caller
        // is still reading it.
        result = {std::uint32_t(lengths.size()), lengths.data(), indices.data()};
        return computeSucceeds;
    }
    // Only counts the call: the object is a member of the fixture and must not be deleted here.
    void Release() override { ++releases; }
};

// The hook table is static and built once, while each test has its own fixture, so the hook finds
// the current stripifier through this pointer.
ScriptedStripifier* s_Scripted = nullptr;

class BuildTriangleStripTest : public testing::Test
{
protected:
    void SetUp() override
    {
        s_Scripted = &m_Stripifier;
        static const TriangleStripifierHooks kHooks = {[]() -> TriangleStripifier* { return s_Scripted; }};
        SetTriangleStripifierHooks(&kHooks);
    }
    void TearDown() override
    {
        // The hooks go first, so that they are never installed with a null or dead stripifier
        // behind them.
        SetTriangleStripifierHooks(nullptr);
        s_Scripted = nullptr;
    }

    ScriptedStripifier m_Stripifier;
    // Seven indices make two whole triangles; the trailing 5 belongs to none and must be left out.
    const Indices16 m_TwoTriangles = {0, 1, 2, 2, 1, 3, 5};
    const Indices32 m_Previous = {42, 43};
};

TEST_F(BuildTriangleStripTest, OneStripReplacesTheOutputWithExactCapacity)
{
    m_Stripifier.lengths = {4};
    m_Stripifier.indices = {0, 1, 2, 3};
    Array32 strip = MakeArray(m_Previous);
    // The spare room shows that the old capacity is not kept: the result must end with exactly 4.
    strip.reserve(100);

    ASSERT_TRUE(BuildTriangleStrip(m_TwoTriangles.data(), int(m_TwoTriangles.size()), strip));
    EXPECT_EQ(ToVector(strip), (Indices32{0, 1, 2, 3}));
    EXPECT_EQ(strip.capacity(), 4u);
    EXPECT_EQ(strip.label(), TempLabelOf(kMemGeometry));
    // The stripifier sees whole triangles only, from the caller's indices, with no options.
    EXPECT_EQ(m_Stripifier.seenInput.triangleCount, 2);
    EXPECT_EQ(m_Stripifier.seenInput.indices, m_TwoTriangles.data());
    EXPECT_EQ(m_Stripifier.seenInput.options, 0u);
    EXPECT_EQ(m_Stripifier.releases, 1);
}

struct StripifierFailure
{
    const char* name;
    bool createSucceeds;
    bool computeSucceeds;
    Indices32 lengths;
    Indices32 indices;
};

// The base fixture already derives from testing::Test, so only the parameter interface is added.
class BuildTriangleStripFailureTest : public BuildTriangleStripTest,
                                      public testing::WithParamInterface<StripifierFailure>
{
};

TEST_P(BuildTriangleStripFailureTest, LeavesTheOutputAloneAndReleasesTheStripifier)
{
    const StripifierFailure& f = GetParam();
    m_Stripifier.createSucceeds = f.createSucceeds;
    m_Stripifier.computeSucceeds = f.computeSucceeds;
    m_Stripifier.lengths = f.lengths;
    m_Stripifier.indices = f.indices;
    Array32 strip = MakeArray(m_Previous);

    EXPECT_FALSE(BuildTriangleStrip(m_TwoTriangles.data(), int(m_TwoTriangles.size()), strip));
    EXPECT_EQ(ToVector(strip), m_Previous);
    EXPECT_EQ(m_Stripifier.creates, 1);
    // Release is due exactly once even when Create has failed.
    EXPECT_EQ(m_Stripifier.releases, 1);
}

// Success needs exactly one strip, so two strips fail just as none does, even though both calls
// succeed.
const StripifierFailure kStripifierFailures[] = {
    {"AdjacencyFails", false, true, {3}, {0, 1, 2}},
    {"ComputeFails", true, false, {3}, {0, 1, 2}},
    {"TwoDisconnectedStrips", true, true, {3, 3}, {0, 1, 2, 3, 4, 5}},
    {"NoStrip", true, true, {}, {}},
};

INSTANTIATE_TEST_SUITE_P(TriangleStrips, BuildTriangleStripFailureTest, testing::ValuesIn(kStripifierFailures),
                         [](const testing::TestParamInfo<StripifierFailure>& info) { return info.param.name; });

// Runs without the fixture, so it sets the hooks itself and clears them at the end for later
// tests. Missing hooks and a hook that returns null must both fail and leave the array as it was.
TEST(TriangleStripsTest, BuildTriangleStripFailsWithoutAStripifier)
{
    const Indices16 triangle = {0, 1, 2};
    Array32 strip = MakeArray({7});
    SetTriangleStripifierHooks(nullptr);
    EXPECT_FALSE(BuildTriangleStrip(triangle.data(), 3, strip));

    static const TriangleStripifierHooks kMakesNone = {[]() -> TriangleStripifier* { return nullptr; }};
    SetTriangleStripifierHooks(&kMakesNone);
    EXPECT_FALSE(BuildTriangleStrip(triangle.data(), 3, strip));
    SetTriangleStripifierHooks(nullptr);
    EXPECT_EQ(ToVector(strip), Indices32{7});
}
} // namespace
