/*
 * Checks a heightmap's grid sizes, its 16-bit height storage, the per-patch errors and bounds
 * derived from it, interpolation, and the fallback for damaged stored data. Tests set a resolution
 * first, since it fixes the grid, then a world size and heights, and compare derived values with
 * slow direct calculations made here. Edits reach a recording owner as change flags, which shows
 * when a call notified and when it was refused. Damaged data is produced by a plain struct with
 * the same stored fields, because the real class would not let its sizes disagree.
 */
#include "Runtime/Terrain/Heightmap.h"

#include "Runtime/Dynamics/PhysicMaterial.h"

#include "Testing/LogCapture.h"
#include "Testing/Serialize/StoredLayout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
// The stored fields of a heightmap, free of the checks of the real class.
struct StoredHeightmap
{
    // The stored name given is Heightmap and not the struct's own, as this form stands in for the
    // real class when it is read back.
    DECLARE_SERIALIZE(Heightmap)
    dynamic_array<SInt16> m_Heights;
    dynamic_array<float> m_PrecomputedError;
    // Holds two values per patch, a low and a high, so it is twice as long as the error array.
    dynamic_array<float> m_MinMaxPatchHeights;
    PPtr<PhysicMaterial> m_DefaultPhysicMaterial;
    SInt32 m_Width = 0, m_Height = 0, m_Levels = 0;
    Vector3f m_Scale = Vector3f(1.0f, 1.0f, 1.0f);
};

// The order of the fields and the alignment step have to match what the real class reads. A 33 x
// 33 grid has 1089 two-byte heights, 2178 bytes, which is not a multiple of four, so padding is
// needed before the floats.
template <class TransferFunction> void StoredHeightmap::Transfer(TransferFunction& transfer)
{
    TRANSFER(m_Heights);
    transfer.Align();
    TRANSFER(m_PrecomputedError);
    TRANSFER(m_MinMaxPatchHeights);
    TRANSFER(m_DefaultPhysicMaterial);
    TRANSFER_AS_INT(m_Width);
    TRANSFER_AS_INT(m_Height);
    TRANSFER_AS_INT(m_Levels);
    TRANSFER(m_Scale);
}

// Keeps the flags in the order they arrive, so comparing the whole vector checks the number of
// notifications as well as their kind. Tests clear it after set-up, because SetResolution notifies
// too.
struct RecordingOwner : HeightmapOwner
{
    std::vector<int> flags;
    void HeightmapChanged(int f) override { flags.push_back(f); }
    SInt32 GetHeightmapContextID() const override { return 0; }
};

// A 65 x 65 grid (two levels) with every sample set from f(x, y) in 0..1.
template <class F> void Fill(Heightmap& heightmap, F f)
{
    // The size is read from the heightmap, so this also serves the 33 x 33 grids below. The
    // resolution must be set beforehand.
    const int w = heightmap.GetWidth(), h = heightmap.GetHeight();
    std::vector<float> values(w * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            values[y * w + x] = f(x, y);
    // A failed ASSERT leaves just this helper; the calling test carries on with the old heights.
    ASSERT_TRUE(heightmap.SetHeights(0, 0, w, h, values.data(), false));
}

float Bumps(int x, int y)
{
    // Values stay between 0.25 and 0.83, so nothing is clamped. The modulo term adds jumps between
    // adjacent samples, which gives the coarser levels a clear error to measure.
    return 0.5f + 0.25f * std::sin(x * 0.37f) * std::cos(y * 0.23f) + 0.1f * ((x * 7 + y * 13) % 5) / 5.0f;
}

// The largest difference between the patch's coarse surface (bilinear over every 2^level-th sample) and the samples.
float BruteForceError(const Heightmap& heightmap, int px, int py, int level)
{
    // g is the spacing of the samples a level draws and span the patch's width in samples: level 2
    // has g = 4 and span = 64. At level 0 both fractions below are zero, so the error is zero.
    const int g = 1 << level, span = 16 * g;
    auto sample = [&](int x, int y) { return heightmap.GetHeight(x, y); };
    float largest = 0.0f;
    for (int r = 0; r <= span; ++r)
        for (int c = 0; c <= span; ++c)
        {
            // Finds the coarse cell around the sample, with r running along x and c along y. At
            // level 1, r = 5 lies between offsets 4 and 6 with a = 0.5.
            const int x0 = px * span + (r / g) * g, y0 = py * span + (c / g) * g;
            // On the patch's far edge the next coarse sample would lie outside the patch, and for
            // the last patch outside the grid; the limit folds the cell onto the edge, where the
            // fraction is 0 anyway.
            const int x1 = std::min(x0 + g, px * span + span), y1 = std::min(y0 + g, py * span + span);
            const float a = float(r % g) / g, b = float(c % g) / g;
            const float low = sample(x0, y0) + (sample(x1, y0) - sample(x0, y0)) * a;
            const float high = sample(x0, y1) + (sample(x1, y1) - sample(x0, y1)) * a;
            largest = std::max(largest, std::fabs(low + (high - low) * b - sample(px * span + r, py * span + c)));
        }
    return largest;
}
} // namespace

TEST(HeightmapTest, SetResolutionChoosesPowerOfTwoGridsAndRefusesHugeOnes)
{
    struct Case
    {
        // A side is a power of two plus one and at least 33. The request is not rounded to the
        // nearest such size: 50 stays at 33 though 65 is closer, and 51 moves up to 65. Each level
        // halves the patches per side until one is left, so 513 samples, 32 patches, need 5
        // levels.
        int resolution, size, levels;
    } cases[] = {{-5, 33, 1}, {0, 33, 1},    {16, 33, 1},   {50, 33, 1},     {51, 65, 2},
                 {84, 65, 2}, {100, 129, 3}, {513, 513, 5}, {1025, 1025, 6}, {4097, 4097, 8}};
    for (const Case& c : cases)
    {
        RecordingOwner owner;
        Heightmap heightmap(&owner);
        EXPECT_EQ(Heightmap::GetAdjustedSize(c.resolution), c.size) << c.resolution;
        ASSERT_TRUE(heightmap.SetResolution(c.resolution));
        EXPECT_EQ(heightmap.GetWidth(), c.size) << c.resolution;
        EXPECT_EQ(heightmap.GetHeight(), c.size);
        EXPECT_EQ(heightmap.GetLevels(), c.levels);
        // One change of resolution must notify exactly once.
        EXPECT_EQ(owner.flags, std::vector<int>{kTerrainChangedHeightmap});
    }
    Heightmap small, large;
    small.SetResolution(0);
    large.SetResolution(513);
    // The count covers the patches of all levels: 4 + 1 = 5 for the small grid, and 1024 + 256 +
    // 64 + 16 + 4 + 1 = 1365 for the large one.
    EXPECT_EQ(small.GetPatchCount(), 5);
    EXPECT_EQ(large.GetPatchCount(), 1365);

    // A grid beyond 4097 samples a side is refused, leaving the heightmap as it was.
    LogCapture log;
    EXPECT_FALSE(small.SetResolution(8200));
    // The largest int checks that the size calculation refuses the request without overflowing on
    // the way.
    EXPECT_FALSE(small.SetResolution(std::numeric_limits<int>::max()));
    EXPECT_EQ(small.GetWidth(), 33);
    EXPECT_EQ(log.Entries(), 2u);
}

TEST(HeightmapTest, SetHeightsQuantisesAndReadsBack)
{
    Heightmap heightmap;
    heightmap.SetResolution(0);
    heightmap.SetSize(Vector3f(32.0f, 600.0f, 64.0f));
    // The scale is the spacing between samples, so the horizontal sizes are divided by 32
    // intervals and not 33 samples. The height is kept whole because samples are fractions of it.
    EXPECT_EQ(heightmap.GetScale(), Vector3f(1.0f, 600.0f, 2.0f));
    const float in[] = {1.0f, 1.5f, -0.2f, 0.5f, std::numeric_limits<float>::quiet_NaN(), 0.25f};
    // Heights are held to 0..1, multiplied by 32766 and rounded: 1.5 is stored like 1, -0.2 and
    // NaN become 0, and 0.25 gives 8191.5, which rounds up to 8192.
    const SInt16 stored[] = {32766, 32766, 0, 16383, 0, 8192};
    // A 3 x 2 rectangle at (4, 7): element j * 3 + i is sample (4 + i, 7 + j).
    ASSERT_TRUE(heightmap.SetHeights(4, 7, 3, 2, in, false));
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(heightmap.GetRawHeight(4 + i, 7 + j), stored[j * 3 + i]) << i << ", " << j;
    float out[6];
    heightmap.GetHeights(4, 7, 3, 2, out);
    EXPECT_FLOAT_EQ(out[0], 1.0f);
    // Compared exactly, so the expected value is formed the same way, by multiplying with the
    // rounded reciprocal; a direct division could differ in the last bit.
    EXPECT_EQ(out[3], 16383 * float(1.0f / 32766));
    EXPECT_EQ(heightmap.GetHeight(4, 7), 600.0f / 32766.0f * 32766);
    // Single-sample reads clamp to the grid.
    EXPECT_EQ(heightmap.GetHeight(-3, 100), heightmap.GetHeight(0, 32));
}

TEST(HeightmapTest, RectanglesOutsideTheGridAreRefused)
{
    RecordingOwner owner;
    Heightmap heightmap(&owner);
    heightmap.SetResolution(0);
    owner.flags.clear();
    const float values[64] = {};
    struct Rect
    {
        int x, y, w, h;
    } bad[] = {{-1, 0, 2, 2}, {0, -1, 2, 2}, {32, 0, 2, 1},
               {0, 30, 1, 4}, {0, 0, -1, 2}, {1, 1, std::numeric_limits<int>::max(), 1}};
    LogCapture log;
    for (const Rect& r : bad)
        EXPECT_FALSE(heightmap.SetHeights(r.x, r.y, r.w, r.h, values, false)) << r.x << " " << r.y;
    EXPECT_TRUE(owner.flags.empty());
    EXPECT_EQ(log.Count("Trying to access out-of-bounds terrain height information.", "Runtime/Terrain/Heightmap"),
              std::size(bad));
    // The far corner fits exactly, covering samples 31 and 32, and an empty rectangle counts as
    // success.
    EXPECT_TRUE(heightmap.SetHeights(31, 31, 2, 2, values, false));
    EXPECT_TRUE(heightmap.SetHeights(0, 0, 0, 0, values, false));
}

TEST(HeightmapTest, ErrorsAndBoundsMatchBruteForce)
{
    Heightmap heightmap;
    heightmap.SetResolution(51); // 65 x 65, two levels
    // Gives spacings of 2 along x and 1 along z. The unequal values reveal swapped axes in the
    // bounds checks below.
    heightmap.SetSize(Vector3f(128.0f, 50.0f, 64.0f));
    Fill(heightmap, Bumps);
    for (int level = 0; level <= 2; ++level)
        for (int y = 0; y < (4 >> level); ++y)
            for (int x = 0; x < (4 >> level); ++x)
            {
                SCOPED_TRACE(testing::Message() << x << ", " << y << " level " << level);
                EXPECT_NEAR(heightmap.GetPrecomputedError(x, y, level), BruteForceError(heightmap, x, y, level), 1e-4f);
                float low = 1e9f, high = -1e9f;
                for (int r = 0; r <= 16; ++r)
                    for (int c = 0; c <= 16; ++c)
                    {
                        // Visits just the 17 x 17 samples the level draws, since the bounds are
                        // expected to enclose those and not the skipped ones. For x = 1, r = 3 at
                        // level 1 this reads sample 19 * 2 = 38.
                        const float h = heightmap.GetHeight((x * 16 + r) << level, (y * 16 + c) << level);
                        low = std::min(low, h);
                        high = std::max(high, h);
                    }
                const AABB bounds = heightmap.GetPatchBounds(x, y, level);
                const float step = float(16 << level);
                EXPECT_NEAR(bounds.GetMin().y, low, 1e-4f);
                EXPECT_NEAR(bounds.GetMax().y, high, 1e-4f);
                EXPECT_FLOAT_EQ(bounds.GetMin().x, x * step * 2.0f);
                EXPECT_FLOAT_EQ(bounds.GetMax().z, (y + 1) * step * 1.0f);
            }
    EXPECT_EQ(heightmap.GetPrecomputedError(1, 1, 0), 0.0f);
    EXPECT_GT(heightmap.GetPrecomputedError(0, 0, 2), 0.0f);
}

TEST(HeightmapTest, DelayedEditsLeaveErrorsPendingUntilComputed)
{
    RecordingOwner owner;
    Heightmap heightmap(&owner);
    heightmap.SetResolution(51);
    Fill(heightmap, Bumps);
    owner.flags.clear();

    // Samples 17..19 along x, 3..4 along y: level 0 patch (1, 0), and (0, 0) through the one-sample margin beyond
    // its last sample 16; (0, 0) at level 1 and the root.
    const float values[6] = {0.9f, 0.1f, 0.9f, 0.1f, 0.9f, 0.1f};
    ASSERT_TRUE(heightmap.SetHeights(17, 3, 3, 2, values, true));
    EXPECT_EQ(owner.flags, std::vector<int>{kTerrainChangedDelayedHeightmapUpdate});
    // The order matters in the later comparison: finest level first, and by x within a level.
    const std::vector<int> expected = {heightmap.GetPatchIndex(0, 0, 0), heightmap.GetPatchIndex(1, 0, 0),
                                       heightmap.GetPatchIndex(0, 0, 1), heightmap.GetPatchIndex(0, 0, 2)};
    // An infinite error marks a patch whose value is still to be computed. Patches (2, 0) and (0,
    // 1) begin at samples 32 and 16 on the axis in question, too far from the edit to be marked.
    EXPECT_TRUE(std::isinf(heightmap.GetPrecomputedError(1, 0, 0)));
    EXPECT_TRUE(std::isinf(heightmap.GetPrecomputedError(0, 0, 2)));
    EXPECT_FALSE(std::isinf(heightmap.GetPrecomputedError(2, 0, 0)));
    EXPECT_FALSE(std::isinf(heightmap.GetPrecomputedError(0, 1, 0)));
    EXPECT_FALSE(std::isinf(heightmap.GetPrecomputedError(1, 0, 1)));

    dynamic_array<int> computed(kMemTempAlloc);
    heightmap.ComputeDelayedLod(computed);
    EXPECT_EQ(std::vector<int>(computed.begin(), computed.end()), expected);
    EXPECT_NEAR(heightmap.GetPrecomputedError(0, 0, 2), BruteForceError(heightmap, 0, 0, 2), 1e-4f);
    // The array still holds four indices from the first run, so an empty result shows both that
    // nothing is pending and that the call clears what it is given.
    heightmap.ComputeDelayedLod(computed);
    EXPECT_EQ(computed.size(), 0u);
}

TEST(HeightmapTest, InterpolatedHeightsNormalsAndSteepness)
{
    Heightmap heightmap;
    heightmap.SetResolution(0);
    heightmap.SetSize(Vector3f(64.0f, 100.0f, 32.0f)); // scale (2, 100, 1)
    EXPECT_EQ(heightmap.GetInterpolatedNormal(0.3f, 0.6f), Vector3f(0.0f, 1.0f, 0.0f));
    EXPECT_EQ(heightmap.GetSteepness(0.3f, 0.6f), 0.0f);

    // A ramp along X rising d world units per sample: 1000 x quantises exactly.
    Fill(heightmap, [](int x, int) { return x * 1000.0f / 32766.0f; });
    const float d = heightmap.GetHeight(1, 0) - heightmap.GetHeight(0, 0);
    EXPECT_EQ(heightmap.GetInterpolatedHeight(1.0f, 1.0f), heightmap.GetHeight(32, 32));
    EXPECT_EQ(heightmap.GetInterpolatedHeight(-0.5f, 0.0f), heightmap.GetHeight(0, 0));
    EXPECT_NEAR(heightmap.GetInterpolatedHeight(10.5f / 32.0f, 0.5f), 10.5f * d, 1e-4f);
    // Sobel along X: 8 d / scale.x against the constant 5.
    const Vector3f expected = NormalizeSafe(Vector3f(-8.0f * d / 2.0f, 5.0f, 0.0f));
    const Vector3f normal = heightmap.GetInterpolatedNormal(0.5f, 0.5f);
    EXPECT_NEAR(normal.x, expected.x, 1e-5f);
    EXPECT_NEAR(normal.y, expected.y, 1e-5f);
    EXPECT_NEAR(normal.z, 0.0f, 1e-5f);
    EXPECT_NEAR(heightmap.GetSteepness(0.5f, 0.5f), std::acos(expected.y) * 180.0f / 3.1415927f, 1e-3f);

    // Across the diagonal of a cell the two triangles interpolate their own corners.
    Fill(heightmap, [](int x, int y) { return (x == 6 && y == 5) ? 1.0f : 0.0f; });
    const float top = heightmap.GetHeight(6, 5);
    EXPECT_NEAR(heightmap.GetInterpolatedHeight(5.75f / 32.0f, 5.25f / 32.0f), top * 0.5f, 1e-4f);
    EXPECT_NEAR(heightmap.GetInterpolatedHeight(5.25f / 32.0f, 5.75f / 32.0f), 0.0f, 1e-4f);
}

TEST(HeightmapTest, LoadedDataThatDisagreesWithItsSizesFallsBackFlat)
{
    struct Case
    {
        const char* what;
        // Each case after the first breaks one rule. A 65 x 65 grid needs 16 + 4 + 1 = 21 errors,
        // so 20 is one short. The 8193 case has empty arrays, which avoids storing some 67 million
        // heights.
        int width, height, levels, heights, errors;
    } cases[] = {
        {"consistent", 33, 33, 1, 33 * 33, 5},    {"short heights", 33, 33, 1, 33 * 33 - 1, 5},
        {"short errors", 65, 65, 2, 65 * 65, 20}, {"not a power of two", 40, 40, 1, 40 * 40, 5},
        {"not square", 33, 65, 1, 33 * 65, 5},    {"levels past the largest grid", 8193, 8193, 9, 0, 0},
        {"no levels", 17, 17, 0, 17 * 17, 1},     {"no sample spacing", 33, 33, 1, 33 * 33, 5},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The stored form as a file could hold it, read through the engine's reader.
        StoredHeightmap stored;
        stored.m_Width = c.width;
        stored.m_Height = c.height;
        stored.m_Levels = c.levels;
        stored.m_Heights.resize_zeroed(c.heights);
        // The pattern is not flat, so a kept grid can be told from a replaced one: sample (32, 32)
        // is element 1088, stored as 188, and reads 0 after the fallback.
        for (UInt32 i = 0; i < stored.m_Heights.size(); ++i)
            stored.m_Heights[i] = SInt16(i % 300);
        stored.m_PrecomputedError.resize_zeroed(c.errors);
        stored.m_MinMaxPatchHeights.resize_zeroed(c.errors * 2);
        if (std::string(c.what) == "no sample spacing")
            stored.m_Scale = Vector3f(0.0f, std::numeric_limits<float>::quiet_NaN(), 1.0f);
        const serializetest::StoredLayout layout = serializetest::StoreLayout(stored);
        Heightmap heightmap;
        serializetest::ReadLayout(layout, heightmap);
        // Reading accepts the sizes as stored, even unusable ones; rejecting them is left to
        // ValidateLoadedData, so it has to run before the heightmap is used.
        ASSERT_EQ(heightmap.GetWidth(), c.width);

        LogCapture log;
        const bool consistent = heightmap.ValidateLoadedData();
        EXPECT_EQ(consistent, std::string(c.what) == "consistent");
        EXPECT_EQ(log.Entries(), consistent ? 0u : 1u);
        EXPECT_EQ(heightmap.GetWidth(), consistent ? c.width : 33);
        EXPECT_EQ(heightmap.GetRawHeight(32, 32), consistent ? SInt16((32 * 33 + 32) % 300) : 0);
        // Zero is expected in both outcomes: the fallback is flat, and consistent data keeps its
        // stored low and high values, which are zero here, instead of deriving them from the
        // heights.
        EXPECT_EQ(heightmap.GetPatchBounds(1, 1, 0).GetMax().y, 0.0f);
    }
}
