#include "Runtime/Math/ColorSpaceConversion.h"
#include "Runtime/Math/PerlinNoise.h"
#include "Runtime/Math/RandomGenerator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(RandomGeneratorTest, SeedingAndStepsGiveTheKnownSequence)
{
    // Reference values from an independent implementation of the seeding rule and the xorshift step.
    RandomGenerator generator(42);
    EXPECT_EQ(generator.GetSeed(), 42u);
    const UInt32 expected[] = {0xF3001C1Bu, 0xAE3578FAu, 0x6556926Bu, 0x9C365C9Bu};
    for (UInt32 value : expected)
        EXPECT_EQ(generator.Get(), value);
    // After four steps the x word is the first output.
    EXPECT_EQ(generator.GetSeed(), 0xF3001C1Bu);
}

TEST(RandomGeneratorTest, RangesOfExtremeIntegersStayInside)
{
    RandomGenerator generator(1);
    for (int i = 0; i < 1000; ++i)
    {
        const SInt32 wide =
            RandomRangeInt(generator, std::numeric_limits<SInt32>::min(), std::numeric_limits<SInt32>::max());
        EXPECT_LT(wide, std::numeric_limits<SInt32>::max());
        const SInt32 reversed =
            RandomRangeInt(generator, std::numeric_limits<SInt32>::max(), std::numeric_limits<SInt32>::min());
        EXPECT_GT(reversed, std::numeric_limits<SInt32>::min());
    }
}

TEST(PerlinNoiseTest, KnownValuesMirrorRepeatAndLatticeZeros)
{
    // Reference values from an independent implementation of the three-dimensional improved noise at z = 0.
    const struct
    {
        float x, y, value;
    } known[] = {
        {0.5f, 0.5f, -0.25f},        {1.25f, 3.75f, -0.20895767f}, {10.3f, -7.6f, -0.00911289f},
        {7.77f, 3.33f, 0.34608195f}, {200.2f, 5.5f, 0.04131531f},
    };
    for (const auto& k : known)
    {
        EXPECT_NEAR(PerlinNoise(k.x, k.y), k.value, 1e-5f) << k.x << ", " << k.y;
        // Mirrored about both axes, and the same every 256 units along each.
        EXPECT_EQ(PerlinNoise(-k.x, k.y), PerlinNoise(k.x, k.y));
        EXPECT_EQ(PerlinNoise(k.x, -k.y), PerlinNoise(k.x, k.y));
        EXPECT_NEAR(PerlinNoise(k.x + 256.0f, k.y), k.value, 5e-4f);
        EXPECT_NEAR(PerlinNoise(k.x, std::fabs(k.y) + 512.0f), k.value, 5e-4f);
    }
    for (float x : {0.0f, 3.0f, -7.0f, 255.0f, 256.0f, 70000.0f})
        EXPECT_EQ(PerlinNoise(x, -x * 2.0f + 1.0f), 0.0f) << x;

    float previous = PerlinNoise(0.0f, 0.3f);
    for (int i = 1; i <= 4000; ++i)
    {
        const float value = PerlinNoise(i * 0.01f, 0.3f + i * 0.003f);
        EXPECT_GE(value, -1.0f);
        EXPECT_LE(value, 1.0f);
        EXPECT_LT(std::fabs(value - previous), 0.05f); // no jumps between close points
        previous = value;
    }
    // Far coordinates and non-finite ones give a value rather than undefined conversions.
    EXPECT_TRUE(std::isfinite(PerlinNoise(1e30f, -1e30f)));
    EXPECT_EQ(PerlinNoise(std::numeric_limits<float>::quiet_NaN(), 1.0f), 0.0f);
}

TEST(ColorSpaceConversionTest, CurvePiecesAndBothDirectionsInvertEachOther)
{
    const struct
    {
        float gamma, linear;
    } known[] = {
        {-0.5f, -0.5f / 12.92f},       // below the linear piece's end, gamma to linear only
        {0.04045f, 0.04045f / 12.92f}, // the linear piece's end
        {0.5f, 0.21404114f},           {1.0f, 1.0f},
        {2.0f, 5.27803164f}, // above 1 the plain power curve: 2 ^ 2.4, and 2 ^ (1 / 2.4) back
        {4.0f, 27.85761803f},
    };
    for (const auto& k : known)
    {
        EXPECT_NEAR(GammaToLinearSpace(k.gamma), k.linear, 1e-5f * std::fmax(1.0f, k.linear)) << k.gamma;
        if (k.gamma > 0.0f)
            EXPECT_NEAR(LinearToGammaSpace(k.linear), k.gamma, 1e-5f * std::fmax(1.0f, k.gamma)) << k.linear;
    }
    EXPECT_EQ(LinearToGammaSpace(-0.5f), 0.0f);
    for (float value : {0.0f, 0.001f, 0.04f, 0.2f, 0.5f, 0.9f, 1.0f, 2.0f})
        EXPECT_NEAR(GammaToLinearSpace(LinearToGammaSpace(value)), value, 1e-5f) << value;
}
