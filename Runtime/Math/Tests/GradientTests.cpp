#include "Runtime/Math/Gradient.h"

#include <gtest/gtest.h>

namespace
{
// Red at 0.25 to blue at 0.75; alpha 0 at 0 to 255 at 1.
GradientNEW MakeRedToBlue()
{
    GradientNEW g;
    g.m_Keys[0] = ColorRGBA32(255, 0, 0, 0);
    g.m_Keys[1] = ColorRGBA32(0, 0, 255, 255);
    g.m_ColorTimes[0] = 16384;
    g.m_ColorTimes[1] = 49151;
    g.m_AlphaTimes[0] = 0;
    g.m_AlphaTimes[1] = 65535;
    return g;
}

TEST(GradientTest, NewGradientIsOpaqueWhite)
{
    GradientNEW g;
    EXPECT_EQ(2, g.m_NumColorKeys);
    EXPECT_EQ(2, g.m_NumAlphaKeys);
    EXPECT_EQ(65535, g.m_ColorTimes[1]);
    EXPECT_EQ(ColorRGBA32(0, 0, 0, 0), g.m_Keys[7]);
    const float times[] = {0.0f, 0.3f, 1.0f};
    for (float t : times)
        EXPECT_EQ(ColorRGBA32(255, 255, 255, 255), g.Evaluate(t));
}

TEST(GradientTest, EvaluateInterpolatesAndHoldsEnds)
{
    GradientNEW g = MakeRedToBlue();
    struct Case
    {
        float t;
        ColorRGBA32 color;
    };
    const Case cases[] = {
        {0.0f, ColorRGBA32(255, 0, 0, 0)},     // before the first colour key: the first key exactly
        {0.1f, ColorRGBA32(255, 0, 0, 26)},    // alpha already rising
        {0.5f, ColorRGBA32(128, 0, 128, 128)}, // half way between the colour keys
        {0.9f, ColorRGBA32(0, 0, 255, 230)},   // after the last colour key: the last key
        {1.0f, ColorRGBA32(0, 0, 255, 255)},   // the end
        {-1.0f, ColorRGBA32(255, 0, 0, 0)},    // clamped to 0
        {2.0f, ColorRGBA32(0, 0, 255, 255)},   // clamped to 1
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.t);
        ColorRGBA32 actual = g.Evaluate(c.t);
        EXPECT_NEAR(c.color.r, actual.r, 1);
        EXPECT_NEAR(c.color.g, actual.g, 1);
        EXPECT_NEAR(c.color.b, actual.b, 1);
        EXPECT_NEAR(c.color.a, actual.a, 1);
    }
}

TEST(GradientTest, NoColorKeysGiveWhiteWithTheAlphaKeys)
{
    GradientNEW g = MakeRedToBlue();
    g.m_NumColorKeys = 0;
    EXPECT_EQ(ColorRGBA32(255, 255, 255, 128), g.Evaluate(0.5f));
    g.m_NumAlphaKeys = 0;
    EXPECT_EQ(ColorRGBA32(255, 255, 255, 255), g.Evaluate(0.5f));
}

TEST(GradientTest, KeyCountsFromStoredDataNeverReadPastTheSlots)
{
    // Counts are bytes in stored data; 255 would walk far past the 8 slots. Evaluation uses at most 8 keys.
    GradientNEW g;
    for (int i = 0; i < GradientNEW::kMaxNumKeys; ++i)
    {
        g.m_Keys[i] = ColorRGBA32(static_cast<std::uint8_t>(i * 30), 0, 0, static_cast<std::uint8_t>(i * 30));
        g.m_ColorTimes[i] = static_cast<std::uint16_t>(i * 8000);
        g.m_AlphaTimes[i] = static_cast<std::uint16_t>(i * 8000);
    }
    g.m_NumColorKeys = 255;
    g.m_NumAlphaKeys = 200;
    EXPECT_EQ(ColorRGBA32(210, 0, 0, 210), g.Evaluate(1.0f));
    EXPECT_EQ(ColorRGBA32(0, 0, 0, 0), g.Evaluate(0.0f));
}
} // namespace
