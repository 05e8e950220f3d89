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

TEST(PerlinNoiseTest, ZeroOnTheLatticeSmoothAndBoundedElsewhere)
{
    EXPECT_EQ(PerlinNoise(0.0f, 0.0f), 0.0f);
    EXPECT_EQ(PerlinNoise(3.0f, -7.0f), 0.0f);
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

TEST(ColorSpaceConversionTest, BothDirectionsInvertEachOther)
{
    for (float value : {0.0f, 0.001f, 0.04f, 0.2f, 0.5f, 0.9f, 1.0f, 2.0f})
        EXPECT_NEAR(GammaToLinearSpace(LinearToGammaSpace(value)), value, 1e-5f) << value;
}
